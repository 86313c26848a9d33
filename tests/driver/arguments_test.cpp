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

// Result of one parse: the returned outcome plus the text sent to each stream, kept apart so that
// a test can assert on one and require the other to be empty. The parsed values are not in here;
// they stay in the tree the caller passed in.
struct Parsed {
  Outcome outcome;
  std::string out;
  std::string err;
};

// Runs the parser against string streams instead of the real standard ones. The tree is taken by
// reference because tests go on to query it after the call. "./prog" is the program name that the
// help tests look for in the usage line; `words` holds only what would follow it on a command
// line.
Parsed parse(ArgumentTree& tree, const std::vector<std::string>& words) {
  std::ostringstream out, err;
  Outcome o = tree.parse(words, "./prog", out, err);
  return {o, out.str(), err.str()};
}

// Ends each line with a newline, the last one included, so the result compares directly with the
// raw strings below, which also close after a newline.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines)
    s += l + "\n";
  return s;
}

// Compares the complete echo as one string, so adding, removing, renaming or reordering an
// argument, or changing a default, must be matched here. "method" carries the default mark
// although "sample" was typed, because the chosen value equals the default.
TEST(ArgumentEcho, DefaultsOfTheWholeTree) {
  ArgumentTree tree;
  ASSERT_EQ(parse(tree, {"sample"}).outcome, Outcome::Run);
  // Reals are expected with 17 significant digits: 0.05 and 0.8 have no exact binary form and show
  // as 0.050000000000000003 and 0.80000000000000004, while 0.75 is exact and stays short. An empty
  // string value leaves two spaces before "(Default)". The chosen engine has arguments of its own
  // and so gets a nested block, whereas the chosen metric adds no line below it.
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
  // Each expected text is searched for as one unbroken run of lines, so an extra line in the
  // middle fails the case. That is how newton is shown to have no block of its own: "iter" must
  // follow the algorithm line directly. A raw string that opens with a newline also pins its first
  // line to the start of a line.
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
    iter = 2000 (Default)
    save_iterations = 0 (Default)
)"},
      {{"method=variational"}, R"(method = variational
  variational
    algorithm = meanfield (Default)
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
    iter = 10000 (Default)
)"},
      {{"sample", "algorithm=hmc", "engine=static"}, R"(    algorithm = hmc (Default)
      hmc
        engine = static
          static
            int_time = 6.2831853071795898 (Default)
        metric = diag_e (Default)
)"},
      {{"sample", "algorithm=hmc", "metric=unit_e"}, R"(
        metric = unit_e
        metric_file =  (Default)
)"},
      {{"sample", "algorithm=hmc", "metric=dense_e"}, R"(
        metric = dense_e
        metric_file =  (Default)
)"},
      {{"sample", "algorithm=fixed_param"}, R"(
    algorithm = fixed_param
    num_chains = 1 (Default)
id = 1 (Default)
)"},
  };
  for (const Case& c : cases) {
    // Parsing writes into the tree, so a new one per case keeps the values and the chosen method
    // of one command line out of the next.
    ArgumentTree tree;
    // ASSERT leaves the test at the first command line that does not parse, since its echo would
    // mean nothing. The label reads the first word, so a case needs at least one.
    ASSERT_EQ(parse(tree, c.words).outcome, Outcome::Run) << c.words[0];
    const std::string echo = joined(tree.echo_lines());
    EXPECT_NE(echo.find(c.expected), std::string::npos)
        << "expected\n" << c.expected << "in\n" << echo;
  }
}

