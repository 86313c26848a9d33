// Tests of the Vellicor model core through the interface the driver uses:
// construction from data, located errors, parameter constraints and
// transform_inits, the ODE right-hand side and its solution, and the log
// density in all its forms.
#include <gtest/gtest.h>

#include <array>
#include <boost/random/additive_combine.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <sstream>
#include <stan/io/array_var_context.hpp>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "Vellicor.hpp"
#include "model_test_support.hpp"

stan::model::model_base& new_model(stan::io::var_context& data_context,
                                   unsigned int seed, std::ostream* msg_stream);
// Read by ReportsNameCompileInfoAndNoProfiles, which evaluates the density once and then expects
// this map to be empty.
cell_population::profile_map& get_stan_profile_data();

namespace {

namespace vm = Vellicor_model_namespace;
using model_test::json_context;
using stan::math::var;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
// The constant part of a standard normal log density, -0.5 * log(2 * pi). It is kept apart from
// -log(scale) because the propto forms drop this part per observation but keep the likelihood's
// -log(sigma).
constexpr double neg_log_sqrt_two_pi = -0.9189385332046728;

// ---- fixtures --------------------------------------------------------------

using model_ptr = std::unique_ptr<stan::model::model_base>;

model_ptr make_model(stan::io::var_context& data, unsigned int seed = 0) {
  // new_model hands back a reference. Taking its address into a unique_ptr makes the caller the
  // owner, so each test's model is destroyed when its model_ptr goes out of scope. The base class
  // is deleted through its own pointer type.
  return model_ptr(&new_model(data, seed, nullptr));
}

model_ptr make_model(const std::string& json, unsigned int seed = 0) {
  // The parsed context must be a named variable because new_model takes a non-const reference. It
  // is gone once this function returns, so tests that use this overload work with the model alone.
  stan::json::json_data data = json_context(json);
  return make_model(data, seed);
}

// A small valid data set: 4 data times, 4 and 3 observations, 3 prediction
// times. Variables are replaced or dropped by name.
struct small_data {
  // Values are raw JSON text, not numbers, so a test can put in NaN, a fractional count or an
  // array of the wrong length. Sizes such as numObs1 are separate entries: a test that changes the
  // length of an array must change its size as well to keep the data valid.
  std::vector<std::pair<std::string, std::string>> vars = {
      {"numObs1", "4"},
      {"numObs2", "3"},
      {"n_shards", "4"},
      {"numPred", "3"},
      {"time_index1", "[2, 3, 4, 4]"},
      {"time_index2", "[2, 3, 4]"},
      {"solve_time", "[4, 6, 9, 14]"},
      {"CAR_MZ_counts", "[50000, 60000, 70000, 80000]"},
      {"CAR_GC_counts", "[100000, 110000, 120000, 130000]"},
      {"CAR_MZN2_counts", "[2000, 3000, 4000]"},
      {"CAR_GCN2_counts", "[100000, 100000, 100000]"},
      {"ts_pred", "[4, 5, 8]"},
  };

  // Replaces the value in place if the name exists and appends a new entry otherwise, so names
  // stay unique and the order of the others is kept. Returning *this allows chains on a temporary,
  // whose result is then copied or turned into text before the temporary dies.
  small_data& set(const std::string& name, const std::string& value) {
    for (auto& v : vars) {
      if (v.first == name) {
        v.second = value;
        return *this;
      }
    }
    vars.emplace_back(name, value);
    return *this;
  }
  // Does nothing when the name is absent.
  small_data& drop(const std::string& name) {
    for (auto it = vars.begin(); it != vars.end(); ++it) {
      if (it->first == name) {
        vars.erase(it);
        // The loop has to end here, because erase invalidates the iterator that the loop would
        // advance next.
        break;
      }
    }
    return *this;
  }
  std::string json() const {
    std::string text = "{";
    for (const auto& v : vars) {
      // The text holds just the opening brace before the first entry, so its size of 1 suppresses
      // the comma. The first two entries give {"numObs1": 4, "numObs2": 3 and so on.
      text += (text.size() > 1 ? ", \"" : "\"") + v.first + "\": " + v.second;
    }
    return text + "}";
  }
};

// A statement position as the location table writes it.
std::string at_line(int line, int from, int to) {
  // The leading space is part of the text, so the result can be appended straight to a message or
  // to another location. It covers statements that start and end on one line;
  // TableHoldsEveryStatementPosition builds the form for several lines itself.
  return " (in 'Kestrawin/stan_models/Vellicor', line " + std::to_string(line)
         + ", column " + std::to_string(from) + " to column "
         + std::to_string(to) + ")";
}

// Entry 0 of the location table. Errors from transform_inits end with it, as the constraint tests
// expect.
const std::string before_program = " (found before start of program)";

struct caught {
  // type_index has no default constructor, so it needs a starting value. typeid(void) equals no
  // exception type, so a result from a call that threw nothing also fails the caller's type
  // comparison.
  std::type_index type = typeid(void);
  std::string what;
};

// Runs f and reports the dynamic type and text of what it throws.
template <typename F>
caught catch_from(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    // typeid applied to a reference to a polymorphic class yields the type of the object itself,
    // so tests compare exact types: a class derived from std::domain_error would not pass for
    // std::domain_error. Anything not derived from std::exception passes through uncaught.
    return {typeid(e), e.what()};
  }
  // Records a failure without leaving the function, so the caller still gets a value to compare
  // and the remaining cases of a loop still run.
  ADD_FAILURE() << "no exception thrown";
  return {};
}

std::vector<double> example_truth_unconstrained() {
  // The returned vector is in parameter order on the unconstrained scale, so tests can shift
  // single positions of it: 0 is alpha, 3 is delta, 6 is nu, 7 is M0N2 and 8 to 10 are the sigmas.
  return model_test::unconstrained(model_test::example_truth());
}

// Another point at which all three states stay well above the solver's
// absolute tolerance.
std::vector<double> moderate_unconstrained() {
  // In parameter order: alpha, beta, mu, delta, lambda_WT, lambda_N2KO, nu, M0N2 and the three
  // sigmas. The sixth value has to exceed the fifth, since lambda_WT is the lower bound of
  // lambda_N2KO; here 0.5 lies above 0.2.
  return model_test::unconstrained(
      {0.05, 0.1, 0.01, 0.3, 0.2, 0.5, 0.002, 7.0, 0.5, 0.6, 0.7});
}

// Runs an autodiff log density on u and returns its value and gradient; the
// recorded nodes are released whatever happens.
template <typename F>
double ad_value_and_gradient(F&& log_density, const std::vector<double>& u,
                             std::vector<double>* gradient = nullptr) {
  // Declared before uv and lp so that its destructor runs after theirs, on a normal return and on
  // an exception alike. The return value is computed before any destructor runs, so lp.val() still
  // reads live memory.
  struct recover {
    ~recover() { stan::math::recover_memory(); }
  } release;
  std::vector<var> uv(u.begin(), u.end());
  var lp = log_density(uv);
  if (gradient) {
    // The reverse sweep fills the adjoints of uv, which must be read before the memory is
    // released. Clearing the caller's vector first lets it be reused; with a null pointer the
    // sweep is skipped.
    lp.grad();
    gradient->clear();
    for (const var& x : uv) {
      gradient->push_back(x.adj());
    }
  }
  return lp.val();
}

// ((0 + u1) + u2) + ... + u11, the Jacobian term of the constraints.
double sum_of(const std::vector<double>& u) {
  // The left-to-right order matters: log_prob_propto_jacobian on plain values is compared with
  // this sum by exact equality, and another order could round differently. Entries past the
  // eleventh are ignored.
  double s = 0.0;
  for (std::size_t k = 0; k < 11; ++k) {
    s += u[k];
  }
  return s;
}

// ---- the model's equations, written out independently --------------------

long double theta_fo(long double t) {
  // A bell curve on top of a constant, with its peak at t = 20. There the exponential is 1 and the
  // result is twice the scale factor; far from 20 it falls to the scale factor itself. At t = 4
  // the exponent is 256 * -0.004 = -1.024. The L suffixes keep the whole computation in long
  // double.
  const long double d = t - 20;
  return (std::exp(d * d * -0.004L) + 1) * 17894429.1195546L;
}

long double theta_mz(long double t) {
  // Same shape as theta_fo, but with its peak at 20.58 and its own width and scale.
  const long double d = t - 20.58L;
  return (std::exp(d * d * -0.0033L) + 1) * 1276969.1799581815L;
}

