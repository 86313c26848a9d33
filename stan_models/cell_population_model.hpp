/*
 * Implements the Stan model interface for a three-state ODE system fitted on the log scale to four
 * series of counts. The constructor reads and checks the data, and the const methods then work
 * from those fixed members. An evaluation turns the unconstrained vector into parameters, solves
 * the system, picks the mean of each observation from the solution, and then either sums priors
 * and likelihood or writes an output row. Names, shapes and row values must keep one common order,
 * which the catalogue holds. A running statement number goes with every stage so that an exception
 * can be tied to a model location.
 */
#ifndef CELL_POPULATION_MODEL_HPP
#define CELL_POPULATION_MODEL_HPP

// The model class shared by both programs. A model header supplies a Variant
// (names, location table, the few statements in which the models differ and
// the order of the per-time outputs) and the functor of its right-hand side.

#include "cell_population_functions.hpp"
#include "cell_population_outputs.hpp"
#include "cell_population_ode_systems.hpp"

#include <array>
#include <limits>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace cell_population {

using profile_map = std::map<std::pair<std::string, std::thread::id>,
                             stan::math::profile_info>;

// Fill value for parameters, means and outputs before they are computed, so a position that was
// not reached shows as NaN and not as a plausible number.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Integer counterpart of NaN, since int has no such value; it stands in a member until the data
// value replaces it.
constexpr int int_placeholder = std::numeric_limits<int>::min();

// Initial GC and WT MZ sizes: the doubles nearest exp(11.5) and exp(10.8).
constexpr double CAR_GC0_value = 98715.7710107605;
constexpr double CAR_MZ0_value = 49020.80113638175;

// The order must equal that of parameters::members. transform_inits looks values up by these names
// and stores them by position, and the positions are later read back without names.
constexpr std::array<const char*, 11> parameter_names = {
    "alpha",       "beta", "mu",   "delta",  "lambda_WT", "lambda_N2KO",
    "nu",          "M0N2", "sigma1", "sigma2", "sigma3"};
constexpr int num_parameters = 11;
// lambda_N2KO is bounded below by lambda_WT, the parameter just before it.
constexpr int lambda_WT_position = 4;
constexpr int lambda_N2KO_position = 5;

// Holds one value per parameter on the constrained scale. T is double when a row is written and
// the scalar type of the parameter vector when the log density is evaluated, so the same code also
// carries derivatives.
template <typename T>
struct parameters {
  T alpha, beta, mu, delta, lambda_WT, lambda_N2KO, nu, M0N2, sigma1, sigma2,
      sigma3;

  // In the order of the unconstrained vector.
  static constexpr std::array<T parameters::*, num_parameters> members = {
      &parameters::alpha,     &parameters::beta,        &parameters::mu,
      &parameters::delta,     &parameters::lambda_WT,   &parameters::lambda_N2KO,
      &parameters::nu,        &parameters::M0N2,        &parameters::sigma1,
      &parameters::sigma2,    &parameters::sigma3};
};

// Quantities derived from the parameters in each evaluation. Everything has type T because the
// likelihood depends on the parameters through these values.
template <typename T>
struct transformed_parameters {
  // One row per solve_time entry with three columns: 1 is the GC state, 2 the MZ state and 3 the
  // MZN2 state. Row 1 is the initial condition itself, not a solver result.
  std::vector<std::vector<T>> y_hat;
  // The four mean vectors run parallel to the observed counts: the first two have numObs1 entries,
  // the two N2 ones numObs2.
  std::vector<T> CAR_GCcounts_mean;
  std::vector<T> CAR_MZcounts_mean;
  std::vector<T> CAR_GCN2counts_mean;
  std::vector<T> CAR_MZN2counts_mean;
  // The first seven parameters in member order, as the right-hand side receives them. A change of
  // order here has to be matched by the Rhs functor.
  std::vector<T> parms;
  std::vector<T> init_cond;
  T CAR_GC0;
  T CAR_MZ0;
  T CAR_MZ0N2k0;

  // Sizes every container up front because the indexed assignments later write into existing
  // elements and do not grow them.
  transformed_parameters(const data_sizes& n, const T& fill)
      : y_hat(n.n_shards, std::vector<T>(3, fill)),
        CAR_GCcounts_mean(n.numObs1, fill),
        CAR_MZcounts_mean(n.numObs1, fill),
        CAR_GCN2counts_mean(n.numObs2, fill),
        CAR_MZN2counts_mean(n.numObs2, fill),
        parms(7, fill),
        init_cond(3, fill),
        CAR_GC0(fill),
        CAR_MZ0(fill),
        CAR_MZ0N2k0(fill) {}
};

// Holds the results of one output row on plain doubles. It is filled completely before any of it
// is written, so the order of computing and the order of writing can differ.
struct generated_quantities {
  std::vector<std::vector<double>> y_hat_pred;
  // Stored by enumerator value, whatever order the variant prints them in; the printing order is
  // applied only in write_generated_quantities.
  std::array<std::vector<double>, num_per_time_variables> per_time_values;
  Eigen::VectorXd resid_d1, resid_d2, resid_d3, resid_d4;
  Eigen::VectorXd log_lik1, log_lik2, log_lik3, log_lik4;

  explicit generated_quantities(const data_sizes& n)
      : y_hat_pred(n.numPred, std::vector<double>(3, NaN)),
        resid_d1(Eigen::VectorXd::Constant(n.numObs1, NaN)),
        resid_d2(Eigen::VectorXd::Constant(n.numObs1, NaN)),
        resid_d3(Eigen::VectorXd::Constant(n.numObs2, NaN)),
        resid_d4(Eigen::VectorXd::Constant(n.numObs2, NaN)),
        log_lik1(Eigen::VectorXd::Constant(n.numObs1, NaN)),
        log_lik2(Eigen::VectorXd::Constant(n.numObs1, NaN)),
        log_lik3(Eigen::VectorXd::Constant(n.numObs2, NaN)),
        log_lik4(Eigen::VectorXd::Constant(n.numObs2, NaN)) {
    // The array starts with empty vectors, so each one gets its length here before any indexed
    // assignment can reach it.
    for (auto& v : per_time_values) {
      v.assign(n.numPred, NaN);
    }
  }

