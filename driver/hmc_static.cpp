/*
 * Runs static HMC for a single chain, choosing among six library services by metric and by whether
 * adaptation is on, and returns the chosen service's code. The trajectory is set by int_time,
 * where the NUTS services take max_depth. Element 0 of each per-chain list supplies the initial
 * values and the writers, so those lists must not be empty.
 */
#include "sample_common.hpp"

#include <stan/services/sample/hmc_static_dense_e.hpp>
#include <stan/services/sample/hmc_static_dense_e_adapt.hpp>
#include <stan/services/sample/hmc_static_diag_e.hpp>
#include <stan/services/sample/hmc_static_diag_e_adapt.hpp>
#include <stan/services/sample/hmc_static_unit_e.hpp>
#include <stan/services/sample/hmc_static_unit_e_adapt.hpp>

namespace cmdstan {

int run_static_hmc(const RunContext& ctx, const HmcSettings& s, ChainIo& io) {
  namespace svc = stan::services::sample;
  stan::model::model_base& model = ctx.model;

  // Several chains are refused for the static engine before we get here.
  const stan::io::var_context& init = *io.init[0];
  // References into io, not copies: what the service writes lands in the caller's writers, and io
  // must stay alive until the call returns.
  stan::callbacks::writer& init_w = io.init_writers[0];
  stan::callbacks::writer& sample_w = io.files.outputs[0];
  stan::callbacks::writer& diag_w = io.files.diagnostics[0];

  // Tested first because this case needs no inverse metric, so io.metric is not touched for it.
  if (s.metric == "unit_e") {
    if (s.adapt)
      return svc::hmc_static_unit_e_adapt(
          model, init, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
          s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
          s.stepsize_jitter, s.int_time, s.delta, s.gamma, s.kappa, s.t0,
          ctx.interrupt, ctx.logger, init_w, sample_w, diag_w);
    return svc::hmc_static_unit_e(
        model, init, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
        s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
        s.stepsize_jitter, s.int_time, ctx.interrupt, ctx.logger, init_w,
        sample_w, diag_w);
  }

  // From here on a metric entry for the chain is required, with or without adaptation.
  const stan::io::var_context& metric = *io.metric[0];
  if (s.metric == "diag_e") {
    // With adaptation the supplied metric is only the starting point, re-estimated during warmup
    // on the schedule given by the buffers and the window.
    if (s.adapt)
      return svc::hmc_static_diag_e_adapt(
          model, init, metric, ctx.seed, ctx.id, ctx.init_radius,
          s.num_warmup, s.num_samples, s.thin, s.save_warmup, ctx.refresh,
          s.stepsize, s.stepsize_jitter, s.int_time, s.delta, s.gamma,
          s.kappa, s.t0, s.init_buffer, s.term_buffer, s.window,
          ctx.interrupt, ctx.logger, init_w, sample_w, diag_w);
    return svc::hmc_static_diag_e(
        model, init, metric, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
        s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
        s.stepsize_jitter, s.int_time, ctx.interrupt, ctx.logger, init_w,
        sample_w, diag_w);
  }

  // Reached for any metric name other than unit_e and diag_e, so the name must have been checked
  // before this function is called.
  if (s.adapt)
    return svc::hmc_static_dense_e_adapt(
        model, init, metric, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
        s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
        s.stepsize_jitter, s.int_time, s.delta, s.gamma, s.kappa, s.t0,
        s.init_buffer, s.term_buffer, s.window, ctx.interrupt, ctx.logger,
        init_w, sample_w, diag_w);
  // Step size and metric both stay as given here, so the adaptation settings are left out.
  return svc::hmc_static_dense_e(
      model, init, metric, ctx.seed, ctx.id, ctx.init_radius, s.num_warmup,
      s.num_samples, s.thin, s.save_warmup, ctx.refresh, s.stepsize,
      s.stepsize_jitter, s.int_time, ctx.interrupt, ctx.logger, init_w,
      sample_w, diag_w);
}

}  // namespace cmdstan
