#ifndef CELL_POPULATION_SENSITIVITIES_HPP
#define CELL_POPULATION_SENSITIVITIES_HPP

// The forward-sensitivity system of the model's ODE in closed form.
//
// An autodiff solve integrates 33 equations: the 3 states and their
// sensitivities to the 3 initial values and the 7 rates. The library's
// generic system gets the Jacobian rows by recording one call of ODE_sys per
// evaluation in a nested autodiff scope and sweeping back through it once per
// state; for this small system that bookkeeping is nearly all the cost of a
// gradient. The system here computes the same 33 derivatives without a tape:
// the values of the recorded nodes, then for each state the adjoint update of
// every node in the order the sweep runs them, then the sensitivity sums in
// the library's loop order. Every step is the floating-point operation the
// library performs, so every derivative equals the generic one bit for bit
// and the integrator takes the same steps (and fails the same way). Where
// every value involved is finite, the updates and terms that only add a
// product with a zero adjoint are left out: they cannot change a bit (see
// runs).
//
// A model opts in with CELL_POPULATION_SENSITIVITIES at global scope; its
// Variant gives the reverse step of the one term in which the models differ.

#include "cell_population_functions.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <tuple>
#include <type_traits>
#include <vector>

namespace cell_population {

constexpr std::size_t num_states = 3;
constexpr std::size_t num_rates = 7;

// Positions in parms.
struct rate {
  enum : std::size_t { alpha, beta, mu, delta, lambda_WT, lambda_N2KO, nu };
};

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

// The node values of one recorded call of ODE_sys that its reverse sweep
// reads, computed as the nodes compute them. y is the coupled state, whose
// first three entries are the states.
template <typename Variant>
struct rhs_nodes {
  const std::vector<double>& y;
  const std::array<double, num_rates>& parms;
  double theta_FO;
  double theta_MZ;
  double offset_squared;  // square(t - t0)
  double time_factor;     // exp(nu * square(t - t0))
  double denominator;     // time_factor + 1
  double alpha_t;
  double beta_t;
  std::array<double, num_states> dydt;

  rhs_nodes(double t, const std::vector<double>& z,
            const std::array<double, num_rates>& p)
      : y(z),
        parms(p),
        theta_FO(cell_population::theta_FO(t)),
        theta_MZ(cell_population::theta_MZ(t)),
        offset_squared(stan::math::square(t - start_time)),
        time_factor(std::exp(p[rate::nu] * offset_squared)),
        denominator(time_factor + 1),
        alpha_t(p[rate::alpha] / denominator),
        beta_t(p[rate::beta] / denominator) {
    const double feed = Variant::wt_mz_feed(p[rate::mu], theta_FO, z);
    dydt = {alpha_t * theta_FO - p[rate::delta] * z[0],
            (beta_t * theta_MZ + feed) - p[rate::lambda_WT] * z[1],
            beta_t * theta_MZ - p[rate::lambda_N2KO] * z[2]};
  }
};

// The reverse step through one influx rate scale / (exp(nu * square(t - t0))
// + 1). The square and t - t0 pass their adjoints on to t0 alone, a constant
// node that nothing reads.
template <typename Variant>
void influx_rate_reverse(const rhs_nodes<Variant>& v, double rate_adj,
                         double scale, double& scale_adj, double& nu_adj) {
  double denominator = 0.0, time_factor = 0.0, exponent = 0.0,
         offset_squared = 0.0;
  reverse_step::divide(rate_adj, scale, v.denominator, scale_adj, denominator);
  reverse_step::add_constant(denominator, time_factor);
  reverse_step::exp(time_factor, v.time_factor, exponent);
  reverse_step::multiply(exponent, v.parms[rate::nu], v.offset_squared, nu_adj,
                         offset_squared);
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
rhs_adjoints reverse_sweep(const rhs_nodes<Variant>& v) {
  using namespace reverse_step;
  constexpr auto live = runs<all_finite>;
  const std::array<double, num_rates>& p = v.parms;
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
    multiply_constant(gain3, v.theta_MZ, beta_t);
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
    multiply_constant(gain2, v.theta_MZ, beta_t);
  }
  if (live(loss2)) {
    multiply(loss2, p[rate::lambda_WT], v.y[1], a.parms[rate::lambda_WT],
             a.y[1]);
  }
  if (live(feed)) {
    Variant::wt_mz_feed_reverse(feed, p[rate::mu], v.theta_FO, v.y, a);
  }

  // dydt[1] = theta_FO * alpha_t - delta * y[1]
  double gain1 = 0.0, loss1 = 0.0;
  if (live(seed[0])) {
    subtract(seed[0], gain1, loss1);
  }
  if (live(gain1)) {
    multiply_constant(gain1, v.theta_FO, alpha_t);
  }
  if (live(loss1)) {
    multiply(loss1, p[rate::delta], v.y[0], a.parms[rate::delta], a.y[0]);
  }

  // A rate's chain has a zero adjoint throughout once the rate's is zero.
  if (live(beta_t)) {
    influx_rate_reverse(v, beta_t, p[rate::beta], a.parms[rate::beta],
                        a.parms[rate::nu]);
  }
  if (live(alpha_t)) {
    influx_rate_reverse(v, alpha_t, p[rate::alpha], a.parms[rate::alpha],
                        a.parms[rate::nu]);
  }
  return a;
}

// The coupled system of 3 states and 30 sensitivities, laid out as the
// library lays it out: the states, then for each initial value and then each
// rate the sensitivities of the 3 states.
template <typename Variant>
class closed_form_sensitivities {
 public:
  static constexpr std::size_t size = num_states * (1 + num_states + num_rates);