// dy/dt of the three populations at t, in long double.
std::array<long double, 3> rhs(long double t,
                               const std::array<long double, 3>& y,
                               const std::vector<double>& p) {
  // The order of p is fixed by the model's parameter array: alpha, beta, mu, delta, lambda_wt,
  // lambda_n2ko, nu.
  const long double alpha = p[0], beta = p[1], mu = p[2], delta = p[3],
                    lambda_wt = p[4], lambda_n2ko = p[5], nu = p[6];
  // The time factor is 1 at t = 4, and at all times when nu is 0, so both influx rates are then
  // exactly halved. For positive nu it grows with the squared distance from 4 and shuts the influx
  // off.
  const long double e = std::exp(nu * (t - 4) * (t - 4));
  const long double alpha_t = alpha / (e + 1);
  const long double beta_t = beta / (e + 1);
  // The second state gains a direct flow, mu * theta_fo, that the time factor does not reduce. The
  // third has the same beta_t influx but neither that flow nor the same loss rate.
  return {theta_fo(t) * alpha_t - delta * y[0],
          theta_mz(t) * beta_t + mu * theta_fo(t) - lambda_wt * y[1],
          beta_t * theta_mz(t) - lambda_n2ko * y[2]};
}

// Classical fourth-order Runge-Kutta in long double from t = 4, with steps
// of at most h that end exactly on every requested time.
std::vector<std::array<long double, 3>> reference_solution(
    const std::vector<double>& ts, const std::vector<double>& init,
    const std::vector<double>& parms, long double h = 1e-3L) {
  std::array<long double, 3> y = {init[0], init[1], init[2]};
  long double t = 4;
  std::vector<std::array<long double, 3>> out;
  // Returns a + s * b element by element, the shifted state at which the next slope is taken.
  const auto axpy = [](const std::array<long double, 3>& a, long double s,
                       const std::array<long double, 3>& b) {
    return std::array<long double, 3>{a[0] + s * b[0], a[1] + s * b[1],
                                      a[2] + s * b[2]};
  };
  for (double target : ts) {
    const long double span = target - t;
    // At least one step is taken, so a repeated time has a span of 0 and takes one step of length
    // 0 instead of dividing by zero. Rounding up keeps the step at or below h. Going from 4 to 5
    // takes about 1000 steps with the default h. The requested times must not decrease.
    const long n = std::max(1L, static_cast<long>(std::ceil(span / h)));
    const long double step = span / n;
    for (long i = 0; i < n; ++i) {
      // The four slopes are taken at the start, twice at the midpoint and at the end of the step,
      // each from the state moved along the slope before it. Their weights of 1, 2, 2 and 1 over 6
      // give the fourth-order update below.
      const auto k1 = rhs(t, y, parms);
      const auto k2 = rhs(t + step / 2, axpy(y, step / 2, k1), parms);
      const auto k3 = rhs(t + step / 2, axpy(y, step / 2, k2), parms);
      const auto k4 = rhs(t + step, axpy(y, step, k3), parms);
      for (int j = 0; j < 3; ++j) {
        y[j] += step / 6 * (k1[j] + 2 * k2[j] + 2 * k3[j] + k4[j]);
      }
      t += step;
    }
    // Adding up many steps leaves a small rounding error in t. Setting it to the target keeps that
    // error out of the next interval.
    t = target;
    out.push_back(y);
  }
  return out;
}

double normal_lpdf_full(double y, double m, double s) {
  // Keeps every term, including the constants, unlike the propto forms. The scale must be
  // positive: this helper has no check and would return a non-finite value for 0.
  const double z = (y - m) / s;
  return -0.5 * z * z + neg_log_sqrt_two_pi - std::log(s);
}

// The data that the log density reads, taken from a JSON data text.
struct observed {
  // The indices stay 1-based, as in the data. hand_computed_density subtracts 1 when it looks up a
  // row.
  std::vector<int> time_index1, time_index2;
  std::vector<double> solve_time, mz, gc, mzn2, gcn2;

  explicit observed(stan::io::var_context& d)
      : time_index1(d.vals_i("time_index1")),
        time_index2(d.vals_i("time_index2")),
        solve_time(d.vals_r("solve_time")),
        mz(d.vals_r("CAR_MZ_counts")),
        gc(d.vals_r("CAR_GC_counts")),
        mzn2(d.vals_r("CAR_MZN2_counts")),
        gcn2(d.vals_r("CAR_GCN2_counts")) {}
};

// The log density worked out term by term: the eleven priors and the four
// log-normal likelihoods around the ODE solution on the data grid.
struct density_terms {
  std::vector<double> priors;        // eleven full prior terms, model order
  std::vector<double> prior_consts;  // constant part of each prior term
  std::vector<double> likelihood;    // four full likelihood terms
  int num_obs = 0;                   // elements in the four likelihood terms

  // Leaves out the Jacobian term, so it corresponds to log_prob and not to log_prob_jacobian.
  double full() const {
    double s = 0.0;
    for (double t : priors) s += t;
    for (double t : likelihood) s += t;
    return s;
  }
};

density_terms hand_computed_density(const observed& obs,
                                    const std::vector<double>& u) {
  std::vector<double> x(11);
  for (int k = 0; k < 11; ++k) {
    // Each unconstrained value maps to its parameter by exp plus the lower bound. For ten of the
    // eleven the bound is 0, so exp alone is the value.
    x[k] = std::exp(u[k]);
  }
  // lambda_n2ko is bounded below by lambda_wt, so its value is exp(u[5]) + lambda_wt. This has to
  // follow the loop, which puts exp(u[4]) into x[4]. With all u at 0, lambda_wt is 1 and
  // lambda_n2ko is 2.
  x[5] += x[4];
  const double alpha = x[0], beta = x[1], mu = x[2], delta = x[3],
               lambda_wt = x[4], lambda_n2ko = x[5], nu = x[6], m0n2 = x[7],
               sigma1 = x[8], sigma2 = x[9], sigma3 = x[10];
  // Two initial states are fixed numbers. The third is a parameter on the log scale, so m0n2 must
  // be exponentiated here while its prior below applies to m0n2 itself.
  const std::vector<double> init = {98715.7710107605, 49020.80113638175,
                                    std::exp(m0n2)};
  const std::vector<double> parms = {alpha,     beta,        mu, delta,
                                     lambda_wt, lambda_n2ko, nu};
  // The first data time is left out, because it stands for the initial state, which the solver
  // does not return.
  const std::vector<double> times(obs.solve_time.begin() + 1,
                                  obs.solve_time.end());
  // Putting the initial state in front makes row k - 1 match time index k. With solve_time of 4,
  // 6, 9 and 14 the solver gets 6, 9 and 14; index 1 then means the initial state and index 2 the
  // solution at time 6.
  std::vector<std::vector<double>> y_hat = {init};
  // The model's own plain solver is used on purpose, so its error cancels and the density can be
  // compared to about 1e-12. Its accuracy is checked separately in MatchesHighAccuracyIntegration.
  for (const auto& row : vm::solve_ODE_sys(times, init, parms, nullptr)) {
    y_hat.push_back(row);
  }

  density_terms d;
  // Each entry is a value with the location and scale of its normal prior. In this list nu comes
  // before delta, unlike in the parameter vector. The bounds add no truncation term.
  const std::vector<std::pair<double, std::pair<double, double>>> priors = {
      {alpha, {0.01, 0.5}},      {beta, {0.01, 0.5}}, {mu, {0.01, 0.5}},
      {nu, {0.01, 0.5}},         {delta, {0.8, 0.3}}, {lambda_wt, {0.1, 0.3}},
      {lambda_n2ko, {0.8, 0.3}}, {m0n2, {8.0, 1.5}},  {sigma1, {0.0, 2.5}},
      {sigma2, {0.0, 2.5}},      {sigma3, {0.0, 2.5}}};
  for (const auto& [value, loc_scale] : priors) {
    d.priors.push_back(
        normal_lpdf_full(value, loc_scale.first, loc_scale.second));
    // What is left of the prior term without its squared part. For a scale of 0.5 it is -0.9189 +
    // 0.6931, about -0.2258.
    d.prior_consts.push_back(neg_log_sqrt_two_pi - std::log(loc_scale.second));
  }
  // Sums the normal log densities of the logged counts around the logged states of one column. No
  // -log(count) term is added: the normal density is that of the log of the count. It also adds
  // its number of observations to d.num_obs, so each call counts once.
  const auto series = [&](const std::vector<double>& counts,
                          const std::vector<int>& index, int column,
                          double sigma) {
    double s = 0.0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      // The at() call throws for a row outside the grid instead of reading past the end.
      s += normal_lpdf_full(std::log(counts[i]),
                            std::log(y_hat.at(index[i] - 1)[column]), sigma);
    }
    d.num_obs += counts.size();
    return s;
  };
  // Both GC series are compared with state 0 and share sigma1. The MZ series uses state 1 with
  // sigma2, and the MZN2 series state 2 with sigma3.
  d.likelihood = {series(obs.gc, obs.time_index1, 0, sigma1),
                  series(obs.mz, obs.time_index1, 1, sigma2),
                  series(obs.gcn2, obs.time_index2, 0, sigma1),
                  series(obs.mzn2, obs.time_index2, 2, sigma3)};
  return d;
}

