// Bad input and write faults, run as a careful user and a hostile input
// would: each ends with exit status 1 and a message on standard error that
// names the problem and the file or argument, leaves no output file behind
// and does not change the user's files. The fixtures are made in the test
// from the program's own data, init values and a short fit.

#include "e2e_support.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Fixtures made from the program's own files.

// A JSON object with one more variable in front.
std::string with_variable(const std::string& json, const std::string& name,
                          const std::string& value) {
  std::string text = json;
  text.insert(text.find('{') + 1, "\"" + name + "\": " + value + ",");
  return text;
}

// JSON data with one more variable, an array nested `depth` deep (the
// outer object makes one more level).
std::string with_nested_variable(const std::string& json, size_t depth) {
  return with_variable(
      json, "nested", std::string(depth, '[') + "1" + std::string(depth, ']'));
}

// The JSON text with every number replaced by -1: initial values outside
// the support of every lower-bounded parameter.
std::string with_numbers_negative(const std::string& json) {
  return std::regex_replace(json, std::regex(":\\s*[-+0-9.eE]+"), ": -1");
}

// An inverse metric of `size` entries, each `value`.
std::string inv_metric(size_t size, const std::string& value) {
  std::string list = value;
  for (size_t i = 1; i < size; ++i)
    list += ", " + value;
  return "{\"inv_metric\": [" + list + "]}";
}

// The limits of what the programs read.
const size_t kMaxTextBytes = size_t{1} << 30;   // data, init, metric file
const size_t kMaxLineBytes = size_t{1} << 24;   // a line of a fitted file

// A sample CSV file as lines, with the positions of its column line and of
// its draws.
struct FitText {
  std::vector<std::string> lines;
  size_t column_line = 0;
  std::vector<size_t> draws;

  explicit FitText(const std::string& text) : lines(lines_of(text)) {
    bool columns_seen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty() || lines[i][0] == '#')
        continue;
      if (columns_seen)
        draws.push_back(i);
      else
        column_line = i;
      columns_seen = true;
    }
  }
  std::string text() const {
    std::string s;
    for (const std::string& line : lines)
      s += line + "\n";
    return s;
  }
  size_t column(const std::string& name) const {
    const std::vector<std::string> names = split(lines[column_line], ',');
    return std::find(names.begin(), names.end(), name) - names.begin();
  }
  // Draw `d` with field `c` replaced.
  std::string with_field(size_t d, size_t c, const std::string& value) const {
    FitText fit = *this;
    std::vector<std::string> fields = split(lines[draws[d]], ',');
    fields[c] = value;
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i)
      row += (i ? "," : "") + fields[i];
    fit.lines[draws[d]] = row;
    return fit.text();
  }
  std::string with_last_field_dropped(size_t d) const {
    FitText fit = *this;
    std::string& row = fit.lines[draws[d]];
    row.erase(row.rfind(','));
    return fit.text();
  }
  std::string with_last_draw_repeated() const {
    FitText fit = *this;
    fit.lines.insert(fit.lines.begin() + draws.back() + 1, lines[draws.back()]);
    return fit.text();
  }
  // The header and the column line, no draw.
  std::string without_draws() const {
    std::string s;
    for (size_t i = 0; i <= column_line; ++i)
      s += lines[i] + "\n";
    return s;
  }
  // The file as it would be if writing had stopped inside the last draw.
  std::string cut_inside_last_draw() const {
    std::string s;
    for (size_t i = 0; i < draws.back(); ++i)
      s += lines[i] + "\n";
    return s + lines[draws.back()].substr(0, lines[draws.back()].size() - 3);
  }
};

// The fit with the value of a header line "#   NAME = VALUE" replaced.
std::string with_setting(const std::string& fit, const std::string& name,
                         const std::string& value) {
  std::smatch m;
  std::string text = fit;
  if (std::regex_search(fit, m, std::regex("# +" + name + " = ([^\n]*)")))
    text.replace(m.position(1), m.length(1), value);
  return text;
}

// ---------------------------------------------------------------------------
// The table.

struct FaultCase {
  std::string label;
  std::vector<std::string> args;
  int status;
  std::string message;                 // a distinctive part of standard error
  std::vector<std::string> unchanged;  // files whose content must be kept
  std::vector<std::string> absent;     // besides output.csv
  bool whole_stderr = false;           // the message is all of standard error
};

