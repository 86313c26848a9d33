#ifndef CELL_POPULATION_ODE_SYSTEMS_HPP
#define CELL_POPULATION_ODE_SYSTEMS_HPP

// The systems that the model's solves integrate, in closed form.
//
// integrate_ode_rk45 wraps the right-hand side in a coupled system: with plain
// values the 3 states, with autodiff values 33 equations, the states and
// their sensitivities to the 3 initial values and the 7 rates. The library's
// generic systems convert vectors and call ODE_sys on every evaluation, and
// for sensitivities record that call on a nested tape and sweep back through
// it once per state; for this small system that bookkeeping is nearly all the
// cost of a solve. The systems here compute the same derivatives without it:
// the values of ODE_sys, and for sensitivities the adjoint update of every
// recorded node in the order the sweep runs them, then the sensitivity sums
// in the library's loop order. Every step is the floating-point operation the
// library performs, so every derivative equals the generic one bit for bit
// and the integrator takes the same steps (and fails the same way). Where
// every value involved is finite, the updates and terms that only add a
// product with a zero adjoint are left out: they cannot change a bit (see
// runs).
//
// A model opts in with CELL_POPULATION_ODE_SYSTEMS at global scope; its
// Variant gives the one term in which the models differ and its reverse step.

#include "cell_population_functions.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace cell_population {

constexpr std::size_t num_states = 3;
constexpr std::size_t num_rates = 7;

using rate_values = std::array<double, num_rates>;

// Positions in parms.
struct rate {
  enum : std::size_t { alpha, beta, mu, delta, lambda_WT, lambda_N2KO, nu };
};

// ---- values --------------------------------------------------------------

// The rates that the time-dependent terms read.
struct influx_rates {
  double alpha, beta, nu;

  explicit influx_rates(const rate_values& p)
      : alpha(p[rate::alpha]), beta(p[rate::beta]), nu(p[rate::nu]) {}
};

// How ODE_sys squares t - t0: with plain values a product, with autodiff
// values the library's square node, whose value is stan::math::square's.
struct plain_square {
  double operator()(double x) const { return squared(x); }
};
struct autodiff_square {
  double operator()(double x) const { return stan::math::square(x); }
};

// The values of one call of ODE_sys that depend on its time alone, the rates
// being fixed for a solve, as influx_rate and the source curves compute them.
// ODE_sys computes each curve twice and the time factor once per influx rate,
// each time with the same result; here each is computed once.
struct time_terms {
  double theta_FO;
  double theta_MZ;
  double offset_squared;  // square(t - t0)
  double time_factor;     // exp(nu * square(t - t0))
  double denominator;     // time_factor + 1
  double alpha_t;
  double beta_t;

  template <typename Square>
  time_terms(double t, const influx_rates& r, Square square)
      : theta_FO(cell_population::theta_FO(t)),
        theta_MZ(cell_population::theta_MZ(t)),
        offset_squared(square(t - start_time)),
        time_factor(std::exp(r.nu * offset_squared)),
        denominator(time_factor + 1),
        alpha_t(r.alpha / denominator),
        beta_t(r.beta / denominator) {}
};

// The terms of the last time asked for, kept for the next call. dopri5
// evaluates its last stage and the derivative at the new state (the next
// step's first stage) at the same time t + dt, so one call in six finds its
// terms here, three exp calls fewer; as functions of the time alone they are
// the same bits. (Every time enters as t minus a nonzero constant, so -0 and
// +0 may share an entry.)
template <typename Terms>
class last_time_cache {
 public:
  explicit last_time_cache(const rate_values& p) : rates_(p) {}

  const Terms& at(double t) {
    if (!(t == t_)) {
      t_ = t;
      terms_ = Terms(t, rates_);
    }
    return *terms_;
  }

 private:
  influx_rates rates_;
  double t_ = std::numeric_limits<double>::quiet_NaN();
  std::optional<Terms> terms_;
};

// The time terms of a plain call.
struct plain_time_terms : time_terms {
  plain_time_terms(double t, const influx_rates& r)
      : time_terms(t, r, plain_square()) {}
};