// ---- construction ----------------------------------------------------------

struct bad_data_case {
  const char* what;
  small_data data;
  std::type_index type;
  std::string head;  // the text up to the location
  bool exact_head;   // false: the head is the start of the library's text
  std::string location;
};

// Each case breaks small_data in one way, except the first, which has two bad sizes to show that
// the earlier declaration is reported. The location is that of the variable's declaration, and
// element positions in the messages count from 1.
TEST(VellicorConstruction, RejectsBadDataWithLocatedMessage) {
  const std::string fn = "Vellicor_model_namespace::Vellicor_model: ";
  const std::vector<bad_data_case> cases = {
      {"numObs1 of 0 is reported before the also bad numObs2",
       small_data().set("numObs1", "0").set("numObs2", "0"),
       typeid(std::domain_error),
       "Exception: " + fn
           + "numObs1 is 0, but must be greater than or equal to 1.000000",
       true, at_line(59, 2, 26)},
      {"first negative count element",
       small_data().set("CAR_MZ_counts", "[5, 3, -1, -2]"),
       typeid(std::domain_error),
       "Exception: " + fn
           + "CAR_MZ_counts[3] is -1, but must be greater than or equal to "
             "0.000000",
       true, at_line(66, 2, 41)},
      {"NaN data time", small_data().set("solve_time", "[4, NaN, 9, 14]"),
       typeid(std::domain_error),
       "Exception: " + fn
           + "solve_time[2] is nan, but must be greater than or equal to "
             "0.000000",
       true, at_line(65, 2, 39)},
      {"time index 0 at position 2",
       small_data().set("time_index2", "[2, 0, 4]"), typeid(std::domain_error),
       "Exception: " + fn
           + "time_index2[2] is 0, but must be greater than or equal to "
             "1.000000",
       true, at_line(64, 2, 39)},
      {"index element written as a double",
       small_data().set("time_index1", "[2, -1000000, 4, 4]"),
       typeid(std::domain_error),
       "Exception: " + fn
           + "time_index1[2] is -1e+06, but must be greater than or equal to "
             "1.000000",
       true, at_line(63, 2, 39)},
      {"negative count in the last bounded array",
       small_data().set("CAR_GCN2_counts", "[1, 2, -0.5]"),
       typeid(std::domain_error),
       "Exception: " + fn
           + "CAR_GCN2_counts[3] is -0.5, but must be greater than or equal to "
             "0.000000",
       true, at_line(69, 2, 43)},
      {"missing numPred", small_data().drop("numPred"),
       typeid(std::runtime_error),
       "Exception: variable does not exist; processing stage=data "
       "initialization; variable name=numPred; base type=int",
       true, at_line(62, 2, 26)},
      {"time_index1 shorter than numObs1",
       small_data().set("time_index1", "[2, 3]"), typeid(std::runtime_error),
       "Exception: mismatch in dimension declared and found in context; "
       "processing stage=data initialization; variable name=time_index1;",
       false, at_line(63, 2, 39)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const caught e = catch_from([&] { make_model(c.data.json()); });
    EXPECT_EQ(e.type, c.type) << e.what;
    if (c.exact_head) {
      EXPECT_EQ(e.what, c.head + c.location);
    } else {
      // With a start position of 0, rfind can match only at the beginning, so this checks a
      // prefix.
      EXPECT_EQ(e.what.rfind(c.head, 0), 0u) << e.what;
      // Stops the test before the subtraction below could wrap around on a text shorter than the
      // location.
      ASSERT_GE(e.what.size(), c.location.size());
      EXPECT_EQ(e.what.substr(e.what.size() - c.location.size()), c.location);
    }
  }
}

// Checks values exactly on their lower bounds: sizes and time indices of 1, a data time of 0 and a
// count of 0. Only construction is tested. A density evaluation with a single data time fails, as
// FailuresAreLocated shows.
TEST(VellicorConstruction, AcceptsValidData) {
  const small_data all_ones = small_data()
                                  .set("numObs1", "1")
                                  .set("numObs2", "1")
                                  .set("n_shards", "1")
                                  .set("numPred", "1")
                                  .set("time_index1", "[1]")
                                  .set("time_index2", "[1]")
                                  .set("solve_time", "[0]")
                                  .set("CAR_MZ_counts", "[1]")
                                  .set("CAR_GC_counts", "[0]")
                                  .set("CAR_MZN2_counts", "[1]")
                                  .set("CAR_GCN2_counts", "[1]")
                                  .set("ts_pred", "[4]");
  EXPECT_EQ(make_model(all_ones.json())->num_params_r(), 11u);

  // Prediction times carry no bound; variables the model does not declare
  // are ignored.
  const small_data free_pred = small_data()
                                   .set("ts_pred", "[NaN, -3, 8]")
                                   .set("unused_variable", "[1, 2, 3]");
  EXPECT_EQ(make_model(free_pred.json())->num_params_r(), 11u);
}

TEST(VellicorConstruction, SeedDoesNotChangeTheModel) {
  const std::string data = small_data().json();
  const model_ptr a = make_model(data, 0);
  const model_ptr b = make_model(data, 4294967295u);
  std::vector<int> ints;
  // Copied by value because the model's functions take the parameter vector by non-const
  // reference.
  for (std::vector<double> u :
       {example_truth_unconstrained(), moderate_unconstrained()}) {
    EXPECT_EQ(a->log_prob_jacobian(u, ints, nullptr),
              b->log_prob_jacobian(u, ints, nullptr));
    // Both generators start from the same seed, so a difference between the rows could come only
    // from the models. The two true flags add transformed parameters and generated quantities to
    // the row.
    boost::ecuyer1988 rng_a(17), rng_b(17);
    std::vector<double> row_a, row_b;
    a->write_array(rng_a, u, ints, row_a, true, true, nullptr);
    b->write_array(rng_b, u, ints, row_b, true, true, nullptr);
    EXPECT_EQ(row_a, row_b);
  }
}

TEST(VellicorConstruction, ReportsNameCompileInfoAndNoProfiles) {
  const model_ptr m = make_model(small_data().json());
  EXPECT_EQ(m->model_name(), "Vellicor_model");
  EXPECT_EQ(m->model_compile_info(),
            (std::vector<std::string>{"stanc_version = stanc3 d507af0",
                                      "stancflags = "}));
  std::vector<double> u = moderate_unconstrained();
  std::vector<int> ints;
  // The density has to run first; an empty map before any evaluation would show nothing about
  // profiling.
  m->log_prob(u, ints, nullptr);
  EXPECT_TRUE(get_stan_profile_data().empty());
}

// ---- statement locations ------------------------------------------------

// Every statement position, as "entry=line:from-to" or, for statements over
// several lines, "entry=line:from-line:to".
const char* const statement_positions = R"(
1=75:2-24 2=76:2-23 3=77:2-21 4=78:2-24 5=79:2-28 6=80:2-38 7=81:2-21
8=82:2-23 9=85:2-25 10=86:2-25 11=87:2-25 12=92:2-26 13=94:2-34
14=95:2-34 15=96:2-36 16=97:2-36 17=99:2-16 18=100:2-20 19=102:2-27
20=103:2-27 21=104:2-31 22=107:2-25 23=108:2-25 24=109:2-29 25=111:2-19
26=112:2-18 27=113:2-16 28=114:2-19 29=115:2-23 30=116:2-25 31=117:2-16
32=119:2-23 33=121:2-62 34=124:4-52 35=125:4-52 36=123:22-126:3
37=123:2-126:3 38=129:4-54 39=130:4-54 40=128:22-131:3 41=128:2-131:3
42=158:3-31 43=160:3-30 44=160:31-58 45=160:59-86 46=160:87-114
47=161:3-32 48=161:33-62 49=161:63-92 50=162:3-27 51=162:28-53
52=164:3-35 53=164:36-68 54=165:3-37 55=165:38-72 56=167:3-28
57=167:29-54 58=167:55-80 59=167:81-106 60=169:3-28 61=169:29-54
62=169:55-80 63=169:81-106 64=172:3-29 65=173:3-65 66=178:5-40
67=179:5-74 68=181:5-40 69=182:5-74 70=185:5-40 71=186:5-76 72=188:5-40
73=189:5-76 74=192:5-61 75=193:5-67 76=194:5-85 77=196:5-63 78=197:5-79
79=176:23-198:4 80=176:3-198:4 81=202:5-69 82=203:5-69 83=205:5-90
84=206:5-90 85=201:24-207:4 86=201:3-207:4 87=211:5-73 88=212:5-73
89=214:5-94 90=215:5-94 91=210:24-216:4 92=210:3-216:4 93=136:2-28
94=137:2-27 95=138:2-25 96=139:2-25 97=140:2-27 98=141:2-31 99=142:2-33
100=143:2-24 101=145:2-26 102=146:2-26 103=147:2-26 104=150:2-62
105=151:2-62 106=152:2-66 107=153:2-66 108=59:2-26 109=60:2-26
110=61:2-27 111=62:2-26 112=63:30-37 113=63:2-39 114=64:30-37
115=64:2-39 116=65:29-37 117=65:2-39 118=66:32-39 119=66:2-41
120=67:32-39 121=67:2-41 122=68:34-41 123=68:2-43 124=69:34-41
125=69:2-43 126=70:15-22 127=70:2-24 128=92:13-21 129=94:25-32
130=95:25-32 131=96:27-34 132=97:27-34 133=158:19-26 134=160:21-28
135=160:49-56 136=160:77-84 137=160:105-112 138=161:23-30 139=161:53-60
140=161:83-90 141=162:18-25 142=162:44-51 143=164:26-33 144=164:59-66
145=165:28-35 146=165:63-70 147=167:10-17 148=167:36-43 149=167:62-69
150=167:88-95 151=169:10-17 152=169:36-43 153=169:62-69 154=169:88-95
155=4:4-29 156=4:30-54 157=4:55-74 158=4:75-94 159=4:95-106 160=5:4-74
161=6:4-17 162=3:34-7:4 163=10:4-25 164=10:26-43 165=10:44-60
166=11:4-53 167=12:4-17 168=9:35-13:4 169=16:4-24 170=16:25-41
171=16:42-55 172=17:4-53 173=18:4-17 174=15:28-19:4 175=24:5-27
176=25:5-26 177=26:5-24 178=27:5-27 179=28:5-31 180=29:5-33 181=30:5-24
182=32:5-19 183=33:5-56 184=34:5-50 185=35:5-54 186=38:5-18 187=40:5-58
188=42:5-91 189=45:5-70 190=46:5-17 191=22:81-47:4 192=51:5-35
193=52:16-22 194=52:5-27 195=53:5-88 196=54:5-18 197=49:76-55:4
)";

