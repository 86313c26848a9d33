// Outputs of the Vellicor model: the names and shapes of its 43 output
// variables, the flattened element names, the output row of write_array, the
// generated quantities with their random draws, and unconstrain_array.

#include "Vellicor.hpp"
#include "model_test_support.hpp"

#include <boost/random/additive_combine.hpp>
#include <boost/random/normal_distribution.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

// Builds models from synthetic JSON or from the example files and checks their output names,
// shapes, rows and random draws against values worked out separately here. Most expectations rest
// on one row layout: 11 parameters, then the transformed parameters, then the generated
// quantities, with either later block left out when its flag is false. Positions are computed from
// the data sizes, so a change in block order or size moves the offsets in several tests at once.
// Draws are checked by replaying them on a second generator with the same starting state and
// comparing both the values and the final states.
stan::model::model_base& new_model(stan::io::var_context& data_context,
                                   unsigned int seed, std::ostream* msg_stream);

namespace {

using model_test::json_context;
using rng_t = boost::ecuyer1988;
using model_ptr = std::unique_ptr<stan::model::model_base>;

// e^11.5 and e^10.8, the first two initial states. The tests compare them with the output by exact
// equality, so dropping a digit here would fail them.
constexpr double exp_11_5 = 98715.7710107605;
constexpr double exp_10_8 = 49020.80113638175;
// Closes the message text of each located error; the caller appends the line and column range with
// its closing parenthesis. Whole messages are compared, so the spacing and the leading parenthesis
// count.
const std::string location_prefix = " (in 'Kestrawin/stan_models/Vellicor', ";

// ---------------------------------------------------------------------------
// Data and models

// JSON data of the given sizes: time indices cycle over the data grid, the
// grids start at 4 and rise, every count is positive. `overrides` replaces
// the JSON text of single variables.
std::string data_json(int n_shards, int numObs1, int numObs2, int numPred,
                      const std::map<std::string, std::string>& overrides = {}) {
  // Joins value(0) to value(n-1) into JSON array text. A size of 0 gives "[]", since the separator
  // is written only from the second element on.
  const auto list = [](int n, auto value) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
      s += (i ? ", " : "") + value(i);
    }
    return s + "]";
  };
  // 17 significant digits are enough for a double to be read back from the JSON text as the same
  // double.
  const auto num = [](double x) {
    std::ostringstream s;
    s.precision(17);
    s << x;
    return s.str();
  };
  // With 2 grid times and one observation, the index is 1 + (0 + 1) % 2 = 2, so the observation
  // falls after the start row. With 3 grid times the indices run 2, 3, 1, 2 and so on.
  // Observations need at least one grid time, or the remainder would divide by zero.
  std::map<std::string, std::string> v = {
      {"numObs1", std::to_string(numObs1)},
      {"numObs2", std::to_string(numObs2)},
      {"n_shards", std::to_string(n_shards)},
      {"numPred", std::to_string(numPred)},
      {"time_index1",
       list(numObs1, [&](int i) { return std::to_string(1 + (i + 1) % n_shards); })},
      {"time_index2",
       list(numObs2, [&](int i) { return std::to_string(1 + (i + 1) % n_shards); })},
      {"solve_time", list(n_shards, [&](int i) { return num(4.0 + 3.0 * i); })},
      {"CAR_MZ_counts", list(numObs1, [&](int i) { return num(40000.0 + 100 * i); })},
      {"CAR_GC_counts", list(numObs1, [&](int i) { return num(90000.0 + 100 * i); })},
      {"CAR_MZN2_counts", list(numObs2, [&](int i) { return num(2000.0 + 10 * i); })},
      {"CAR_GCN2_counts", list(numObs2, [&](int i) { return num(80000.0 + 100 * i); })},
      {"ts_pred", list(numPred, [&](int i) { return num(4.0 + 2.5 * i); })},
  };
  // at() throws for a name that is not in the map, so a misspelled override stops the test instead
  // of adding a variable nobody reads.
  for (const auto& [name, text] : overrides) {
    v.at(name) = text;
  }
  std::string json = "{";
  bool first = true;
  // The map yields the variables in alphabetical order, so the JSON text does not follow the order
  // of the initializer above.
  for (const auto& [name, text] : v) {
    json += (first ? "" : ", ") + ("\"" + name + "\": " + text);
    first = false;
  }
  return json + "}";
}

// Takes ownership of the model that new_model returns by reference. The context is destroyed on
// return while the model lives on, so whatever the model needs from the data must have been taken
// during construction.
model_ptr make_model(const std::string& json) {
  stan::json::json_data context = json_context(json);
  return model_ptr(&new_model(context, 0, nullptr));
}

// Same ownership as make_model, but with the example data, whose sizes are the constants N, A, B
// and P below.
model_ptr example_model() {
  stan::json::json_data context = model_test::example_data();
  return model_ptr(&new_model(context, 0, nullptr));
}

// The example data's sizes.
constexpr int N = 10, A = 27, B = 18, P = 30;

// The example's true parameters on the unconstrained scale, the usual starting point that single
// tests then alter.
std::vector<double> truth_u() {
  return model_test::unconstrained(model_test::example_truth());
}

// Undoes the lower-bound transforms by hand: each value is exp(u), and the sixth adds the fifth as
// its lower bound. The loop must go upwards so that x[4] is ready when x[5] needs it; with x[4] =
// 0.3 and exp(u[5]) = 0.2, x[5] becomes 0.5. It reads 11 values without checking, so u must hold
// at least that many.
std::vector<double> constrained_of(const std::vector<double>& u) {
  std::vector<double> x(11);
  for (int k = 0; k < 11; ++k) {
    x[k] = std::exp(u[k]) + (k == 5 ? x[4] : 0.0);
  }
  return x;
}

// Which optional blocks a call asks for. The parameters are written whatever the two flags say.
struct flags {
  bool tparams;
  bool gqs;
};
// Includes the pair with generated quantities but no transformed parameters, where the generated
// quantities move up to position 11.
const flags all_flag_pairs[] = {{false, false}, {true, false}, {false, true}, {true, true}};

std::string flag_label(const flags& f) {
  return std::string("include_tparams=") + (f.tparams ? "true" : "false")
         + ", include_gqs=" + (f.gqs ? "true" : "false");
}

std::vector<std::string> element_names(const stan::model::model_base& m, flags f) {
  std::vector<std::string> names;
  m.constrained_param_names(names, f.tparams, f.gqs);
  return names;
}

// Takes u by value because write_array wants a modifiable vector. The caller's generator is
// advanced by the draws, which lets a test inspect its state afterwards.
std::vector<double> row_of(const stan::model::model_base& m, std::vector<double> u,
                           flags f, rng_t& rng) {
  std::vector<int> params_i;
  std::vector<double> row;
  m.write_array(rng, u, params_i, row, f.tparams, f.gqs, nullptr);
  return row;
}

// Starts a fresh generator from a fixed seed on each call, so two calls with equal arguments give
// equal rows, simulated counts included.
std::vector<double> row_of(const stan::model::model_base& m,
                           const std::vector<double>& u, flags f) {
  rng_t rng(1234);
  return row_of(m, u, f, rng);
}

