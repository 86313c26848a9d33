#include "command.hpp"

#include "argument_limits.hpp"
#include "arguments.hpp"
#include "entry_points.hpp"
#include "file_names.hpp"
#include "files.hpp"
#include "run_context.hpp"

#include <stan/callbacks/interrupt.hpp>
#include <stan/callbacks/stream_logger.hpp>
#include <stan/math/prim/core/init_threadpool_tbb.hpp>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace cmdstan {

namespace {

// The seed taken when none is given: milliseconds of the wall clock.
unsigned int clock_seed() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return static_cast<unsigned int>(ms);
}

enum class InitKind { Radius, File, Refused };

// A number in any form strtod reads (1e-320 and 0x1p-3 too) that is finite
// and >= 0 is the radius of the random initial values; a number that is not
// finite (inf, nan, 1e400) cannot be a radius and is refused; anything else,
// a negative number included, names an init file.
InitKind classify_init(const std::string& init, double& radius) {
  if (init.empty() || std::isspace(static_cast<unsigned char>(init[0])))
    return InitKind::File;
  char* end = nullptr;
  const double r = std::strtod(init.c_str(), &end);
  if (*end != '\0')
    return InitKind::File;
  if (!std::isfinite(r))
    return InitKind::Refused;
  if (r < 0)
    return InitKind::File;
  radius = r;
  return InitKind::Radius;
}

}  // namespace

int command(int argc, const char* argv[]) {
  const std::string program = argc > 0 ? argv[0] : "model";
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);

  ArgumentTree args;
  switch (args.parse(words, program, std::cout, std::cerr)) {
    case ArgumentTree::Outcome::Run: break;
    case ArgumentTree::Outcome::Help: return 0;
    case ArgumentTree::Outcome::Usage:
    case ArgumentTree::Outcome::Error: return 1;
  }

  const std::string init = args.get_string("init");
  double radius = 2;
  const InitKind init_kind = classify_init(init, radius);
  if (init_kind == InitKind::Refused) {
    std::cerr << init << " is not a valid value for \"init\"\n"
              << "  Valid values: a finite number >= 0 (the radius of the "
                 "random initial values) or the name of an init file\n"
              << "Failed to parse command arguments, cannot run model.\n";
    return 1;
  }
  const std::string init_file = init_kind == InitKind::File ? init : "";

  // The seed actually used is echoed; the value stays -1, so the echo still
  // marks it "(Default)".
  Argument& seed_arg = args.at("random.seed");
  unsigned int seed;
  if (seed_arg.int_value < 0) {
    seed = clock_seed();
    seed_arg.text = std::to_string(seed);
  } else {
    seed = static_cast<unsigned int>(seed_arg.int_value);
  }

  for (const std::string& line : args.echo_lines())
    std::cout << line << "\n";
  std::cout << std::endl;

  const std::string method = args.get_list("method");
  if (method == "sample")
    check_sample_arguments(args);
  check_argument_limits(args);
  check_file_names(args, init_file);

  stan::math::init_threadpool_tbb(
      static_cast<int>(args.get_int("num_threads")));

  const std::string data_file = args.get_string("data.file");
  std::shared_ptr<stan::io::var_context> data = read_var_context(data_file);
  // new_model hands over a heap object: it lives until the run returns.
  const std::unique_ptr<stan::model::model_base> owned_model(
      naming_out_of_memory(
          "constructing the model from data file \"" + data_file + "\"",
          [&] { return &new_model(*data, seed, &std::cout); }));
  stan::model::model_base& model = *owned_model;
  // After the data and the model, as CmdStan checks it.
  if (args.get_string("output.file").empty())
    throw std::invalid_argument("File output name must not be blank");

  stan::callbacks::stream_logger logger(std::cout, std::cout, std::cout,
                                        std::cerr, std::cerr);
  stan::callbacks::interrupt interrupt;

  RunContext ctx{args,
                 model,
                 logger,
                 interrupt,
                 seed,
                 static_cast<unsigned int>(args.get_int("id")),
                 init_file,
                 radius,
                 args.get_string("output.file"),
                 args.get_string("output.diagnostic_file"),
                 static_cast<int>(args.get_int("output.refresh")),
                 static_cast<int>(args.get_int("output.sig_figs"))};

  const int return_code
      = naming_out_of_memory("running method " + method, [&] {
          if (method == "sample")
            return run_sample(ctx);
          if (method == "optimize")
            return run_optimize(ctx);
          if (method == "variational")
            return run_variational(ctx);
          if (method == "diagnose")
            return run_diagnose(ctx);
          if (method == "generate_quantities")
            return run_generate_quantities(ctx);
          throw std::logic_error("unknown method " + method);
        });

  const auto& profiles = get_stan_profile_data();
  if (!profiles.empty())
    write_profile(args.get_string("output.profile_file"), profiles);

  std::cout.flush();
  return return_code == 0 ? 0 : 1;
}

}  // namespace cmdstan
