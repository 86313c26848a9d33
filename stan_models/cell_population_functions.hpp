#ifndef CELL_POPULATION_FUNCTIONS_HPP
#define CELL_POPULATION_FUNCTIONS_HPP

// The ODE system of the CAR cell populations, shared by both models. A model
// binds these templates to its own variant (location table, statement numbers
// and the one term in which the two topologies differ) and exposes them under
// the names the driver-side conventions expect (see CELL_POPULATION_FUNCTIONS).

#include <stan/model/model_header.hpp>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace cell_population {

// Statement numbers that differ between the models' location tables.
struct ode_statements {
  int dydt_declaration;
  int dydt_gc;
  int dydt_mz;
  int dydt_mz_n2ko;
  int y_sol_declaration;
  int solver_call;
};

// Start time of every solve and centre of the influx time factor.
constexpr double start_time = 4.0;

// FO source curve: (exp((t - 20)^2 * -0.004) + 1) * exp(16.7).
inline double theta_FO(double t) {
  const double d = t - 20.0;
  return (std::exp((d * d) * -0.004) + 1) * 17894429.1195546;
}

// Host-MZ source curve: (exp((t - 20.58)^2 * -0.0033) + 1) * exp(14.06).
inline double theta_MZ(double t) {
  const double d = t - 20.58;
  return (std::exp((d * d) * -0.0033) + 1) * 1276969.1799581815;
}

// The square as one product for plain values, as the library's square node
// for autodiff values.
inline double squared(double x) { return x * x; }
template <typename T>
inline T squared(const T& x) {
  return stan::math::square(x);
}

// Influx rate scale / (exp(nu * (t - t0)^2) + 1). With autodiff values t0 is
// a node of its own, so every call records its own chain.
template <typename T_scale, typename T_nu, typename T_t0>
inline stan::promote_args_t<T_scale, T_nu, T_t0> influx_rate(
    const T_scale& scale, double t, const T_nu& nu, const T_t0& t0) {
  return scale / (stan::math::exp(nu * squared(t - t0)) + 1);
}

template <typename T>
inline const T& element(const std::vector<T>& v, const char* name, int i) {
  return stan::model::rvalue(v, name, stan::model::index_uni(i));
}

template <typename Location>
[[noreturn]] inline void rethrow_at(const std::exception& e,
                                    const Location& locations, int statement) {
  stan::lang::rethrow_located(e, std::string(locations[statement]));
}

// Right-hand side of the three-state system (GC, MZ in WT hosts, MZ in N2KO
// hosts). Variant supplies the location table, the statement numbers and the
// inflow of the WT MZ population that is not from the host-MZ curve, given mu,
// the FO source curve's value and the states.
template <typename Variant, typename T0__, typename T1__, typename T2__,
          typename T3__>
std::vector<stan::promote_args_t<T0__, T1__, T2__, T3__>> ode_rhs(
    const T0__& t, const std::vector<T1__>& y, const std::vector<T2__>& parms,
    const std::vector<T3__>& rdata, const std::vector<int>& idata,
    std::ostream* pstream__) {
  using local_scalar_t__ = stan::promote_args_t<T0__, T1__, T2__, T3__>;
  int current_statement__ = 0;
  const local_scalar_t__ DUMMY_VAR__(std::numeric_limits<double>::quiet_NaN());
  try {
    current_statement__ = 175;
    const local_scalar_t__ alpha = element(parms, "parms", 1);
    current_statement__ = 176;
    const local_scalar_t__ beta = element(parms, "parms", 2);
    current_statement__ = 177;
    const local_scalar_t__ mu = element(parms, "parms", 3);
    current_statement__ = 178;
    const local_scalar_t__ delta = element(parms, "parms", 4);
    current_statement__ = 179;
    const local_scalar_t__ lambda_WT = element(parms, "parms", 5);
    current_statement__ = 180;
    const local_scalar_t__ lambda_N2KO = element(parms, "parms", 6);
    current_statement__ = 181;
    const local_scalar_t__ nu = element(parms, "parms", 7);

    const local_scalar_t__ t0 = start_time;
    const local_scalar_t__ alpha_t = influx_rate(alpha, t, nu, t0);
    const local_scalar_t__ beta_t = influx_rate(beta, t, nu, t0);

    current_statement__ = Variant::statement.dydt_declaration;
    std::vector<local_scalar_t__> dydt(3, DUMMY_VAR__);

    current_statement__ = Variant::statement.dydt_gc;
    stan::model::assign(dydt,
                        (theta_FO(t) * alpha_t) - (delta * element(y, "y", 1)),
                        "assigning variable dydt", stan::model::index_uni(1));

    current_statement__ = Variant::statement.dydt_mz;
    const local_scalar_t__ feed = Variant::wt_mz_feed(mu, theta_FO(t), y);
    stan::model::assign(
        dydt, ((theta_MZ(t) * beta_t) + feed) - (lambda_WT * element(y, "y", 2)),
        "assigning variable dydt", stan::model::index_uni(2));

    current_statement__ = Variant::statement.dydt_mz_n2ko;
    stan::model::assign(
        dydt, (beta_t * theta_MZ(t)) - (lambda_N2KO * element(y, "y", 3)),
        "assigning variable dydt", stan::model::index_uni(3));
    return dydt;
  } catch (const std::exception& e) {
    rethrow_at(e, Variant::locations, current_statement__);
  }
}

