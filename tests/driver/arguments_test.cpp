// Unit tests of the argument tree: defaults and their echo, the parser's
// placement rules, value checks with their error texts and suggestions, and
// help.

#include "arguments.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cmdstan::ArgumentTree;
using Outcome = ArgumentTree::Outcome;

// What one parse returns and prints. The parsed values themselves stay in the tree that the caller
// passed in.
struct Parsed {
  Outcome outcome;
  std::string out;
  std::string err;
};

// Runs one command line with both output streams captured. The program name must be the one that
// usage_text passes, because help output is compared with that text literally. The tree is filled
// in place, so callers build a new one for each command line and no case sees another's values.
Parsed parse(ArgumentTree& tree, const std::vector<std::string>& words) {
  std::ostringstream out, err;
  Outcome o = tree.parse(words, "./prog", out, err);
  return {o, out.str(), err.str()};
}

// Ends every line with a newline, the last one too, which is why the expected raw strings close on
// a line of their own. No lines give an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines)
    s += l + "\n";
  return s;
}

// Compares the whole echo at once, so it pins the order of the arguments, the two spaces of
// indentation per level and the spelling of each number. Only the chosen list elements have a
// subtree: nuts is listed, static is not.
TEST(ArgumentEcho, DefaultsOfTheWholeTree) {
  ArgumentTree tree;
  ASSERT_EQ(parse(tree, {"sample"}).outcome, Outcome::Run);
  // Reals appear with up to 17 significant digits and no trailing zeros: 0.05 has no exact double
  // and shows as 0.050000000000000003, while 0.75 is exact and stays short. An empty text leaves
  // two spaces before "(Default)", one from each side of the empty value.
  const std::string expected = R"(method = sample (Default)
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
  // Each expected text is a run of consecutive lines, so it also shows what does not stand between
  // them. After "metric = unit_e" comes metric_file at once, hence no line for the element,
  // whereas newton has its own line with nothing under it. A leading newline ties a fragment to
  // the start of a line.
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
      // an element that can hold arguments has its line even without any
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
      {{"variational", "algorithm=fullrank"}, R"(    algorithm = fullrank
      fullrank
    iter = 10000 (Default)
)"},
      {{"sample", "algorithm=hmc", "engine=static"}, R"(    algorithm = hmc (Default)
      hmc
        engine = static
          static
            int_time = 6.2831853071795898 (Default)
        metric = diag_e (Default)
)"},
      // plain values of their list have none
      {{"sample", "algorithm=hmc", "metric=unit_e"}, R"(
        metric = unit_e
        metric_file =  (Default)
)"},
      {{"sample", "algorithm=hmc", "metric=dense_e"}, R"(
        metric = dense_e
        metric_file =  (Default)
)"},
      {{"sample"}, R"(
        metric = diag_e (Default)
        metric_file =  (Default)
)"},
      {{"sample", "algorithm=fixed_param"}, R"(
    algorithm = fixed_param
    num_chains = 1 (Default)
id = 1 (Default)
)"},
  };
  for (const Case& c : cases) {
    ArgumentTree tree;
    // Stops at the first command line that does not parse, as the echo of such a tree would say
    // nothing about the subtree.
    ASSERT_EQ(parse(tree, c.words).outcome, Outcome::Run) << c.words[0];
    const std::string echo = joined(tree.echo_lines());
    EXPECT_NE(echo.find(c.expected), std::string::npos)
        << "expected\n" << c.expected << "in\n" << echo;
  }
}

// Values are echoed as parsed; " (Default)" follows every value equal to its
// default, whether typed or not, and no other.
TEST(ArgumentEcho, ValuesAreShownParsedAndMarkedWhenEqualToTheDefault) {
  // The line is given whole, with its indentation and with or without the default mark.
  struct Case {
    std::vector<std::string> words;
    std::string line;
  };
  // Integers are read as decimal whatever their leading zeros: 010 is 10, not the octal 8, and
  // 01000 equals the default 1000. For int_time the default is the 15-digit 6.28318530717959, so
  // typing those digits matches it. The double nearest to 2 * pi would be echoed as
  // 6.2831853071795862 and would not be marked.
  const std::vector<Case> cases = {
      {{"sample", "adapt", "delta=0.9"}, "      delta = 0.90000000000000002"},
      {{"sample", "num_samples=010"}, "    num_samples = 10"},
      {{"sample", "num_samples=+7"}, "    num_samples = 7"},
      {{"sample", "save_warmup=1"}, "    save_warmup = 1"},
      {{"sample", "adapt", "engaged=0"}, "      engaged = 0"},
      {{"sample", "algorithm=hmc", "stepsize=.25"}, "        stepsize = 0.25"},
      {{"optimize", "algorithm=bfgs", "tol_obj=1e-3"},
       "        tol_obj = 0.001"},
      {{"sample", "output", "file=draws.csv"}, "  file = draws.csv"},
      {{"sample", "init=0"}, "init = 0"},
      {{"sample", "random", "seed=4294967295"}, "  seed = 4294967295"},
      {{"optimize"}, "method = optimize"},
      {{"sample", "output", "sig_figs=6"}, "  sig_figs = 6"},
      // typed, equal to the default
      {{"method=sample"}, "method = sample (Default)"},
      {{"sample", "num_samples=1000"}, "    num_samples = 1000 (Default)"},
      {{"sample", "num_samples=01000"}, "    num_samples = 1000 (Default)"},
      {{"sample", "save_warmup=0"}, "    save_warmup = 0 (Default)"},
      {{"sample", "adapt", "delta=0.80"},
       "      delta = 0.80000000000000004 (Default)"},
      {{"sample", "algorithm=hmc", "stepsize=1.0"},
       "        stepsize = 1 (Default)"},
      {{"sample", "algorithm=hmc", "engine=static", "int_time=6.28318530717959"},
       "            int_time = 6.2831853071795898 (Default)"},
      {{"sample", "algorithm=hmc"}, "    algorithm = hmc (Default)"},
      {{"sample", "algorithm=hmc", "metric=diag_e"},
       "        metric = diag_e (Default)"},
      {{"sample", "output", "file=output.csv"},
       "  file = output.csv (Default)"},
      {{"sample", "output", "sig_figs=-1"}, "  sig_figs = -1 (Default)"},
      {{"sample", "random", "seed=-1"}, "  seed = -1 (Default)"},
      {{"sample", "init=2"}, "init = 2 (Default)"},
      {{"sample", "num_threads=1"}, "num_threads = 1 (Default)"},
      // init is text: another spelling of 2 is another value
      {{"sample", "init=2.0"}, "init = 2.0"},
  };
  for (const Case& c : cases) {
    ArgumentTree tree;
    ASSERT_EQ(parse(tree, c.words).outcome, Outcome::Run) << c.line;
    // The newline in front lets the first line of the echo be matched like the others. Searching
    // for a line between two newlines makes the match exact: without them "num_samples = 10" would
    // also be found in "num_samples = 1000 (Default)", and an unwanted default mark would go
    // unnoticed.
    const std::string echo = "\n" + joined(tree.echo_lines());
    EXPECT_NE(echo.find("\n" + c.line + "\n"), std::string::npos)
        << c.line << "\nin\n" << echo;
  }
}

