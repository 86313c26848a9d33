#ifndef CELL_POPULATION_OUTPUTS_HPP
#define CELL_POPULATION_OUTPUTS_HPP

// The catalogue of output variables shared by both models: names, blocks and
// shapes in declaration order. Names, dims, element names, the constructor's
// size checks and the output row are all read off this one table.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace cell_population {

enum class block { parameters, transformed_parameters, generated_quantities };

// The first dimension of a variable: none for a scalar, a data size, or a
// fixed length.
enum class extent { scalar, numObs1, numObs2, n_shards, numPred, seven, three };

struct output_variable {
  const char* name;
  block in_block;
  extent rows;
  int columns;  // 3 for the two solution grids, 0 otherwise
};

constexpr const char* extent_name(extent e) {
  switch (e) {
    case extent::numObs1: return "numObs1";
    case extent::numObs2: return "numObs2";
    case extent::n_shards: return "n_shards";
    case extent::numPred: return "numPred";
    default: return "";
  }
}

constexpr bool has_data_size(extent e) {
  return e == extent::numObs1 || e == extent::numObs2 || e == extent::n_shards
         || e == extent::numPred;
}

constexpr std::size_t num_output_variables = 43;
using catalogue_t = std::array<output_variable, num_output_variables>;

namespace detail {
constexpr output_variable param(const char* n) {
  return {n, block::parameters, extent::scalar, 0};
}
constexpr output_variable tparam(const char* n, extent r = extent::scalar,
                                 int c = 0) {
  return {n, block::transformed_parameters, r, c};
}
constexpr output_variable gq(const char* n, extent r, int c = 0) {
  return {n, block::generated_quantities, r, c};
}
}  // namespace detail

// Declaration order of the first model.
constexpr catalogue_t base_catalogue = {{
    detail::param("alpha"),
    detail::param("beta"),
    detail::param("mu"),
    detail::param("delta"),
    detail::param("lambda_WT"),
    detail::param("lambda_N2KO"),
    detail::param("nu"),
    detail::param("M0N2"),
    detail::param("sigma1"),
    detail::param("sigma2"),
    detail::param("sigma3"),
    detail::tparam("y_hat", extent::n_shards, 3),
    detail::tparam("CAR_GCcounts_mean", extent::numObs1),
    detail::tparam("CAR_MZcounts_mean", extent::numObs1),
    detail::tparam("CAR_GCN2counts_mean", extent::numObs2),
    detail::tparam("CAR_MZN2counts_mean", extent::numObs2),
    detail::tparam("parms", extent::seven),
    detail::tparam("init_cond", extent::three),
    detail::tparam("CAR_GC0"),
    detail::tparam("CAR_MZ0"),
    detail::tparam("CAR_MZ0N2k0"),
    detail::gq("y_hat_pred", extent::numPred, 3),
    detail::gq("y1_mean_pred", extent::numPred),
    detail::gq("y2_mean_pred", extent::numPred),
    detail::gq("y3_mean_pred", extent::numPred),
    detail::gq("y4_mean_pred", extent::numPred),
    detail::gq("FOtoCARMZ_pred", extent::numPred),
    detail::gq("MZtoCARMZ_pred", extent::numPred),
    detail::gq("FOtoCARGC_pred", extent::numPred),
    detail::gq("beta_pred", extent::numPred),
    detail::gq("alpha_pred", extent::numPred),
    detail::gq("CAR_MZcounts_pred", extent::numPred),
    detail::gq("CAR_GCcounts_pred", extent::numPred),
    detail::gq("CAR_MZN2counts_pred", extent::numPred),
    detail::gq("CAR_GCN2counts_pred", extent::numPred),
    detail::gq("resid_d1", extent::numObs1),
    detail::gq("resid_d2", extent::numObs1),
    detail::gq("resid_d3", extent::numObs2),
    detail::gq("resid_d4", extent::numObs2),
    detail::gq("log_lik1", extent::numObs1),
    detail::gq("log_lik2", extent::numObs1),
    detail::gq("log_lik3", extent::numObs2),
    detail::gq("log_lik4", extent::numObs2),
}};

