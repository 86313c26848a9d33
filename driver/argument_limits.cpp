/*
 * Refuses argument combinations that passed their own range checks but whose products, sums or
 * allocations go beyond what an int, an unsigned or the machine can hold. The checks read a parsed
 * ArgumentTree by dotted path, form their sums in 64-bit integers so that the test itself does not
 * overflow, and either return silently or throw std::invalid_argument with the numbers.
 * check_argument_limits picks its checks by the chosen method; check_hmc_iterations does not look
 * at the method or the sampler, so its caller must know that HMC runs.
 */
#include "argument_limits.hpp"

#include <climits>
#include <stdexcept>
#include <string>

namespace cmdstan {

namespace {

// These paths name list elements as steps, so they must match the tree built in arguments.cpp: a
// name changed there must change here too.
const char* const kVariational = "method.variational";
const char* const kSample = "method.sample";
const char* const kHmc = "method.sample.algorithm.hmc";

std::string text(long long n) { return std::to_string(n); }

// The parser's form of an invalid value, with the range that the library can
// hold and why.
[[noreturn]] void refuse_value(const Argument& a, long long most,
                               const std::string& why) {
  throw std::invalid_argument(a.text + " is not a valid value for \"" + a.name
                              + "\"\n  Valid values: 0 < " + a.name
                              + " <= " + text(most) + " (" + why + ")");
}

// The variational step-size adaptation runs 5 * iter iterations and reports
// its progress in percent: 100 * 5 * iter must be an int.
void check_eta_adaptation(const Argument& v) {
  if (v.at("adapt.engaged").int_value == 0)
    return;
  const Argument& iter = v.at("adapt.iter");
  // The division rounds down to 4294967: 500 * 4294967 = 2147483500 fits in an int, while one more
  // iteration gives 2147484000 and does not.
  const long long most = INT_MAX / 500;
  if (iter.int_value > most)
    refuse_value(iter, most,
                 "the step-size adaptation counts 100 * 5 * iter in an int");
}

// A dropped gradient draw is counted against 10 * grad_samples.
void check_grad_samples(const Argument& v) {
  const Argument& grad = v.at("grad_samples");
  const long long most = INT_MAX / 10;
  if (grad.int_value > most)
    refuse_value(grad, most,
                 "dropped draws are counted up to 10 * grad_samples in an "
                 "int");
}

// At every iteration that evaluates the ELBO (the multiples of eval_elbo up
// to iter) the iteration is compared with 10 * eval_elbo.
void check_eval_elbo(const Argument& v) {
  const long long eval_elbo = v.at("eval_elbo").int_value;
  const long long iter = v.at("iter").int_value;
  const long long most = INT_MAX / 10;
  // An eval_elbo above iter has no multiple up to iter, so the product is not formed: 300000000
  // passes with iter = 10000 but is refused with iter = 300000000.
  if (eval_elbo <= most || eval_elbo > iter)
    return;
  throw std::invalid_argument(
      "eval_elbo = " + text(eval_elbo) + " is not valid with iter = "
      + text(iter) + ": where the ELBO is evaluated, 10 * eval_elbo must be "
      "an int; eval_elbo must be at most " + text(most)
      + " or more than iter");
}

// With metric adaptation (diag_e, dense_e, at least 20 warm-up iterations)
// the windows are checked against num_warmup by their unsigned sum.
void check_adaptation_windows(const ArgumentTree& args) {
  const Argument& sample = args.at(kSample);
  if (sample.at("algorithm").text != "hmc"
      || sample.at("adapt.engaged").int_value == 0
      || args.get_list(std::string(kHmc) + ".metric") == "unit_e"
      || sample.at("num_warmup").int_value < 20)
    return;
  // Each term can be as large as 4294967295, so the sum is taken in long long; in unsigned
  // arithmetic it would wrap round and look small.
  const long long sum = sample.at("adapt.init_buffer").int_value
                        + sample.at("adapt.term_buffer").int_value
                        + sample.at("adapt.window").int_value;
  if (sum <= UINT_MAX)
    return;
  throw std::invalid_argument(
      "init_buffer + term_buffer + window = " + text(sum)
      + " is beyond " + text(UINT_MAX)
      + ", the most warm-up iterations the adaptation can count");
}

}  // namespace

void check_argument_limits(const ArgumentTree& args) {
  const std::string method = args.get_list("method");
  if (method == "variational") {
    const Argument& v = args.at(kVariational);
    check_eta_adaptation(v);
    check_grad_samples(v);
    check_eval_elbo(v);
  } else if (method == "sample") {
    check_adaptation_windows(args);
  }
}

void check_hmc_iterations(const ArgumentTree& args) {
  const Argument& sample = args.at(kSample);
  // The operands are long long: 2000000000 + 1000000000 gives 3000000000 and is refused, where an
  // int sum would overflow before the comparison.
  const long long sum = sample.at("num_warmup").int_value
                        + sample.at("num_samples").int_value;
  if (sum <= INT_MAX)
    return;
  throw std::invalid_argument(
      "num_warmup + num_samples = " + text(sum) + " is beyond "
      + text(INT_MAX) + ", the most iterations the sampler can count");
}

void check_chain_files(const ArgumentTree& args,
                       std::uint64_t open_file_limit) {
  if (args.get_list("method") != "sample")
    return;
  const long long chains = args.get_int("method.sample.num_chains");
  if (chains <= 1)
    return;
  // With a diagnostic file each chain needs two files, so 4 chains need 4 * 2 + 3 = 11. The
  // message takes the 3 off again to name the output files alone.
  const bool diagnostic = !args.get_string("output.diagnostic_file").empty();
  // Standard input, output and error stay open too.
  const std::uint64_t needed
      = static_cast<std::uint64_t>(chains) * (diagnostic ? 2 : 1) + 3;
  if (needed <= open_file_limit)
    return;
  throw std::invalid_argument(
      "num_chains = " + text(chains) + " needs "
      + std::to_string(needed - 3) + " output files open at once, more than "
      "this process may open (" + std::to_string(open_file_limit)
      + " files, standard input and output included)");
}

void check_lbfgs_history(const ArgumentTree& args,
                         std::uint64_t bytes_per_update,
                         std::uint64_t memory_bytes) {
  if (args.get_list("method") != "optimize"
      || args.get_list("method.optimize.algorithm") != "lbfgs")
    return;
  const Argument& history
      = args.at("method.optimize.algorithm.lbfgs.history_size");
  // Dividing the memory avoids the product history_size * bytes_per_update, which could wrap round
  // in 64 bits. bytes_per_update must not be zero.
  const std::uint64_t most = memory_bytes / bytes_per_update;
  if (static_cast<std::uint64_t>(history.int_value) <= most)
    return;
  // Here most is below history_size, itself at most INT_MAX, so the cast to long long keeps its
  // value.
  refuse_value(history, static_cast<long long>(most),
               "the history is allocated at once, "
                   + std::to_string(bytes_per_update)
                   + " bytes an update, and must fit in this machine's "
                   + std::to_string(memory_bytes) + " bytes of memory");
}

}  // namespace cmdstan