  // The model's solves pass 3 initial values and 7 rates; other shapes are
  // left to the generic system.
  static bool fits(std::size_t num_initial, std::size_t num_parms) {
    return num_initial == num_states && num_parms == num_rates;
  }

  closed_form_sensitivities(const Eigen::Matrix<stan::math::var, -1, 1>& y0,
                            const std::vector<stan::math::var>& parms) {
    for (std::size_t k = 0; k < num_states; ++k) {
      y0_[k] = y0.coeff(k).val();
    }
    for (std::size_t j = 0; j < num_rates; ++j) {
      parms_[j] = parms[j].val();
    }
  }

  void operator()(const std::vector<double>& z, std::vector<double>& dz_dt,
                  double t) const {
    dz_dt.resize(size);
    const rhs_nodes<Variant> nodes(t, z, parms_);
    if (all_finite(z, nodes)) {
      derivatives<true>(nodes, z, dz_dt);
    } else {
      derivatives<false>(nodes, z, dz_dt);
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
  static bool all_finite(const std::vector<double>& z,
                         const rhs_nodes<Variant>& nodes) {
    double s0 = nodes.time_factor, s1 = nodes.offset_squared, s2 = 0.0,
           s3 = 0.0;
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
  static void derivatives(const rhs_nodes<Variant>& nodes,
                          const std::vector<double>& z,
                          std::vector<double>& dz_dt) {
    state_derivatives<0, all_finite>(nodes, z, dz_dt);
    state_derivatives<1, all_finite>(nodes, z, dz_dt);
    state_derivatives<2, all_finite>(nodes, z, dz_dt);
  }

  // dydt[i] and the derivatives of its 10 sensitivities, as the library's
  // loops sum them. A term with a zero adjoint is left out only where
  // reverse_sweep leaves out zero adjoints, for the same reason.
  template <std::size_t i, bool all_finite>
  static void state_derivatives(const rhs_nodes<Variant>& nodes,
                                const std::vector<double>& z,
                                std::vector<double>& dz_dt) {
    constexpr std::size_t N = num_states;
    constexpr auto live = runs<all_finite>;
    dz_dt[i] = nodes.dydt[i];
    const rhs_adjoints a = reverse_sweep<i, all_finite>(nodes);
    for (std::size_t j = 0; j < N; ++j) {
      double temp_deriv = 0.0;
      for (std::size_t k = 0; k < N; ++k) {
        if (live(a.y[k])) {
          temp_deriv += z[N + N * j + k] * a.y[k];
        }
      }
      dz_dt[N + N * j + i] = temp_deriv;
    }
    for (std::size_t j = 0; j < num_rates; ++j) {
      // The library first adds each rate's adjoint into a zeroed buffer.
      double temp_deriv = 0.0 + a.parms[j];
      for (std::size_t k = 0; k < N; ++k) {
        if (live(a.y[k])) {
          temp_deriv += z[N + N * N + N * j + k] * a.y[k];
        }
      }
      dz_dt[N + N * N + N * j + i] = temp_deriv;
    }
  }

  std::array<double, num_states> y0_;
  std::array<double, num_rates> parms_;
};

// The same right-hand side under a type of its own, which has no closed form:
// the library's generic sensitivity system handles it. It is the fallback of
// the closed form and the reference it is tested and timed against.
template <typename Functor>
struct generic_sensitivities : Functor {};

template <typename Functor>
using std_vector_rhs
    = stan::math::internal::integrate_ode_std_vector_interface_adapter<Functor>;

// True for the argument types of the model's autodiff solves.
template <typename T_y0, typename... Args>
constexpr bool model_solve_types = std::is_same_v<
    std::tuple<T_y0, std::decay_t<Args>...>,
    std::tuple<stan::math::var, std::vector<stan::math::var>,
               std::vector<double>, std::vector<int>>>;

// The sensitivity system that integrate_ode_rk45 builds for a model functor
// with autodiff arguments: the closed form where the call has the model's
// types and shape, otherwise the library's generic system.
template <typename Variant, typename Functor, typename T_y0, typename... Args>
class ode_sensitivity_system {
  using generic_rhs = std_vector_rhs<generic_sensitivities<Functor>>;
  using generic_system
      = stan::math::coupled_ode_system_impl<false, generic_rhs, T_y0, Args...>;

 public:
  ode_sensitivity_system(const std_vector_rhs<Functor>&,
                         const Eigen::Matrix<T_y0, -1, 1>& y0,
                         std::ostream* msgs, const Args&... args) {
    if constexpr (model_solve_types<T_y0, Args...>) {
      const auto& parms = std::get<0>(std::tie(args...));
      if (closed_form_sensitivities<Variant>::fits(y0.size(), parms.size())) {
        closed_form_.emplace(y0, parms);
        return;
      }
    }
    // The generic system keeps a reference to its functor.
    static const generic_rhs generic_functor{generic_sensitivities<Functor>()};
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
  std::optional<closed_form_sensitivities<Variant>> closed_form_;
  std::unique_ptr<generic_system> generic_;  // only where no closed form
};

}  // namespace cell_population

// Gives the ODE functor of the model in model_namespace (its ODE_sys_functor__
// and variant) the closed-form sensitivity system in every autodiff solve.
// Used at global scope, after the model's namespace.
#define CELL_POPULATION_SENSITIVITIES(model_namespace)                        \
  namespace stan {                                                            \
  namespace math {                                                            \
  template <typename T_y0, typename... Args>                                  \
  struct coupled_ode_system_impl<                                             \
      false,                                                                  \
      internal::integrate_ode_std_vector_interface_adapter<                   \
          model_namespace::ODE_sys_functor__>,                                \
      T_y0, Args...>                                                          \
      : ::cell_population::ode_sensitivity_system<                            \
            model_namespace::variant, model_namespace::ODE_sys_functor__,     \
            T_y0, Args...> {                                                  \
    using ::cell_population::ode_sensitivity_system<                          \
        model_namespace::variant, model_namespace::ODE_sys_functor__, T_y0,   \
        Args...>::ode_sensitivity_system;                                     \
  };                                                                          \
  }                                                                           \
  }

#endif
