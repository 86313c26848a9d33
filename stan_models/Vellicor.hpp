/*
 * Binds the shared cell population ODE code to one topology, chosen at compile time through a
 * struct of static members, so no object carries the choice. A solve runs from solve_ODE_sys to
 * the rk45 integrator, which evaluates ODE_sys_functor__; that forwards through ODE_sys to
 * ode_rhs, which calls back into the variant for the one term of the WT MZ equation that it leaves
 * open. An exception on this path is rethrown with the location text that the current statement
 * number selects. Declaration order matters: the location table comes before the variant, the
 * variant before the macro that names it, and the macro before the alias that needs its functor.
 */
#ifndef VELLICOR_HPP
#define VELLICOR_HPP

// The Vellicor model: the FO source curve feeds the WT MZ population directly.

#include "cell_population_model.hpp"

namespace Vellicor_model_namespace {

// Source position of every model statement, indexed by statement number.
inline constexpr std::array<const char*, 198> locations_array__ = {
    " (found before start of program)",
    " (in 'Kestrawin/stan_models/Vellicor', line 75, column 2 to column 24)",
    " (in 'Kestrawin/stan_models/Vellicor', line 76, column 2 to column 23)",
    " (in 'Kestrawin/stan_models/Vellicor', line 77, column 2 to column 21)",
    " (in 'Kestrawin/stan_models/Vellicor', line 78, column 2 to column 24)",
    " (in 'Kestrawin/stan_models/Vellicor', line 79, column 2 to column 28)",
    " (in 'Kestrawin/stan_models/Vellicor', line 80, column 2 to column 38)",
    " (in 'Kestrawin/stan_models/Vellicor', line 81, column 2 to column 21)",
    " (in 'Kestrawin/stan_models/Vellicor', line 82, column 2 to column 23)",
    " (in 'Kestrawin/stan_models/Vellicor', line 85, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Vellicor', line 86, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Vellicor', line 87, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Vellicor', line 92, column 2 to column 26)",
    " (in 'Kestrawin/stan_models/Vellicor', line 94, column 2 to column 34)",
    " (in 'Kestrawin/stan_models/Vellicor', line 95, column 2 to column 34)",
    " (in 'Kestrawin/stan_models/Vellicor', line 96, column 2 to column 36)",
    " (in 'Kestrawin/stan_models/Vellicor', line 97, column 2 to column 36)",
    " (in 'Kestrawin/stan_models/Vellicor', line 99, column 2 to column 16)",
    " (in 'Kestrawin/stan_models/Vellicor', line 100, column 2 to column 20)",
    " (in 'Kestrawin/stan_models/Vellicor', line 102, column 2 to column 27)",
    " (in 'Kestrawin/stan_models/Vellicor', line 103, column 2 to column 27)",
    " (in 'Kestrawin/stan_models/Vellicor', line 104, column 2 to column 31)",
    " (in 'Kestrawin/stan_models/Vellicor', line 107, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Vellicor', line 108, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Vellicor', line 109, column 2 to column 29)",
    " (in 'Kestrawin/stan_models/Vellicor', line 111, column 2 to column 19)",
    " (in 'Kestrawin/stan_models/Vellicor', line 112, column 2 to column 18)",
    " (in 'Kestrawin/stan_models/Vellicor', line 113, column 2 to column 16)",
    " (in 'Kestrawin/stan_models/Vellicor', line 114, column 2 to column 19)",
    " (in 'Kestrawin/stan_models/Vellicor', line 115, column 2 to column 23)",
    " (in 'Kestrawin/stan_models/Vellicor', line 116, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Vellicor', line 117, column 2 to column 16)",
    " (in 'Kestrawin/stan_models/Vellicor', line 119, column 2 to column 23)",
    " (in 'Kestrawin/stan_models/Vellicor', line 121, column 2 to column 62)",
    " (in 'Kestrawin/stan_models/Vellicor', line 124, column 4 to column 52)",
    " (in 'Kestrawin/stan_models/Vellicor', line 125, column 4 to column 52)",
    " (in 'Kestrawin/stan_models/Vellicor', line 123, column 22 to line 126, column 3)",
    " (in 'Kestrawin/stan_models/Vellicor', line 123, column 2 to line 126, column 3)",
    " (in 'Kestrawin/stan_models/Vellicor', line 129, column 4 to column 54)",
    " (in 'Kestrawin/stan_models/Vellicor', line 130, column 4 to column 54)",
    " (in 'Kestrawin/stan_models/Vellicor', line 128, column 22 to line 131, column 3)",
    " (in 'Kestrawin/stan_models/Vellicor', line 128, column 2 to line 131, column 3)",
    " (in 'Kestrawin/stan_models/Vellicor', line 158, column 3 to column 31)",
    " (in 'Kestrawin/stan_models/Vellicor', line 160, column 3 to column 30)",
    " (in 'Kestrawin/stan_models/Vellicor', line 160, column 31 to column 58)",
    " (in 'Kestrawin/stan_models/Vellicor', line 160, column 59 to column 86)",
    " (in 'Kestrawin/stan_models/Vellicor', line 160, column 87 to column 114)",
    " (in 'Kestrawin/stan_models/Vellicor', line 161, column 3 to column 32)",
    " (in 'Kestrawin/stan_models/Vellicor', line 161, column 33 to column 62)",
    " (in 'Kestrawin/stan_models/Vellicor', line 161, column 63 to column 92)",
    " (in 'Kestrawin/stan_models/Vellicor', line 162, column 3 to column 27)",
    " (in 'Kestrawin/stan_models/Vellicor', line 162, column 28 to column 53)",
    " (in 'Kestrawin/stan_models/Vellicor', line 164, column 3 to column 35)",
    " (in 'Kestrawin/stan_models/Vellicor', line 164, column 36 to column 68)",
    " (in 'Kestrawin/stan_models/Vellicor', line 165, column 3 to column 37)",
    " (in 'Kestrawin/stan_models/Vellicor', line 165, column 38 to column 72)",
    " (in 'Kestrawin/stan_models/Vellicor', line 167, column 3 to column 28)",
    " (in 'Kestrawin/stan_models/Vellicor', line 167, column 29 to column 54)",
    " (in 'Kestrawin/stan_models/Vellicor', line 167, column 55 to column 80)",
    " (in 'Kestrawin/stan_models/Vellicor', line 167, column 81 to column 106)",
    " (in 'Kestrawin/stan_models/Vellicor', line 169, column 3 to column 28)",
    " (in 'Kestrawin/stan_models/Vellicor', line 169, column 29 to column 54)",
    " (in 'Kestrawin/stan_models/Vellicor', line 169, column 55 to column 80)",
    " (in 'Kestrawin/stan_models/Vellicor', line 169, column 81 to column 106)",
    " (in 'Kestrawin/stan_models/Vellicor', line 172, column 3 to column 29)",
    " (in 'Kestrawin/stan_models/Vellicor', line 173, column 3 to column 65)",
    " (in 'Kestrawin/stan_models/Vellicor', line 178, column 5 to column 40)",
    " (in 'Kestrawin/stan_models/Vellicor', line 179, column 5 to column 74)",
    " (in 'Kestrawin/stan_models/Vellicor', line 181, column 5 to column 40)",
    " (in 'Kestrawin/stan_models/Vellicor', line 182, column 5 to column 74)",
    " (in 'Kestrawin/stan_models/Vellicor', line 185, column 5 to column 40)",
    " (in 'Kestrawin/stan_models/Vellicor', line 186, column 5 to column 76)",
    " (in 'Kestrawin/stan_models/Vellicor', line 188, column 5 to column 40)",
    " (in 'Kestrawin/stan_models/Vellicor', line 189, column 5 to column 76)",
    " (in 'Kestrawin/stan_models/Vellicor', line 192, column 5 to column 61)",
    " (in 'Kestrawin/stan_models/Vellicor', line 193, column 5 to column 67)",
    " (in 'Kestrawin/stan_models/Vellicor', line 194, column 5 to column 85)",
    " (in 'Kestrawin/stan_models/Vellicor', line 196, column 5 to column 63)",
    " (in 'Kestrawin/stan_models/Vellicor', line 197, column 5 to column 79)",
    " (in 'Kestrawin/stan_models/Vellicor', line 176, column 23 to line 198, column 4)",
    " (in 'Kestrawin/stan_models/Vellicor', line 176, column 3 to line 198, column 4)",
    " (in 'Kestrawin/stan_models/Vellicor', line 202, column 5 to column 69)",
    " (in 'Kestrawin/stan_models/Vellicor', line 203, column 5 to column 69)",
    " (in 'Kestrawin/stan_models/Vellicor', line 205, column 5 to column 90)",
    " (in 'Kestrawin/stan_models/Vellicor', line 206, column 5 to column 90)",
    " (in 'Kestrawin/stan_models/Vellicor', line 201, column 24 to line 207, column 4)",
    " (in 'Kestrawin/stan_models/Vellicor', line 201, column 3 to line 207, column 4)",
    " (in 'Kestrawin/stan_models/Vellicor', line 211, column 5 to column 73)",
    " (in 'Kestrawin/stan_models/Vellicor', line 212, column 5 to column 73)",
    " (in 'Kestrawin/stan_models/Vellicor', line 214, column 5 to column 94)",
    " (in 'Kestrawin/stan_models/Vellicor', line 215, column 5 to column 94)",
    " (in 'Kestrawin/stan_models/Vellicor', line 210, column 24 to line 216, column 4)",
    " (in 'Kestrawin/stan_models/Vellicor', line 210, column 3 to line 216, column 4)",
    " (in 'Kestrawin/stan_models/Vellicor', line 136, column 2 to column 28)",
    " (in 'Kestrawin/stan_models/Vellicor', line 137, column 2 to column 27)",
    " (in 'Kestrawin/stan_models/Vellicor', line 138, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Vellicor', line 139, column 2 to column 25)",
    " (in 'Kestrawin/stan_models/Vellicor', line 140, column 2 to column 27)",
    " (in 'Kestrawin/stan_models/Vellicor', line 141, column 2 to column 31)",
    " (in 'Kestrawin/stan_models/Vellicor', line 142, column 2 to column 33)",
    " (in 'Kestrawin/stan_models/Vellicor', line 143, column 2 to column 24)",
    " (in 'Kestrawin/stan_models/Vellicor', line 145, column 2 to column 26)",
    " (in 'Kestrawin/stan_models/Vellicor', line 146, column 2 to column 26)",
    " (in 'Kestrawin/stan_models/Vellicor', line 147, column 2 to column 26)",
    " (in 'Kestrawin/stan_models/Vellicor', line 150, column 2 to column 62)",
    " (in 'Kestrawin/stan_models/Vellicor', line 151, column 2 to column 62)",
    " (in 'Kestrawin/stan_models/Vellicor', line 152, column 2 to column 66)",
    " (in 'Kestrawin/stan_models/Vellicor', line 153, column 2 to column 66)",
    " (in 'Kestrawin/stan_models/Vellicor', line 59, column 2 to column 26)",
    " (in 'Kestrawin/stan_models/Vellicor', line 60, column 2 to column 26)",
    " (in 'Kestrawin/stan_models/Vellicor', line 61, column 2 to column 27)",
    " (in 'Kestrawin/stan_models/Vellicor', line 62, column 2 to column 26)",
    " (in 'Kestrawin/stan_models/Vellicor', line 63, column 30 to column 37)",
    " (in 'Kestrawin/stan_models/Vellicor', line 63, column 2 to column 39)",
    " (in 'Kestrawin/stan_models/Vellicor', line 64, column 30 to column 37)",
    " (in 'Kestrawin/stan_models/Vellicor', line 64, column 2 to column 39)",
    " (in 'Kestrawin/stan_models/Vellicor', line 65, column 29 to column 37)",
    " (in 'Kestrawin/stan_models/Vellicor', line 65, column 2 to column 39)",
    " (in 'Kestrawin/stan_models/Vellicor', line 66, column 32 to column 39)",
    " (in 'Kestrawin/stan_models/Vellicor', line 66, column 2 to column 41)",
    " (in 'Kestrawin/stan_models/Vellicor', line 67, column 32 to column 39)",
    " (in 'Kestrawin/stan_models/Vellicor', line 67, column 2 to column 41)",
    " (in 'Kestrawin/stan_models/Vellicor', line 68, column 34 to column 41)",
    " (in 'Kestrawin/stan_models/Vellicor', line 68, column 2 to column 43)",
    " (in 'Kestrawin/stan_models/Vellicor', line 69, column 34 to column 41)",
    " (in 'Kestrawin/stan_models/Vellicor', line 69, column 2 to column 43)",
    " (in 'Kestrawin/stan_models/Vellicor', line 70, column 15 to column 22)",
    " (in 'Kestrawin/stan_models/Vellicor', line 70, column 2 to column 24)",
    " (in 'Kestrawin/stan_models/Vellicor', line 92, column 13 to column 21)",
    " (in 'Kestrawin/stan_models/Vellicor', line 94, column 25 to column 32)",
    " (in 'Kestrawin/stan_models/Vellicor', line 95, column 25 to column 32)",
    " (in 'Kestrawin/stan_models/Vellicor', line 96, column 27 to column 34)",
    " (in 'Kestrawin/stan_models/Vellicor', line 97, column 27 to column 34)",
    " (in 'Kestrawin/stan_models/Vellicor', line 158, column 19 to column 26)",
    " (in 'Kestrawin/stan_models/Vellicor', line 160, column 21 to column 28)",
    " (in 'Kestrawin/stan_models/Vellicor', line 160, column 49 to column 56)",
    " (in 'Kestrawin/stan_models/Vellicor', line 160, column 77 to column 84)",
    " (in 'Kestrawin/stan_models/Vellicor', line 160, column 105 to column 112)",
    " (in 'Kestrawin/stan_models/Vellicor', line 161, column 23 to column 30)",
    " (in 'Kestrawin/stan_models/Vellicor', line 161, column 53 to column 60)",
    " (in 'Kestrawin/stan_models/Vellicor', line 161, column 83 to column 90)",
    " (in 'Kestrawin/stan_models/Vellicor', line 162, column 18 to column 25)",
    " (in 'Kestrawin/stan_models/Vellicor', line 162, column 44 to column 51)",
    " (in 'Kestrawin/stan_models/Vellicor', line 164, column 26 to column 33)",
    " (in 'Kestrawin/stan_models/Vellicor', line 164, column 59 to column 66)",
    " (in 'Kestrawin/stan_models/Vellicor', line 165, column 28 to column 35)",
    " (in 'Kestrawin/stan_models/Vellicor', line 165, column 63 to column 70)",
    " (in 'Kestrawin/stan_models/Vellicor', line 167, column 10 to column 17)",
    " (in 'Kestrawin/stan_models/Vellicor', line 167, column 36 to column 43)",
    " (in 'Kestrawin/stan_models/Vellicor', line 167, column 62 to column 69)",
    " (in 'Kestrawin/stan_models/Vellicor', line 167, column 88 to column 95)",
    " (in 'Kestrawin/stan_models/Vellicor', line 169, column 10 to column 17)",
    " (in 'Kestrawin/stan_models/Vellicor', line 169, column 36 to column 43)",
    " (in 'Kestrawin/stan_models/Vellicor', line 169, column 62 to column 69)",
    " (in 'Kestrawin/stan_models/Vellicor', line 169, column 88 to column 95)",
    " (in 'Kestrawin/stan_models/Vellicor', line 4, column 4 to column 29)",
    " (in 'Kestrawin/stan_models/Vellicor', line 4, column 30 to column 54)",
    " (in 'Kestrawin/stan_models/Vellicor', line 4, column 55 to column 74)",
    " (in 'Kestrawin/stan_models/Vellicor', line 4, column 75 to column 94)",
    " (in 'Kestrawin/stan_models/Vellicor', line 4, column 95 to column 106)",
    " (in 'Kestrawin/stan_models/Vellicor', line 5, column 4 to column 74)",
    " (in 'Kestrawin/stan_models/Vellicor', line 6, column 4 to column 17)",
    " (in 'Kestrawin/stan_models/Vellicor', line 3, column 34 to line 7, column 4)",
    " (in 'Kestrawin/stan_models/Vellicor', line 10, column 4 to column 25)",
    " (in 'Kestrawin/stan_models/Vellicor', line 10, column 26 to column 43)",
    " (in 'Kestrawin/stan_models/Vellicor', line 10, column 44 to column 60)",
    " (in 'Kestrawin/stan_models/Vellicor', line 11, column 4 to column 53)",
    " (in 'Kestrawin/stan_models/Vellicor', line 12, column 4 to column 17)",
    " (in 'Kestrawin/stan_models/Vellicor', line 9, column 35 to line 13, column 4)",
    " (in 'Kestrawin/stan_models/Vellicor', line 16, column 4 to column 24)",
    " (in 'Kestrawin/stan_models/Vellicor', line 16, column 25 to column 41)",
    " (in 'Kestrawin/stan_models/Vellicor', line 16, column 42 to column 55)",
    " (in 'Kestrawin/stan_models/Vellicor', line 17, column 4 to column 53)",
    " (in 'Kestrawin/stan_models/Vellicor', line 18, column 4 to column 17)",
    " (in 'Kestrawin/stan_models/Vellicor', line 15, column 28 to line 19, column 4)",
    " (in 'Kestrawin/stan_models/Vellicor', line 24, column 5 to column 27)",
    " (in 'Kestrawin/stan_models/Vellicor', line 25, column 5 to column 26)",
    " (in 'Kestrawin/stan_models/Vellicor', line 26, column 5 to column 24)",
    " (in 'Kestrawin/stan_models/Vellicor', line 27, column 5 to column 27)",
    " (in 'Kestrawin/stan_models/Vellicor', line 28, column 5 to column 31)",
    " (in 'Kestrawin/stan_models/Vellicor', line 29, column 5 to column 33)",
    " (in 'Kestrawin/stan_models/Vellicor', line 30, column 5 to column 24)",
    " (in 'Kestrawin/stan_models/Vellicor', line 32, column 5 to column 19)",
    " (in 'Kestrawin/stan_models/Vellicor', line 33, column 5 to column 56)",
    " (in 'Kestrawin/stan_models/Vellicor', line 34, column 5 to column 50)",
    " (in 'Kestrawin/stan_models/Vellicor', line 35, column 5 to column 54)",
    " (in 'Kestrawin/stan_models/Vellicor', line 38, column 5 to column 18)",
    " (in 'Kestrawin/stan_models/Vellicor', line 40, column 5 to column 58)",
    " (in 'Kestrawin/stan_models/Vellicor', line 42, column 5 to column 91)",
    " (in 'Kestrawin/stan_models/Vellicor', line 45, column 5 to column 70)",
    " (in 'Kestrawin/stan_models/Vellicor', line 46, column 5 to column 17)",
    " (in 'Kestrawin/stan_models/Vellicor', line 22, column 81 to line 47, column 4)",
    " (in 'Kestrawin/stan_models/Vellicor', line 51, column 5 to column 35)",
    " (in 'Kestrawin/stan_models/Vellicor', line 52, column 16 to column 22)",
    " (in 'Kestrawin/stan_models/Vellicor', line 52, column 5 to column 27)",
    " (in 'Kestrawin/stan_models/Vellicor', line 53, column 5 to column 88)",
    " (in 'Kestrawin/stan_models/Vellicor', line 54, column 5 to column 18)",
    " (in 'Kestrawin/stan_models/Vellicor', line 49, column 76 to line 55, column 4)",
};

// Compile-time policy passed as a template argument. The shared templates reach its members by
// name, so names, parameter lists and constants have to keep the shape those templates use, even
// where a function here ignores an argument. A mismatch shows up as a compile error only once a
// template is instantiated. The feed is written both as a value and as a reverse step, and its FO
// source appears again in a plain double function, so a change to the topology has to be carried
// through all of them together.
struct variant {
  // A plain string, which the compiler does not tie to the alias of the same spelling declared
  // below. Renaming the alias leaves this text as it was, so the two have to be changed together.
  static constexpr const char* model_name = "Vellicor_model";
  // Holds the same name qualified by its namespace. As with model_name, a renamed namespace or
  // alias is not picked up here by itself.
  static constexpr const char* function_name = "Vellicor_model_namespace::Vellicor_model";
  // A reference, so the table is not copied, and auto keeps the array's length in the type.
  // rethrow_at indexes it with operator[], which is not required to check bounds, so statement
  // numbers must stay within 0 to 197. Entry 0 is the text for a failure before the first
  // statement.
  static constexpr const auto& locations = locations_array__;
  static constexpr cell_population::ode_statements statement = {185, 187, 188, 189, 193, 195};
  // Takes the shared order unchanged. Being constexpr, it needs base_per_time_order to be usable
  // in constant expressions.
  static constexpr cell_population::per_time_order_t per_time_order
      = cell_population::base_per_time_order;