// The states at each of ts, solved from the start time by rk45.
template <typename Variant, typename Rhs, typename T1__, typename T2__>
std::vector<std::vector<stan::promote_args_t<T1__, T2__>>> solve_ode(
    const std::vector<double>& ts, const std::vector<T1__>& init_cond,
    const std::vector<T2__>& parms, std::ostream* pstream__) {
  using local_scalar_t__ = stan::promote_args_t<T1__, T2__>;
  int current_statement__ = 0;
  const local_scalar_t__ DUMMY_VAR__(std::numeric_limits<double>::quiet_NaN());
  try {
    const int numdim = stan::math::size(ts);
    current_statement__ = Variant::statement.y_sol_declaration;
    stan::math::validate_non_negative_index("y_sol", "numdim", numdim);
    std::vector<std::vector<local_scalar_t__>> y_sol(
        numdim, std::vector<local_scalar_t__>(3, DUMMY_VAR__));
    current_statement__ = Variant::statement.solver_call;
    stan::model::assign(
        y_sol,
        stan::math::integrate_ode_rk45(Rhs(), init_cond, start_time, ts, parms,
                                       std::vector<double>{0.0},
                                       std::vector<int>{0}, pstream__, 1e-6,
                                       1e-6, 1000000),
        "assigning variable y_sol");
    return y_sol;
  } catch (const std::exception& e) {
    rethrow_at(e, Variant::locations, current_statement__);
  }
}

}  // namespace cell_population

// Defines, in the enclosing model namespace, the free functions that a model
// of this family carries: ODE_sys, its functor ODE_sys_functor__ for the
// integrator, and solve_ODE_sys, all bound to the given variant.
#define CELL_POPULATION_FUNCTIONS(Variant)                                    \
  template <typename T0__, typename T1__, typename T2__, typename T3__>      \
  std::vector<stan::promote_args_t<T0__, T1__, T2__, T3__>> ODE_sys(         \
      const T0__& t, const std::vector<T1__>& y,                             \
      const std::vector<T2__>& parms, const std::vector<T3__>& rdata,        \
      const std::vector<int>& idata, std::ostream* pstream__) {              \
    return ::cell_population::ode_rhs<Variant>(t, y, parms, rdata, idata,    \
                                               pstream__);                   \
  }                                                                          \
                                                                             \
  struct ODE_sys_functor__ {                                                 \
    template <typename T0__, typename T1__, typename T2__, typename T3__>    \
    std::vector<stan::promote_args_t<T0__, T1__, T2__, T3__>> operator()(    \
        const T0__& t, const std::vector<T1__>& y,                           \
        const std::vector<T2__>& parms, const std::vector<T3__>& rdata,      \
        const std::vector<int>& idata, std::ostream* pstream__) const {      \
      return ODE_sys(t, y, parms, rdata, idata, pstream__);                  \
    }                                                                        \
  };                                                                         \
                                                                             \
  template <typename T1__, typename T2__>                                    \
  std::vector<std::vector<stan::promote_args_t<T1__, T2__>>> solve_ODE_sys(  \
      const std::vector<double>& ts, const std::vector<T1__>& init_cond,     \
      const std::vector<T2__>& parms, std::ostream* pstream__) {             \
    return ::cell_population::solve_ode<Variant, ODE_sys_functor__>(         \
        ts, init_cond, parms, pstream__);                                    \
  }

#endif
