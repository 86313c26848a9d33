#ifndef MODEL_TEST_SUPPORT_HPP
#define MODEL_TEST_SUPPORT_HPP

// Small helpers shared by the model tests: data contexts from JSON text, the
// example data and parameter values, and capture of exception texts.

#include <stan/io/json/json_data.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace model_test {

// A data context holding the variables of the given JSON text.
inline stan::json::json_data json_context(const std::string& json_text) {
  std::istringstream in(json_text);
  return stan::json::json_data(in);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    return "";
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string example_path(const std::string& file) {
  return std::string(EXAMPLES_DIR) + "/" + file;
}

// examples/example.data.json: 10 data times, 27 and 18 observations, 30
// prediction times.
inline stan::json::json_data example_data() {
  return json_context(read_file(example_path("example.data.json")));
}

// The 11 parameter names in the order of the unconstrained vector.
inline const std::vector<std::string>& parameter_names() {
  static const std::vector<std::string> names
      = {"alpha",       "beta", "mu",     "delta",  "lambda_WT", "lambda_N2KO",
         "nu",          "M0N2", "sigma1", "sigma2", "sigma3"};
  return names;
}

// examples/example.truth.json on the constrained scale, in parameter order.
inline std::vector<double> example_truth() {
  stan::json::json_data truth
      = json_context(read_file(example_path("example.truth.json")));
  std::vector<double> values;
  for (const std::string& name : parameter_names()) {
    values.push_back(truth.vals_r(name).at(0));
  }
  return values;
}

// Frees constrained values given in parameter order: log(x), and
// log(x - lambda_WT) for lambda_N2KO.
inline std::vector<double> unconstrained(const std::vector<double>& x) {
  std::vector<double> u(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    u[k] = (k == 5) ? std::log(x[5] - x[4]) : std::log(x[k]);
  }
  return u;
}

// Runs f and returns the text of the exception it throws. The test fails if
// nothing is thrown or the exception's dynamic type is not exactly E.
template <typename E, typename F>
std::string thrown_message(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    EXPECT_TRUE(typeid(e) == typeid(E))
        << "thrown type " << typeid(e).name() << ", expected "
        << typeid(E).name() << "; text: " << e.what();
    return e.what();
  }
  ADD_FAILURE() << "no exception thrown";
  return "";
}

}  // namespace model_test

#endif