  // The enumerator is used directly as the index, so the values of per_time must run from 0 up to
  // num_per_time_variables - 1.
  std::vector<double>& operator[](per_time v) { return per_time_values[v]; }
  const std::vector<double>& operator[](per_time v) const {
    return per_time_values[v];
  }
};

// Writes a solution grid stored as rows of 3, first index fastest.
template <typename Out>
void write_grid(Out& out, const std::vector<std::vector<double>>& grid) {
  // The column loop is the outer one, which gives Stan's column-major order: rows {1, 2, 3} and
  // {4, 5, 6} come out as 1, 4, 2, 5, 3, 6. The element names must follow the same order.
  for (int j = 0; j < 3; ++j) {
    for (const auto& row : grid) {
      out.write(row[j]);
    }
  }
}

// Variant and Rhs are template arguments, so each program gets its own class with no virtual call
// inside the solver or the loops. The CRTP base supplies the virtual interface and forwards to the
// templates below.
template <class Variant, class Rhs>
class model final : public stan::model::model_base_crtp<model<Variant, Rhs>> {
 private:
  // The four sizes are each at least 1 once the constructor has finished, and they fix the length
  // of every data vector and output.
  int numObs1;
  int numObs2;
  int n_shards;
  int numPred;
  // One-based row numbers into y_hat, one per observation. The constructor checks the lower limit
  // of 1; a number above n_shards is caught by the range check in rvalue when the means are
  // picked.
  std::vector<int> time_index1;
  std::vector<int> time_index2;
  // Entries from the second on are passed to the solver. The first belongs to the initial state,
  // which fills row 1 of y_hat directly.
  std::vector<double> solve_time;
  std::vector<double> CAR_MZ_counts;
  std::vector<double> CAR_GC_counts;
  std::vector<double> CAR_MZN2_counts;
  std::vector<double> CAR_GCN2_counts;
  // Time grid for the predictions, independent of the observation times and treated like
  // solve_time: its first entry stands for the initial state.
  std::vector<double> ts_pred;
  // The logs of the counts that the likelihood reads, taken once: the same
  // call on the same vectors as in every evaluation.
  std::vector<double> log_CAR_MZ_counts;
  std::vector<double> log_CAR_GC_counts;
  std::vector<double> log_CAR_MZN2_counts;
  std::vector<double> log_CAR_GCN2_counts;

  // Compile-time table of the output variables. It drives the names, the dimensions and the size
  // checks, so the write methods must emit values in exactly this order or columns end up under
  // wrong names.
  static constexpr catalogue_t catalogue = catalogue_for(Variant::per_time_order);

  // Looks the statement number up in the variant's own location table. Being noreturn, it lets the
  // callers go on after their catch blocks as if only the successful path arrived there.
  [[noreturn]] static void rethrow_located(const std::exception& e,
                                           int current_statement__) {
    rethrow_at(e, Variant::locations, current_statement__);
  }

  // The values are given by position, so their order must match the members of data_sizes.
  data_sizes sizes() const { return {numObs1, numObs2, n_shards, numPred}; }

  // The initial state and the parameters have separate scalar types, so either can be plain double
  // or a differentiable type. The times are data and stay double.
  template <typename T1__, typename T2__>
  static auto solve(const std::vector<double>& ts,
                    const std::vector<T1__>& init_cond,
                    const std::vector<T2__>& parms, std::ostream* pstream__) {
    return solve_ode<Variant, Rhs>(ts, init_cond, parms, pstream__);
  }

  // ---- data -------------------------------------------------------------

  static constexpr const char* stage = "data initialization";

  // Reads one scalar size. The empty dimension list requires a scalar, the emptiness test protects
  // the access to element 0, and the final check rejects sizes below 1.
  static void read_size(stan::io::var_context& context__, const char* name,
                        int& member) {
    context__.validate_dims(stage, name, "int", std::vector<size_t>{});
    member = int_placeholder;
    const std::vector<int> values = context__.vals_i(name);
    if (values.empty()) {
      throw std::runtime_error(std::string("variable has no value; processing stage=")
                               + stage + "; variable name=" + name);
    }
    member = values[0];
    stan::math::check_greater_or_equal(Variant::function_name, name, member, 1);
  }

  template <typename T>
  static void read_array(stan::io::var_context& context__,
                         int& current_statement__, int size_statement,
                         const char* name, const char* size_name, int n,
                         std::vector<T>& member) {
    // Each array takes two statement numbers, one for its size and the next for its values:
    // time_index1 comes with 112, so its read is reported as 113. Callers therefore advance by
    // two.
    current_statement__ = size_statement;
    // Has to come before the cast to size_t below, which would turn -1 into a huge length.
    stan::math::validate_non_negative_index(name, size_name, n);
    current_statement__ = size_statement + 1;
    constexpr bool is_int = std::is_same<T, int>::value;
    context__.validate_dims(stage, name, is_int ? "int" : "double",
                            std::vector<size_t>{static_cast<size_t>(n)});
    member = std::vector<T>(n, is_int ? T(int_placeholder) : T(NaN));
    // The two calls return vectors of different element types. With if constexpr only the branch
    // that fits T is compiled; an ordinary if would not compile for either type.
    if constexpr (is_int) {
      member = context__.vals_i(name);
    } else {
      member = context__.vals_r(name);
    }
  }

