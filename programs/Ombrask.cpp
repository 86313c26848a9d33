// The Ombrask program's model unit: the entry points through which the
// driver builds the model and reads its profiling data.
#include "Ombrask.hpp"

stan::model::model_base& new_model(stan::io::var_context& data_context,
                                   unsigned int seed,
                                   std::ostream* msg_stream) {
  return *new Ombrask_model_namespace::Ombrask_model(data_context, seed,
                                                       msg_stream);
}

cell_population::profile_map& get_stan_profile_data() {
  return Ombrask_model_namespace::profiles__;
}