TEST(VellicorLocations, TableHoldsEveryStatementPosition) {
  // A fatal check, since the loop below indexes the array with entries read from the text.
  ASSERT_EQ(vm::locations_array__.size(), 198u);
  EXPECT_EQ(std::string(vm::locations_array__[0]), before_program);
  std::istringstream in(statement_positions);
  std::string item;
  int expected_entry = 1;
  while (in >> item) {
    int entry, line, from, to, to_line = 0;
    char sep;
    std::istringstream parts(item);
    parts >> entry >> sep >> line >> sep >> from >> sep >> to;
    // A further separator means the number just read was an end line, not a column. For
    // 36=123:22-126:3 the value 126 moves to to_line and to becomes 3. A to_line of 0 marks a
    // statement on one line.
    if (parts >> sep) {
      to_line = to;
      parts >> to;
    }
    // Requires the entries to be consecutive, so a dropped or doubled item in the list is caught
    // at the point where it occurs.
    ASSERT_EQ(entry, expected_entry++);
    const std::string text =
        to_line == 0
            ? at_line(line, from, to)
            : " (in 'Kestrawin/stan_models/Vellicor', line "
                  + std::to_string(line) + ", column " + std::to_string(from)
                  + " to line " + std::to_string(to_line) + ", column "
                  + std::to_string(to) + ")";
    EXPECT_EQ(std::string(vm::locations_array__[entry]), text)
        << "entry " << entry;
  }
  // Entries 1 to 197 have then all been seen, which together with entry 0 makes the 198 of the
  // table.
  EXPECT_EQ(expected_entry, 198);
}

// An error inside ODE_sys gains the location of ODE_sys and then that of the
// solver call in solve_ODE_sys, each with its own "Exception: ".
TEST(VellicorLocations, RhsErrorCarriesOneLocationPerFunction) {
  const std::vector<double> ts = {5, 6};
  const std::vector<double> init = {1e5, 5e4, 2e3};
  const std::vector<double> short_parms = {0.02, 0.05, 0.001, 0.7, 0.08, 0.6};
  const std::string range_text =
      "array[uni, ...] index: accessing element out of range. index 7 out "
      "of range; expecting index to be between 1 and 6";
  // Each function that passes the error on puts a prefix in front and its location at the end, so
  // the innermost location comes first.
  const std::string expected = "Exception: Exception: " + range_text
                               + at_line(30, 5, 24) + at_line(53, 5, 88);

  const caught plain =
      catch_from([&] { vm::solve_ODE_sys(ts, init, short_parms, nullptr); });
  EXPECT_EQ(plain.type, typeid(std::out_of_range));
  EXPECT_EQ(plain.what, expected);

  // The same failure with autodiff arguments. The vars are made inside the callable so that the
  // guard releases their memory while the exception unwinds.
  const caught ad = catch_from([&] {
    struct recover {
      ~recover() { stan::math::recover_memory(); }
    } release;
    const std::vector<var> init_v(init.begin(), init.end());
    const std::vector<var> parms_v(short_parms.begin(), short_parms.end());
    vm::solve_ODE_sys(ts, init_v, parms_v, nullptr);
  });
  EXPECT_EQ(ad.type, typeid(std::out_of_range));
  EXPECT_EQ(ad.what, expected);
}

// ---- constraints and transform_inits --------------------------------------

stan::io::array_var_context init_context(const std::vector<double>& x) {
  // Eleven empty dimension lists declare eleven scalars, so x must hold one value per parameter in
  // parameter order.
  std::vector<std::vector<size_t>> dims(11);
  return stan::io::array_var_context(model_test::parameter_names(), x, dims);
}

// The constrained parameter values for u (write_array with neither
// transformed parameters nor generated quantities).
std::vector<double> constrained(const stan::model::model_base& m,
                                std::vector<double> u) {
  // write_array needs a generator in its signature, so one with a fixed seed is supplied.
  boost::ecuyer1988 rng(1);
  std::vector<int> ints;
  std::vector<double> row;
  m.write_array(rng, u, ints, row, false, false, nullptr);
  return row;
}

TEST(VellicorConstraints, ZerosAndOnesRoundTrip) {
  const model_ptr m = make_model(small_data().json());
  std::vector<double> ones(11, 1.0);
  // exp(0) is 1 for each parameter, and lambda_N2KO adds its bound lambda_WT, which is also 1.
  // Freeing goes back the same way: log(1) is 0, and log(2 - 1) is 0.
  ones[5] = 2.0;
  EXPECT_EQ(constrained(*m, std::vector<double>(11, 0.0)), ones);

  std::vector<int> ints;
  std::vector<double> freed;
  m->transform_inits(init_context(ones), ints, freed, nullptr);
  EXPECT_EQ(freed, std::vector<double>(11, 0.0));

  // An entry of several values contributes its first.
  std::vector<std::string> names = model_test::parameter_names();
  std::vector<double> values = ones;
  // alpha now owns the two values 1 and 5. The result must still be all zeros, which shows that 5
  // is ignored and also that beta and later parameters are read from their shifted places.
  values.insert(values.begin() + 1, 5.0);
  std::vector<std::vector<size_t>> dims(11);
  dims[0] = {2};
  stan::io::array_var_context two_alphas(names, values, dims);
  Eigen::VectorXd freed_eigen;
  m->transform_inits(two_alphas, freed_eigen, nullptr);
  EXPECT_EQ(std::vector<double>(freed_eigen.data(), freed_eigen.data() + 11),
            std::vector<double>(11, 0.0));
}

