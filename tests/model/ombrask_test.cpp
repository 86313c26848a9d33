// The Ombrask model against the Vellicor model it varies: its location table
// and located errors, its ODE right-hand side, the order of alpha_pred and
// beta_pred, and its generated quantities.

#include "Ombrask.hpp"
#include "Vellicor.hpp"
#include "model_test_support.hpp"

#include <boost/random/additive_combine.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <typeinfo>
#include <vector>

// Checks the Ombrask model mostly by differencing: both models are built from the same JSON data,
// run on the same parameter vector, and compared value by value, with explicit rules for where
// they should part. Data text becomes a json_data context and then a model, while the example
// truth is freed to the unconstrained scale, passed through write_array and looked up by name or
// block offset. Exact equality is demanded where both sides do the same arithmetic, and a
// tolerance is used where rounding or solver steps may differ. Models obtained from new_model are
// put in a unique_ptr at once, because the returned reference carries ownership.
stan::model::model_base& new_model(stan::io::var_context& data_context,
                                   unsigned int seed, std::ostream* msg_stream);

namespace {

namespace om = Ombrask_model_namespace;
namespace ve = Vellicor_model_namespace;
using model_test::json_context;
using rng_t = boost::ecuyer1988;

// exp(11.5) and exp(10.8), the starting values of ODE states 1 and 2. They are written as literals
// because some expectations compare to the last bit.
constexpr double exp_11_5 = 98715.7710107605;
constexpr double exp_10_8 = 49020.80113638175;
// Common start of every located suffix; the tests append the line and column part, including the
// closing parenthesis.
const std::string ombrask_at = " (in 'Kestrawin/stan_models/Ombrask', ";

// Example data sizes.
constexpr int N = 10, A = 27, B = 18, P = 30;

// JSON data with two data times, one observation in each group and the
// given prediction times.
std::string small_data(const std::string& ts_pred, int numPred,
                       const std::string& numObs1 = "1") {
  // ts_pred and numObs1 are pasted in as raw text, so a caller can supply an empty list or NaN.
  // The array lengths stay fixed, hence numObs1 = "0" disagrees with them and relies on the bound
  // check firing first. numPred has to be given to match ts_pred.
  return "{\"numObs1\": " + numObs1
         + ", \"numObs2\": 1, \"n_shards\": 2, \"numPred\": " + std::to_string(numPred)
         + ", \"time_index1\": [2], \"time_index2\": [2], \"solve_time\": [4, 10],"
           " \"CAR_MZ_counts\": [40000], \"CAR_GC_counts\": [90000],"
           " \"CAR_MZN2_counts\": [2000], \"CAR_GCN2_counts\": [80000],"
           " \"ts_pred\": "
         + ts_pred + "}";
}

std::string example_json() {
  return model_test::read_file(model_test::example_path("example.data.json"));
}

std::vector<double> example_vector(const std::string& name) {
  return json_context(example_json()).vals_r(name);
}

// Eleven values in the order of parameter_names(), which tests rely on when they overwrite an
// entry by position: 0 is alpha and 8 is sigma1.
std::vector<double> truth_u() {
  return model_test::unconstrained(model_test::example_truth());
}

// u is taken by value because write_array wants a non-const vector, which lets callers pass
// temporaries. rng is a reference, so the caller's generator advances and can be compared
// afterwards.
template <typename Model>
std::vector<double> row_of(const Model& m, std::vector<double> u, bool tparams, bool gqs,
                           rng_t& rng) {
  std::vector<int> params_i;
  std::vector<double> row;
  m.write_array(rng, u, params_i, row, tparams, gqs, nullptr);
  return row;
}

template <typename Model>
std::vector<std::string> element_names(const Model& m, bool tparams, bool gqs) {
  std::vector<std::string> names;
  m.constrained_param_names(names, tparams, gqs);
  return names;
}

// A size mismatch is reported as a failure, and the loop stops at the shorter list so the test can
// go on without reading past an end. Lookups on the returned map with [] give 0 for an unknown
// name instead of throwing.
std::map<std::string, double> by_name(const std::vector<std::string>& names,
                                      const std::vector<double>& row) {
  EXPECT_EQ(names.size(), row.size());
  std::map<std::string, double> v;
  for (std::size_t k = 0; k < names.size() && k < row.size(); ++k) v[names[k]] = row[k];
  return v;
}

std::string idx(const std::string& name, int i) { return name + "." + std::to_string(i); }

// Peaks at t = 20, where the exponential is 1 and the result is 2 * 17894429.12 = 35788858.24. The
// grouping of the operations matters, because results built on it are compared with EXPECT_EQ.
double theta_FO(double t) {
  return (std::exp(((t - 20) * (t - 20)) * -0.004) + 1) * 17894429.1195546;
}
// Same shape as theta_FO with its peak at t = 20.58, where it reaches about 2553938.36; the
// grouping matters here too.
double theta_MZ(double t) {
  return (std::exp(((t - 20.58) * (t - 20.58)) * -0.0033) + 1) * 1276969.1799581815;
}
// Equals 1 at t = 4 for any finite nu. Rates are divided by this factor plus 1, so at the first
// prediction time they are exactly halved.
double time_factor(double t, double nu) { return std::exp(((t - 4) * (t - 4)) * nu); }

// ---------------------------------------------------------------------------
// Identity and the location table

TEST(OmbraskIdentity, NamesItselfAndKeepsTheCompileInformation) {
  stan::json::json_data data = json_context(small_data("[4, 6]", 2));
  std::unique_ptr<stan::model::model_base> m(&new_model(data, 0, nullptr));
  EXPECT_EQ(m->model_name(), "Ombrask_model");
  ve::Vellicor_model vellicor(data, 0, nullptr);
  EXPECT_EQ(m->model_compile_info(), vellicor.model_compile_info());
}

TEST(OmbraskLocations, NamedEntriesReadExactly) {
  const auto& table = om::locations_array__;
  ASSERT_EQ(std::size(table), 197u);
  EXPECT_STREQ(table[0], " (found before start of program)");
  EXPECT_EQ(table[108], ombrask_at + "line 57, column 2 to column 26)");
  EXPECT_EQ(table[111], ombrask_at + "line 60, column 2 to column 26)");
  EXPECT_EQ(table[184], ombrask_at + "line 34, column 5 to column 54)");
  EXPECT_EQ(table[186], ombrask_at + "line 39, column 5 to column 59)");
  EXPECT_EQ(table[194], ombrask_at + "line 51, column 5 to column 88)");
  EXPECT_EQ(table[196], ombrask_at + "line 47, column 76 to line 53, column 4)");
}

// Every entry follows from the Vellicor entry it corresponds to: the path
// changes, Vellicor's entry 184 has no counterpart, lines up to 33 stay,
// lines 35 to 42 move up by one and later lines by two, and nine entries get
// new columns.
TEST(OmbraskLocations, EveryEntryFollowsFromTheVellicorTable) {
  const auto& vellicor = ve::locations_array__;
  const auto& ombrask = om::locations_array__;
  ASSERT_EQ(std::size(vellicor), 198u);
  ASSERT_EQ(std::size(ombrask), 197u);

  struct columns {
    int line, from, to;
  };
  // Keyed by Ombrask index. The line in each value is not used to build the expected text; it
  // cross-checks the line shift rule below.
  const std::map<std::size_t, columns> new_columns = {
      {50, {160, 3, 28}},   {51, {160, 30, 54}},  {74, {190, 5, 59}},
      {75, {191, 5, 63}},   {78, {195, 5, 112}},  {141, {160, 19, 26}},
      {142, {160, 45, 52}}, {186, {39, 5, 59}},   {187, {41, 5, 80}},
  };
  // Groups: 1 is the first line, 2 the first column, 3 the last line when the span covers several
  // lines, 4 the last column. Group 3 stays unmatched for a span within one line.
  const std::regex form(
      R"(^ \(in 'Kestrawin/stan_models/Vellicor', line (\d+), column (\d+) to (?:line (\d+), )?column (\d+)\)$)");
  const auto moved = [](int line) {
    EXPECT_NE(line, 34) << "line 34 belongs to the dropped entry only";
    return line <= 33 ? line : line <= 42 ? line - 1 : line - 2;
  };

  // Entry 0 holds no path or position, so it would not match the pattern and is compared on its
  // own.
  EXPECT_STREQ(ombrask[0], vellicor[0]);
  for (std::size_t k = 1; k < std::size(ombrask); ++k) {
    // Skips Vellicor's entry 184: k = 183 reads 183, k = 184 reads 185, and the last, k = 196,
    // reads 197.
    const std::size_t from = k < 184 ? k : k + 1;
    std::cmatch fields;
    ASSERT_TRUE(std::regex_match(vellicor[from], fields, form)) << vellicor[from];
    const int line = moved(std::stoi(fields[1]));
    int first_column = std::stoi(fields[2]);
    int last_column = std::stoi(fields[4]);
    std::string expected = ombrask_at + "line " + std::to_string(line) + ", column ";
    const auto change = new_columns.find(k);
    if (change != new_columns.end()) {
      EXPECT_EQ(change->second.line, line) << "entry " << k;
      first_column = change->second.from;
      last_column = change->second.to;
    }
    expected += std::to_string(first_column) + " to ";
    if (fields[3].matched) {
      expected += "line " + std::to_string(moved(std::stoi(fields[3]))) + ", ";
    }
    expected += "column " + std::to_string(last_column) + ")";
    EXPECT_EQ(ombrask[k], expected) << "entry " << k << ", from Vellicor's " << from;
  }
}

// ---------------------------------------------------------------------------
// Located errors

TEST(OmbraskErrors, DataErrorsNameTheVariantAndItsLines) {
  struct data_error {
    const char* label;
    std::string data;
    std::string message;
  };
  const std::string fn = "Exception: Ombrask_model_namespace::Ombrask_model: ";
  const data_error cases[] = {
      {"numObs1 0", small_data("[4, 6]", 2, "0"),
       fn + "numObs1 is 0, but must be greater than or equal to 1.000000" + ombrask_at
           + "line 57, column 2 to column 26)"},
      {"numPred 0", small_data("[]", 0),
       fn + "numPred is 0, but must be greater than or equal to 1.000000" + ombrask_at
           + "line 60, column 2 to column 26)"},
  };
  for (const data_error& c : cases) {
    SCOPED_TRACE(c.label);
    stan::json::json_data data = json_context(c.data);
    // Construction itself is expected to throw. The unique_ptr matters only if it does not: the
    // model is then freed and thrown_message records the failure.
    EXPECT_EQ(model_test::thrown_message<std::domain_error>([&] {
                std::unique_ptr<stan::model::model_base> m(&new_model(data, 0, nullptr));
              }),
              c.message);
  }
}

TEST(OmbraskErrors, StateIndexErrorsOfTheRightHandSideCarryTheVariantEntries) {
  // Seven ODE parameters in the order alpha, beta, mu, delta, lambda_WT, lambda_N2KO, nu, the
  // first seven names of the parameter vector.
  const std::vector<double> parms = {0.01, 0.02, 0.03, 0.8, 0.1, 0.8, 0.01};
  const std::vector<double> rdata;
  const std::vector<int> idata;
  const std::string range = "Exception: array[uni, ...] index: accessing element out of "
                            "range. ";
  struct rhs_error {
    std::vector<double> y;
    std::string message;
  };
  // Each y is one element shorter than the next state needed. An empty y fails at state 1, one
  // element at state 2 and two at state 3, so the three cases reach three different source
  // positions.
  const rhs_error cases[] = {
      {{},
       range + "index 1 out of range; container is empty and cannot be indexed" + ombrask_at
           + "line 39, column 5 to column 59)"},
      {{1.0},
       range + "index 2 out of range; expecting index to be between 1 and 1" + ombrask_at
           + "line 41, column 5 to column 80)"},
      {{1.0, 2.0},
       range + "index 3 out of range; expecting index to be between 1 and 2" + ombrask_at
           + "line 43, column 5 to column 70)"},
  };
  for (const rhs_error& c : cases) {
    SCOPED_TRACE("y of " + std::to_string(c.y.size()));
    EXPECT_EQ(model_test::thrown_message<std::out_of_range>(
                  [&] { om::ODE_sys(4.0, c.y, parms, rdata, idata, nullptr); }),
              c.message);
  }
}

TEST(OmbraskErrors, SolverErrorsCarryTheVariantSolverAndCallerEntries) {
  stan::json::json_data data = model_test::example_data();
  std::unique_ptr<stan::model::model_base> m(&new_model(data, 0, nullptr));
  const std::string solver_call = ombrask_at + "line 51, column 5 to column 88)";

  // An infinite alpha, through the log density (plain and autodiff values).
  std::vector<double> u = truth_u();
  // Alpha is exp(u[0]), and exp(710) exceeds the largest double (the limit is near 709.78), so it
  // becomes infinite.
  u[0] = 710.0;
  // The error is located twice, once at the solver call and once at its caller, which gives two
  // "Exception: " prefixes and two position suffixes, innermost first.
  const std::string infinite_parameter
      = "Exception: Exception: integrate_ode_rk45: ode parameters and data[1] is inf, but "
        "must be finite!"
        + solver_call + ombrask_at + "line 119, column 2 to column 62)";
  Eigen::VectorXd u_eigen = Eigen::Map<Eigen::VectorXd>(u.data(), u.size());
  EXPECT_EQ(model_test::thrown_message<std::domain_error>(
                [&] { m->log_prob(u_eigen, nullptr); }),
            infinite_parameter);
  // The autodiff path has to report the same text as the plain one, so the same values are
  // promoted to var.
  Eigen::Matrix<stan::math::var, -1, 1> u_var = u_eigen.cast<stan::math::var>();
  EXPECT_EQ(model_test::thrown_message<std::domain_error>(
                [&] { m->log_prob_propto_jacobian(u_var, nullptr); }),
            infinite_parameter);
  // The throw interrupted the evaluation, leaving nodes on the autodiff stack. Clearing them comes
  // after the last use of u_var, whose nodes are released too.
  stan::math::recover_memory();

  // No prediction times after the first, through write_array.
  stan::json::json_data one_time = json_context(small_data("[4]", 1));
  std::unique_ptr<stan::model::model_base> small(&new_model(one_time, 0, nullptr));
  rng_t rng(3);
  EXPECT_EQ(model_test::thrown_message<std::invalid_argument>(
                [&] { row_of(*small, truth_u(), false, true, rng); }),
            "Exception: Exception: integrate_ode_rk45: times has size 0, but must have a "
            "non-zero size"
                + solver_call + ombrask_at + "line 171, column 3 to column 65)");

  // A draw that fails, with the variant's text of entry 67.
  stan::json::json_data two_times = json_context(small_data("[4, 6]", 2));
  std::unique_ptr<stan::model::model_base> two(&new_model(two_times, 0, nullptr));
  std::vector<double> no_sigma1 = truth_u();
  // exp(-800) underflows to 0, so sigma1 is 0. The ODE does not use sigma1, so solving succeeds
  // and the failure first appears at the random draw.
  no_sigma1[8] = -800.0;
  EXPECT_EQ(model_test::thrown_message<std::domain_error>(
                [&] { row_of(*two, no_sigma1, true, true, rng); }),
            "Exception: normal_rng: Scale parameter is 0, but must be positive finite!"
                + ombrask_at + "line 177, column 5 to column 74)");
}

// ---------------------------------------------------------------------------
// Right-hand side

TEST(OmbraskOde, RightHandSideMatchesHandWorkedValues) {
  struct rhs_case {
    double t;
    std::vector<double> y;
    std::vector<double> parms;
    double dydt[3];
  };
  // In the first case state 2 is 0.01 * theta_MZ(4) + 0.03 * 1000 - 0.1 * 2000 = 17924.43 + 30 -
  // 200 = 17754.43. State 3 has the same source without the GC feed and loses 0.8 * 3000, giving
  // 15524.43. In the second case nu = 0 halves alpha to 0.02, and with y[1] = 0 state 1 is simply
  // 0.02 * 35788858.24 = 715777.16.
  const rhs_case cases[] = {
      // t = 4: alpha_t = 0.005, beta_t = 0.01.
      {4.0,
       {1000, 2000, 3000},
       {0.01, 0.02, 0.03, 0.8, 0.1, 0.8, 0.01},
       {120806.55353662990786, 17754.430435133954126, 15524.430435133954126}},
      // An empty GC population: state 2 gains only the host-MZ source.
      {20.0,
       {0, 5000, 7000},
       {0.04, 0.06, 0.002, 0.5, 0.2, 0.9, 0.0},
       {715777.164782184, 75575.646723385656918, 70275.646723385656918}},
      {12.5,
       {250000, 40000, 9000},
       {0.01, 0.02, 0.03, 0.8, 0.1, 0.8, 0.01},
       {-94810.836692956417615, 18576.85779579707004, 7876.8577957970700398}},
  };
  const std::vector<double> rdata;
  const std::vector<int> idata;
  for (const rhs_case& c : cases) {
    SCOPED_TRACE("t = " + std::to_string(c.t));
    const std::vector<double> dydt = om::ODE_sys(c.t, c.y, c.parms, rdata, idata, nullptr);
    ASSERT_EQ(dydt.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(dydt[k], c.dydt[k], 1e-12 * std::abs(c.dydt[k])) << "dydt[" << k + 1 << "]";
    }

    // Autodiff values: the same values, and dydt[2] changes with y[1] and
    // with mu as the GC feed says.
    stan::math::nested_rev_autodiff nested;
    std::vector<stan::math::var> y(c.y.begin(), c.y.end());
    std::vector<stan::math::var> parms(c.parms.begin(), c.parms.end());
    std::vector<stan::math::var> dydt_var
        = om::ODE_sys(c.t, y, parms, rdata, idata, nullptr);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(dydt_var[k].val(), dydt[k], 1e-12 * std::abs(dydt[k]));
    }
    // Only state 2 is differentiated, so the adjoints read below are its partial derivatives
    // alone.
    dydt_var[1].grad();
    EXPECT_DOUBLE_EQ(y[0].adj(), c.parms[2]);    // d dydt[2] / d y[1] = mu
    EXPECT_DOUBLE_EQ(parms[2].adj(), c.y[0]);    // d dydt[2] / d mu = y[1]
    EXPECT_DOUBLE_EQ(y[1].adj(), -c.parms[4]);   // - lambda_WT
  }
}