// dydt of ODE_sys at the states y (the first three entries of y), each as a
// gain minus a loss as ODE_sys writes it; the operands of a product may come
// in either order.
template <typename Variant>
std::array<double, num_states> state_derivatives(const time_terms& v,
                                                 const std::vector<double>& y,
                                                 const rate_values& p) {
  const double feed = Variant::wt_mz_feed(p[rate::mu], v.theta_FO, y);
  return {v.alpha_t * v.theta_FO - p[rate::delta] * y[0],
          (v.beta_t * v.theta_MZ + feed) - p[rate::lambda_WT] * y[1],
          v.beta_t * v.theta_MZ - p[rate::lambda_N2KO] * y[2]};
}

// Copies the rates of a model-shaped solve.
template <typename T>
rate_values rate_values_of(const std::vector<T>& parms) {
  rate_values p;
  for (std::size_t j = 0; j < num_rates; ++j) {
    p[j] = stan::math::value_of(parms[j]);
  }
  return p;
}

// v.resize(n) without the out-of-line call where v has that size already, as
// the integrator's derivative vectors have.
inline void resize(std::vector<double>& v, std::size_t n) {
  if (v.size() != n) {
    v.resize(n);
  }
}

// ---- reverse steps -------------------------------------------------------

// The adjoint updates of the reverse-mode nodes that ODE_sys records, each
// with the operations and operand order of the node's chain(). An update
// with a zero adjoint is not a no-op in general (0 * inf is NaN); see runs.
namespace reverse_step {
// a - b and a + b of two nodes.
inline void subtract(double adj, double& a_adj, double& b_adj) {
  a_adj += adj;
  b_adj -= adj;
}
inline void add(double adj, double& a_adj, double& b_adj) {
  a_adj += adj;
  b_adj += adj;
}
// A node plus a constant.
inline void add_constant(double adj, double& a_adj) { a_adj += adj; }
// a * b of two nodes with values a and b, and a node times a constant c.
inline void multiply(double adj, double a, double b, double& a_adj,
                     double& b_adj) {
  a_adj += b * adj;
  b_adj += a * adj;
}
inline void multiply_constant(double adj, double c, double& a_adj) {
  a_adj += adj * c;
}
// a / b of two nodes with values a and b.
inline void divide(double adj, double a, double b, double& a_adj,
                   double& b_adj) {
  a_adj += adj / b;
  b_adj -= adj * a / (b * b);
}
// exp of a node, given the result's value.
inline void exp(double adj, double value, double& a_adj) {
  a_adj += adj * value;
}
}  // namespace reverse_step

// Adjoints of the states and rates after one reverse sweep; like the tape's
// adjoints they start from +0.
struct rhs_adjoints {
  std::array<double, num_states> y{};
  std::array<double, num_rates> parms{};
};

// What the reverse step through one influx rate scale / (exp(nu * square(t -
// t0)) + 1) adds to the adjoints of scale and nu, given the rate's adjoint.
// The square and t - t0 pass their adjoints on to t0 alone, a constant node
// that nothing reads. Each adjoint starts from +0 here, as on the tape, so
// adding a result to an adjoint (which is never -0, see runs) gives what the
// step's own update of that adjoint gives.
struct influx_rate_step {
  double rate_adj;
  double scale_adj = 0.0;
  double nu_adj = 0.0;

  influx_rate_step(double adj, double scale, double nu, const time_terms& v)
      : rate_adj(adj) {
    double denominator = 0.0, time_factor = 0.0, exponent = 0.0,
           offset_squared = 0.0;
    reverse_step::divide(rate_adj, scale, v.denominator, scale_adj,
                         denominator);
    reverse_step::add_constant(denominator, time_factor);
    reverse_step::exp(time_factor, v.time_factor, exponent);
    reverse_step::multiply(exponent, nu, v.offset_squared, nu_adj,
                           offset_squared);
  }
};

// The time terms of an autodiff call, with the reverse steps through the two
// influx rates for the adjoints that the sweeps give them (theta_FO for
// alpha_t from dydt[1], theta_MZ for beta_t from dydt[2] and dydt[3]): per
// time two steps instead of three per call.
struct autodiff_time_terms : time_terms {
  influx_rate_step alpha_step;
  influx_rate_step beta_step;

  autodiff_time_terms(double t, const influx_rates& r)
      : time_terms(t, r, autodiff_square()),
        alpha_step(theta_FO, r.alpha, r.nu, *this),
        beta_step(theta_MZ, r.beta, r.nu, *this) {}
};

