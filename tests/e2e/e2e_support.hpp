// Shared helpers of the end-to-end tests: the programs under test, running a
// program as a child process in a directory, reading the CSV files it writes
// and what the model itself says about its output.

#ifndef TESTS_E2E_E2E_SUPPORT_HPP
#define TESTS_E2E_E2E_SUPPORT_HPP

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One program under test and the files to run it with. It is filled by position from the braces
// that E2E_PROGRAM expands to, so reordering fields means reordering the arguments in
// e2e_programs.inc.
struct Program {
  std::string name;
  std::string binary;
  std::string names_helper;
  std::string data_json;
  std::string data_r;
  std::string init_json;   // values of every parameter, near the posterior
  std::string bad_data;    // data the model's constructor rejects
  std::string bad_data_message;  // part of that rejection's text
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a test parameter,
// where it would otherwise dump the raw bytes of the struct.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// Each entry becomes one initializer with its own trailing comma, so the included list needs no
// separators.
#define E2E_PROGRAM(...) Program{__VA_ARGS__},
const std::vector<Program> kPrograms = {
#include "e2e_programs.inc"
};
#undef E2E_PROGRAM

// Test names carry the program's name.
std::string program_name(const ::testing::TestParamInfo<Program>& info) {
  return info.param.name;
}

// A file that cannot be opened reads as an empty string, so a caller that must tell missing from
// empty has to check for existence itself.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Keeps empty fields: "a,,b" gives three parts and "a," gives two, while an empty string gives
// none.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  if (s.empty())
    return parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep))
    parts.push_back(part);
  // getline reports no field after a final separator; without this a row whose last cell is empty
  // would seem one column short.
  if (s.back() == sep)
    parts.push_back("");
  return parts;
}

// Blank lines inside the text are kept, which echo_of relies on, but a final newline adds no empty
// line.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// A child process started in `dir`, standard output and error into files.
struct Child {
  pid_t pid = -1;
  fs::path out_path;
  fs::path err_path;
};

