// Unit tests of the argument tree: defaults and their echo, the parser's
// placement rules, value checks with their error texts, and help.

#include "arguments.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cmdstan::ArgumentTree;
using Outcome = ArgumentTree::Outcome;

struct Parsed {
  Outcome outcome;
  std::string out;
  std::string err;
};

Parsed parse(ArgumentTree& tree, const std::vector<std::string>& words) {
  std::ostringstream out, err;
  Outcome o = tree.parse(words, "./prog", out, err);
  return {o, out.str(), err.str()};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines)
    s += l + "\n";
  return s;
}

TEST(ArgumentEcho, DefaultsOfTheWholeTree) {
  ArgumentTree tree;
  ASSERT_EQ(parse(tree, {"sample"}).outcome, Outcome::Run);
  const std::string expected = R"(method = sample
  sample
    num_samples = 1000 (Default)
    num_warmup = 1000 (Default)
    save_warmup = 0 (Default)
    thin = 1 (Default)
    adapt
      engaged = 1 (Default)
      gamma = 0.050000000000000003 (Default)
      delta = 0.80000000000000004 (Default)
      kappa = 0.75 (Default)
      t0 = 10 (Default)
      init_buffer = 75 (Default)
      term_buffer = 50 (Default)
      window = 25 (Default)
    algorithm = hmc (Default)
      hmc
        engine = nuts (Default)
          nuts
            max_depth = 10 (Default)
        metric = diag_e (Default)
          diag_e
        metric_file =  (Default)
        stepsize = 1 (Default)
        stepsize_jitter = 0 (Default)
    num_chains = 1 (Default)
id = 1 (Default)
data
  file =  (Default)
init = 2 (Default)
random
  seed = -1 (Default)
output
  file = output.csv (Default)
  diagnostic_file =  (Default)
  refresh = 100 (Default)
  sig_figs = -1 (Default)
  profile_file = profile.csv (Default)
num_threads = 1 (Default)
)";
  EXPECT_EQ(joined(tree.echo_lines()), expected);
}

// The subtree echoed for each method and list element, with its defaults.
TEST(ArgumentEcho, MethodSubtrees) {
  struct Case {
    std::vector<std::string> words;
    std::string expected;  // the lines before "id = ..."
  };
  const std::vector<Case> cases = {
      {{"optimize"}, R"(method = optimize
  optimize
    algorithm = lbfgs (Default)
      lbfgs
        init_alpha = 0.001 (Default)
        tol_obj = 9.9999999999999998e-13 (Default)
        tol_rel_obj = 10000 (Default)
        tol_grad = 1e-08 (Default)
        tol_rel_grad = 10000000 (Default)
        tol_param = 1e-08 (Default)
        history_size = 5 (Default)
    iter = 2000 (Default)
    save_iterations = 0 (Default)
)"},
      {{"optimize", "algorithm=newton"}, R"(method = optimize
  optimize
    algorithm = newton
      newton
    iter = 2000 (Default)
    save_iterations = 0 (Default)
)"},
      {{"method=variational"}, R"(method = variational
  variational
    algorithm = meanfield (Default)
      meanfield
    iter = 10000 (Default)
    grad_samples = 1 (Default)
    elbo_samples = 100 (Default)
    eta = 1 (Default)
    adapt
      engaged = 1 (Default)
      iter = 50 (Default)
    tol_rel_obj = 0.01 (Default)
    eval_elbo = 100 (Default)
    output_samples = 1000 (Default)
)"},
      {{"diagnose"}, R"(method = diagnose
  diagnose
    test = gradient (Default)
      gradient
        epsilon = 9.9999999999999995e-07 (Default)
        error = 9.9999999999999995e-07 (Default)
)"},
      {{"generate_quantities", "fitted_params=fit.csv"},
       R"(method = generate_quantities
  generate_quantities
    fitted_params = fit.csv
)"},
      {{"sample", "algorithm=hmc", "engine=static"}, R"(    algorithm = hmc
      hmc
        engine = static
          static
            int_time = 6.2831853071795862 (Default)
)"},
      {{"sample", "algorithm=fixed_param"}, R"(    algorithm = fixed_param
      fixed_param
    num_chains = 1 (Default)
)"},
  };
  for (const Case& c : cases) {
    ArgumentTree tree;
    ASSERT_EQ(parse(tree, c.words).outcome, Outcome::Run) << c.words[0];
    const std::string echo = joined(tree.echo_lines());
    EXPECT_NE(echo.find(c.expected), std::string::npos)
        << "expected\n" << c.expected << "in\n" << echo;
  }
}

