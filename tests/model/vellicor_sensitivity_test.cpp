// The closed-form ODE sensitivities of the Vellicor model against the library's
// generic sensitivity system, bit for bit.
#include <gtest/gtest.h>

#include "Vellicor.hpp"
#include "sensitivity_test_support.hpp"

namespace {

CELL_POPULATION_SENSITIVITY_TESTS(Vellicor)

}  // namespace
