// A short seeded NUTS run of each cell-population program against a stored
// run of the same command: the column line and every row, written with 17
// significant digits, must match exactly. The stored runs come from the
// programs as they were when gradients went through the library's generic
// ODE sensitivities, so any change in how gradients are computed must leave
// adaptation, draws, transformed parameters and generated quantities as they
// were. Only the numeric part of the file is stored: the header's start time
// and the timing lines change from run to run.
//
// To store a run again (only where the numbers are meant to change), run the
// command of run_sample with the program and keep the lines that do not start
// with '#'.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct program {
  const char* name;
  const char* binary;
};

void PrintTo(const program& p, std::ostream* os) { *os << p.name; }

const program programs[] = {{"Vellicor", VELLICOR_BINARY},
                            {"Ombrask", OMBRASK_BINARY}};

// The lines of a CSV file that are not comments.
std::vector<std::string> numeric_lines(const fs::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != '#') {
      lines.push_back(line);
    }
  }
  return lines;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Runs the stored command in dir; returns the exit status.
int run_sample(const program& p, const fs::path& dir) {
  const std::string command
      = "cd " + quoted(dir.string()) + " && " + quoted(p.binary)
        + " sample num_warmup=50 num_samples=30"
        + " data file=" + quoted(FIXTURES_DIR "/stored_run.data.json")
        + " init=" + quoted(EXAMPLES_DIR "/example.truth.json")
        + " random seed=8080 output file=run.csv sig_figs=17 refresh=0"
        + " > run.log 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StoredRun : public testing::TestWithParam<program> {};

TEST_P(StoredRun, SeededNutsRunWritesTheStoredColumnsAndRows) {
  const program& p = GetParam();
  const fs::path dir = fs::temp_directory_path()
                       / ("stored_run_" + std::string(p.name) + "_"
                          + std::to_string(getpid()));
  fs::create_directories(dir);
  ASSERT_EQ(run_sample(p, dir), 0) << "see " << dir / "run.log";

  const std::vector<std::string> stored = numeric_lines(
      fs::path(FIXTURES_DIR) / (std::string(p.name) + ".stored_run.csv"));
  const std::vector<std::string> written = numeric_lines(dir / "run.csv");
  ASSERT_EQ(stored.size(), 31u) << "the column line and 30 draws";
  ASSERT_EQ(written.size(), stored.size());
  for (std::size_t k = 0; k < stored.size(); ++k) {
    ASSERT_EQ(written[k], stored[k])
        << (k == 0 ? "column line" : "draw " + std::to_string(k));
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Programs, StoredRun, testing::ValuesIn(programs),
                         [](const testing::TestParamInfo<program>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
