/*
 * Turns a run's input files into var_contexts and writes its CSV and profile files. An input is
 * read whole within a size bound, then parsed as JSON or R dump according to its name. Each output
 * goes through a CsvWriter, which opens and locks the file on construction, truncates it in
 * start(), takes the header up to end_header(), then rows, and is finished by close().
 * open_run_files opens all of a run's files before it starts one, so a failed open costs no
 * earlier results. A writer destroyed while still open and without rows discards its file.
 */
#include "files.hpp"

#include "input_checks.hpp"

#include <stan/io/empty_var_context.hpp>
#include <stan/io/json/json_data.hpp>
#include <stan/version.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <istream>
#include <stdexcept>

namespace cmdstan {

// The match is case-sensitive: "d.json" is JSON, while "d.JSON" goes to the R dump reader. The
// size test comes first because the subtraction would wrap for a path shorter than the extension.
bool ends_with_json(const std::string& path) {
  static const std::string ext = ".json";
  return path.size() >= ext.size()
         && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
}

namespace {

// Why a name that is neither a regular file nor a pipe (FIFO) cannot be
// read as a file of values (a device may never end); null for the others.
const char* not_a_file(const std::filesystem::file_status& status) {
  switch (status.type()) {
    case std::filesystem::file_type::directory: return "it is a directory";
    case std::filesystem::file_type::character:
      return "it is a character device, not a file";
    case std::filesystem::file_type::block:
      return "it is a block device, not a file";
    case std::filesystem::file_type::socket:
      return "it is a socket, not a file";
    // A missing file also lands here, so that the open itself reports it.
    default: return nullptr;
  }
}

}  // namespace

std::ifstream open_input_file(const std::string& path) {
  // The empty line after the message is CmdStan's.
  const std::string cannot_open = "Can't open specified file, \"" + path + "\"";
  std::error_code ec;
  // Tested before the open, since opening a directory for reading can succeed and opening a device
  // may have effects. With an error_code, status() does not throw; a failed lookup yields no
  // reason and is left to the open below.
  if (const char* why = not_a_file(std::filesystem::status(path, ec)))
    throw std::invalid_argument(cannot_open + ": " + why + "\n");
  std::ifstream in(path);
  if (!in.good())
    throw std::invalid_argument(cannot_open + "\n");
  return in;
}

void check_input_read(const std::ifstream& in, const std::string& path) {
  // Only badbit counts: a read loop that reaches the end of the file sets eofbit and failbit as a
  // matter of course.
  if (in.bad())
    throw std::invalid_argument("Can't read specified file, \"" + path
                                + "\"\n");
}

namespace {

[[noreturn]] void cannot_read(const std::string& path,
                              const std::string& why) {
  throw std::invalid_argument("Can't read specified file, \"" + path
                              + "\": " + why + "\n");
}

// The whole text of a data, init or metric file, at most
// kMaxInputTextBytes of it: a pipe that never ends is stopped there. A NUL
// byte stops the reading too, as no text holds one (the JSON reader would
// take it for the end of the file).
std::string read_input_text(const std::string& path) {
  const std::string too_large
      = "it holds more than " + std::to_string(kMaxInputTextBytes)
        + " bytes (1 GiB), the most a data, init or metric file may hold";
  std::ifstream in = open_input_file(path);
  std::error_code ec;
  std::string text;
  // Only a regular file has a size to ask for: one that is too large is refused before reading,
  // and the others get their memory in one piece. The loop still checks the bound, because a pipe
  // has no size and a file may grow meanwhile.
  if (std::filesystem::is_regular_file(path, ec)) {
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxInputTextBytes)
      cannot_read(path, too_large);
    if (!ec)
      text.reserve(size);
  }
  std::vector<char> chunk(size_t{1} << 16);
  // The last, short read fails but still delivers bytes, hence the gcount() test. A file of 100000
  // bytes comes as 65536, then 34464, then 0, which ends the loop.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))
         || in.gcount() > 0) {
    const size_t n = static_cast<size_t>(in.gcount());
    // The offset counts from the start of the file: a NUL at index 10 of the second chunk is
    // reported as 65536 + 10 = 65546.
    if (const void* nul = std::memchr(chunk.data(), '\0', n))
      cannot_read(path, "it holds a NUL byte (at offset "
                            + std::to_string(text.size()
                                             + (static_cast<const char*>(nul)
                                                - chunk.data()))
                            + "): it is not a text file");
    // Written as a subtraction so that no sum can overflow; it cannot wrap either, as this test
    // keeps text.size() within the bound on every pass.
    if (n > kMaxInputTextBytes - text.size())
      cannot_read(path, too_large);
    // A pipe's text grows by doubling, up to the bound and no further.
    if (text.size() + n > text.capacity())
      text.reserve(std::min(kMaxInputTextBytes,
                            std::max(2 * text.capacity(), text.size() + n)));
    text.append(chunk.data(), n);
  }
  check_input_read(in, path);
  return text;
}

