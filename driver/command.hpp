#ifndef DRIVER_COMMAND_HPP
#define DRIVER_COMMAND_HPP

namespace cmdstan {

// Parses the command line, reads the data, builds the model and runs the
// chosen method. Returns the process exit status; exceptions (bad data, files
// that cannot be opened, ...) are left to the caller.
int command(int argc, const char* argv[]);

}  // namespace cmdstan

#endif
