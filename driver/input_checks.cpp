#include "input_checks.hpp"

#include <stan/io/dump.hpp>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace cmdstan {

void check_json_nesting(const std::string& text, const std::string& path) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character cannot end the string
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonNesting)
        throw std::invalid_argument(
            "Error in JSON file \"" + path + "\": arrays and objects are "
            "nested more than " + std::to_string(kMaxJsonNesting)
            + " levels deep (at offset " + std::to_string(i) + ")");
    } else if (c == ']' || c == '}') {
      // A stray closing bracket is the parser's to report.
      depth = std::max(depth - 1, 0);
    }
  }
}

namespace {

std::string r_dump_error(const std::string& path) {
  return "Error reading R dump file \"" + path + "\": ";
}

// Whether `count` values fill an array of dimensions `dims` exactly (no
// dimensions: a single value).
bool fills_dims(const std::vector<size_t>& dims, size_t count) {
  size_t needed = 1;
  for (size_t d : dims) {
    if (d == 0)
      return count == 0;
    if (needed > count / d)
      return false;
    needed *= d;
  }
  return needed == count;
}

std::string dims_text(const std::vector<size_t>& dims) {
  std::string s = "c(";
  for (size_t i = 0; i < dims.size(); ++i)
    s += (i ? ", " : "") + std::to_string(dims[i]);
  return s + ")";
}

size_t line_of(const std::string& text, size_t offset) {
  return 1 + std::count(text.begin(), text.begin() + offset, '\n');
}

}  // namespace

void check_r_dump(const std::string& text, const std::string& path) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    throw std::invalid_argument(r_dump_error(path)
                                + "it starts with a UTF-8 byte-order mark; "
                                  "save it without one");

  // The library's own reader, run over the text once more to see what it
  // returns for each variable and where it stops.
  std::istringstream in(text);
  stan::io::dump_reader reader(in);
  std::string last_name;
  size_t end_of_last = 0;
  while (reader.next()) {
    const size_t count = reader.is_int() ? reader.int_values().size()
                                         : reader.double_values().size();
    if (!fills_dims(reader.dims(), count))
      throw std::invalid_argument(
          r_dump_error(path) + "variable " + reader.name() + " has "
          + std::to_string(count) + " values, which does not match its "
          "dimensions .Dim = " + dims_text(reader.dims()));
    last_name = reader.name();
    in.clear();  // at the end of the text the reader leaves eof set
    end_of_last = static_cast<size_t>(in.tellg());
  }
  const size_t rest = text.find_first_not_of(" \t\r\n\f\v", end_of_last);
  if (rest == std::string::npos)
    return;
  const size_t line_end = text.find('\n', rest);
  const std::string line = text.substr(
      rest,
      std::min<size_t>(
          40, (line_end == std::string::npos ? text.size() : line_end) - rest));
  throw std::invalid_argument(
      r_dump_error(path) + "line " + std::to_string(line_of(text, rest))
      + " (\"" + line + "\") is not an assignment"
      + (last_name.empty() ? std::string()
                           : ", after the variable " + last_name));
}

}  // namespace cmdstan
