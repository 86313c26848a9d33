#ifndef DRIVER_FILES_HPP
#define DRIVER_FILES_HPP

// Data and init readers, the CSV writers and their "# " comment headers.

#include "run_context.hpp"

#include <stan/callbacks/stream_writer.hpp>
#include <stan/callbacks/writer.hpp>
#include <stan/io/var_context.hpp>
#include <stan/math/rev/core/profiling.hpp>

#include <ext/stdio_filebuf.h>

#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cmdstan {

bool ends_with_json(const std::string& path);

// Runs `step`; running out of memory in it becomes a std::runtime_error
// "Out of memory while DOING", which says what was being done.
template <typename Step>
auto naming_out_of_memory(const std::string& doing, Step step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("Out of memory while " + doing);
  }
}

// The largest data, init or metric file read: about a hundred times the
// text of ten million values, far beyond any data of these models.
constexpr size_t kMaxInputTextBytes = size_t{1} << 30;

// An input file (data, init, metric or fitted_params) opened for reading.
// Throws std::invalid_argument "Can't open specified file, "PATH"" followed by
// an empty line when it cannot be opened or is neither a regular file nor a
// pipe (a directory, a device, a socket).
std::ifstream open_input_file(const std::string& path);

// Throws the "Can't read specified file" error when reading `in` failed.
void check_input_read(const std::ifstream& in, const std::string& path);

// Reads a data, init or metric file: JSON when the name ends in ".json", R
// dump otherwise; an empty name gives an empty context. The file is read
// whole, at most kMaxInputTextBytes; one larger than that, or holding a NUL
// byte, is refused ("Can't read specified file"), and so is input the
// readers would take silently although it is malformed, or get wrong (see
// input_checks.hpp); the readers' own exceptions pass through. Running out
// of memory is a std::runtime_error naming the file.
std::shared_ptr<stan::io::var_context> read_var_context(const std::string& path);

// "out.csv", 2 -> "out_2.csv"; a name without extension gets "_2" appended.
std::string with_chain_suffix(const std::string& path, unsigned int n);

// The files read for `num_chains` chains: with one chain, or when NAME_1.EXT
// does not exist, the file itself serves every chain; otherwise chain i reads
// NAME_{id+i}.EXT.
std::vector<std::string> chain_input_paths(const std::string& path,
                                           size_t num_chains, unsigned int id);

// One context per chain, read from chain_input_paths.
std::vector<std::shared_ptr<stan::io::var_context>> read_chain_contexts(
    const std::string& path, size_t num_chains, unsigned int id);

// The output file names of chain `chain` of `num_chains`: the name itself for
// one chain, else with the suffix _(id+chain).
std::string chain_output_path(const std::string& path, unsigned int id,
                              size_t chain, size_t num_chains);

// A CSV file behind the callbacks::writer interface, writing exactly as the
// library's stream_writer with the "# " comment prefix. A default-constructed
// writer has no file and writes nothing. Movable, so chains can hold a vector.
//
// Opening a file leaves its content alone and takes an advisory lock on a
// regular file, held until the writer is closed or destroyed: a second run
// naming a file that a run is writing is refused with std::invalid_argument
// "Can't open output file, "PATH": another run is writing to it" before it
// changes the file. start() then empties the file.
//
// A file that could not be stored whole is an error: the first write that
// does not reach the file, end_header() and close() throw std::runtime_error
// "Can't write output file, "PATH"", and remove the file (a regular one)
// rather than leave it half-written. A writer destroyed without close()
// before the method wrote a row (the run stopped on an error before its
// first draw, iteration or estimate) removes its file too, as does
// close_all() for a run that failed; once a row is written, a run that stops
// keeps what it wrote. A file that was never started is removed only when
// the writer created it.
class CsvWriter final : public stan::callbacks::writer {
 public:
  CsvWriter() = default;
  // Opens the file for writing; sig_figs >= 0 sets the stream's precision.
  CsvWriter(const std::string& path, int sig_figs);
  CsvWriter(CsvWriter&&) = default;
  CsvWriter& operator=(CsvWriter&&) = delete;
  ~CsvWriter() override;

  void operator()(const std::vector<std::string>& names) override;
  void operator()(const std::vector<double>& state) override;
  void operator()() override;
  void operator()(const std::string& message) override;

  bool is_open() const { return static_cast<bool>(stream_); }
  // Empties the file, to be written from the start.
  void start();
  // Flushes the header, so that a file that cannot be written fails the run
  // before the method starts.
  void end_header();
  // Whether the method wrote the column names, and a row, after the header.
  bool has_columns() const { return columns_written_; }
  bool has_rows() const { return rows_written_; }
  void close();
  // Closes and removes the file, as when the run failed before its first row.
  void discard();

 private:
  [[noreturn]] void fail();
  // Every write is checked, so that a full disk stops the run at once.
  void check_written();

  std::string path_;
  int sig_figs_ = -1;
  bool regular_ = false;  // a regular file: locked, emptied and removable
  bool created_ = false;  // the file did not exist before
  bool started_ = false;
  bool header_ended_ = false;
  bool columns_written_ = false;
  bool rows_written_ = false;
  // Owns the file's descriptor, and with it the lock.
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
  std::unique_ptr<std::ostream> stream_;
  std::unique_ptr<stan::callbacks::stream_writer> writer_;
};

// Closes every writer (see CsvWriter::close), then throws the first failure.
// When the run failed (`run_failed`), a file without a row is removed.
void close_all(const std::vector<CsvWriter*>& writers, bool run_failed = false);

// Comment header: library version, model name, then (full only) the start
// time, the argument echo, then (full only) the model's compile information.
// The diagnostic file gets the short form: version, model and arguments.
void write_output_header(stan::callbacks::writer& w, const RunContext& ctx);
void write_diagnostic_header(stan::callbacks::writer& w, const RunContext& ctx);

// The output files of a run, one output and one diagnostic writer per chain,
// each started with its header. With several chains the names get the suffix
// _(id+chain). A diagnostic writer writes nothing when no diagnostic file
// was asked for or `with_diagnostic` is false. Every file is opened (and
// locked) before any is emptied, so that a run refused for one file leaves
// all of them as they were.
struct RunFiles {
  std::vector<CsvWriter> outputs;
  std::vector<CsvWriter> diagnostics;
  std::vector<CsvWriter*> all();
};
RunFiles open_run_files(const RunContext& ctx, size_t num_chains = 1,
                        bool with_diagnostic = true);

void write_profile(
    const std::string& path,
    const std::map<std::pair<std::string, std::thread::id>,
                   stan::math::profile_info>& profiles);

}  // namespace cmdstan

#endif