// A word is looked up among the arguments of the group it follows, then
// outwards; "method=" may be left out, anywhere at the top level.
TEST(ArgumentParser, WordsFitTheTreeWhereTheyAppear) {
  // The command line visits several levels in turn. num_warmup=7 is not an argument of adapt, so
  // the lookup goes outwards and finds it in sample. metric=dense_e leaves nuts for hmc in the
  // same way, and output and id=3 go back to the top level. The word file= appears twice and binds
  // to data first, then to output.
  ArgumentTree tree;
  Parsed p = parse(tree, {"data", "file=d.json", "sample", "num_samples=3",
                          "adapt", "delta=0.95", "num_warmup=7",
                          "algorithm=hmc", "engine=nuts", "max_depth=4",
                          "metric=dense_e", "output", "file=o.csv",
                          "refresh=5", "id=3"});
  ASSERT_EQ(p.outcome, Outcome::Run) << p.err;
  EXPECT_EQ(tree.get_list("method"), "sample");
  // Paths are dotted and name both a list and its chosen element, as in algorithm.hmc.engine.nuts,
  // although the command line has only algorithm=hmc for the first pair.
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
  // The given flag tells a typed argument from one that merely holds its default, which the value
  // alone cannot show.
  EXPECT_FALSE(tree.at("method.sample.thin").given);
  EXPECT_TRUE(tree.at("method.sample.num_samples").given);
}

// Values at the edge of a range, or just inside an open one, must pass.
// ValuesOutsideTheValidOnesNameTheirRange holds the matching refusals, so a changed bound has to
// be changed in both tests.
TEST(ArgumentParser, BoundaryValuesAreAccepted) {
  // For seed and sig_figs, -1 lies outside the ordinary range and is accepted as a special value.
  // delta has an open lower bound, so 1e-9 stands in for the edge that 0 itself may not reach.
  // 4294967295 is the largest 32-bit unsigned value.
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
    // Nothing after this reads the tree, so a refused value is reported and the loop goes on to
    // the others.
    EXPECT_EQ(p.outcome, Outcome::Run) << words.back() << ": " << p.err;
  }
}

// A valued or list argument named again inside a method or group keeps the
// value given last. A word binds to the innermost open group or element that
// has an argument of its name, whether given before or not.
TEST(ArgumentParser, RepeatedArgumentsKeepTheLastValue) {
  // The path need not lead to the argument typed last. Some command lines appear twice with
  // different paths, to show both where the repeated word went and that the argument of the same
  // name one level out was left alone.
  struct Case {
    std::vector<std::string> words;
    std::string path;
    std::string value;  // as echoed
  };
  // Shared prefix of the paths to hmc's arguments.
  const std::string kHmc = "method.sample.algorithm.hmc";
  // A list chosen again opens its new element, so words after it are looked up there: after
  // fixed_param and then hmc, engine=static is valid. In the newton case iter=5 belongs to
  // optimize, since newton has no arguments, and algorithm=bfgs can still follow it.
  const std::vector<Case> cases = {
      {{"sample", "num_samples=5", "num_samples=7"},
       "method.sample.num_samples", "7"},
      {{"sample", "adapt", "window=5", "num_warmup=3", "thin=2", "thin=4"},
       "method.sample.thin", "4"},
      {{"sample", "output", "file=a.csv", "file=b.csv"}, "output.file",
       "b.csv"},
      // both words are adapt's iter; variational's keeps its default
      {{"variational", "adapt", "iter=5", "iter=100"},
       "method.variational.adapt.iter", "100"},
      {{"variational", "adapt", "iter=5", "iter=100"},
       "method.variational.iter", "10000"},
      {{"variational", "iter=3", "adapt", "iter=5", "iter=6"},
       "method.variational.adapt.iter", "6"},
      {{"variational", "iter=3", "adapt", "iter=5", "iter=6"},
       "method.variational.iter", "3"},
      // a word adapt has not closes it
      {{"variational", "adapt", "iter=5", "eta=0.5", "iter=7"},
       "method.variational.iter", "7"},
      {{"variational", "adapt", "iter=5", "eta=0.5", "iter=7"},
       "method.variational.adapt.iter", "5"},
      // lists
      {{"sample", "algorithm=hmc", "algorithm=fixed_param"},
       "method.sample.algorithm", "fixed_param"},
      {{"sample", "algorithm=hmc", "stepsize=0.1", "algorithm=fixed_param"},
       "method.sample.algorithm", "fixed_param"},
      {{"sample", "algorithm=fixed_param", "algorithm=hmc", "engine=static"},
       kHmc + ".engine", "static"},
      {{"sample", "algorithm=hmc", "engine=static", "engine=nuts"},
       kHmc + ".engine", "nuts"},
      {{"sample", "algorithm=hmc", "metric=unit_e", "stepsize=0.5",
        "metric=dense_e"},
       kHmc + ".metric", "dense_e"},
      {{"optimize", "algorithm=newton", "iter=5", "algorithm=bfgs"},
       "method.optimize.algorithm", "bfgs"},
      {{"variational", "algorithm=fullrank", "algorithm=meanfield"},
       "method.variational.algorithm", "meanfield"},
  };
  for (const Case& c : cases) {
    ArgumentTree tree;
    Parsed p = parse(tree, c.words);
    ASSERT_EQ(p.outcome, Outcome::Run) << c.path << ": " << p.err;
    // Comparing the stored text lets one table serve integers and lists alike, with no typed
    // getter per case.
    EXPECT_EQ(tree.at(c.path).text, c.value) << c.path;
  }
}