TEST(OmbraskOde, DiffersFromVellicorOnlyInTheFeedOfState2) {
  const std::vector<double> rdata;
  const std::vector<int> idata;
  const std::vector<double> parms = {0.02, 0.05, 0.001, 0.7, 0.08, 0.68, 0.005};
  // The times lie on both sides of the theta_FO peak at 20, and the states include an empty GC
  // population, for which the difference between the models is negative.
  for (double t : {4.0, 9.5, 20.0, 33.25, 64.0}) {
    for (const std::vector<double>& y :
         {std::vector<double>{98715.0, 49020.0, 1800.0}, std::vector<double>{0.0, 10.0, 0.0},
          std::vector<double>{3.0e7, 2.0e5, 4.0e4}}) {
      SCOPED_TRACE("t = " + std::to_string(t) + ", y[1] = " + std::to_string(y[0]));
      const auto o = om::ODE_sys(t, y, parms, rdata, idata, nullptr);
      const auto v = ve::ODE_sys(t, y, parms, rdata, idata, nullptr);
      EXPECT_EQ(o[0], v[0]);
      EXPECT_EQ(o[2], v[2]);
      // Ombrask feeds state 2 with mu * y[1] where Vellicor uses mu * theta_FO(t); the other terms
      // cancel. At t = 20 with y[1] = 0 this gives 0.001 * -35788858.24 = -35788.86.
      const double difference = parms[2] * (y[0] - theta_FO(t));
      // Subtracting two large values loses digits, so the tolerance scales with the operands as
      // well as with their difference.
      EXPECT_NEAR(o[1] - v[1], difference,
                  1e-12 * (std::abs(o[1]) + std::abs(v[1]) + std::abs(difference)));
    }
  }
}

