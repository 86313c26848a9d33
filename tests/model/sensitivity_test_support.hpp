#ifndef SENSITIVITY_TEST_SUPPORT_HPP
#define SENSITIVITY_TEST_SUPPORT_HPP

// Checks that a model's closed-form ODE sensitivities give exactly what the
// library's generic sensitivity system gives: the coupled right-hand side
// itself, solves of other shapes (which fall back to the generic system), and
// the log density with its gradient through the whole model. The reference is
// the same model class on generic_sensitivities<ODE_sys_functor__>, which no
// closed form is declared for. Doubles are compared by their bits, so signed
// zeros and NaNs count.
//
// NaNs that reach the system in a solve are all the processor's default NaN
// (the inputs are checked finite and nothing on the way flips a sign), so the
// NaNs here are that one too; which of two different NaNs an addition keeps
// is up to the compiler's choice of operand order, on either path.

#include "model_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace sensitivity_test {

using stan::math::var;

constexpr double inf = std::numeric_limits<double>::infinity();

// The NaN that arithmetic produces (inf - inf).
inline double default_nan() {
  volatile double x = inf;
  return x - x;
}

inline std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline testing::AssertionResult same_bits(const std::vector<double>& closed,
                                          const std::vector<double>& generic) {
  if (closed.size() != generic.size()) {
    return testing::AssertionFailure()
           << "sizes " << closed.size() << " and " << generic.size();
  }
  for (std::size_t k = 0; k < closed.size(); ++k) {
    if (bits(closed[k]) != bits(generic[k])) {
      return testing::AssertionFailure()
             << "element " << k << ": closed form " << std::setprecision(17)
             << closed[k] << " (" << std::hex << bits(closed[k])
             << "), generic " << std::dec << generic[k] << " (" << std::hex
             << bits(generic[k]) << ")";
    }
  }
  return testing::AssertionSuccess();
}

// What one computation gave: its values, or the type and text of what it
// threw.
struct outcome {
  std::vector<double> values;
  std::string thrown_type;
  std::string what;
};

inline testing::AssertionResult same_outcome(const outcome& closed,
                                             const outcome& generic) {
  if (closed.thrown_type != generic.thrown_type
      || closed.what != generic.what) {
    return testing::AssertionFailure()
           << "closed form threw " << closed.thrown_type << " \""
           << closed.what << "\", generic threw " << generic.thrown_type
           << " \"" << generic.what << "\"";
  }
  return same_bits(closed.values, generic.values);
}

// Runs f, which records on the tape and returns the values of interest
// (results, then gradients), and clears the tape.
inline outcome run(const std::function<std::vector<double>()>& f) {
  outcome o;
  try {
    o.values = f();
  } catch (const std::exception& e) {
    o.thrown_type = typeid(e).name();
    o.what = e.what();
  }
  stan::math::recover_memory();
  return o;
}

// Values of the results, then the gradient of each result (in order) with
// respect to the inputs.
inline std::vector<double> values_and_gradients(const std::vector<var>& results,
                                                const std::vector<var>& inputs) {
  std::vector<double> out;
  for (const var& r : results) {
    out.push_back(r.val());
  }
  for (var r : results) {
    stan::math::set_zero_all_adjoints();
    r.grad();
    for (const var& x : inputs) {
      out.push_back(x.adj());
    }
  }
  return out;
}

// A fixed pseudo-random sequence, the same on every platform.
class draws {
 public:
  explicit draws(std::uint64_t seed) : engine_(seed) {}
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * ((engine_() >> 11) * 0x1.0p-53);
  }
  std::size_t index(std::size_t n) { return engine_() % n; }

 private:
  std::mt19937_64 engine_;
};

// A second data set of another shape than the example data: 6 data times
// reaching t = 80, 5 and 7 observations, 2 prediction times.
inline std::string second_data_json() {
  return R"({
    "numObs1": 5, "numObs2": 7, "n_shards": 6, "numPred": 2,
    "time_index1": [2, 3, 4, 5, 6],
    "time_index2": [2, 2, 3, 4, 5, 6, 6],
    "solve_time": [4, 5.5, 11, 23, 47, 80],
    "CAR_MZ_counts": [180000, 320000, 610000, 480000, 90000],
    "CAR_GC_counts": [330000, 520000, 210000, 30000, 800],
    "CAR_MZN2_counts": [4000, 5200, 9100, 15000, 21000, 16000, 14500],
    "CAR_GCN2_counts": [310000, 350000, 540000, 190000, 28000, 700, 950],
    "ts_pred": [4, 30]
  })";
}

