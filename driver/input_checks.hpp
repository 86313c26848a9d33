#ifndef DRIVER_INPUT_CHECKS_HPP
#define DRIVER_INPUT_CHECKS_HPP

// Checks of data, init and metric files that the library's readers would
// take silently although they are malformed, or could not parse safely. Each
// takes the whole text of the file and throws std::invalid_argument naming
// the file (and the variable, where there is one).

#include <string>

namespace cmdstan {

// Arrays and objects nested deeper than this are refused before the JSON
// reader, whose recursive parser takes time growing with the square of the
// depth and runs out of stack at some hundred thousand levels. No data of
// these models is nested deeper than 2.
constexpr int kMaxJsonNesting = 100;

void check_json_nesting(const std::string& text, const std::string& path);

// Refuses an R dump file that starts with a byte-order mark (the reader
// sees no variable at all), a structure whose number of values is not the
// product of its .Dim, and text after the last assignment that is not an
// assignment (the reader stops there without a word).
void check_r_dump(const std::string& text, const std::string& path);

}  // namespace cmdstan

#endif