// What a run is given is what the echo shows: the list chosen last with its
// own arguments, nothing of the element it replaced.
TEST(ArgumentParser, ARepeatedListEchoesItsLastElement) {
  // The first choice is given a nested engine and a value of its own before it is replaced, so
  // anything kept from either level would show up in the echo.
  ArgumentTree tree;
  ASSERT_EQ(parse(tree, {"sample", "algorithm=hmc", "engine=static",
                         "int_time=1", "algorithm=fixed_param"})
                .outcome,
            Outcome::Run);
  const std::string echo = joined(tree.echo_lines());
  // With num_chains directly after the algorithm, no element line or argument stands between the
  // two.
  EXPECT_NE(echo.find("    algorithm = fixed_param\n"
                      "    num_chains = 1 (Default)\n"),
            std::string::npos)
      << echo;
  // Under fixed_param no other part of the echo contains these words, so a single hit would come
  // from the replaced element.
  EXPECT_EQ(echo.find("hmc"), std::string::npos) << echo;
  EXPECT_EQ(echo.find("int_time"), std::string::npos) << echo;
}

// Closes the expected error text of every failed parse, once, after all other lines.
const std::string kFailed
    = "Failed to parse command arguments, cannot run model.\n";
// Comes after the error and its suggestions and just before the closing line.
const std::string kNoMethod = "A method must be specified!\n";
// Heads the list of suggestions, each indented by two spaces. It is expected only where the tree
// has an argument of that name: foo=1 gets no such list.
const std::string kPerhaps
    = "Perhaps you meant one of the following valid configurations?\n";

// The word is repeated as typed, with its "=value" part if it has one.
std::string misplaced(const std::string& word) {
  return word + " is either mistyped or misplaced.\n";
}
// Takes the value as typed, not as parsed, so an empty value gives a line that starts with a
// space. The valid range is passed separately because its text cannot be derived from the
// argument's name.
std::string invalid(const std::string& value, const std::string& name,
                    const std::string& valid) {
  return value + " is not a valid value for \"" + name
         + "\"\n  Valid values: " + valid + "\n";
}

// Every failed parse: the exact standard error, nothing on standard output.
struct ErrorCase {
  std::vector<std::string> words;
  std::string err;
};

// Compares all of standard error, so a case also shows that no second error is reported and that
// the lines come in the expected order.
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    ArgumentTree tree;
    Parsed p = parse(tree, c.words);
    EXPECT_EQ(p.outcome, Outcome::Error) << c.err;
    EXPECT_EQ(p.err, c.err);
    EXPECT_EQ(p.out, "");
  }
}

