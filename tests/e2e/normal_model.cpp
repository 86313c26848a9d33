// A small hand-written model in the generated-model style, so the driver can be
// tested end to end on its own:
//
//   data { int<lower=0> N; vector[N] y; }
//   parameters { real mu; real<lower=0> sigma; }
//   transformed parameters { real log_sigma = log(sigma); }
//   model { mu ~ normal(0, 10); sigma ~ normal(0, 5); y ~ normal(mu, sigma); }
//   generated quantities {
//     real y_rep = normal_rng(mu, sigma);
//     vector[N] log_lik;  // log_lik[n] = normal_lpdf(y[n] | mu, sigma)
//   }
//
// Data with fail_gq = 1 makes every generated-quantities block throw, to
// exercise the driver's handling of a failing write_array.

#include <stan/io/deserializer.hpp>
#include <stan/io/serializer.hpp>
#include <stan/io/var_context.hpp>
#include <stan/math.hpp>
#include <stan/model/model_base_crtp.hpp>

#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace normal_model_namespace {

// The key pairs a name with a thread id, so the same name used on two threads gets two entries.
// Nothing in the model adds entries; the map is handed out by get_stan_profile_data().
std::map<std::pair<std::string, std::thread::id>, stan::math::profile_info>
    profiles__;

// The CRTP base implements the virtual model interface by calling the log_prob and write_array
// templates below, so their signatures must stay as the base expects. The order mu, sigma,
// log_sigma, y_rep, log_lik is repeated in write_array_impl, get_param_names, get_dims and
// constrained_param_names, and row_size counts the same values; a new output has to be added to
// all five.
class normal_model final : public stan::model::model_base_crtp<normal_model> {
 public:
  // The 2 passed to the base is the number of unconstrained parameters. It must agree with the two
  // reads in log_prob_impl and write_array_impl and with the resize in unconstrain.
  normal_model(stan::io::var_context& context, unsigned int /*seed*/,
               std::ostream* /*msgs*/)
      : model_base_crtp(2) {
    const std::string stage = "data initialization";
    context.validate_dims(stage, "N", "int", std::vector<size_t>{});
    N_ = context.vals_i("N")[0];
    // Checked before N_ is cast to size_t for the shape of y, where a negative value would turn
    // into a huge length.
    stan::math::check_greater_or_equal("normal_model", "N", N_, 0);
    context.validate_dims(stage, "y", "double",
                          std::vector<size_t>{static_cast<size_t>(N_)});
    y_ = context.vals_r("y");
    // The flag is optional: contains_i is tested first, so data without fail_gq leaves it false,
    // and any nonzero integer turns it on.
    fail_gq_ = context.contains_i("fail_gq") && context.vals_i("fail_gq")[0];
  }

  std::string model_name() const override { return "normal_model"; }
  std::vector<std::string> model_compile_info() const override {
    return {"stanc_version = hand-written", "stancflags = "};
  }

  // --- log density -------------------------------------------------------
  template <bool propto__, bool jacobian__, typename VecR, typename VecI>
  stan::scalar_type_t<VecR> log_prob_impl(VecR& params_r, VecI& params_i,
                                          std::ostream* /*msgs*/) const {
    using T = stan::scalar_type_t<VecR>;
    stan::io::deserializer<T> in(params_r, params_i);
    T lp = 0;
    T mu = in.template read<T>();
    // The free value u becomes sigma = exp(u), and with jacobian__ set the log Jacobian u is added
    // to lp. For example, u = 2 gives sigma of about 7.39 and adds 2; without the flag lp is
    // unchanged here.
    T sigma = in.template read_constrain_lb<T, jacobian__>(0, lp);
    lp += stan::math::normal_lpdf<propto__>(mu, 0, 10);
    lp += stan::math::normal_lpdf<propto__>(sigma, 0, 5);
    // Vectorized over y_, so this one call sums the terms of all N_ observations; with N_ = 0 it
    // adds 0.
    lp += stan::math::normal_lpdf<propto__>(y_, mu, sigma);
    return lp;
  }
  template <bool propto__, bool jacobian__, typename T__>
  T__ log_prob(Eigen::Matrix<T__, -1, 1>& params_r,
               std::ostream* msgs = nullptr) const {
    // The model has no integer parameters, so an empty vector satisfies the deserializer.
    std::vector<int> params_i;
    return log_prob_impl<propto__, jacobian__>(params_r, params_i, msgs);
  }
  template <bool propto__, bool jacobian__, typename T__>
  T__ log_prob(std::vector<T__>& params_r, std::vector<int>& params_i,
               std::ostream* msgs = nullptr) const {
    return log_prob_impl<propto__, jacobian__>(params_r, params_i, msgs);
  }

