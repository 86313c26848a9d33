/*
 * Supplies the shared cell_population code with the parts in which this model differs and builds
 * the model type from them. The struct variant carries names, statement positions, an output order
 * and small rate functions; the model template takes it at compile time, so no variant object is
 * needed. programs/Ombrask.cpp constructs Ombrask_model and hands out profiles__. The feed exists
 * twice, as a value and as its reverse sweep, while beta_pred_scale and fo_to_mz_source return the
 * matching mu and y1_mean_pred, so a change to the feed has to be carried through all four
 * functions.
 */
#ifndef OMBRASK_HPP
#define OMBRASK_HPP

// The Ombrask model: the GC population, not the FO source curve, feeds the
// WT MZ population at rate mu; alpha_pred is declared before beta_pred.

#include "cell_population_model.hpp"

namespace Ombrask_model_namespace {

// Source position of every model statement, indexed by statement number.
inline constexpr std::array<const char*, 197> locations_array__ = {
    " (found before start of program)",
    " (in 'Kestrawin/stan_models/Ombrask', line 73, column 2 to column 24)",
    " (in 'Kestrawin/stan_models/Ombrask', line 74, column 2 to column 23)",
    " (in 'Kestrawin/stan_models/Ombrask', line 75, column 2 to column 21)",
    " (in 'Kestrawin/stan_models/Ombrask', line 76, column 2 to column 24)",
    " (in 'Kestrawin/stan_models/Ombrask', line 77, column 2 to column 28)",
    " (in 'Kestrawin/stan_models/Ombrask', line 78, column 2 to column 38)",
    " (in 'Kestrawin/stan_models/Ombrask', line 79, column 2 to column 21)",
    " (in 'Kestrawin/stan_models/Ombrask', line 80, column 2 to column 23)",
    " (in 'Kestrawin/stan_models/Ombrask', line 83, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Ombrask', line 84, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Ombrask', line 85, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Ombrask', line 90, column 2 to column 26)",
    " (in 'Kestrawin/stan_models/Ombrask', line 92, column 2 to column 34)",
    " (in 'Kestrawin/stan_models/Ombrask', line 93, column 2 to column 34)",
    " (in 'Kestrawin/stan_models/Ombrask', line 94, column 2 to column 36)",
    " (in 'Kestrawin/stan_models/Ombrask', line 95, column 2 to column 36)",
    " (in 'Kestrawin/stan_models/Ombrask', line 97, column 2 to column 16)",
    " (in 'Kestrawin/stan_models/Ombrask', line 98, column 2 to column 20)",
    " (in 'Kestrawin/stan_models/Ombrask', line 100, column 2 to column 27)",
    " (in 'Kestrawin/stan_models/Ombrask', line 101, column 2 to column 27)",
    " (in 'Kestrawin/stan_models/Ombrask', line 102, column 2 to column 31)",
    " (in 'Kestrawin/stan_models/Ombrask', line 105, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Ombrask', line 106, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Ombrask', line 107, column 2 to column 29)",
    " (in 'Kestrawin/stan_models/Ombrask', line 109, column 2 to column 19)",
    " (in 'Kestrawin/stan_models/Ombrask', line 110, column 2 to column 18)",
    " (in 'Kestrawin/stan_models/Ombrask', line 111, column 2 to column 16)",
    " (in 'Kestrawin/stan_models/Ombrask', line 112, column 2 to column 19)",
    " (in 'Kestrawin/stan_models/Ombrask', line 113, column 2 to column 23)",
    " (in 'Kestrawin/stan_models/Ombrask', line 114, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Ombrask', line 115, column 2 to column 16)",
    " (in 'Kestrawin/stan_models/Ombrask', line 117, column 2 to column 23)",
    " (in 'Kestrawin/stan_models/Ombrask', line 119, column 2 to column 62)",
    " (in 'Kestrawin/stan_models/Ombrask', line 122, column 4 to column 52)",
    " (in 'Kestrawin/stan_models/Ombrask', line 123, column 4 to column 52)",
    " (in 'Kestrawin/stan_models/Ombrask', line 121, column 22 to line 124, column 3)",
    " (in 'Kestrawin/stan_models/Ombrask', line 121, column 2 to line 124, column 3)",
    " (in 'Kestrawin/stan_models/Ombrask', line 127, column 4 to column 54)",
    " (in 'Kestrawin/stan_models/Ombrask', line 128, column 4 to column 54)",
    " (in 'Kestrawin/stan_models/Ombrask', line 126, column 22 to line 129, column 3)",
    " (in 'Kestrawin/stan_models/Ombrask', line 126, column 2 to line 129, column 3)",
    " (in 'Kestrawin/stan_models/Ombrask', line 156, column 3 to column 31)",
    " (in 'Kestrawin/stan_models/Ombrask', line 158, column 3 to column 30)",
    " (in 'Kestrawin/stan_models/Ombrask', line 158, column 31 to column 58)",
    " (in 'Kestrawin/stan_models/Ombrask', line 158, column 59 to column 86)",
    " (in 'Kestrawin/stan_models/Ombrask', line 158, column 87 to column 114)",
    " (in 'Kestrawin/stan_models/Ombrask', line 159, column 3 to column 32)",
    " (in 'Kestrawin/stan_models/Ombrask', line 159, column 33 to column 62)",
    " (in 'Kestrawin/stan_models/Ombrask', line 159, column 63 to column 92)",
    " (in 'Kestrawin/stan_models/Ombrask', line 160, column 3 to column 28)",
    " (in 'Kestrawin/stan_models/Ombrask', line 160, column 30 to column 54)",
    " (in 'Kestrawin/stan_models/Ombrask', line 162, column 3 to column 35)",
    " (in 'Kestrawin/stan_models/Ombrask', line 162, column 36 to column 68)",
    " (in 'Kestrawin/stan_models/Ombrask', line 163, column 3 to column 37)",
    " (in 'Kestrawin/stan_models/Ombrask', line 163, column 38 to column 72)",
    " (in 'Kestrawin/stan_models/Ombrask', line 165, column 3 to column 28)",
    " (in 'Kestrawin/stan_models/Ombrask', line 165, column 29 to column 54)",
    " (in 'Kestrawin/stan_models/Ombrask', line 165, column 55 to column 80)",
    " (in 'Kestrawin/stan_models/Ombrask', line 165, column 81 to column 106)",
    " (in 'Kestrawin/stan_models/Ombrask', line 167, column 3 to column 28)",
    " (in 'Kestrawin/stan_models/Ombrask', line 167, column 29 to column 54)",
    " (in 'Kestrawin/stan_models/Ombrask', line 167, column 55 to column 80)",
    " (in 'Kestrawin/stan_models/Ombrask', line 167, column 81 to column 106)",
    " (in 'Kestrawin/stan_models/Ombrask', line 170, column 3 to column 29)",
    " (in 'Kestrawin/stan_models/Ombrask', line 171, column 3 to column 65)",
    " (in 'Kestrawin/stan_models/Ombrask', line 176, column 5 to column 40)",
    " (in 'Kestrawin/stan_models/Ombrask', line 177, column 5 to column 74)",
    " (in 'Kestrawin/stan_models/Ombrask', line 179, column 5 to column 40)",
    " (in 'Kestrawin/stan_models/Ombrask', line 180, column 5 to column 74)",
    " (in 'Kestrawin/stan_models/Ombrask', line 183, column 5 to column 40)",
    " (in 'Kestrawin/stan_models/Ombrask', line 184, column 5 to column 76)",
    " (in 'Kestrawin/stan_models/Ombrask', line 186, column 5 to column 40)",
    " (in 'Kestrawin/stan_models/Ombrask', line 187, column 5 to column 76)",
    " (in 'Kestrawin/stan_models/Ombrask', line 190, column 5 to column 59)",
    " (in 'Kestrawin/stan_models/Ombrask', line 191, column 5 to column 63)",
    " (in 'Kestrawin/stan_models/Ombrask', line 192, column 5 to column 85)",
    " (in 'Kestrawin/stan_models/Ombrask', line 194, column 5 to column 63)",
    " (in 'Kestrawin/stan_models/Ombrask', line 195, column 5 to column 112)",
    " (in 'Kestrawin/stan_models/Ombrask', line 174, column 23 to line 196, column 4)",
    " (in 'Kestrawin/stan_models/Ombrask', line 174, column 3 to line 196, column 4)",
    " (in 'Kestrawin/stan_models/Ombrask', line 200, column 5 to column 69)",
    " (in 'Kestrawin/stan_models/Ombrask', line 201, column 5 to column 69)",
    " (in 'Kestrawin/stan_models/Ombrask', line 203, column 5 to column 90)",
    " (in 'Kestrawin/stan_models/Ombrask', line 204, column 5 to column 90)",
    " (in 'Kestrawin/stan_models/Ombrask', line 199, column 24 to line 205, column 4)",
    " (in 'Kestrawin/stan_models/Ombrask', line 199, column 3 to line 205, column 4)",
    " (in 'Kestrawin/stan_models/Ombrask', line 209, column 5 to column 73)",
    " (in 'Kestrawin/stan_models/Ombrask', line 210, column 5 to column 73)",
    " (in 'Kestrawin/stan_models/Ombrask', line 212, column 5 to column 94)",
    " (in 'Kestrawin/stan_models/Ombrask', line 213, column 5 to column 94)",
    " (in 'Kestrawin/stan_models/Ombrask', line 208, column 24 to line 214, column 4)",
    " (in 'Kestrawin/stan_models/Ombrask', line 208, column 3 to line 214, column 4)",
    " (in 'Kestrawin/stan_models/Ombrask', line 134, column 2 to column 28)",
    " (in 'Kestrawin/stan_models/Ombrask', line 135, column 2 to column 27)",
    " (in 'Kestrawin/stan_models/Ombrask', line 136, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Ombrask', line 137, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Ombrask', line 138, column 2 to column 27)",
    " (in 'Kestrawin/stan_models/Ombrask', line 139, column 2 to column 31)",
    " (in 'Kestrawin/stan_models/Ombrask', line 140, column 2 to column 33)",
    " (in 'Kestrawin/stan_models/Ombrask', line 141, column 2 to column 24)",
    " (in 'Kestrawin/stan_models/Ombrask', line 143, column 2 to column 26)",
    " (in 'Kestrawin/stan_models/Ombrask', line 144, column 2 to column 26)",
    " (in 'Kestrawin/stan_models/Ombrask', line 145, column 2 to column 26)",
    " (in 'Kestrawin/stan_models/Ombrask', line 148, column 2 to column 62)",
    " (in 'Kestrawin/stan_models/Ombrask', line 149, column 2 to column 62)",
    " (in 'Kestrawin/stan_models/Ombrask', line 150, column 2 to column 66)",
    " (in 'Kestrawin/stan_models/Ombrask', line 151, column 2 to column 66)",
    " (in 'Kestrawin/stan_models/Ombrask', line 57, column 2 to column 26)",
    " (in 'Kestrawin/stan_models/Ombrask', line 58, column 2 to column 26)",
    " (in 'Kestrawin/stan_models/Ombrask', line 59, column 2 to column 27)",
    " (in 'Kestrawin/stan_models/Ombrask', line 60, column 2 to column 26)",
    " (in 'Kestrawin/stan_models/Ombrask', line 61, column 30 to column 37)",
    " (in 'Kestrawin/stan_models/Ombrask', line 61, column 2 to column 39)",
    " (in 'Kestrawin/stan_models/Ombrask', line 62, column 30 to column 37)",
    " (in 'Kestrawin/stan_models/Ombrask', line 62, column 2 to column 39)",
    " (in 'Kestrawin/stan_models/Ombrask', line 63, column 29 to column 37)",
    " (in 'Kestrawin/stan_models/Ombrask', line 63, column 2 to column 39)",
    " (in 'Kestrawin/stan_models/Ombrask', line 64, column 32 to column 39)",
    " (in 'Kestrawin/stan_models/Ombrask', line 64, column 2 to column 41)",
    " (in 'Kestrawin/stan_models/Ombrask', line 65, column 32 to column 39)",
    " (in 'Kestrawin/stan_models/Ombrask', line 65, column 2 to column 41)",
    " (in 'Kestrawin/stan_models/Ombrask', line 66, column 34 to column 41)",
    " (in 'Kestrawin/stan_models/Ombrask', line 66, column 2 to column 43)",
    " (in 'Kestrawin/stan_models/Ombrask', line 67, column 34 to column 41)",
    " (in 'Kestrawin/stan_models/Ombrask', line 67, column 2 to column 43)",
    " (in 'Kestrawin/stan_models/Ombrask', line 68, column 15 to column 22)",
    " (in 'Kestrawin/stan_models/Ombrask', line 68, column 2 to column 24)",
    " (in 'Kestrawin/stan_models/Ombrask', line 90, column 13 to column 21)",
    " (in 'Kestrawin/stan_models/Ombrask', line 92, column 25 to column 32)",
    " (in 'Kestrawin/stan_models/Ombrask', line 93, column 25 to column 32)",
    " (in 'Kestrawin/stan_models/Ombrask', line 94, column 27 to column 34)",
    " (in 'Kestrawin/stan_models/Ombrask', line 95, column 27 to column 34)",
    " (in 'Kestrawin/stan_models/Ombrask', line 156, column 19 to column 26)",
    " (in 'Kestrawin/stan_models/Ombrask', line 158, column 21 to column 28)",
    " (in 'Kestrawin/stan_models/Ombrask', line 158, column 49 to column 56)",
    " (in 'Kestrawin/stan_models/Ombrask', line 158, column 77 to column 84)",
    " (in 'Kestrawin/stan_models/Ombrask', line 158, column 105 to column 112)",
    " (in 'Kestrawin/stan_models/Ombrask', line 159, column 23 to column 30)",
    " (in 'Kestrawin/stan_models/Ombrask', line 159, column 53 to column 60)",
    " (in 'Kestrawin/stan_models/Ombrask', line 159, column 83 to column 90)",
    " (in 'Kestrawin/stan_models/Ombrask', line 160, column 19 to column 26)",
    " (in 'Kestrawin/stan_models/Ombrask', line 160, column 45 to column 52)",
    " (in 'Kestrawin/stan_models/Ombrask', line 162, column 26 to column 33)",
    " (in 'Kestrawin/stan_models/Ombrask', line 162, column 59 to column 66)",
    " (in 'Kestrawin/stan_models/Ombrask', line 163, column 28 to column 35)",
    " (in 'Kestrawin/stan_models/Ombrask', line 163, column 63 to column 70)",
    " (in 'Kestrawin/stan_models/Ombrask', line 165, column 10 to column 17)",
    " (in 'Kestrawin/stan_models/Ombrask', line 165, column 36 to column 43)",
    " (in 'Kestrawin/stan_models/Ombrask', line 165, column 62 to column 69)",
    " (in 'Kestrawin/stan_models/Ombrask', line 165, column 88 to column 95)",
    " (in 'Kestrawin/stan_models/Ombrask', line 167, column 10 to column 17)",
    " (in 'Kestrawin/stan_models/Ombrask', line 167, column 36 to column 43)",
    " (in 'Kestrawin/stan_models/Ombrask', line 167, column 62 to column 69)",
    " (in 'Kestrawin/stan_models/Ombrask', line 167, column 88 to column 95)",
    " (in 'Kestrawin/stan_models/Ombrask', line 4, column 4 to column 29)",
    " (in 'Kestrawin/stan_models/Ombrask', line 4, column 30 to column 54)",
    " (in 'Kestrawin/stan_models/Ombrask', line 4, column 55 to column 74)",
    " (in 'Kestrawin/stan_models/Ombrask', line 4, column 75 to column 94)",
    " (in 'Kestrawin/stan_models/Ombrask', line 4, column 95 to column 106)",
    " (in 'Kestrawin/stan_models/Ombrask', line 5, column 4 to column 74)",
    " (in 'Kestrawin/stan_models/Ombrask', line 6, column 4 to column 17)",
    " (in 'Kestrawin/stan_models/Ombrask', line 3, column 34 to line 7, column 4)",
    " (in 'Kestrawin/stan_models/Ombrask', line 10, column 4 to column 25)",
    " (in 'Kestrawin/stan_models/Ombrask', line 10, column 26 to column 43)",
    " (in 'Kestrawin/stan_models/Ombrask', line 10, column 44 to column 60)",
    " (in 'Kestrawin/stan_models/Ombrask', line 11, column 4 to column 53)",
    " (in 'Kestrawin/stan_models/Ombrask', line 12, column 4 to column 17)",
    " (in 'Kestrawin/stan_models/Ombrask', line 9, column 35 to line 13, column 4)",
    " (in 'Kestrawin/stan_models/Ombrask', line 16, column 4 to column 24)",
    " (in 'Kestrawin/stan_models/Ombrask', line 16, column 25 to column 41)",
    " (in 'Kestrawin/stan_models/Ombrask', line 16, column 42 to column 55)",
    " (in 'Kestrawin/stan_models/Ombrask', line 17, column 4 to column 53)",
    " (in 'Kestrawin/stan_models/Ombrask', line 18, column 4 to column 17)",
    " (in 'Kestrawin/stan_models/Ombrask', line 15, column 28 to line 19, column 4)",
    " (in 'Kestrawin/stan_models/Ombrask', line 24, column 5 to column 27)",
    " (in 'Kestrawin/stan_models/Ombrask', line 25, column 5 to column 26)",
    " (in 'Kestrawin/stan_models/Ombrask', line 26, column 5 to column 24)",
    " (in 'Kestrawin/stan_models/Ombrask', line 27, column 5 to column 27)",
    " (in 'Kestrawin/stan_models/Ombrask', line 28, column 5 to column 31)",
    " (in 'Kestrawin/stan_models/Ombrask', line 29, column 5 to column 33)",
    " (in 'Kestrawin/stan_models/Ombrask', line 30, column 5 to column 24)",
    " (in 'Kestrawin/stan_models/Ombrask', line 32, column 5 to column 19)",
    " (in 'Kestrawin/stan_models/Ombrask', line 33, column 5 to column 56)",
    " (in 'Kestrawin/stan_models/Ombrask', line 34, column 5 to column 54)",
    " (in 'Kestrawin/stan_models/Ombrask', line 37, column 5 to column 18)",
    " (in 'Kestrawin/stan_models/Ombrask', line 39, column 5 to column 59)",
    " (in 'Kestrawin/stan_models/Ombrask', line 41, column 5 to column 80)",
    " (in 'Kestrawin/stan_models/Ombrask', line 43, column 5 to column 70)",
    " (in 'Kestrawin/stan_models/Ombrask', line 44, column 5 to column 17)",
    " (in 'Kestrawin/stan_models/Ombrask', line 22, column 81 to line 45, column 4)",
    " (in 'Kestrawin/stan_models/Ombrask', line 49, column 5 to column 35)",
    " (in 'Kestrawin/stan_models/Ombrask', line 50, column 16 to column 22)",
    " (in 'Kestrawin/stan_models/Ombrask', line 50, column 5 to column 27)",
    " (in 'Kestrawin/stan_models/Ombrask', line 51, column 5 to column 88)",
    " (in 'Kestrawin/stan_models/Ombrask', line 52, column 5 to column 18)",
    " (in 'Kestrawin/stan_models/Ombrask', line 47, column 76 to line 53, column 4)",
};

// Its members are all static and are reached through the type, so variant holds no state that
// could differ between models or threads. The shared code receives it as a template or macro
// argument and finds members by name, so a new name or parameter list here has to be matched
// there. Functions with unnamed parameters keep a slot that this model does not use, so that the
// call keeps its shape.
struct variant {
  // Has to agree by hand with the alias Ombrask_model below: renaming the alias changes neither
  // this string nor the one after it.
  static constexpr const char* model_name = "Ombrask_model";
  // The same name qualified by its namespace. It points at a string literal, so the pointer stays
  // valid for the whole program.
  static constexpr const char* function_name = "Ombrask_model_namespace::Ombrask_model";
  // A reference, so the table is not copied. It can be constexpr because the array has static
  // storage, and auto leaves the length, 197, to be stated once, at the array itself.
  static constexpr const auto& locations = locations_array__;
  static constexpr cell_population::ode_statements statement = {184, 186, 187, 188, 192, 194};
  // Derived from the shared order at compile time by exchanging two entries, so the rest of the
  // order is not repeated here. For example, an order x, beta_pred, alpha_pred becomes x,
  // alpha_pred, beta_pred. The exchange is relative: if the base order came to have alpha_pred
  // first, this one would have it second, against the order in which the model declares the two.
  static constexpr cell_population::per_time_order_t per_time_order
      = cell_population::swapped(cell_population::base_per_time_order,
                                 cell_population::alpha_pred,
                                 cell_population::beta_pred);