  // ---- parameters ---------------------------------------------------------

  template <bool jacobian__, typename T, typename In>
  static parameters<T> read_parameters(In& in__, T& lp__,
                                       int& current_statement__,
                                       const T& DUMMY_VAR__) {
    parameters<T> p{DUMMY_VAR__, DUMMY_VAR__, DUMMY_VAR__, DUMMY_VAR__,
                    DUMMY_VAR__, DUMMY_VAR__, DUMMY_VAR__, DUMMY_VAR__,
                    DUMMY_VAR__, DUMMY_VAR__, DUMMY_VAR__};
    // The deserializer hands out values in sequence, so this loop defines which unconstrained
    // value belongs to which parameter. The numbers 1 to 11 are the statements of the parameter
    // declarations.
    for (int k = 0; k < num_parameters; ++k) {
      current_statement__ = k + 1;
      T& x = p.*parameters<T>::members[k];
      // lambda_WT was read one step earlier and now serves as the bound. The transform is the
      // bound plus exp of the raw value: with lambda_WT at 0.2, a raw 0 gives 1.2, while with the
      // bound 0 it gives 1. When jacobian__ is true the raw value is also added to lp__.
      if (k == lambda_N2KO_position) {
        x = in__.template read_constrain_lb<T, jacobian__>(p.lambda_WT, lp__);
      } else {
        x = in__.template read_constrain_lb<T, jacobian__>(0, lp__);
      }
    }
    return p;
  }

  // ---- transformed parameters ------------------------------------------

  template <typename T>
  void compute_transformed_parameters(const parameters<T>& p,
                                      transformed_parameters<T>& tp,
                                      int& current_statement__,
                                      std::ostream* pstream__) const {
    using stan::model::assign;
    using stan::model::index_min;
    using stan::model::index_uni;
    using stan::model::rvalue;
    // Two of the initial sizes are constants, so they carry no derivative; only the third depends
    // on a parameter.
    tp.CAR_GC0 = CAR_GC0_value;
    tp.CAR_MZ0 = CAR_MZ0_value;
    // M0N2 is on the log scale: a value of 8 starts the third state at about 2981.
    tp.CAR_MZ0N2k0 = stan::math::exp(p.M0N2);

    const std::array<const T*, 3> initial = {&tp.CAR_GC0, &tp.CAR_MZ0,
                                             &tp.CAR_MZ0N2k0};
    // Statements 22 to 24. The order of the pointers above fixes the state order GC, MZ, MZN2,
    // which the column numbers used for y_hat rely on.
    for (int k = 1; k <= 3; ++k) {
      current_statement__ = 21 + k;
      assign(tp.init_cond, *initial[k - 1], "assigning variable init_cond",
             index_uni(k));
    }
    // parms holds the seven rate parameters, M0N2 and the sigmas excluded.
    for (int k = 1; k <= 7; ++k) {
      // Statements 25 to 31. k = 1 takes alpha and k = 7 takes nu; the next member is M0N2, which
      // enters through the initial state instead.
      current_statement__ = 24 + k;
      assign(tp.parms, p.*parameters<T>::members[k - 1],
             "assigning variable parms", index_uni(k));
    }
    // The solver reports only later times, so the known starting state is placed in the first row
    // by hand.
    current_statement__ = 32;
    assign(tp.y_hat, tp.init_cond, "assigning variable y_hat", index_uni(1));
    current_statement__ = 33;
    // The number of solved times must equal the number of rows left: with five entries in
    // solve_time, four are passed on and fill rows 2 to 5.
    assign(tp.y_hat,
           solve(rvalue(solve_time, "solve_time", index_min(2)), tp.init_cond,
                 tp.parms, pstream__),
           "assigning variable y_hat", index_min(2));

    // The mean of an observation is the state of its column at its time.
    const auto state_at = [&](const std::vector<int>& time_index,
                              const char* index_name, int i, int column) {
      return rvalue(tp.y_hat, "y_hat",
                    index_uni(rvalue(time_index, index_name, index_uni(i))),
                    index_uni(column));
    };
    // If time_index1 holds 3 for the first observation, its GC mean is y_hat[3, 1] and its MZ mean
    // y_hat[3, 2]. Several observations may name the same row, so replicates at one time share a
    // single solution.
    for (int i = 1; i <= numObs1; ++i) {
      current_statement__ = 34;
      assign(tp.CAR_GCcounts_mean, state_at(time_index1, "time_index1", i, 1),
             "assigning variable CAR_GCcounts_mean", index_uni(i));
      current_statement__ = 35;
      assign(tp.CAR_MZcounts_mean, state_at(time_index1, "time_index1", i, 2),
             "assigning variable CAR_MZcounts_mean", index_uni(i));
    }
    // The second group reads its GC mean from column 1 as well, so both groups share one GC
    // trajectory. They differ only in the MZ column, 3 here and 2 above.
    for (int i = 1; i <= numObs2; ++i) {
      current_statement__ = 38;
      assign(tp.CAR_GCN2counts_mean, state_at(time_index2, "time_index2", i, 1),
             "assigning variable CAR_GCN2counts_mean", index_uni(i));
      current_statement__ = 39;
      assign(tp.CAR_MZN2counts_mean, state_at(time_index2, "time_index2", i, 3),
             "assigning variable CAR_MZN2counts_mean", index_uni(i));
    }
  }

  // ---- generated quantities ---------------------------------------------