  // --- output row --------------------------------------------------------
  size_t row_size(bool tparams, bool gqs) const {
    // With N_ = 3 and both flags set this is 2 + 1 + 1 + 3 = 7; with both clear it is 2.
    return 2 + (tparams ? 1 : 0) + (gqs ? 1 + static_cast<size_t>(N_) : 0);
  }
  // Fills vars from the front, so the caller must already have sized it with row_size for the same
  // flags: the serializer writes into existing storage and does not grow it.
  template <typename RNG, typename VecR>
  void write_array_impl(RNG& rng, VecR& params_r, std::vector<int>& params_i,
                        std::vector<double>& vars, bool tparams, bool gqs,
                        std::ostream* /*msgs*/) const {
    stan::io::deserializer<double> in(params_r, params_i);
    stan::io::serializer<double> out(vars);
    double lp = 0;
    const double mu = in.template read<double>();
    // Jacobian off: lp is only there to satisfy the signature and is discarded.
    const double sigma = in.template read_constrain_lb<double, false>(0, lp);
    out.write(mu);
    out.write(sigma);
    if (!tparams && !gqs)
      return;
    const double log_sigma = std::log(sigma);
    if (tparams)
      out.write(log_sigma);
    if (!gqs)
      return;
    // Thrown after the parameters and log_sigma are written but before the random draw, so rng
    // does not advance on failure.
    if (fail_gq_)
      throw std::domain_error("normal_model: generated quantities failed");
    // The only use of rng. Every other column depends on the parameters and data alone, and so
    // repeats under a different seed.
    const double y_rep = stan::math::normal_rng(mu, sigma, rng);
    Eigen::VectorXd log_lik(N_);
    for (int n = 0; n < N_; ++n)
      log_lik(n) = stan::math::normal_lpdf<false>(y_[n], mu, sigma);
    out.write(y_rep);
    out.write(log_lik);
  }
  template <typename RNG>
  void write_array(RNG& rng, Eigen::VectorXd& params_r, Eigen::VectorXd& vars,
                   bool tparams = true, bool gqs = true,
                   std::ostream* msgs = nullptr) const {
    // The row is built locally and copied to vars last, so an exception leaves the caller's vars
    // untouched.
    std::vector<double> row(row_size(tparams, gqs),
                            std::numeric_limits<double>::quiet_NaN());
    std::vector<int> params_i;
    write_array_impl(rng, params_r, params_i, row, tparams, gqs, msgs);
    vars = Eigen::Map<Eigen::VectorXd>(row.data(), row.size());
  }
  template <typename RNG>
  void write_array(RNG& rng, std::vector<double>& params_r,
                   std::vector<int>& params_i, std::vector<double>& vars,
                   bool tparams = true, bool gqs = true,
                   std::ostream* msgs = nullptr) const {
    vars.resize(row_size(tparams, gqs),
                std::numeric_limits<double>::quiet_NaN());
    // Writes straight into the caller's vector, so after an exception the values written before it
    // remain there.
    write_array_impl(rng, params_r, params_i, vars, tparams, gqs, msgs);
  }

