/*
 * Runs the NUTS sampler through the library service that fits the metric, the adaptation switch
 * and the number of chains, and returns that service's code. One chain uses element 0 of each
 * per-chain list; several chains go through the multi-chain adaptive services, which take the
 * lists whole. When a multi-chain run fails, the chain is worked out afterwards, from the init
 * writers that were used and from a repeat of the library's metric check, and is named in the
 * error.
 */
#include "sample_common.hpp"

#include <stan/services/sample/hmc_nuts_dense_e.hpp>
#include <stan/services/sample/hmc_nuts_dense_e_adapt.hpp>
#include <stan/services/sample/hmc_nuts_diag_e.hpp>
#include <stan/services/sample/hmc_nuts_diag_e_adapt.hpp>
#include <stan/services/sample/hmc_nuts_unit_e.hpp>
#include <stan/services/sample/hmc_nuts_unit_e_adapt.hpp>
#include <stan/services/util/read_dense_inv_metric.hpp>
#include <stan/services/util/read_diag_inv_metric.hpp>
#include <stan/services/util/validate_dense_inv_metric.hpp>
#include <stan/services/util/validate_diag_inv_metric.hpp>

#include <new>
#include <stdexcept>
#include <string>

namespace cmdstan {

namespace {

// Whether the library takes this inverse metric: its own reader and check,
// with their messages left out.
bool metric_usable(const HmcSettings& s, const stan::io::var_context& metric,
                   size_t num_params) {
  namespace util = stan::services::util;
  stan::callbacks::logger silent;
  try {
    // Anything other than dense_e is checked as a diagonal, the same split run_chains makes when
    // it picks the service.
    if (s.metric == "dense_e")
      util::validate_dense_inv_metric(
          util::read_dense_inv_metric(metric, num_params, silent), silent);
    else
      util::validate_diag_inv_metric(
          util::read_diag_inv_metric(metric, num_params, silent), silent);
  } catch (const std::domain_error&) {
    // Only a domain_error counts as a refused metric; other exceptions go on to the caller.
    return false;
  }
  return true;
}

// The chain at which the multi-chain service stopped setting up: it
// initialises the chains in order, each followed by its metric, so the
// failure is the first chain not initialised, or the one before it when its
// metric was refused. The chain count when every chain is set up.
size_t failed_chain(const HmcSettings& s, const ChainIo& io,
                    size_t num_params) {
  // With four chains and writers 0 and 1 initialised, the answer is 2 if metric 1 is usable and 1
  // if it is refused. With no writer initialised it is 0.
  size_t initialised = 0;
  while (initialised < s.num_chains
         && io.init_writers[initialised].initialised())
    ++initialised;
  // Only the last initialised chain's metric is in question: a refused metric stops the setup, so
  // the earlier ones were accepted. The first test also keeps the unsigned index from wrapping
  // when nothing was initialised.
  if (initialised > 0
      && !metric_usable(s, *io.metric[initialised - 1], num_params))
    return initialised - 1;
  return initialised;
}

int run_chains(const RunContext& ctx, const HmcSettings& s, ChainIo& io) {
  namespace svc = stan::services::sample;
  stan::model::model_base& model = ctx.model;
  // Only adaptive diag_e / dense_e get here (see check_sample_arguments).
  if (s.metric == "dense_e")
    return svc::hmc_nuts_dense_e_adapt(
        model, s.num_chains, io.init, io.metric, ctx.seed, ctx.id,
        ctx.init_radius, s.num_warmup, s.num_samples, s.thin, s.save_warmup,
        ctx.refresh, s.stepsize, s.stepsize_jitter, s.max_depth, s.delta,
        s.gamma, s.kappa, s.t0, s.init_buffer, s.term_buffer, s.window,
        ctx.interrupt, ctx.logger, io.init_writers, io.files.outputs,
        io.files.diagnostics);
  return svc::hmc_nuts_diag_e_adapt(
      model, s.num_chains, io.init, io.metric, ctx.seed, ctx.id,
      ctx.init_radius, s.num_warmup, s.num_samples, s.thin, s.save_warmup,
      ctx.refresh, s.stepsize, s.stepsize_jitter, s.max_depth, s.delta,
      s.gamma, s.kappa, s.t0, s.init_buffer, s.term_buffer, s.window,
      ctx.interrupt, ctx.logger, io.init_writers, io.files.outputs,
      io.files.diagnostics);
}

// The multi-chain services return an error code without a word when a
// chain cannot be initialised (a single chain throws "Initialization
// failed."), and name no chain when one throws: the chain is named here.
int run_several_chains(const RunContext& ctx, const HmcSettings& s,
                       ChainIo& io) {
  // The number of unconstrained parameters, which is the size a metric must have in failed_chain.
  const size_t num_params = ctx.model.num_params_r();
  // The argument is an index from 0, while ctx.id is the id of the first chain: with id 5, index 2
  // is reported as chain 7.
  const auto failed_text = [&](size_t chain) {
    return "Initialization failed for chain " + std::to_string(ctx.id + chain)
           + ".";
  };
  int return_code;
  try {
    return_code = run_chains(ctx, s, io);
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so this handler must come first; otherwise running out
    // of memory could be reported as a chain that failed to initialise.
    throw;
  } catch (const std::exception& e) {
    const size_t chain = failed_chain(s, io, num_params);
    // Every chain was set up, so the error is not about initialisation and goes on with its own
    // type and text.
    if (chain == s.num_chains)
      throw;
    // The original text stays as the first line, but the exception type becomes runtime_error.
    throw std::runtime_error(std::string(e.what()) + "\n"
                             + failed_text(chain));
  }
  if (return_code != 0)
    ctx.logger.error(failed_text(failed_chain(s, io, num_params)));
  return return_code;
}

}  // namespace

int run_nuts(const RunContext& ctx, const HmcSettings& s, ChainIo& io) {
  namespace svc = stan::services::sample;
  stan::model::model_base& model = ctx.model;

  // Everything below is for one chain. Unit_e and runs without adaptation exist only there, as
  // run_chains covers neither.
  if (s.num_chains > 1)
    return run_several_chains(ctx, s, io);

  const stan::io::var_context& init = *io.init[0];
  stan::callbacks::writer& init_w = io.init_writers[0];
  stan::callbacks::writer& sample_w = io.files.outputs[0];
  stan::callbacks::writer& diag_w = io.files.diagnostics[0];

  if (s.metric == "unit_e") {
    if (s.adapt)
      return svc::hmc_nuts_unit_e_adapt(
          model, init, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
          s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
          s.stepsize_jitter, s.max_depth, s.delta, s.gamma, s.kappa, s.t0,
          ctx.interrupt, ctx.logger, init_w, sample_w, diag_w);
    // Without adaptation delta, gamma, kappa and t0 have no use and are not passed, but num_warmup
    // still is: warmup iterations run with the step size as given.
    return svc::hmc_nuts_unit_e(
        model, init, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
        s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
        s.stepsize_jitter, s.max_depth, ctx.interrupt, ctx.logger, init_w,
        sample_w, diag_w);
  }

  // Read only once unit_e has returned, since the unit_e services take no inverse metric.
  const stan::io::var_context& metric = *io.metric[0];
  if (s.metric == "diag_e") {
    // The two buffers and the window schedule the adaptation of the metric, which is why the
    // unit_e call has no such arguments.
    if (s.adapt)
      return svc::hmc_nuts_diag_e_adapt(
          model, init, metric, ctx.seed, ctx.id, ctx.init_radius,
          s.num_warmup, s.num_samples, s.thin, s.save_warmup, ctx.refresh,
          s.stepsize, s.stepsize_jitter, s.max_depth, s.delta, s.gamma,
          s.kappa, s.t0, s.init_buffer, s.term_buffer, s.window,
          ctx.interrupt, ctx.logger, init_w, sample_w, diag_w);
    return svc::hmc_nuts_diag_e(
        model, init, metric, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
        s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
        s.stepsize_jitter, s.max_depth, ctx.interrupt, ctx.logger, init_w,
        sample_w, diag_w);
  }

  // Dense_e is the fallback, not a tested name: a further metric needs its own branch above, or it
  // would run as dense.
  if (s.adapt)
    return svc::hmc_nuts_dense_e_adapt(
        model, init, metric, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
        s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
        s.stepsize_jitter, s.max_depth, s.delta, s.gamma, s.kappa, s.t0,
        s.init_buffer, s.term_buffer, s.window, ctx.interrupt, ctx.logger,
        init_w, sample_w, diag_w);
  // The inverse metric is used as supplied for the whole run.
  return svc::hmc_nuts_dense_e(
      model, init, metric, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
      s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
      s.stepsize_jitter, s.max_depth, ctx.interrupt, ctx.logger, init_w,
      sample_w, diag_w);
}

}  // namespace cmdstan
