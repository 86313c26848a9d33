/*
 * Runs one optimization from parsed arguments to closed output files and returns the service's
 * code. run_optimize checks the L-BFGS history against physical memory, reads the initial values,
 * opens the files and lets run_algorithm pick the service, which writes to files.outputs[0]. The
 * order matters: an exception from the check or from reading comes before an output file is
 * opened.
 */
#include "argument_limits.hpp"
#include "files.hpp"
#include "run_context.hpp"

#include <stan/optimization/lbfgs_update.hpp>
#include <stan/services/optimize/bfgs.hpp>
#include <stan/services/optimize/lbfgs.hpp>
#include <stan/services/optimize/newton.hpp>

#include <unistd.h>

#include <cstdint>

namespace cmdstan {

namespace {

int run_algorithm(const RunContext& ctx, const Argument& opt,
                  const stan::io::var_context& init,
                  stan::callbacks::writer& init_writer,
                  stan::callbacks::writer& output) {
  namespace svc = stan::services::optimize;
  const std::string& algorithm = opt.at("algorithm").text;
  const int iter = static_cast<int>(opt.at("iter").int_value);
  const bool save_iterations = opt.at("save_iterations").int_value != 0;

  // Newton returns before the selected algorithm's step and tolerance settings are looked up, so
  // it needs none of them; it takes no refresh either.
  if (algorithm == "newton")
    return svc::newton(ctx.model, init, ctx.seed, ctx.id, ctx.init_radius,
                       iter, save_iterations, ctx.interrupt, ctx.logger,
                       init_writer, output);

  const Argument& a = opt.at("algorithm").selected();
  const double init_alpha = a.at("init_alpha").real_value;
  const double tol_obj = a.at("tol_obj").real_value;
  const double tol_rel_obj = a.at("tol_rel_obj").real_value;
  const double tol_grad = a.at("tol_grad").real_value;
  const double tol_rel_grad = a.at("tol_rel_grad").real_value;
  const double tol_param = a.at("tol_param").real_value;
  if (algorithm == "bfgs")
    return svc::bfgs(ctx.model, init, ctx.seed, ctx.id, ctx.init_radius,
                     init_alpha, tol_obj, tol_rel_obj, tol_grad, tol_rel_grad,
                     tol_param, iter, save_iterations, ctx.refresh,
                     ctx.interrupt, ctx.logger, init_writer, output);
  // Reached only by algorithms other than newton and bfgs, so history_size is looked up just where
  // it is needed.
  const int history_size = static_cast<int>(a.at("history_size").int_value);
  return svc::lbfgs(ctx.model, init, ctx.seed, ctx.id, ctx.init_radius,
                    history_size, init_alpha, tol_obj, tol_rel_obj, tol_grad,
                    tol_rel_grad, tol_param, iter, save_iterations,
                    ctx.refresh, ctx.interrupt, ctx.logger, init_writer,
                    output);
}

std::uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it cannot tell; the largest 64-bit number then stands for no
  // known bound.
  if (pages <= 0 || page_size <= 0)
    return UINT64_MAX;
  // Both factors are widened before the product, which a 32-bit long would overflow: 4194304 pages
  // of 4096 bytes are 17179869184.
  return static_cast<std::uint64_t>(pages)
         * static_cast<std::uint64_t>(page_size);
}

}  // namespace

int run_optimize(const RunContext& ctx) {
  check_lbfgs_history(
      ctx.args, sizeof(stan::optimization::LBFGSUpdate<>::UpdateT),
      physical_memory());
  auto init = read_var_context(ctx.init_file);
  stan::callbacks::writer init_writer;
  RunFiles files = open_run_files(ctx);
  const int return_code = run_algorithm(ctx, ctx.args.at("method.optimize"),
                                        *init, init_writer, files.outputs[0]);
  close_all(files.all(), return_code != 0);
  return return_code;
}

}  // namespace cmdstan