std::shared_ptr<stan::io::var_context> parse_var_context(
    std::string text, const std::string& path) {
  if (ends_with_json(path)) {
    prepare_json_text(text, path);
    TextBuffer buffer(text);
    std::istream in(&buffer);
    return std::make_shared<stan::json::json_data>(in);
  }
  return read_r_dump(text, path);
}

}  // namespace

std::shared_ptr<stan::io::var_context> read_var_context(
    const std::string& path) {
  // No name means no values, not an error: run_diagnose relies on this when the initial values are
  // random.
  if (path.empty())
    return std::make_shared<stan::io::empty_var_context>();
  // Read whole, so that it can be checked before the library parses it.
  return naming_out_of_memory("reading file \"" + path + "\"", [&] {
    return parse_var_context(read_input_text(path), path);
  });
}

// Puts the number before the last extension: "out/run.csv" with 3 gives "out/run_3.csv". A dot in
// a directory name is no extension, so "a.b/run" gives "a.b/run_3".
std::string with_chain_suffix(const std::string& path, unsigned int n) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const std::string suffix = "_" + std::to_string(n);
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return path + suffix;
  return path.substr(0, dot) + suffix + path.substr(dot);
}

// Returns either the one path all chains share or exactly num_chains paths. The file with suffix 1
// decides for every chain, while the names count from `id`: id 4 with 2 chains gives "_4" and
// "_5". An empty path comes back as a single empty entry.
std::vector<std::string> chain_input_paths(const std::string& path,
                                           size_t num_chains, unsigned int id) {
  bool per_chain = false;
  if (num_chains > 1 && !path.empty()) {
    std::ifstream first(with_chain_suffix(path, 1));
    per_chain = first.good();
  }
  if (!per_chain)
    return {path};
  std::vector<std::string> paths;
  for (size_t i = 0; i < num_chains; ++i)
    paths.push_back(with_chain_suffix(path, id + static_cast<unsigned int>(i)));
  return paths;
}

// A shared file is read and parsed once, and the chains then hold pointers to the same context. A
// single path can only mean sharing or a single chain, since per-chain names are used from two
// chains up.
std::vector<std::shared_ptr<stan::io::var_context>> read_chain_contexts(
    const std::string& path, size_t num_chains, unsigned int id) {
  const std::vector<std::string> paths
      = chain_input_paths(path, num_chains, id);
  std::vector<std::shared_ptr<stan::io::var_context>> contexts;
  for (const std::string& p : paths)
    contexts.push_back(read_var_context(p));
  if (paths.size() == 1)
    contexts.assign(num_chains, contexts.front());
  return contexts;
}

std::string chain_output_path(const std::string& path, unsigned int id,
                              size_t chain, size_t num_chains) {
  if (num_chains <= 1)
    return path;
  return with_chain_suffix(path, id + static_cast<unsigned int>(chain));
}

namespace {

[[noreturn]] void cannot_open_output(const std::string& path,
                                     const std::string& reason = "") {
  throw std::invalid_argument("Can't open output file, \"" + path + "\""
                              + reason);
}

// Opens `path` for writing without truncating it; `created` tells whether the
// file did not exist before.
int open_for_writing(const std::string& path, bool& created) {
  const int flags = O_WRONLY | O_CLOEXEC;
  // O_EXCL makes the test for existence and the creation one step, so `created` is true only if
  // this call made the file. O_TRUNC is left out throughout: the old content must survive until
  // the lock is held and start() is called.
  int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
  created = fd >= 0;
  if (fd < 0 && errno == EEXIST)
    fd = open(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT)  // a link to a file that does not exist
    fd = open(path.c_str(), flags | O_CREAT, 0666);
  return fd;
}

}  // namespace

