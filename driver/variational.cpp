/*
 * Runs variational inference from the arguments to closed files, in one function. Settings are
 * taken from the tree first, then the initial values are read and only then the files opened, so
 * an exception in the earlier steps leaves no output file opened. The service's code tells
 * close_all whether the run failed and is then returned.
 */
#include "files.hpp"
#include "run_context.hpp"

#include <stan/services/experimental/advi/fullrank.hpp>
#include <stan/services/experimental/advi/meanfield.hpp>

namespace cmdstan {

int run_variational(const RunContext& ctx) {
  namespace svc = stan::services::experimental::advi;
  const Argument& v = ctx.args.at("method.variational");
  const int grad_samples = static_cast<int>(v.at("grad_samples").int_value);
  const int elbo_samples = static_cast<int>(v.at("elbo_samples").int_value);
  const int iter = static_cast<int>(v.at("iter").int_value);
  const double tol_rel_obj = v.at("tol_rel_obj").real_value;
  const double eta = v.at("eta").real_value;
  const bool adapt = v.at("adapt.engaged").int_value != 0;
  const int adapt_iter = static_cast<int>(v.at("adapt.iter").int_value);
  const int eval_elbo = static_cast<int>(v.at("eval_elbo").int_value);
  const int output_samples = static_cast<int>(v.at("output_samples").int_value);

  auto init = read_var_context(ctx.init_file);
  stan::callbacks::writer init_writer;
  RunFiles files = open_run_files(ctx);
  // These refer into files, which must therefore live until the service has returned.
  CsvWriter& output = files.outputs[0];
  CsvWriter& diagnostic = files.diagnostics[0];

  int return_code;
  // Any algorithm other than fullrank runs meanfield; both calls take the same arguments in the
  // same order, so a change to one belongs in both.
  if (v.at("algorithm").text == "fullrank")
    return_code = svc::fullrank(
        ctx.model, *init, ctx.seed, ctx.id, ctx.init_radius, grad_samples,
        elbo_samples, iter, tol_rel_obj, eta, adapt, adapt_iter, eval_elbo,
        output_samples, ctx.interrupt, ctx.logger, init_writer, output,
        diagnostic);
  else
    return_code = svc::meanfield(
        ctx.model, *init, ctx.seed, ctx.id, ctx.init_radius, grad_samples,
        elbo_samples, iter, tol_rel_obj, eta, adapt, adapt_iter, eval_elbo,
        output_samples, ctx.interrupt, ctx.logger, init_writer, output,
        diagnostic);
  close_all(files.all(), return_code != 0);
  return return_code;
}

}  // namespace cmdstan