// The node values of one recorded call of ODE_sys that its reverse sweep
// reads. y is the coupled state, whose first three entries are the states.
// The terms and rates are copies, so that they may stay in registers while
// the derivatives are stored.
struct rhs_nodes {
  autodiff_time_terms time;
  const std::vector<double>& y;
  rate_values parms;
};

// The reverse step through an influx rate whose adjoint is rate_adj, taken
// from known where that was computed for the same adjoint.
inline void influx_rate_reverse(const rhs_nodes& v, double rate_adj,
                                double scale, const influx_rate_step& known,
                                double& scale_adj, double& nu_adj) {
  const influx_rate_step step
      = rate_adj == known.rate_adj
            ? known
            : influx_rate_step(rate_adj, scale, v.parms[rate::nu], v.time);
  scale_adj += step.scale_adj;
  nu_adj += step.nu_adj;
}

// Whether the updates of a node whose adjoint is adj must run. A node with a
// zero adjoint adds a product with 0 to each input's adjoint: with every value
// finite that is +0 or -0, and adding either to an adjoint leaves it as it
// is, since adjoints start at +0 and change only by += and -= (so they are
// never -0). With a non-finite value, 0 * inf = NaN must flow as it does on
// the tape.
template <bool all_finite>
constexpr bool runs(double adj) {
  return !all_finite || adj != 0.0;
}

// The sweep that the library runs after seeding the adjoint of dydt[state]
// with 1: every node of the call, the last recorded first. The call records
// the two rate chains (alpha_t's first), then for each dydt[i] the loss
// product, the gain product(s) and their combination, with the WT MZ feed
// between dydt[1] and dydt[2]. Only the order of updates into one shared
// adjoint (beta_t, nu, and y[1] in a model whose feed reads it) can change a
// result, and that order follows the statements. With all_finite, nodes with
// a zero adjoint are left out (see runs); the seed being a constant, most of
// them are known to be zero at compile time.
template <std::size_t state, bool all_finite, typename Variant>
rhs_adjoints reverse_sweep(const rhs_nodes& v) {
  using namespace reverse_step;
  constexpr auto live = runs<all_finite>;
  const rate_values& p = v.parms;
  constexpr std::array<double, num_states> seed
      = {state == 0 ? 1.0 : 0.0, state == 1 ? 1.0 : 0.0,
         state == 2 ? 1.0 : 0.0};
  rhs_adjoints a;
  double alpha_t = 0.0, beta_t = 0.0;

  // dydt[3] = beta_t * theta_MZ - lambda_N2KO * y[3]
  double gain3 = 0.0, loss3 = 0.0;
  if (live(seed[2])) {
    subtract(seed[2], gain3, loss3);
  }
  if (live(gain3)) {
    multiply_constant(gain3, v.time.theta_MZ, beta_t);
  }
  if (live(loss3)) {
    multiply(loss3, p[rate::lambda_N2KO], v.y[2], a.parms[rate::lambda_N2KO],
             a.y[2]);
  }

  // dydt[2] = (theta_MZ * beta_t + feed) - lambda_WT * y[2]
  double inflow2 = 0.0, loss2 = 0.0, gain2 = 0.0, feed = 0.0;
  if (live(seed[1])) {
    subtract(seed[1], inflow2, loss2);
  }
  if (live(inflow2)) {
    add(inflow2, gain2, feed);
  }
  if (live(gain2)) {
    multiply_constant(gain2, v.time.theta_MZ, beta_t);
  }
  if (live(loss2)) {
    multiply(loss2, p[rate::lambda_WT], v.y[1], a.parms[rate::lambda_WT],
             a.y[1]);
  }
  if (live(feed)) {
    Variant::wt_mz_feed_reverse(feed, p[rate::mu], v.time.theta_FO, v.y, a);
  }

  // dydt[1] = theta_FO * alpha_t - delta * y[1]
  double gain1 = 0.0, loss1 = 0.0;
  if (live(seed[0])) {
    subtract(seed[0], gain1, loss1);
  }
  if (live(gain1)) {
    multiply_constant(gain1, v.time.theta_FO, alpha_t);
  }
  if (live(loss1)) {
    multiply(loss1, p[rate::delta], v.y[0], a.parms[rate::delta], a.y[0]);
  }

  // A rate's chain has a zero adjoint throughout once the rate's is zero.
  if (live(beta_t)) {
    influx_rate_reverse(v, beta_t, p[rate::beta], v.time.beta_step,
                        a.parms[rate::beta], a.parms[rate::nu]);
  }
  if (live(alpha_t)) {
    influx_rate_reverse(v, alpha_t, p[rate::alpha], v.time.alpha_step,
                        a.parms[rate::alpha], a.parms[rate::nu]);
  }
  return a;
}