  // The WT MZ population gains the FO source at the constant rate mu, and in
  // the reverse sweep only mu's adjoint gains.
  template <typename T_mu, typename T_y>
  static T_mu wt_mz_feed(const T_mu& mu, double fo_source,
                         const std::vector<T_y>&) {
    // ode_rhs adds this product to theta_MZ(t) * beta_t and then subtracts the loss lambda_WT *
    // y[2]; the N2KO equation has no such term. Unlike alpha and beta, mu does not pass through
    // influx_rate: at t = 4 beta is halved, while mu applies in full. At t = 20 the FO curve is 2
    // * 17894429.12, about 35788858, so mu = 0.01 yields a feed of about 357889. Since fo_source
    // is a double, an autodiff mu is the only operand that carries a derivative, and the result
    // keeps mu's type.
    return mu * fo_source;
  }
  // Hand-written counterpart of wt_mz_feed, where adj is the adjoint of the feed's result. The
  // unnamed double and the states are accepted but not needed, because the feed is linear in mu
  // and does not depend on the states. If wt_mz_feed gains a factor or a state term, the matching
  // adjoint has to be added here; otherwise the gradient no longer belongs to the value and the
  // sampler is misled without any error.
  static void wt_mz_feed_reverse(double adj, double, double fo_source,
                                 const std::vector<double>&,
                                 cell_population::rhs_adjoints& a) {
    // The derivative of mu * fo_source with respect to mu is fo_source itself, so mu's share is
    // adj * fo_source: with adj = 0.5 and fo_source = 20000000 that is 10000000. The target slot
    // is picked by the rate::mu index, which has to denote the same parameter that the forward
    // step multiplies by.
    cell_population::reverse_step::multiply_constant(
        adj, fo_source, a.parms[cell_population::rate::mu]);
  }