  // --- initial values and unconstraining ---------------------------------
  template <typename VecR>
  void unconstrain(double mu, double sigma, VecR& params_r) const {
    params_r.resize(2);
    params_r[0] = mu;
    // Inverse of the exp in read_constrain_lb: sigma = 1 gives 0. A negative sigma makes lb_free
    // throw.
    params_r[1] = stan::math::lb_free(sigma, 0);
  }
  void transform_inits(const stan::io::var_context& context,
                       Eigen::VectorXd& params_r,
                       std::ostream* /*msgs*/) const {
    const std::string stage = "parameter initialization";
    context.validate_dims(stage, "mu", "double", std::vector<size_t>{});
    context.validate_dims(stage, "sigma", "double", std::vector<size_t>{});
    unconstrain(context.vals_r("mu")[0], context.vals_r("sigma")[0], params_r);
  }
  void transform_inits(const stan::io::var_context& context,
                       std::vector<int>& /*params_i*/,
                       std::vector<double>& params_r,
                       std::ostream* msgs) const override {
    // Goes through the Eigen overload so that validation and the transform exist in one place.
    Eigen::VectorXd v;
    transform_inits(context, v, msgs);
    params_r.assign(v.data(), v.data() + v.size());
  }
  void unconstrain_array(const Eigen::VectorXd& constrained,
                         Eigen::VectorXd& params_r,
                         std::ostream* /*msgs*/ = nullptr) const {
    // Only the first two entries are read, so any values after mu and sigma are ignored.
    unconstrain(constrained[0], constrained[1], params_r);
  }
  void unconstrain_array(const std::vector<double>& constrained,
                         std::vector<double>& params_r,
                         std::ostream* /*msgs*/ = nullptr) const {
    unconstrain(constrained[0], constrained[1], params_r);
  }

  // --- names and shapes --------------------------------------------------
  void get_param_names(std::vector<std::string>& names, bool tparams = true,
                       bool gqs = true) const override {
    // Assignment replaces whatever names held, whereas constrained_param_names appends.
    names = {"mu", "sigma"};
    if (tparams)
      names.push_back("log_sigma");
    if (gqs) {
      names.push_back("y_rep");
      names.push_back("log_lik");
    }
  }
  void get_dims(std::vector<std::vector<size_t>>& dimss, bool tparams = true,
                bool gqs = true) const override {
    // An empty inner vector marks a scalar. With N_ = 3 and both flags set the result is {}, {},
    // {}, {}, {3}.
    dimss = {{}, {}};
    if (tparams)
      dimss.push_back({});
    if (gqs) {
      dimss.push_back({});
      dimss.push_back({static_cast<size_t>(N_)});
    }
  }
  // One name per output column, so log_lik expands to log_lik.1 up to log_lik.N, counted from 1,
  // and to nothing when N_ is 0. Names are appended, so callers pass an empty vector.
  void constrained_param_names(std::vector<std::string>& names,
                               bool tparams = true,
                               bool gqs = true) const override {
    names.push_back("mu");
    names.push_back("sigma");
    if (tparams)
      names.push_back("log_sigma");
    if (gqs) {
      names.push_back("y_rep");
      for (int n = 1; n <= N_; ++n)
        names.push_back("log_lik." + std::to_string(n));
    }
  }
  void unconstrained_param_names(std::vector<std::string>& names,
                                 bool tparams = true,
                                 bool gqs = true) const override {
    // Each parameter is a scalar before and after the transform, so the names are the same on both
    // scales.
    constrained_param_names(names, tparams, gqs);
  }

 private:
  int N_ = 0;
  std::vector<double> y_;
  bool fail_gq_ = false;
};

}  // namespace normal_model_namespace

// The model is allocated with new and returned by reference, so the caller owns it and must delete
// its address, as model_names.cpp does.
stan::model::model_base& new_model(stan::io::var_context& data_context,
                                   unsigned int seed,
                                   std::ostream* msg_stream) {
  return *new normal_model_namespace::normal_model(data_context, seed,
                                                   msg_stream);
}

std::map<std::pair<std::string, std::thread::id>, stan::math::profile_info>&
get_stan_profile_data() {
  return normal_model_namespace::profiles__;
}