class FaultTest : public ProgramTest {
 protected:
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
  }
  std::vector<std::string> data_file(const std::string& path) const {
    return {"data", "file=" + path};
  }

  // The files of the fault table, made from a short fit, the program's data
  // and init values; returns the fit.
  FitText write_fixtures() const {
    // A fit of three draws whose header says save_warmup = 1: fixed_param
    // saves no warm-up draws, and the other samplers' fits are tested in
    // generate_quantities_test.cpp.
    Result fit_run = run(
        words("sample algorithm=fixed_param num_samples=3 "
              "save_warmup=1")
        + data() + std::vector<std::string>{init(), "output", "file=fit.csv"});
    EXPECT_EQ(fit_run.status, 0) << fit_run.err;
    const std::string fit_text = read_file(file("fit.csv"));
    const FitText fit(fit_text);
    if (fit.draws.size() != 3)
      return fit;
    const size_t param = fit.column(info().param_names.front());

    write("neg_warmup.csv", with_setting(fit_text, "num_warmup", "-1000"));
    write("minus_one.csv", with_setting(fit_text, "num_warmup", "-1"));
    write("huge_warmup.csv",
          with_setting(fit_text, "num_warmup", "9223372036854775808"));
    write("thin_zero.csv", with_setting(fit_text, "thin", "0"));
    write("extra_draw.csv", fit.with_last_draw_repeated());
    write("word.csv", fit.with_field(1, param, "abc"));
    write("nan.csv", fit.with_field(1, param, "nan"));
    write("empty_last_field.csv",
          fit.with_field(2, split(fit.lines[fit.column_line], ',').size() - 1,
                         ""));
    write("cut.csv", fit.cut_inside_last_draw());
    write("narrow.csv", fit.with_last_field_dropped(1));
    write("nul_cell.csv",
          fit.with_field(1, param, std::string("0.02\0junk", 9)));
    write("long_line.csv",
          "#" + std::string(kMaxLineBytes, 'x') + "\n" + fit_text);

    const std::string data_r = read_file(program().data_r);
    const auto with_27_cells = [&](int values) {
      std::string list = "0";
      for (int i = 1; i < values; ++i)
        list += ", " + std::to_string(i);
      return data_r + "extra <- structure(c(" + list + "), .Dim = c(27))\n";
    };
    write("too_many.R", with_27_cells(28));
    write("too_few.R", with_27_cells(26));
    write("bom.R", "\xEF\xBB\xBF" + data_r);
    write("trailing.R", data_r + "these words are no assignment\n");
    write("long_seq.R", data_r + "extra <- 1:2147483647\n");
    write("int_max_seq.R", data_r + "extra <- 2147483647:2147483647\n");
    write("dim_to_zero.R",
          data_r + "extra <- structure(integer(4), .Dim = 3:0)\n");
    write("zeros.R", data_r + "extra <- double(2000000000)\n");

    const std::string data_json = read_file(program().data_json);
    write("deep.json", with_nested_variable(data_json, 100000));
    write("unclosed.json", std::string(100000, '['));
    write("huge_data.json", with_variable(data_json, "extra", "-4e308"));
    write("huge_init.json",
          with_variable(read_file(program().init_json), "extra", "1.8e308"));
    write("huge_metric.json", "{\"inv_metric\": [1, 1e400]}");
    write("nul.json", data_json + std::string("\0junk", 5));
    std::ofstream(file("sparse.json")).close();
    fs::resize_file(file("sparse.json"), kMaxTextBytes + 1);
    fs::create_symlink("/dev/zero", file("zero.json"));
    write("out.csv", "a file of the user's\n");
    write("no_draws.csv", fit.without_draws());

    // Initial values and metrics that the library refuses, for one chain
    // or for one of four.
    const std::string init_json = read_file(program().init_json);
    const std::string negative = with_numbers_negative(init_json);
    write("init.json", init_json);
    write("negative.json", negative);
    for (const std::string& name : {"chains.json", "chains_1.json",
                                    "chains_2.json", "chains_4.json"})
      write(name, init_json);
    write("chains_3.json", negative);
    const size_t params = info().unconstrained.size();
    const std::string unit = inv_metric(params, "1");
    for (const std::string& name :
         {"metric.json", "m.json", "m_1.json", "m_3.json", "m_4.json"})
      write(name, unit);
    write("m_2.json", inv_metric(params - 1, "1"));
    write("short_metric.json", inv_metric(params - 1, "1"));
    // So narrow a metric that the step size doubles until the library
    // gives up ("Posterior is improper").
    write("tiny_metric.json", inv_metric(params, "1e-20"));
    fs::copy_file(program().data_json, file("data.json"));
    fs::create_directory(file("folder"));
    fs::create_symlink("fit.csv", file("fit_link.csv"));
    return fit;
  }

  // Input, exit status, a distinctive part of the message, files that must
  // be unchanged or absent: one case or more for each fault.
  std::vector<FaultCase> fault_cases(const FitText& fit) const {
    const std::vector<std::string> gq = {"generate_quantities"};
    const std::vector<std::string> fixed
        = words("sample algorithm=fixed_param num_samples=3");
    const std::vector<std::string> to_full = {"output", "file=/dev/full"};
    const std::string not_finite_init
        = " is not a valid value for \"init\"\n  Valid values: a finite number";
    const std::string cannot_open = "Can't open specified file, ";
    const std::string is_folder
        = cannot_open + "\"folder\": it is a directory\n\n";
    const std::string bad_header = "Bad header in fitted_params csv file ";
    const std::string bad_row = "Bad row in fitted_params csv file ";
    const std::string r_dump = "Error reading R dump file ";
    const std::string too_deep
        = "\": arrays and objects are nested more than 100 levels deep";
    const std::string cannot_write = "Can't write output file, \"/dev/full\"\n";
    const std::string device = "\": it is a character device, not a file\n\n";
    const std::string beyond_double
        = ", a number beyond the range of a double (largest magnitude "
          "1.7976931348623157e+308)";
    const std::vector<std::string> fits = {"fit.csv"};
    const std::vector<std::string> four_chains
        = {"output_1.csv", "output_2.csv", "output_3.csv", "output_4.csv"};

    const size_t param = fit.column(info().param_names.front());
    std::vector<FaultCase> cases = {
        // A radius must be finite; any method.
        {"init inf", fixed + data() + std::vector<std::string>{"init=inf"}, 1,
         "inf" + not_finite_init},
        {"init Infinity", words("optimize init=Infinity") + data(), 1,
         "Infinity" + not_finite_init},
        {"init 1e400", words("variational init=1e400") + data(), 1,
         "1e400" + not_finite_init},
        {"init nan", words("diagnose init=nan") + data(), 1,
         "nan" + not_finite_init},

        // Header numbers of the fitted file, and a header that disagrees
        // with the draws.
        {"num_warmup -1000",
         gq + words("fitted_params=neg_warmup.csv") + data(),
         1,
         bad_header
             + "\"neg_warmup.csv\": num_warmup = -1000 is not a valid "
               "value (valid values: 0 <= num_warmup <= 2147483647)",
         {"neg_warmup.csv"}},
        {"num_warmup -1", gq + words("fitted_params=minus_one.csv") + data(), 1,
         bad_header + "\"minus_one.csv\": num_warmup = -1 is not"},
        {"num_warmup 2^63",
         gq + words("fitted_params=huge_warmup.csv") + data(), 1,
         bad_header + "\"huge_warmup.csv\": num_warmup = 9223372036854775808"},
        {"thin 0", gq + words("fitted_params=thin_zero.csv") + data(), 1,
         bad_header
             + "\"thin_zero.csv\": thin = 0 is not a valid value "
               "(valid values: 1 <= thin"},
        {"more draws than the header says",
         gq + words("fitted_params=extra_draw.csv") + data(), 1,
         "Mismatch between header and draws of fitted_params csv file "
         "\"extra_draw.csv\": the fixed_param sampler with num_samples = 3, "
         "num_warmup = 1000, save_warmup = 1, thin = 1 give 3 draws, but the "
         "file holds more (draw 4 is on line "
             + std::to_string(fit.draws[2] + 2) + ")"},

        // Nesting beyond any data of these models, refused before parsing.
        {"deep JSON data", fixed + data_file("deep.json"), 1,
         "Error in JSON file \"deep.json" + too_deep},
        {"unclosed JSON init",
         fixed + data() + std::vector<std::string>{"init=unclosed.json"}, 1,
         "Error in JSON file \"unclosed.json" + too_deep},

        // Numbers beyond the largest double, which the JSON reader would
        // turn into NaN or a tiny number of the other sign.
        {"-4e308 in data", fixed + data_file("huge_data.json"), 1,
         "Error in JSON file \"huge_data.json\": variable extra holds -4e308"
             + beyond_double},
        {"1.8e308 in init", fixed + data() + words("init=huge_init.json"), 1,
         "Error in JSON file \"huge_init.json\": variable extra holds 1.8e308"
             + beyond_double},
        {"1e400 in a metric file",
         words("sample num_warmup=3 num_samples=3 algorithm=hmc "
               "metric_file=huge_metric.json")
             + data(),
         1,
         "Error in JSON file \"huge_metric.json\": variable inv_metric holds "
         "1e400" + beyond_double},

        // Inputs that would be read without end, or hold no text.
        {"data from a device", fixed + data_file("/dev/zero"), 1,
         cannot_open + "\"/dev/zero" + device},
        {"JSON data linked to a device", fixed + data_file("zero.json"), 1,
         cannot_open + "\"zero.json" + device},
        {"init from a device", fixed + data() + words("init=/dev/zero"), 1,
         cannot_open + "\"/dev/zero" + device},
        {"metric file from a device",
         words("sample num_warmup=3 num_samples=3 algorithm=hmc "
               "metric_file=/dev/zero")
             + data(),
         1, cannot_open + "\"/dev/zero" + device},
        {"fitted file from a device",
         gq + words("fitted_params=/dev/zero") + data(), 1,
         cannot_open + "\"/dev/zero" + device},
        {"data file larger than 1 GiB", fixed + data_file("sparse.json"), 1,
         "Can't read specified file, \"sparse.json\": it holds more than "
         "1073741824 bytes (1 GiB), the most a data, init or metric file may "
         "hold\n\n"},
        {"NUL byte after the JSON data", fixed + data_file("nul.json"), 1,
         "Can't read specified file, \"nul.json\": it holds a NUL byte (at "
         "offset " + std::to_string(read_file(program().data_json).size())
             + "): it is not a text file\n\n"},
        {"fitted line longer than 16 MiB",
         gq + words("fitted_params=long_line.csv") + data(), 1,
         "Error reading fitted_params csv file \"long_line.csv\": line 1 is "
         "longer than 16777216 bytes"},

        // Output that cannot be written, for every writer.
        {"sample output", fixed + data() + to_full, 1, cannot_write},
        {"diagnostic_file",
         words("sample num_warmup=3 num_samples=3") + data()
             + std::vector<std::string>{init(), "output",
                                        "diagnostic_file=/dev/full"},
         1, cannot_write},
        {"generate_quantities output",
         gq + words("fitted_params=fit.csv") + data() + to_full, 1,
         cannot_write, fits},
        {"optimize output", words("optimize") + data() + to_full, 1,
         cannot_write},
        {"variational output",
         words("variational iter=10 output_samples=5 adapt engaged=0") + data()
             + to_full,
         1, cannot_write},
        {"diagnose output", words("diagnose") + data() + to_full, 1,
         cannot_write},

        // Two writers on one file, or a writer on a file the run reads.
        {"output is diagnostic_file",
         fixed + data() + words("output file=out.csv diagnostic_file=out.csv"),
         1,
         "Filename conflict, diagnostic_file out.csv and output file have same "
         "name, must be different.\n",
         {"out.csv"}},
        {"fitted file as output by another name",
         gq + words("fitted_params=./fit.csv output file=fit.csv") + data(), 1,
         "Filename conflict, fitted_params file ./fit.csv and output file "
         "fit.csv are the same file, must be different.\n",
         fits},
        {"fitted file as output through a link",
         gq + words("fitted_params=fit.csv output file=fit_link.csv") + data(),
         1,
         "Filename conflict, fitted_params file fit.csv and output file "
         "fit_link.csv are the same file",
         fits},
        {"data file as output",
         fixed + data_file("data.json") + words("output file=./data.json"),
         1,
         "Filename conflict, data file data.json and output file ./data.json "
         "are the same file",
         {"data.json"}},

        // Fitted files that do not hold a number where one belongs.
        {"word in a parameter cell",
         gq + words("fitted_params=word.csv") + data(),
         1,
         bad_row + "\"word.csv\", line " + std::to_string(fit.draws[1] + 1)
             + " (draw 2): column " + std::to_string(param + 1) + " ("
             + info().param_names.front()
             + ") holds \"abc\", which is not a number",
         {"word.csv"}},
        {"NUL byte in a parameter cell",
         gq + words("fitted_params=nul_cell.csv") + data(), 1,
         "(draw 2): column " + std::to_string(param + 1) + " ("
             + info().param_names.front()
             + ") holds \"0.02\\0junk\", which is not a number",
         {"nul_cell.csv"}},
        {"nan parameter", gq + words("fitted_params=nan.csv") + data(), 1,
         bad_row + "\"nan.csv\", line " + std::to_string(fit.draws[1] + 1)
             + " (draw 2): column " + std::to_string(param + 1) + " ("
             + info().param_names.front()
             + ") holds \"nan\", which is not a finite parameter value"},
        {"empty last field",
         gq + words("fitted_params=empty_last_field.csv") + data(), 1,
         "\"empty_last_field.csv\", line " + std::to_string(fit.draws[2] + 1)
             + " (draw 3): column"},
        {"cut short", gq + words("fitted_params=cut.csv") + data(), 1,
         bad_row + "\"cut.csv\", line " + std::to_string(fit.draws[2] + 1)
             + " (draw 3): the file ends inside this row, it is cut short"},
        {"row too narrow", gq + words("fitted_params=narrow.csv") + data(), 1,
         bad_row + "\"narrow.csv\", line " + std::to_string(fit.draws[1] + 1)
             + " (draw 2): it has "},

        // A folder is not a file.
        {"data folder", fixed + data_file("folder"), 1, is_folder},
        {"init folder", fixed + data() + words("init=folder"), 1, is_folder},
        {"fitted folder", gq + words("fitted_params=folder") + data(), 1,
         is_folder},

        // R dump text that the library's reader takes silently.
        {"28 values for .Dim 27", fixed + data_file("too_many.R"), 1,
         r_dump
             + "\"too_many.R\": variable extra has 28 values, which does not "
               "match its dimensions .Dim = c(27)"},
        {"26 values for .Dim 27", fixed + data_file("too_few.R"), 1,
         r_dump + "\"too_few.R\": variable extra has 26 values"},
        {"byte-order mark", fixed + data_file("bom.R"), 1,
         r_dump + "\"bom.R\": it starts with a UTF-8 byte-order mark"},
        {"trailing text", fixed + data_file("trailing.R"), 1,
         "(\"these words are no assignment\") is not an assignment, after the "
         "variable "},

        // Sequences the R dump reader would fill memory with, or count
        // through without end, before anything could stop it.
        {"1:2147483647", fixed + data_file("long_seq.R"), 1,
         r_dump
             + "\"long_seq.R\": variable extra: the sequence 1:2147483647 has "
               "2147483647 values, more than the 134217728 a sequence may "
               "hold"},
        {"2147483647:2147483647", fixed + data_file("int_max_seq.R"), 1,
         r_dump
             + "\"int_max_seq.R\": variable extra: the sequence "
               "2147483647:2147483647 ends at 2147483647, which the R dump "
               "reader cannot count to"},
        {".Dim = 3:0", fixed + data_file("dim_to_zero.R"), 1,
         "variable extra: the sequence 3:0 ends at 0, which the R dump reader "
         "cannot count to"},
        {"double(2000000000)", fixed + data_file("zeros.R"), 1,
         "variable extra: the sequence double(2000000000) has 2000000000 "
         "values"},

        // More leapfrog steps than an int holds.
        {"static stepsize 1e-300",
         words("sample algorithm=hmc engine=static stepsize=1e-300") + data(),
         1, "stepsize = 1e-300 is too small for int_time = "},

        // A chain of several that cannot be initialised, by its initial
        // values or its metric, is named; no chain's file is left.
        {"4 chains, no chain initialised",
         words("sample num_chains=4 num_warmup=3 num_samples=3 "
               "init=negative.json")
             + data(),
         1, "Initialization failed for chain 1.", {}, four_chains},
        {"4 chains, the third chain's init fails",
         words("sample num_chains=4 num_warmup=3 num_samples=3 "
               "init=chains.json")
             + data(),
         1, "Initialization failed for chain 3.", {}, four_chains},
        {"4 chains, the second chain's metric fails",
         words("sample num_chains=4 num_warmup=3 num_samples=3 "
               "algorithm=hmc metric_file=m.json")
             + data() + std::vector<std::string>{init()},
         1, "Initialization failed for chain 2.", {}, four_chains},

        // Failures that the library returns as an error code, before the
        // first row: no header-only file stays.
        {"metric of the wrong length",
         words("sample num_warmup=3 num_samples=3 algorithm=hmc "
               "metric_file=short_metric.json")
             + data() + std::vector<std::string>{init()},
         1, "Cannot get inverse Euclidean metric from input file."},
        {"fitted file without draws",
         gq + words("fitted_params=no_draws.csv") + data(), 1,
         "Empty set of draws from fitted model.", {"no_draws.csv"}},
        {"no initial step size",
         words("sample num_warmup=3 num_samples=3 algorithm=hmc stepsize=6e6 "
               "metric_file=tiny_metric.json")
             + data() + std::vector<std::string>{init()},
         1,
         "Sampling did not start: the step size of chain 1 could not be "
         "initialized."},

        // A file named as an input is never written, read or not.
        {"unit_e metric_file as output",
         words("sample num_warmup=3 num_samples=3 algorithm=hmc metric=unit_e "
               "metric_file=metric.json output file=metric.json")
             + data(),
         1,
         "Filename conflict, metric_file metric.json and output file have "
         "same name, must be different.\n",
         {"metric.json"}},
        {"init file as generate_quantities output",
         gq + words("fitted_params=fit.csv init=init.json output "
                    "file=./init.json")
             + data(),
         1,
         "Filename conflict, init file init.json and output file ./init.json "
         "are the same file",
         {"init.json"}},

        // Values whose products or sums the library's int arithmetic cannot
        // hold.
        {"num_warmup + num_samples beyond int",
         words("sample num_warmup=2147483647 num_samples=2147483647") + data(),
         1,
         "num_warmup + num_samples = 4294967294 is beyond 2147483647, the "
         "most iterations the sampler can count"},
        {"adapt iter times 5",
         words("variational iter=10 adapt iter=2147483647") + data(), 1,
         "2147483647 is not a valid value for \"iter\"\n  Valid values: 0 < "
         "iter <= 4294967 ("},
        {"grad_samples times 10",
         words("variational grad_samples=2147483647") + data(), 1,
         "2147483647 is not a valid value for \"grad_samples\"\n  Valid "
         "values: 0 < grad_samples <= 214748364 ("},
        {"eval_elbo times 10",
         words("variational iter=2147483647 eval_elbo=214748365") + data(), 1,
         "eval_elbo = 214748365 is not valid with iter = 2147483647"},
        {"adaptation windows beyond unsigned int",
         words("sample adapt init_buffer=4294967295 term_buffer=1") + data(),
         1,
         "init_buffer + term_buffer + window = 4294967321 is beyond "
         "4294967295"},

        // Files that cannot be opened: the message and an empty line.
        {"missing data", fixed + data_file("absent.json"), 1,
         cannot_open + "\"absent.json\"\n\n"},
        {"missing init", fixed + data() + words("init=absent.R"), 1,
         cannot_open + "\"absent.R\"\n\n"},
        {"missing fitted file", gq + words("fitted_params=absent.csv") + data(),
         1, cannot_open + "\"absent.csv\"\n\n"},
        {"missing metric file",
         words("sample num_warmup=3 num_samples=3 algorithm=hmc "
               "metric_file=absent.json")
             + data(),
         1, cannot_open + "\"absent.json\"\n\n"},
        {"blank output name",
         fixed + data() + words("output file="),
         1,
         "File output name must not be blank\n",
         {},
         {},
         true},
    };
    // The history is allocated at once: 2^31 updates of 40 bytes fit in no
    // machine this runs on, but the limit is the machine's.
    const double memory = static_cast<double>(sysconf(_SC_PHYS_PAGES))
                          * static_cast<double>(sysconf(_SC_PAGESIZE));
    if (memory < 2147483647.0 * 40)
      cases.push_back(
          {"lbfgs history beyond memory",
           words("optimize algorithm=lbfgs history_size=2147483647") + data(),
           1, "2147483647 is not a valid value for \"history_size\""});
    return cases;
  }
};

