#ifndef DRIVER_RUN_CONTEXT_HPP
#define DRIVER_RUN_CONTEXT_HPP

// What every method runner needs: the parsed arguments, the model and the
// settings shared by all methods. One runner per translation unit, so that the
// service templates of each method family compile in parallel.

#include "arguments.hpp"

#include <stan/callbacks/interrupt.hpp>
#include <stan/callbacks/logger.hpp>
#include <stan/model/model_base.hpp>

#include <string>

namespace cmdstan {

struct RunContext {
  const ArgumentTree& args;
  stan::model::model_base& model;
  stan::callbacks::logger& logger;
  stan::callbacks::interrupt& interrupt;
  unsigned int seed;
  unsigned int id;
  std::string init_file;  // empty: random initial values within init_radius
  double init_radius;
  std::string output_file;
  std::string diagnostic_file;  // empty: no diagnostic file
  int refresh;
  int sig_figs;  // -1: the stream's default precision
};

// Each returns the service's return code (0 on success).
int run_sample(const RunContext& ctx);
int run_optimize(const RunContext& ctx);
int run_variational(const RunContext& ctx);
int run_diagnose(const RunContext& ctx);
int run_generate_quantities(const RunContext& ctx);

// Checks that can be made before the data are read (num_chains use); throws
// std::invalid_argument with the reason.
void check_sample_arguments(const ArgumentTree& args);

}  // namespace cmdstan

#endif