template <typename Variant, typename Functor>
struct checks {
  using generic_functor = cell_population::generic_sensitivities<Functor>;
  template <typename F>
  using coupled_system = stan::math::coupled_ode_system<
      cell_population::std_vector_rhs<F>, var, const std::vector<var>&,
      const std::vector<double>&, const std::vector<int>&>;
  using closed_form_model = cell_population::model<Variant, Functor>;
  using generic_model = cell_population::model<Variant, generic_functor>;

  static_assert(std::is_base_of_v<cell_population::ode_sensitivity_system<
                                      Variant, Functor, var,
                                      const std::vector<var>&,
                                      const std::vector<double>&,
                                      const std::vector<int>&>,
                                  coupled_system<Functor>>,
                "the model's functor reaches the closed form");
  static_assert(!std::is_base_of_v<cell_population::ode_sensitivity_system<
                                       Variant, generic_functor, var,
                                       const std::vector<var>&,
                                       const std::vector<double>&,
                                       const std::vector<int>&>,
                                   coupled_system<generic_functor>>,
                "the reference is the library's generic system");

  // ---- the coupled right-hand side ----------------------------------------

  struct rhs_point {
    std::string what;
    double t;
    std::vector<double> y0;
    std::vector<double> parms;
    std::vector<double> z;  // 33 values: states, then sensitivities
  };

  // States and sensitivities of every size and sign, each at most 1e30 in
  // magnitude.
  static std::vector<double> random_coupled_state(draws& d) {
    std::vector<double> z(33);
    for (std::size_t k = 0; k < z.size(); ++k) {
      const double magnitude = std::exp(d.uniform(-10, 30 * std::log(10.0)));
      z[k] = (k < 3 ? 1.0 : (d.uniform(0, 1) < 0.5 ? -1.0 : 1.0)) * magnitude;
    }
    return z;
  }

  static std::vector<rhs_point> rhs_points() {
    const std::vector<double> truth = model_test::example_truth();
    const std::vector<double> parms(truth.begin(), truth.begin() + 7);
    const std::vector<double> y0 = {98715.7710107605, 49020.80113638175,
                                    std::exp(truth[7])};
    draws d(20240611);
    const std::vector<double> z = random_coupled_state(d);
    const auto with = [&](std::vector<double> v, std::size_t k, double x) {
      v[k] = x;
      return v;
    };
    const double nan = default_nan();
    std::vector<rhs_point> points = {
        {"example truth", 9.5, y0, parms, z},
        {"start time: time factor exactly 1", 4.0, y0, parms, z},
        {"nu of 0", 40.0, y0, with(parms, 6, 0.0), z},
        {"time factor overflows to inf", 60.0, y0, with(parms, 6, 1.0), z},
        {"time factor just finite, its square overflows", 30.0, y0,
         with(parms, 6, 709.7 / (26.0 * 26.0)), z},
        {"mu underflows to 0", 12.0, y0, with(parms, 2, 0.0), z},
        {"subnormal rates", 12.0, y0,
         with(with(parms, 0, 1e-310), 4, 4e-320), z},
        {"zero state and sensitivities", 7.0, y0, parms,
         std::vector<double>(33, 0.0)},
        {"negative zero sensitivities", 7.0, y0, parms,
         with(with(z, 3, -0.0), 20, -0.0)},
        {"state products overflow", 7.0, y0, parms,
         with(with(z, 0, 1.7e308), 2, -1.7e308)},
        {"infinite state", 7.0, y0, parms, with(z, 1, inf)},
        {"NaN state", 7.0, y0, parms, with(z, 0, nan)},
        {"infinite sensitivity", 7.0, y0, parms, with(z, 14, -inf)},
        {"NaN sensitivity", 7.0, y0, parms, with(z, 31, nan)},
        {"NaN sensitivity, time factor overflows", 60.0, y0,
         with(parms, 6, 1.0), with(z, 5, nan)},
        {"squared time offset overflows, time factor 0", 1e160, y0,
         with(parms, 6, -1.0), z},
        {"sum of a finite state overflows", 7.0, y0, parms,
         with(with(with(z, 0, 1.7e308), 1, 1.7e308), 3, 1e308)},
    };
    const double specials[] = {0.0, -0.0, inf, -inf, nan, 1e308, -1e308,
                               4e-320};
    for (int n = 0; n < 3000; ++n) {
      rhs_point p{"random point " + std::to_string(n), d.uniform(4, 90), y0,
                  parms, random_coupled_state(d)};
      for (double& x : p.parms) {
        x = std::exp(d.uniform(-8, 3));
      }
      for (double& x : p.y0) {
        x = std::exp(d.uniform(0, 15));
      }
      // A third of the points carry special values.
      for (int s = 0, count = n % 3 == 0 ? 3 : 0; s < count; ++s) {
        p.z[d.index(p.z.size())] = specials[d.index(std::size(specials))];
      }
      points.push_back(p);
    }
    return points;
  }

