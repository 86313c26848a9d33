#ifndef DRIVER_SAMPLE_COMMON_HPP
#define DRIVER_SAMPLE_COMMON_HPP

// Settings and per-chain inputs/outputs shared by the HMC runners.

#include "files.hpp"
#include "run_context.hpp"

#include <memory>
#include <string>
#include <vector>

namespace cmdstan {

struct HmcSettings {
  int num_warmup;
  int num_samples;
  int thin;
  bool save_warmup;
  bool adapt;
  double delta, gamma, kappa, t0;
  unsigned int init_buffer, term_buffer, window;
  std::string engine;  // "nuts" or "static"
  int max_depth;       // nuts
  double int_time;     // static
  std::string metric;  // "unit_e", "diag_e" or "dense_e"
  double stepsize;
  double stepsize_jitter;
  size_t num_chains;
};

// The library writes a chain's initial values to its init writer once the
// chain is initialised. Nothing is stored; the writer notes that it happened,
// so that a failed run can say which chain could not be initialised.
class InitNotingWriter final : public stan::callbacks::writer {
 public:
  using stan::callbacks::writer::operator();
  void operator()(const std::vector<double>&) override { initialised_ = true; }
  bool initialised() const { return initialised_; }

 private:
  bool initialised_ = false;
};

// One entry per chain. `metric` holds the inverse metric (from metric_file, or
// the unit metric of the right shape) for diag_e and dense_e, and is empty
// for unit_e.
struct ChainIo {
  std::vector<std::shared_ptr<stan::io::var_context>> init;
  std::vector<std::shared_ptr<stan::io::var_context>> metric;
  std::vector<InitNotingWriter> init_writers;
  RunFiles files;  // the sample and diagnostic writers
};

int run_nuts(const RunContext& ctx, const HmcSettings& s, ChainIo& io);
int run_static_hmc(const RunContext& ctx, const HmcSettings& s, ChainIo& io);

}  // namespace cmdstan

#endif