TEST(OmbraskOde, GcAndN2koStatesAgreeWithVellicorsSolution) {
  const std::vector<double> x = model_test::example_truth();
  // The first seven truth values are the ODE parameters. The eighth, M0N2, is on the log scale and
  // enters through exp as the start of state 3.
  const std::vector<double> parms(x.begin(), x.begin() + 7);
  const std::vector<double> init_cond = {exp_11_5, exp_10_8, std::exp(x[7])};
  std::vector<double> ts = example_vector("ts_pred");
  // The solver starts from the first prediction time and needs later times only, so that one is
  // removed.
  ts.erase(ts.begin());
  const auto o = om::solve_ODE_sys(ts, init_cond, parms, nullptr);
  const auto v = ve::solve_ODE_sys(ts, init_cond, parms, nullptr);
  ASSERT_EQ(o.size(), ts.size());
  ASSERT_EQ(v.size(), ts.size());
  bool state2_differs = false;
  for (std::size_t i = 0; i < ts.size(); ++i) {
    SCOPED_TRACE("t = " + std::to_string(ts[i]));
    // States 1 and 3 do not depend on state 2, so their true solutions agree between the models.
    // The adaptive solver controls the error of all three states together, though, so a different
    // state 2 changes the step sizes and the last digits, hence a tolerance instead of equality.
    for (int c : {0, 2}) {
      EXPECT_NEAR(o[i][c], v[i][c], 1e-5 * std::abs(v[i][c]) + 1e-5) << "state " << c + 1;
    }
    // One time with a gap above 1% is enough. Without this check the test would also pass if both
    // models used the same feed.
    state2_differs |= std::abs(o[i][1] - v[i][1]) > 0.01 * std::abs(v[i][1]);
  }
  EXPECT_TRUE(state2_differs) << "state 2 should follow the variant's own feed";
}