  // Hands back beta itself, with no variant-specific factor. This agrees with ode_rhs, where the
  // beta read from the parameters goes directly into influx_rate and the resulting beta_t serves
  // both MZ equations.
  static double beta_pred_scale(const cell_population::parameters<double>& p) {
    return p.beta;
  }
  // Uses the same FO curve that ode_rhs passes to wt_mz_feed, so the source named here and the one
  // in the solved equation stay in step. The second argument is ignored because the source in this
  // topology depends on time alone.
  static double fo_to_mz_source(double t, double) {
    // The curve's bracket lies between 1 and 2, so the source never drops to zero: it is about
    // 24.3 million at t = 4, peaks near 35.8 million at t = 20 and then falls back towards 17.9
    // million. The rate mu is not included in this value.
    return cell_population::theta_FO(t);
  }
  // Passes alpha_pred through untouched and ignores the parameters and the last argument. In the
  // GC equation the FO curve is multiplied by alpha_t alone, so neither mu nor a state has a part
  // in that inflow; mu acts only on the WT MZ side.
  static double fo_to_gc_rate(const cell_population::parameters<double>&,
                              double alpha_pred, double) {
    return alpha_pred;
  }
};

// Expands to ODE_sys, ODE_sys_functor__ and solve_ODE_sys inside this namespace, which keeps the
// generic names from clashing with those of another model. The integrator receives a
// default-constructed functor, so the functor has to remain stateless; parameters reach it as call
// arguments. The expansion ends with a function body, hence no semicolon.
CELL_POPULATION_FUNCTIONS(variant)

using Vellicor_model = cell_population::model<variant, ODE_sys_functor__>;

// Being inline, this non-const object can be defined in a header: translation units that include
// it share one map instead of causing duplicate definitions at link time. The enclosing namespace
// makes it separate from a map of the same name in another model.
inline cell_population::profile_map profiles__;

}  // namespace Vellicor_model_namespace

// Stands at global scope after the namespace has closed, and takes the namespace's name rather
// than the variant. The argument has to follow any renaming of the namespace, and the call has to
// stay below the declarations made there.
CELL_POPULATION_ODE_SYSTEMS(Vellicor_model_namespace)

#endif