// A value equal to its lower bound is accepted and frees to log(0), which is -inf; an infinite
// value frees to inf. The remaining entries of 1 free to 0.
TEST(VellicorConstraints, BoundaryValuesFreeToInfinities) {
  const model_ptr m = make_model(small_data().json());
  std::vector<double> x(11, 1.0);
  x[0] = 0.0;  // alpha at its bound
  x[4] = 0.3;  // lambda_WT
  x[5] = 0.3;  // lambda_N2KO at lambda_WT
  x[7] = inf;  // M0N2
  std::vector<int> ints;
  std::vector<double> u;
  m->transform_inits(init_context(x), ints, u, nullptr);
  std::vector<double> expected(11, 0.0);
  expected[0] = -inf;
  expected[4] = std::log(0.3);
  expected[5] = -inf;
  expected[7] = inf;
  EXPECT_EQ(u, expected);

  x[5] = 0.2;
  x[4] = 0.1;
  m->transform_inits(init_context(x), ints, u, nullptr);
  // Written as a difference, not as log(0.1), because 0.2 - 0.1 is what the model takes the log of
  // and the comparison is exact.
  EXPECT_EQ(u[5], std::log(0.2 - 0.1));

  // A very negative u puts the value on its bound.
  std::vector<double> low(11, 0.0);
  low[4] = std::log(0.25);
  // exp(-800) is below the smallest positive double and becomes 0. lambda_N2KO then equals
  // lambda_WT, 0.25, and sigma2 is 0.
  low[5] = -800;
  low[9] = -800;
  const std::vector<double> c = constrained(*m, low);
  EXPECT_EQ(c[5], 0.25);
  EXPECT_EQ(c[9], 0.0);
}

// Each case changes one position of an otherwise valid vector. For position 5 the message names
// 0.300000 as the bound because lambda_WT is set to 0.3. NaN is rejected too, although it is not
// below the bound in an ordinary comparison.
TEST(VellicorConstraints, ValueBelowBoundIsRejected) {
  const model_ptr m = make_model(small_data().json());
  struct bad_init {
    int position;  // 0-based
    double value;
    std::string message;
  };
  const std::string head = "Exception: lb_free: Lower bounded variable is ";
  const std::vector<bad_init> cases = {
      {0, -0.5, head + "-0.5, but must be greater than or equal to 0.000000"},
      {5, 0.2, head + "0.2, but must be greater than or equal to 0.300000"},
      {10, nan_value,
       head + "nan, but must be greater than or equal to 0.000000"},
      {7, -inf, head + "-inf, but must be greater than or equal to 0.000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<double> x(11, 1.0);
    x[4] = 0.3;
    x[5] = 0.5;
    x[c.position] = c.value;
    std::vector<int> ints;
    std::vector<double> u;
    const caught e = catch_from(
        [&] { m->transform_inits(init_context(x), ints, u, nullptr); });
    EXPECT_EQ(e.type, typeid(std::domain_error));
    EXPECT_EQ(e.what, c.message + before_program);
  }
}

TEST(VellicorConstraints, FailedFreeingKeepsWhatWasWritten) {
  const model_ptr m = make_model(small_data().json());
  std::vector<double> x = model_test::example_truth();
  x[8] = -1.0;  // sigma1
  // Only the first eight entries of this vector are used, since sigma1 at position 8 has no valid
  // unconstrained value.
  const std::vector<double> freed = model_test::unconstrained(x);

  // The std::vector output is resized to 11 first; positions 1 to 8 are
  // freed before sigma1 fails, the rest keep their contents.
  std::vector<int> ints;
  // One element too many, all with a recognizable value. After the failed call the size must be 11
  // and the last three must still hold 7.
  std::vector<double> out(12, 7.0);
  const caught e = catch_from(
      [&] { m->transform_inits(init_context(x), ints, out, nullptr); });
  EXPECT_EQ(e.type, typeid(std::domain_error));
  ASSERT_EQ(out.size(), 11u);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(out[k], freed[k]) << "position " << k + 1;
  }
  for (int k = 8; k < 11; ++k) {
    EXPECT_EQ(out[k], 7.0) << "position " << k + 1;
  }

  // A vector that is too short grows with zeros, so position 8, which was never written, reads 0.
  // Positions 2 and 3 check one element from before the resize and one added by it.
  std::vector<double> grown(3, 7.0);
  catch_from(
      [&] { m->transform_inits(init_context(x), ints, grown, nullptr); });
  ASSERT_EQ(grown.size(), 11u);
  EXPECT_EQ(grown[2], freed[2]);
  EXPECT_EQ(grown[3], freed[3]);
  EXPECT_EQ(grown[8], 0.0);

  // The Eigen form leaves its vector alone.
  Eigen::VectorXd eigen_out(3);
  eigen_out << 1.0, 2.0, 3.0;
  catch_from([&] { m->transform_inits(init_context(x), eigen_out, nullptr); });
  ASSERT_EQ(eigen_out.size(), 3);
  EXPECT_EQ(eigen_out(0), 1.0);
  EXPECT_EQ(eigen_out(1), 2.0);
  EXPECT_EQ(eigen_out(2), 3.0);
}

TEST(VellicorConstraints, ParameterVectorLength) {
  const model_ptr m = make_model(small_data().json());
  std::vector<int> ints;
  // The first five parameters can be read, so the error carries the location of the sixth
  // declaration, that of lambda_N2KO.
  const std::string expected =
      "Exception: no more scalars to read" + at_line(80, 2, 38);
  std::vector<double> five(5, 0.0);
  Eigen::VectorXd five_eigen = Eigen::VectorXd::Zero(5);
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"log_prob", [&] { m->log_prob(five, ints, nullptr); }},
      {"log_prob_propto Eigen",
       [&] { m->log_prob_propto(five_eigen, nullptr); }},
      {"autodiff log_prob_propto_jacobian",
       [&] {
         ad_value_and_gradient(
             [&](std::vector<var>& uv) {
               return m->log_prob_propto_jacobian(uv, ints, nullptr);
             },
             five);
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    const caught e = catch_from(call);
    EXPECT_EQ(e.type, typeid(std::runtime_error));
    EXPECT_EQ(e.what, expected);
  }

  std::vector<double> eleven = example_truth_unconstrained();
  std::vector<double> twelve = eleven;
  // A surplus value is ignored, however large. If it entered the Jacobian sum, 1e300 would change
  // the result beyond doubt.
  twelve.push_back(1e300);
  EXPECT_EQ(m->log_prob_jacobian(twelve, ints, nullptr),
            m->log_prob_jacobian(eleven, ints, nullptr));
}

// ---- ODE right-hand side --------------------------------------------------

struct rhs_case {
  const char* what;
  double t;
  std::vector<double> y;
  std::vector<double> parms;
};

const std::vector<rhs_case>& rhs_cases() {
  // Built on the first call and shared by the tests that loop over it. In the last case the
  // exponent is 1 * 56 * 56 = 3136, far above the limit near 709 for exp in double.
  static const std::vector<rhs_case> cases = {
      {"start time: both rates halved",
       4.0,
       {0, 0, 0},
       {0.01, 0.02, 0.03, 0.8, 0.1, 0.8, 0.01}},
      {"start time with losses",
       4.0,
       {1e5, 5e4, 2e3},
       {0.01, 0.02, 0.03, 0.8, 0.1, 0.8, 0.01}},
      {"curve maxima, general rates",
       20.0,
       {3e5, 4e5, 1e4},
       {0.02, 0.05, 0.001, 0.7, 0.08, 0.6, 0.005}},
      {"MZ curve maximum",
       20.58,
       {3e5, 4e5, 1e4},
       {0.02, 0.05, 0.001, 0.7, 0.08, 0.6, 0.005}},
      {"nu of 0 keeps both rates halved",
       50.0,
       {2e5, 1e5, 3e3},
       {0.3, 0.2, 0.1, 0.9, 0.4, 0.7, 0.0}},
      {"time factor overflows",
       60.0,
       {2e5, 1e5, 3e3},
       {0.3, 0.2, 0.1, 0.9, 0.4, 0.7, 1.0}},
  };
  return cases;
}

