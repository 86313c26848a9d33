#include "file_names.hpp"

#include "files.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace cmdstan {

namespace {

struct NamedFile {
  std::string role;  // as the conflict message names it
  std::string path;
};

std::filesystem::path resolved(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  std::filesystem::path p = std::filesystem::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : p;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool a_exists = stat(a.c_str(), &sa) == 0;
  const bool b_exists = stat(b.c_str(), &sb) == 0;
  if (a_exists && b_exists)
    return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev
           && sa.st_ino == sb.st_ino;
  return !a_exists && !b_exists && resolved(a) == resolved(b);
}

size_t sample_chains(const ArgumentTree& args) {
  if (args.get_list("method") != "sample")
    return 1;
  return static_cast<size_t>(args.get_int("method.sample.num_chains"));
}

// The files the run reads: the data, and the init and metric files of
// each chain or the fitted draws.
std::vector<NamedFile> inputs(const ArgumentTree& args,
                              const std::string& init_file) {
  std::vector<NamedFile> files{{"data file", args.get_string("data.file")}};
  const std::string method = args.get_list("method");
  if (method == "generate_quantities") {
    files.push_back(
        {"fitted_params file",
         args.get_string("method.generate_quantities.fitted_params")});
    return files;
  }
  const size_t chains = sample_chains(args);
  const unsigned int id = static_cast<unsigned int>(args.get_int("id"));
  for (const std::string& p : chain_input_paths(init_file, chains, id))
    files.push_back({"init file", p});
  const char* const hmc = "method.sample.algorithm.hmc";
  if (method == "sample" && args.get_list("method.sample.algorithm") == "hmc"
      && args.get_list(std::string(hmc) + ".metric") != "unit_e")
    for (const std::string& p : chain_input_paths(
             args.get_string(std::string(hmc) + ".metric_file"), chains, id))
      files.push_back({"metric_file", p});
  return files;
}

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
  const std::vector<NamedFile> written = outputs(args);
  for (const NamedFile& in : inputs(args, init_file))
    for (const NamedFile& out : written)
      if (!in.path.empty() && same_file(in.path, out.path))
        conflict(in, out);
  for (size_t i = 0; i < written.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (same_file(written[i].path, written[j].path))
        conflict(written[i], written[j]);
}

}  // namespace cmdstan
