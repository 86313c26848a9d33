/*
 * Picks the Stan NUTS service that fits the number of chains, the metric and whether adaptation is
 * on, and returns that service's code. Several chains are handled first and pass whole vectors of
 * contexts and writers, while a single chain passes element 0 of each. The unit metric is dealt
 * with before io.metric is touched, because run_sample leaves that vector empty for it.
 */
#include "sample_common.hpp"

#include <stan/services/sample/hmc_nuts_dense_e.hpp>
#include <stan/services/sample/hmc_nuts_dense_e_adapt.hpp>
#include <stan/services/sample/hmc_nuts_diag_e.hpp>
#include <stan/services/sample/hmc_nuts_diag_e_adapt.hpp>
#include <stan/services/sample/hmc_nuts_unit_e.hpp>
#include <stan/services/sample/hmc_nuts_unit_e_adapt.hpp>

namespace cmdstan {

// Expects io to hold one init context and one writer of each kind per chain, plus one metric
// context per chain unless the metric is unit_e. Nothing here checks the sizes.
int run_nuts(const RunContext& ctx, const HmcSettings& s, ChainIo& io) {
  namespace svc = stan::services::sample;
  // The context is const, but its model member is a reference, so the services can still be given
  // a non-const model.
  stan::model::model_base& model = ctx.model;

  if (s.num_chains > 1) {
    // Only adaptive diag_e / dense_e get here (see check_sample_arguments).
    if (s.metric == "dense_e")
      return svc::hmc_nuts_dense_e_adapt(
          model, s.num_chains, io.init, io.metric, ctx.seed, ctx.id,
          ctx.init_radius, s.num_warmup, s.num_samples, s.thin, s.save_warmup,
          ctx.refresh, s.stepsize, s.stepsize_jitter, s.max_depth, s.delta,
          s.gamma, s.kappa, s.t0, s.init_buffer, s.term_buffer, s.window,
          ctx.interrupt, ctx.logger, io.init_writers, io.sample_writers,
          io.diagnostic_writers);
    // Takes whatever metric is not dense_e, whereas the single-chain code below falls through to
    // dense_e instead. A new metric would need a branch in both places.
    return svc::hmc_nuts_diag_e_adapt(
        model, s.num_chains, io.init, io.metric, ctx.seed, ctx.id,
        ctx.init_radius, s.num_warmup, s.num_samples, s.thin, s.save_warmup,
        ctx.refresh, s.stepsize, s.stepsize_jitter, s.max_depth, s.delta,
        s.gamma, s.kappa, s.t0, s.init_buffer, s.term_buffer, s.window,
        ctx.interrupt, ctx.logger, io.init_writers, io.sample_writers,
        io.diagnostic_writers);
  }

  // These are references into vectors owned by io, which must not grow or shrink while the service
  // runs.
  const stan::io::var_context& init = *io.init[0];
  stan::callbacks::writer& init_w = io.init_writers[0];
  stan::callbacks::writer& sample_w = io.sample_writers[0];
  stan::callbacks::writer& diag_w = io.diagnostic_writers[0];

  if (s.metric == "unit_e") {
    // The step size adaptation settings are passed, but not init_buffer, term_buffer and window:
    // those schedule the estimation of a metric, and the unit metric is fixed.
    if (s.adapt)
      return svc::hmc_nuts_unit_e_adapt(
          model, init, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
          s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
          s.stepsize_jitter, s.max_depth, s.delta, s.gamma, s.kappa, s.t0,
          ctx.interrupt, ctx.logger, init_w, sample_w, diag_w);
    return svc::hmc_nuts_unit_e(
        model, init, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
        s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
        s.stepsize_jitter, s.max_depth, ctx.interrupt, ctx.logger, init_w,
        sample_w, diag_w);
  }

  // Must stay below the unit_e returns, since element 0 does not exist for that metric.
  const stan::io::var_context& metric = *io.metric[0];
  if (s.metric == "diag_e") {
    if (s.adapt)
      return svc::hmc_nuts_diag_e_adapt(
          model, init, metric, ctx.seed, ctx.id, ctx.init_radius,
          s.num_warmup, s.num_samples, s.thin, s.save_warmup, ctx.refresh,
          s.stepsize, s.stepsize_jitter, s.max_depth, s.delta, s.gamma,
          s.kappa, s.t0, s.init_buffer, s.term_buffer, s.window,
          ctx.interrupt, ctx.logger, init_w, sample_w, diag_w);
    // Without adaptation, the step size and the metric from io are used as given, so delta, gamma,
    // kappa, t0 and the window settings have no place in the call.
    return svc::hmc_nuts_diag_e(
        model, init, metric, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
        s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
        s.stepsize_jitter, s.max_depth, ctx.interrupt, ctx.logger, init_w,
        sample_w, diag_w);
  }

  // The dense metric is what remains after the two tests above; its context holds a full matrix
  // instead of a diagonal.
  if (s.adapt)
    return svc::hmc_nuts_dense_e_adapt(
        model, init, metric, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
        s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
        s.stepsize_jitter, s.max_depth, s.delta, s.gamma, s.kappa, s.t0,
        s.init_buffer, s.term_buffer, s.window, ctx.interrupt, ctx.logger,
        init_w, sample_w, diag_w);
  return svc::hmc_nuts_dense_e(
      model, init, metric, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
      s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
      s.stepsize_jitter, s.max_depth, ctx.interrupt, ctx.logger, init_w,
      sample_w, diag_w);
}

}  // namespace cmdstan