// ---------------------------------------------------------------------------
// Names and order

TEST(OmbraskNames, AlphaPredComesBeforeBetaPred) {
  for (int numPred : {1, 3}) {
    SCOPED_TRACE("numPred " + std::to_string(numPred));
    std::string ts = "[4";
    // Builds times 4, 6, 8 and so on; numPred = 3 gives "[4, 6, 8]".
    for (int i = 1; i < numPred; ++i) ts += ", " + std::to_string(4 + 2 * i);
    stan::json::json_data data = json_context(small_data(ts + "]", numPred));
    om::Ombrask_model ombrask(data, 0, nullptr);
    ve::Vellicor_model vellicor(data, 0, nullptr);

    const std::vector<std::string> names = element_names(ombrask, false, true);
    // Without transformed parameters the row is 11 parameters followed by blocks of numPred names.
    // For numPred = 3, alpha_pred starts at 11 + 30 = 41, beta_pred at 44 and CAR_MZcounts_pred at
    // 47.
    EXPECT_EQ(names[11 + 10 * numPred], "alpha_pred.1");
    EXPECT_EQ(names[11 + 11 * numPred], "beta_pred.1");
    EXPECT_EQ(names[11 + 11 * numPred - 1], idx("alpha_pred", numPred));
    EXPECT_EQ(names[11 + 12 * numPred], "CAR_MZcounts_pred.1");

    // Apart from the two blocks trading places, the names are Vellicor's.
    for (bool tparams : {false, true}) {
      std::vector<std::string> expected = element_names(vellicor, tparams, true);
      // Start of the generated quantities. The 23 is the transformed parameter count for the sizes
      // in small_data, so it does not hold for other data.
      const std::size_t G = tparams ? 11 + 23 : 11;
      // Rotating about the boundary of two adjacent blocks of equal length swaps them and keeps
      // the order inside each.
      std::rotate(expected.begin() + G + 10 * numPred, expected.begin() + G + 11 * numPred,
                  expected.begin() + G + 12 * numPred);
      EXPECT_EQ(element_names(ombrask, tparams, true), expected);
      std::vector<std::string> unconstrained;
      ombrask.unconstrained_param_names(unconstrained, tparams, true);
      EXPECT_EQ(unconstrained, expected);
    }
    EXPECT_EQ(element_names(ombrask, false, false), element_names(vellicor, false, false));
    EXPECT_EQ(element_names(ombrask, true, false), element_names(vellicor, true, false));
  }
}