// Row values by element name.
std::map<std::string, double> by_name(const std::vector<std::string>& names,
                                      const std::vector<double>& row) {
  // A length mismatch is reported but does not stop the run; the loop below ends at the shorter of
  // the two, so neither vector is read past its end.
  EXPECT_EQ(names.size(), row.size());
  std::map<std::string, double> values;
  for (std::size_t k = 0; k < names.size() && k < row.size(); ++k) {
    values[names[k]] = row[k];
  }
  return values;
}

std::string idx(const std::string& name, int i) { return name + "." + std::to_string(i); }
std::string idx(const std::string& name, int i, int j) {
  return name + "." + std::to_string(i) + "." + std::to_string(j);
}

// The result is compared exactly, so the grouping matters: the square is formed first, then
// scaled, then the exponential plus 1 is multiplied by the constant. At t = 20 the exponential is
// 1 and the result is twice the constant.
double theta_FO(double t) {
  return (std::exp(((t - 20) * (t - 20)) * -0.004) + 1) * 17894429.1195546;
}
// Same form as theta_FO with its own centre, rate and scale; the grouping must be kept here for
// the same reason.
double theta_MZ(double t) {
  return (std::exp(((t - 20.58) * (t - 20.58)) * -0.0033) + 1) * 1276969.1799581815;
}
// Exactly 1 at t = 4 for any finite nu, since the squared offset is 0. Rates divided by this
// factor plus 1 are therefore exactly halved at that time.
double time_factor(double t, double nu) { return std::exp(((t - 4) * (t - 4)) * nu); }

// Complete normal log density, as normal_lpdf evaluates it.
double normal_log_density(double y, double location, double scale) {
  // Multiplies by the reciprocal instead of dividing by the scale, which can differ in the last
  // bit. The constant below is -log(sqrt(2 pi)), so y equal to the location with scale 1 gives
  // about -0.9189.
  const double z = (y - location) * (1 / scale);
  return ((z * z) * -0.5 + -0.9189385332046728) - std::log(scale);
}

// Makes one draw the way the reference side needs it, advancing rng by however many raw outputs
// that draw consumes. Counting draws by repeating them is therefore exact, where skipping a fixed
// number of raw outputs might not be. The distribution object is new each time, so nothing carries
// over between draws.
double standard_normal(rng_t& rng) {
  boost::random::detail::unit_normal_distribution<double> unit;
  return unit(rng);
}

// The stream writes a NaN whose sign bit is set (as inf - inf yields) as
// "-nan"; the messages are compared without that sign.
std::string unsigned_nan(std::string text) {
  // Turns "is -nan, but" into "is nan, but". Erasing at + 1 removes the minus sign and keeps the
  // space, and the search can resume at the same place because the text there no longer matches.
  for (std::size_t at = text.find(" -nan"); at != std::string::npos;
       at = text.find(" -nan", at)) {
    text.erase(at + 1, 1);
  }
  return text;
}

// The located error thrown by f: its dynamic type and its text.
struct caught {
  // Stays null when nothing was thrown. The pointer remains valid after the exception is gone,
  // because type_info objects last for the whole program.
  const std::type_info* type = nullptr;
  std::string text;
};
template <typename F>
caught catch_of(F&& f) {
  // Catches by reference, so typeid sees the dynamic type and not std::exception. Anything not
  // derived from std::exception passes through and fails the test.
  try {
    f();
  } catch (const std::exception& e) {
    return {&typeid(e), e.what()};
  }
  return {};
}

// Reads the variable as doubles even where the data are integers, which is why callers cast time
// indices back to int before indexing.
std::vector<double> from_data(const std::string& file, const std::string& name) {
  return model_test::json_context(model_test::read_file(model_test::example_path(file)))
      .vals_r(name);
}

// The 43 variables of the catalogue, in declaration order.
const std::vector<std::string> catalogue_names = {
    "alpha", "beta", "mu", "delta", "lambda_WT", "lambda_N2KO", "nu", "M0N2",
    "sigma1", "sigma2", "sigma3",
    "y_hat", "CAR_GCcounts_mean", "CAR_MZcounts_mean", "CAR_GCN2counts_mean",
    "CAR_MZN2counts_mean", "parms", "init_cond", "CAR_GC0", "CAR_MZ0", "CAR_MZ0N2k0",
    "y_hat_pred", "y1_mean_pred", "y2_mean_pred", "y3_mean_pred", "y4_mean_pred",
    "FOtoCARMZ_pred", "MZtoCARMZ_pred", "FOtoCARGC_pred", "beta_pred", "alpha_pred",
    "CAR_MZcounts_pred", "CAR_GCcounts_pred", "CAR_MZN2counts_pred",
    "CAR_GCN2counts_pred", "resid_d1", "resid_d2", "resid_d3", "resid_d4",
    "log_lik1", "log_lik2", "log_lik3", "log_lik4"};

// ---------------------------------------------------------------------------
// Variable names and shapes

TEST(VellicorNames, WorkedExampleGivesThe58ElementNamesInOrder) {
  // With 2 grid times, one observation of each kind and one prediction time, the blocks have 11, 6
  // + 2 + 2 + 13 = 23 and 16 + 8 = 24 elements, 58 in all.
  const model_ptr m = make_model(data_json(2, 1, 1, 1));
  const std::vector<std::string> expected = {
      "alpha", "beta", "mu", "delta", "lambda_WT", "lambda_N2KO", "nu", "M0N2",
      "sigma1", "sigma2", "sigma3",
      "y_hat.1.1", "y_hat.2.1", "y_hat.1.2", "y_hat.2.2", "y_hat.1.3", "y_hat.2.3",
      "CAR_GCcounts_mean.1", "CAR_MZcounts_mean.1", "CAR_GCN2counts_mean.1",
      "CAR_MZN2counts_mean.1",
      "parms.1", "parms.2", "parms.3", "parms.4", "parms.5", "parms.6", "parms.7",
      "init_cond.1", "init_cond.2", "init_cond.3", "CAR_GC0", "CAR_MZ0", "CAR_MZ0N2k0",
      "y_hat_pred.1.1", "y_hat_pred.1.2", "y_hat_pred.1.3",
      "y1_mean_pred.1", "y2_mean_pred.1", "y3_mean_pred.1", "y4_mean_pred.1",
      "FOtoCARMZ_pred.1", "MZtoCARMZ_pred.1", "FOtoCARGC_pred.1", "beta_pred.1",
      "alpha_pred.1", "CAR_MZcounts_pred.1", "CAR_GCcounts_pred.1",
      "CAR_MZN2counts_pred.1", "CAR_GCN2counts_pred.1",
      "resid_d1.1", "resid_d2.1", "resid_d3.1", "resid_d4.1",
      "log_lik1.1", "log_lik2.1", "log_lik3.1", "log_lik4.1"};
  ASSERT_EQ(expected.size(), 58u);
  EXPECT_EQ(element_names(*m, {true, true}), expected);

  std::vector<std::string> unconstrained;
  // The unconstrained names match the constrained ones because every parameter is a scalar whose
  // transform keeps its size.
  m->unconstrained_param_names(unconstrained, true, true);
  EXPECT_EQ(unconstrained, expected);

  const std::vector<std::string> parameters(expected.begin(), expected.begin() + 11);
  EXPECT_EQ(element_names(*m, {false, false}), parameters);
}

