#ifndef DRIVER_FILE_NAMES_HPP
#define DRIVER_FILE_NAMES_HPP

#include "arguments.hpp"

#include <string>

namespace cmdstan {

// Refuses, before anything is read or written, a run whose output files (the
// output file and diagnostic_file under each chain's name) are the same file
// as one another or as a file the run reads (data, init, metric_file,
// fitted_params): std::invalid_argument "Filename conflict, ...". Names are
// compared as files: the same device and inode when both exist, the same
// resolved path when neither does. Devices and other special files may be
// shared (output file=/dev/null diagnostic_file=/dev/null).
// `init_file` is empty when the initial values are random.
void check_file_names(const ArgumentTree& args, const std::string& init_file);

}  // namespace cmdstan

#endif
