#include "fitted_params.hpp"

#include "files.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <stdexcept>

namespace cmdstan {

namespace {

// The sampler's own columns in front of the model's, one list per sampler:
// NUTS, static HMC, fixed_param.
const std::vector<std::vector<std::string>> kSamplerLayouts = {
    {"lp__", "accept_stat__", "stepsize__", "treedepth__", "n_leapfrog__",
     "divergent__", "energy__"},
    {"lp__", "accept_stat__", "stepsize__", "int_time__", "energy__"},
    {"lp__", "accept_stat__"},
};
// Compared with the result of first_param_column, so it is the number of columns in the
// fixed_param list and must change with it.
const size_t kFixedParamLayout = 2;

// The sample settings of the header that fix the number of draws, with the
// values the sampler can have written.
struct SettingRange {
  const char* name;
  long long min;
  long long max;
};
// thin starts at 1 because expected_draws divides by it.
const SettingRange kDrawSettings[] = {{"num_samples", 0, 2147483647},
                                      {"num_warmup", 0, 2147483647},
                                      {"save_warmup", 0, 1},
                                      {"thin", 1, 2147483647}};

// Bounds of what is read, so that no file (a pipe that never ends, one
// endless line) is read without end. A draw of these models is a few
// kilobytes and the sampler's comments a few more; a fit holds as many draws
// as its header says, or, when the header does not say, at most
// kMaxUnannouncedValues parameter values (2 GiB).
constexpr size_t kMaxLineBytes = size_t{1} << 24;
constexpr size_t kMaxCommentBytes = size_t{1} << 26;
constexpr size_t kMaxUnannouncedValues = size_t{1} << 28;

// For an all-blank string `first` is the end and `last` the beginning, hence the order test before
// the copy.
std::string trim(const std::string& s) {
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  auto first = std::find_if_not(s.begin(), s.end(), space);
  auto last = std::find_if_not(s.rbegin(), s.rend(), space).base();
  return first < last ? std::string(first, last) : std::string();
}

bool is_blank(const std::string& line) {
  return trim(line).empty();
}

// Empty fields are kept, so "a,,b" gives three and a trailing comma adds an empty last one. This
// lets read_row notice missing values by count or by content.
std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    fields.push_back(trim(line.substr(start, comma - start)));
    if (comma == std::string::npos)
      return fields;
    start = comma + 1;
  }
}

// A cell as a message shows it: control characters (a NUL byte) escaped.
std::string shown_cell(const std::string& cell) {
  std::string shown;
  for (const char c : cell) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u == 0) {
      shown += "\\0";
    } else if (u < 0x20 || u == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown;
}

class FittedFile {
 public:
  FittedFile(const std::string& path,
             const std::vector<std::string>& param_names)
      : path_(path),
        param_names_(param_names),
        in_(open_input_file(path)),
        buffer_(kMaxLineBytes + 1) {}

  Eigen::MatrixXd read(std::ostream& notes) {
    read_header();
    const size_t first = first_param_column();
    const long long expected = expected_draws(first);
    std::vector<double> values;
    size_t draws = 0;
    std::string line;
    while (next_line(line)) {
      if (take_comment(line))
        continue;
      ++draws;
      if (expected >= 0 && static_cast<long long>(draws) > expected)
        mismatch(first, expected,
                 "more (draw " + std::to_string(draws) + " is on line "
                     + std::to_string(line_number_) + ")");
      if (expected < 0
          && values.size() + param_names_.size() > kMaxUnannouncedValues)
        bad_row(draws, "the file holds more than "
                           + std::to_string(kMaxUnannouncedValues)
                           + " parameter values, and its header does not "
                             "say how many draws it holds");
      read_row(line, draws, first, values);
    }
    check_input_read(in_, path_);
    // A fit that was stopped holds fewer whole draws than announced.
    if (draws > 0 && static_cast<long long>(draws) < expected)
      notes << "fitted_params csv file \"" << path_ << "\" holds " << draws
            << " of the " << expected << " draws its header announces ("
            << settings_text(first) << "); the " << draws
            << " draws are used." << std::endl;
    const Eigen::Index cols = static_cast<Eigen::Index>(param_names_.size());
    Eigen::MatrixXd matrix(static_cast<Eigen::Index>(draws), cols);
    for (size_t i = 0; i < values.size(); ++i)
      matrix(static_cast<Eigen::Index>(i) / cols,
             static_cast<Eigen::Index>(i) % cols)
          = values[i];
    return matrix;
  }