// For every flag pair at the example data: the name count follows the block
// sizes, the unconstrained names equal the constrained ones, the names group
// into exactly the variables of get_param_names with the element counts of
// get_dims, and the output row is as long as the name list.
TEST(VellicorNames, NamesDimsAndRowAgreeForEveryFlagPair) {
  const model_ptr m = example_model();
  const std::vector<double> u = truth_u();
  for (const flags& f : all_flag_pairs) {
    SCOPED_TRACE(flag_label(f));
    const std::vector<std::string> names = element_names(*m, f);
    // At the example sizes the transformed parameters take 30 + 54 + 36 + 13 = 133 positions and
    // the generated quantities 480 + 108 + 72 = 660, so the full row has 804. The 13 are seven
    // rates, three initial conditions and three scalars.
    const std::size_t expected_count = 11 + (f.tparams ? 3 * N + 2 * A + 2 * B + 13 : 0)
                                       + (f.gqs ? 16 * P + 4 * A + 4 * B : 0);
    EXPECT_EQ(names.size(), expected_count);

    std::vector<std::string> unconstrained;
    m->unconstrained_param_names(unconstrained, f.tparams, f.gqs);
    EXPECT_EQ(unconstrained, names);

    std::vector<std::string> variables;
    std::vector<std::vector<size_t>> dims;
    m->get_param_names(variables, f.tparams, f.gqs);
    m->get_dims(dims, f.tparams, f.gqs);
    ASSERT_EQ(variables.size(), dims.size());
    // Rebuilds the variable list from the element names: a new group starts whenever the part
    // before the first dot changes. A scalar has no dot, so its whole name is the base. A variable
    // of size 0 would leave no name to group, so this needs sizes above 0.
    std::vector<std::string> variables_of_names;
    std::vector<std::size_t> counts_of_names;
    for (const std::string& name : names) {
      const std::string base = name.substr(0, name.find('.'));
      if (variables_of_names.empty() || variables_of_names.back() != base) {
        variables_of_names.push_back(base);
        counts_of_names.push_back(0);
      }
      ++counts_of_names.back();
    }
    EXPECT_EQ(variables_of_names, variables);
    std::vector<std::size_t> counts_of_dims;
    for (const auto& d : dims) {
      // Starting from 1 makes a scalar, whose dimension list is empty, count as one element.
      std::size_t n = 1;
      for (size_t s : d) n *= s;
      counts_of_dims.push_back(n);
    }
    EXPECT_EQ(counts_of_names, counts_of_dims);

    EXPECT_EQ(row_of(*m, u, f).size(), names.size());
  }
}

TEST(VellicorNames, ElementNamesAreAppendedToTheCallersVector) {
  const model_ptr m = make_model(data_json(2, 1, 1, 1));
  const std::vector<std::string> once = element_names(*m, {true, true});
  // The two existing entries must survive, and the second call must add a full second copy. This
  // differs from get_param_names and get_dims, which replace what the vector held.
  std::vector<std::string> names = {"lp__", "accept_stat__"};
  m->constrained_param_names(names, true, true);
  m->constrained_param_names(names, true, true);
  ASSERT_EQ(names.size(), 2 + 2 * once.size());
  EXPECT_EQ(names[0], "lp__");
  EXPECT_EQ(names[1], "accept_stat__");
  EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.begin() + 2 + once.size()),
            once);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 2 + once.size(), names.end()), once);

  std::vector<std::string> unconstrained = {"x"};
  m->unconstrained_param_names(unconstrained, false, false);
  ASSERT_EQ(unconstrained.size(), 12u);
  EXPECT_EQ(unconstrained[0], "x");
  EXPECT_EQ(unconstrained[1], "alpha");
}

TEST(VellicorNames, MultiDigitIndicesAreWrittenInFullInLoopOrder) {
  // Sizes of 10 and more make two-digit indices appear, and the 12 by 3 solution shows which index
  // runs fastest. The 36 solution elements are followed by 11 GC means, so the first MZ mean sits
  // at 11 + 36 + 11.
  const model_ptr m = make_model(data_json(12, 11, 1, 10));
  const std::vector<std::string> names = element_names(*m, {true, true});
  // y_hat starts at position 11; rows run fastest.
  EXPECT_EQ(names[11 + 8], "y_hat.9.1");
  EXPECT_EQ(names[11 + 9], "y_hat.10.1");
  EXPECT_EQ(names[11 + 11], "y_hat.12.1");
  EXPECT_EQ(names[11 + 12], "y_hat.1.2");
  EXPECT_EQ(names[11 + 35], "y_hat.12.3");
  EXPECT_EQ(names[11 + 36 + 9], "CAR_GCcounts_mean.10");
  EXPECT_EQ(names[11 + 36 + 10], "CAR_GCcounts_mean.11");
  EXPECT_EQ(names[11 + 36 + 11], "CAR_MZcounts_mean.1");

  // Without the transformed parameters the generated quantities begin right after the 11
  // parameters. Ten prediction times by three states take 30 positions before the first mean.
  const std::vector<std::string> gq_names = element_names(*m, {false, true});
  EXPECT_EQ(gq_names[11], "y_hat_pred.1.1");
  EXPECT_EQ(gq_names[11 + 9], "y_hat_pred.10.1");
  EXPECT_EQ(gq_names[11 + 10], "y_hat_pred.1.2");
  EXPECT_EQ(gq_names[11 + 30 + 9], "y1_mean_pred.10");
  EXPECT_EQ(gq_names[11 + 30 + 10], "y2_mean_pred.1");
}

TEST(VellicorNames, GetParamNamesReplacesTheCallersContent) {
  const model_ptr m = make_model(data_json(3, 4, 5, 6));
  // Stale content goes in first, and each vector is reused from call to call, so a form that
  // appended instead of replacing would show up.
  std::vector<std::string> names = {"left", "over", "from", "before"};
  m->get_param_names(names);
  EXPECT_EQ(names, catalogue_names);
  m->get_param_names(names);
  EXPECT_EQ(names, catalogue_names);

  // The flagged forms give only the blocks asked for.
  const auto block = [&](std::size_t from, std::size_t to) {
    return std::vector<std::string>(catalogue_names.begin() + from,
                                    catalogue_names.begin() + to);
  };
  std::vector<std::string> expected = block(0, 11);
  m->get_param_names(names, false, false);
  EXPECT_EQ(names, expected);
  expected = block(0, 21);
  m->get_param_names(names, true, false);
  EXPECT_EQ(names, expected);
  expected = block(0, 11);
  const std::vector<std::string> gqs = block(21, 43);
  expected.insert(expected.end(), gqs.begin(), gqs.end());
  m->get_param_names(names, false, true);
  EXPECT_EQ(names, expected);
}