TEST(OmbraskNames, VariablesSwapTwoPlacesAndShapesStayTheSame) {
  // Distinct sizes, so that a shape taken from the wrong size shows.
  stan::json::json_data data = json_context(
      "{\"numObs1\": 4, \"numObs2\": 5, \"n_shards\": 3, \"numPred\": 6,"
      " \"time_index1\": [1, 2, 3, 1], \"time_index2\": [1, 2, 3, 1, 2],"
      " \"solve_time\": [4, 5, 6], \"CAR_MZ_counts\": [1, 2, 3, 4],"
      " \"CAR_GC_counts\": [1, 2, 3, 4], \"CAR_MZN2_counts\": [1, 2, 3, 4, 5],"
      " \"CAR_GCN2_counts\": [1, 2, 3, 4, 5], \"ts_pred\": [4, 5, 6, 7, 8, 9]}");
  om::Ombrask_model ombrask(data, 0, nullptr);
  ve::Vellicor_model vellicor(data, 0, nullptr);

  // The stale entry checks that get_param_names replaces the vector's contents instead of
  // appending; dims is seeded below for the same reason.
  std::vector<std::string> names = {"stale"}, expected;
  ombrask.get_param_names(names);
  vellicor.get_param_names(expected);
  ASSERT_EQ(expected.size(), 43u);
  // Confirms that the swap on the next line acts on the intended pair before the result serves as
  // the expectation.
  ASSERT_EQ(expected[29], "beta_pred");
  std::swap(expected[29], expected[30]);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(names[29], "alpha_pred");

  std::vector<std::vector<size_t>> dims = {{1, 2, 3}}, vellicor_dims;
  ombrask.get_dims(dims);
  vellicor.get_dims(vellicor_dims);
  // Both swapped variables have length numPred, so exchanging them leaves the list of shapes
  // unchanged.
  EXPECT_EQ(dims, vellicor_dims);
  EXPECT_EQ(dims.size(), 43u);

  std::vector<std::string> parameters, vellicor_parameters;
  ombrask.get_param_names(parameters, false, false);
  vellicor.get_param_names(vellicor_parameters, false, false);
  EXPECT_EQ(parameters, vellicor_parameters);
  EXPECT_EQ(parameters, model_test::parameter_names());
}