TEST(ArgumentEcho, GivenValuesAreShownParsedAndUnmarked) {
  struct Case {
    std::vector<std::string> words;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"sample", "adapt", "delta=0.9"}, "      delta = 0.90000000000000002"},
      {{"sample", "num_samples=010"}, "    num_samples = 10"},
      {{"sample", "num_samples=+7"}, "    num_samples = 7"},
      {{"sample", "save_warmup=true"}, "    save_warmup = 1"},
      {{"sample", "adapt", "engaged=false"}, "      engaged = 0"},
      {{"sample", "algorithm=hmc", "stepsize=.25"}, "        stepsize = 0.25"},
      {{"optimize", "algorithm=bfgs", "tol_obj=1e-3"},
       "        tol_obj = 0.001"},
      {{"sample", "output", "file=draws.csv"}, "  file = draws.csv"},
      {{"sample", "init=0"}, "init = 0"},
      {{"sample", "random", "seed=4294967295"}, "  seed = 4294967295"},
      {{"sample", "method=sample"}, "method = sample"},
  };
  for (const Case& c : cases) {
    ArgumentTree tree;
    ASSERT_EQ(parse(tree, c.words).outcome, Outcome::Run) << c.line;
    const std::string echo = "\n" + joined(tree.echo_lines());
    EXPECT_NE(echo.find("\n" + c.line + "\n"), std::string::npos)
        << c.line << "\nin\n" << echo;
  }
}

// A word is looked up among the arguments of the group it follows, then
// outwards; "method=" may be left out, anywhere at the top level.
TEST(ArgumentParser, WordsFitTheTreeWhereTheyAppear) {
  ArgumentTree tree;
  Parsed p = parse(tree, {"data", "file=d.json", "sample", "num_samples=3",
                          "adapt", "delta=0.95", "num_warmup=7",
                          "algorithm=hmc", "engine=nuts", "max_depth=4",
                          "metric=dense_e", "output", "file=o.csv",
                          "refresh=5", "id=3"});
  ASSERT_EQ(p.outcome, Outcome::Run) << p.err;
  EXPECT_EQ(tree.get_list("method"), "sample");
  EXPECT_EQ(tree.get_string("data.file"), "d.json");
  EXPECT_EQ(tree.get_int("method.sample.num_samples"), 3);
  EXPECT_EQ(tree.get_int("method.sample.num_warmup"), 7);
  EXPECT_DOUBLE_EQ(tree.get_real("method.sample.adapt.delta"), 0.95);
  EXPECT_EQ(tree.get_int("method.sample.algorithm.hmc.engine.nuts.max_depth"),
            4);
  EXPECT_EQ(tree.get_list("method.sample.algorithm.hmc.metric"), "dense_e");
  EXPECT_EQ(tree.get_string("output.file"), "o.csv");
  EXPECT_EQ(tree.get_int("output.refresh"), 5);
  EXPECT_EQ(tree.get_int("id"), 3);
  EXPECT_FALSE(tree.at("method.sample.thin").given);
  EXPECT_TRUE(tree.at("method.sample.num_samples").given);
}

