#include "file_names.hpp"

#include "files.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace cmdstan {

namespace {

struct NamedFile {
  std::string role;  // as the conflict message names it
  std::string path;
};

// Works for names that do not exist yet: symbolic links are resolved in the leading part that
// exists and the rest is only normalised. "x/../out.csv" and "out.csv" thus compare equal when x
// does not exist. On an error the purely lexical form is used.
std::filesystem::path resolved(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  std::filesystem::path p = std::filesystem::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : p;
}

// What makes two names the same file: the device and inode of an existing
// regular file, the resolved path of a name that does not exist yet. An
// existing special file (a device, a FIFO) has no key: it may be shared.
std::optional<std::string> file_key(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return "path " + resolved(path).string();
  if (!S_ISREG(st.st_mode))
    return std::nullopt;
  return "inode " + std::to_string(st.st_dev) + " "
         + std::to_string(st.st_ino);
}

// Methods other than sample run as one chain, which leaves their file names without a suffix.
size_t sample_chains(const ArgumentTree& args) {
  if (args.get_list("method") != "sample")
    return 1;
  return static_cast<size_t>(args.get_int("method.sample.num_chains"));
}

// Every file named as an input, whether or not the method reads it: the
// data, the init and metric files of each chain, the fitted draws.
std::vector<NamedFile> inputs(const ArgumentTree& args,
                              const std::string& init_file) {
  const size_t chains = sample_chains(args);
  const unsigned int id = static_cast<unsigned int>(args.get_int("id"));
  std::vector<NamedFile> files{{"data file", args.get_string("data.file")}};
  for (const std::string& p : chain_input_paths(init_file, chains, id))
    files.push_back({"init file", p});
  for (const std::string& p : chain_input_paths(
           args.get_string("method.sample.algorithm.hmc.metric_file"), chains,
           id))
    files.push_back({"metric_file", p});
  files.push_back(
      {"fitted_params file",
       args.get_string("method.generate_quantities.fitted_params")});
  return files;
}

// With id 1, 4 chains and "out.csv" this lists out_1.csv to out_4.csv.
std::vector<NamedFile> outputs(const ArgumentTree& args) {
  const size_t chains = sample_chains(args);
  const unsigned int id = static_cast<unsigned int>(args.get_int("id"));
  std::vector<NamedFile> files;
  for (size_t i = 0; i < chains; ++i)
    files.push_back(
        {"output file",
         chain_output_path(args.get_string("output.file"), id, i, chains)});
  const std::string& diagnostic = args.get_string("output.diagnostic_file");
  if (!diagnostic.empty())
    for (size_t i = 0; i < chains; ++i)
      files.push_back(
          {"diagnostic_file", chain_output_path(diagnostic, id, i, chains)});
  return files;
}

[[noreturn]] void conflict(const NamedFile& a, const NamedFile& b) {
  // CmdStan's own check, of the fitted draws, ends with an empty line, as
  // its other file errors do.
  const std::string end = a.role == "fitted_params file" ? "\n" : "";
  if (a.path == b.path)
    throw std::invalid_argument("Filename conflict, " + a.role + " " + a.path
                                + " and " + b.role
                                + " have same name, must be different." + end);
  throw std::invalid_argument("Filename conflict, " + a.role + " " + a.path
                              + " and " + b.role + " " + b.path
                              + " are the same file, must be different."
                              + end);
}

}  // namespace

void check_file_names(const ArgumentTree& args, const std::string& init_file) {
  // Each name is looked up once; the first output of each key stands for
  // all. An input is reported with the first output it clashes with, then
  // an output with the first earlier output that is the same file.
  const std::vector<NamedFile> written = outputs(args);
  std::vector<std::optional<std::string>> keys;
  keys.reserve(written.size());
  for (const NamedFile& out : written)
    keys.push_back(file_key(out.path));
  std::unordered_map<std::string, size_t> first_output;
  for (size_t i = 0; i < written.size(); ++i)
    if (keys[i])
      first_output.emplace(*keys[i], i);

  for (const NamedFile& in : inputs(args, init_file)) {
    if (in.path.empty())
      continue;
    const std::optional<std::string> key = file_key(in.path);
    if (!key)
      continue;
    const auto out = first_output.find(*key);
    if (out != first_output.end())
      conflict(in, written[out->second]);
  }
  for (size_t i = 0; i < written.size(); ++i) {
    if (!keys[i])
      continue;
    const size_t first = first_output.at(*keys[i]);
    if (first < i)
      conflict(written[i], written[first]);
  }
}

}  // namespace cmdstan
