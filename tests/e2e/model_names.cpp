// Prints what the end-to-end tests need to know about a model, straight from
// the model object (not through the driver): its name, its output column names
// for the flag pairs the driver uses, and its compile information.
//
//   usage: MODEL_names DATA_FILE
//   line 1: model_name()
//   line 2: constrained_param_names(true, true), comma separated
//   line 3: constrained_param_names(false, false)
//   line 4: constrained_param_names(false, true)
//   line 5: unconstrained_param_names(false, false)
//   then:   model_compile_info(), one a line

#include <stan/io/dump.hpp>
#include <stan/io/json/json_data.hpp>
#include <stan/model/model_base.hpp>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

stan::model::model_base& new_model(stan::io::var_context& data_context,
                                   unsigned int seed, std::ostream* msg_stream);

namespace {
void print(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i)
    std::cout << (i ? "," : "") << names[i];
  std::cout << "\n";
}
}  // namespace

int main(int argc, const char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " DATA_FILE" << std::endl;
    return 2;
  }
  const std::string path = argv[1];
  std::ifstream in(path);
  if (!in) {
    std::cerr << "cannot open " << path << std::endl;
    return 2;
  }
  std::unique_ptr<stan::io::var_context> data;
  if (path.size() > 5 && path.substr(path.size() - 5) == ".json")
    data = std::make_unique<stan::json::json_data>(in);
  else
    data = std::make_unique<stan::io::dump>(in);
  stan::model::model_base& model = new_model(*data, 0, &std::cerr);
  std::cout << model.model_name() << "\n";
  for (auto flags : {std::make_pair(true, true), std::make_pair(false, false),
                     std::make_pair(false, true)}) {
    std::vector<std::string> names;
    model.constrained_param_names(names, flags.first, flags.second);
    print(names);
  }
  std::vector<std::string> unconstrained;
  model.unconstrained_param_names(unconstrained, false, false);
  print(unconstrained);
  for (const std::string& line : model.model_compile_info())
    std::cout << line << "\n";
  delete &model;
  return 0;
}
