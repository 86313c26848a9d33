/*
 * Computes generated quantities from an existing fitted sample. The draws are read into a matrix
 * for the model's parameter names, then the standalone generator runs over them with a wrapped
 * model and a wrapped writer, and the rows go to the first output file. The two wrappers share one
 * flag: a throwing write_array sets it, and the next row of values reads and clears it, which ties
 * a failure to the row that follows it.
 */
#include "files.hpp"
#include "fitted_params.hpp"
#include "run_context.hpp"

#include <stan/services/sample/standalone_gqs.hpp>

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cmdstan {

namespace {

// The model as the standalone generator sees it, noting when write_array
// fails, so that the writer below can drop that draw's row: a draw whose
// generated quantities cannot be computed gets no line in the output.
class FailureNotingModel {
 public:
  explicit FailureNotingModel(const stan::model::model_base& model)
      : model_(model) {}

  void constrained_param_names(std::vector<std::string>& names,
                               bool include_tparams, bool include_gqs) const {
    model_.constrained_param_names(names, include_tparams, include_gqs);
  }
  void unconstrain_array(const std::vector<double>& constrained,
                         std::vector<double>& unconstrained,
                         std::ostream* msgs) const {
    model_.unconstrain_array(constrained, unconstrained, msgs);
  }
  void write_array(boost::ecuyer1988& rng, std::vector<double>& params_r,
                   std::vector<int>& params_i, std::vector<double>& vars,
                   bool include_tparams, bool include_gqs,
                   std::ostream* msgs) const {
    try {
      model_.write_array(rng, params_r, params_i, vars, include_tparams,
                         include_gqs, msgs);
    } catch (...) {
      failed_ = true;
      // Rethrown, so the generator still sees the failure and handles it in its own way.
      throw;
    }
  }
  // Reading the flag also clears it, so one failure drops one row: after a throw the next row is
  // swallowed and the one after it is written again.
  bool take_failure() const {
    const bool f = failed_;
    failed_ = false;
    return f;
  }

 private:
  const stan::model::model_base& model_;
  // Mutable because write_array is const and still has to record the failure.
  mutable bool failed_ = false;
};

class SkipFailedRowsWriter final : public stan::callbacks::writer {
 public:
  SkipFailedRowsWriter(stan::callbacks::writer& out,
                       const FailureNotingModel& model)
      : out_(out), model_(model) {}
  // Names, blank lines and messages pass straight through without reading the flag, so they cannot
  // use up a failure meant for a row of values.
  void operator()(const std::vector<std::string>& names) override {
    out_(names);
  }
  void operator()(const std::vector<double>& values) override {
    if (!model_.take_failure())
      out_(values);
  }
  void operator()() override { out_(); }
  void operator()(const std::string& message) override { out_(message); }

 private:
  stan::callbacks::writer& out_;
  const FailureNotingModel& model_;
};

}  // namespace

int run_generate_quantities(const RunContext& ctx) {
  const std::string fitted
      = ctx.args.get_string("method.generate_quantities.fitted_params");
  if (fitted.empty())
    throw std::invalid_argument(
        "Missing fitted_params argument, cannot run generate_quantities "
        "without fitted sample.");
  std::vector<std::string> param_names;
  // With both flags false the list leaves out transformed parameters and generated quantities.
  ctx.model.constrained_param_names(param_names, false, false);
  const Eigen::MatrixXd draws
      = read_fitted_params(fitted, param_names, std::cerr);

  // No diagnostic file: the generator writes none.
  RunFiles files = open_run_files(ctx, 1, false);
  FailureNotingModel model(ctx.model);
  // Holds references to the model and the output file, so both must outlive it.
  SkipFailedRowsWriter writer(files.outputs[0], model);
  const int return_code = stan::services::standalone_generate(
      model, draws, ctx.seed, ctx.interrupt, ctx.logger, writer);
  close_all(files.all(), return_code != 0);
  return return_code;
}

}  // namespace cmdstan