TEST(VellicorOdeRhs, MatchesTheEquations) {
  for (const auto& c : rhs_cases()) {
    SCOPED_TRACE(c.what);
    const std::vector<double> dydt = vm::ODE_sys(
        c.t, c.y, c.parms, std::vector<double>{}, std::vector<int>{}, nullptr);
    ASSERT_EQ(dydt.size(), 3u);
    const auto expected = rhs(c.t, {c.y[0], c.y[1], c.y[2]}, c.parms);
    for (int j = 0; j < 3; ++j) {
      // The small absolute part keeps the tolerance above zero when the expected derivative is 0.
      EXPECT_NEAR(dydt[j], static_cast<double>(expected[j]),
                  1e-13 * std::abs(static_cast<double>(expected[j])) + 1e-300)
          << "state " << j + 1;
    }
    // The data slots are never read.
    EXPECT_EQ(vm::ODE_sys(c.t, c.y, c.parms, std::vector<double>{1.5, -2},
                          std::vector<int>{3}, nullptr),
              dydt);
  }
}

TEST(VellicorOdeRhs, KnownValues) {
  const std::vector<double> parms = {0.01, 0.02, 0.03, 0.8, 0.1, 0.8, 0.01};
  const std::vector<double> none;
  const std::vector<int> no_ints;
  // At t = 4 the time factor is 1: alpha_t = 0.005, beta_t = 0.01.
  const double fo4 = (std::exp(256 * -0.004) + 1) * 17894429.1195546;
  const double mz4 =
      (std::exp((4 - 20.58) * (4 - 20.58) * -0.0033) + 1) * 1276969.1799581815;
  const std::vector<double> at_start = vm::ODE_sys(
      4.0, std::vector<double>{0, 0, 0}, parms, none, no_ints, nullptr);
  EXPECT_DOUBLE_EQ(at_start[0], fo4 * 0.005);
  EXPECT_DOUBLE_EQ(at_start[1], mz4 * 0.01 + 0.03 * fo4);
  EXPECT_DOUBLE_EQ(at_start[2], 0.01 * mz4);

  // The curves peak at exactly twice their scale factors.
  const std::vector<double> y0 = {0, 0, 0};
  // With nu at 0 the rate alpha of 1 is halved while the curve at its peak is twice its scale, so
  // the two factors cancel exactly. The states are 0, so the loss rates of 1 have no effect and
  // exact equality can be required.
  const std::vector<double> only_alpha = {1, 0, 0, 1, 1, 1, 0};
  EXPECT_EQ(vm::ODE_sys(20.0, y0, only_alpha, none, no_ints, nullptr)[0],
            17894429.1195546);
  const std::vector<double> only_beta = {0, 1, 0, 1, 1, 1, 0};
  EXPECT_EQ(vm::ODE_sys(20.58, y0, only_beta, none, no_ints, nullptr)[2],
            1276969.1799581815);

  // With the influx rates gone (exp overflows) only losses and the direct
  // FO flow remain.
  const std::vector<double> y = {2e5, 1e5, 3e3};
  const std::vector<double> steep = {0.3, 0.2, 0.1, 0.9, 0.4, 0.7, 1.0};
  const std::vector<double> far =
      vm::ODE_sys(60.0, y, steep, none, no_ints, nullptr);
  const double fo60 = (std::exp(1600 * -0.004) + 1) * 17894429.1195546;
  // Dividing by an infinite factor gives exactly 0, so only the loss is left and the comparison
  // can be exact. The second state keeps its mu flow and is compared with the usual rounding
  // allowance.
  EXPECT_EQ(far[0], -(0.9 * 2e5));
  EXPECT_DOUBLE_EQ(far[1], 0.1 * fo60 - 0.4 * 1e5);
  EXPECT_EQ(far[2], -(0.7 * 3e3));
}

TEST(VellicorOdeRhs, PlainAndAutodiffInstancesAgree) {
  for (const auto& c : rhs_cases()) {
    SCOPED_TRACE(c.what);
    const std::vector<double> plain = vm::ODE_sys(
        c.t, c.y, c.parms, std::vector<double>{}, std::vector<int>{}, nullptr);
    std::vector<var> y(c.y.begin(), c.y.end());
    std::vector<var> parms(c.parms.begin(), c.parms.end());
    const std::vector<var> ad = vm::ODE_sys(
        c.t, y, parms, std::vector<double>{}, std::vector<int>{}, nullptr);
    ASSERT_EQ(ad.size(), 3u);
    for (int j = 0; j < 3; ++j) {
      EXPECT_DOUBLE_EQ(ad[j].val(), plain[j]) << "state " << j + 1;
    }
    // The autodiff values have been read by now; releasing the nodes here keeps them from piling
    // up from case to case.
    stan::math::recover_memory();
  }
}

TEST(VellicorOdeRhs, ShortArgumentsFailWithLocatedRangeError) {
  const std::string head =
      "Exception: array[uni, ...] index: accessing element out of range. ";
  struct short_case {
    std::vector<double> y;
    std::vector<double> parms;
    std::string message;
  };
  const std::vector<double> y3 = {1, 2, 3};
  const std::vector<double> p7 = {0.01, 0.02, 0.03, 0.8, 0.1, 0.8, 0.01};
  const std::vector<short_case> cases = {
      {y3,
       {0.01, 0.02, 0.03, 0.8, 0.1, 0.8},
       head + "index 7 out of range; expecting index to be between 1 and 6"
           + at_line(30, 5, 24)},
      {y3,
       {},
       head + "index 1 out of range; container is empty and cannot be indexed"
           + at_line(24, 5, 27)},
      {{1, 2},
       p7,
       head + "index 3 out of range; expecting index to be between 1 and 2"
           + at_line(45, 5, 70)},
      {{},
       p7,
       head + "index 1 out of range; container is empty and cannot be indexed"
           + at_line(40, 5, 58)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const caught e = catch_from([&] {
      vm::ODE_sys(4.5, c.y, c.parms, std::vector<double>{}, std::vector<int>{},
                  nullptr);
    });
    EXPECT_EQ(e.type, typeid(std::out_of_range));
    EXPECT_EQ(e.what, c.message);
  }
}

// ---- ODE solution -----------------------------------------------------------

TEST(VellicorOdeSolution, RejectsBadSolverArguments) {
  const std::vector<double> init = {1e5, 5e4, 2e3};
  const std::vector<double> parms = {0.02, 0.05, 0.001, 0.7, 0.08, 0.6, 0.005};
  std::vector<double> inf_parms = parms;
  // Position 4 is lambda_WT. The message counts from 1 and calls it element 5.
  inf_parms[4] = inf;
  struct solver_case {
    std::vector<double> ts;
    std::vector<double> init;
    std::vector<double> parms;
    std::type_index type;
    std::string text;
  };
  const std::string fn = "Exception: integrate_ode_rk45: ";
  // Output times must be non-empty, finite in their inputs' company of states and parameters,
  // later than the initial time 4 and not decreasing. The error crosses one function only, so one
  // prefix and one location are expected.
  const std::vector<solver_case> cases = {
      {{},
       init,
       parms,
       typeid(std::invalid_argument),
       fn + "times has size 0, but must have a non-zero size"},
      {{4, 5},
       init,
       parms,
       typeid(std::domain_error),
       fn + "initial time is 4, but must be less than 4.000000"},
      {{5, 7, 6},
       init,
       parms,
       typeid(std::domain_error),
       fn
           + "times is not a valid sorted vector. The element at 3 is 6, but "
             "should be greater than or equal to the previous element, 7"},
      {{5, 6},
       {1e5, 5e4, inf},
       parms,
       typeid(std::domain_error),
       fn + "initial state[3] is inf, but must be finite!"},
      {{5, 6},
       init,
       inf_parms,
       typeid(std::domain_error),
       fn + "ode parameters and data[5] is inf, but must be finite!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const caught e =
        catch_from([&] { vm::solve_ODE_sys(c.ts, c.init, c.parms, nullptr); });
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(e.what, c.text + at_line(53, 5, 88));
  }

  // Equal neighbouring times are accepted and give equal rows.
  const auto rows =
      vm::solve_ODE_sys(std::vector<double>{5, 5, 6}, init, parms, nullptr);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], rows[1]);
}

