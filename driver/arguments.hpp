#ifndef DRIVER_ARGUMENTS_HPP
#define DRIVER_ARGUMENTS_HPP

// The command-line argument tree: its shape, defaults, valid values and help
// texts are data (see arguments.cpp); the parser walks that data. Nothing here
// depends on Stan, so the unit tests can link it alone.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace cmdstan {

enum class ArgType {
  Group,    // a named set of arguments (adapt, data, output, ...)
  List,     // takes one of its elements as value (method, algorithm, ...)
  Element,  // one element of a list; its children are its arguments
  Int,      // signed integer
  UInt,     // unsigned integer
  Real,     // double
  Bool,     // 0 or 1
  String    // free text, mostly paths
};

struct Argument {
  std::string name;
  std::string description;
  ArgType type = ArgType::Group;

  // Valued arguments: the default as it would be typed, the default as shown
  // by help when that reads better ("2 * pi"), the default's parsed value,
  // the range test and its text.
  std::string default_text;
  std::string default_shown;
  long long default_int = 0;
  double default_real = 0;
  std::function<bool(double)> valid;
  std::string valid_text;
  // Int only: values beyond the 32-bit range allowed (the seed).
  bool wide = false;
  // Element only: a mere value of its list (unit_e, fixed_param), which can
  // hold no arguments and gets no echo line of its own.
  bool plain_value = false;

  // Group and Element: their arguments. List: its elements.
  std::vector<Argument> children;
  std::string default_element;  // List only

  // Parse state. `given`: named on the command line (a value assigned, a
  // group opened, a list element chosen).
  bool given = false;
  std::string text;  // the value as echoed; List: the chosen element
  long long int_value = 0;
  double real_value = 0;

  bool is_valued() const {
    return type != ArgType::Group && type != ArgType::List
           && type != ArgType::Element;
  }
  Argument* child(const std::string& child_name);
  const Argument* child(const std::string& child_name) const;
  // For a List: the element currently chosen.
  const Argument& selected() const;
  Argument& selected();

  // Looks up a dotted path below this node. List nodes are passed through by
  // naming an element: "method.sample.adapt.delta". Throws std::out_of_range
  // on an unknown step.
  const Argument& at(const std::string& path) const;
  Argument& at(const std::string& path);

  // Sets the value from text; false when the text is not a valid value.
  bool assign(const std::string& value);

  // Valued and List arguments: the value equals the default, typed or not.
  bool is_default() const;
};

// Formats a double as the echo shows it: 17 significant digits, shortest
// general form ("0.050000000000000003", "10", "9.9999999999999998e-13").
std::string format_real(double x);

class ArgumentTree {
 public:
  enum class Outcome {
    Run,    // arguments parsed, run the method
    Help,   // help was printed, exit 0
    Error,  // parse error was reported, exit 1
    Usage   // no arguments: usage printed, exit 1
  };

  ArgumentTree();

  // Parses argv[1..]; help goes to `out`, errors to `err`. A method must be
  // named. A word binds to the innermost open group or element that has an
  // argument of its name. A group, or any top-level argument, named twice is
  // misplaced; a valued or list argument named twice inside a method or group
  // keeps its last value.
  Outcome parse(const std::vector<std::string>& words, const std::string& program,
                std::ostream& out, std::ostream& err);

  // The argument tree as echoed: one argument a line, two blanks of indent
  // per level, " (Default)" after values equal to their default; a list
  // element that is a plain value gets no line of its own.
  std::vector<std::string> echo_lines() const;

  void print_usage(std::ostream& out, const std::string& program) const;
  // Every argument of the tree with its help (without the usage text).
  void print_help_all(std::ostream& out) const;

  const Argument& root() const { return root_; }
  Argument& root() { return root_; }
  const Argument& at(const std::string& path) const { return root_.at(path); }
  Argument& at(const std::string& path) { return root_.at(path); }

  long long get_int(const std::string& path) const;
  double get_real(const std::string& path) const;
  bool get_bool(const std::string& path) const;
  const std::string& get_string(const std::string& path) const;
  // Chosen element of a List argument.
  const std::string& get_list(const std::string& path) const;

 private:
  Argument root_;
};

// Prints one argument's help; with `recursive` its whole subtree.
void print_argument_help(std::ostream& out, const Argument& arg, int depth,
                         bool recursive);

}  // namespace cmdstan

#endif