TEST(ArgumentParser, BoundaryValuesAreAccepted) {
  const std::vector<std::vector<std::string>> cases = {
      {"sample", "num_samples=0"},
      {"sample", "adapt", "delta=1e-9"},
      {"sample", "algorithm=hmc", "stepsize_jitter=1"},
      {"sample", "algorithm=hmc", "stepsize_jitter=0"},
      {"sample", "random", "seed=0"},
      {"sample", "random", "seed=-1"},
      {"sample", "output", "sig_figs=18"},
      {"sample", "output", "sig_figs=0"},
      {"sample", "output", "refresh=0"},
      {"sample", "adapt", "init_buffer=0"},
      {"sample", "adapt", "window=4294967295"},
      {"optimize", "algorithm=lbfgs", "tol_grad=0"},
      {"variational", "tol_rel_obj=0"},
      {"sample", "id=0"},
      {"sample", "init=anything.json"},
  };
  for (const auto& words : cases) {
    ArgumentTree tree;
    Parsed p = parse(tree, words);
    EXPECT_EQ(p.outcome, Outcome::Run) << words.back() << ": " << p.err;
  }
}

TEST(ArgumentParser, ErrorsNameTheWordAndTheValidValues) {
  const std::string failed
      = "Failed to parse command arguments, cannot run model.\n";
  auto misplaced = [&](const std::string& w) {
    return w + " is either mistyped or misplaced.\n" + failed;
  };
  auto invalid = [&](const std::string& v, const std::string& name,
                     const std::string& valid) {
    return v + " is not a valid value for \"" + name + "\"\n  Valid values: "
           + valid + "\n" + failed;
  };
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"sample", "foo=1"}, misplaced("foo=1")},
      {{"bogus"}, misplaced("bogus")},
      // members of a closed group cannot follow its parent's members
      {{"sample", "adapt", "delta=0.9", "num_samples=2", "engaged=0"},
       misplaced("engaged=0")},
      {{"optimize", "num_samples=10"}, misplaced("num_samples=10")},
      {{"sample", "algorithm=fixed_param", "max_depth=3"},
       misplaced("max_depth=3")},
      {{"sample", "algorithm=hmc", "engine=nuts", "int_time=1"},
       misplaced("int_time=1")},
      {{"adapt"}, misplaced("adapt")},
      {{"sample", "adapt=1"}, misplaced("adapt=1")},
      {{"sample", "num_samples"}, misplaced("num_samples")},
      {{"sample", "hmc"}, misplaced("hmc")},
      {{"sample", "num_samples=-1"},
       invalid("-1", "num_samples", "0 <= num_samples")},
      {{"sample", "num_samples=1.5"},
       invalid("1.5", "num_samples", "0 <= num_samples")},
      {{"sample", "num_samples="}, invalid("", "num_samples", "0 <= num_samples")},
      {{"sample", "num_samples=99999999999"},
       invalid("99999999999", "num_samples", "0 <= num_samples")},
      {{"sample", "thin=0"}, invalid("0", "thin", "0 < thin")},
      {{"sample", "save_warmup=2"}, invalid("2", "save_warmup", "[0, 1]")},
      {{"sample", "adapt", "delta=1"}, invalid("1", "delta", "0 < delta < 1")},
      {{"sample", "adapt", "gamma=abc"}, invalid("abc", "gamma", "0 < gamma")},
      {{"sample", "adapt", "window=-1"}, invalid("-1", "window", "0 <= window")},
      {{"sample", "algorithm=hmc", "stepsize_jitter=1.5"},
       invalid("1.5", "stepsize_jitter", "0 <= stepsize_jitter <= 1")},
      {{"sample", "algorithm=nuts"},
       invalid("nuts", "algorithm", "hmc, fixed_param")},
      {{"method=foo"},
       invalid("foo", "method",
               "sample, optimize, variational, diagnose, generate_quantities")},
      {{"num_threads=2"}, invalid("2", "num_threads", "1")},
      {{"num_threads=-1"}, invalid("-1", "num_threads", "1")},
      {{"random", "seed=4294967296"},
       invalid("4294967296", "seed", "-1, or 0 <= seed <= 4294967295")},
      {{"random", "seed=-2"},
       invalid("-2", "seed", "-1, or 0 <= seed <= 4294967295")},
      {{"output", "sig_figs=19"},
       invalid("19", "sig_figs", "-1, or 0 <= sig_figs <= 18")},
      {{"output", "sig_figs=-2"},
       invalid("-2", "sig_figs", "-1, or 0 <= sig_figs <= 18")},
  };
  for (const Case& c : cases) {
    ArgumentTree tree;
    Parsed p = parse(tree, c.words);
    EXPECT_EQ(p.outcome, Outcome::Error) << c.err;
    EXPECT_EQ(p.err, c.err);
    EXPECT_EQ(p.out, "");
  }
}