// ---------------------------------------------------------------------------
// Generated quantities

TEST(OmbraskGeneratedQuantities, RatesFollowTheVariantsEquations) {
  stan::json::json_data data = model_test::example_data();
  om::Ombrask_model m(data, 0, nullptr);
  const std::vector<double> ts_pred = example_vector("ts_pred");
  rng_t rng(11);
  const std::vector<double> row = row_of(m, truth_u(), true, true, rng);
  std::map<std::string, double> v = by_name(element_names(m, true, true), row);
  const double alpha = v["alpha"], beta = v["beta"], mu = v["mu"], nu = v["nu"];
  // The halved rates expected below hold only if the first prediction time is exactly 4, where the
  // time factor is 1.
  ASSERT_EQ(ts_pred[0], 4.0);

  EXPECT_EQ(v["beta_pred.1"], mu / 2);
  EXPECT_EQ(v["alpha_pred.1"], alpha / 2);
  // At the first time the populations are the initial conditions themselves, so the ratio uses the
  // two starting constants and no solver output.
  EXPECT_EQ(v["FOtoCARMZ_pred.1"], (98715.7710107605 * mu) / 49020.80113638175);

  for (int i = 1; i <= P; ++i) {
    SCOPED_TRACE("prediction time " + std::to_string(i));
    const double t = ts_pred[i - 1];
    const double y1 = v[idx("y1_mean_pred", i)], y2 = v[idx("y2_mean_pred", i)];
    // Shared divisor of both rates. The expected values are rebuilt from numbers in the same row,
    // which allows exact comparison even though y1 and y2 come from the solver.
    const double E1 = time_factor(t, nu) + 1;
    EXPECT_EQ(v[idx("beta_pred", i)], mu / E1);
    EXPECT_EQ(v[idx("alpha_pred", i)], alpha / E1);
    EXPECT_EQ(v[idx("FOtoCARMZ_pred", i)], (y1 * mu) / y2);
    EXPECT_EQ(v[idx("MZtoCARMZ_pred", i)], (v[idx("beta_pred", i)] * theta_MZ(t)) / y2);
    EXPECT_EQ(v[idx("FOtoCARGC_pred", i)], (v[idx("alpha_pred", i)] * theta_FO(t)) / y1);
    // Rules out beta as the numerator of beta_pred, which in this model is mu.
    EXPECT_NE(v[idx("beta_pred", i)], beta / E1);
  }

  // In the row, alpha_pred's block directly follows FOtoCARGC_pred's and
  // precedes beta_pred's, which CAR_MZcounts_pred's follows.
  const std::size_t G = 24 + 3 * N + 2 * A + 2 * B;
  for (int i = 1; i <= P; ++i) {
    const double E1 = time_factor(ts_pred[i - 1], nu) + 1;
    EXPECT_EQ(row[G + 10 * P + i - 1], alpha / E1) << "alpha_pred." << i;
    EXPECT_EQ(row[G + 11 * P + i - 1], mu / E1) << "beta_pred." << i;
  }
  EXPECT_EQ(row[G + 9 * P + P - 1], v[idx("FOtoCARGC_pred", P)]);
  EXPECT_EQ(row[G + 12 * P], v["CAR_MZcounts_pred.1"]);
}

