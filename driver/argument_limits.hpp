#ifndef DRIVER_ARGUMENT_LIMITS_HPP
#define DRIVER_ARGUMENT_LIMITS_HPP

// Values that pass their own range check but that the library's int
// arithmetic cannot hold: a product or sum of arguments beyond the int range
// (undefined behaviour, nonsense in a release build), or an allocation that no
// machine could make. Each is refused before anything is written, with
// std::invalid_argument naming the arguments. Nothing here depends on Stan,
// so the unit tests link it alone; what is the library's (an entry's size,
// the machine's limits) is passed in.

#include "arguments.hpp"

#include <cstdint>

namespace cmdstan {

// Every limit that the arguments alone decide (variational, HMC
// adaptation windows).
void check_argument_limits(const ArgumentTree& args);

// The HMC samplers count warm-up and sampling iterations together in an int;
// the fixed_param sampler counts only num_samples.
void check_hmc_iterations(const ArgumentTree& args);

// Every chain holds its output (and diagnostic) file open for the whole
// run: more files than the process may open could never run.
void check_chain_files(const ArgumentTree& args, std::uint64_t open_file_limit);

// The L-BFGS history of history_size updates is allocated at once, each
// update `bytes_per_update` bytes: a history beyond the machine's memory is
// refused.
void check_lbfgs_history(const ArgumentTree& args,
                         std::uint64_t bytes_per_update,
                         std::uint64_t memory_bytes);

}  // namespace cmdstan

#endif
