#include "input_checks.hpp"

#include <stan/io/dump.hpp>
#include <stan/io/validate_dims.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace cmdstan {

TextBuffer::TextBuffer(const std::string& text) {
  // The buffer is only read: put back characters match what is there.
  char* begin = const_cast<char*>(text.data());
  setg(begin, begin, begin + text.size());
}

TextBuffer::pos_type TextBuffer::seekoff(off_type off,
                                         std::ios_base::seekdir dir,
                                         std::ios_base::openmode which) {
  const off_type size = egptr() - eback();
  const off_type base
      = dir == std::ios_base::beg ? 0
        : dir == std::ios_base::cur ? gptr() - eback()
                                    : size;
  const off_type target = base + off;
  if (!(which & std::ios_base::in) || target < 0 || target > size)
    return pos_type(off_type(-1));
  setg(eback(), eback() + target, egptr());
  return pos_type(target);
}

TextBuffer::pos_type TextBuffer::seekpos(pos_type pos,
                                         std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A long text quoted in a message: its start and "...".
std::string shortened(const std::string& text) {
  const size_t shown = 40;
  return text.size() <= shown ? text : text.substr(0, shown) + "...";
}

// ---------------------------------------------------------------------------
// JSON

// A number as the JSON grammar reads it from `begin`, as far as the parser
// gets: optional minus, integer part, optional fraction and exponent.
struct JsonNumber {
  size_t begin = 0;
  size_t end = 0;             // one past its last character
  bool complete = false;      // false: the parser fails inside it
  bool has_fraction = false;
  bool has_exponent = false;
  size_t integer_digits = 0;
  size_t fraction_digits = 0;
  size_t significant = 0;     // digits from the first nonzero to the last
  long long magnitude = 0;    // E in value = 0.d1d2... * 10^E, when nonzero
};

// Exponents are read up to this size: anything larger is as far out of the
// double range, and the arithmetic stays within long long.
constexpr long long kExponentCap = 1000000000000LL;

void count_significant(const std::string& t, size_t int_begin,
                       size_t frac_begin, long long exponent, JsonNumber& n) {
  const size_t total = n.integer_digits + n.fraction_digits;
  const auto digit = [&](size_t k) {
    return k < n.integer_digits ? t[int_begin + k]
                                : t[frac_begin + k - n.integer_digits];
  };
  size_t first = 0;
  while (first < total && digit(first) == '0')
    ++first;
  if (first == total)
    return;
  size_t last = total;
  while (digit(last - 1) == '0')
    --last;
  n.significant = last - first;
  n.magnitude = static_cast<long long>(n.integer_digits)
                - static_cast<long long>(first) + exponent;
}

JsonNumber scan_json_number(const std::string& t, size_t i) {
  JsonNumber n;
  n.begin = i;
  const size_t size = t.size();
  if (t[i] == '-')
    ++i;
  n.end = i;
  if (i >= size || !is_digit(t[i]))
    return n;  // -Infinity, or a stray minus
  const size_t int_begin = i;
  if (t[i] == '0')
    ++i;
  else
    while (i < size && is_digit(t[i]))
      ++i;
  n.integer_digits = i - int_begin;
  size_t frac_begin = i;
  if (i < size && t[i] == '.') {
    n.has_fraction = true;
    frac_begin = ++i;
    while (i < size && is_digit(t[i]))
      ++i;
    n.fraction_digits = i - frac_begin;
    n.end = i;
    if (n.fraction_digits == 0)
      return n;
  }
  long long exponent = 0;
  if (i < size && (t[i] == 'e' || t[i] == 'E')) {
    n.has_exponent = true;
    ++i;
    const bool minus = i < size && t[i] == '-';
    if (i < size && (t[i] == '-' || t[i] == '+'))
      ++i;
    const size_t exp_begin = i;
    while (i < size && is_digit(t[i])) {
      exponent = std::min(exponent * 10 + (t[i] - '0'), kExponentCap);
      ++i;
    }
    n.end = i;
    if (i == exp_begin)
      return n;
    if (minus)
      exponent = -exponent;
  }
  n.end = i;
  n.complete = true;
  count_significant(t, int_begin, frac_begin, exponent, n);
  return n;
}

// Whether the library's JSON reader (RapidJSON's full-precision conversion)
// gives exactly the value strtod gives. It does for integers that fit in 64
// bits (taken as integers), and for up to 17 significant digits well inside
// the normal range, where it converts exactly or correctly rounded. Outside
// that, measured: zero with an exponent or many fraction digits comes back
// as some tiny or huge number (0e300 as 1.45e281), values beyond the largest
// double as NaN or a sign-flipped subnormal, values far below the smallest
// subnormal as NaN, garbage or a crash (it indexes its table of powers out of
// bounds), more than 309 integer digits as "too big" whatever the exponent,
// and more than 19 significant digits near a rounding boundary one step off.
bool library_reads_exactly(const JsonNumber& n) {
  if (!n.has_fraction && !n.has_exponent)
    return n.integer_digits <= 18;
  if (n.significant == 0)
    return !n.has_exponent && n.fraction_digits <= 15;
  return n.significant <= 17 && n.end - n.begin <= 32 && n.magnitude >= -299
         && n.magnitude <= 300;
}

// A form of `x` that the library's reader takes as exactly `x`: 17
// significant digits, or a signed zero with a fraction; either is a real
// number to it, as the number it replaces.
std::string exact_json_number(double x) {
  if (x == 0)
    return std::signbit(x) ? "-0.0" : "0.0";
  char text[32];
  std::snprintf(text, sizeof text, "%.16e", x);
  return text;
}

std::string json_error(const std::string& path) {
  return "Error in JSON file \"" + path + "\": ";
}

[[noreturn]] void number_too_large(const std::string& path,
                                   const std::string& variable,
                                   const std::string& written, size_t offset) {
  const std::string where
      = variable.empty()
            ? "the number " + shortened(written) + " at offset "
                  + std::to_string(offset) + " is"
            : "variable " + variable + " holds " + shortened(written)
                  + ", a number";
  throw std::invalid_argument(json_error(path) + where
                              + " beyond the range of a double (largest "
                                "magnitude 1.7976931348623157e+308)");
}

size_t skip_space(const std::string& t, size_t i) {
  while (i < t.size() && is_space(t[i]))
    ++i;
  return i;
}

}  // namespace