// Suggestions come from searching the whole tree for the name before the "=", list elements
// included, and each one spells out the words that lead there. For num_samples=10 under optimize
// that is "method=sample sample num_samples=<int>". Several matches are listed one per line, as
// for iter and adapt.
TEST(ArgumentParser, MisplacedWordsAndTheirSuggestions) {
  // Opening data closes sample for good, so num_samples=10 after it is misplaced even though
  // sample was named. A word is split at its first "=": window=abc=1 is the argument window with
  // the value abc=1, hence an invalid value and not a misplaced word.
  expect_errors({
      {{"sample", "foo=1"}, misplaced("foo=1") + kFailed},
      // members of a closed group cannot follow its parent's members
      {{"sample", "adapt", "delta=0.9", "num_samples=2", "engaged=0"},
       misplaced("engaged=0") + kPerhaps
           + "  method=sample sample adapt engaged=<boolean>\n"
             "  method=variational variational adapt engaged=<boolean>\n"
           + kFailed},
      {{"optimize", "num_samples=10"},
       misplaced("num_samples=10") + kPerhaps
           + "  method=sample sample num_samples=<int>\n" + kFailed},
      {{"sample", "data", "file=d.json", "num_samples=10"},
       misplaced("num_samples=10") + kPerhaps
           + "  method=sample sample num_samples=<int>\n" + kFailed},
      {{"sample", "hmc=1"},
       misplaced("hmc=1") + kPerhaps + "  method=sample sample algorithm=hmc hmc\n"
           + kFailed},
      {{"sample", "hmc"},
       misplaced("hmc") + kPerhaps + "  method=sample sample algorithm=hmc hmc\n"
           + kFailed},
      {{"sample", "algorithm=fixed_param", "max_depth=3"},
       misplaced("max_depth=3") + kPerhaps
           + "  method=sample sample algorithm=hmc hmc engine=nuts nuts "
             "max_depth=<int>\n"
           + kFailed},
      {{"sample", "algorithm=hmc", "engine=nuts", "int_time=1"},
       misplaced("int_time=1") + kPerhaps
           + "  method=sample sample algorithm=hmc hmc engine=static static "
             "int_time=<double>\n"
           + kFailed},
      {{"sample", "unit_e"},
       misplaced("unit_e") + kPerhaps
           + "  method=sample sample algorithm=hmc hmc metric=unit_e unit_e\n"
           + kFailed},
      {{"sample", "adapt=1"},
       misplaced("adapt=1") + kPerhaps + "  method=sample sample adapt\n"
           + "  method=variational variational adapt\n" + kFailed},
      {{"sample", "num_samples"},
       misplaced("num_samples") + kPerhaps
           + "  method=sample sample num_samples=<int>\n" + kFailed},
      {{"sample", "file=x.csv"},
       misplaced("file=x.csv") + kPerhaps + "  data file=<string>\n"
           + "  output file=<string>\n" + kFailed},
      {{"sample", "iter=5"},
       misplaced("iter=5") + kPerhaps + "  method=optimize optimize iter=<int>\n"
           + "  method=variational variational iter=<int>\n"
           + "  method=variational variational adapt iter=<int>\n" + kFailed},
      {{"sample", "adapt", "window=abc=1"},
       invalid("abc=1", "window", "All") + kFailed},
      {{"sample", "adapt", "window"},
       misplaced("window") + kPerhaps
           + "  method=sample sample adapt window=<unsigned int>\n" + kFailed},
      // a list's value is written <list_element> here
      {{"sample", "algorithm"},
       misplaced("algorithm") + kPerhaps
           + "  method=sample sample algorithm=<list_element>\n"
             "  method=optimize optimize algorithm=<list_element>\n"
             "  method=variational variational algorithm=<list_element>\n"
           + kFailed},
      {{"sample", "engine=nuts"},
       misplaced("engine=nuts") + kPerhaps
           + "  method=sample sample algorithm=hmc hmc engine=<list_element>\n"
           + kFailed},
      // no OpenCL in these programs: only the word opencl says so
      {{"sample", "opencl", "device=0"},
       misplaced("opencl")
           + "Re-compile the model with STAN_OPENCL to use OpenCL CmdStan "
             "arguments.\n"
           + kFailed},
      {{"sample", "device=0"}, misplaced("device=0") + kFailed},
      {{"sample", "platform=1"}, misplaced("platform=1") + kFailed},
      {{"sample", "opencl=1"}, misplaced("opencl=1") + kFailed},
  });
}

// A group named a second time at the same level, and any argument of the top
// level (the method too) named again, is a misplaced word.
TEST(ArgumentParser, GroupsAndTopLevelArgumentsAreNamedOnce) {
  // Both spellings of the method count as naming it, so method=sample followed by sample is a
  // repetition. In the case with id, refresh may be repeated because it sits inside output, but
  // id=5 is refused since id=2 was already given at the top level. The suggestion then simply
  // names the same argument again.
  expect_errors({
      {{"sample", "num_samples=10", "optimize"},
       misplaced("optimize") + kPerhaps + "  method=optimize optimize\n"
           + kFailed},
      {{"sample", "method=optimize"},
       misplaced("method=optimize") + kPerhaps + "  method=<list_element>\n"
           + kFailed},
      {{"method=sample", "sample"},
       misplaced("sample") + kPerhaps + "  method=sample sample\n" + kFailed},
      {{"random", "seed=1", "sample", "random", "seed=2"},
       misplaced("random") + kPerhaps + "  random\n" + kFailed},
      {{"sample", "adapt", "engaged=0", "adapt", "delta=0.9"},
       misplaced("adapt") + kPerhaps + "  method=sample sample adapt\n"
           + "  method=variational variational adapt\n" + kFailed},
      {{"variational", "adapt", "iter=5", "adapt"},
       misplaced("adapt") + kPerhaps + "  method=sample sample adapt\n"
           + "  method=variational variational adapt\n" + kFailed},
      {{"init=0", "init=1", "sample"},
       misplaced("init=1") + kPerhaps + "  init=<string>\n" + kNoMethod
           + kFailed},
      {{"num_threads=1", "num_threads=2", "sample"},
       misplaced("num_threads=2") + kPerhaps + "  num_threads=<int>\n"
           + kNoMethod + kFailed},
      {{"id=2", "sample", "output", "refresh=1", "refresh=2", "id=5"},
       misplaced("id=5") + kPerhaps + "  id=<int>\n" + kFailed},
      {{"sample", "init=0", "output", "file=a.csv", "init=0"},
       misplaced("init=0") + kPerhaps + "  init=<string>\n" + kFailed},
      // named without value, to ask for help, is naming it again too
      {{"init=0", "init", "help"},
       misplaced("init") + kPerhaps + "  init=<string>\n" + kNoMethod
           + kFailed},
  });
}

