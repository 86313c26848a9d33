#include "files.hpp"
#include "run_context.hpp"

#include <stan/services/diagnose/diagnose.hpp>

namespace cmdstan {

// Returns the number of parameters whose finite-difference and automatic
// gradients differ by more than `error` (so any difference fails the run).
int run_diagnose(const RunContext& ctx) {
  const Argument& gradient = ctx.args.at("method.diagnose.test.gradient");
  auto init = read_var_context(ctx.init_file);
  CsvWriter init_writer;
  CsvWriter output = open_output(ctx);
  CsvWriter diagnostic = open_diagnostic(ctx);
  const int return_code = stan::services::diagnose::diagnose(
      ctx.model, *init, ctx.seed, ctx.id, ctx.init_radius,
      gradient.at("epsilon").real_value, gradient.at("error").real_value,
      ctx.interrupt, ctx.logger, init_writer, output);
  close_all({&output, &diagnostic});
  return return_code;
}

}  // namespace cmdstan