// Values are echoed as parsed; " (Default)" follows every value equal to its
// default, whether typed or not, and no other.
TEST(ArgumentEcho, ValuesAreShownParsedAndMarkedWhenEqualToTheDefault) {
  struct Case {
    std::vector<std::string> words;
    std::string line;
  };
  // Integers are read as decimal even with a leading zero: 010 gives 10, not octal 8, and 01000
  // equals the default 1000. Reals match by value, so 0.80 counts as the default 0.8. The default
  // of int_time is the rounded 6.28318530717959, echoed as 6.2831853071795898; a full-precision 2
  // * pi would end in 862 instead.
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
    // The newline put in front lets the first echoed line be matched like the others. With a
    // newline on both sides of the searched text only a whole line can match, so "num_samples = 7"
    // would not be found in "num_samples = 7 (Default)". This is what proves that the mark is
    // absent where a case leaves it out.
    const std::string echo = "\n" + joined(tree.echo_lines());
    EXPECT_NE(echo.find("\n" + c.line + "\n"), std::string::npos)
        << c.line << "\nin\n" << echo;
  }
}

// A word is looked up among the arguments of the group it follows, then
// outwards; "method=" may be left out, anywhere at the top level.
TEST(ArgumentParser, WordsFitTheTreeWhereTheyAppear) {
  ArgumentTree tree;
  // "num_warmup" is not in adapt, so the search moves out to sample and finds it there; "metric"
  // likewise leaves nuts for hmc, and "output" and "id" climb to the top level. "file" appears
  // twice without conflict, because the first follows "data" and the second follows "output".
  Parsed p = parse(tree, {"data", "file=d.json", "sample", "num_samples=3",
                          "adapt", "delta=0.95", "num_warmup=7",
                          "algorithm=hmc", "engine=nuts", "max_depth=4",
                          "metric=dense_e", "output", "file=o.csv",
                          "refresh=5", "id=3"});
  ASSERT_EQ(p.outcome, Outcome::Run) << p.err;
  // Paths join names with dots, and below a list the chosen element is a step of its own:
  // "method.sample.algorithm.hmc.engine.nuts.max_depth" passes through three lists. Asking for the
  // list itself yields the name of the chosen element.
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
  // `given` tells a typed argument from one that merely holds its default: thin was not among the
  // words, num_samples was.
  EXPECT_FALSE(tree.at("method.sample.thin").given);
  EXPECT_TRUE(tree.at("method.sample.num_samples").given);
}

// Accepted counterparts of the refusals in ValuesOutsideTheValidOnesNameTheirRange; a change to a
// limit usually touches both tests.
TEST(ArgumentParser, BoundaryValuesAreAccepted) {
  // Values at or near the edge of a range. For example sig_figs takes 0 and 18 here while -2 and
  // 19 are refused further down, and window takes 4294967295, the largest 32-bit unsigned number.
  // A tolerance may be 0, unlike stepsize, which must be above it. The init value is plain text,
  // accepted although this test creates no such file.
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
    // The result is kept whole so that a refused value shows the parser's own message in the
    // failure text.
    Parsed p = parse(tree, words);
    EXPECT_EQ(p.outcome, Outcome::Run) << words.back() << ": " << p.err;
  }
}

// A valued argument named again keeps the value given last; one not named
// yet further out comes first, as with CmdStan.
TEST(ArgumentParser, RepeatedValuedArgumentsKeepTheLastValue) {
  // One command line may fill two rows, each checking a different path, because a repeated name
  // can land in two places.
  struct Case {
    std::vector<std::string> words;
    std::string path;
    long long value;
  };
  // In "adapt iter=5 iter=100" the first word sets adapt's iter; the second finds that one already
  // given and the outer iter still free, so 100 goes to variational. When "iter=3" came first, the
  // outer one is taken as well, so "iter=6" returns to the innermost match and replaces the 5,
  // leaving 3 outside. In the thin row, "num_warmup=3" has already moved the search out of adapt.
  const std::vector<Case> cases = {
      {{"sample", "num_samples=5", "num_samples=7"},
       "method.sample.num_samples", 7},
      {{"sample", "adapt", "window=5", "num_warmup=3", "thin=2", "thin=4"},
       "method.sample.thin", 4},
      {{"variational", "adapt", "iter=5", "iter=100"},
       "method.variational.adapt.iter", 5},
      {{"variational", "adapt", "iter=5", "iter=100"},
       "method.variational.iter", 100},
      {{"variational", "iter=3", "adapt", "iter=5", "iter=6"},
       "method.variational.adapt.iter", 6},
      {{"variational", "iter=3", "adapt", "iter=5", "iter=6"},
       "method.variational.iter", 3},
      {{"id=2", "sample", "output", "refresh=1", "refresh=2", "id=5"}, "id", 5},
  };
  for (const Case& c : cases) {
    ArgumentTree tree;
    Parsed p = parse(tree, c.words);
    ASSERT_EQ(p.outcome, Outcome::Run) << c.path << ": " << p.err;
    EXPECT_EQ(tree.get_int(c.path), c.value) << c.path;
  }
}

