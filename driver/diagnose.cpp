#include "files.hpp"
#include "run_context.hpp"

#include <stan/services/diagnose/diagnose.hpp>

namespace cmdstan {

// Returns the number of parameters whose finite-difference and automatic
// gradients differ by more than `error` (so any difference fails the run);
// the test is written whole either way, and its file kept.
int run_diagnose(const RunContext& ctx) {
  const Argument& gradient = ctx.args.at("method.diagnose.test.gradient");
  auto init = read_var_context(ctx.init_file);
  stan::callbacks::writer init_writer;
  RunFiles files = open_run_files(ctx);
  const int return_code = stan::services::diagnose::diagnose(
      ctx.model, *init, ctx.seed, ctx.id, ctx.init_radius,
      gradient.at("epsilon").real_value, gradient.at("error").real_value,
      ctx.interrupt, ctx.logger, init_writer, files.outputs[0]);
  close_all(files.all());
  return return_code;
}

}  // namespace cmdstan