CsvWriter::CsvWriter(const std::string& path, int sig_figs)
    : path_(path), sig_figs_(sig_figs) {
  const int fd = open_for_writing(path, created_);
  if (fd < 0)
    cannot_open_output(path);
  struct stat st;
  regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // The lock lasts as long as the descriptor stays open, and LOCK_NB refuses at once instead of
  // waiting for the other run. Failures other than EWOULDBLOCK are let through, so a file system
  // without flock can still be written to. Special files are not locked, which lets /dev/null be
  // shared.
  if (regular_ && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    cannot_open_output(path, ": another run is writing to it");
  }
  // From here the buffer owns the descriptor and closes it; before this point an error path has to
  // close it by hand.
  buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(
      fd, std::ios_base::out, static_cast<size_t>(BUFSIZ));
  stream_ = std::make_unique<std::ostream>(buffer_.get());
}

void CsvWriter::start() {
  if (!stream_ || started_)
    return;
  // Nothing has been written yet, so the file offset is still 0 and output begins at the start of
  // the emptied file. `started_` is set only after this succeeds, so that discard() still spares
  // an existing file if it fails.
  if (regular_ && ftruncate(buffer_->fd(), 0) != 0)
    cannot_open_output(path_);
  started_ = true;
  if (sig_figs_ > -1)
    stream_->precision(sig_figs_);
  writer_ = std::make_unique<stan::callbacks::stream_writer>(*stream_, "# ");
}

void CsvWriter::check_written() {
  if (stream_ && stream_->fail())
    fail();
}

void CsvWriter::operator()(const std::vector<std::string>& names) {
  columns_written_ = header_ended_;
  if (writer_)
    (*writer_)(names);
  check_written();
}
void CsvWriter::operator()(const std::vector<double>& state) {
  // Only what comes after end_header() counts as a row. The flag decides in the destructor whether
  // the file is kept.
  rows_written_ = header_ended_;
  if (writer_)
    (*writer_)(state);
  check_written();
}
void CsvWriter::operator()() {
  if (writer_)
    (*writer_)();
  check_written();
}
void CsvWriter::operator()(const std::string& message) {
  if (writer_)
    (*writer_)(message);
  check_written();
}

CsvWriter::~CsvWriter() {
  // Reached with an open stream when the run ended early, for example by an exception; after
  // close() or discard() there is no stream and nothing happens.
  if (stream_ && !rows_written_)
    discard();
}

void CsvWriter::discard() {
  if (!stream_)
    return;
  // Released in order of dependence: the writer uses the stream, and the stream uses the buffer.
  // Destroying the buffer closes the descriptor, and with it the lock goes.
  writer_.reset();
  stream_.reset();
  buffer_.reset();
  // A file of the user's that this run never started is left as it was.
  if (!regular_ || !(started_ || created_))
    return;
  // symlink_status does not follow links, so a link the user set up stays in place. The error_code
  // forms keep this from throwing, as the destructor calls it too.
  std::error_code ec;
  if (std::filesystem::symlink_status(path_, ec).type()
      == std::filesystem::file_type::regular)
    std::filesystem::remove(path_, ec);
}

void CsvWriter::fail() {
  // Removes the file even if it holds rows, unlike the destructor: after a failed write its
  // content is incomplete.
  discard();
  throw std::runtime_error("Can't write output file, \"" + path_ + "\"");
}

void CsvWriter::end_header() {
  header_ended_ = true;
  // Flushing here brings a full disk or similar error to light before the method starts its work.
  if (stream_ && !stream_->flush())
    fail();
}

void CsvWriter::close() {
  if (!stream_)
    return;
  stream_->flush();
  // Buffered data may fail only when it is flushed or the descriptor closed, so both results are
  // tested before the file counts as whole.
  if (stream_->fail() || !buffer_->close())
    fail();
  writer_.reset();
  stream_.reset();
  buffer_.reset();
}

