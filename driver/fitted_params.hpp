#ifndef DRIVER_FITTED_PARAMS_HPP
#define DRIVER_FITTED_PARAMS_HPP

// The reader of the fitted_params file of generate_quantities: a sample CSV
// file as the sampler writes it.

#include <stan/math/prim/fun/Eigen.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace cmdstan {

// The parameter values of every draw of the file, one row per draw in file
// order, saved warm-up draws included; the columns are `param_names`, which
// must follow the sampler's own columns (those whose names end in "__").
//
// A fit that was stopped holds fewer whole draws than its header's sample
// settings (num_samples, num_warmup, save_warmup, thin) give: the draws
// present are read, and `notes` says how many of how many.
//
// Throws std::invalid_argument naming the file when it cannot be opened or
// read, when its columns do not match the model, when a sample setting of its
// header is not a valid value, when it holds more draws than those settings
// give, and at the first row that is cut short, has the wrong number of
// values, holds a value that is not a number, or a parameter value that is
// not finite (with its line and column). Every line is at most 16 MiB, the
// comment and blank lines 64 MiB together, so that no file is read without
// end; running out of memory is a std::runtime_error naming the file.
Eigen::MatrixXd read_fitted_params(const std::string& path,
                                   const std::vector<std::string>& param_names,
                                   std::ostream& notes);

}  // namespace cmdstan

#endif