  template <typename RNG>
  void compute_generated_quantities(const parameters<double>& p,
                                    const transformed_parameters<double>& tp,
                                    generated_quantities& gq, RNG& base_rng__,
                                    int& current_statement__,
                                    std::ostream* pstream__) const {
    using stan::math::exp;
    using stan::math::log;
    using stan::model::assign;
    using stan::model::index_min;
    using stan::model::index_uni;
    using stan::model::rvalue;
    // One-based element access through rvalue, so a bad index raises an error that carries the
    // given name.
    const auto at = [](const std::vector<double>& v, const char* name, int i) {
      return rvalue(v, name, index_uni(i));
    };
    const auto set = [](std::vector<double>& v, double x, const char* name,
                        int i) { assign(v, x, name, index_uni(i)); };

    // The system is solved a second time from the same initial state and parameters, now on the
    // ts_pred grid.
    current_statement__ = 64;
    assign(gq.y_hat_pred, tp.init_cond, "assigning variable y_hat_pred",
           index_uni(1));
    current_statement__ = 65;
    assign(gq.y_hat_pred,
           solve(rvalue(ts_pred, "ts_pred", index_min(2)), tp.init_cond,
                 tp.parms, pstream__),
           "assigning variable y_hat_pred", index_min(2));

    auto& y1 = gq[y1_mean_pred];
    auto& y2 = gq[y2_mean_pred];
    auto& y3 = gq[y3_mean_pred];
    auto& y4 = gq[y4_mean_pred];
    const auto state = [&](int i, int column) {
      return rvalue(gq.y_hat_pred, "y_hat_pred", index_uni(i),
                    index_uni(column));
    };
    // Each simulated count is log-normal around its mean; the four draws per
    // time run GC, MZ, GCN2, MZN2.
    const auto simulate = [&](const std::vector<double>& mean, int i,
                              double sigma) {
      // The draw is normal on the log scale, so the given mean is the median of the simulated
      // counts. With a mean of 100 and sigma 0.5, a draw one standard deviation high returns about
      // 164.9.
      return exp(stan::math::normal_rng(log(at(mean, "mean", i)), sigma,
                                        base_rng__));
    };
    // The order inside an iteration matters twice. Later statements read values set earlier in the
    // same pass, such as y1, y2, beta_pred and alpha_pred, and each draw advances the generator,
    // so moving a draw changes the simulated values for a given seed.
    for (int i = 1; i <= numPred; ++i) {
      current_statement__ = 66;
      set(y1, state(i, 1), "assigning variable y1_mean_pred", i);
      current_statement__ = 67;
      set(gq[CAR_GCcounts_pred], simulate(y1, i, p.sigma1),
          "assigning variable CAR_GCcounts_pred", i);
      current_statement__ = 68;
      set(y2, state(i, 2), "assigning variable y2_mean_pred", i);
      current_statement__ = 69;
      set(gq[CAR_MZcounts_pred], simulate(y2, i, p.sigma2),
          "assigning variable CAR_MZcounts_pred", i);
      // Repeats column 1, so y3 equals y1. The counts simulated from it are still separate draws,
      // though with the same sigma1.
      current_statement__ = 70;
      set(y3, state(i, 1), "assigning variable y3_mean_pred", i);
      current_statement__ = 71;
      set(gq[CAR_GCN2counts_pred], simulate(y3, i, p.sigma1),
          "assigning variable CAR_GCN2counts_pred", i);
      current_statement__ = 72;
      set(y4, state(i, 3), "assigning variable y4_mean_pred", i);
      current_statement__ = 73;
      set(gq[CAR_MZN2counts_pred], simulate(y4, i, p.sigma3),
          "assigning variable CAR_MZN2counts_pred", i);

      // The scale comes from the variant, one of the places where the models differ; the time
      // course uses nu in the same way as alpha_pred further down.
      current_statement__ = 74;
      set(gq[beta_pred],
          influx_rate(Variant::beta_pred_scale(p), at(ts_pred, "ts_pred", i),
                      p.nu, start_time),
          "assigning variable beta_pred", i);
      // Dividing by the MZ state turns an inflow into a rate relative to the current MZ size. The
      // variant chooses the source from the time and the GC mean.
      current_statement__ = 75;
      set(gq[FOtoCARMZ_pred],
          (Variant::fo_to_mz_source(at(ts_pred, "ts_pred", i), at(y1, "y1_mean_pred", i))
           * p.mu)
              / at(y2, "y2_mean_pred", i),
          "assigning variable FOtoCARMZ_pred", i);
      // Uses the beta_pred just stored for this time. A beta_pred of 0.02, a theta_MZ of 1000 and
      // an MZ mean of 50000 give 0.0004.
      current_statement__ = 76;
      set(gq[MZtoCARMZ_pred],
          (at(gq[beta_pred], "beta_pred", i)
           * theta_MZ(at(ts_pred, "ts_pred", i)))
              / at(y2, "y2_mean_pred", i),
          "assigning variable MZtoCARMZ_pred", i);
      current_statement__ = 77;
      set(gq[alpha_pred],
          influx_rate(p.alpha, at(ts_pred, "ts_pred", i), p.nu, start_time),
          "assigning variable alpha_pred", i);
      // The same kind of ratio for GC, so the divisor is y1 and not y2. It needs alpha_pred of
      // this time, which the statement before has set.
      current_statement__ = 78;
      set(gq[FOtoCARGC_pred],
          (Variant::fo_to_gc_rate(p, at(gq[alpha_pred], "alpha_pred", i),
                                  at(ts_pred, "ts_pred", i))
           * theta_FO(at(ts_pred, "ts_pred", i)))
              / at(y1, "y1_mean_pred", i),
          "assigning variable FOtoCARGC_pred", i);
    }

    // Log residuals and pointwise log-likelihoods of the observations.
    const auto residual = [&](const std::vector<double>& counts,
                              const std::vector<double>& mean, int i) {
      // A difference of logs is the log of the ratio, so 200 observed against a mean of 100 gives
      // about 0.693, and a negative value means the observation lies below the mean.
      return log(at(counts, "counts", i)) - log(at(mean, "mean", i));
    };
    const auto log_lik = [&](const std::vector<double>& counts,
                             const std::vector<double>& mean, int i,
                             double sigma) {
      // The false argument keeps the constant terms, so these are full log densities, unlike the
      // sampling density, which may drop them. They are densities of the log count, not of the
      // count itself.
      return stan::math::normal_lpdf<false>(log(at(counts, "counts", i)),
                                            log(at(mean, "mean", i)), sigma);
    };
    const auto set_vec = [](Eigen::VectorXd& v, double x, const char* name,
                            int i) { assign(v, x, name, index_uni(i)); };
    // The pairing of series, mean and sigma must stay the same as in log_prob_impl: GC with
    // sigma1, MZ with sigma2. Otherwise the pointwise values describe another likelihood than the
    // fitted one.
    for (int i = 1; i <= numObs1; ++i) {
      current_statement__ = 81;
      set_vec(gq.resid_d1, residual(CAR_GC_counts, tp.CAR_GCcounts_mean, i),
              "assigning variable resid_d1", i);
      current_statement__ = 82;
      set_vec(gq.resid_d2, residual(CAR_MZ_counts, tp.CAR_MZcounts_mean, i),
              "assigning variable resid_d2", i);
      current_statement__ = 83;
      set_vec(gq.log_lik1,
              log_lik(CAR_GC_counts, tp.CAR_GCcounts_mean, i, p.sigma1),
              "assigning variable log_lik1", i);
      current_statement__ = 84;
      set_vec(gq.log_lik2,
              log_lik(CAR_MZ_counts, tp.CAR_MZcounts_mean, i, p.sigma2),
              "assigning variable log_lik2", i);
    }
    // GC of the second group uses sigma1 again, while its MZ series has its own sigma3.
    for (int i = 1; i <= numObs2; ++i) {
      current_statement__ = 87;
      set_vec(gq.resid_d3,
              residual(CAR_GCN2_counts, tp.CAR_GCN2counts_mean, i),
              "assigning variable resid_d3", i);
      current_statement__ = 88;
      set_vec(gq.resid_d4,
              residual(CAR_MZN2_counts, tp.CAR_MZN2counts_mean, i),
              "assigning variable resid_d4", i);
      current_statement__ = 89;
      set_vec(gq.log_lik3,
              log_lik(CAR_GCN2_counts, tp.CAR_GCN2counts_mean, i, p.sigma1),
              "assigning variable log_lik3", i);
      current_statement__ = 90;
      set_vec(gq.log_lik4,
              log_lik(CAR_MZN2_counts, tp.CAR_MZN2counts_mean, i, p.sigma3),
              "assigning variable log_lik4", i);
    }
  }

