#ifndef CLOSED_FORM_TEST_SUPPORT_HPP
#define CLOSED_FORM_TEST_SUPPORT_HPP

// Checks that a model's closed-form ODE systems, plain and with
// sensitivities, give exactly what the library's generic systems give: the
// right-hand sides themselves, solves of other shapes (which fall back to the
// generic systems), and through the whole model the log density with its
// gradient, the plain log density and the output row. The reference is the
// same model class on generic_ode_systems<ODE_sys_functor__>, which no closed
// form is declared for. Doubles are compared by their bits, so signed zeros
// and NaNs count.
//
// NaNs that reach the system in a solve are all the processor's default NaN
// (the inputs are checked finite and nothing on the way flips a sign), so the
// NaNs here are that one too; which of two different NaNs an addition keeps
// is up to the compiler's choice of operand order, on either path.

#include "model_test_support.hpp"

#include <boost/random/additive_combine.hpp>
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

namespace closed_form_test {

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
  using generic_functor = cell_population::generic_ode_systems<Functor>;
  // The system integrate_ode_rk45 builds for F with values of type T.
  template <typename F, typename T>
  using coupled_system = stan::math::coupled_ode_system<
      cell_population::std_vector_rhs<F>, T, const std::vector<T>&,
      const std::vector<double>&, const std::vector<int>&>;
  template <typename F, typename T>
  using closed_form_system = cell_population::ode_system<
      std::is_arithmetic_v<T>, Variant, F, T, const std::vector<T>&,
      const std::vector<double>&, const std::vector<int>&>;
  using closed_form_model = cell_population::model<Variant, Functor>;
  using generic_model = cell_population::model<Variant, generic_functor>;

  template <typename T>
  static constexpr bool reaches_closed_form
      = std::is_base_of_v<closed_form_system<Functor, T>,
                          coupled_system<Functor, T>>;
  template <typename T>
  static constexpr bool reference_is_generic
      = !std::is_base_of_v<closed_form_system<generic_functor, T>,
                           coupled_system<generic_functor, T>>;
  static_assert(reaches_closed_form<double> && reaches_closed_form<var>,
                "the model's functor reaches the closed forms");
  static_assert(reference_is_generic<double> && reference_is_generic<var>,
                "the reference is the library's generic systems");

  // ---- the right-hand sides -----------------------------------------------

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
        {"loss rates underflow to 0: zero state adjoints", 12.0, y0,
         with(with(with(parms, 3, 0.0), 4, 0.0), 5, 0.0), z},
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
        // Each point is followed by its successor's time (see rhs_matches):
        // the time terms of 0 serve -0.
        {"time 0", 0.0, y0, parms, z},
        {"time -0", -0.0, y0, parms, z},
        {"infinite time", inf, y0, parms, z},
        {"NaN time", nan, y0, parms, z},
        {"NaN time again", nan, y0, parms, with(z, 2, 1.0)},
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

  // The system for values of type T built from a point's initial values and
  // rates, and its state: the coupled state, or its first three values.
  template <typename T>
  struct rhs_case {
    std::vector<T> parms;
    Eigen::Matrix<T, -1, 1> y0;
    std::size_t size;

    explicit rhs_case(const rhs_point& p)
        : parms(p.parms.begin(), p.parms.end()),
          y0(3),
          size(std::is_arithmetic_v<T> ? 3 : 33) {
      for (int k = 0; k < 3; ++k) {
        y0(k) = p.y0[k];
      }
    }
    std::vector<double> state(const std::vector<double>& z) const {
      return std::vector<double>(z.begin(), z.begin() + size);
    }
  };

  // At every point, one closed-form system is called four times: at the
  // point, at its time with the next point's state (its time terms are kept
  // from the first call), at the next point's time, and at its time again;
  // each call must give what the generic system gives.
  template <typename T>
  static void rhs_matches() {
    const std::vector<double> x_r = {0.0};
    const std::vector<int> x_i = {0};
    const cell_population::std_vector_rhs<Functor> f{Functor()};
    const cell_population::std_vector_rhs<generic_functor> g{generic_functor()};
    const std::vector<rhs_point> points = rhs_points();
    for (std::size_t n = 0; n < points.size(); ++n) {
      const rhs_point& p = points[n];
      const rhs_point& next = points[(n + 1) % points.size()];
      SCOPED_TRACE(p.what);
      const rhs_case<T> c(p);
      coupled_system<Functor, T> closed(f, c.y0, nullptr, c.parms, x_r, x_i);
      coupled_system<generic_functor, T> generic(g, c.y0, nullptr, c.parms,
                                                 x_r, x_i);
      ASSERT_TRUE(closed.uses_closed_form());
      EXPECT_EQ(closed.size(), generic.size());
      EXPECT_TRUE(same_bits(closed.initial_state(), generic.initial_state()));
      const std::vector<std::pair<double, std::vector<double>>> calls = {
          {p.t, c.state(p.z)},
          {p.t, c.state(next.z)},
          {next.t, c.state(p.z)},
          {p.t, c.state(p.z)}};
      for (std::size_t k = 0; k < calls.size(); ++k) {
        const auto& [t, state] = calls[k];
        std::vector<double> closed_dz, generic_dz;
        closed(state, closed_dz, t);
        generic(state, generic_dz, t);
        ASSERT_TRUE(same_bits(closed_dz, generic_dz))
            << "call " << k << ", t = " << t;
      }
      stan::math::recover_memory();
    }
  }