// Position of the 13 per-prediction-time arrays in the catalogue.
constexpr std::size_t first_per_time_variable = 22;
constexpr std::size_t num_per_time_variables = 13;

// The per-prediction-time arrays, named by their place in the first model's
// declaration order; a variant may write them in another order.
enum per_time : std::size_t {
  y1_mean_pred,
  y2_mean_pred,
  y3_mean_pred,
  y4_mean_pred,
  FOtoCARMZ_pred,
  MZtoCARMZ_pred,
  FOtoCARGC_pred,
  beta_pred,
  alpha_pred,
  CAR_MZcounts_pred,
  CAR_GCcounts_pred,
  CAR_MZN2counts_pred,
  CAR_GCN2counts_pred
};
using per_time_order_t = std::array<per_time, num_per_time_variables>;

constexpr per_time_order_t base_per_time_order = {
    y1_mean_pred,      y2_mean_pred,      y3_mean_pred,
    y4_mean_pred,      FOtoCARMZ_pred,    MZtoCARMZ_pred,
    FOtoCARGC_pred,    beta_pred,         alpha_pred,
    CAR_MZcounts_pred, CAR_GCcounts_pred, CAR_MZN2counts_pred,
    CAR_GCN2counts_pred};

constexpr per_time_order_t swapped(per_time_order_t order, per_time a,
                                   per_time b) {
  for (auto& v : order) {
    if (v == a) {
      v = b;
    } else if (v == b) {
      v = a;
    }
  }
  return order;
}

// The catalogue with the per-time arrays in the given order.
constexpr catalogue_t catalogue_for(const per_time_order_t& order) {
  catalogue_t c = base_catalogue;
  for (std::size_t k = 0; k < num_per_time_variables; ++k) {
    c[first_per_time_variable + k] = base_catalogue[first_per_time_variable + order[k]];
  }
  return c;
}

// The data sizes a model was built with.
struct data_sizes {
  int numObs1;
  int numObs2;
  int n_shards;
  int numPred;

  std::size_t operator()(extent e) const {
    switch (e) {
      case extent::numObs1: return numObs1;
      case extent::numObs2: return numObs2;
      case extent::n_shards: return n_shards;
      case extent::numPred: return numPred;
      case extent::seven: return 7;
      case extent::three: return 3;
      default: return 1;
    }
  }

  std::vector<std::size_t> dims(const output_variable& v) const {
    if (v.rows == extent::scalar) {
      return {};
    }
    if (v.columns == 0) {
      return {(*this)(v.rows)};
    }
    return {(*this)(v.rows), static_cast<std::size_t>(v.columns)};
  }

  // Length of the output row for the given flags.
  std::size_t row_length(bool include_tparams, bool include_gqs) const {
    std::size_t r = 11;
    if (include_tparams) {
      r += 3 * n_shards + 2 * numObs1 + 2 * numObs2 + 13;
    }
    if (include_gqs) {
      r += 16 * numPred + 4 * numObs1 + 4 * numObs2;
    }
    return r;
  }
};

inline bool wanted(const output_variable& v, bool include_tparams,
                   bool include_gqs) {
  switch (v.in_block) {
    case block::transformed_parameters: return include_tparams;
    case block::generated_quantities: return include_gqs;
    default: return true;
  }
}

// Appends the element names of one variable, first index fastest.
inline void append_element_names(std::vector<std::string>& names,
                                 const output_variable& v,
                                 const data_sizes& sizes) {
  const std::string name(v.name);
  if (v.rows == extent::scalar) {
    names.emplace_back(name);
    return;
  }
  const int rows = static_cast<int>(sizes(v.rows));
  if (v.columns == 0) {
    for (int i = 1; i <= rows; ++i) {
      names.emplace_back(name + '.' + std::to_string(i));
    }
    return;
  }
  for (int j = 1; j <= v.columns; ++j) {
    for (int i = 1; i <= rows; ++i) {
      names.emplace_back(name + '.' + std::to_string(i) + '.'
                         + std::to_string(j));
    }
  }
}

}  // namespace cell_population

#endif