  // ---- writing the row --------------------------------------------------

  template <typename Out>
  static void write_transformed_parameters(
      Out& out__, const transformed_parameters<double>& tp) {
    // This order must match the transformed-parameter entries of the catalogue, since the row
    // carries bare values without names.
    write_grid(out__, tp.y_hat);
    out__.write(tp.CAR_GCcounts_mean);
    out__.write(tp.CAR_MZcounts_mean);
    out__.write(tp.CAR_GCN2counts_mean);
    out__.write(tp.CAR_MZN2counts_mean);
    out__.write(tp.parms);
    out__.write(tp.init_cond);
    out__.write(tp.CAR_GC0);
    out__.write(tp.CAR_MZ0);
    out__.write(tp.CAR_MZ0N2k0);
  }

  template <typename Out>
  static void write_generated_quantities(Out& out__,
                                         const generated_quantities& gq) {
    write_grid(out__, gq.y_hat_pred);
    // The catalogue is built from the same per_time_order, which keeps values and names aligned
    // when a variant prints them in another order.
    for (per_time v : Variant::per_time_order) {
      out__.write(gq[v]);
    }
    // Pointers avoid copying the vectors. All residuals come before all log-likelihoods, although
    // the loops above fill them together.
    for (const Eigen::VectorXd* v :
         {&gq.resid_d1, &gq.resid_d2, &gq.resid_d3, &gq.resid_d4, &gq.log_lik1,
          &gq.log_lik2, &gq.log_lik3, &gq.log_lik4}) {
      out__.write(*v);
    }
  }

 public:
  ~model() {}