  static std::vector<var> to_vars(const std::vector<double>& x) {
    return std::vector<var>(x.begin(), x.end());
  }

  static void coupled_rhs_matches() {
    const std::vector<double> x_r = {0.0};
    const std::vector<int> x_i = {0};
    const cell_population::std_vector_rhs<Functor> f{Functor()};
    const cell_population::std_vector_rhs<generic_functor> g{generic_functor()};
    for (const rhs_point& p : rhs_points()) {
      SCOPED_TRACE(p.what);
      const std::vector<var> parms = to_vars(p.parms);
      Eigen::Matrix<var, -1, 1> y0(3);
      for (int k = 0; k < 3; ++k) {
        y0(k) = p.y0[k];
      }
      coupled_system<Functor> closed(f, y0, nullptr, parms, x_r, x_i);
      coupled_system<generic_functor> generic(g, y0, nullptr, parms, x_r, x_i);
      ASSERT_TRUE(closed.uses_closed_form());
      EXPECT_EQ(closed.size(), generic.size());
      EXPECT_TRUE(same_bits(closed.initial_state(), generic.initial_state()));
      std::vector<double> closed_dz, generic_dz;
      closed(p.z, closed_dz, p.t);
      generic(p.z, generic_dz, p.t);
      ASSERT_TRUE(same_bits(closed_dz, generic_dz)) << "t = " << p.t;
      stan::math::recover_memory();
    }
  }

  // ---- solves of other shapes ---------------------------------------------

  // solve_ODE_sys's values and their gradients in the initial values and
  // rates, through the given functor.
  template <typename F>
  static outcome solve(const std::vector<double>& ts,
                       const std::vector<double>& init,
                       const std::vector<double>& parms) {
    return run([&] {
      std::vector<var> inputs = to_vars(init);
      const std::vector<var> parms_v = to_vars(parms);
      inputs.insert(inputs.end(), parms_v.begin(), parms_v.end());
      const std::vector<var> init_v(inputs.begin(),
                                    inputs.begin() + init.size());
      std::vector<var> results;
      for (const auto& row : cell_population::solve_ode<Variant, F>(
               ts, init_v, parms_v, nullptr)) {
        results.insert(results.end(), row.begin(), row.end());
      }
      return values_and_gradients(results, inputs);
    });
  }

  static void other_shapes_match() {
    const std::vector<double> ts = {5, 9, 20};
    const std::vector<double> init = {1e5, 5e4, 2e3};
    const std::vector<double> parms = {0.02, 0.05, 0.001, 0.7,
                                       0.08, 0.6,  0.005};
    const auto plus = [](std::vector<double> v, double x) {
      v.push_back(x);
      return v;
    };
    const auto less = [](std::vector<double> v) {
      v.pop_back();
      return v;
    };
    struct shape_case {
      const char* what;
      std::vector<double> init;
      std::vector<double> parms;
      bool fails;
    };
    const std::vector<shape_case> cases = {
        {"the model's shape", init, parms, false},
        {"an eighth rate, never read", init, plus(parms, 0.4), false},
        {"six rates: ODE_sys cannot read the seventh", init, less(parms),
         true},
        {"two states: ODE_sys cannot read the third", less(init), parms, true},
        {"four states: ODE_sys returns three", plus(init, 7.0), parms, true},
    };
    for (const shape_case& c : cases) {
      SCOPED_TRACE(c.what);
      const outcome closed = solve<Functor>(ts, c.init, c.parms);
      EXPECT_TRUE(same_outcome(closed, solve<generic_functor>(ts, c.init,
                                                              c.parms)));
      EXPECT_EQ(closed.what.empty(), !c.fails) << closed.what;
    }
  }