// ---- the two systems -----------------------------------------------------

// The plain system: dydt of the 3 states, without allocation per call.
template <typename Variant>
class closed_form_values {
 public:
  static constexpr std::size_t size = num_states;

  // The model's solves pass 3 initial values and 7 rates; other shapes are
  // left to the generic system.
  static bool fits(std::size_t num_initial, std::size_t num_parms) {
    return num_initial == num_states && num_parms == num_rates;
  }

  closed_form_values(const Eigen::VectorXd& y0,
                     const std::vector<double>& parms)
      : parms_(rate_values_of(parms)), time_(parms_) {
    for (std::size_t k = 0; k < num_states; ++k) {
      y0_[k] = y0.coeff(k);
    }
  }

  void operator()(const std::vector<double>& y, std::vector<double>& dy_dt,
                  double t) {
    const std::array<double, num_states> dydt
        = state_derivatives<Variant>(time_.at(t), y, parms_);
    resize(dy_dt, size);
    for (std::size_t k = 0; k < num_states; ++k) {
      dy_dt[k] = dydt[k];
    }
  }

  std::vector<double> initial_state() const {
    return std::vector<double>(y0_.begin(), y0_.end());
  }

 private:
  std::array<double, num_states> y0_;
  rate_values parms_;
  last_time_cache<plain_time_terms> time_;
};

// The coupled system of 3 states and 30 sensitivities, laid out as the
// library lays it out: the states, then for each initial value and then each
// rate the sensitivities of the 3 states.
template <typename Variant>
class closed_form_sensitivities {
 public:
  static constexpr std::size_t size = num_states * (1 + num_states + num_rates);

  static bool fits(std::size_t num_initial, std::size_t num_parms) {
    return closed_form_values<Variant>::fits(num_initial, num_parms);
  }

  closed_form_sensitivities(const Eigen::Matrix<stan::math::var, -1, 1>& y0,
                            const std::vector<stan::math::var>& parms)
      : parms_(rate_values_of(parms)), time_(parms_) {
    for (std::size_t k = 0; k < num_states; ++k) {
      y0_[k] = y0.coeff(k).val();
    }
  }

  void operator()(const std::vector<double>& z, std::vector<double>& dz_dt,
                  double t) {
    resize(dz_dt, size);
    const autodiff_time_terms& time = time_.at(t);
    const rhs_nodes nodes{time, z, parms_};
    const std::array<double, num_states> dydt
        = state_derivatives<Variant>(time, z, parms_);
    if (all_finite(z, time)) {
      derivatives<true>(nodes, dydt, dz_dt);
    } else {
      derivatives<false>(nodes, dydt, dz_dt);
    }
  }

  // The states, then the identity for the sensitivities to the initial
  // values, zeros for those to the rates.
  std::vector<double> initial_state() const {
    std::vector<double> initial(size, 0.0);
    for (std::size_t k = 0; k < num_states; ++k) {
      initial[k] = y0_[k];
      initial[num_states + k * num_states + k] = 1.0;
    }
    return initial;
  }

 private:
  // Whether the values that a zero adjoint multiplies in a sweep are all
  // finite: the coupled state, the squared time offset and the time factor
  // (the rates are checked finite by the integrator, and the curves are
  // finite for a finite time). A sum of doubles is finite only if every term
  // is (it may overflow, which only costs the exact path); four partial sums
  // keep the additions independent.
  static bool all_finite(const std::vector<double>& z, const time_terms& v) {
    double s0 = v.time_factor, s1 = v.offset_squared, s2 = 0.0, s3 = 0.0;
    std::size_t k = 0;
    for (; k + 4 <= size; k += 4) {
      s0 += z[k];
      s1 += z[k + 1];
      s2 += z[k + 2];
      s3 += z[k + 3];
    }
    for (; k < size; ++k) {
      s0 += z[k];
    }
    return std::isfinite((s0 + s1) + (s2 + s3));
  }