  model(stan::io::var_context& context__, unsigned int random_seed__ = 0,
        std::ostream* pstream__ = nullptr)
      : stan::model::model_base_crtp<model>(0) {
    // Set before each statement that can throw and read only in the catch block. New statements
    // have to follow this habit, or an error is reported at the previous location.
    int current_statement__ = 0;
    try {
      // The sizes are read first because every array below takes its expected length from them.
      // They use the statements 108 to 111.
      const std::array<std::pair<const char*, int*>, 4> scalars = {{
          {"numObs1", &numObs1},
          {"numObs2", &numObs2},
          {"n_shards", &n_shards},
          {"numPred", &numPred},
      }};
      for (int k = 0; k < 4; ++k) {
        current_statement__ = 108 + k;
        read_size(context__, scalars[k].first, *scalars[k].second);
      }

      read_array(context__, current_statement__, 112, "time_index1", "numObs1",
                 numObs1, time_index1);
      // Runs under statement 113, which read_array left set, so a bad index is reported at the
      // declaration of the array.
      stan::math::check_greater_or_equal(Variant::function_name, "time_index1",
                                         time_index1, 1);
      read_array(context__, current_statement__, 114, "time_index2", "numObs2",
                 numObs2, time_index2);
      stan::math::check_greater_or_equal(Variant::function_name, "time_index2",
                                         time_index2, 1);
      // The sizes are copied into this table as it is built, so it has to come after the scalars
      // were read. The pointers let one loop read and check all five vectors.
      const std::array<std::tuple<const char*, const char*, int, std::vector<double>*>, 5>
          counts_and_times = {{
              {"solve_time", "n_shards", n_shards, &solve_time},
              {"CAR_MZ_counts", "numObs1", numObs1, &CAR_MZ_counts},
              {"CAR_GC_counts", "numObs1", numObs1, &CAR_GC_counts},
              {"CAR_MZN2_counts", "numObs2", numObs2, &CAR_MZN2_counts},
              {"CAR_GCN2_counts", "numObs2", numObs2, &CAR_GCN2_counts},
          }};
      // Goes up by two per array: solve_time uses 116 and 117, CAR_GCN2_counts 124 and 125, which
      // leaves 126 for ts_pred.
      int size_statement = 116;
      for (const auto& [name, size_name, n, member] : counts_and_times) {
        read_array(context__, current_statement__, size_statement, name,
                   size_name, n, *member);
        stan::math::check_greater_or_equal(Variant::function_name, name,
                                           *member, 0.0);
        size_statement += 2;
      }
      read_array(context__, current_statement__, 126, "ts_pred", "numPred",
                 numPred, ts_pred);
      // Taken once the counts have passed their checks. The members do not change afterwards, so
      // the stored logs stay in step with them.
      log_CAR_MZ_counts = stan::math::log(CAR_MZ_counts);
      log_CAR_GC_counts = stan::math::log(CAR_GC_counts);
      log_CAR_MZN2_counts = stan::math::log(CAR_MZN2_counts);
      log_CAR_GCN2_counts = stan::math::log(CAR_GCN2_counts);

      // Sizes of the later declarations that depend on the data, numbered
      // from 128 in declaration order.
      const data_sizes n = sizes();
      int size_expression_statement = 128;
      for (const output_variable& v : catalogue) {
        // Only variables with a data-dependent size use up a number. A variable of fixed size is
        // skipped without advancing the counter, which would otherwise shift all later locations.
        if (has_data_size(v.rows)) {
          current_statement__ = size_expression_statement++;
          stan::math::validate_non_negative_index(
              v.name, extent_name(v.rows), static_cast<int>(n(v.rows)));
        }
      }
    } catch (const std::exception& e) {
      rethrow_located(e, current_statement__);
    }
    // The base class was constructed with 0 parameters, so the real count is set here. The
    // initial-value methods size their output from it.
    this->num_params_r__ = num_parameters;
  }

  std::string model_name() const final { return Variant::model_name; }

  std::vector<std::string> model_compile_info() const final {
    return std::vector<std::string>{"stanc_version = stanc3 d507af0",
                                    "stancflags = "};
  }

  // ---- log density --------------------------------------------------------

  template <bool propto__, bool jacobian__, typename VecR, typename VecI>
  stan::scalar_type_t<VecR> log_prob_impl(VecR& params_r__, VecI& params_i__,
                                          std::ostream* pstream__) const {
    using T__ = stan::scalar_type_t<VecR>;
    using local_scalar_t__ = T__;
    using stan::math::log;
    using stan::math::normal_lpdf;
    // Two sums are kept apart: lp__ collects the Jacobian terms added while parameters are read,
    // and the accumulator takes priors and likelihood.
    T__ lp__(0.0);
    stan::math::accumulator<T__> lp_accum__;
    stan::io::deserializer<local_scalar_t__> in__(params_r__, params_i__);
    int current_statement__ = 0;
    const local_scalar_t__ DUMMY_VAR__(NaN);
    try {
      // T is the scalar type of the parameter vector, so with a differentiable type every later
      // step is recorded for the gradient.
      const parameters<local_scalar_t__> p = read_parameters<jacobian__>(
          in__, lp__, current_statement__, DUMMY_VAR__);
      transformed_parameters<local_scalar_t__> tp(sizes(), DUMMY_VAR__);
      compute_transformed_parameters(p, tp, current_statement__, pstream__);

      // Priors, in the model's own order (nu before delta).
      current_statement__ = 93;
      // The parameters are already restricted by their lower bounds, so only the part of each
      // normal above the bound is used. With propto__ true, terms that do not depend on parameters
      // are dropped.
      lp_accum__.add(normal_lpdf<propto__>(p.alpha, 0.01, 0.5));
      current_statement__ = 94;
      lp_accum__.add(normal_lpdf<propto__>(p.beta, 0.01, 0.5));
      current_statement__ = 95;
      lp_accum__.add(normal_lpdf<propto__>(p.mu, 0.01, 0.5));
      current_statement__ = 96;
      lp_accum__.add(normal_lpdf<propto__>(p.nu, 0.01, 0.5));
      current_statement__ = 97;
      lp_accum__.add(normal_lpdf<propto__>(p.delta, 0.8, 0.3));
      current_statement__ = 98;
      lp_accum__.add(normal_lpdf<propto__>(p.lambda_WT, 0.1, 0.3));
      current_statement__ = 99;
      lp_accum__.add(normal_lpdf<propto__>(p.lambda_N2KO, 0.8, 0.3));
      current_statement__ = 100;
      // A prior on the log scale: the centre 8 means about 2981 cells, and one standard deviation
      // either way spans roughly 665 to 13360.
      lp_accum__.add(normal_lpdf<propto__>(p.M0N2, 8, 1.5));
      current_statement__ = 101;
      lp_accum__.add(normal_lpdf<propto__>(p.sigma1, 0, 2.5));
      current_statement__ = 102;
      lp_accum__.add(normal_lpdf<propto__>(p.sigma2, 0, 2.5));
      current_statement__ = 103;
      lp_accum__.add(normal_lpdf<propto__>(p.sigma3, 0, 2.5));

      // Log-normal likelihood of the four observed series.
      current_statement__ = 104;
      // Vectorized over all observations of a series, so both vectors must have numObs1 entries. A
      // mean of zero gives a log that is not finite; normal_lpdf rejects it with an exception,
      // which leaves through rethrow_located.
      lp_accum__.add(normal_lpdf<propto__>(
          log_CAR_GC_counts, log(tp.CAR_GCcounts_mean), p.sigma1));
      current_statement__ = 105;
      lp_accum__.add(normal_lpdf<propto__>(
          log_CAR_MZ_counts, log(tp.CAR_MZcounts_mean), p.sigma2));
      current_statement__ = 106;
      // Uses sigma1 as the first GC series does, so both series together inform that one noise
      // parameter.
      lp_accum__.add(normal_lpdf<propto__>(
          log_CAR_GCN2_counts, log(tp.CAR_GCN2counts_mean), p.sigma1));
      current_statement__ = 107;
      lp_accum__.add(normal_lpdf<propto__>(
          log_CAR_MZN2_counts, log(tp.CAR_MZN2counts_mean), p.sigma3));
    } catch (const std::exception& e) {
      rethrow_located(e, current_statement__);
    }
    // Adds the Jacobian terms gathered at the start; with jacobian__ false this is 0.
    lp_accum__.add(lp__);
    return lp_accum__.sum();
  }