void close_all(const std::vector<CsvWriter*>& writers, bool run_failed) {
  // Every file is closed (and kept when whole) before the first failure is
  // reported.
  std::exception_ptr failure;
  for (CsvWriter* w : writers) {
    // After a failed run a file without rows is dropped; after a successful one it is closed and
    // kept, even with a header alone.
    if (run_failed && !w->has_rows()) {
      w->discard();
      continue;
    }
    try {
      w->close();
    } catch (const std::runtime_error&) {
      if (!failure)
        failure = std::current_exception();
    }
  }
  if (failure)
    std::rethrow_exception(failure);
}

namespace {

std::string utc_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

// Each line passes through the writer's message operator, which a CsvWriter prefixes with "# ".
// Without `full`, the start time and the model's compile info are left out.
void write_header(stan::callbacks::writer& w, const RunContext& ctx,
                  bool full) {
  w("stan_version_major = " + std::to_string(STAN_MAJOR));
  w("stan_version_minor = " + std::to_string(STAN_MINOR));
  w("stan_version_patch = " + std::to_string(STAN_PATCH));
  w("model = " + ctx.model.model_name());
  if (full)
    w("start_datetime = " + utc_now());
  for (const std::string& line : ctx.args.echo_lines())
    w(line);
  if (full)
    for (const std::string& line : ctx.model.model_compile_info())
      w(line);
}

}  // namespace

void write_output_header(stan::callbacks::writer& w, const RunContext& ctx) {
  write_header(w, ctx, true);
}

void write_diagnostic_header(stan::callbacks::writer& w,
                             const RunContext& ctx) {
  write_header(w, ctx, false);
}

// Pairs outputs and diagnostics by index, which needs both lists to be equally long. The pointers
// refer into this object, so it must outlive them.
std::vector<CsvWriter*> RunFiles::all() {
  std::vector<CsvWriter*> writers;
  for (size_t i = 0; i < outputs.size(); ++i)
    writers.insert(writers.end(), {&outputs[i], &diagnostics[i]});
  return writers;
}

RunFiles open_run_files(const RunContext& ctx, size_t num_chains,
                        bool with_diagnostic) {
  RunFiles files;
  const bool diagnostic = with_diagnostic && !ctx.diagnostic_file.empty();
  // Opens and locks everything first. If the third chain's file cannot be opened, the exception
  // destroys the earlier writers: files they created are removed, files that existed before keep
  // their content.
  for (size_t i = 0; i < num_chains; ++i) {
    files.outputs.emplace_back(
        chain_output_path(ctx.output_file, ctx.id, i, num_chains),
        ctx.sig_figs);
    if (diagnostic)
      files.diagnostics.emplace_back(
          chain_output_path(ctx.diagnostic_file, ctx.id, i, num_chains), -1);
    else
      files.diagnostics.emplace_back();
  }
  for (size_t i = 0; i < num_chains; ++i) {
    files.outputs[i].start();
    write_output_header(files.outputs[i], ctx);
    files.outputs[i].end_header();
    if (files.diagnostics[i].is_open()) {
      files.diagnostics[i].start();
      write_diagnostic_header(files.diagnostics[i], ctx);
      files.diagnostics[i].end_header();
    }
  }
  return files;
}

void write_profile(
    const std::string& path,
    const std::map<std::pair<std::string, std::thread::id>,
                   stan::math::profile_info>& profiles) {
  std::ofstream out(path);
  if (!out.good())
    throw std::invalid_argument("Can't open profile file, \"" + path + "\"");
  out << "name,thread_id,total_time,forward_time,reverse_time,chain_stack,"
         "no_chain_stack,autodiff_calls,no_autodiff_calls\n";
  // One row for each pair of profile name and thread, in the map's order: by name, then by thread
  // id.
  for (const auto& entry : profiles) {
    const stan::math::profile_info& p = entry.second;
    out << entry.first.first << "," << entry.first.second << ","
        << (p.get_fwd_time() + p.get_rev_time()) << "," << p.get_fwd_time()
        << "," << p.get_rev_time() << "," << p.get_chain_stack_used() << ","
        << p.get_nochain_stack_used() << "," << p.get_num_AD_fwd_passes()
        << "," << p.get_num_no_AD_fwd_passes() << "\n";
  }
  // Closed before the test, because an error in the last buffered rows shows only then.
  out.close();
  if (out.fail())
    throw std::runtime_error("Can't write profile file, \"" + path + "\"");
}

}  // namespace cmdstan