  // ---- solves of other shapes ---------------------------------------------

  // solve_ODE_sys's values through the given functor: with autodiff values
  // also their gradients in the initial values and rates.
  template <typename F, typename T>
  static outcome solve(const std::vector<double>& ts,
                       const std::vector<double>& init,
                       const std::vector<double>& parms) {
    return run([&] {
      std::vector<T> inputs(init.begin(), init.end());
      inputs.insert(inputs.end(), parms.begin(), parms.end());
      const std::vector<T> init_t(inputs.begin(), inputs.begin() + init.size());
      const std::vector<T> parms_t(inputs.begin() + init.size(), inputs.end());
      std::vector<T> results;
      for (const auto& row : cell_population::solve_ode<Variant, F>(
               ts, init_t, parms_t, nullptr)) {
        results.insert(results.end(), row.begin(), row.end());
      }
      if constexpr (std::is_arithmetic_v<T>) {
        return results;
      } else {
        return values_and_gradients(results, inputs);
      }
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
      const outcome plain = solve<Functor, double>(ts, c.init, c.parms);
      EXPECT_TRUE(same_outcome(
          plain, solve<generic_functor, double>(ts, c.init, c.parms)));
      EXPECT_EQ(plain.what.empty(), !c.fails) << plain.what;
      const outcome autodiff = solve<Functor, var>(ts, c.init, c.parms);
      EXPECT_TRUE(same_outcome(
          autodiff, solve<generic_functor, var>(ts, c.init, c.parms)));
      EXPECT_EQ(autodiff.what.empty(), !c.fails) << autodiff.what;
    }
  }

  // ---- the log density, its gradient, and the output row -----------------

  // One evaluation of a model at an unconstrained point: the values of
  // interest, or what it threw.
  using evaluation = std::function<outcome(const stan::model::model_base&,
                                           const std::vector<double>&)>;

  // The log density and its gradient, as the samplers and optimizers ask for
  // them.
  static evaluation gradient_of(var (stan::model::model_base::*form)(
      std::vector<var>&, std::vector<int>&, std::ostream*) const) {
    return [form](const stan::model::model_base& m,
                  const std::vector<double>& u) {
      return run([&] {
        std::vector<var> uv = to_vars(u);
        std::vector<int> ints;
        return values_and_gradients({(m.*form)(uv, ints, nullptr)}, uv);
      });
    };
  }

  // The plain log density, as variational inference's ELBO and the
  // optimizers' line searches ask for it.
  static evaluation value_of(double (stan::model::model_base::*form)(
      std::vector<double>&, std::vector<int>&, std::ostream*) const) {
    return [form](const stan::model::model_base& m,
                  const std::vector<double>& u) {
      return run([&] {
        std::vector<double> uv = u;
        std::vector<int> ints;
        return std::vector<double>{(m.*form)(uv, ints, nullptr)};
      });
    };
  }

  // The output row with transformed parameters and generated quantities,
  // drawn from a seeded generator.
  static outcome output_row(const stan::model::model_base& m,
                            const std::vector<double>& u) {
    return run([&] {
      boost::ecuyer1988 rng(20240611);
      std::vector<double> uv = u, row;
      std::vector<int> ints;
      m.write_array(rng, uv, ints, row, true, true, nullptr);
      return row;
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
    const std::vector<std::pair<const char*, evaluation>> evaluations = {
        {"log_prob_propto_jacobian with gradient",
         gradient_of(&stan::model::model_base::log_prob_propto_jacobian)},
        {"log_prob with gradient",
         gradient_of(&stan::model::model_base::log_prob)},
        {"plain log_prob_jacobian",
         value_of(&stan::model::model_base::log_prob_jacobian)},
        {"plain log_prob", value_of(&stan::model::model_base::log_prob)},
        {"write_array", output_row},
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
        for (const auto& [name, evaluate] : evaluations) {
          SCOPED_TRACE(name);
          const outcome c = evaluate(closed, u);
          EXPECT_TRUE(same_outcome(c, evaluate(generic, u)));
          ++(c.what.empty() ? successes : failures);
        }
      }
    }
    // The table reaches both ends: values, and failures.
    EXPECT_GT(successes, 0);
    EXPECT_GT(failures, 0);
  }
};

}  // namespace closed_form_test

// The closed-form tests of the model in Model##_model_namespace.
#define CELL_POPULATION_CLOSED_FORM_TESTS(Model)                             \
  using Model##_closed_form_checks = ::closed_form_test::checks<             \
      Model##_model_namespace::variant,                                      \
      Model##_model_namespace::ODE_sys_functor__>;                           \
  TEST(Model##ClosedForm, PlainRightHandSideIsTheGenericOne) {               \
    Model##_closed_form_checks::rhs_matches<double>();                       \
  }                                                                          \
  TEST(Model##ClosedForm, CoupledRightHandSideIsTheGenericOne) {             \
    Model##_closed_form_checks::rhs_matches<stan::math::var>();              \
  }                                                                          \
  TEST(Model##ClosedForm, OtherShapesGiveTheGenericResultsAndErrors) {       \
    Model##_closed_form_checks::other_shapes_match();                        \
  }                                                                          \
  TEST(Model##ClosedForm, ModelEvaluationsAreTheGenericOnes) {               \
    Model##_closed_form_checks::model_matches();                             \
  }

#endif