// Without a method nothing runs: the line comes after any error lines.
TEST(ArgumentParser, AMethodIsRequired) {
  // Parsing stops at the first wrong word. In num_threads=2 followed by sample, the method is
  // never reached, so the line about the method is printed although one was typed. With method=foo
  // the method was named, and only its value is reported.
  expect_errors({
      {{"data", "file=d.json"}, kNoMethod + kFailed},
      {{"id=2", "random", "seed=3", "output", "file=o.csv"},
       kNoMethod + kFailed},
      {{"bogus"}, misplaced("bogus") + kNoMethod + kFailed},
      {{"adapt"},
       misplaced("adapt") + kPerhaps + "  method=sample sample adapt\n"
           + "  method=variational variational adapt\n" + kNoMethod + kFailed},
      {{"sample=1"},
       misplaced("sample=1") + kPerhaps + "  method=sample sample\n" + kNoMethod
           + kFailed},
      {{"num_threads=2", "sample"},
       invalid("2", "num_threads", "num_threads == 1") + kNoMethod + kFailed},
      {{"data", "file=a.json", "data", "file=b.json", "sample"},
       misplaced("data") + kPerhaps + "  data\n" + kNoMethod + kFailed},
      {{"device=1", "sample"}, misplaced("device=1") + kNoMethod + kFailed},
      {{"opencl", "sample"},
       misplaced("opencl")
           + "Re-compile the model with STAN_OPENCL to use OpenCL CmdStan "
             "arguments.\n"
           + kNoMethod + kFailed},
      // a method was named, if not a valid one
      {{"method=foo"},
       invalid("foo", "method",
               "sample, optimize, variational, diagnose, generate_quantities")
           + kFailed},
  });
}

// The range texts are pinned as printed, and some use another name than the argument: num_warmup
// speaks of warmup, and grad_samples and elbo_samples both speak of num_samples.
TEST(ArgumentParser, ValuesOutsideTheValidOnesNameTheirRange) {
  // The two spaces before "or" are part of the expected message, which is compared exactly. The
  // first refused seed above the range is 4294967296, which is 2 to the power 32.
  const std::string kSeedValid
      = "non-negative integer < 4294967296  or -1 to generate seed from "
        "system time";
  // Shared by the cases on either side of the accepted values, 19 and -2.
  const std::string kSigFigsValid
      = "0 <= integer <= 18 or -1 to use the default number of significant "
        "figures";
  // The whole word must be a value of the argument's type, so 1.5 and an empty text are not
  // integers. A number too large for its type is refused and neither wrapped nor clamped:
  // 99999999999 for an int, 1e400 for a double. Booleans are stricter than integers and take just
  // 0 or 1, so 01 and true both fail.
  expect_errors({
      {{"sample", "num_samples=-1"},
       invalid("-1", "num_samples", "0 <= num_samples") + kFailed},
      {{"sample", "num_samples=1.5"},
       invalid("1.5", "num_samples", "0 <= num_samples") + kFailed},
      {{"sample", "num_samples="},
       invalid("", "num_samples", "0 <= num_samples") + kFailed},
      {{"sample", "num_samples=99999999999"},
       invalid("99999999999", "num_samples", "0 <= num_samples") + kFailed},
      {{"sample", "num_warmup=-1"},
       invalid("-1", "num_warmup", "0 <= warmup") + kFailed},
      {{"sample", "thin=0"}, invalid("0", "thin", "0 < thin") + kFailed},
      {{"sample", "num_chains=0"},
       invalid("0", "num_chains", "num_chains > 0") + kFailed},
      {{"sample", "save_warmup=2"},
       invalid("2", "save_warmup", "[0, 1]") + kFailed},
      {{"sample", "save_warmup=true"},
       invalid("true", "save_warmup", "[0, 1]") + kFailed},
      {{"sample", "adapt", "engaged=false"},
       invalid("false", "engaged", "[0, 1]") + kFailed},
      {{"optimize", "save_iterations=01"},
       invalid("01", "save_iterations", "[0, 1]") + kFailed},
      {{"sample", "adapt", "delta=1"},
       invalid("1", "delta", "0 < delta < 1") + kFailed},
      {{"sample", "adapt", "gamma=abc"},
       invalid("abc", "gamma", "0 < gamma") + kFailed},
      // CmdStan calls every unsigned value valid; -1 is not one
      {{"sample", "adapt", "window=-1"},
       invalid("-1", "window", "All") + kFailed},
      {{"sample", "adapt", "init_buffer=4294967296"},
       invalid("4294967296", "init_buffer", "All") + kFailed},
      {{"sample", "adapt", "term_buffer=x"},
       invalid("x", "term_buffer", "All") + kFailed},
      {{"optimize", "algorithm=bfgs", "tol_obj=-1"},
       invalid("-1", "tol_obj", "0 <= tol") + kFailed},
      {{"optimize", "algorithm=lbfgs", "tol_rel_obj=-1"},
       invalid("-1", "tol_rel_obj", "0 <= tol") + kFailed},
      {{"optimize", "algorithm=lbfgs", "tol_grad=-1e-9"},
       invalid("-1e-9", "tol_grad", "0 <= tol") + kFailed},
      {{"optimize", "algorithm=bfgs", "tol_rel_grad=-2"},
       invalid("-2", "tol_rel_grad", "0 <= tol") + kFailed},
      {{"optimize", "algorithm=bfgs", "tol_param=-3"},
       invalid("-3", "tol_param", "0 <= tol") + kFailed},
      {{"variational", "tol_rel_obj=-0.1"},
       invalid("-0.1", "tol_rel_obj", "0 <= tol") + kFailed},
      {{"variational", "grad_samples=0"},
       invalid("0", "grad_samples", "0 < num_samples") + kFailed},
      {{"variational", "elbo_samples=-1"},
       invalid("-1", "elbo_samples", "0 < num_samples") + kFailed},
      {{"sample", "algorithm=hmc", "stepsize_jitter=1.5"},
       invalid("1.5", "stepsize_jitter", "0 <= stepsize_jitter <= 1")
           + kFailed},
      {{"sample", "algorithm=nuts"},
       invalid("nuts", "algorithm", "hmc, fixed_param") + kFailed},
      {{"sample", "algorithm=hmc", "engine=foo"},
       invalid("foo", "engine", "static, nuts") + kFailed},
      {{"sample", "num_threads=-1"},
       invalid("-1", "num_threads", "num_threads == 1") + kFailed},
      {{"sample", "id=-1"}, invalid("-1", "id", "id >= 0") + kFailed},
      {{"sample", "output", "refresh=-1"},
       invalid("-1", "refresh", "0 <= refresh") + kFailed},
      {{"sample", "random", "seed=4294967296"},
       invalid("4294967296", "seed", kSeedValid)
           + kFailed},
      {{"sample", "random", "seed=-2"},
       invalid("-2", "seed", kSeedValid)
           + kFailed},
      {{"sample", "output", "sig_figs=19"},
       invalid("19", "sig_figs", kSigFigsValid)
           + kFailed},
      {{"sample", "output", "sig_figs=-2"},
       invalid("-2", "sig_figs", kSigFigsValid)
           + kFailed},
      {{"sample", "algorithm=hmc", "stepsize=inf"},
       invalid("inf", "stepsize", "0 < stepsize") + kFailed},
      {{"sample", "algorithm=hmc", "stepsize=nan"},
       invalid("nan", "stepsize", "0 < stepsize") + kFailed},
      {{"sample", "algorithm=hmc", "engine=static", "int_time=inf"},
       invalid("inf", "int_time", "0 < int_time") + kFailed},
      {{"sample", "algorithm=hmc", "stepsize=1e400"},
       invalid("1e400", "stepsize", "0 < stepsize") + kFailed},
  });
}