void prepare_json_text(std::string& text, const std::string& path) {
  std::string rewritten;  // the text up to `copied`, once a number changed
  size_t copied = 0;
  int depth = 0;
  std::string variable;  // the last key of the outer object
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      const size_t begin = ++i;
      while (i < text.size() && text[i] != '"')
        i += text[i] == '\\' ? 2 : 1;  // an escaped quote does not end it
      const size_t end = std::min(i, text.size());
      ++i;
      if (depth == 1 && skip_space(text, i) < text.size()
          && text[skip_space(text, i)] == ':')
        variable = text.substr(begin, std::min<size_t>(end - begin, 100));
      continue;
    }
    if (c == '-' || is_digit(c)) {
      const JsonNumber n = scan_json_number(text, i);
      if (n.complete && !library_reads_exactly(n)) {
        const std::string written = text.substr(n.begin, n.end - n.begin);
        const double x = std::strtod(written.c_str(), nullptr);
        if (std::isinf(x))
          number_too_large(path, variable, written, n.begin);
        rewritten.append(text, copied, n.begin - copied);
        rewritten += exact_json_number(x);
        copied = n.end;
      }
      i = std::max(n.end, i + 1);
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > kMaxJsonNesting)
        throw std::invalid_argument(
            json_error(path) + "arrays and objects are nested more than "
            + std::to_string(kMaxJsonNesting) + " levels deep (at offset "
            + std::to_string(i) + ")");
    } else if (c == ']' || c == '}') {
      // A stray closing bracket is the parser's to report.
      depth = std::max(depth - 1, 0);
    }
    ++i;
  }
  if (copied == 0)
    return;
  rewritten.append(text, copied, std::string::npos);
  text.swap(rewritten);
}

namespace {

// ---------------------------------------------------------------------------
// R dump

std::string r_dump_error(const std::string& path) {
  return "Error reading R dump file \"" + path + "\": ";
}

size_t line_of(const std::string& text, size_t offset) {
  return 1 + std::count(text.begin(), text.begin() + offset, '\n');
}

// An integer next to a ':' or inside integer(...), gathered as the reader
// gathers one: digits with any white space between them.
struct Operand {
  size_t begin = 0;  // of the text, sign included
  size_t end = 0;
  bool found = false;
  bool negative = false;
  bool saturated = false;  // more than 64 bits: the reader refuses it
  unsigned long long value = 0;
};

void add_digit(Operand& o, char d) {
  const unsigned long long digit = static_cast<unsigned long long>(d - '0');
  if (o.value > (ULLONG_MAX - digit) / 10)
    o.saturated = true;
  else
    o.value = o.value * 10 + digit;
}

Operand operand_after(const std::string& t, size_t i) {
  Operand o;
  i = skip_space(t, i);
  o.begin = i;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
    o.negative = t[i] == '-';
    i = skip_space(t, i + 1);
  }
  for (size_t j = i; j < t.size() && (is_digit(t[j]) || is_space(t[j])); ++j)
    if (is_digit(t[j])) {
      add_digit(o, t[j]);
      o.found = true;
      o.end = j + 1;
    }
  return o;
}