  template <bool propto__, bool jacobian__, typename T_>
  T_ log_prob(Eigen::Matrix<T_, -1, 1>& params_r, std::ostream* pstream) const {
    // The model has no integer parameters, but the shared implementation needs a vector to build
    // its deserializer from.
    Eigen::Matrix<int, -1, 1> params_i;
    return log_prob_impl<propto__, jacobian__>(params_r, params_i, pstream);
  }

  template <bool propto__, bool jacobian__, typename T_>
  T_ log_prob(std::vector<T_>& params_r, std::vector<int>& params_i,
              std::ostream* pstream) const {
    return log_prob_impl<propto__, jacobian__>(params_r, params_i, pstream);
  }

  // ---- output row ---------------------------------------------------------

  template <typename RNG, typename VecR, typename VecI, typename VecVar>
  void write_array_impl(RNG& base_rng__, VecR& params_r__, VecI& params_i__,
                        VecVar& vars__, bool emit_transformed_parameters__,
                        bool emit_generated_quantities__,
                        std::ostream* pstream__) const {
    stan::io::deserializer<double> in__(params_r__, params_i__);
    stan::io::serializer<double> out__(vars__);
    int current_statement__ = 0;
    double lp__ = 0.0;
    try {
      // Output is reported on the constrained scale, so no Jacobian is wanted and lp__ only fills
      // the argument.
      const parameters<double> p
          = read_parameters<false>(in__, lp__, current_statement__, NaN);
      transformed_parameters<double> tp(sizes(), NaN);
      // The parameters are written before anything that needs the solver, so they are already in
      // the row if a later step throws.
      for (auto member : parameters<double>::members) {
        out__.write(p.*member);
      }
      if (!emit_transformed_parameters__ && !emit_generated_quantities__) {
        return;
      }
      // Needed even when only generated quantities are requested, because those start from the
      // initial state, parms and means computed here.
      compute_transformed_parameters(p, tp, current_statement__, pstream__);
      if (emit_transformed_parameters__) {
        write_transformed_parameters(out__, tp);
      }
      if (!emit_generated_quantities__) {
        return;
      }
      generated_quantities gq(sizes());
      compute_generated_quantities(p, tp, gq, base_rng__, current_statement__,
                                   pstream__);
      write_generated_quantities(out__, gq);
    } catch (const std::exception& e) {
      rethrow_located(e, current_statement__);
    }
  }

  template <typename RNG>
  void write_array(RNG& base_rng, Eigen::Matrix<double, -1, 1>& params_r,
                   Eigen::Matrix<double, -1, 1>& vars,
                   bool emit_transformed_parameters = true,
                   bool emit_generated_quantities = true,
                   std::ostream* pstream = nullptr) const {
    // The row length has to equal the number of values the write methods emit for these two flags.
    const std::size_t r = sizes().row_length(emit_transformed_parameters,
                                             emit_generated_quantities);
    // The row is built in a local vector, so when the implementation throws, the vars of the
    // caller keep their former content.
    std::vector<double> row(r, NaN);
    std::vector<int> params_i;
    write_array_impl(base_rng, params_r, params_i, row,
                     emit_transformed_parameters, emit_generated_quantities,
                     pstream);
    if (static_cast<std::size_t>(vars.size()) != r) {
      vars.resize(r);
    }
    // The map only views the local row; the assignment copies the values before that row is
    // destroyed.
    vars = Eigen::Map<Eigen::VectorXd>(row.data(), r);
  }

  template <typename RNG>
  void write_array(RNG& base_rng, std::vector<double>& params_r,
                   std::vector<int>& params_i, std::vector<double>& vars,
                   bool emit_transformed_parameters = true,
                   bool emit_generated_quantities = true,
                   std::ostream* pstream = nullptr) const {
    // A call that fails leaves NaN, as the library pads a short row, in the
    // positions it did not write.
    vars.resize(sizes().row_length(emit_transformed_parameters,
                                   emit_generated_quantities),
                NaN);
    write_array_impl(base_rng, params_r, params_i, vars,
                     emit_transformed_parameters, emit_generated_quantities,
                     pstream);
  }

  // ---- initial values -----------------------------------------------------