TEST(VellicorNames, GetDimsReplacesTheCallersContentWithTheShapes) {
  // Distinct sizes, so that a shape taken from the wrong size shows.
  const model_ptr m = make_model(data_json(3, 4, 5, 6));
  using dims_t = std::vector<std::vector<size_t>>;
  // Scalars have an empty dimension list, not a list holding 1.
  dims_t expected(11, std::vector<size_t>{});
  // In order: the solution on 3 times by 3 states, two means of 4, two means of 5, the 7 rates,
  // the 3 initial conditions and three scalars.
  const dims_t tparams = {{3, 3}, {4}, {4}, {5}, {5}, {7}, {3}, {}, {}, {}};
  dims_t gqs = {{6, 3}};
  // Four means, five derived rates and four simulated counts, each with one value per prediction
  // time.
  for (int k = 0; k < 13; ++k) gqs.push_back({6});
  // Residuals first, then log likelihoods; within each group the two series of 4 observations come
  // before the two of 5.
  for (size_t n : {4, 4, 5, 5, 4, 4, 5, 5}) gqs.push_back({n});

  dims_t all = expected;
  all.insert(all.end(), tparams.begin(), tparams.end());
  all.insert(all.end(), gqs.begin(), gqs.end());
  ASSERT_EQ(all.size(), 43u);

  dims_t dims = {{9, 9}, {1}};
  m->get_dims(dims);
  EXPECT_EQ(dims, all);
  m->get_dims(dims);
  EXPECT_EQ(dims, all);

  m->get_dims(dims, false, false);
  EXPECT_EQ(dims, expected);
  dims_t with_tparams = expected;
  with_tparams.insert(with_tparams.end(), tparams.begin(), tparams.end());
  m->get_dims(dims, true, false);
  EXPECT_EQ(dims, with_tparams);
  dims_t with_gqs = expected;
  with_gqs.insert(with_gqs.end(), gqs.begin(), gqs.end());
  m->get_dims(dims, false, true);
  EXPECT_EQ(dims, with_gqs);
}

// ---------------------------------------------------------------------------
// The output row

// Positions of the row at the example data, for every flag pair, against
// values computed independently of the row.
TEST(VellicorRow, LayoutAtTheExampleData) {
  const model_ptr m = example_model();
  const std::vector<double> u = truth_u();
  const std::vector<double> x = constrained_of(u);
  const std::vector<double> parms(x.begin(), x.begin() + 7);
  // The third state starts at exp(x[7]), and x[7] is itself the exponential of its unconstrained
  // value, so two exponentials lie between u[7] and the state.
  const std::vector<double> init_cond = {exp_11_5, exp_10_8, std::exp(x[7])};
  const std::vector<double> solve_time = from_data("example.data.json", "solve_time");
  const std::vector<double> ts_pred = from_data("example.data.json", "ts_pred");
  const std::vector<double> ti1 = from_data("example.data.json", "time_index1");
  const std::vector<double> ti2 = from_data("example.data.json", "time_index2");
  // The first grid time is left out because row 1 of the solution is the initial condition itself
  // and not something the solver returns.
  const auto y_hat = Vellicor_model_namespace::solve_ODE_sys(
      std::vector<double>(solve_time.begin() + 1, solve_time.end()), init_cond, parms,
      nullptr);
  const auto y_hat_pred = Vellicor_model_namespace::solve_ODE_sys(
      std::vector<double>(ts_pred.begin() + 1, ts_pred.end()), init_cond, parms, nullptr);
  // State c (1-based) of the data grid at row r (1-based): row 1 is init_cond.
  const auto state = [&](const std::vector<std::vector<double>>& sol, int r, int c) {
    // The solver's first row belongs to grid row 2, hence the shift by 2: grid row 3 is sol[1].
    // State numbers shift by 1 only.
    return r == 1 ? init_cond[c - 1] : sol[r - 2][c - 1];
  };

  for (const flags& f : all_flag_pairs) {
    SCOPED_TRACE(flag_label(f));
    const std::vector<double> row = row_of(*m, u, f);
    const std::size_t tp = 3 * N + 2 * A + 2 * B + 13;
    const std::size_t R = 11 + (f.tparams ? tp : 0) + (f.gqs ? 16 * P + 4 * A + 4 * B : 0);
    ASSERT_EQ(row.size(), R);
    for (int k = 0; k < 11; ++k) {
      EXPECT_EQ(row[k], x[k]) << "parameter " << k + 1;
    }
    if (f.tparams) {
      for (int j = 1; j <= 3; ++j) {
        for (int i = 1; i <= N; ++i) {
          // The matrix is stored column by column. With 10 times, y_hat[2,3] is at 11 + 2 * 10 + 1
          // = 32.
          EXPECT_EQ(row[11 + (j - 1) * N + (i - 1)], state(y_hat, i, j))
              << "y_hat[" << i << "," << j << "]";
        }
      }
      const std::size_t means = 11 + 3 * N;
      // The four mean blocks follow in the order GC, MZ, GCN2, MZN2. GC and GCN2 both read state
      // 1, while MZ reads state 2 and MZN2 reads state 3; the first pair looks up the time through
      // ti1, the second through ti2.
      for (int i = 1; i <= A; ++i) {
        EXPECT_EQ(row[means + i - 1], state(y_hat, int(ti1[i - 1]), 1));
        EXPECT_EQ(row[means + A + i - 1], state(y_hat, int(ti1[i - 1]), 2));
      }
      for (int i = 1; i <= B; ++i) {
        EXPECT_EQ(row[means + 2 * A + i - 1], state(y_hat, int(ti2[i - 1]), 1));
        EXPECT_EQ(row[means + 2 * A + B + i - 1], state(y_hat, int(ti2[i - 1]), 3));
      }
      // Start of the rates, 131 at the example sizes. The three initial conditions come after the
      // 7 rates, and then the same values again as separate scalars.
      const std::size_t p = 11 + 3 * N + 2 * A + 2 * B;
      EXPECT_EQ(std::vector<double>(row.begin() + p, row.begin() + p + 7), parms);
      EXPECT_EQ(std::vector<double>(row.begin() + p + 7, row.begin() + p + 10), init_cond);
      EXPECT_EQ(row[p + 10], exp_11_5);  // CAR_GC0
      EXPECT_EQ(row[p + 11], exp_10_8);  // CAR_MZ0
      EXPECT_EQ(row[p + 12], std::exp(x[7]));  // CAR_MZ0N2k0
    }
    if (f.gqs) {
      // 24 is the 11 parameters plus the 13 fixed-size transformed values. This gives 144 with the
      // transformed parameters and 11 without them.
      const std::size_t G = f.tparams ? 24 + 3 * N + 2 * A + 2 * B : 11;
      for (int j = 1; j <= 3; ++j) {
        for (int i = 1; i <= P; ++i) {
          EXPECT_EQ(row[G + (j - 1) * P + (i - 1)], state(y_hat_pred, i, j))
              << "y_hat_pred[" << i << "," << j << "]";
        }
      }
      for (int i = 1; i <= P; ++i) {
        EXPECT_EQ(row[G + 3 * P + i - 1], state(y_hat_pred, i, 1));  // y1_mean_pred
        EXPECT_EQ(row[G + 4 * P + i - 1], state(y_hat_pred, i, 2));  // y2_mean_pred
        EXPECT_EQ(row[G + 5 * P + i - 1], state(y_hat_pred, i, 1));  // y3_mean_pred
        EXPECT_EQ(row[G + 6 * P + i - 1], state(y_hat_pred, i, 3));  // y4_mean_pred
        const double E1 = time_factor(ts_pred[i - 1], x[6]) + 1;
        EXPECT_EQ(row[G + 10 * P + i - 1], x[1] / E1);  // beta_pred
        EXPECT_EQ(row[G + 11 * P + i - 1], x[0] / E1);  // alpha_pred
      }
      // The last value is log_lik4[B]; its mean is the N2KO MZ state at the
      // last observation's data time.
      const double m4 = state(y_hat, int(ti2[B - 1]), 3);
      const double y4 = from_data("example.data.json", "CAR_MZN2_counts")[B - 1];
      // The last position catches any shift that the earlier checks miss. It gets a tolerance
      // because the density is recomputed here with its own rounding, unlike the copied states
      // above.
      EXPECT_NEAR(row[R - 1], normal_log_density(std::log(y4), std::log(m4), x[10]), 1e-12);
    }
  }
}