  template <bool all_finite>
  static void derivatives(const rhs_nodes& nodes,
                          const std::array<double, num_states>& dydt,
                          std::vector<double>& dz_dt) {
    state_sensitivities<0, all_finite>(nodes, dydt, dz_dt);
    state_sensitivities<1, all_finite>(nodes, dydt, dz_dt);
    state_sensitivities<2, all_finite>(nodes, dydt, dz_dt);
  }

  // dydt[i] and the derivatives of its 10 sensitivities, as the library's
  // loops sum them. A term with a zero adjoint is left out only where
  // reverse_sweep leaves out zero adjoints, for the same reason. Which state
  // adjoints are live is settled once for all ten sums, each case with its
  // own code; the cases that the compiler can tell are never taken (an
  // adjoint known to be zero) are left out.
  template <std::size_t i, bool all_finite>
  static void state_sensitivities(const rhs_nodes& nodes,
                                  const std::array<double, num_states>& dydt,
                                  std::vector<double>& dz_dt) {
    constexpr auto live = runs<all_finite>;
    dz_dt[i] = dydt[i];
    const rhs_adjoints a = reverse_sweep<i, all_finite, Variant>(nodes);
    const auto sums = [&](auto live0, auto live1, auto live2) {
      const std::integer_sequence<bool, live0(), live1(), live2()> terms;
      initial_value_sensitivities<i>(a, nodes.y, dz_dt, terms,
                                     std::make_index_sequence<num_states>());
      rate_sensitivities<i>(a, nodes.y, dz_dt, terms,
                            std::make_index_sequence<num_rates>());
    };
    static_assert(num_states == 3);
    const std::true_type yes{};
    const std::false_type no{};
    if (live(a.y[0])) {
      if (live(a.y[1])) {
        live(a.y[2]) ? sums(yes, yes, yes) : sums(yes, yes, no);
      } else {
        live(a.y[2]) ? sums(yes, no, yes) : sums(yes, no, no);
      }
    } else {
      if (live(a.y[1])) {
        live(a.y[2]) ? sums(no, yes, yes) : sums(no, yes, no);
      } else {
        live(a.y[2]) ? sums(no, no, yes) : sums(no, no, no);
      }
    }
  }

  // The sums over the initial values j, and over the rates j (the library
  // first adds each rate's adjoint into a zeroed buffer), with the terms of
  // the states whose flags in terms are set. The sums are written out, one
  // per j, rather than looped over: a loop over the rates is vectorised, and
  // its paired loads of adjoints just stored one by one stall.
  template <std::size_t i, typename Terms, std::size_t... j>
  static void initial_value_sensitivities(const rhs_adjoints& a,
                                          const std::vector<double>& z,
                                          std::vector<double>& dz_dt, Terms,
                                          std::index_sequence<j...>) {
    constexpr std::size_t N = num_states;
    ((dz_dt[N + N * j + i] = sensitivity_sum(0.0, z, N + N * j, a, Terms())),
     ...);
  }
  template <std::size_t i, typename Terms, std::size_t... j>
  static void rate_sensitivities(const rhs_adjoints& a,
                                 const std::vector<double>& z,
                                 std::vector<double>& dz_dt, Terms,
                                 std::index_sequence<j...>) {
    constexpr std::size_t N = num_states;
    ((dz_dt[N + N * N + N * j + i] = sensitivity_sum(
          0.0 + a.parms[j], z, N + N * N + N * j, a, Terms())),
     ...);
  }

  // start plus, in state order, the sensitivity of each state from z[first]
  // on times its adjoint, for the states whose flag is set.
  template <bool... live>
  static double sensitivity_sum(double start, const std::vector<double>& z,
                                std::size_t first, const rhs_adjoints& a,
                                std::integer_sequence<bool, live...> terms) {
    return add_terms(start, z, first, a, terms,
                     std::make_index_sequence<sizeof...(live)>());
  }
  template <bool... live, std::size_t... k>
  static double add_terms(double start, const std::vector<double>& z,
                          std::size_t first, const rhs_adjoints& a,
                          std::integer_sequence<bool, live...>,
                          std::index_sequence<k...>) {
    ((live ? start += z[first + k] * a.y[k] : start), ...);
    return start;
  }

