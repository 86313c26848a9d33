// The closed-form ODE sensitivities of the Ombrask model against the library's
// generic sensitivity system, bit for bit.
#include <gtest/gtest.h>

#include "Ombrask.hpp"
#include "sensitivity_test_support.hpp"

namespace {

CELL_POPULATION_SENSITIVITY_TESTS(Ombrask)

}  // namespace