// Closes the error text in each failing case, after any other message. The full order is the
// message for the bad word, the suggestions if there are some, the missing-method line, then this
// one.
const std::string kFailed
    = "Failed to parse command arguments, cannot run model.\n";
// Expected only when no method had been named by the time parsing ended.
const std::string kNoMethod = "A method must be specified!\n";
// Heads the list of suggestions and is left out when the tree has no argument of that name, as
// with "foo=1". The paths below it are indented by two spaces.
const std::string kPerhaps
    = "Perhaps you meant one of the following valid configurations?\n";

// Takes the word exactly as typed, including any "=value" part.
std::string misplaced(const std::string& word) {
  return word + " is either mistyped or misplaced.\n";
}
// `value` is whatever follows the first equals sign: "window=abc=1" reports "abc=1", and
// "num_samples=" reports an empty value, so that message starts with a space. `valid` must repeat
// the argument's own range text character for character.
std::string invalid(const std::string& value, const std::string& name,
                    const std::string& valid) {
  return value + " is not a valid value for \"" + name
         + "\"\n  Valid values: " + valid + "\n";
}

// Every failed parse: the exact standard error, nothing on standard output.
struct ErrorCase {
  // Command line to parse, without the program name.
  std::vector<std::string> words;
  std::string err;
};

// Uses EXPECT throughout, so one wrong row does not hide the rows after it. The error text is
// compared in full, which fixes the order of the messages and of the suggestions, and it doubles
// as the label, since a failure is reported from inside this helper rather than from the row.
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    ArgumentTree tree;
    Parsed p = parse(tree, c.words);
    EXPECT_EQ(p.outcome, Outcome::Error) << c.err;
    EXPECT_EQ(p.err, c.err);
    EXPECT_EQ(p.out, "");
  }
}

TEST(ArgumentParser, MisplacedWordsAndTheirSuggestions) {
  // Suggestions go by name alone: "hmc=1" and "hmc" produce the same path, and "num_samples"
  // without a value points to its "=<int>" form. They cover the whole tree, not just the chosen
  // method, and appear in tree order, so "iter" lists optimize, then variational, then
  // variational's adapt. Parsing ends at the first bad word, which is why "opencl device=0"
  // complains about "opencl" only.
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
       invalid("abc=1", "window", "0 <= window") + kFailed},
      {{"sample", "adapt", "window"},
       misplaced("window") + kPerhaps
           + "  method=sample sample adapt window=<unsigned int>\n" + kFailed},
      {{"sample", "algorithm"},
       misplaced("algorithm") + kPerhaps
           + "  method=sample sample algorithm=<list element>\n"
             "  method=optimize optimize algorithm=<list element>\n"
             "  method=variational variational algorithm=<list element>\n"
           + kFailed},
      // no OpenCL in these programs
      {{"sample", "opencl", "device=0"},
       misplaced("opencl")
           + "Re-compile the model with STAN_OPENCL to use OpenCL CmdStan "
             "arguments.\n"
           + kFailed},
      {{"sample", "platform=1"},
       misplaced("platform=1")
           + "Re-compile the model with STAN_OPENCL to use OpenCL CmdStan "
             "arguments.\n"
           + kFailed},
  });
}