TEST(OmbraskGeneratedQuantities, NanFirstPredictionTimeLeavesTheGcFeedRateFinite) {
  stan::json::json_data data = json_context(small_data("[NaN, 6.5]", 2));
  om::Ombrask_model m(data, 0, nullptr);
  rng_t rng(11);
  // Declared outside the macro because the checks after it still need the map.
  std::map<std::string, double> v;
  ASSERT_NO_THROW(
      v = by_name(element_names(m, false, true), row_of(m, truth_u(), false, true, rng)));
  // These four rates use the time directly, so a NaN time makes them NaN. FOtoCARMZ_pred.1 depends
  // only on mu and the starting populations, so it stays finite and can be checked exactly.
  for (const char* rate : {"beta_pred.1", "MZtoCARMZ_pred.1", "alpha_pred.1",
                           "FOtoCARGC_pred.1"}) {
    EXPECT_TRUE(std::isnan(v[rate])) << rate;
  }
  EXPECT_EQ(v["FOtoCARMZ_pred.1"], (exp_11_5 * v["mu"]) / exp_10_8);
}

TEST(OmbraskGeneratedQuantities, DrawsTheSameStandardNormalsAsVellicor) {
  stan::json::json_data data = model_test::example_data();
  om::Ombrask_model ombrask(data, 0, nullptr);
  ve::Vellicor_model vellicor(data, 0, nullptr);
  // Equal seeds start both generators in the same state, so draws can be paired by position.
  rng_t ombrask_rng(2718), vellicor_rng(2718);
  const std::vector<double> o = row_of(ombrask, truth_u(), false, true, ombrask_rng);
  const std::vector<double> v = row_of(vellicor, truth_u(), false, true, vellicor_rng);
  // Equal end states show that both models took the same number of values from the generator,
  // which an added or dropped draw would break.
  EXPECT_TRUE(ombrask_rng == vellicor_rng);

  // Count blocks and their means, at their offsets from the block start 11.
  const struct {
    const char* counts;
    int count_block, mean_block;
  } series[] = {{"CAR_MZcounts_pred", 12, 4},
                {"CAR_GCcounts_pred", 13, 3},
                {"CAR_MZN2counts_pred", 14, 6},
                {"CAR_GCN2counts_pred", 15, 5}};
  bool means_differ = false;
  for (const auto& s : series) {
    SCOPED_TRACE(s.counts);
    for (int i = 1; i <= P; ++i) {
      const std::size_t c = 11 + s.count_block * P + i - 1;
      const std::size_t m = 11 + s.mean_block * P + i - 1;
      // A count is the exponential of a normal draw around the log mean, so subtracting the log
      // mean leaves sigma times the standard normal. With equal sigmas this shift must agree
      // between the models even where the means differ.
      const double o_shift = std::log(o[c]) - std::log(o[m]);
      const double v_shift = std::log(v[c]) - std::log(v[m]);
      // The subtraction of logs rounds in proportion to their size, so the tolerance grows with
      // the log mean.
      EXPECT_NEAR(o_shift, v_shift, 1e-12 * (1 + std::abs(std::log(v[m])))) << i;
      means_differ |= o[m] != v[m];
    }
  }
  // Guards the comparison above: if all means were equal, matching shifts would say nothing about
  // the draws being independent of the model change.
  EXPECT_TRUE(means_differ);
}

}  // namespace