TEST_P(FaultTest, EveryFaultEndsWithAClearErrorAndNoFileWritten) {
  const FitText fit = write_fixtures();
  ASSERT_EQ(fit.draws.size(), 3u);
  const std::vector<FaultCase> cases = fault_cases(fit);
  const std::string fit_before = read_file(file("fit.csv"));
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::map<std::string, std::string> before;
    for (const std::string& name : c.unchanged)
      before[name] = read_file(file(name));
    Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.whole_stderr)
      EXPECT_EQ(r.err, c.message);
    else
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    for (const std::string& name : c.unchanged)
      EXPECT_EQ(read_file(file(name)), before[name]) << name;
    for (const std::string& name : concat(c.absent, {"output.csv"}))
      EXPECT_FALSE(fs::exists(file(name))) << name;
    fs::remove(file("output.csv"));
  }
  // The fit is read by many cases, and written by none.
  EXPECT_EQ(read_file(file("fit.csv")), fit_before);
}

// A file that fills up after its header (here: the file size limit of the
// process, as on a full disk) fails the run at the first write that does
// not reach it, and is removed: the sampler does not go on to the end.
TEST_P(FaultTest, OutputThatCannotBeWrittenMidRunFailsAtOnceAndIsRemoved) {
  const std::string limited_run
      = "ulimit -f 8 && trap '' XFSZ && exec \"$0\" \"$@\"";
  Result r = run_in(
      dir_, "/bin/sh",
      std::vector<std::string>{"-c", limited_run, program().binary}
          + words("sample algorithm=fixed_param num_samples=100000") + data()
          + std::vector<std::string>{init(), "output", "file=out.csv",
                                     "refresh=1"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Can't write output file, \"out.csv\"\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("Iteration: 100000 / 100000"), std::string::npos);
  EXPECT_FALSE(fs::exists(file("out.csv")));
}

// Whether process `pid` holds a flock() lock on `path`, from the kernel's
// list of locks ("1: FLOCK ADVISORY WRITE PID MAJOR:MINOR:INODE 0 EOF").
bool holds_flock(pid_t pid, const fs::path& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return false;
  for (const std::string& line : lines_of(read_file("/proc/locks"))) {
    const std::vector<std::string> f = words(line);
    if (f.size() > 5 && f[1] == "FLOCK" && f[4] == std::to_string(pid)) {
      const std::string inode = ":" + std::to_string(st.st_ino);
      if (f[5].size() > inode.size()
          && f[5].compare(f[5].size() - inode.size(), inode.size(), inode)
                 == 0)
        return true;
    }
  }
  return false;
}

// A run holds a lock on each of its files from before it empties them: a
// second run naming one of them is refused and changes nothing. Here the
// first run waits, its output open and locked, until the test reads its
// diagnostic file, a FIFO.
TEST_P(FaultTest, ASecondRunOnAFileInUseIsRefusedAndChangesNothing) {
  write("out.csv", "a file of the user's\n");
  ASSERT_EQ(mkfifo(file("diag.fifo").c_str(), 0644), 0);
  const std::vector<std::string> fixed
      = words("sample algorithm=fixed_param num_samples=3") + data()
        + std::vector<std::string>{init()};
  const Child first = spawn_in(
      dir_, program().binary,
      fixed + words("output file=out.csv diagnostic_file=diag.fifo"), "1");

  // Wait (at most a minute, a hang guard) for the first run's lock, as the
  // kernel lists it: a probe taking the lock itself could refuse that run.
  bool locked = false;
  for (int i = 0; i < 6000 && !locked; ++i) {
    locked = holds_flock(first.pid, file("out.csv"));
    if (!locked)
      usleep(10000);
  }
  if (!locked) {
    kill(first.pid, SIGKILL);
    wait_for(first);
    FAIL() << "the first run took no lock on its output";
  }
  Result second = run(fixed + words("output file=out.csv"));
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_NE(second.err.find("Can't open output file, \"out.csv\": another "
                            "run is writing to it"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(read_file(file("out.csv")), "a file of the user's\n");

  // Let the first run go on: it writes its file whole.
  const std::string diagnostic = read_file(file("diag.fifo"));
  const Result first_result = wait_for(first);
  EXPECT_EQ(first_result.status, 0) << first_result.err;
  EXPECT_FALSE(diagnostic.empty());
  EXPECT_EQ(read_csv(file("out.csv")).rows.size(), 3u);
}

// Many chains: a run that could not hold every chain's file open is refused
// before it starts, and the names of 1500 chains are checked in one pass
// before the data are read.
TEST_P(FaultTest, ManyChainsAreCheckedBeforeAnyFileIsWritten) {
  const std::string few_files = "ulimit -n 64 && exec \"$0\" \"$@\"";
  Result limited = run_in(
      dir_, "/bin/sh",
      std::vector<std::string>{"-c", few_files, program().binary}
          + words("sample num_chains=100") + data());
  EXPECT_EQ(limited.status, 1) << limited.err;
  EXPECT_NE(limited.err.find("num_chains = 100 needs 100 output files open "
                             "at once, more than this process may open (64"),
            std::string::npos)
      << limited.err;
  EXPECT_FALSE(fs::exists(file("output_1.csv")));

  struct rlimit files;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < 1600 && files.rlim_max >= 1600) {
    files.rlim_cur = 1600;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  if (files.rlim_cur < 1600)
    GTEST_SKIP() << "1500 chains need more open files than allowed here";
  for (const auto& [args, message] :
       std::vector<std::pair<std::string, std::string>>{
           {"init=output_1500.csv",
            "Filename conflict, init file output_1500.csv and output file "
            "have same name"},
           {"data file=absent.json",
            "Can't open specified file, \"absent.json\""}}) {
    Result r = run(words("sample num_chains=1500 " + args));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("output_1.csv")));
  }
}

// What looks like a fault but is not: data nested exactly as deep as
// allowed, a device shared by two writers, a warm-up count that fixed_param
// never adds (the other unused counts: argument_limits_test.cpp).
TEST_P(FaultTest, NestingWithinTheLimitSharedDevicesAndUnusedCountsAreAccepted) {
  write("nested.json",
        with_nested_variable(read_file(program().data_json), 99));
  const std::vector<std::string> fixed
      = words("sample algorithm=fixed_param num_samples=2");
  for (const std::vector<std::string>& args :
       {fixed + data_file("nested.json"),
        fixed + data()
            + words("output file=/dev/null diagnostic_file=/dev/null"),
        fixed + words("num_warmup=2147483647") + data()}) {
    Result r = run(args + std::vector<std::string>{init()});
    EXPECT_EQ(r.status, 0) << args.back() << "\n" << r.err;
    EXPECT_EQ(r.err, "") << args.back();
  }
}

// Pipes, as a shell's process substitution makes them: one that ends is read
// like a file, one that does not is stopped by the bounds of what is read.
// Each run is under a generous timeout, a guard against a hang only.
class PipeTest : public FaultTest {
 protected:
  // `args`, in which "<(...)" is the shell's, run by bash.
  Result run_with_pipes(const std::string& args) const {
    return run_in(dir_, "/bin/bash",
                  {"-c", "exec timeout 120 \"$0\" " + args,
                   program().binary});
  }
};

TEST_P(PipeTest, EndlessPipesEndWithAClearErrorAndFinitePipesAreRead) {
  const std::string fixed = "sample algorithm=fixed_param num_samples=2 ";
  const std::string data_json = "data file=" + program().data_json + " ";
  const FitText fit = write_fixtures();
  ASSERT_EQ(fit.draws.size(), 3u);
  write("draw.txt", fit.lines[fit.draws.back()]);
  const struct {
    std::string label;
    std::string args;
    std::string message;
  } endless[] = {
      {"endless data", fixed + "data file=<(yes 1)",
       "\": it holds more than 1073741824 bytes (1 GiB)"},
      {"zeros as init", fixed + data_json + "init=<(cat /dev/zero)",
       "\": it holds a NUL byte (at offset 0): it is not a text file"},
      {"zeros as fitted file",
       "generate_quantities fitted_params=<(cat /dev/zero) " + data_json,
       "\": line 1 is longer than 16777216 bytes"},
      {"endless comments in a fitted file",
       "generate_quantities fitted_params=<(yes \"# $(printf %01000d 0)\") "
           + data_json,
       "\": its comment and blank lines hold more than 67108864 bytes"},
      {"endless draws after a fit",
       "generate_quantities fitted_params=<(cat fit.csv; yes \"$(cat "
       "draw.txt)\") " + data_json,
       "give 3 draws, but the file holds more (draw 4 is on line "},
  };
  for (const auto& c : endless) {
    SCOPED_TRACE(c.label);
    Result r = run_with_pipes(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("output.csv")));
  }

  // Pipes that end give the run the files give. The name decides the
  // format, as for files: /dev/fd/63 is R dump, fifo.json is JSON.
  const std::string init_and_output
      = " init=" + program().init_json + " random seed=7 output file=";
  Result from_files = run_with_pipes(fixed + data_json + init_and_output
                                     + "files.csv");
  ASSERT_EQ(from_files.status, 0) << from_files.err;
  fs::path fifo = file("fifo.json");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& data :
       {"<(cat " + program().data_r + ")", std::string("fifo.json")}) {
    SCOPED_TRACE(data);
    const std::string writer
        = data == "fifo.json" ? "cat " + program().data_json + " > fifo.json & "
                              : "";
    Result r = run_in(
        dir_, "/bin/bash",
        {"-c", writer + "timeout 120 \"$0\" " + fixed + "data file=" + data
                   + init_and_output + "pipes.csv",
         program().binary});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(draws(file("pipes.csv")), draws(file("files.csv")));
  }
}