 private:
  // The next line, without its line break; at the end of the file without
  // one, in_.eof() is set, as std::getline sets it.
  bool next_line(std::string& line) {
    in_.getline(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    const size_t extracted = static_cast<size_t>(in_.gcount());
    if (extracted == 0)
      return false;
    ++line_number_;
    if (in_.fail() && !in_.eof() && !in_.bad())
      throw std::invalid_argument(
          "Error reading fitted_params csv file \"" + path_ + "\": line "
          + std::to_string(line_number_) + " is longer than "
          + std::to_string(kMaxLineBytes) + " bytes");
    line.assign(buffer_.data(), in_.eof() ? extracted : extracted - 1);
    return true;
  }

  // Whether the line is a comment or blank line, counting it against
  // kMaxCommentBytes.
  bool take_comment(const std::string& line) {
    if (!is_blank(line) && line[0] != '#')
      return false;
    comment_bytes_ += line.size() + 1;
    if (comment_bytes_ > kMaxCommentBytes)
      throw std::invalid_argument(
          "Error reading fitted_params csv file \"" + path_
          + "\": its comment and blank lines hold more than "
          + std::to_string(kMaxCommentBytes) + " bytes (at line "
          + std::to_string(line_number_) + ")");
    return true;
  }

  [[noreturn]] void mismatch(size_t first, long long expected,
                             const std::string& held) const {
    throw std::invalid_argument(
        "Mismatch between header and draws of fitted_params csv file \""
        + path_ + "\": " + settings_text(first) + " give "
        + std::to_string(expected) + " draws, but the file holds " + held);
  }

  // Comment lines up to the column line: "# name = value", "(Default)"
  // dropped, the first of each name kept.
  void read_header() {
    std::string line;
    while (next_line(line)) {
      if (!take_comment(line)) {
        if (!std::isalpha(static_cast<unsigned char>(line[0])))
          break;
        columns_ = split_fields(line);
        return;
      }
      const size_t equal = line[0] == '#' ? line.find('=') : std::string::npos;
      if (equal == std::string::npos)
        continue;
      std::string value = trim(line.substr(equal + 1));
      const std::string mark = "(Default)";
      if (value.size() >= mark.size()
          && value.compare(value.size() - mark.size(), mark.size(), mark) == 0)
        value = trim(value.substr(0, value.size() - mark.size()));
      settings_.emplace(trim(line.substr(1, equal - 1)), value);
    }
    throw std::invalid_argument(
        "Error reading fitted param names from sample csv file \"" + path_
        + "\"");
  }

  // The sampler's columns, then the model's parameters in order.
  size_t first_param_column() const {
    // The order of the layouts matters for a model without parameters: the fixed_param columns
    // begin both other lists and would match their files too if tried first. Columns after the
    // parameters are allowed.
    for (const std::vector<std::string>& layout : kSamplerLayouts) {
      const size_t n = layout.size();
      if (columns_.size() >= n + param_names_.size()
          && std::equal(layout.begin(), layout.end(), columns_.begin())
          && std::equal(param_names_.begin(), param_names_.end(),
                        columns_.begin() + n))
        return n;
    }
    throw std::invalid_argument(
        "Mismatch between model and fitted_parameters csv file \"" + path_
        + "\"");
  }

  // The number of draws the header's settings give, -1 when the header does
  // not have them all.
  long long expected_draws(size_t first) const {
    std::map<std::string, long long> v;
    for (const SettingRange& s : kDrawSettings) {
      auto it = settings_.find(s.name);
      if (it == settings_.end())
        return -1;
      v[s.name] = setting_value(s, it->second);
    }
    // Rounds up, because the first of each group of `thin` iterations is counted: 1000 iterations
    // with thin 3 give (1000 + 2) / 3 = 334 rows.
    const auto rows
        = [&](long long n) { return (n + v["thin"] - 1) / v["thin"]; };
    // Warmup rows are not counted for fixed_param, whatever save_warmup says.
    const bool warmup_saved
        = v["save_warmup"] == 1 && first != kFixedParamLayout;
    return rows(v["num_samples"]) + (warmup_saved ? rows(v["num_warmup"]) : 0);
  }

  long long setting_value(const SettingRange& s,
                          const std::string& text) const {
    // At most ten digits keeps std::stoll from overflowing; "3000000000" gets through here and
    // fails the range test. A sign is not a digit, so "-5" is refused.
    const bool digits
        = !text.empty() && text.size() <= 10
          && std::all_of(text.begin(), text.end(),
                         [](unsigned char c) { return std::isdigit(c) != 0; });
    const long long value = digits ? std::stoll(text) : -1;
    if (!digits || value < s.min || value > s.max)
      throw std::invalid_argument("Bad header in fitted_params csv file \""
                                  + path_ + "\": " + s.name + " = " + text
                                  + " is not a valid value (valid values: "
                                  + std::to_string(s.min) + " <= " + s.name
                                  + " <= " + std::to_string(s.max) + ")");
    return value;
  }

  // Needs all four settings present, as at() throws otherwise. The caller ensures this by testing
  // for expected >= 0 first.
  std::string settings_text(size_t first) const {
    std::string text = first == kFixedParamLayout ? "the fixed_param sampler "
                                                    "with "
                                                  : "";
    for (const SettingRange& s : kDrawSettings)
      text += std::string(s.name) + " = " + settings_.at(s.name)
              + (s.name == std::string("thin") ? "" : ", ");
    return text;
  }

  [[noreturn]] void bad_row(size_t draw, const std::string& detail) const {
    throw std::invalid_argument("Bad row in fitted_params csv file \"" + path_
                                + "\", line " + std::to_string(line_number_)
                                + " (draw " + std::to_string(draw)
                                + "): " + detail);
  }

  void read_row(const std::string& line, size_t draw, size_t first,
                std::vector<double>& values) const {
    // Every row the sampler writes ends with a line break.
    if (in_.eof())
      bad_row(draw, "the file ends inside this row, it is cut short");
    const std::vector<std::string> fields = split_fields(line);
    if (fields.size() != columns_.size())
      bad_row(draw, "it has " + std::to_string(fields.size())
                        + " values, but the file has "
                        + std::to_string(columns_.size()) + " columns");
    for (size_t c = 0; c < fields.size(); ++c) {
      const std::string& field = fields[c];
      char* end = nullptr;
      const double x = std::strtod(field.c_str(), &end);
      const bool is_param = c >= first && c < first + param_names_.size();
      // The whole cell must be the number: a NUL byte inside ends it early.
      const bool number
          = !field.empty() && end == field.c_str() + field.size();
      if (!number || (is_param && !std::isfinite(x)))
        bad_row(draw, "column " + std::to_string(c + 1) + " (" + columns_[c]
                          + ") holds \"" + shown_cell(field)
                          + "\", which is not "
                          + (number ? "a finite parameter value" : "a number"));
      if (is_param)
        values.push_back(x);
    }
  }

  const std::string path_;
  const std::vector<std::string>& param_names_;
  std::ifstream in_;
  std::vector<char> buffer_;
  size_t line_number_ = 0;
  size_t comment_bytes_ = 0;
  std::map<std::string, std::string> settings_;
  std::vector<std::string> columns_;
};

}  // namespace

Eigen::MatrixXd read_fitted_params(const std::string& path,
                                   const std::vector<std::string>& param_names,
                                   std::ostream& notes) {
  return naming_out_of_memory(
      "reading fitted_params csv file \"" + path + "\"",
      [&] { return FittedFile(path, param_names).read(notes); });
}

}  // namespace cmdstan
