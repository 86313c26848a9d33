#include "files.hpp"
#include "run_context.hpp"

#include <stan/io/stan_csv_reader.hpp>
#include <stan/services/sample/standalone_gqs.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cmdstan {

namespace {

// The sampler's own columns in front of the model's in a sample CSV file.
constexpr size_t kSamplerColumns = 7;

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
      throw;
    }
  }
  bool take_failure() const {
    const bool f = failed_;
    failed_ = false;
    return f;
  }

 private:
  const stan::model::model_base& model_;
  mutable bool failed_ = false;
};

class SkipFailedRowsWriter final : public stan::callbacks::writer {
 public:
  SkipFailedRowsWriter(stan::callbacks::writer& out,
                       const FailureNotingModel& model)
      : out_(out), model_(model) {}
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
  if (fitted == ctx.output_file)
    throw std::invalid_argument("Filename conflict, fitted_params file "
                                + fitted
                                + " and output file have same name, must be "
                                  "different.");
  std::ifstream stream(fitted);
  if (!stream.good())
    throw std::invalid_argument("Can't open specified file, \"" + fitted
                                + "\"");

  stan::io::stan_csv csv;
  std::stringstream reader_msgs;
  stan::io::stan_csv_reader::read_metadata(stream, csv.metadata, &reader_msgs);
  if (!stan::io::stan_csv_reader::read_header(stream, csv.header, &reader_msgs,
                                              false))
    throw std::invalid_argument(
        "Error reading fitted param names from sample csv file \"" + fitted
        + "\"");
  stan::io::stan_csv_reader::read_adaptation(stream, csv.adaptation,
                                             &reader_msgs);
  csv.timing.warmup = 0;
  csv.timing.sampling = 0;
  stan::io::stan_csv_reader::read_samples(stream, csv.samples, csv.timing,
                                          &reader_msgs);
  stream.close();

  std::vector<std::string> param_names;
  ctx.model.constrained_param_names(param_names, false, false);
  const size_t num_cols = param_names.size();
  const std::string mismatch
      = "Mismatch between model and fitted_parameters csv file \"" + fitted
        + "\"";
  if (csv.header.size() < kSamplerColumns + num_cols)
    throw std::invalid_argument(mismatch);
  for (size_t i = 0; i < num_cols; ++i)
    if (param_names[i] != csv.header[kSamplerColumns + i])
      throw std::invalid_argument(mismatch);

  // Saved warm-up draws are not posterior draws: skip them.
  Eigen::Index first = 0;
  if (csv.metadata.save_warmup && csv.metadata.thin > 0) {
    const Eigen::Index warmup_rows = static_cast<Eigen::Index>(
        (csv.metadata.num_warmup + csv.metadata.thin - 1) / csv.metadata.thin);
    if (warmup_rows < csv.samples.rows())
      first = warmup_rows;
  }
  const Eigen::Index rows = csv.samples.rows() - first;
  Eigen::MatrixXd draws = rows > 0 && csv.samples.cols()
                                          >= static_cast<Eigen::Index>(
                                              kSamplerColumns + num_cols)
                              ? Eigen::MatrixXd(csv.samples.block(
                                  first, kSamplerColumns, rows, num_cols))
                              : Eigen::MatrixXd(0, num_cols);

  CsvWriter output = open_output(ctx);
  FailureNotingModel model(ctx.model);
  SkipFailedRowsWriter writer(output, model);
  return stan::services::standalone_generate(model, draws, ctx.seed,
                                             ctx.interrupt, ctx.logger, writer);
}

}  // namespace cmdstan