  template <typename VecVar, typename VecI>
  void transform_inits_impl(const VecVar& params_r__, VecI& params_i__,
                            VecVar& vars__, std::ostream* pstream__) const {
    // Inverse of read_parameters: takes constrained values in parameter order and writes the
    // unconstrained ones.
    stan::io::deserializer<double> in__(params_r__, params_i__);
    stan::io::serializer<double> out__(vars__);
    int current_statement__ = 0;
    try {
      double lambda_WT = NaN;
      for (int k = 0; k < num_parameters; ++k) {
        const double x = in__.template read<double>();
        // Kept on the constrained scale because the next parameter is measured from it, not from
        // the freed value written to the output.
        if (k == lambda_WT_position) {
          lambda_WT = x;
        }
        if (k == lambda_N2KO_position) {
          // Freeing takes the log of the distance to the bound: lambda_WT 0.2 and lambda_N2KO 0.5
          // give log(0.3), about -1.204. A lambda_N2KO below lambda_WT is rejected with an
          // exception.
          out__.write_free_lb(lambda_WT, x);
        } else {
          out__.write_free_lb(0, x);
        }
      }
    } catch (const std::exception& e) {
      rethrow_located(e, current_statement__);
    }
  }

  void transform_inits(const stan::io::var_context& context,
                       std::vector<int>& params_i, std::vector<double>& vars,
                       std::ostream* pstream__ = nullptr) const final {
    std::vector<double> params_r_flat__(num_parameters, 0.0);
    // Values are fetched by name and placed by position, so the order in which the context holds
    // them does not matter. A parameter without a value stops the call, and of several values the
    // first is used.
    for (int k = 0; k < num_parameters; ++k) {
      const std::string name(parameter_names[k]);
      const std::vector<double> values = context.vals_r(name);
      if (values.empty()) {
        throw std::runtime_error("no initial value for parameter " + name);
      }
      params_r_flat__[k] = values[0];
    }
    vars.resize(this->num_params_r__);
    transform_inits_impl(params_r_flat__, params_i, vars, pstream__);
  }

  void transform_inits(const stan::io::var_context& context,
                       Eigen::Matrix<double, -1, 1>& params_r,
                       std::ostream* pstream__ = nullptr) const final {
    std::vector<double> params_r_vec(params_r.size(), 0.0);
    std::vector<int> params_i;
    // Delegates to the std::vector overload, which resizes its output itself, so the incoming size
    // of params_r has no effect on the result.
    transform_inits(context, params_i, params_r_vec, pstream__);
    params_r = Eigen::Map<Eigen::VectorXd>(params_r_vec.data(),
                                           params_r_vec.size());
  }

  // Frees a flat vector of constrained parameter values, with the checks of
  // transform_inits.
  void unconstrain_array(const std::vector<double>& params_constrained,
                         std::vector<double>& vars,
                         std::ostream* pstream__ = nullptr) const final {
    std::vector<int> params_i;
    // The input must hold all eleven values in parameter order, and the output gets one
    // unconstrained value for each.
    vars = std::vector<double>(this->num_params_r__, NaN);
    transform_inits_impl(params_constrained, params_i, vars, pstream__);
  }

  void unconstrain_array(const Eigen::Matrix<double, -1, 1>& params_constrained,
                         Eigen::Matrix<double, -1, 1>& vars,
                         std::ostream* pstream__ = nullptr) const final {
    // Copied into a std::vector because the overload that does the work takes that type; the
    // result is copied back the same way.
    const std::vector<double> constrained(
        params_constrained.data(),
        params_constrained.data() + params_constrained.size());
    std::vector<double> unconstrained;
    unconstrain_array(constrained, unconstrained, pstream__);
    vars = Eigen::Map<Eigen::VectorXd>(unconstrained.data(),
                                       unconstrained.size());
  }

  // ---- names and shapes ---------------------------------------------------

  void get_param_names(std::vector<std::string>& names,
                       bool emit_transformed_parameters,
                       bool emit_generated_quantities) const final {
    // Built aside and swapped in, so whatever the caller had in names is replaced as a whole.
    std::vector<std::string> result;
    for (const output_variable& v : catalogue) {
      if (wanted(v, emit_transformed_parameters, emit_generated_quantities)) {
        result.emplace_back(v.name);
      }
    }
    names.swap(result);
  }

  void get_param_names(std::vector<std::string>& names) const {
    get_param_names(names, true, true);
  }

  void get_dims(std::vector<std::vector<size_t>>& dimss,
                bool emit_transformed_parameters,
                bool emit_generated_quantities) const final {
    // Uses the same table, filter and order as get_param_names, so entry i here describes the
    // shape of name i there.
    std::vector<std::vector<size_t>> result;
    const data_sizes n = sizes();
    for (const output_variable& v : catalogue) {
      if (wanted(v, emit_transformed_parameters, emit_generated_quantities)) {
        result.emplace_back(n.dims(v));
      }
    }
    dimss.swap(result);
  }

  void get_dims(std::vector<std::vector<size_t>>& dimss) const {
    get_dims(dimss, true, true);
  }

  void constrained_param_names(std::vector<std::string>& param_names__,
                               bool emit_transformed_parameters__ = true,
                               bool emit_generated_quantities__ = true) const final {
    const data_sizes n = sizes();
    // Yields one name per element, not per variable, and the sequence must match the values of
    // write_array one to one. Nothing here clears param_names__ first, unlike get_param_names,
    // which replaces its vector.
    for (const output_variable& v : catalogue) {
      if (wanted(v, emit_transformed_parameters__, emit_generated_quantities__)) {
        append_element_names(param_names__, v, n);
      }
    }
  }

  // Every parameter is a scalar with one unconstrained value, so the
  // unconstrained names are the constrained ones.
  void unconstrained_param_names(std::vector<std::string>& param_names__,
                                 bool emit_transformed_parameters__ = true,
                                 bool emit_generated_quantities__ = true) const final {
    constrained_param_names(param_names__, emit_transformed_parameters__,
                            emit_generated_quantities__);
  }
};

}  // namespace cell_population

#endif