  // ---- the log density and its gradient -----------------------------------

  using density_form = var (stan::model::model_base::*)(
      std::vector<var>&, std::vector<int>&, std::ostream*) const;

  static outcome density(const stan::model::model_base& m, density_form form,
                         const std::vector<double>& u) {
    return run([&] {
      std::vector<var> uv = to_vars(u);
      std::vector<int> ints;
      return values_and_gradients({(m.*form)(uv, ints, nullptr)}, uv);
    });
  }

  // The example data's true values, points as random initial values draw
  // them (uniform in (-2, 2), many of which end in a NaN solution), and a few
  // stiff or overflowing ones.
  static std::vector<std::vector<double>> density_points() {
    const std::vector<double> truth
        = model_test::unconstrained(model_test::example_truth());
    std::vector<std::vector<double>> points = {truth};
    draws d(8);
    for (int n = 0; n < 24; ++n) {
      std::vector<double> u(11);
      for (double& x : u) {
        x = d.uniform(-2, 2);
      }
      points.push_back(u);
    }
    const auto with = [&](std::vector<std::pair<int, double>> changes) {
      std::vector<double> u = truth;
      for (const auto& [k, x] : changes) {
        u[k] = x;
      }
      return u;
    };
    points.push_back(with({{3, 6.0}, {4, 6.0}, {5, 6.0}}));  // stiff losses
    points.push_back(with({{6, 9.0}}));            // time factor overflows
    points.push_back(with({{7, std::log(709.5)}}));  // initial state near max
    points.push_back(with({{7, std::log(710.0)}}));  // initial state inf
    return points;
  }

  static void model_matches() {
    const std::vector<std::pair<const char*, std::string>> data_sets = {
        {"example data", model_test::read_file(model_test::example_path(
                             "example.data.json"))},
        {"second data set", second_data_json()},
    };
    const std::vector<std::pair<const char*, density_form>> forms = {
        {"log_prob_propto_jacobian",
         &stan::model::model_base::log_prob_propto_jacobian},
        {"log_prob", &stan::model::model_base::log_prob},
    };
    int failures = 0, successes = 0;
    for (const auto& [data_name, json] : data_sets) {
      SCOPED_TRACE(data_name);
      stan::json::json_data data = model_test::json_context(json);
      const closed_form_model closed(data, 0, nullptr);
      const generic_model generic(data, 0, nullptr);
      for (const std::vector<double>& u : density_points()) {
        std::ostringstream point;
        point << std::setprecision(17);
        for (double x : u) {
          point << x << ' ';
        }
        SCOPED_TRACE("unconstrained point " + point.str());
        for (const auto& [form_name, form] : forms) {
          SCOPED_TRACE(form_name);
          const outcome c = density(closed, form, u);
          EXPECT_TRUE(same_outcome(c, density(generic, form, u)));
          ++(c.what.empty() ? successes : failures);
        }
      }
    }
    // The table reaches both ends: values with gradients, and failures.
    EXPECT_GT(successes, 0);
    EXPECT_GT(failures, 0);
  }
};

}  // namespace sensitivity_test

// The sensitivity tests of the model in Model##_model_namespace.
#define CELL_POPULATION_SENSITIVITY_TESTS(Model)                             \
  using Model##_sensitivity_checks = ::sensitivity_test::checks<             \
      Model##_model_namespace::variant,                                      \
      Model##_model_namespace::ODE_sys_functor__>;                           \
  TEST(Model##Sensitivities, CoupledRightHandSideIsTheGenericOne) {          \
    Model##_sensitivity_checks::coupled_rhs_matches();                       \
  }                                                                          \
  TEST(Model##Sensitivities, OtherShapesGiveTheGenericResultsAndErrors) {    \
    Model##_sensitivity_checks::other_shapes_match();                        \
  }                                                                          \
  TEST(Model##Sensitivities, LogDensityAndGradientAreTheGenericOnes) {       \
    Model##_sensitivity_checks::model_matches();                             \
  }

#endif
