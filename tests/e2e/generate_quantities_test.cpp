// generate_quantities on the fits the sampler writes: one output row for
// every draw of the fitted file, saved warm-up draws included, in file order.

#include "e2e_support.hpp"

#include <gtest/gtest.h>

namespace {

class FittedDrawsTest : public ProgramTest {
 protected:
  Csv generate(const std::string& fit, const std::string& seed,
               const std::string& out) const {
    Result r = run(words("generate_quantities fitted_params=" + fit) + data()
                   + std::vector<std::string>{"random", "seed=" + seed,
                                              "output", "file=" + out});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_csv(file(out));
  }

  // fit.csv: a short fit whose 5 rows are 2 saved warm-up draws and 3 draws,
  // every second iteration kept.
  void write_fit() const {
    Result fit = run(
        words("sample num_warmup=4 num_samples=6 save_warmup=1 "
              "thin=2 adapt engaged=0 algorithm=hmc engine=nuts "
              "max_depth=5 stepsize=0.01")
        + data() + std::vector<std::string>{init(), "output", "file=fit.csv"});
    ASSERT_EQ(fit.status, 0) << fit.err;
  }
};

// The fit with its draws in reverse order (comment lines among the draws
// left out).
void write_reversed(const fs::path& fit, const fs::path& reversed) {
  std::vector<std::string> head, draws;  // head: up to the column line
  bool columns_seen = false;
  for (const std::string& line : lines_of(read_file(fit))) {
    const bool comment = line.empty() || line[0] == '#';
    if (!columns_seen) {
      head.push_back(line);
      columns_seen = !comment;
    } else if (!comment) {
      draws.push_back(line);
    }
  }
  std::ofstream out(reversed);
  for (const std::string& line : head)
    out << line << "\n";
  for (auto it = draws.rbegin(); it != draws.rend(); ++it)
    out << *it << "\n";
}

// Row k comes from draw k: the columns that do not depend on the random
// numbers (equal under two seeds) of row k are those that the same fit read
// backwards gives in its row N-1-k.
TEST_P(FittedDrawsTest, RowKOfTheOutputComesFromDrawKWarmUpIncluded) {
  ASSERT_NO_FATAL_FAILURE(write_fit());
  const size_t n = 2 + 3;
  ASSERT_EQ(read_csv(file("fit.csv")).rows.size(), n);

  const Csv first = generate("fit.csv", "1", "gq1.csv");
  const Csv second = generate("fit.csv", "2", "gq2.csv");
  ASSERT_EQ(first.rows.size(), n);
  ASSERT_EQ(second.rows.size(), n);
  std::vector<size_t> fixed_columns;
  for (size_t c = 0; c < first.columns.size(); ++c) {
    bool same = true;
    for (size_t k = 0; k < n; ++k)
      same = same && first.rows[k][c] == second.rows[k][c];
    if (same)
      fixed_columns.push_back(c);
  }
  ASSERT_FALSE(fixed_columns.empty());
  auto fixed_part = [&](const std::vector<std::string>& row) {
    std::vector<std::string> part;
    for (size_t c : fixed_columns)
      part.push_back(row[c]);
    return part;
  };
  // The draws moved, so the rows tell the draws apart.
  EXPECT_NE(fixed_part(first.rows.front()), fixed_part(first.rows.back()));

  write_reversed(file("fit.csv"), file("reversed.csv"));
  const Csv reversed = generate("reversed.csv", "1", "gq_reversed.csv");
  ASSERT_EQ(reversed.rows.size(), n);
  for (size_t k = 0; k < n; ++k)
    EXPECT_EQ(fixed_part(first.rows[k]), fixed_part(reversed.rows[n - 1 - k]))
        << "row " << k;
}

// A fit stopped before its end (Ctrl-C, kill) holds fewer whole draws than
// its header announces, and no timing comments: the draws present give the
// rows the whole fit gives them, and standard error says how many were read.
TEST_P(FittedDrawsTest, AStoppedFitGivesTheRowsOfTheDrawsItHolds) {
  ASSERT_NO_FATAL_FAILURE(write_fit());
  std::string stopped;
  size_t draws_kept = 0;
  bool columns_seen = false;
  for (const std::string& line : lines_of(read_file(file("fit.csv")))) {
    const bool comment = line.empty() || line[0] == '#';
    if (columns_seen && !comment && ++draws_kept > 3)
      break;
    columns_seen = columns_seen || !comment;
    stopped += line + "\n";
  }
  std::ofstream(file("stopped.csv")) << stopped;

  Result r = run(words("generate_quantities fitted_params=stopped.csv") + data()
                 + words("random seed=4 output file=gq_stopped.csv"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("fitted_params csv file \"stopped.csv\" holds 3 of "
                       "the 5 draws its header announces (num_samples = 6, "
                       "num_warmup = 4, save_warmup = 1, thin = 2); the 3 "
                       "draws are used."),
            std::string::npos)
      << r.err;
  const Csv whole = generate("fit.csv", "4", "gq_whole.csv");
  ASSERT_EQ(whole.rows.size(), 5u);
  EXPECT_EQ(read_csv(file("gq_stopped.csv")).rows,
            std::vector<std::vector<std::string>>(whole.rows.begin(),
                                                  whole.rows.begin() + 3));
}

// Every sampler's fit feeds generate_quantities, with its header's counts:
// thinned warm-up and draws, fixed_param (which runs no warm-up even when
// save_warmup is set), each chain's file of a several-chain run.
TEST_P(FittedDrawsTest, FitsOfEverySamplerGiveOneRowPerDraw) {
  struct FitCase {
    std::string label;
    std::string args;
    std::vector<std::string> fits;  // files written by the run
    size_t draws;                   // in each of them
  };
  const std::vector<FitCase> cases = {
      {"static HMC, thinned",
       "sample num_warmup=3 num_samples=4 save_warmup=1 thin=2 adapt "
       "engaged=0 algorithm=hmc engine=static int_time=0.2 stepsize=0.05 "
       "output file=static.csv",
       {"static.csv"},
       2 + 2},
      {"fixed_param",
       "sample algorithm=fixed_param num_samples=5 thin=2 save_warmup=1 "
       "output file=fixed.csv",
       {"fixed.csv"},
       3},
      {"two chains",
       "sample num_warmup=10 num_samples=3 num_chains=2 algorithm=hmc "
       "engine=nuts max_depth=5 stepsize=0.1 output file=chains.csv",
       {"chains_1.csv", "chains_2.csv"},
       3},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.label);
    Result fit = run(words(c.args) + data() + std::vector<std::string>{init()});
    ASSERT_EQ(fit.status, 0) << fit.err;
    for (const std::string& name : c.fits) {
      ASSERT_EQ(read_csv(file(name)).rows.size(), c.draws) << name;
      EXPECT_EQ(generate(name, "3", "gq_" + name).rows.size(), c.draws) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, FittedDrawsTest,
                         ::testing::ValuesIn(kPrograms),
                         program_name);

}  // namespace
