// The Vellicor program's model unit: the entry points through which the
// driver builds the model and reads its profiling data.
#include "Vellicor.hpp"

stan::model::model_base& new_model(stan::io::var_context& data_context,
                                   unsigned int seed,
                                   std::ostream* msg_stream) {
  return *new Vellicor_model_namespace::Vellicor_model(data_context, seed,
                                                       msg_stream);
}

cell_population::profile_map& get_stan_profile_data() {
  return Vellicor_model_namespace::profiles__;
}