TEST(VellicorRow, RowLongerThanItsLengthIsCutAndEigenRowIsResized) {
  const model_ptr m = make_model(data_json(2, 1, 1, 2));
  std::vector<double> u = truth_u();
  const std::vector<double> expected = row_of(*m, u, {true, true});
  // 11 parameters, 23 transformed values, and 16 * 2 + 8 = 40 generated ones.
  ASSERT_EQ(expected.size(), 11u + 23u + 40u);

  // Seeded like the generator inside row_of, so the simulated counts in both rows can be compared
  // exactly.
  rng_t rng(1234);
  std::vector<int> params_i;
  // Five positions too many, filled with a marker value; a row that was only overwritten would
  // keep five markers at its end.
  std::vector<double> row(expected.size() + 5, -7.0);
  m->write_array(rng, u, params_i, row, true, true, nullptr);
  EXPECT_EQ(row, expected);

  rng_t eigen_rng(1234);
  Eigen::VectorXd u_eigen = Eigen::Map<Eigen::VectorXd>(u.data(), u.size());
  // Starts too short, so this form has to grow the row where the one above shrinks it.
  Eigen::VectorXd eigen_row = Eigen::VectorXd::Constant(3, -7.0);
  m->write_array(eigen_rng, u_eigen, eigen_row, true, true, nullptr);
  EXPECT_EQ(std::vector<double>(eigen_row.data(), eigen_row.data() + eigen_row.size()),
            expected);
}