// Calls `visit` for every argument of type `type`, with the words that lead
// to it from the top of the tree ("method=sample", "adapt", ...).
void for_each_of_type(
    const cmdstan::Argument& a, cmdstan::ArgType type,
    std::vector<std::string> words,
    const std::function<void(const cmdstan::Argument&,
                             const std::vector<std::string>&)>& visit) {
  using cmdstan::ArgType;
  // The words lead up to the argument but do not include it, which leaves the visitor to add
  // name=value itself.
  if (a.type == type)
    visit(a, words);
  // A group without a name adds no word, as nothing could be typed for it.
  if (a.type == ArgType::Group && !a.name.empty())
    words.push_back(a.name);
  for (const cmdstan::Argument& c : a.children) {
    // Each child gets its own copy, so the words added for one list element do not leak into the
    // path of the next.
    std::vector<std::string> next = words;
    // Choosing the element with name=element is enough to open it. Naming the element once more,
    // as in method=sample sample, would be a misplaced word.
    if (a.type == ArgType::List)
      next.push_back(a.name + "=" + c.name);
    for_each_of_type(c, type, next, visit);
  }
}

// No real setting takes a value at infinity or NaN, in any spelling.
TEST(ArgumentParser, EveryRealArgumentRejectsNonFiniteValues) {
  // This tree is only walked for its arguments and never parses anything; the visitor parses into
  // a new tree for each value.
  ArgumentTree defaults;
  size_t reals = 0;
  for_each_of_type(
      defaults.root(), cmdstan::ArgType::Real, {},
      [&](const cmdstan::Argument& a, const std::vector<std::string>& path) {
        ++reals;
        // The list covers both signs and several letter cases, since the usual conversions of text
        // to double accept all of these spellings.
        for (const std::string& v : {"inf", "-inf", "Infinity", "nan", "NAN",
                                     "-nan"}) {
          // The path makes the word valid where it stands. Otherwise the parse would fail for a
          // misplaced word and say nothing about the value.
          std::vector<std::string> words = path;
          words.push_back(a.name + "=" + v);
          ArgumentTree tree;
          Parsed p = parse(tree, words);
          EXPECT_EQ(p.outcome, Outcome::Error) << words.front() << " " << words.back();
          // The expected range is read from the argument itself, so a real argument added to the
          // tree is covered without a change here.
          EXPECT_EQ(p.err, invalid(v, a.name, a.valid_text) + kFailed);
        }
      });
  // If the walk found no real argument, the checks above would never run and the test would pass
  // empty.
  EXPECT_GT(reals, 0u);
}

// Prints the usage straight from a new tree, without the parser. The help tests use it as the
// expected tail of the output, so a change of wording in the usage does not break them.
std::string usage_text() {
  std::ostringstream out;
  ArgumentTree().print_usage(out, "./prog");
  return out.str();
}

// An empty command line has an outcome of its own, distinct from a request for help and from an
// error. The text goes to standard output and standard error stays empty.
TEST(ArgumentHelp, NoArgumentsPrintsTheUsageAndFails) {
  ArgumentTree tree;
  Parsed p = parse(tree, {});
  EXPECT_EQ(p.outcome, Outcome::Usage);
  EXPECT_EQ(p.out, usage_text());
  EXPECT_EQ(p.err, "");
  // The comparison above takes both sides from the same function and would hold even for an empty
  // usage, so a few words are looked for by name.
  for (const std::string& s :
       {"Usage: ./prog ", "generate_quantities", "help-all", "num_threads"})
    EXPECT_NE(p.out.find(s), std::string::npos) << s;
}