Operand operand_before(const std::string& t, size_t colon) {
  Operand o;
  size_t i = colon;
  while (i > 0 && is_space(t[i - 1]))
    --i;
  o.end = i;
  if (i > 0 && (t[i - 1] == 'L' || t[i - 1] == 'l'))
    --i;  // 5L
  size_t first = i;
  for (size_t j = i; j > 0 && (is_digit(t[j - 1]) || is_space(t[j - 1])); --j)
    if (is_digit(t[j - 1]))
      first = j - 1;
  if (first == i)
    return o;
  o.found = true;
  for (size_t j = first; j < i; ++j)
    if (is_digit(t[j]))
      add_digit(o, t[j]);
  o.begin = first;
  size_t s = first;
  while (s > 0 && is_space(t[s - 1]))
    --s;
  // A minus that is not the one of "<-" is the sign.
  const bool arrow = s > 1 && t[s - 1] == '-' && t[s - 2] == '<';
  if (s > 0 && (t[s - 1] == '+' || t[s - 1] == '-') && !arrow) {
    o.negative = t[s - 1] == '-';
    o.begin = s - 1;
  }
  return o;
}

// The values of start:end, an int sequence (the values) or a size_t one
// (.Dim); `endless` when the reader's loop would not stop at its end (an int
// counted up to the largest int, a size_t down to 0 or up to the largest).
struct Sequence {
  unsigned long long length = 0;  // as many as 2^64 - 1
  bool endless = false;
};

Sequence sequence_of(const Operand& start, const Operand& end, bool dims) {
  if (dims) {
    const unsigned long long s = start.value, e = end.value;
    if (s < e)
      return {e - s == ULLONG_MAX ? ULLONG_MAX : e - s + 1, e == ULLONG_MAX};
    return {s - e == ULLONG_MAX ? ULLONG_MAX : s - e + 1, e == 0};
  }
  const long long s = start.negative ? -static_cast<long long>(start.value)
                                     : static_cast<long long>(start.value);
  const long long e = end.negative ? -static_cast<long long>(end.value)
                                   : static_cast<long long>(end.value);
  if (s <= e)
    return {static_cast<unsigned long long>(e - s) + 1, e == INT_MAX};
  return {static_cast<unsigned long long>(s - e) + 1, false};
}

// The values the reader would take: an int sequence must hold ints, a .Dim
// sequence unsigned sizes; anything else the reader refuses itself.
bool reader_takes(const Operand& o, bool dims) {
  if (!o.found || o.saturated)
    return false;
  return dims ? !o.negative : o.value <= INT_MAX;
}

struct SequenceCheck {
  const std::string& text;
  const std::string& path;
  std::string variable;

  [[noreturn]] void refuse(size_t begin, size_t end,
                           const std::string& why) const {
    const std::string where
        = variable.empty() ? "line " + std::to_string(line_of(text, begin))
                           : "variable " + variable;
    throw std::invalid_argument(r_dump_error(path) + where + ": the sequence "
                                + shortened(text.substr(begin, end - begin))
                                + " " + why);
  }

  static std::string too_many(unsigned long long length) {
    return "has " + std::to_string(length) + " values, more than the "
           + std::to_string(kMaxSequenceValues) + " a sequence may hold";
  }

  // start:end, in the values or after ".Dim =".
  void check_range(size_t colon) const {
    const Operand start = operand_before(text, colon);
    const Operand end = operand_after(text, colon + 1);
    size_t before = start.begin;
    while (before > 0 && is_space(text[before - 1]))
      --before;
    const bool dims = before > 0 && text[before - 1] == '=';
    if (!reader_takes(start, dims) || !reader_takes(end, dims))
      return;
    const Sequence sequence = sequence_of(start, end, dims);
    if (sequence.length > kMaxSequenceValues)
      refuse(start.begin, end.end, too_many(sequence.length));
    if (sequence.endless)
      refuse(start.begin, end.end,
             "ends at " + text.substr(end.begin, end.end - end.begin)
                 + ", which the R dump reader cannot count to");
  }

  // integer(n) and double(n): n zeros.
  void check_zeros(size_t paren) const {
    size_t word_end = paren;
    while (word_end > 0 && is_space(text[word_end - 1]))
      --word_end;
    size_t begin = word_end;
    for (const std::string word : {"integer", "double"})
      if (word_end >= word.size()
          && text.compare(word_end - word.size(), word.size(), word) == 0)
        begin = word_end - word.size();
    if (begin == word_end)
      return;
    const Operand n = operand_after(text, paren + 1);
    if (!reader_takes(n, false) || n.negative)
      return;
    const size_t close = text.find(')', n.end);
    if (n.value > kMaxSequenceValues)
      refuse(begin, close == std::string::npos ? n.end : close + 1,
             too_many(n.value));
  }
};