TEST(VellicorRow, ValuesAfterTheEleventhAreIgnored) {
  const model_ptr m = make_model(data_json(2, 1, 1, 2));
  std::vector<double> u = truth_u();
  const std::vector<double> expected = row_of(*m, u, {true, true});
  // Neither an ordinary extra value nor a NaN may change the result or raise an error.
  u.push_back(5.0);
  u.push_back(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(row_of(*m, u, {true, true}), expected);
}

// A failing statement: the std::vector row holds the blocks written before
// the failing phase and, elsewhere, its earlier values (NaN where the resize
// added it, never a number that was not computed); the Eigen row is
// unchanged; the generator keeps the draws made before the failure.
struct row_failure {
  const char* label;
  std::string data;
  flags f;
  std::vector<double> u;
  const std::type_info* type;
  std::string message;
  // Falls on a block boundary: 0, 11 for the parameters, or 34 with the transformed parameters of
  // the small data set. A block whose computation fails partway does not count.
  std::size_t written;  // positions written before the failure
  // Counts completed draws only, so a failing check before a draw adds nothing.
  int draws;            // standard normal draws made before the failure
};

// Works on a copy, which lets calls be nested to change several values and leaves the caller's
// vector as it was.
std::vector<double> with(std::vector<double> u, int k, double value) {
  u[k] = value;
  return u;
}

std::vector<row_failure> row_failures() {
  // Two prediction times are the fewest that leave the solver a time after the start row. The next
  // data set has one, so its list of solver times is empty and the solve throws.
  const std::string small = data_json(2, 1, 1, 2);
  const std::string one_prediction_time = data_json(2, 1, 1, 1);
  // Index 3 on a grid of 2 times; the lookup fails while the transformed parameters are being
  // computed, after the parameters have been written.
  const std::string outside_grid = data_json(2, 1, 1, 2, {{"time_index1", "[3]"}});
  const std::vector<double> u = truth_u();
  // The inner location is in the solving function and the outer one at the statement that called
  // it, which is why the text has two prefixes and two ranges.
  const std::string rk45_times_empty
      = "Exception: Exception: integrate_ode_rk45: times has size 0, but must have a "
        "non-zero size"
        + location_prefix + "line 53, column 5 to column 88)" + location_prefix
        + "line 173, column 3 to column 65)";
  const auto scale_zero = [](const char* where) {
    return std::string("Exception: normal_rng: Scale parameter is 0, but must be positive "
                       "finite!")
           + location_prefix + where;
  };
  const std::string index_3 =
      "Exception: array[uni, ...] index: accessing element out of range. index 3 out of "
      "range; expecting index to be between 1 and 2"
      + location_prefix + "line 124, column 4 to column 52)";
  // An unconstrained -800 underflows to a scale of exactly 0. Each prediction time draws GC with
  // sigma1, MZ with sigma2, GCN2 with sigma1 and MZN2 with sigma3, so a zero sigma2 fails after
  // one draw and a zero sigma3 after three. exp(709) is still finite and gets past the solver's
  // input check, while exp(710) is infinite and is rejected there.
  return {
      {"numPred 1, both flags", one_prediction_time, {true, true}, u,
       &typeid(std::invalid_argument), rk45_times_empty, 11 + 23, 0},
      {"numPred 1, generated quantities only", one_prediction_time, {false, true}, u,
       &typeid(std::invalid_argument), rk45_times_empty, 11, 0},
      {"sigma1 0 at the first draw", small, {true, true}, with(u, 8, -800.0),
       &typeid(std::domain_error), scale_zero("line 179, column 5 to column 74)"),
       11 + 23, 0},
      {"sigma2 0 at the second draw", small, {false, true}, with(u, 9, -800.0),
       &typeid(std::domain_error), scale_zero("line 182, column 5 to column 74)"), 11, 1},
      {"sigma3 0 at the fourth draw", small, {true, true}, with(u, 10, -800.0),
       &typeid(std::domain_error), scale_zero("line 189, column 5 to column 76)"),
       11 + 23, 3},
      // An alpha so large that the GC state's derivative overflows: the
      // solution is NaN after the start, so the first draw at the second
      // prediction time meets a NaN location after four draws.
      {"NaN mean at the fifth draw", small, {true, true}, with(u, 0, 709.0),
       &typeid(std::domain_error),
       "Exception: normal_rng: Location parameter is nan, but must be finite!"
           + location_prefix + "line 179, column 5 to column 74)",
       11 + 23, 4},
      {"infinite alpha", small, {true, true}, with(u, 0, 710.0),
       &typeid(std::domain_error),
       "Exception: Exception: integrate_ode_rk45: ode parameters and data[1] is inf, but "
       "must be finite!"
           + location_prefix + "line 53, column 5 to column 88)" + location_prefix
           + "line 121, column 2 to column 62)",
       11, 0},
      {"time index outside the data grid", outside_grid, {true, true}, u,
       &typeid(std::out_of_range), index_3, 11, 0},
      {"ten unconstrained values", small, {true, true},
       std::vector<double>(u.begin(), u.begin() + 10), &typeid(std::runtime_error),
       "Exception: no more scalars to read" + location_prefix
           + "line 87, column 2 to column 25)",
       0, 0},
  };
}

TEST(VellicorRow, FailingStatementLeavesTheBlocksWrittenBeforeIt) {
  for (const row_failure& c : row_failures()) {
    SCOPED_TRACE(c.label);
    const model_ptr m = make_model(c.data);
    // The full length the row would have on success; the std::vector row has it even when the call
    // fails.
    const std::size_t R = element_names(*m, c.f).size();
    // What the written blocks hold: the row of a successful call without the
    // generated quantities (parameters, then transformed parameters).
    const std::vector<double> written_values
        = c.written > 0 ? row_of(*m, c.u, {c.written > 11, false}) : std::vector<double>{};

    // Caller's row already R long: unwritten positions keep their values.
    {
      // Both generators start in the same state; only the first is given to the model, and the
      // second replays the expected draws.
      rng_t rng(99), reference(99);
      std::vector<double> u = c.u;
      std::vector<int> params_i;
      // The marker lets the loop below tell a position that was left alone from one that was
      // overwritten, even by NaN.
      std::vector<double> row(R, -7.0);
      const caught e = catch_of(
          [&] { m->write_array(rng, u, params_i, row, c.f.tparams, c.f.gqs, nullptr); });
      ASSERT_NE(e.type, nullptr) << "no exception";
      EXPECT_TRUE(*e.type == *c.type) << e.type->name();
      EXPECT_EQ(unsigned_nan(e.text), c.message);
      ASSERT_EQ(row.size(), R);
      for (std::size_t k = 0; k < R; ++k) {
        const double expected = k < c.written ? written_values[k] : -7.0;
        // NaN never equals itself, so matching NaNs need their own test. They do occur: the case
        // with the overflowing derivative writes a NaN solution into the transformed parameters
        // before its draws begin.
        EXPECT_TRUE(row[k] == expected || (std::isnan(row[k]) && std::isnan(expected)))
            << "position " << k << ": " << row[k] << ", expected " << expected;
      }
      // Comparing states after the replay fails for a missing draw as well as for an extra one.
      for (int d = 0; d < c.draws; ++d) standard_normal(reference);
      EXPECT_TRUE(rng == reference) << "generator advanced by other than " << c.draws
                                    << " draws";
    }
    // Empty caller's row, as the sampler passes it: the written blocks, then
    // NaN in every position added by the resize.
    {
      rng_t rng(99);
      std::vector<double> u = c.u;
      std::vector<int> params_i;
      std::vector<double> row;
      const caught e = catch_of(
          [&] { m->write_array(rng, u, params_i, row, c.f.tparams, c.f.gqs, nullptr); });
      EXPECT_EQ(unsigned_nan(e.text), c.message);
      ASSERT_EQ(row.size(), R);
      for (std::size_t k = 0; k < c.written; ++k) {
        EXPECT_TRUE(row[k] == written_values[k]
                    || (std::isnan(row[k]) && std::isnan(written_values[k])))
            << "position " << k;
      }
      // With no earlier value to keep, unwritten positions must read as NaN, so that a failed row
      // cannot pass for a computed one.
      for (std::size_t k = c.written; k < R; ++k) {
        EXPECT_TRUE(std::isnan(row[k])) << "position " << k << ": " << row[k];
      }
    }
    // Eigen row: unchanged, length included.
    {
      rng_t rng(99);
      Eigen::VectorXd u = Eigen::Map<const Eigen::VectorXd>(c.u.data(), c.u.size());
      Eigen::VectorXd row(3);
      // Neither the length nor the values match any real row, so even a resize before the failure
      // would show.
      row << 1.5, -2.5, 3.5;
      const caught e
          = catch_of([&] { m->write_array(rng, u, row, c.f.tparams, c.f.gqs, nullptr); });
      EXPECT_EQ(unsigned_nan(e.text), c.message);
      ASSERT_EQ(row.size(), 3);
      EXPECT_EQ(row[0], 1.5);
      EXPECT_EQ(row[1], -2.5);
      EXPECT_EQ(row[2], 3.5);
    }
  }
}

// Without generated quantities the prediction grid is not solved, and with
// both flags false no solution is computed at all.
TEST(VellicorRow, SolutionsRunOnlyForTheBlocksAsked) {
  const model_ptr no_prediction_times = make_model(data_json(2, 1, 1, 1));
  // One prediction time makes the prediction solve throw, as the failure table shows, so getting
  // 34 values back means that solve was not attempted.
  EXPECT_EQ(row_of(*no_prediction_times, truth_u(), {true, false}).size(), 34u);

  // Either of two things would make a data solve fail here: the grid has no time after its start,
  // and alpha is infinite. Only a call that skips the solve returns normally.
  const model_ptr no_data_times = make_model(data_json(1, 1, 1, 1));
  const std::vector<double> infinite_alpha = with(truth_u(), 0, 710.0);
  std::vector<double> row;
  ASSERT_NO_THROW(row = row_of(*no_data_times, infinite_alpha, {false, false}));
  ASSERT_EQ(row.size(), 11u);
  // Writing the parameters does not check that they are finite, so the overflowed alpha appears in
  // the row and the other ten values are unaffected.
  EXPECT_EQ(row[0], std::numeric_limits<double>::infinity());
  const std::vector<double> x = constrained_of(truth_u());
  EXPECT_EQ(std::vector<double>(row.begin() + 1, row.end()),
            std::vector<double>(x.begin() + 1, x.end()));
}

// ---------------------------------------------------------------------------
// Random draws

TEST(VellicorDraws, SimulatedCountsUseFourStandardNormalsPerTimeInOrder) {
  const model_ptr m = example_model();
  const std::vector<double> u = truth_u();
  const std::vector<double> x = constrained_of(u);
  const double sigma1 = x[8], sigma2 = x[9], sigma3 = x[10];
  for (unsigned seed : {1u, 20240611u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Same seed, separate objects: the row is produced first and the reference then repeats its
    // draws one prediction time after another.
    rng_t rng(seed), reference(seed);
    const std::vector<double> row = row_of(*m, u, {false, true}, rng);
    const std::size_t G = 11;
    for (int i = 1; i <= P; ++i) {
      SCOPED_TRACE("prediction time " + std::to_string(i));
      const double y1 = row[G + 3 * P + i - 1], y2 = row[G + 4 * P + i - 1];
      const double y3 = row[G + 5 * P + i - 1], y4 = row[G + 6 * P + i - 1];
      // Drawn GC, MZ, GCN2, MZN2; written MZ, GC, MZN2, GCN2.
      const double z_gc = standard_normal(reference);
      const double z_mz = standard_normal(reference);
      const double z_gcn2 = standard_normal(reference);
      const double z_mzn2 = standard_normal(reference);
      // Each count is the exponential of a normal draw around the log mean. GC and GCN2 share
      // sigma1 but use separate draws. A few units in the last place are allowed, because scaling
      // and shifting the draw may round differently here.
      EXPECT_DOUBLE_EQ(row[G + 12 * P + i - 1], std::exp(std::log(y2) + sigma2 * z_mz));
      EXPECT_DOUBLE_EQ(row[G + 13 * P + i - 1], std::exp(std::log(y1) + sigma1 * z_gc));
      EXPECT_DOUBLE_EQ(row[G + 14 * P + i - 1], std::exp(std::log(y4) + sigma3 * z_mzn2));
      EXPECT_DOUBLE_EQ(row[G + 15 * P + i - 1], std::exp(std::log(y3) + sigma1 * z_gcn2));
    }
    EXPECT_TRUE(rng == reference) << "the stage made other than " << 4 * P << " draws";
  }
}

TEST(VellicorDraws, SimulatedCountsOverflowAndUnderflowWithoutError) {
  const model_ptr m = example_model();
  // With so large a scale, any draw that is not vanishingly small pushes the exponent far beyond
  // what a double can hold in one direction or the other.
  const std::vector<double> u = with(truth_u(), 9, 700.0);  // sigma2 about 1e304
  std::vector<double> row;
  ASSERT_NO_THROW(row = row_of(*m, u, {false, true}));
  int overflowed = 0, underflowed = 0;
  for (int i = 0; i < P; ++i) {
    const double count = row[11 + 12 * P + i];  // CAR_MZcounts_pred
    overflowed += count == std::numeric_limits<double>::infinity();
    underflowed += count == 0.0;
  }
  // A NaN or an ordinary count would be in neither tally, so the sum proves that each value is
  // infinity or 0. The fixed seed in row_of makes the split between them repeatable.
  EXPECT_EQ(overflowed + underflowed, P);
  EXPECT_GT(overflowed, 0);
  EXPECT_GT(underflowed, 0);
}

TEST(VellicorDraws, GeneratorIsUntouchedWithoutGeneratedQuantities) {
  const model_ptr m = example_model();
  for (const flags& f : {flags{false, false}, flags{true, false}}) {
    SCOPED_TRACE(flag_label(f));
    // Equal seeds mean equal states, so a single draw by the call would make the two differ.
    rng_t rng(7), untouched(7);
    row_of(*m, truth_u(), f, rng);
    EXPECT_TRUE(rng == untouched);
  }
}

TEST(VellicorDraws, SameGeneratorStateGivesIdenticalRows) {
  const model_ptr m = example_model();
  rng_t rng(5);
  standard_normal(rng);  // any state, not only a fresh one
  // Copies the state after the first draw, so both calls start from the same place partway through
  // a sequence.
  rng_t copy = rng;
  const std::vector<double> first = row_of(*m, truth_u(), {true, true}, rng);
  const std::vector<double> second = row_of(*m, truth_u(), {true, true}, copy);
  EXPECT_EQ(first, second);
  // A later call from the advanced state draws other counts.
  const std::vector<double> third = row_of(*m, truth_u(), {true, true}, rng);
  // Position of the first simulated MZ count: 144 at the example sizes, plus 12 blocks of 30,
  // which is 504. Positions before it do not depend on the draws.
  const std::size_t counts = 24 + 3 * N + 2 * A + 2 * B + 12 * P;
  EXPECT_NE(first[counts], third[counts]);
}

// ---------------------------------------------------------------------------
// Deterministic generated quantities

TEST(VellicorGeneratedQuantities, DerivedValuesFollowTheirEquations) {
  const model_ptr m = example_model();
  const std::vector<double> u = truth_u();
  const std::vector<std::string> names = element_names(*m, {true, true});
  const std::vector<double> row = row_of(*m, u, {true, true});
  // Looking up a name that is not in this map quietly inserts 0, so a misspelled name shows up as
  // a wrong value and not as an error.
  std::map<std::string, double> v = by_name(names, row);
  const double alpha = v["alpha"], beta = v["beta"], mu = v["mu"], nu = v["nu"];
  const double sigma1 = v["sigma1"], sigma2 = v["sigma2"], sigma3 = v["sigma3"];
  const std::vector<double> ts_pred = from_data("example.data.json", "ts_pred");

  // Row 1 of the prediction grid is the start state, whatever ts_pred[1] is.
  EXPECT_EQ(v["y_hat_pred.1.1"], exp_11_5);
  EXPECT_EQ(v["y_hat_pred.1.2"], exp_10_8);
  EXPECT_EQ(v["y_hat_pred.1.3"], std::exp(v["M0N2"]));
  // Holds because the example's prediction grid starts at time 4, where the factor plus 1 is
  // exactly 2.
  EXPECT_EQ(v["beta_pred.1"], beta / 2);
  EXPECT_EQ(v["alpha_pred.1"], alpha / 2);

  for (int i = 1; i <= P; ++i) {
    SCOPED_TRACE("prediction time " + std::to_string(i));
    const double t = ts_pred[i - 1];
    const double y1 = v[idx("y_hat_pred", i, 1)], y2 = v[idx("y_hat_pred", i, 2)];
    EXPECT_EQ(v[idx("y1_mean_pred", i)], y1);
    EXPECT_EQ(v[idx("y2_mean_pred", i)], y2);
    EXPECT_EQ(v[idx("y3_mean_pred", i)], y1);
    EXPECT_EQ(v[idx("y4_mean_pred", i)], v[idx("y_hat_pred", i, 3)]);
    // Added to 1 below, then used as a divisor. Larger values shrink both rates, and an infinite
    // one would make them 0.
    const double E = time_factor(t, nu);
    const double beta_pred = beta / (E + 1), alpha_pred = alpha / (E + 1);
    EXPECT_EQ(v[idx("beta_pred", i)], beta_pred);
    EXPECT_EQ(v[idx("alpha_pred", i)], alpha_pred);
    // Exact equality holds only with the same order of operations, so the parentheses in these
    // three ratios must stay. The first two divide by the MZ state, the third by the GC state.
    EXPECT_EQ(v[idx("FOtoCARMZ_pred", i)], (theta_FO(t) * mu) / y2);
    EXPECT_EQ(v[idx("MZtoCARMZ_pred", i)], (beta_pred * theta_MZ(t)) / y2);
    EXPECT_EQ(v[idx("FOtoCARGC_pred", i)], (alpha_pred * theta_FO(t)) / y1);
  }

  // Ties the name of an observed variable to its mean, residual and log likelihood blocks and to
  // the scale that applies to it.
  struct series {
    const char* counts;
    const char* mean;
    const char* resid;
    const char* log_lik;
    double sigma;
  };
  const series all[] = {
      {"CAR_GC_counts", "CAR_GCcounts_mean", "resid_d1", "log_lik1", sigma1},
      {"CAR_MZ_counts", "CAR_MZcounts_mean", "resid_d2", "log_lik2", sigma2},
      {"CAR_GCN2_counts", "CAR_GCN2counts_mean", "resid_d3", "log_lik3", sigma1},
      {"CAR_MZN2_counts", "CAR_MZN2counts_mean", "resid_d4", "log_lik4", sigma3},
  };
  for (const series& s : all) {
    SCOPED_TRACE(s.resid);
    const std::vector<double> counts = from_data("example.data.json", s.counts);
    for (std::size_t i = 1; i <= counts.size(); ++i) {
      const double mean = v[idx(s.mean, int(i))];
      const double y = std::log(counts[i - 1]);
      // The residual is taken on the log scale: observed minus predicted, so an observation above
      // its mean is positive.
      EXPECT_EQ(v[idx(s.resid, int(i))], y - std::log(mean)) << i;
      const double expected = normal_log_density(y, std::log(mean), s.sigma);
      // The tolerance is relative to the expected value, since the terms of the density may be
      // combined in another order.
      EXPECT_NEAR(v[idx(s.log_lik, int(i))], expected, 1e-12 * std::abs(expected)) << i;
    }
  }
}

TEST(VellicorGeneratedQuantities, NanFirstPredictionTimeGivesNanRatesWithoutError) {
  // The first prediction time is not passed to the solver, so a NaN there escapes the check on
  // solver times and reaches only the formulas that use the time directly.
  const model_ptr m = make_model(data_json(2, 1, 1, 2, {{"ts_pred", "[NaN, 6.5]"}}));
  const std::vector<std::string> names = element_names(*m, {false, true});
  std::map<std::string, double> v;
  // The assignment sits inside the macro so that v, declared outside, can still be read
  // afterwards.
  ASSERT_NO_THROW(v = by_name(names, row_of(*m, truth_u(), {false, true})));
  for (const char* rate :
       {"beta_pred.1", "alpha_pred.1", "FOtoCARMZ_pred.1", "MZtoCARMZ_pred.1",
        "FOtoCARGC_pred.1"}) {
    EXPECT_TRUE(std::isnan(v[rate])) << rate;
  }
  // Comes from the initial condition and not from the time, so it stays an ordinary number.
  EXPECT_EQ(v["y1_mean_pred.1"], exp_11_5);
  EXPECT_FALSE(std::isnan(v["alpha_pred.2"]));
}

TEST(VellicorGeneratedQuantities, ZeroObservedCountGivesMinusInfinityWithoutError) {
  // log(0) is minus infinity. The residual keeps it, and squaring it in the density gives minus
  // infinity again instead of NaN, because the mean and scale are finite.
  const model_ptr m = make_model(data_json(2, 1, 1, 2, {{"CAR_MZN2_counts", "[0]"}}));
  const std::vector<std::string> names = element_names(*m, {false, true});
  std::map<std::string, double> v;
  ASSERT_NO_THROW(v = by_name(names, row_of(*m, truth_u(), {false, true})));
  EXPECT_EQ(v["resid_d4.1"], -std::numeric_limits<double>::infinity());
  EXPECT_EQ(v["log_lik4.1"], -std::numeric_limits<double>::infinity());
  // The other series with a single observation stays finite, so the zero count affects only its
  // own terms.
  EXPECT_TRUE(std::isfinite(v["log_lik3.1"]));
}

// ---------------------------------------------------------------------------
// unconstrain_array

TEST(VellicorUnconstrainArray, FreesLikeTransformInits) {
  const model_ptr m = example_model();
  const std::vector<double> x = model_test::example_truth();
  const std::vector<double> expected = model_test::unconstrained(x);

  // Two elements too long, so the call has to shorten it as well as overwrite it; the Eigen vector
  // below starts too short instead.
  std::vector<double> freed = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0,
                               12.0, 13.0};
  m->unconstrain_array(x, freed, nullptr);
  EXPECT_EQ(freed, expected);

  Eigen::VectorXd x_eigen = Eigen::Map<const Eigen::VectorXd>(x.data(), x.size());
  Eigen::VectorXd freed_eigen = Eigen::VectorXd::Zero(2);
  m->unconstrain_array(x_eigen, freed_eigen, nullptr);
  EXPECT_EQ(std::vector<double>(freed_eigen.data(), freed_eigen.data() + freed_eigen.size()),
            expected);

  // Here the values are found by name in the JSON, while unconstrain_array takes them by position;
  // equal results tie the two orders together.
  stan::json::json_data inits
      = json_context(model_test::read_file(model_test::example_path("example.truth.json")));
  std::vector<int> params_i;
  std::vector<double> from_inits;
  m->transform_inits(inits, params_i, from_inits, nullptr);
  EXPECT_EQ(freed, from_inits);

  // Constrained values after the 11th are not read.
  std::vector<double> longer = x;
  // A negative value would break a lower bound of 0 if it were read, so success also shows that it
  // is ignored.
  longer.push_back(-1.0);
  m->unconstrain_array(longer, freed, nullptr);
  EXPECT_EQ(freed, expected);
}

TEST(VellicorUnconstrainArray, FailsWithTheMessagesOfTransformInits) {
  const model_ptr m = example_model();
  const std::vector<double> x = model_test::example_truth();
  struct failure {
    const char* label;
    std::vector<double> values;
    std::string message;
  };
  const std::string lb = "Exception: lb_free: Lower bounded variable is ";
  const std::string start = " (found before start of program)";
  // The last case fails against a moving bound: lambda_N2KO may not be below lambda_WT, so 0.2 is
  // reported against 0.300000 and not against 0. The offending value is printed in short form and
  // the bound with six decimals.
  const failure failures[] = {
      {"negative alpha", with(x, 0, -0.5),
       lb + "-0.5, but must be greater than or equal to 0.000000" + start},
      {"NaN sigma1", with(x, 8, std::numeric_limits<double>::quiet_NaN()),
       lb + "nan, but must be greater than or equal to 0.000000" + start},
      {"lambda_N2KO below lambda_WT", with(with(x, 4, 0.3), 5, 0.2),
       lb + "0.2, but must be greater than or equal to 0.300000" + start},
  };
  for (const failure& c : failures) {
    SCOPED_TRACE(c.label);
    std::vector<double> freed;
    EXPECT_EQ(model_test::thrown_message<std::domain_error>(
                  [&] { m->unconstrain_array(c.values, freed, nullptr); }),
              c.message);
    // Copies the same 11 values, so both vector types have to fail with the same text.
    Eigen::VectorXd values = Eigen::Map<const Eigen::VectorXd>(c.values.data(), 11);
    Eigen::VectorXd freed_eigen;
    EXPECT_EQ(model_test::thrown_message<std::domain_error>(
                  [&] { m->unconstrain_array(values, freed_eigen, nullptr); }),
              c.message);

    // transform_inits on the same values gives the same text.
    std::string json = "{";
    for (int k = 0; k < 11; ++k) {
      std::ostringstream value;
      value.precision(17);
      value << c.values[k];
      // How a stream spells NaN depends on the platform, so the spelling the JSON reader accepts
      // is written out.
      const std::string text = std::isnan(c.values[k]) ? "NaN" : value.str();
      json += (k ? ", \"" : "\"") + model_test::parameter_names()[k] + "\": " + text;
    }
    stan::json::json_data inits = json_context(json + "}");
    std::vector<int> params_i;
    std::vector<double> from_inits;
    EXPECT_EQ(model_test::thrown_message<std::domain_error>(
                  [&] { m->transform_inits(inits, params_i, from_inits, nullptr); }),
              c.message);
  }

  std::vector<double> freed;
  // Running out of values is a different error type from breaking a bound, so catching
  // std::domain_error here would not match.
  EXPECT_EQ(model_test::thrown_message<std::runtime_error>([&] {
              m->unconstrain_array(std::vector<double>(x.begin(), x.begin() + 10), freed,
                                   nullptr);
            }),
            "Exception: no more scalars to read" + start);
}

}  // namespace
