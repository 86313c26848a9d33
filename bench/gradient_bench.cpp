// Times one evaluation of the log density with its gradient at the parameter
// values the example data were drawn from.
//   gradient_bench DATA.json INIT.json [repetitions]
#include <stan/io/json/json_data.hpp>
#include <stan/model/log_prob_grad.hpp>
#include <stan/model/model_base.hpp>

#include <chrono>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

stan::model::model_base& new_model(stan::io::var_context& data_context,
                                   unsigned int seed, std::ostream* msg_stream);

namespace {
stan::json::json_data read_json(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot open " + path);
  }
  return stan::json::json_data(in);
}
}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::cerr << "usage: gradient_bench DATA.json INIT.json [repetitions]\n";
    return 1;
  }
  const int repetitions = argc > 3 ? std::stoi(argv[3]) : 200;
  stan::json::json_data data = read_json(argv[1]);
  stan::json::json_data init = read_json(argv[2]);
  stan::model::model_base& model = new_model(data, 0, &std::cerr);

  std::vector<int> params_i;
  std::vector<double> params_r;
  model.transform_inits(init, params_i, params_r, &std::cerr);
  std::vector<double> gradient;
  double lp = stan::model::log_prob_grad<true, true>(model, params_r, params_i,
                                                     gradient, &std::cerr);

  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < repetitions; ++k) {
    lp = stan::model::log_prob_grad<true, true>(model, params_r, params_i,
                                                gradient, &std::cerr);
  }
  const std::chrono::duration<double, std::micro> elapsed
      = std::chrono::steady_clock::now() - start;

  std::cout << std::setprecision(17) << "model " << model.model_name()
            << "\nlog density (propto, jacobian) " << lp << "\ngradient";
  for (double g : gradient) {
    std::cout << ' ' << g;
  }
  std::cout << std::setprecision(4) << "\nmicroseconds per gradient evaluation "
            << elapsed.count() / repetitions << " (" << repetitions
            << " repetitions)\n";
  delete &model;
  return 0;
}
