// Times one evaluation of the log density with its gradient at given
// parameter values, for the model as built (closed-form ODE sensitivities)
// and for the same model on the library's generic sensitivity system, and
// prints both times and their ratio. The two paths are timed in alternating
// rounds and each time is the median over the rounds, so a busy machine
// disturbs both alike.
//   gradient_bench_<model> DATA.json INIT.json [repetitions] [rounds]
#include MODEL_HEADER

#include <stan/io/json/json_data.hpp>
#include <stan/model/log_prob_grad.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace ns = MODEL_NAMESPACE;
using closed_form_model = cell_population::model<ns::variant, ns::ODE_sys_functor__>;
using generic_model = cell_population::model<
    ns::variant, cell_population::generic_sensitivities<ns::ODE_sys_functor__>>;

stan::json::json_data read_json(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot open " + path);
  }
  return stan::json::json_data(in);
}

struct evaluation {
  double lp;
  std::vector<double> gradient;

  bool same_bits(const evaluation& other) const {
    return std::memcmp(&lp, &other.lp, sizeof lp) == 0
           && gradient.size() == other.gradient.size()
           && std::memcmp(gradient.data(), other.gradient.data(),
                          gradient.size() * sizeof(double))
                  == 0;
  }
};

evaluation evaluate(const stan::model::model_base& model,
                    std::vector<double> params_r) {
  std::vector<int> params_i;
  evaluation e;
  e.lp = stan::model::log_prob_grad<true, true>(model, params_r, params_i,
                                                e.gradient, &std::cerr);
  return e;
}

// Microseconds per gradient over `repetitions` evaluations.
double time_per_gradient(const stan::model::model_base& model,
                         const std::vector<double>& params_r, int repetitions) {
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < repetitions; ++k) {
    evaluate(model, params_r);
  }
  const std::chrono::duration<double, std::micro> elapsed
      = std::chrono::steady_clock::now() - start;
  return elapsed.count() / repetitions;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0]
              << " DATA.json INIT.json [repetitions] [rounds]\n";
    return 1;
  }
  const int repetitions = argc > 3 ? std::stoi(argv[3]) : 200;
  const int rounds = argc > 4 ? std::stoi(argv[4]) : 7;
  stan::json::json_data data = read_json(argv[1]);
  stan::json::json_data init = read_json(argv[2]);
  const closed_form_model closed_form(data, 0, &std::cerr);
  const generic_model generic(data, 0, &std::cerr);

  std::vector<int> params_i;
  std::vector<double> params_r;
  closed_form.transform_inits(init, params_i, params_r, &std::cerr);
  const evaluation e = evaluate(closed_form, params_r);
  const bool same = e.same_bits(evaluate(generic, params_r));

  std::vector<double> closed_form_us, generic_us;
  for (int r = 0; r < rounds; ++r) {
    closed_form_us.push_back(
        time_per_gradient(closed_form, params_r, repetitions));
    generic_us.push_back(time_per_gradient(generic, params_r, repetitions));
  }
  const double closed_form_time = median(closed_form_us);
  const double generic_time = median(generic_us);

  std::cout << std::setprecision(17) << "model " << closed_form.model_name()
            << "\nlog density (propto, jacobian) " << e.lp << "\ngradient";
  for (double g : e.gradient) {
    std::cout << ' ' << g;
  }
  std::cout << "\nclosed form and generic paths agree bit for bit: "
            << (same ? "yes" : "NO") << std::setprecision(4)
            << "\nmicroseconds per gradient evaluation (median of " << rounds
            << " rounds of " << repetitions << "): closed form "
            << closed_form_time << ", generic " << generic_time
            << ", ratio " << generic_time / closed_form_time << "\n";
  return same ? 0 : 1;
}