INSTANTIATE_TEST_SUITE_P(TestModel, PipeTest,
                         ::testing::Values(kPrograms.front()),
                         program_name);

// Numbers that the library's JSON reader alone would get wrong (0e300 came
// back as 1.45e281, 1e-324 as NaN, some subnormal-sized texts crashed it, a
// 41-digit value was one step off) are the values strtod gives their texts:
// the test model's mu is its own unconstrained value, so the one fixed_param
// draw of an init file holds it.
// Runs whose one fixed_param draw shows a value of the test model.
class SingleDrawTest : public FaultTest {
 protected:
  // The value of `column` in the one row of output.csv.
  void read_single_draw(const std::string& column, std::string& value) const {
    const Csv csv = read_csv(file("output.csv"));
    const size_t c = std::find(csv.columns.begin(), csv.columns.end(), column)
                     - csv.columns.begin();
    ASSERT_LT(c, csv.columns.size());
    ASSERT_EQ(csv.rows.size(), 1u);
    value = csv.rows[0][c];
  }
};

class JsonNumberTest : public SingleDrawTest {};

TEST_P(JsonNumberTest, EveryNumberIsTheValueItsTextDenotes) {
  for (const std::string text :
       {"0e300", "-0.000000000000000000000000", "1e-324", "2e-324",
        "4.9406564584124654e-324", "1e-320",
        "1.111111111111111111111111111111e-330",
        "0.0000000000000000000000000000001e-300",
        "3.9261103449147123328086778855195391774087e-188",
        "123456789012345678901234567890", "0.1", "-0"}) {
    SCOPED_TRACE(text);
    write("init.json", "{\"mu\": " + text + ", \"sigma\": 1}");
    Result r = run(words("sample algorithm=fixed_param num_samples=1 "
                         "init=init.json output sig_figs=17")
                   + data());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string mu;
    ASSERT_NO_FATAL_FAILURE(read_single_draw("mu", mu));
    const double read = std::strtod(mu.c_str(), nullptr);
    // "-0" is the integer 0, as the R dump reader takes it too.
    const double written
        = text == "-0" ? 0.0 : std::strtod(text.c_str(), nullptr);
    EXPECT_EQ(std::memcmp(&read, &written, sizeof read), 0) << mu;
  }
}