  std::array<double, num_states> y0_;
  rate_values parms_;
  last_time_cache<autodiff_time_terms> time_;
};

// ---- choosing the system ---------------------------------------------------

// The same right-hand side under a type of its own, which has no closed form:
// the library's generic systems handle it. It is the fallback of the closed
// forms and the reference they are tested and timed against.
template <typename Functor>
struct generic_ode_systems : Functor {};

template <typename Functor>
using std_vector_rhs
    = stan::math::internal::integrate_ode_std_vector_interface_adapter<Functor>;

// True for the argument types of the model's solves with values of type
// Scalar.
template <typename Scalar, typename T_y0, typename... Args>
constexpr bool model_solve_types = std::is_same_v<
    std::tuple<T_y0, std::decay_t<Args>...>,
    std::tuple<Scalar, std::vector<Scalar>, std::vector<double>,
               std::vector<int>>>;

// The system that integrate_ode_rk45 builds for a model functor, plain
// (arithmetic arguments) or with sensitivities: the closed form where the
// call has the model's types and shape, otherwise the library's generic
// system.
template <bool arithmetic, typename Variant, typename Functor, typename T_y0,
          typename... Args>
class ode_system {
  using scalar = std::conditional_t<arithmetic, double, stan::math::var>;
  using closed_form
      = std::conditional_t<arithmetic, closed_form_values<Variant>,
                           closed_form_sensitivities<Variant>>;
  using generic_rhs = std_vector_rhs<generic_ode_systems<Functor>>;
  using generic_system = stan::math::coupled_ode_system_impl<arithmetic,
                                                             generic_rhs, T_y0,
                                                             Args...>;

 public:
  ode_system(const std_vector_rhs<Functor>&,
             const Eigen::Matrix<T_y0, -1, 1>& y0, std::ostream* msgs,
             const Args&... args) {
    if constexpr (model_solve_types<scalar, T_y0, Args...>) {
      const auto& parms = std::get<0>(std::tie(args...));
      if (closed_form::fits(y0.size(), parms.size())) {
        closed_form_.emplace(y0, parms);
        return;
      }
    }
    // The generic system keeps a reference to its functor.
    static const generic_rhs generic_functor{generic_ode_systems<Functor>()};
    generic_ = std::make_unique<generic_system>(generic_functor, y0, msgs,
                                                args...);
  }

  bool uses_closed_form() const { return closed_form_.has_value(); }

  void operator()(const std::vector<double>& z, std::vector<double>& dz_dt,
                  double t) {
    if (closed_form_) {
      (*closed_form_)(z, dz_dt, t);
    } else {
      (*generic_)(z, dz_dt, t);
    }
  }

  std::size_t size() const {
    return closed_form_ ? closed_form_->size : generic_->size();
  }

  std::vector<double> initial_state() const {
    return closed_form_ ? closed_form_->initial_state()
                        : generic_->initial_state();
  }

 private:
  std::optional<closed_form> closed_form_;
  std::unique_ptr<generic_system> generic_;  // only where no closed form
};

}  // namespace cell_population

// Gives the ODE functor of the model in model_namespace (its ODE_sys_functor__
// and variant) the closed-form systems in every solve, plain and autodiff.
// Used at global scope, after the model's namespace.
#define CELL_POPULATION_ODE_SYSTEM(arithmetic, model_namespace)              \
  template <typename T_y0, typename... Args>                                  \
  struct coupled_ode_system_impl<                                             \
      arithmetic,                                                             \
      internal::integrate_ode_std_vector_interface_adapter<                   \
          model_namespace::ODE_sys_functor__>,                                \
      T_y0, Args...>                                                          \
      : ::cell_population::ode_system<arithmetic, model_namespace::variant,   \
                                      model_namespace::ODE_sys_functor__,     \
                                      T_y0, Args...> {                        \
    using ::cell_population::ode_system<                                      \
        arithmetic, model_namespace::variant,                                 \
        model_namespace::ODE_sys_functor__, T_y0, Args...>::ode_system;       \
  };

#define CELL_POPULATION_ODE_SYSTEMS(model_namespace) \
  namespace stan {                                   \
  namespace math {                                   \
  CELL_POPULATION_ODE_SYSTEM(true, model_namespace)  \
  CELL_POPULATION_ODE_SYSTEM(false, model_namespace) \
  }                                                  \
  }

#endif
