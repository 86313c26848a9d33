#ifndef DRIVER_INPUT_CHECKS_HPP
#define DRIVER_INPUT_CHECKS_HPP

// Checks of data, init and metric files that the library's readers would
// take silently although they are malformed, or could not parse safely, and
// the R dump reading that runs the checks on the way. Each takes the whole
// text of the file and throws std::invalid_argument naming the file (and the
// variable, where there is one).

#include <stan/io/var_context.hpp>

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string>

namespace cmdstan {

// Arrays and objects nested deeper than this are refused before the JSON
// reader, whose recursive parser takes time growing with the square of the
// depth and runs out of stack at some hundred thousand levels. No data of
// these models is nested deeper than 2.
constexpr int kMaxJsonNesting = 100;

// A sequence that the R dump reader would expand (a:b, integer(n),
// double(n), .Dim = a:b) may have at most this many values: as many as 1 GiB
// of doubles, the most a data file may hold.
constexpr size_t kMaxSequenceValues = size_t{1} << 27;

// Makes a JSON text safe and exact for the library's reader: refuses nesting
// deeper than kMaxJsonNesting and a number whose magnitude is beyond the
// largest double, and writes every number the reader would get wrong (zero
// with an exponent, many digits, values near the ends of the double range)
// in a form it reads exactly, so that each number is the value strtod gives
// for its text. A number without fraction or exponent of at most 18 digits
// is an integer and stays as written ("-0" is the integer 0).
void prepare_json_text(std::string& text, const std::string& path);

// The variables of an R dump text, read once by the library's reader,
// holding what stan::io::dump would hold. Refused first: a file that starts
// with a byte-order mark (the reader sees no variable at all) and a sequence
// too large to hold (or one the reader would count through without end);
// then, as the reader goes: a structure whose number of values is not the
// product of its .Dim, and text after the last assignment that is not an
// assignment (the reader stops there without a word).
std::shared_ptr<stan::io::var_context> read_r_dump(const std::string& text,
                                                   const std::string& path);

// A read-only stream buffer over a text that it does not copy; it behaves
// as std::stringbuf opened for reading does, telling positions included.
class TextBuffer : public std::streambuf {
 public:
  explicit TextBuffer(const std::string& text);

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
};

}  // namespace cmdstan

#endif