TEST(VellicorOdeSolution, MatchesHighAccuracyIntegration) {
  const std::vector<double> ts = {5, 7, 10, 14, 18, 24, 30, 40, 52, 65};
  const std::vector<double> truth = model_test::example_truth();
  const std::vector<std::vector<double>> parameter_sets = {
      {truth.begin(), truth.begin() + 7},
      {0.05, 0.1, 0.01, 0.3, 0.2, 0.5, 0.002},
  };
  for (const auto& parms : parameter_sets) {
    const std::vector<double> init = {98715.7710107605, 49020.80113638175,
                                      std::exp(truth[7])};
    const auto reference = reference_solution(ts, init, parms);
    const auto plain = vm::solve_ODE_sys(ts, init, parms, nullptr);

    // Initial states and parameters are both autodiff variables here, so the solver integrates
    // their sensitivities along with the states and may choose other steps than the plain run.
    std::vector<var> init_v(init.begin(), init.end());
    std::vector<var> parms_v(parms.begin(), parms.end());
    const auto ad = vm::solve_ODE_sys(ts, init_v, parms_v, nullptr);

    ASSERT_EQ(plain.size(), ts.size());
    ASSERT_EQ(ad.size(), ts.size());
    for (std::size_t i = 0; i < ts.size(); ++i) {
      ASSERT_EQ(plain[i].size(), 3u);
      for (int j = 0; j < 3; ++j) {
        const double ref = static_cast<double>(reference[i][j]);
        // A few times the solver's tolerances of 1e-6.
        const double tol = 1e-5 * std::abs(ref) + 1e-3;
        EXPECT_NEAR(plain[i][j], ref, tol)
            << "t = " << ts[i] << ", state " << j + 1;
        EXPECT_NEAR(ad[i][j].val(), ref, tol)
            << "t = " << ts[i] << ", state " << j + 1;
      }
    }
    stan::math::recover_memory();
  }
}

// ---- log density ------------------------------------------------------------

// A data set with the model built from it; the example data by default.
struct dataset {
  explicit dataset(const std::string& json = model_test::read_file(
                       model_test::example_path("example.data.json")))
      : data(json_context(json)) {}
  // Members are initialized in the order of declaration, and both obs and model are built from
  // data, so data has to stay first.
  stan::json::json_data data;
  observed obs{data};
  model_ptr model = make_model(data);
};

TEST(VellicorLogDensity, MatchesHandComputedTerms) {
  // Shifting alpha, nu and sigma3 gives a point away from the example truth, so the agreement does
  // not depend on that one set of values.
  std::vector<double> perturbed = example_truth_unconstrained();
  perturbed[0] += 0.3;
  perturbed[6] -= 0.5;
  perturbed[10] += 0.2;
  // Time index 1 compares with the initial state; the first data time is
  // never read.
  const std::string initial_state_data = small_data()
                                             .set("solve_time", "[0, 6, 9, 14]")
                                             .set("time_index1", "[1, 3, 4, 1]")
                                             .set("time_index2", "[1, 1, 4]")
                                             .json();
  const std::vector<double> moderate = moderate_unconstrained();
  for (const dataset& ex : {dataset(), dataset(initial_state_data)}) {
    std::vector<int> ints;
    for (std::vector<double> u :
         {example_truth_unconstrained(), perturbed, moderate}) {
      const density_terms terms = hand_computed_density(ex.obs, u);
      const double lp = ex.model->log_prob(u, ints, nullptr);
      EXPECT_NEAR(lp, terms.full(), 1e-12 * std::abs(terms.full()));

      // The Jacobian term is the sum of the unconstrained values.
      EXPECT_NEAR(ex.model->log_prob_jacobian(u, ints, nullptr) - lp, sum_of(u),
                  1e-12 * std::abs(lp));
      // Plain propto forms keep no term that depends on plain values only.
      EXPECT_EQ(ex.model->log_prob_propto(u, ints, nullptr), 0.0);
      // Exact equality holds because the sum starts from 0 and adds the same numbers in the same
      // order as sum_of.
      EXPECT_EQ(ex.model->log_prob_propto_jacobian(u, ints, nullptr),
                sum_of(u));
    }
  }
  // At eleven zeros the Jacobian term vanishes.
  {
    const model_ptr m =
        make_model(small_data().set("time_index2", "[1, 2, 2]").json());
    std::vector<double> zeros(11, 0.0);
    std::vector<int> ints;
    EXPECT_EQ(m->log_prob_jacobian(zeros, ints, nullptr),
              m->log_prob(zeros, ints, nullptr));
  }
  std::vector<double> u = example_truth_unconstrained();
  std::vector<int> ints;
  // The two data sets differ only in the first data time, 0 against 4. Equal densities show that
  // this entry has no influence, and that the solution starts from 4 in both cases.
  EXPECT_EQ(make_model(initial_state_data)->log_prob(u, ints, nullptr),
            make_model(small_data()
                           .set("solve_time", "[4, 6, 9, 14]")
                           .set("time_index1", "[1, 3, 4, 1]")
                           .set("time_index2", "[1, 1, 4]")
                           .json())
                ->log_prob(u, ints, nullptr));
}

TEST(VellicorLogDensity, AutodiffFormsDropOnlyConstantTerms) {
  dataset ex;
  std::vector<double> u = example_truth_unconstrained();
  std::vector<int> ints;
  const density_terms terms = hand_computed_density(ex.obs, u);
  // Takes a pointer to a member function so that the four forms share one body. They are
  // overloaded for plain, autodiff and Eigen arguments, and the cast to member_t selects the one
  // for a vector of var.
  const auto ad = [&](auto member) {
    return ad_value_and_gradient(
        [&](std::vector<var>& uv) {
          return ((*ex.model).*member)(uv, ints, nullptr);
        },
        u);
  };
  using member_t = var (stan::model::model_base::*)(
      std::vector<var>&, std::vector<int>&, std::ostream*) const;
  const double full =
      ad(static_cast<member_t>(&stan::model::model_base::log_prob));
  const double full_jacobian =
      ad(static_cast<member_t>(&stan::model::model_base::log_prob_jacobian));
  const double propto =
      ad(static_cast<member_t>(&stan::model::model_base::log_prob_propto));
  const double propto_jacobian = ad(static_cast<member_t>(
      &stan::model::model_base::log_prob_propto_jacobian));

  // The autodiff solve controls its steps over the sensitivities too, so its
  // value agrees with the plain one to the solver's accuracy only.
  const double plain = ex.model->log_prob(u, ints, nullptr);
  EXPECT_NEAR(full, plain, 1e-6 * std::abs(plain));

  // Dropped: each prior's constant and log(scale), and one -log(sqrt(2 pi))
  // per observation; kept: -N log(sigma) of the likelihood.
  const double dropped =
      std::accumulate(terms.prior_consts.begin(), terms.prior_consts.end(), 0.0)
      + terms.num_obs * neg_log_sqrt_two_pi;
  EXPECT_EQ(terms.num_obs, 90);
  EXPECT_NEAR(full - propto, dropped, 1e-9 * std::abs(full));
  EXPECT_NEAR(full_jacobian - full, sum_of(u), 1e-9 * std::abs(full));
  EXPECT_NEAR(propto_jacobian - propto, sum_of(u), 1e-9 * std::abs(full));
}

// The gradient of the autodiff density against central differences of the
// plain one. Both rest on rk45 solutions with tolerances 1e-6, which limits
// their agreement to about 1e-4 of the gradient's scale; a missing or wrong
// term (the Jacobian alone adds 1 per component) shows far above that.
TEST(VellicorLogDensity, GradientMatchesFiniteDifferences) {
  dataset ex;
  std::vector<int> ints;
  std::vector<double> poor_fit = example_truth_unconstrained();
  poor_fit[0] += 0.3;
  poor_fit[3] -= 0.2;
  poor_fit[6] -= 0.5;
  poor_fit[10] += 0.2;
  for (const std::vector<double>& u0 :
       {example_truth_unconstrained(), poor_fit}) {
    std::vector<double> gradient;
    ad_value_and_gradient(
        [&](std::vector<var>& uv) {
          return ex.model->log_prob_propto_jacobian(uv, ints, nullptr);
        },
        u0, &gradient);
    ASSERT_EQ(gradient.size(), 11u);
    for (int k = 0; k < 11; ++k) {
      const double h = 1e-5;
      std::vector<double> up = u0, down = u0;
      up[k] += h;
      down[k] -= h;
      // The plain propto form cannot be used here, since on plain values it holds nothing but the
      // Jacobian sum. The full form differs from the autodiff one by constants, which cancel in
      // the difference.
      const double fd = (ex.model->log_prob_jacobian(up, ints, nullptr)
                         - ex.model->log_prob_jacobian(down, ints, nullptr))
                        / (2 * h);
      // The absolute part covers components near zero, where noise from the solver, divided by 2 *
      // h, outweighs any relative bound.
      EXPECT_NEAR(gradient[k], fd, 0.05 + 2e-4 * std::abs(fd))
          << "parameter " << model_test::parameter_names()[k];
    }
  }
}

