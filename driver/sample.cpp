/*
 * Turns the sampling arguments into one run of fixed_param, NUTS or static HMC.
 * check_sample_arguments works from the arguments and the process's open file limit alone and can
 * refuse a run before data are read. run_sample then settles on fixed_param or HMC; for HMC it
 * gathers settings in HmcSettings and per-chain inputs and writers in ChainIo, and hands both to
 * the engine's runner. Inputs are read before output files are opened, and files are closed once
 * the return code is final.
 */
#include "argument_limits.hpp"
#include "files.hpp"
#include "run_context.hpp"
#include "sample_common.hpp"

#include <stan/services/sample/fixed_param.hpp>
#include <stan/services/util/create_unit_e_dense_inv_metric.hpp>
#include <stan/services/util/create_unit_e_diag_inv_metric.hpp>

#include <sys/resource.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace cmdstan {

namespace {
// Dotted paths into the argument tree. Longer ones are built from std::string(kHmc), since two
// character pointers cannot be added.
const char* const kSample = "method.sample";
const char* const kHmc = "method.sample.algorithm.hmc";

void check_num_chains(const ArgumentTree& args) {
  const Argument& sample = args.at(kSample);
  if (sample.at("num_chains").int_value <= 1)
    return;
  // The tests short-circuit from left to right, so the engine and metric below hmc are looked up
  // only when hmc is the chosen algorithm.
  const bool nuts_adapt_with_metric
      = sample.at("algorithm").text == "hmc"
        && args.get_list(std::string(kHmc) + ".engine") == "nuts"
        && sample.at("adapt.engaged").int_value != 0
        && args.get_list(std::string(kHmc) + ".metric") != "unit_e";
  if (!nuts_adapt_with_metric)
    throw std::invalid_argument(
        "num_chains > 1 is only supported by algorithm=hmc with engine=nuts, "
        "adaptation engaged and metric=diag_e or metric=dense_e; run the "
        "chains one by one with different id values instead.");
}

// The static engine takes int_time / stepsize leapfrog steps per iteration,
// converted to an int: a number of steps beyond the int range is refused
// rather than clamped, since such a run could never finish. (Adaptation may
// still shrink the step size later; that is the library's.)
void check_static_steps(const ArgumentTree& args) {
  if (args.get_list("method.sample.algorithm") != "hmc"
      || args.get_list(std::string(kHmc) + ".engine") != "static")
    return;
  const Argument& hmc = args.at(kHmc);
  const double int_time = hmc.at("engine.static.int_time").real_value;
  const double stepsize = hmc.at("stepsize").real_value;
  const double steps = int_time / stepsize;
  // Conversion to int truncates, so anything below 2^31 still fits: int_time 10 with stepsize
  // 0.001 gives about 10000 steps, while stepsize 1e-9 gives about 1e10 and is refused. A NaN
  // fails the comparison and is refused too.
  if (steps < 2147483648.0)
    return;
  throw std::invalid_argument(
      "stepsize = " + format_real(stepsize) + " is too small for int_time = "
      + format_real(int_time) + ": the static HMC engine would take "
      + format_real(steps) + " leapfrog steps per iteration, more than "
      "2147483647.");
}

std::uint64_t open_file_limit() {
  struct rlimit limit;
  // An unlimited or unreadable limit becomes the largest 64-bit number, so the caller needs no
  // special case.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return UINT64_MAX;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

// A chain that the sampler returned from without a single line: the
// adaptive samplers stop a chain, and say so only on standard output, when
// no initial step size can be found.
int check_chains_started(const RunContext& ctx, const ChainIo& io) {
  int return_code = 0;
  for (size_t i = 0; i < io.files.outputs.size(); ++i) {
    if (io.files.outputs[i].has_columns())
      continue;
    // Chains are numbered from ctx.id: with id 3, index 2 is reported as chain 5. The loop goes on
    // after a failure, so each chain without output is named.
    ctx.logger.error("Sampling did not start: the step size of chain "
                     + std::to_string(ctx.id + i)
                     + " could not be initialized.");
    return_code = 1;
  }
  return return_code;
}

}  // namespace

void check_sample_arguments(const ArgumentTree& args) {
  check_num_chains(args);
  check_chain_files(args, open_file_limit());
  check_static_steps(args);
}

int run_sample(const RunContext& ctx) {
  const ArgumentTree& args = ctx.args;
  const Argument& sample = args.at(kSample);
  const int num_samples = static_cast<int>(sample.at("num_samples").int_value);
  const int num_warmup = static_cast<int>(sample.at("num_warmup").int_value);
  const int thin = static_cast<int>(sample.at("thin").int_value);
  const bool save_warmup = sample.at("save_warmup").int_value != 0;

  bool fixed = sample.at("algorithm").text == "fixed_param";
  if (!fixed && ctx.model.num_params_r() == 0) {
    ctx.logger.info(
        "Model contains no parameters, running fixed_param sampler, no "
        "updates to Markov chain");
    fixed = true;
  }
  if (fixed) {
    // check_num_chains lets several chains through for NUTS before the model is known; a model
    // without parameters then lands here, where only the first writers are used, so the count is
    // tested again.
    if (sample.at("num_chains").int_value > 1)
      throw std::invalid_argument(
          "num_chains > 1 is only supported by algorithm=hmc with "
          "engine=nuts, adaptation engaged and metric=diag_e or "
          "metric=dense_e.");
    auto init = read_var_context(ctx.init_file);
    stan::callbacks::writer init_writer;
    // Opened after the initial values are read, so that an exception from reading leaves no output
    // file opened.
    RunFiles files = open_run_files(ctx);
    const int return_code = stan::services::sample::fixed_param(
        ctx.model, *init, ctx.seed, ctx.id, ctx.init_radius, num_samples, thin,
        ctx.refresh, ctx.interrupt, ctx.logger, init_writer,
        files.outputs[0], files.diagnostics[0]);
    close_all(files.all(), return_code != 0);
    return return_code;
  }
  check_hmc_iterations(args);

  HmcSettings s;
  s.num_warmup = num_warmup;
  s.num_samples = num_samples;
  s.thin = thin;
  s.save_warmup = save_warmup;
  s.adapt = sample.at("adapt.engaged").int_value != 0;
  s.delta = sample.at("adapt.delta").real_value;
  s.gamma = sample.at("adapt.gamma").real_value;
  s.kappa = sample.at("adapt.kappa").real_value;
  s.t0 = sample.at("adapt.t0").real_value;
  // A negative value would wrap to a huge unsigned one, so these three must be non-negative by
  // now.
  s.init_buffer = static_cast<unsigned int>(sample.at("adapt.init_buffer").int_value);
  s.term_buffer = static_cast<unsigned int>(sample.at("adapt.term_buffer").int_value);
  s.window = static_cast<unsigned int>(sample.at("adapt.window").int_value);
  const Argument& hmc = args.at(kHmc);
  s.engine = hmc.at("engine").text;
  s.max_depth = static_cast<int>(hmc.at("engine.nuts.max_depth").int_value);
  s.int_time = hmc.at("engine.static.int_time").real_value;
  s.metric = hmc.at("metric").text;
  s.stepsize = hmc.at("stepsize").real_value;
  s.stepsize_jitter = hmc.at("stepsize_jitter").real_value;
  s.num_chains = static_cast<size_t>(sample.at("num_chains").int_value);

  if (s.adapt && s.num_warmup == 0) {
    ctx.logger.info(
        "The number of warmup samples (num_warmup) must be greater than zero "
        "if adaptation is enabled.");
    return 1;
  }

  ChainIo io;
  io.init = read_chain_contexts(ctx.init_file, s.num_chains, ctx.id);
  if (s.metric != "unit_e") {
    const std::string& metric_file = hmc.at("metric_file").text;
    if (!metric_file.empty()) {
      io.metric = read_chain_contexts(metric_file, s.num_chains, ctx.id);
    } else {
      // Without a metric file the unit metric is made to fit the model: for 3 unconstrained
      // parameters diag_e gets 3 ones, dense_e a 3 by 3 identity matrix.
      const size_t n = ctx.model.num_params_r();
      std::shared_ptr<stan::io::var_context> unit
          = s.metric == "diag_e"
                ? std::make_shared<stan::io::dump>(
                    stan::services::util::create_unit_e_diag_inv_metric(n))
                : std::make_shared<stan::io::dump>(
                    stan::services::util::create_unit_e_dense_inv_metric(n));
      // The chains all get a pointer to the same context, not a copy each.
      io.metric.assign(s.num_chains, unit);
    }
  }
  io.init_writers.resize(s.num_chains);
  io.files = open_run_files(ctx, s.num_chains);
  int return_code = s.engine == "nuts" ? run_nuts(ctx, s, io)
                                       : run_static_hmc(ctx, s, io);
  // The sampler can return 0 although a chain never started, so success is confirmed before
  // close_all is told the outcome.
  if (return_code == 0)
    return_code = check_chains_started(ctx, io);
  close_all(io.files.all(), return_code != 0);
  return return_code;
}

}  // namespace cmdstan