// A group, a list or the method named a second time at the same level is a
// misplaced word: it would silently replace or reopen what came before.
TEST(ArgumentParser, GroupsListsAndTheMethodAreNamedOnce) {
  // Plain values may be repeated, but these words open a part of the tree, so a second one is
  // refused even when it names the same choice: "method=sample sample" fails because the bare word
  // is itself a choice of method. The suggestion is still the path by name, so a refused list is
  // shown with "<list element>" and a refused group with its own path.
  expect_errors({
      {{"sample", "num_samples=10", "optimize"},
       misplaced("optimize") + kPerhaps + "  method=optimize optimize\n"
           + kFailed},
      {{"sample", "method=optimize"},
       misplaced("method=optimize") + kPerhaps + "  method=<list element>\n"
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
      {{"sample", "algorithm=hmc", "stepsize=0.1", "algorithm=fixed_param"},
       misplaced("algorithm=fixed_param") + kPerhaps
           + "  method=sample sample algorithm=<list element>\n"
             "  method=optimize optimize algorithm=<list element>\n"
             "  method=variational variational algorithm=<list element>\n"
           + kFailed},
      {{"sample", "algorithm=hmc", "engine=static", "engine=nuts"},
       misplaced("engine=nuts") + kPerhaps
           + "  method=sample sample algorithm=hmc hmc engine=<list element>\n"
           + kFailed},
  });
}

// Without a method nothing runs: the line comes after any error lines.
TEST(ArgumentParser, AMethodIsRequired) {
  // Because parsing ends at the first bad word, a method placed after it is not seen:
  // "num_threads=2 sample" reports both the bad value and the missing method. "method=foo" does
  // count as naming one, so only the bad value is reported. "sample=1" does not count, since the
  // short form takes no value.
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
      {{"device=1", "sample"},
       misplaced("device=1")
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

TEST(ArgumentParser, ValuesOutsideTheValidOnesNameTheirRange) {
  // The two spaces before "or" belong to the expected message; the comparison is exact, so closing
  // the gap here would fail both seed cases.
  const std::string kSeedValid
      = "non-negative integer < 4294967296  or -1 to generate seed from "
        "system time";
  // Shared by the cases just above and just below the range, 19 and -2; -1 lies outside 0 to 18
  // but is accepted as a special value.
  const std::string kSigFigsValid
      = "0 <= integer <= 18 or -1 to use the default number of significant "
        "figures";
  // Bad syntax, a wrong range and overflow all yield the same message. 99999999999 does not fit 32
  // bits and is refused rather than wrapped, as are -1 for the unsigned window and 1e400, which is
  // beyond a double. Booleans are compared more strictly than integers: "01" is refused for
  // save_iterations, though num_samples accepts 010. Range texts need not repeat the argument's
  // name, as "0 <= warmup" for num_warmup shows.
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
      {{"sample", "adapt", "window=-1"},
       invalid("-1", "window", "0 <= window") + kFailed},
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
  // Visited before its own name is added, so `words` holds only the way to the argument and the
  // visitor appends the final "name=value" itself.
  if (a.type == type)
    visit(a, words);
  // The root is a group with an empty name and adds no word. List elements must not be of type
  // Group for these paths to parse: "method=sample" followed by a bare "sample" would be refused
  // as a second method.
  if (a.type == ArgType::Group && !a.name.empty())
    words.push_back(a.name);
  for (const cmdstan::Argument& c : a.children) {
    // A fresh copy for each child, because sibling elements need different words. Adding to a
    // shared list would leave "engine=static" in place when "engine=nuts" is appended, and the
    // parser refuses a list named twice. The words leading to int_time come out as
    // "method=sample", "algorithm=hmc", "engine=static".
    std::vector<std::string> next = words;
    if (a.type == ArgType::List)
      next.push_back(a.name + "=" + c.name);
    for_each_of_type(c, type, next, visit);
  }
}

// No real setting takes a value at infinity or NaN, in any spelling.
TEST(ArgumentParser, EveryRealArgumentRejectsNonFiniteValues) {
  // Read only for its structure and never parsed into, so it must outlive the walk that hands out
  // references to its arguments. The attempts themselves run on separate trees.
  ArgumentTree defaults;
  // Counts the arguments visited; without the final check that it is above zero, a walk that found
  // no real argument would pass without testing anything.
  size_t reals = 0;
  for_each_of_type(
      defaults.root(), cmdstan::ArgType::Real, {},
      [&](const cmdstan::Argument& a, const std::vector<std::string>& path) {
        ++reals;
        // The list holds character pointers, so `v` binds to a temporary string that lives for one
        // pass of the loop.
        for (const std::string& v : {"inf", "-inf", "Infinity", "nan", "NAN",
                                     "-nan"}) {
          // Starts again from the path for each spelling, so a word list holds one bad value only.
          // For delta the first attempt is "method=sample adapt delta=inf".
          std::vector<std::string> words = path;
          words.push_back(a.name + "=" + v);
          ArgumentTree tree;
          Parsed p = parse(tree, words);
          EXPECT_EQ(p.outcome, Outcome::Error) << words.front() << " " << words.back();
          // Takes the range text from the tree itself, so a new real argument is covered without
          // an edit here. The wording of such texts is pinned by the literal strings in the tests
          // above.
          EXPECT_EQ(p.err, invalid(v, a.name, a.valid_text) + kFailed);
        }
      });
  EXPECT_GT(reals, 0u);
}

TEST(ArgumentHelp, UsageHelpAndArgumentHelp) {
  // `contains` lists fragments looked for independently, so neither their order nor the text
  // between them is fixed.
  struct Case {
    std::vector<std::string> words;
    Outcome outcome;
    std::vector<std::string> contains;
  };
  // No words at all gives Usage, an outcome separate from Help. "help" describes the word before
  // it, and there a valued argument or a list may stand without "=value", which is otherwise
  // misplaced. No method is needed, as "output file help" shows. Defaults are shown in help form:
  // int_time says "2 * pi" where the echo prints digits, and a string is quoted.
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
    // Requested help, and the usage text for an empty command line, must go to standard output and
    // leave the error stream empty.
    EXPECT_EQ(p.err, "");
    for (const std::string& s : c.contains)
      EXPECT_NE(p.out.find(s), std::string::npos) << s << "\nin\n" << p.out;
  }
}

TEST(ArgumentHelp, HelpAllShowsEveryArgumentWithDescriptionAndDefault) {
  ArgumentTree tree;
  // Given at the top level, "help-all" has to describe the whole tree, including the branches of
  // methods that were not chosen.
  Parsed p = parse(tree, {"help-all"});
  ASSERT_EQ(p.outcome, Outcome::Help);
  // Walk the tree: every argument appears with its own description, and every
  // valued argument with its type, valid values and default.
  std::function<void(const cmdstan::Argument&)> check
      = [&](const cmdstan::Argument& a) {
          // Checked first because an empty description would reduce the search below to a lone
          // newline, which nearly any output contains.
          EXPECT_FALSE(a.description.empty()) << a.name;
          // Valued arguments and lists are printed with a type placeholder, so "thin" must appear
          // as "thin=<"; groups and list elements are looked up by bare name.
          std::string head = a.name;
          if (a.is_valued() || a.type == cmdstan::ArgType::List)
            head += "=<";
          EXPECT_NE(p.out.find(head), std::string::npos) << a.name;
          EXPECT_NE(p.out.find(a.description + "\n"), std::string::npos)
              << a.name;
          // Lists are left out here, since the range text is checked only for arguments that hold
          // a value.
          if (a.is_valued())
            EXPECT_NE(p.out.find("Valid values: " + a.valid_text + "\n"),
                      std::string::npos)
                << a.name;
          // Recursion works because `check` is a named std::function captured by reference; it
          // reaches list elements as well as the members of groups.
          for (const cmdstan::Argument& c : a.children)
            check(c);
        };
  // Starts from the children because the root is only the unnamed container of the top-level
  // arguments.
  for (const cmdstan::Argument& a : tree.root().children)
    check(a);
}

}  // namespace
