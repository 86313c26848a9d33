// The closed-form ODE systems of the Vellicor model against the library's generic
// systems, bit for bit.
#include <gtest/gtest.h>

#include "Vellicor.hpp"
#include "closed_form_test_support.hpp"

namespace {

CELL_POPULATION_CLOSED_FORM_TESTS(Vellicor)

}  // namespace
