// Short seeded runs of each cell-population program against stored runs of
// the same commands: the column line and every row, written with 17
// significant digits, must match exactly. The stored runs come from the
// programs as they were when solves went through the library's generic ODE
// systems (the NUTS run from before the closed-form sensitivities, the
// variational and generate_quantities runs from before the closed-form plain
// system), so any change in how gradients or plain values are computed must
// leave adaptation, draws, log densities, transformed parameters and
// generated quantities as they were. Only the numeric part of each file is
// stored: the header's start time and the timing lines change from run to
// run.
//
// To store a run again (only where the numbers are meant to change), run its
// command (see command_of) with the program and keep the lines that do not
// start with '#'.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct program {
  const char* name;
  const char* binary;
};

const program programs[] = {{"Vellicor", VELLICOR_BINARY},
                            {"Ombrask", OMBRASK_BINARY}};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string fixture(const program& p, const std::string& run) {
  return std::string(FIXTURES_DIR) + "/" + p.name + "." + run + ".csv";
}

// One stored run: the method and its arguments, and how many lines (the
// column line and the rows) its file holds.
struct stored_run {
  const char* name;
  std::string (*method)(const program&);
  std::size_t lines;
};

const std::string truth_init
    = " init=" + quoted(EXAMPLES_DIR "/example.truth.json");

// NUTS with adaptation; ADVI, whose draws' log_p__ (like its ELBO) are plain
// log densities; and generated quantities, which take plain solves, for the
// draws of the stored NUTS run.
const stored_run runs[] = {
    {"stored_run",
     [](const program&) {
       return "sample num_warmup=50 num_samples=30" + truth_init;
     },
     31},
    {"stored_variational",
     [](const program&) {
       return "variational iter=300 eval_elbo=20 tol_rel_obj=1e-9 adapt "
              "engaged=0 eta=0.1 output_samples=20"
              + truth_init;
     },
     22},
    {"stored_generate_quantities",
     [](const program& p) {
       return "generate_quantities fitted_params="
              + quoted(fixture(p, "stored_run"));
     },
     31},
};

void PrintTo(const program& p, std::ostream* os) { *os << p.name; }
void PrintTo(const stored_run& r, std::ostream* os) { *os << r.name; }

// The command of a stored run, run in the current directory.
std::string command_of(const program& p, const stored_run& r) {
  return quoted(p.binary) + " " + r.method(p)
         + " data file=" + quoted(FIXTURES_DIR "/stored_run.data.json")
         + " random seed=8080 output file=run.csv sig_figs=17 refresh=0";
}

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

// Runs the stored command in dir; returns the exit status.
int run_in(const std::string& command, const fs::path& dir) {
  const std::string line
      = "cd " + quoted(dir.string()) + " && " + command + " > run.log 2>&1";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StoredRun
    : public testing::TestWithParam<std::tuple<program, stored_run>> {};

TEST_P(StoredRun, SeededRunWritesTheStoredColumnsAndRows) {
  const auto& [p, r] = GetParam();
  const fs::path dir = fs::temp_directory_path()
                       / (std::string(r.name) + "_" + p.name + "_"
                          + std::to_string(getpid()));
  fs::create_directories(dir);
  ASSERT_EQ(run_in(command_of(p, r), dir), 0) << "see " << dir / "run.log";

  const std::vector<std::string> stored = numeric_lines(fixture(p, r.name));
  const std::vector<std::string> written = numeric_lines(dir / "run.csv");
  ASSERT_EQ(stored.size(), r.lines) << "the column line and the rows";
  ASSERT_EQ(written.size(), stored.size());
  for (std::size_t k = 0; k < stored.size(); ++k) {
    ASSERT_EQ(written[k], stored[k])
        << (k == 0 ? "column line" : "row " + std::to_string(k));
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StoredRun,
    testing::Combine(testing::ValuesIn(programs), testing::ValuesIn(runs)),
    [](const testing::TestParamInfo<StoredRun::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + "_"
             + std::get<1>(info.param).name;
    });

}  // namespace
