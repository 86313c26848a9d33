// Unit tests of the limits that keep the library's int arithmetic in range:
// each at its largest accepted value and one beyond, and the settings under
// which the library never computes the product (nothing refused there).

#include "argument_limits.hpp"
#include "arguments.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cmdstan::ArgumentTree;

// One command line with the outcome it must have. The words are split at whitespace, so a value
// here cannot contain a space.
struct LimitCase {
  std::string words;
  std::string refusal;  // a distinctive part of the message; empty: accepted
};

// Stream extraction skips any run of whitespace, so literals joined across source lines need just
// one space between them. An empty string gives an empty list.
std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> w;
  std::istringstream in(s);
  std::string word;
  while (in >> word)
    w.push_back(word);
  return w;
}

// Parses each command line and then runs the check on the resulting tree. Parsing must succeed
// first, which shows that the argument's own range lets the value through and that a refusal comes
// from the check.
void expect_limits(const std::function<void(const ArgumentTree&)>& check,
                   const std::vector<LimitCase>& cases) {
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.words);
    ArgumentTree tree;
    std::ostringstream out, err;
    // A parse failure returns from this helper and so skips the remaining cases of the call, since
    // the check would otherwise read a tree that was not filled.
    ASSERT_EQ(tree.parse(split_words(c.words), "prog", out, err),
              ArgumentTree::Outcome::Run)
        << err.str();
    if (c.refusal.empty()) {
      EXPECT_NO_THROW(check(tree));
      continue;
    }
    try {
      check(tree);
      // Reached only when the check returns normally. It records a failure without throwing, so
      // the handler below does not run.
      ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& e) {
      // A substring is enough, so a case can pin the numbers or just the start of a long message.
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos)
          << e.what();
    }
  }
}

// The adaptation's bound follows from its product: 100 * 5 * 4294967 = 2147483500 fits below
// 2147483647, while 4294968 would give 2147484000. The bound 214748364 is 2147483647 / 10 rounded
// down.
TEST(ArgumentLimits, VariationalProductsStayInsideTheIntRange) {
  expect_limits(cmdstan::check_argument_limits, {
      {"variational adapt iter=4294967", ""},
      {"variational adapt iter=4294968",
       "4294968 is not a valid value for \"iter\"\n  Valid values: 0 < iter "
       "<= 4294967 (the step-size adaptation counts 100 * 5 * iter in an "
       "int)"},
      // Without adaptation its iterations are never counted.
      {"variational adapt engaged=0 iter=2147483647", ""},
      {"variational grad_samples=214748364", ""},
      {"variational grad_samples=214748365",
       "214748365 is not a valid value for \"grad_samples\"\n  Valid values: "
       "0 < grad_samples <= 214748364 ("},
      {"variational elbo_samples=2147483647", ""},
      {"variational iter=2147483647 eval_elbo=214748364", ""},
      {"variational iter=2147483647 eval_elbo=214748365",
       "eval_elbo = 214748365 is not valid with iter = 2147483647: "},
      // An eval_elbo beyond iter is never reached.
      {"variational iter=300000000 eval_elbo=300000001", ""},
      {"variational iter=300000000 eval_elbo=300000000", "eval_elbo = "},
  });
}

// The default or given window of 25 counts in the sum: 4294967270 + 0 + 25 = 4294967295, the
// largest 32-bit unsigned value, and one more would wrap to 0. The later cases exceed that sum and
// must still be accepted.
TEST(ArgumentLimits, AdaptationWindowsAreCountedInAnUnsignedInt) {
  expect_limits(cmdstan::check_argument_limits, {
      {"sample adapt init_buffer=4294967270 term_buffer=0 window=25", ""},
      {"sample adapt init_buffer=4294967271 term_buffer=0 window=25",
       "init_buffer + term_buffer + window = 4294967296 is beyond "
       "4294967295, the most warm-up iterations the adaptation can count"},
      // No windows: unit_e, no adaptation, fewer than 20 warm-up
      // iterations, fixed_param.
      {"sample algorithm=hmc metric=unit_e adapt init_buffer=4294967295 "
       "term_buffer=1", ""},
      {"sample adapt engaged=0 init_buffer=4294967295 term_buffer=1", ""},
      {"sample num_warmup=19 adapt init_buffer=4294967295 term_buffer=1", ""},
      {"sample algorithm=fixed_param adapt init_buffer=4294967295 "
       "term_buffer=1", ""},
  });
}

TEST(ArgumentLimits, HmcCountsWarmupAndSamplingTogether) {
  expect_limits(cmdstan::check_hmc_iterations, {
      {"sample num_warmup=2147483646 num_samples=1", ""},
      {"sample num_warmup=2147483647 num_samples=1",
       "num_warmup + num_samples = 2147483648 is beyond 2147483647, the most "
       "iterations the sampler can count"},
  });
}

TEST(ArgumentLimits, EveryChainsFilesMustBeOpenAtOnce) {
  // Binds the limit to give the one-argument check that expect_limits takes. The inner lambda
  // copies the limit because it outlives the outer call's parameter.
  const auto with_limit = [](std::uint64_t limit) {
    return [limit](const ArgumentTree& t) {
      cmdstan::check_chain_files(t, limit);
    };
  };
  // With a limit of 103, 100 files are accepted and 101 refused. A diagnostic file doubles the
  // need per chain: 50 chains take 100 files, 51 take 102.
  expect_limits(with_limit(103), {
      {"sample num_chains=100", ""},
      {"sample num_chains=101",
       "num_chains = 101 needs 101 output files open at once, more than this "
       "process may open (103 files"},
      {"sample num_chains=50 output diagnostic_file=d.csv", ""},
      {"sample num_chains=51 output diagnostic_file=d.csv",
       "num_chains = 51 needs 102 output files"},
  });
  // One chain is never refused: it needs no more than any run.
  expect_limits(with_limit(2), {{"sample num_chains=1", ""}});
}

TEST(ArgumentLimits, TheLbfgsHistoryMustFitInMemory) {
  // Fixes the two sizes so that the bound does not depend on the machine running the test: 100
  // updates of 40 bytes fill the 4000 bytes exactly, 101 would need 4040.
  const auto check = [](const ArgumentTree& t) {
    cmdstan::check_lbfgs_history(t, 40, 4000);
  };
  expect_limits(check, {
      {"optimize algorithm=lbfgs history_size=100", ""},
      {"optimize algorithm=lbfgs history_size=101",
       "101 is not a valid value for \"history_size\"\n  Valid values: 0 < "
       "history_size <= 100 (the history is allocated at once, 40 bytes an "
       "update, and must fit in this machine's 4000 bytes of memory)"},
      {"optimize algorithm=bfgs", ""},
      {"sample", ""},
  });
}

}  // namespace