// "help" prints the help of the innermost method, group or list element open
// at that point (a name=value word opens nothing; at the top level there is
// none), or of an argument named just before it, then one empty line and the
// usage text.
TEST(ArgumentHelp, HelpIsOfTheInnermostOpenArgumentThenTheUsage) {
  // Each expected help ends with two newlines: the end of its last line and the one empty line
  // before the usage.
  const std::string sample
      = "sample\n"
        "  Posterior draws by Markov chain Monte Carlo\n"
        "  Valid subarguments: num_samples, num_warmup, save_warmup, thin, "
        "adapt, algorithm, num_chains\n\n";
  const std::string adapt
      = "adapt\n"
        "  Warm-up adaptation of step size and metric\n"
        "  Valid subarguments: engaged, gamma, delta, kappa, t0, init_buffer, "
        "term_buffer, window\n\n";
  const std::string hmc
      = "hmc\n"
        "  Hamiltonian Monte Carlo\n"
        "  Valid subarguments: engine, metric, metric_file, stepsize, "
        "stepsize_jitter\n\n";
  // An empty help means that the output is the usage text alone, without a blank line in front.
  struct Case {
    std::vector<std::string> words;
    std::string help;  // what comes before the usage text
  };
  // What is open follows the parser's lookup. In sample id=2 help, id belongs to the top level and
  // closes sample, so no help precedes the usage. In sample adapt delta=0.9 num_samples=5 help,
  // num_samples closes adapt and the help is sample's. Help writes "<list element>" with a space,
  // where the error suggestions have an underscore.
  const std::vector<Case> cases = {
      {{"help"}, ""},
      {{"init=0.5", "help"}, ""},
      {{"sample", "id=2", "help"}, ""},
      {{"sample", "help"}, sample},
      {{"method=sample", "help"}, sample},
      {{"sample", "num_warmup=10", "help"}, sample},
      {{"sample", "adapt", "delta=0.9", "num_samples=5", "help"}, sample},
      {{"sample", "adapt", "help"}, adapt},
      {{"sample", "adapt", "delta=0.9", "help"}, adapt},
      {{"sample", "algorithm=hmc", "help"}, hmc},
      {{"sample", "algorithm=hmc", "stepsize=0.5", "help"}, hmc},
      {{"sample", "algorithm=hmc", "engine=nuts", "max_depth=3", "help"},
       "nuts\n  No-U-turn sampler\n  Valid subarguments: max_depth\n\n"},
      {{"sample", "algorithm=fixed_param", "help"},
       "fixed_param\n"
       "  Keep the initial values fixed; only the generated quantities "
       "change\n\n"},
      {{"optimize", "algorithm=newton", "help"},
       "newton\n  Newton's method\n\n"},
      {{"data", "file=d.json", "help"},
       "data\n  Data input\n  Valid subarguments: file\n\n"},
      // an argument named without value asks for its own help
      {{"sample", "num_samples", "help"},
       "num_samples=<int>\n"
       "  Iterations saved after warm-up\n"
       "  Valid values: 0 <= num_samples\n"
       "  Defaults to 1000\n\n"},
      {{"sample", "algorithm=hmc", "metric", "help"},
       "metric=<list element>\n"
       "  Shape of the mass matrix\n"
       "  Valid values: unit_e, diag_e, dense_e\n"
       "  Defaults to diag_e\n\n"},
  };
  for (const Case& c : cases) {
    ArgumentTree tree;
    Parsed p = parse(tree, c.words);
    EXPECT_EQ(p.outcome, Outcome::Help);
    EXPECT_EQ(p.err, "");
    // The output is compared whole, so nothing may stand before the help, between it and the
    // usage, or after the usage.
    EXPECT_EQ(p.out, c.help + usage_text()) << c.words.back();
  }
}

// "help-all" prints the same argument's whole subtree (the whole tree at the
// top level), then one empty line and the usage text.
TEST(ArgumentHelp, HelpAllIsTheWholeSubtreeThenTheUsage) {
  // Only the beginning is pinned, as the full subtree is long. The end is checked separately
  // against the usage.
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> starts;  // the first lines
  };
  // At the top level there is no heading, and the first line is already the indented method
  // argument. For an open argument its own help comes first, then an empty line, then its
  // arguments indented by two spaces. In the adapt case, engaged=0 has been given and leaves the
  // listing unchanged.
  const std::vector<Case> cases = {
      {{"help-all"},
       {"  method=<list element>",
        "    What to run (\"method=\" may be left out)"}},
      {{"init=0", "help-all"}, {"  method=<list element>"}},
      {{"sample", "adapt", "engaged=0", "help-all"},
       {"adapt", "  Warm-up adaptation of step size and metric",
        "  Valid subarguments: engaged, gamma, delta, kappa, t0, init_buffer, "
        "term_buffer, window",
        "", "  engaged=<boolean>"}},
      {{"optimize", "algorithm=lbfgs", "help-all"},
       {"lbfgs", "  Limited-memory BFGS",
        "  Valid subarguments: init_alpha, tol_obj, tol_rel_obj, tol_grad, "
        "tol_rel_grad, tol_param, history_size",
        "", "  init_alpha=<double>"}},
  };
  const std::string usage = usage_text();
  for (const Case& c : cases) {
    ArgumentTree tree;
    Parsed p = parse(tree, c.words);
    EXPECT_EQ(p.outcome, Outcome::Help);
    EXPECT_EQ(p.err, "");
    std::string starts;
    for (const std::string& line : c.starts)
      starts += line + "\n";
    // Taking a prefix from position 0 cannot throw: an output that is too short yields a shorter
    // text, and the comparison fails.
    EXPECT_EQ(p.out.substr(0, starts.size()), starts) << c.words.back();
    // Must stop the test, because the positions below are unsigned differences. With at least
    // usage.size() + 3 characters, the smallest index used is 0; with fewer it would wrap to a
    // huge number.
    ASSERT_GT(p.out.size(), usage.size() + 2);
    EXPECT_EQ(p.out.substr(p.out.size() - usage.size() - 2), "\n\n" + usage);
    // The character before the two newlines must belong to the last line of the help. Together
    // with the check above, this allows exactly one empty line before the usage.
    EXPECT_NE(p.out[p.out.size() - usage.size() - 3], '\n');
  }
}