  // The WT MZ population gains mu per unit of the GC population, and in the
  // reverse sweep both mu and y[1] gain adjoint.
  template <typename T_mu, typename T_y>
  static stan::promote_args_t<T_mu, T_y> wt_mz_feed(const T_mu& mu, double,
                                                    const std::vector<T_y>& y) {
    // Index 1 counts from one, as the model language does, and is the entry that the reverse step
    // below calls y[0]. The result type is promoted: double when both arguments hold doubles, an
    // autodiff type as soon as either does, so one definition serves plain evaluation and
    // gradients. With mu 0.5 and a first entry of 200 the feed is 100. The unnamed double plays no
    // part.
    return mu * cell_population::element(y, "y", 1);
  }
  // Carries adj, the adjoint of the value wt_mz_feed returns, back to that function's inputs. It
  // takes plain doubles and changes the caller's adjoints through the reference a. The unnamed
  // double gets no adjoint, because the feed does not depend on it.
  static void wt_mz_feed_reverse(double adj, double mu, double,
                                 const std::vector<double>& y,
                                 cell_population::rhs_adjoints& a) {
    // By the product rule mu gains adj * y[0] and y[0] gains adj * mu. With adj 2, mu 0.5 and y[0]
    // 200 that is 400 for mu and 1 for y[0]. The two targets stand in the order of the two
    // factors; exchanging just one of the pairs would still compile but give wrong gradients. The
    // adjoints must be added to, not set, since the same inputs may enter other terms.
    cell_population::reverse_step::multiply(
        adj, mu, y[0], a.parms[cell_population::rate::mu], a.y[0]);
  }