TEST(VellicorLogDensity, EigenAndVectorFormsAgree) {
  const model_ptr m = make_model(small_data().json());
  const std::vector<double> u = example_truth_unconstrained();
  std::vector<double> uv = u;
  Eigen::VectorXd ue = Eigen::Map<const Eigen::VectorXd>(u.data(), 11);
  std::vector<int> ints;
  EXPECT_EQ(m->log_prob(ue, nullptr), m->log_prob(uv, ints, nullptr));
  EXPECT_EQ(m->log_prob_jacobian(ue, nullptr),
            m->log_prob_jacobian(uv, ints, nullptr));
  EXPECT_EQ(m->log_prob_propto(ue, nullptr),
            m->log_prob_propto(uv, ints, nullptr));
  EXPECT_EQ(m->log_prob_propto_jacobian(ue, nullptr),
            m->log_prob_propto_jacobian(uv, ints, nullptr));

  using model = stan::model::model_base;
  using vector_form =
      var (model::*)(std::vector<var>&, std::vector<int>&, std::ostream*) const;
  using eigen_form =
      var (model::*)(Eigen::Matrix<var, -1, 1>&, std::ostream*) const;
  // Each pair holds two overloads of the same name; the declared pointer types decide which one
  // each expression selects.
  const std::vector<std::pair<vector_form, eigen_form>> forms = {
      {&model::log_prob, &model::log_prob},
      {&model::log_prob_jacobian, &model::log_prob_jacobian},
      {&model::log_prob_propto, &model::log_prob_propto},
      {&model::log_prob_propto_jacobian, &model::log_prob_propto_jacobian},
  };
  for (const auto& [vector_member, eigen_member] : forms) {
    std::vector<double> grad_vector, grad_eigen;
    const double v = ad_value_and_gradient(
        [&](std::vector<var>& x) {
          return ((*m).*vector_member)(x, ints, nullptr);
        },
        u, &grad_vector);
    const double e = ad_value_and_gradient(
        [&](std::vector<var>& x) {
          Eigen::Matrix<var, -1, 1> xe(11);
          // Copying a var shares its node, so the adjoints of the Eigen elements are those of x
          // and ad_value_and_gradient can read them from the vector it made.
          for (int k = 0; k < 11; ++k) xe(k) = x[k];
          return ((*m).*eigen_member)(xe, nullptr);
        },
        u, &grad_eigen);
    EXPECT_EQ(v, e);
    EXPECT_EQ(grad_vector, grad_eigen);
  }
}

// The log of a zero count is -inf, and its squared distance from any finite mean makes the term
// -inf. The plain propto form drops that term and still returns 0, while the autodiff form keeps
// it because it depends on the parameters.
TEST(VellicorLogDensity, ZeroObservedCountGivesMinusInfinity) {
  const model_ptr m =
      make_model(small_data().set("CAR_MZN2_counts", "[2000, 0, 4000]").json());
  std::vector<int> ints;
  for (std::vector<double> u :
       {example_truth_unconstrained(), moderate_unconstrained()}) {
    EXPECT_EQ(m->log_prob(u, ints, nullptr), -inf);
    EXPECT_EQ(m->log_prob_jacobian(u, ints, nullptr), -inf);
    EXPECT_EQ(m->log_prob_propto(u, ints, nullptr), 0.0);
    EXPECT_EQ(ad_value_and_gradient(
                  [&](std::vector<var>& x) {
                    return m->log_prob_propto_jacobian(x, ints, nullptr);
                  },
                  u),
              -inf);
  }
}

struct density_failure {
  const char* what;
  small_data data;
  std::vector<std::pair<int, double>> u_changes;  // 0-based position, value
  std::type_index type;
  std::string message;
};

TEST(VellicorLogDensity, FailuresAreLocated) {
  const std::string two = "Exception: Exception: ";
  const std::string solver_then_block =
      at_line(53, 5, 88) + at_line(121, 2, 62);
  // The order of statements decides which error appears. The solver runs before the priors, so a
  // NaN alpha never reaches its own prior. A sigma of 0, from exp(-800), passes its prior and
  // fails only as the scale of a likelihood term.
  const std::vector<density_failure> cases = {
      {"sigma1 of 0 fails the first likelihood term",
       small_data(),
       {{8, -800}},
       typeid(std::domain_error),
       "Exception: normal_lpdf: Scale parameter is 0, but must be positive!"
           + at_line(150, 2, 62)},
      {"sigma3 of 0 fails its likelihood term",
       small_data(),
       {{10, -800}},
       typeid(std::domain_error),
       "Exception: normal_lpdf: Scale parameter is 0, but must be positive!"
           + at_line(153, 2, 66)},
      {"NaN sigma1 fails its prior",
       small_data(),
       {{8, nan_value}},
       typeid(std::domain_error),
       "Exception: normal_lpdf: Random variable is nan, but must be not nan!"
           + at_line(145, 2, 26)},
      {"NaN alpha fails the solver",
       small_data(),
       {{0, nan_value}},
       typeid(std::domain_error),
       two
           + "integrate_ode_rk45: ode parameters and data[1] is nan, but must "
             "be finite!"
           + solver_then_block},
      {"exp(M0N2) overflows",
       small_data(),
       {{7, std::log(800.0)}},
       typeid(std::domain_error),
       two + "integrate_ode_rk45: initial state[3] is inf, but must be finite!"
           + solver_then_block},
      {"one data time leaves the solver no times",
       small_data()
           .set("n_shards", "1")
           .set("solve_time", "[4]")
           .set("time_index1", "[1, 1, 1, 1]")
           .set("time_index2", "[1, 1, 1]"),
       {},
       typeid(std::invalid_argument),
       two
           + "integrate_ode_rk45: times has size 0, but must have a non-zero "
             "size"
           + solver_then_block},
      {"decreasing data times",
       small_data().set("solve_time", "[4, 6, 9, 8]"),
       {},
       typeid(std::domain_error),
       two
           + "integrate_ode_rk45: times is not a valid sorted vector. The "
             "element at 3 is 8, but should be greater than or equal to the "
             "previous element, 9"
           + solver_then_block},
      {"time_index1 beyond the data grid",
       small_data().set("time_index1", "[2, 5, 4, 4]"),
       {},
       typeid(std::out_of_range),
       "Exception: array[uni, ...] index: accessing element out of range. "
       "index 5 out of range; expecting index to be between 1 and 4"
           + at_line(124, 4, 52)},
      {"time_index2 beyond the data grid",
       small_data().set("time_index2", "[2, 3, 5]"),
       {},
       typeid(std::out_of_range),
       "Exception: array[uni, ...] index: accessing element out of range. "
       "index 5 out of range; expecting index to be between 1 and 4"
           + at_line(129, 4, 54)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Construction succeeds for each case, including indices beyond the grid and decreasing times;
    // these are noticed only when the density is evaluated.
    const model_ptr m = make_model(c.data.json());
    std::vector<double> u = example_truth_unconstrained();
    for (const auto& [k, value] : c.u_changes) {
      u[k] = value;
    }
    std::vector<int> ints;
    // All three forms must fail alike. The plain propto form shows that the argument checks and
    // the solver still run even though it would drop the resulting terms.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"log_prob", [&] { m->log_prob(u, ints, nullptr); }},
        {"log_prob_propto", [&] { m->log_prob_propto(u, ints, nullptr); }},
        {"autodiff log_prob_propto_jacobian", [&] {
           ad_value_and_gradient(
               [&](std::vector<var>& x) {
                 return m->log_prob_propto_jacobian(x, ints, nullptr);
               },
               u);
         }}};
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(name);
      const caught e = catch_from(call);
      EXPECT_EQ(e.type, c.type) << e.what;
      EXPECT_EQ(e.what, c.message);
    }
  }
}

}  // namespace
