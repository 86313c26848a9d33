// Times the log density at given parameter values, with its gradient and as
// a plain value (what variational inference's ELBO and the output rows pay),
// for the model as built (closed-form ODE systems) and for the same model on
// the library's generic systems, and prints the times and their ratios. The
// two paths are timed in alternating rounds; each time is the median over the
// rounds, and each ratio the median of the rounds' ratios, so a busy machine
// disturbs both paths alike.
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
    ns::variant, cell_population::generic_ode_systems<ns::ODE_sys_functor__>>;

stan::json::json_data read_json(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot open " + path);
  }
  return stan::json::json_data(in);
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size()
         && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The log density and its gradient, as the samplers ask for them.
struct gradient_evaluation {
  template <typename Model>
  static std::vector<double> run(const Model& model,
                                 std::vector<double> params_r) {
    std::vector<int> params_i;
    std::vector<double> gradient;
    const double lp = stan::model::log_prob_grad<true, true>(
        model, params_r, params_i, gradient, &std::cerr);
    gradient.insert(gradient.begin(), lp);
    return gradient;
  }
};

// The log density alone with plain values, as the ELBO asks for it.
struct value_evaluation {
  template <typename Model>
  static std::vector<double> run(const Model& model,
                                 const std::vector<double>& params_r) {
    Eigen::VectorXd u = Eigen::Map<const Eigen::VectorXd>(params_r.data(),
                                                          params_r.size());
    return {model.template log_prob<false, true>(u, &std::cerr)};
  }
};

// Microseconds per evaluation over `repetitions` evaluations. Kept out of
// line, one instance per path and kind, so that a profiler can select one.
template <typename Evaluation, typename Model>
[[gnu::noinline]] double time_per_evaluation(const Model& model,
                                             const std::vector<double>& params_r,
                                             int repetitions) {
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < repetitions; ++k) {
    Evaluation::run(model, params_r);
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

struct timing {
  double closed_form_us;
  double generic_us;
  double ratio;  // generic over closed form, the median over the rounds
};

template <typename Evaluation>
timing time_both(const closed_form_model& closed_form,
                 const generic_model& generic,
                 const std::vector<double>& params_r, int repetitions,
                 int rounds) {
  std::vector<double> closed_form_us, generic_us, ratios;
  for (int r = 0; r < rounds; ++r) {
    closed_form_us.push_back(time_per_evaluation<Evaluation>(
        closed_form, params_r, repetitions));
    generic_us.push_back(
        time_per_evaluation<Evaluation>(generic, params_r, repetitions));
    ratios.push_back(generic_us.back() / closed_form_us.back());
  }
  return {median(closed_form_us), median(generic_us), median(ratios)};
}

void print(const char* what, const timing& t) {
  std::cout << std::setprecision(4) << "microseconds per " << what
            << ": closed form " << t.closed_form_us << ", generic "
            << t.generic_us << ", ratio " << t.ratio << "\n";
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
  const std::vector<double> gradient
      = gradient_evaluation::run(closed_form, params_r);
  const std::vector<double> value = value_evaluation::run(closed_form, params_r);
  const bool same
      = same_bits(gradient, gradient_evaluation::run(generic, params_r))
        && same_bits(value, value_evaluation::run(generic, params_r));

  std::cout << std::setprecision(17) << "model " << closed_form.model_name()
            << "\nlog density (propto, jacobian) " << gradient[0]
            << "\ngradient";
  for (std::size_t k = 1; k < gradient.size(); ++k) {
    std::cout << ' ' << gradient[k];
  }
  std::cout << "\nlog density (jacobian) " << value[0]
            << "\nclosed form and generic paths agree bit for bit: "
            << (same ? "yes" : "NO") << "\nmedian of " << rounds
            << " rounds of " << repetitions << " evaluations\n";
  print("gradient evaluation",
        time_both<gradient_evaluation>(closed_form, generic, params_r,
                                       repetitions, rounds));
  print("value-only evaluation",
        time_both<value_evaluation>(closed_form, generic, params_r,
                                    repetitions, rounds));
  return same ? 0 : 1;
}