  // Returns the rate that wt_mz_feed multiplies by, as it stands and without regard to time. The
  // parameters are plain doubles here, so no gradient passes through this function.
  static double beta_pred_scale(const cell_population::parameters<double>& p) {
    return p.mu;
  }
  // Takes the second of the two values the caller offers: given 3.0 and 7.5 it returns 7.5. This
  // mirrors wt_mz_feed, which also ignores its unnamed double and works from the population, so
  // the two have to be changed together.
  static double fo_to_mz_source(double, double y1_mean_pred) {
    return y1_mean_pred;
  }
  // The rate is formed afresh from alpha; it equals alpha_pred bit for bit.
  static double fo_to_gc_rate(const cell_population::parameters<double>& p,
                              double, double t) {
    // The double that the caller hands over is left unnamed and unused. The bit-for-bit equality
    // lasts only while influx_rate gets the same arguments here as where alpha_pred is formed;
    // writing the formula out, even in an algebraically equal form, could round differently.
    return cell_population::influx_rate(p.alpha, t, p.nu,
                                        cell_population::start_time);
  }
};

// Takes the struct as its argument and so must come after it, and stands inside the namespace so
// that what it expands to belongs to this model alone. The alias that follows names
// ODE_sys_functor__, which has to be declared by then.
CELL_POPULATION_FUNCTIONS(variant)

using Ombrask_model = cell_population::model<variant, ODE_sys_functor__>;

// Being inline, this is one map for the whole program even if several units include the header,
// and get_stan_profile_data in programs/Ombrask.cpp can return a reference to it because it lives
// until the program ends. programs/Vellicor.cpp defines the same two entry points for its own
// model, so a program can link only one of the two units.
inline cell_population::profile_map profiles__;

}  // namespace Ombrask_model_namespace

// Expanded at global scope, after the namespace has closed, and told by name which namespace to
// refer to. A macro has no scope of its own: moved inside the braces, a namespace opened by its
// expansion would be nested in Ombrask_model_namespace and be a different one. It also has to
// follow the declarations above that it refers to.
CELL_POPULATION_ODE_SYSTEMS(Ombrask_model_namespace)

#endif