TEST(ArgumentHelp, UsageHelpAndArgumentHelp) {
  struct Case {
    std::vector<std::string> words;
    Outcome outcome;
    std::vector<std::string> contains;
  };
  const std::vector<Case> cases = {
      {{}, Outcome::Usage, {"Usage: ./prog ", "sample", "generate_quantities"}},
      {{"help"}, Outcome::Help, {"Usage: ./prog ", "help-all", "num_threads"}},
      {{"sample", "help"}, Outcome::Help,
       {"sample\n", "Valid subarguments: num_samples, num_warmup, save_warmup, "
                    "thin, adapt, algorithm, num_chains\n"}},
      {{"sample", "adapt", "help"}, Outcome::Help,
       {"adapt\n", "Valid subarguments: engaged, gamma, delta"}},
      {{"sample", "num_samples", "help"}, Outcome::Help,
       {"num_samples=<int>\n", "Valid values: 0 <= num_samples\n",
        "Defaults to 1000\n"}},
      {{"sample", "algorithm=hmc", "engine=static", "int_time", "help"},
       Outcome::Help, {"int_time=<double>\n", "Defaults to 2 * pi\n"}},
      {{"sample", "algorithm", "help"}, Outcome::Help,
       {"algorithm=<list element>\n", "Valid values: hmc, fixed_param\n",
        "Defaults to hmc\n"}},
      {{"output", "file", "help"}, Outcome::Help,
       {"file=<string>\n", "Defaults to \"output.csv\"\n"}},
      {{"sample", "adapt", "help-all"}, Outcome::Help,
       {"adapt\n", "  engaged=<boolean>\n", "  window=<unsigned int>\n"}},
  };
  for (const Case& c : cases) {
    ArgumentTree tree;
    Parsed p = parse(tree, c.words);
    EXPECT_EQ(p.outcome, c.outcome);
    EXPECT_EQ(p.err, "");
    for (const std::string& s : c.contains)
      EXPECT_NE(p.out.find(s), std::string::npos) << s << "\nin\n" << p.out;
  }
}

TEST(ArgumentHelp, HelpAllShowsEveryArgumentWithDescriptionAndDefault) {
  ArgumentTree tree;
  Parsed p = parse(tree, {"help-all"});
  ASSERT_EQ(p.outcome, Outcome::Help);
  // Walk the tree: every argument appears with its own description, and every
  // valued argument with its type, valid values and default.
  std::function<void(const cmdstan::Argument&)> check
      = [&](const cmdstan::Argument& a) {
          EXPECT_FALSE(a.description.empty()) << a.name;
          std::string head = a.name;
          if (a.is_valued() || a.type == cmdstan::ArgType::List)
            head += "=<";
          EXPECT_NE(p.out.find(head), std::string::npos) << a.name;
          EXPECT_NE(p.out.find(a.description + "\n"), std::string::npos)
              << a.name;
          if (a.is_valued())
            EXPECT_NE(p.out.find("Valid values: " + a.valid_text + "\n"),
                      std::string::npos)
                << a.name;
          for (const cmdstan::Argument& c : a.children)
            check(c);
        };
  for (const cmdstan::Argument& a : tree.root().children)
    check(a);
}

}  // namespace