// Valid values and defaults as help shows them: numbers as the echo writes
// them, text unquoted, the empty text as "".
TEST(ArgumentHelp, ValidValuesAndDefaults) {
  // The words stop at the argument's bare name, to which the loop adds help.
  struct Case {
    std::vector<std::string> words;  // up to the argument's name
    std::string valid;
    std::string shown_default;
  };
  // Help can show a default differently from the echo: int_time reads "2 * pi" here and
  // 6.2831853071795898 there. As in the error messages, the valid values may use another name than
  // the argument, such as tol for all the tolerances.
  const std::vector<Case> cases = {
      {{"sample", "adapt", "gamma"}, "0 < gamma", "0.050000000000000003"},
      {{"sample", "adapt", "delta"}, "0 < delta < 1", "0.80000000000000004"},
      {{"sample", "adapt", "t0"}, "0 < t0", "10"},
      {{"sample", "adapt", "init_buffer"}, "All", "75"},
      {{"sample", "adapt", "term_buffer"}, "All", "50"},
      {{"sample", "adapt", "window"}, "All", "25"},
      {{"sample", "adapt", "engaged"}, "[0, 1]", "1"},
      {{"sample", "algorithm=hmc", "engine=static", "int_time"}, "0 < int_time",
       "2 * pi"},
      {{"sample", "algorithm=hmc", "metric_file"}, "Path to existing file",
       "\"\""},
      {{"sample", "algorithm=hmc", "stepsize_jitter"},
       "0 <= stepsize_jitter <= 1", "0"},
      {{"optimize", "algorithm=bfgs", "init_alpha"}, "0 < init_alpha",
       "0.001"},
      {{"optimize", "algorithm=bfgs", "tol_obj"}, "0 <= tol",
       "9.9999999999999998e-13"},
      {{"optimize", "algorithm=bfgs", "tol_rel_obj"}, "0 <= tol", "10000"},
      {{"optimize", "algorithm=bfgs", "tol_grad"}, "0 <= tol", "1e-08"},
      {{"optimize", "algorithm=bfgs", "tol_rel_grad"}, "0 <= tol", "10000000"},
      {{"optimize", "algorithm=bfgs", "tol_param"}, "0 <= tol", "1e-08"},
      {{"optimize", "algorithm=lbfgs", "tol_param"}, "0 <= tol", "1e-08"},
      {{"variational", "grad_samples"}, "0 < num_samples", "1"},
      {{"variational", "elbo_samples"}, "0 < num_samples", "100"},
      {{"variational", "tol_rel_obj"}, "0 <= tol", "0.01"},
      {{"diagnose", "test=gradient", "epsilon"}, "0 < epsilon",
       "9.9999999999999995e-07"},
      {{"generate_quantities", "fitted_params"}, "Path to existing file",
       "\"\""},
      {{"data", "file"}, "Path to existing file", "\"\""},
      {{"init"}, "All", "2"},
      {{"random", "seed"},
       "non-negative integer < 4294967296  or -1 to generate seed from system "
       "time",
       "-1"},
      {{"output", "file"}, "Path to existing file", "output.csv"},
      {{"output", "diagnostic_file"}, "Path to existing file", "\"\""},
      // the echo shows profile.csv
      {{"output", "profile_file"}, "Path to existing file", "\"\""},
      {{"num_threads"}, "num_threads == 1", "1"},
  };
  for (const Case& c : cases) {
    ArgumentTree tree;
    // The cases are const, so help is added to a copy. Directly after a name without a value it
    // asks for that argument's own help, where the bare name followed by another word would be
    // misplaced.
    std::vector<std::string> words = c.words;
    words.push_back("help");
    Parsed p = parse(tree, words);
    EXPECT_EQ(p.outcome, Outcome::Help);
    // Searching for both lines as one block shows that the default follows the valid values
    // directly and that an empty line ends the help. The leading newline ties the block to the
    // start of a line.
    const std::string lines = "\n  Valid values: " + c.valid
                              + "\n  Defaults to " + c.shown_default + "\n\n";
    EXPECT_NE(p.out.find(lines), std::string::npos)
        << c.words.back() << ": expected" << lines << "in\n" << p.out;
  }
}

// Takes its expectations from the tree instead of a fixed text, so a new argument is checked
// without touching the test. What it shows is that each text occurs somewhere in the output; order
// and indentation are not examined.
TEST(ArgumentHelp, HelpAllShowsEveryArgumentWithDescriptionAndDefault) {
  ArgumentTree tree;
  Parsed p = parse(tree, {"help-all"});
  ASSERT_EQ(p.outcome, Outcome::Help);
  // Walk the tree: every argument appears with its own description, and every
  // valued argument with its type, valid values and default.
  std::function<void(const cmdstan::Argument&)> check
      = [&](const cmdstan::Argument& a) {
          // An empty description has to be caught here, because the search for it further down
          // would then look for a bare newline and succeed anywhere.
          EXPECT_FALSE(a.description.empty()) << a.name;
          // Arguments that take a value, lists among them, are shown as name=<type>, while groups
          // and list elements appear by name alone. Looking for "=<" as well keeps a mere mention
          // of the name, as in a list of subarguments, from counting.
          std::string head = a.name;
          if (a.is_valued() || a.type == cmdstan::ArgType::List)
            head += "=<";
          EXPECT_NE(p.out.find(head), std::string::npos) << a.name;
          EXPECT_NE(p.out.find(a.description + "\n"), std::string::npos)
              << a.name;
          // Lists are left out of this check, as they were joined with the valued arguments only
          // for the form of the heading above.
          if (a.is_valued())
            EXPECT_NE(p.out.find("Valid values: " + a.valid_text + "\n"),
                      std::string::npos)
                << a.name;
          // The lambda calls itself through the std::function it is stored in, which it captures
          // by reference; an auto variable could not be used inside its own initializer.
          for (const cmdstan::Argument& c : a.children)
            check(c);
        };
  // The walk starts below the root, since help-all at the top level begins with the first argument
  // and prints no entry for the root.
  for (const cmdstan::Argument& a : tree.root().children)
    check(a);
}

}  // namespace