// Starts `binary args...` in `dir` without waiting for it; `tag` keeps the
// standard output and error files of children running side by side apart.
Child spawn_in(const fs::path& dir, const std::string& binary,
               const std::vector<std::string>& args,
               const std::string& tag = "") {
  Child child{-1, dir / (".stdout" + tag), dir / (".stderr" + tag)};
  child.pid = fork();
  if (child.pid == 0) {
    if (chdir(dir.c_str()) != 0)
      _exit(126);
    int out = open(child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0)
      _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return child;
}

Result wait_for(const Child& child) {
  Result r;
  int status = 0;
  waitpid(child.pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_file(child.out_path);
  r.err = read_file(child.err_path);
  fs::remove(child.out_path);
  fs::remove(child.err_path);
  return r;
}

// Runs `binary args...` in `dir`, standard output and error into files.
Result run_in(const fs::path& dir, const std::string& binary,
              const std::vector<std::string>& args) {
  return wait_for(spawn_in(dir, binary, args));
}

// A CSV file as the driver writes it.
struct Csv {
  std::vector<std::string> header;  // leading comment lines, "# " removed
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> comments;  // every comment line, "# " removed
};

Csv read_csv(const fs::path& path) {
  Csv csv;
  // The first line that is neither empty nor a comment holds the column names and ends the header;
  // later comments go to `comments` alone.
  bool in_header = true;
  for (const std::string& line : lines_of(read_file(path))) {
    if (!line.empty() && line[0] == '#') {
      // Drops one space at most, so "#   a = 1" keeps two leading spaces and the nesting of the
      // argument echo survives. A bare "#" gives an empty string.
      std::string text = line.substr(line.size() > 1 && line[1] == ' ' ? 2 : 1);
      csv.comments.push_back(text);
      if (in_header)
        csv.header.push_back(text);
      continue;
    }
    if (line.empty())
      continue;
    if (in_header) {
      csv.columns = split(line, ',');
      in_header = false;
    } else {
      csv.rows.push_back(split(line, ','));
    }
  }
  return csv;
}

// What the model itself says about its output (see model_names.cpp).
struct ModelInfo {
  std::string name;
  std::vector<std::string> all_names;      // constrained, tparams and gqs
  std::vector<std::string> param_names;    // constrained, parameters only
  std::vector<std::string> gq_row_names;   // constrained, parameters and gqs
  std::vector<std::string> unconstrained;  // unconstrained parameters
  std::vector<std::string> compile_info;
};

// Runs the names helper once per program name and caches the answer for the whole test process;
// `dir` matters only for that first run. The returned reference stays valid because map nodes do
// not move.
const ModelInfo& model_info(const Program& p, const fs::path& dir) {
  static std::map<std::string, ModelInfo> cache;
  auto it = cache.find(p.name);
  if (it != cache.end())
    return it->second;
  Result r = run_in(dir, p.names_helper, {p.data_json});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = lines_of(r.out);
  EXPECT_GE(lines.size(), 5u);
  // EXPECT does not stop the function, so short output is padded to five lines to keep the
  // indexing and `begin() + 5` below in range.
  lines.resize(std::max<size_t>(lines.size(), 5));
  ModelInfo info;
  info.name = lines[0];
  info.all_names = split(lines[1], ',');
  info.param_names = split(lines[2], ',');
  info.gq_row_names = split(lines[3], ',');
  info.unconstrained = split(lines[4], ',');
  info.compile_info.assign(lines.begin() + 5, lines.end());
  return cache.emplace(p.name, info).first->second;
}

std::vector<std::string> concat(std::vector<std::string> a,
                                const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::string> kNutsColumns
    = {"lp__",        "accept_stat__", "stepsize__", "treedepth__",
       "n_leapfrog__", "divergent__",  "energy__"};
const std::vector<std::string> kStaticColumns
    = {"lp__", "accept_stat__", "stepsize__", "int_time__", "energy__"};
const std::vector<std::string> kFixedParamColumns = {"lp__", "accept_stat__"};
const std::vector<std::string> kOptimizeColumns = {"lp__"};
const std::vector<std::string> kVariationalColumns
    = {"lp__", "log_p__", "log_g__"};

// The argument echo: the lines of standard output before the first empty one.
std::vector<std::string> echo_of(const std::string& out) {
  std::vector<std::string> echo;
  for (const std::string& line : lines_of(out)) {
    if (line.empty())
      break;
    echo.push_back(line);
  }
  return echo;
}

// The comment header: library version, model name, start time, the argument
// echo exactly as on standard output, then the model's compile information.
// With `more_comments` (diagnose writes no column line) the header may go on.
void expect_output_header(const Csv& csv, const std::string& out,
                          const ModelInfo& info, bool more_comments = false) {
  // ASSERT returns from this function alone; the calling test goes on.
  const std::vector<std::string> echo = echo_of(out);
  ASSERT_FALSE(echo.empty());
  std::vector<std::string> expected = {"stan_version_major = 2",
                                       "stan_version_minor = 32",
                                       "stan_version_patch = 2",
                                       "model = " + info.name};
  // Four fixed lines, one for the start time, then echo and compile information: 20 echo lines and
  // 2 compile lines make 27. The size is asserted first because the loops below index without
  // checks.
  const size_t size
      = expected.size() + 1 + echo.size() + info.compile_info.size();
  if (more_comments)
    ASSERT_GE(csv.header.size(), size);
  else
    ASSERT_EQ(csv.header.size(), size);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(csv.header[i], expected[i]);
  EXPECT_TRUE(std::regex_match(
      csv.header[4],
      std::regex("start_datetime = \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC")))
      << csv.header[4];
  for (size_t i = 0; i < echo.size(); ++i)
    EXPECT_EQ(csv.header[5 + i], echo[i]);
  for (size_t i = 0; i < info.compile_info.size(); ++i)
    EXPECT_EQ(csv.header[5 + echo.size() + i], info.compile_info[i]);
}

// Every row must be as wide as the column line and every cell a complete number. Infinities pass,
// nan does not.
void expect_numeric_rows(const Csv& csv) {
  for (size_t r = 0; r < csv.rows.size(); ++r) {
    ASSERT_EQ(csv.rows[r].size(), csv.columns.size()) << "row " << r;
    for (size_t c = 0; c < csv.rows[r].size(); ++c) {
      const std::string& field = csv.rows[r][c];
      char* end = nullptr;
      double x = std::strtod(field.c_str(), &end);
      // An empty field needs its own test, since strtod stops at its terminator just as it does
      // after a complete number.
      EXPECT_TRUE(!field.empty() && *end == '\0' && !std::isnan(x))
          << "row " << r << ", column " << csv.columns[c] << ": '" << field
          << "'";
    }
  }
}

// Draws with the time lines of the sampler left out.
std::vector<std::vector<std::string>> draws(const fs::path& path) {
  return read_csv(path).rows;
}

// A fresh directory per test, kept when the test fails.
template <typename Param>
class E2ETest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    // mkdtemp creates the directory and overwrites the X's in place, so afterwards `pattern` holds
    // the real name.
    std::string pattern
        = (fs::temp_directory_path() / "e2e_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!this->HasFailure())
      fs::remove_all(dir_);
    else
      std::cerr << "files kept in " << dir_ << std::endl;
  }

  // Lets the helpers below work for any Param, as long as the derived fixture can name the program
  // in it.
  virtual const Program& program() const = 0;
  const ModelInfo& info() const { return model_info(program(), dir_); }

  Result run(const std::vector<std::string>& args) const {
    return run_in(dir_, program().binary, args);
  }
  // Gives two separate arguments, ready to be joined to others with operator+.
  std::vector<std::string> data(bool json = true) const {
    return {"data", "file=" + (json ? program().data_json : program().data_r)};
  }
  std::string init() const { return "init=" + program().init_json; }
  fs::path file(const std::string& name) const { return dir_ / name; }

  fs::path dir_;
};

class ProgramTest : public E2ETest<Program> {
 protected:
  const Program& program() const override { return GetParam(); }
};

// Splits at white space with no quoting, so an argument that contains a space has to be added as
// its own element.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> w;
  std::istringstream in(s);
  std::string word;
  while (in >> word)
    w.push_back(word);
  return w;
}

// Joins argument lists in order. A braced list cannot be an operand, so callers spell out
// std::vector<std::string>{...}.
std::vector<std::string> operator+(std::vector<std::string> a,
                                   const std::vector<std::string>& b) {
  return concat(std::move(a), b);
}

}  // namespace

#endif