// The name assigned by the "<-" at `arrow`.
std::string name_before(const std::string& t, size_t arrow) {
  size_t end = arrow;
  while (end > 0 && is_space(t[end - 1]))
    --end;
  if (end > 0 && (t[end - 1] == '"' || t[end - 1] == '\''))
    --end;
  size_t begin = end;
  while (begin > 0 && end - begin < 100
         && (std::isalnum(static_cast<unsigned char>(t[begin - 1]))
             || t[begin - 1] == '_' || t[begin - 1] == '.'))
    --begin;
  return t.substr(begin, end - begin);
}

// Refuses a sequence the reader would expand into more values than can be
// held, or count through without end (an int sequence ending at the largest
// int, a .Dim sequence counting down to 0): the reader fills its vectors
// before anything could stop it.
void check_r_dump_sequences(const std::string& text, const std::string& path) {
  SequenceCheck check{text, path, ""};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '-')
      check.variable = name_before(text, i);
    else if (text[i] == ':')
      check.check_range(i);
    else if (text[i] == '(')
      check.check_zeros(i);
  }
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

// The variables of an R dump file, kept as stan::io::dump keeps them: the
// last assignment of a name wins among the int and among the real values;
// a name with both answers as real.
class RDumpContext final : public stan::io::var_context {
 public:
  void add(stan::io::dump_reader& reader) {
    if (reader.is_int())
      vars_i_[reader.name()] = {reader.int_values(), reader.dims()};
    else
      vars_r_[reader.name()] = {reader.double_values(), reader.dims()};
  }

  bool contains_r(const std::string& name) const override {
    return vars_r_.count(name) > 0 || contains_i(name);
  }
  bool contains_i(const std::string& name) const override {
    return vars_i_.count(name) > 0;
  }
  std::vector<double> vals_r(const std::string& name) const override {
    const auto r = vars_r_.find(name);
    if (r != vars_r_.end())
      return r->second.first;
    const auto i = vars_i_.find(name);
    if (i != vars_i_.end())
      return {i->second.first.begin(), i->second.first.end()};
    return {};
  }
  std::vector<std::complex<double>> vals_c(
      const std::string& name) const override {
    const std::vector<double> values = vals_r(name);
    std::vector<std::complex<double>> pairs;
    for (size_t k = 0; k + 1 < values.size(); k += 2)
      pairs.emplace_back(values[k], values[k + 1]);
    return pairs;
  }
  std::vector<size_t> dims_r(const std::string& name) const override {
    const auto r = vars_r_.find(name);
    if (r != vars_r_.end())
      return r->second.second;
    return dims_i(name);
  }
  std::vector<int> vals_i(const std::string& name) const override {
    const auto i = vars_i_.find(name);
    return i != vars_i_.end() ? i->second.first : std::vector<int>();
  }
  std::vector<size_t> dims_i(const std::string& name) const override {
    const auto i = vars_i_.find(name);
    return i != vars_i_.end() ? i->second.second : std::vector<size_t>();
  }
  void names_r(std::vector<std::string>& names) const override {
    names.clear();
    for (const auto& var : vars_r_)
      names.push_back(var.first);
  }
  void names_i(std::vector<std::string>& names) const override {
    names.clear();
    for (const auto& var : vars_i_)
      names.push_back(var.first);
  }
  void validate_dims(const std::string& stage, const std::string& name,
                     const std::string& base_type,
                     const std::vector<size_t>& dims_declared) const override {
    stan::io::validate_dims(*this, stage, name, base_type, dims_declared);
  }

 private:
  template <typename T>
  using Values = std::map<std::string,
                          std::pair<std::vector<T>, std::vector<size_t>>>;
  Values<double> vars_r_;
  Values<int> vars_i_;
};

}  // namespace

std::shared_ptr<stan::io::var_context> read_r_dump(const std::string& text,
                                                   const std::string& path) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    throw std::invalid_argument(r_dump_error(path)
                                + "it starts with a UTF-8 byte-order mark; "
                                  "save it without one");
  check_r_dump_sequences(text, path);

  // The library's reader, run as stan::io::dump runs it: the stream is not
  // cleared between variables, so it stops where that would stop.
  TextBuffer buffer(text);
  std::istream in(&buffer);
  stan::io::dump_reader reader(in);
  auto context = std::make_shared<RDumpContext>();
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
    context->add(reader);
    last_name = reader.name();
    end_of_last = static_cast<size_t>(
        buffer.pubseekoff(0, std::ios_base::cur, std::ios_base::in));
  }
  const size_t rest = text.find_first_not_of(" \t\r\n\f\v", end_of_last);
  if (rest == std::string::npos)
    return context;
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
