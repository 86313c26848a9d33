#ifndef DRIVER_ENTRY_POINTS_HPP
#define DRIVER_ENTRY_POINTS_HPP

// The two functions of the program's model unit that the driver calls. They are
// defined by the model unit and bound when the program is linked.

#include <stan/io/var_context.hpp>
#include <stan/math/rev/core/profiling.hpp>
#include <stan/model/model_base.hpp>

#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

stan::model::model_base& new_model(stan::io::var_context& data_context,
                                   unsigned int seed, std::ostream* msg_stream);

std::map<std::pair<std::string, std::thread::id>, stan::math::profile_info>&
get_stan_profile_data();

#endif