INSTANTIATE_TEST_SUITE_P(TestModel, JsonNumberTest,
                         ::testing::Values(kPrograms.front()),
                         program_name);

// A radius in any number form: the test model's mu is its own unconstrained
// value, so the first fixed_param draw shows that the radius was used.
class InitRadiusTest : public SingleDrawTest {};

TEST_P(InitRadiusTest, AnyFiniteNonNegativeNumberIsARadius) {
  for (const auto& [text, radius] : std::vector<std::pair<std::string, double>>{
           {"1e-320", 1e-320}, {"0x1p-2", 0.25}, {"+0.5", 0.5}, {"0", 0}}) {
    SCOPED_TRACE(text);
    Result r
        = run(words("sample algorithm=fixed_param num_samples=1 init=" + text)
              + data());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string mu;
    ASSERT_NO_FATAL_FAILURE(read_single_draw("mu", mu));
    EXPECT_LE(std::fabs(std::strtod(mu.c_str(), nullptr)), radius);
  }
}

INSTANTIATE_TEST_SUITE_P(TestModel, InitRadiusTest,
                         ::testing::Values(kPrograms.front()),
                         program_name);

INSTANTIATE_TEST_SUITE_P(Programs, FaultTest, ::testing::ValuesIn(kPrograms),
                         program_name);

}  // namespace
