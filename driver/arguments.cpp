/*
 * Builds the tree of command-line arguments, fills it from the words of a command line, and prints
 * it as an echo or as help. build_tree makes the whole tree with its defaults, so values can be
 * read without parsing. ArgumentTree::parse walks the words with a stack of open groups and
 * elements: find_in_context resolves a name against that stack, and Argument::assign checks and
 * stores the value. The given flags, set by a successful assign or by opening a group, let a later
 * word be refused as a repeat. Echo, help and getters read the same nodes, so a change to the tree
 * shows in them all.
 */
#include "arguments.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace cmdstan {

namespace {

// ---------------------------------------------------------------------------
// Builders for the table below.

Argument make_valued(ArgType type, const std::string& name,
                     const std::string& description,
                     const std::string& default_text,
                     std::function<bool(double)> valid,
                     const std::string& valid_text,
                     const std::string& default_shown = "") {
  Argument a;
  a.type = type;
  a.name = name;
  a.description = description;
  a.default_text = default_text;
  a.default_shown = default_shown;
  a.valid = std::move(valid);
  a.valid_text = valid_text;
  // The default goes through the same assign as a user's value, so it is range-checked and its
  // text is normalised in the same way. A default that fails its own test is a programming error
  // and stops the construction of the tree.
  if (!a.assign(default_text))
    throw std::logic_error("bad default for argument " + name);
  // assign has just set given. Left true, it would make find_in_context refuse the first real use
  // of a top-level argument as a repeat, and parse would believe that the method had been named.
  a.given = false;
  // The parsed values are kept beside the text so that is_default can compare numbers rather than
  // spellings.
  a.default_int = a.int_value;
  a.default_real = a.real_value;
  return a;
}

Argument int_arg(const std::string& name, const std::string& description,
                 long long def, std::function<bool(double)> valid,
                 const std::string& valid_text) {
  return make_valued(ArgType::Int, name, description, std::to_string(def),
                     std::move(valid), valid_text);
}

Argument wide_int_arg(const std::string& name, const std::string& description,
                      long long def, std::function<bool(double)> valid,
                      const std::string& valid_text) {
  Argument a = int_arg(name, description, def, std::move(valid), valid_text);
  // Lifts the int range test in assign, leaving the range to valid alone. It is set after the
  // default has been checked, so the default itself must still fit in an int.
  a.wide = true;
  return a;
}

// CmdStan calls every unsigned value valid ("All"); text that is not one,
// such as -1, is still refused.
Argument uint_arg(const std::string& name, const std::string& description,
                  unsigned long long def) {
  return make_valued(ArgType::UInt, name, description, std::to_string(def),
                     nullptr, "All");
}

// The default is given as text, not as a double, and is parsed like user input. A non-empty shown
// replaces it in help alone, as for int_time, whose help reads 2 * pi while the value is
// 6.28318530717959.
Argument real_arg(const std::string& name, const std::string& description,
                  const std::string& def, std::function<bool(double)> valid,
                  const std::string& valid_text,
                  const std::string& shown = "") {
  return make_valued(ArgType::Real, name, description, def, std::move(valid),
                     valid_text, shown);
}

Argument bool_arg(const std::string& name, const std::string& description,
                  bool def) {
  return make_valued(ArgType::Bool, name, description, def ? "1" : "0",
                     nullptr, "[0, 1]");
}

Argument string_arg(const std::string& name, const std::string& description,
                    const std::string& def, const std::string& valid_text) {
  return make_valued(ArgType::String, name, description, def, nullptr,
                     valid_text);
}

// Input and output files alike, as CmdStan words it.
Argument file_arg(const std::string& name, const std::string& description,
                  const std::string& def = "") {
  return string_arg(name, description, def, "Path to existing file");
}

Argument group(ArgType type, const std::string& name,
               const std::string& description, std::vector<Argument> children) {
  Argument a;
  a.type = type;
  a.name = name;
  a.description = description;
  a.children = std::move(children);
  return a;
}

Argument group(const std::string& name, const std::string& description,
               std::vector<Argument> children) {
  return group(ArgType::Group, name, description, std::move(children));
}

// A list element that can hold arguments: echoed on a line of its own even
// when it has none (newton, meanfield).
Argument element(const std::string& name, const std::string& description,
                 std::vector<Argument> children = {}) {
  return group(ArgType::Element, name, description, std::move(children));
}

// A list element that is only a value of its list (unit_e, fixed_param).
Argument plain_value(const std::string& name, const std::string& description) {
  Argument a = element(name, description);
  a.plain_value = true;
  return a;
}

Argument list(const std::string& name, const std::string& description,
              const std::string& default_element,
              std::vector<Argument> elements) {
  Argument a = group(ArgType::List, name, description, std::move(elements));
  a.default_element = default_element;
  // For a list, text holds the name of the chosen element. Starting it at the default lets
  // selected() work before anything is parsed, and the check below makes sure that such an element
  // exists.
  a.text = default_element;
  if (!a.child(default_element))
    throw std::logic_error("bad default element for list " + name);
  return a;
}

// Range tests and their help texts.
std::function<bool(double)> at_least(double lo) {
  return [lo](double x) { return x >= lo; };
}
std::function<bool(double)> above(double lo) {
  return [lo](double x) { return x > lo; };
}
// closed applies to both ends: delta uses the open interval, so 0 and 1 are refused, while
// stepsize_jitter uses the closed one and accepts both.
std::function<bool(double)> inside(double lo, double hi, bool closed) {
  return [=](double x) { return closed ? (lo <= x && x <= hi) : (lo < x && x < hi); };
}
std::string ge0(const std::string& n) { return "0 <= " + n; }
std::string gt0(const std::string& n) { return "0 < " + n; }

Argument positive_int(const std::string& name, const std::string& description,
                      long long def) {
  return int_arg(name, description, def, above(0), gt0(name));
}
Argument positive_real(const std::string& name, const std::string& description,
                       const std::string& def) {
  return real_arg(name, description, def, above(0), gt0(name));
}
Argument tolerance(const std::string& name, const std::string& description,
                   const std::string& def) {
  return real_arg(name, description, def, at_least(0), "0 <= tol");
}
// The Monte Carlo sample sizes of variational inference.
Argument draw_count(const std::string& name, const std::string& description,
                    long long def) {
  return int_arg(name, description, def, above(0), "0 < num_samples");
}

// Returns a fresh vector at each call, so bfgs and lbfgs own separate copies of these arguments:
// setting tol_obj under one leaves the other at its default.
std::vector<Argument> quasi_newton_args() {
  return {
      positive_real("init_alpha", "First step size tried by the line search",
                    "0.001"),
      tolerance("tol_obj",
                "Stop when the objective changes by less than this", "1e-12"),
      tolerance("tol_rel_obj",
                "Stop when the relative change of the objective, in units of "
                "machine precision, is below this",
                "10000"),
      tolerance("tol_grad", "Stop when the gradient norm is below this",
                "1e-8"),
      tolerance("tol_rel_grad",
                "Stop when the relative gradient magnitude, in units of "
                "machine precision, is below this",
                "1e7"),
      tolerance("tol_param",
                "Stop when the parameters move by less than this", "1e-8"),
  };
}

// Help shows its default as empty, as CmdStan's does, although the file
// written when there is something to profile is profile.csv.
Argument profile_file_arg() {
  Argument a = file_arg("profile_file", "CSV file of profiling data",
                        "profile.csv");
  a.default_shown = "\"\"";
  return a;
}

// ---------------------------------------------------------------------------
// The tree.

Argument build_tree() {
  // The subtrees are built from the leaves up and copied into their parents, so a later change to
  // one of these local variables would not reach the tree. The order of children is the order of
  // the echo and of help, and the names are the steps of the dotted paths that other code looks
  // up.
  Argument adapt_sample = group(
      "adapt", "Warm-up adaptation of step size and metric",
      {
          bool_arg("engaged", "Adapt during warm-up?", true),
          positive_real("gamma", "Regularisation scale of the step-size "
                        "adaptation", "0.05"),
          real_arg("delta", "Target mean acceptance statistic", "0.8",
                   inside(0, 1, false), "0 < delta < 1"),
          positive_real("kappa", "Relaxation exponent of the step-size "
                        "adaptation", "0.75"),
          positive_real("t0", "Iteration offset of the step-size adaptation",
                        "10"),
          uint_arg("init_buffer", "Iterations of the first fast adaptation "
                   "stage", 75),
          uint_arg("term_buffer", "Iterations of the last fast adaptation "
                   "stage", 50),
          uint_arg("window", "Iterations of the first slow adaptation window",
                   25),
      });

  // engine and metric are lists inside an element, so a path alternates between list and element
  // names, as in method.sample.algorithm.hmc.engine.nuts.max_depth.
  Argument hmc = element(
      "hmc", "Hamiltonian Monte Carlo",
      {
          list("engine", "Trajectory length rule", "nuts",
               {
                   element("static", "Fixed integration time",
                           {real_arg("int_time", "Length of each trajectory",
                                     "6.28318530717959", above(0),
                                     gt0("int_time"), "2 * pi")}),
                   element("nuts", "No-U-turn sampler",
                           {positive_int("max_depth",
                                         "Largest tree depth allowed", 10)}),
               }),
          list("metric", "Shape of the mass matrix", "diag_e",
               {
                   plain_value("unit_e", "Identity matrix"),
                   plain_value("diag_e", "Diagonal matrix"),
                   plain_value("dense_e", "Full matrix"),
               }),
          file_arg("metric_file", "File with the initial inverse metric"),
          positive_real("stepsize", "Initial step size of the integrator",
                        "1"),
          real_arg("stepsize_jitter", "Random variation of the step size, as "
                   "a fraction of it", "0", inside(0, 1, true),
                   "0 <= stepsize_jitter <= 1"),
      });

  // num_samples and num_warmup are each limited to the int range here; their sum is a matter for
  // check_hmc_iterations. Both may be 0, unlike thin and num_chains, which start at 1.
  Argument sample = element(
      "sample", "Posterior draws by Markov chain Monte Carlo",
      {
          int_arg("num_samples", "Iterations saved after warm-up", 1000,
                  at_least(0), ge0("num_samples")),
          int_arg("num_warmup", "Warm-up iterations", 1000, at_least(0),
                  "0 <= warmup"),
          bool_arg("save_warmup", "Write the warm-up iterations too?", false),
          positive_int("thin", "Keep every thin-th iteration", 1),
          adapt_sample,
          list("algorithm", "Sampler", "hmc",
               {hmc, plain_value("fixed_param",
                                 "Keep the initial values fixed; only the "
                                 "generated quantities change")}),
          int_arg("num_chains", "Chains to run, one after another", 1,
                  above(0), "num_chains > 0"),
      });

  std::vector<Argument> lbfgs_args = quasi_newton_args();
  // history_size is added for lbfgs alone; bfgs calls quasi_newton_args directly and so does not
  // know the name.
  lbfgs_args.push_back(positive_int(
      "history_size", "Past updates kept for the Hessian estimate", 5));

  Argument optimize = element(
      "optimize", "Posterior mode (penalised maximum likelihood)",
      {
          list("algorithm", "Optimiser", "lbfgs",
               {
                   element("bfgs", "Broyden-Fletcher-Goldfarb-Shanno",
                           quasi_newton_args()),
                   element("lbfgs", "Limited-memory BFGS", lbfgs_args),
                   element("newton", "Newton's method"),
               }),
          positive_int("iter", "Most iterations allowed", 2000),
          bool_arg("save_iterations", "Write every iteration, not only the "
                   "last?", false),
      });

  // iter occurs twice, here and inside adapt. Which one a word sets depends on whether adapt is
  // still open when the word is read.
  Argument variational = element(
      "variational", "Automatic differentiation variational inference",
      {
          list("algorithm", "Approximating family", "meanfield",
               {
                   element("meanfield", "Independent normals"),
                   element("fullrank", "Multivariate normal with a full "
                           "covariance"),
               }),
          positive_int("iter", "Most iterations allowed", 10000),
          draw_count("grad_samples", "Draws per Monte Carlo gradient "
                     "estimate", 1),
          draw_count("elbo_samples", "Draws per ELBO estimate", 100),
          positive_real("eta", "Step-size scale", "1"),
          group("adapt", "Choice of the step-size scale",
                {
                    bool_arg("engaged", "Choose eta by trial runs?", true),
                    positive_int("iter", "Iterations of each trial", 50),
                }),
          tolerance("tol_rel_obj", "Stop when the relative ELBO change is "
                    "below this", "0.01"),
          positive_int("eval_elbo", "Evaluate the ELBO every this many "
                       "iterations", 100),
          positive_int("output_samples", "Draws from the approximation to "
                       "write", 1000),
      });

  Argument diagnose = element(
      "diagnose", "Checks of the model",
      {list("test", "Check to run", "gradient",
            {element("gradient", "Compare the gradient with finite "
                     "differences",
                     {
                         positive_real("epsilon", "Finite-difference step",
                                       "1e-6"),
                         positive_real("error", "Largest difference "
                                       "tolerated", "1e-6"),
                     })})});

  Argument generate = element(
      "generate_quantities", "Generated quantities for the draws of an "
      "earlier fit",
      {file_arg("fitted_params", "Sample CSV file of the earlier fit")});

  // The root has an empty name and is not printed or named in a path. Its children are the
  // top-level arguments, which may be given once each.
  Argument root = group("", "", {});
  root.children = {
      list("method", "What to run (\"method=\" may be left out)", "sample",
           {sample, optimize, variational, diagnose, generate}),
      int_arg("id", "Chain identifier", 1, at_least(0), "id >= 0"),
      group("data", "Data input",
            {file_arg("file", "Data file, JSON if its name ends in \".json\", "
                      "else R dump")}),
      string_arg("init", "Initial values: a number x >= 0 draws them "
                 "uniformly in (-x, x) on the unconstrained scale, 0 sets "
                 "them to 0, anything else names a file of values", "2",
                 "All"),
      group("random", "Random number generation",
            {wide_int_arg("seed", "Seed of the generator; -1 takes one from the "
                     "clock", -1,
                     [](double x) {
                       // Seeds run up to 4294967295, beyond the int maximum of 2147483647, hence
                       // the wide argument. A double holds these integers exactly, so the
                       // comparison at the upper end is exact.
                       return x == -1 || (x >= 0 && x <= 4294967295.0);
                     },
                     "non-negative integer < 4294967296  or -1 to generate "
                     "seed from system time")}),
      group("output", "Output files",
            {
                file_arg("file", "Output CSV file", "output.csv"),
                file_arg("diagnostic_file", "CSV file of sampler "
                         "diagnostics; none when empty"),
                int_arg("refresh", "Report progress every this many "
                        "iterations", 100, at_least(0), ge0("refresh")),
                int_arg("sig_figs", "Significant digits of the output "
                        "values; -1 keeps the default of 6", -1,
                        [](double x) {
                          // The two accepted pieces are -1 and 0 to 18; -2 or 19 is refused.
                          return x == -1 || (x >= 0 && x <= 18);
                        },
                        "0 <= integer <= 18 or -1 to use the default number "
                        "of significant figures"),
                profile_file_arg(),
            }),
      int_arg("num_threads", "Threads available to the program", 1,
              [](double x) { return x == 1; }, "num_threads == 1"),
  };
  return root;
}

// ---------------------------------------------------------------------------
// Value parsing.

bool parse_integer(const std::string& s, long long& out) {
  // Accepts an optional sign followed by digits and nothing else. strtoll alone would skip leading
  // blanks and stop quietly at the first foreign character, so " 5" and "5x" have to be caught by
  // the scan. out is written on success alone.
  if (s.empty())
    return false;
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size())
    return false;
  for (size_t j = i; j < s.size(); ++j)
    if (s[j] < '0' || s[j] > '9')
      return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  // The scan has settled the form, so what remains is size: a number beyond 64 bits sets ERANGE.
  // errno was cleared above because strtoll does not reset it on success.
  if (errno == ERANGE || *end != '\0')
    return false;
  out = v;
  return true;
}

bool parse_real(const std::string& s, double& out) {
  // For an empty string strtod converts nothing and leaves end at the terminator, which the test
  // below would take for a valid 0. Leading blanks are refused here because strtod skips them.
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0])))
    return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  // Any unread character refuses the text, so "0.5x" fails, and so does a number too large for a
  // double, such as 1e400. The words inf and nan do pass here; assign turns them away.
  if (*end != '\0' || errno == ERANGE)
    return false;
  out = v;
  return true;
}

const char* type_name(ArgType t) {
  switch (t) {
    case ArgType::Int: return "int";
    case ArgType::UInt: return "unsigned int";
    case ArgType::Real: return "double";
    case ArgType::Bool: return "boolean";
    case ArgType::String: return "string";
    default: return "";
  }
}

std::string join_names(const std::vector<Argument>& args) {
  std::string s;
  for (const Argument& a : args) {
    if (!s.empty())
      s += ", ";
    s += a.name;
  }
  return s;
}

// The argument a word names: the innermost open group or element that has
// one of that name decides, given before or not ("variational adapt iter=5
// iter=100" sets adapt's iter twice). Naming again a group, or an argument
// of the top level, is misplaced: nothing is found.
Argument* find_in_context(const std::vector<Argument*>& context,
                          const std::string& name, size_t& depth) {
  // The search runs from the innermost entry outwards, with the decrement inside the condition
  // because d is unsigned. In "sample adapt engaged=0 thin=2" the name thin is not in adapt, so it
  // is found in sample at depth 1.
  for (size_t d = context.size(); d-- > 0;) {
    Argument* a = context[d]->child(name);
    if (!a)
      continue;
    // A repeat ends the search instead of moving outwards, so it cannot land on an argument of the
    // same name further out. Values and lists below the top level may be given again, and the last
    // one wins.
    if (a->given && (a->type == ArgType::Group || d == 0))
      return nullptr;
    // depth tells the caller how much of the context to keep. It is left untouched when nothing is
    // found.
    depth = d;
    return a;
  }
  return nullptr;
}

// Every place in the tree where an argument called `name` can be given, as
// the words that lead there: "method=sample sample num_samples=<int>".
void collect_paths(const Argument& a, const std::string& name,
                   const std::string& prefix, std::vector<std::string>& paths) {
  // All elements of a list are searched, not just the chosen one, because the word may belong to a
  // method or algorithm that was not selected. For max_depth the result is "method=sample sample
  // algorithm=hmc hmc engine=nuts nuts max_depth=<int>". A matching group or element is still
  // searched inside.
  switch (a.type) {
    case ArgType::Group:
    case ArgType::Element:
      if (a.name == name)
        paths.push_back(prefix + a.name);
      for (const Argument& c : a.children)
        collect_paths(c, name, prefix + a.name + " ", paths);
      break;
    case ArgType::List:
      // Spelt so here, unlike in help.
      if (a.name == name)
        paths.push_back(prefix + a.name + "=<list_element>");
      for (const Argument& el : a.children)
        collect_paths(el, name, prefix + a.name + "=" + el.name + " ", paths);
      break;
    default:
      if (a.name == name)
        paths.push_back(prefix + a.name + "=<" + type_name(a.type) + ">");
  }
}

void report_misplaced(const std::string& word, const std::string& name,
                      const Argument& root, std::ostream& err) {
  err << word << " is either mistyped or misplaced." << std::endl;
  // These programs are built without OpenCL, so its group is not in the
  // tree; its arguments (device, platform) are merely unknown words.
  if (word == "opencl") {
    err << "Re-compile the model with STAN_OPENCL to use OpenCL CmdStan "
           "arguments."
        << std::endl;
    return;
  }
  // The walk starts at the root's children, since the root's empty name would put a stray blank
  // before each path. A name found nowhere in the tree gets the first line alone, without
  // suggestions.
  std::vector<std::string> paths;
  for (const Argument& a : root.children)
    collect_paths(a, name, "", paths);
  if (paths.empty())
    return;
  err << "Perhaps you meant one of the following valid configurations?"
      << std::endl;
  for (const std::string& path : paths)
    err << "  " << path << std::endl;
}

// Writes one line per argument, indented by two spaces a level. Of a list it shows the list's line
// and then the chosen element: "method = sample (Default)", then "sample" one level in, then
// "num_samples = 1000 (Default)" two levels in. Settings of elements that are not chosen do not
// appear.
void echo(const Argument& a, int depth, std::vector<std::string>& lines) {
  const std::string indent(2 * depth, ' ');
  switch (a.type) {
    case ArgType::Group:
    case ArgType::Element:
      // A plain value (unit_e, fixed_param) is shown by its list's line
      // alone.
      if (a.plain_value)
        break;
      lines.push_back(indent + a.name);
      for (const Argument& c : a.children)
        echo(c, depth + 1, lines);
      break;
    default:
      lines.push_back(indent + a.name + " = " + a.text
                      + (a.is_default() ? " (Default)" : ""));
      if (a.type == ArgType::List)
        echo(a.selected(), depth + 1, lines);
  }
}

}  // namespace

// ---------------------------------------------------------------------------

std::string format_real(double x) {
  char buf[64];
  // 17 significant digits are enough to read back the same double, at the price of longer text:
  // 0.05 becomes 0.050000000000000003, while 1 stays 1. The longest result is about 24 characters,
  // well within the buffer.
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// Returns a pointer into children, or null when no child has the name. parse keeps such pointers
// in its context, so children must not be added or removed while it runs.
Argument* Argument::child(const std::string& child_name) {
  for (Argument& c : children)
    if (c.name == child_name)
      return &c;
  return nullptr;
}

const Argument* Argument::child(const std::string& child_name) const {
  for (const Argument& c : children)
    if (c.name == child_name)
      return &c;
  return nullptr;
}

// The element named by text. Calling it on anything but a list is a programming error and throws,
// as does a text that names no child; list() and assign keep the text of a list valid.
const Argument& Argument::selected() const {
  const Argument* el = child(text);
  if (type != ArgType::List || !el)
    throw std::logic_error("argument " + name + " has no chosen element");
  return *el;
}

Argument& Argument::selected() {
  // The cast gives back only the write access that the caller already had, since this overload is
  // chosen for a non-const object.
  return const_cast<Argument&>(static_cast<const Argument&>(*this).selected());
}

// Follows a dotted path from this node, one child per step. List elements are ordinary steps and
// need not be chosen: method.optimize.iter can be read in a sample run and gives its default.
const Argument& Argument::at(const std::string& path) const {
  const Argument* node = this;
  size_t start = 0;
  // The test is <= so that a trailing dot still yields one more step, an empty one. An empty step
  // matches none of the named children, so an empty path or "method." throws rather than returning
  // the node reached so far.
  while (start <= path.size()) {
    size_t dot = path.find('.', start);
    std::string step = path.substr(start, dot == std::string::npos
                                              ? std::string::npos
                                              : dot - start);
    node = node->child(step);
    if (!node)
      throw std::out_of_range("no argument " + path);
    if (dot == std::string::npos)
      break;
    start = dot + 1;
  }
  return *node;
}

Argument& Argument::at(const std::string& path) {
  return const_cast<Argument&>(static_cast<const Argument&>(*this).at(path));
}

// Compares values, not whether the user gave them: num_samples=1000 or delta=8e-1 typed on the
// command line still counts as the default. Groups and elements have no value and give false.
bool Argument::is_default() const {
  switch (type) {
    case ArgType::List: return text == default_element;
    case ArgType::String: return text == default_text;
    case ArgType::Real: return real_value == default_real;
    case ArgType::Int:
    case ArgType::UInt:
    case ArgType::Bool: return int_value == default_int;
    default: return false;
  }
}

// Checks the text and stores it in the form that suits the type. On refusal it returns false and
// leaves the argument as it was, because nothing is written before the last test of each case.
bool Argument::assign(const std::string& value) {
  switch (type) {
    case ArgType::Int:
    case ArgType::UInt: {
      long long v;
      if (!parse_integer(value, v))
        return false;
      // The comparison is made in long long, so -1 for an unsigned argument is seen as negative
      // instead of wrapping to 4294967295.
      const bool in_range = type == ArgType::UInt
                                ? v >= 0 && v <= UINT_MAX
                                : wide || (v >= INT_MIN && v <= INT_MAX);
      // An empty valid means that there is no further test, as for unsigned arguments.
      if (!in_range || (valid && !valid(static_cast<double>(v))))
        return false;
      int_value = v;
      // Integers and booleans fill real_value too, so get_real works on them. The text is rebuilt
      // from the number: "+5" and "005" are both stored and echoed as 5.
      real_value = static_cast<double>(v);
      text = std::to_string(v);
      break;
    }
    case ArgType::Real: {
      // No setting means anything at infinity or NaN: the samplers would
      // run without ever moving.
      double v;
      // The finite test comes before valid because a range such as x > 0 would let infinity
      // through.
      if (!parse_real(value, v) || !std::isfinite(v) || (valid && !valid(v)))
        return false;
      real_value = v;
      text = format_real(v);
      break;
    }
    case ArgType::Bool: {
      // Just the two digits are accepted; true, false or 01 are refused.
      if (value != "0" && value != "1")
        return false;
      int_value = value == "1" ? 1 : 0;
      real_value = static_cast<double>(int_value);
      text = std::to_string(int_value);
      break;
    }
    case ArgType::String:
      // Any text will do, the empty one included: "diagnostic_file=" stores an empty name, which
      // stands for no file.
      text = value;
      break;
    case ArgType::List:
      // The elements are the valid values. Choosing another one does not reset the settings of the
      // element chosen before; it only hides them from the echo.
      if (!child(value))
        return false;
      text = value;
      break;
    default:
      return false;
  }
  given = true;
  return true;
}

// ---------------------------------------------------------------------------

ArgumentTree::ArgumentTree() : root_(build_tree()) {}

// Reads the words from left to right and stops at the first error or request for help, so later
// words are not looked at. Values stored before that point stay in the tree, so it should be used
// to run only after Outcome::Run.
ArgumentTree::Outcome ArgumentTree::parse(const std::vector<std::string>& words,
                                          const std::string& program,
                                          std::ostream& out,
                                          std::ostream& err) {
  if (words.empty()) {
    print_usage(out, program);
    return Outcome::Usage;
  }
  // The reference stays valid through the loop because parsing changes nodes in place and does not
  // resize children.
  Argument& method = *root_.child("method");
  // Set by the first word about the method, valid or not: from then on a
  // bare method name is no longer taken as the method.
  bool method_named = false;
  auto fail = [&]() {
    // The extra line appears only if no word so far was about the method. After "method=foo" the
    // complaint is about the value, and saying that a method is missing would mislead.
    if (!method_named)
      err << "A method must be specified!" << std::endl;
    err << "Failed to parse command arguments, cannot run model." << std::endl;
    return Outcome::Error;
  };
  auto misplaced = [&](const std::string& word, const std::string& name) {
    report_misplaced(word, name, root_, err);
    return fail();
  };
  // The help of `arg`, or of the whole tree at the top level, then the usage
  // text; "help" at the top level is the usage text alone.
  auto help = [&](const Argument& arg, const std::string& word) {
    const bool all = word == "help-all";
    // At the top level the innermost open node is the root, which has no help of its own, so it is
    // recognised by its address.
    if (&arg != &root_)
      print_argument_help(out, arg, 0, all);
    else if (all)
      print_help_all(out);
    print_usage(out, program);
    return Outcome::Help;
  };
  auto is_help = [](const std::string& word) {
    return word == "help" || word == "help-all";
  };

  // The chain of groups and chosen elements open at this point, innermost
  // last; a name=value word opens nothing.
  std::vector<Argument*> context{&root_};

  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (is_help(word))
      return help(*context.back(), word);
    // The split is at the first equals sign, so a value may contain others: "file=a=b.csv" gives
    // the name file and the value a=b.csv.
    const size_t eq = word.find('=');
    const bool has_value = eq != std::string::npos;
    const std::string name = has_value ? word.substr(0, eq) : word;
    std::string value = has_value ? word.substr(eq + 1) : std::string();

    Argument* found = nullptr;
    size_t depth = 0;
    // "sample" alone stands for "method=sample". It is looked up among the method's elements
    // directly, because the context search would find no argument of that name. depth stays 0, so
    // a group opened earlier, such as data, is closed.
    const bool bare_method
        = !method_named && !has_value && method.child(name) != nullptr;
    if (bare_method) {
      found = &method;
      value = name;
    } else {
      found = find_in_context(context, name, depth);
    }
    if (name == "method" || bare_method)
      method_named = true;

    // A group takes no value, so "data=x" is refused here, as is a name that was not found.
    if (!found || (has_value && !found->is_valued()
                   && found->type != ArgType::List))
      return misplaced(word, name);
    // Closes whatever was opened deeper than the place where the name was found. After "sample
    // adapt engaged=0 thin=2" adapt is closed, and another engaged=1 would be misplaced. This must
    // come before the new group or element is pushed.
    context.resize(depth + 1);

    if (found->type == ArgType::Group) {
      // Marking the group makes find_in_context refuse it the next time. Groups do not go through
      // assign, which would return false for them.
      found->given = true;
      context.push_back(found);
      continue;
    }
    if (!has_value && !bare_method) {
      // A valued or list argument named without value: only to ask for its
      // help.
      if (i + 1 < words.size() && is_help(words[i + 1]))
        return help(*found, words[i + 1]);
      return misplaced(word, name);
    }
    if (!found->assign(value)) {
      err << value << " is not a valid value for \"" << found->name << "\""
          << std::endl;
      err << "  Valid values: "
          << (found->type == ArgType::List ? join_names(found->children)
                                           : found->valid_text)
          << std::endl;
      return fail();
    }
    // Choosing an element opens it at once, so after "algorithm=hmc" the next word may be
    // engine=static without naming hmc again. An element without children does no harm on the
    // stack, as the search simply passes on outwards.
    if (found->type == ArgType::List)
      context.push_back(&found->selected());
  }
  // The tree has sample as its default method, but a run needs one named: "data file=x.json" alone
  // ends here with an error.
  if (!method.given)
    return fail();
  return Outcome::Run;
}

std::vector<std::string> ArgumentTree::echo_lines() const {
  std::vector<std::string> lines;
  // Starts at the root's children, which puts the top-level arguments at depth 0 and leaves out
  // the nameless root.
  for (const Argument& a : root_.children)
    echo(a, 0, lines);
  return lines;
}

void ArgumentTree::print_usage(std::ostream& out,
                               const std::string& program) const {
  auto row = [&out](const std::string& name, const std::string& text) {
    // Pads names to 22 columns, or adds one blank after a longer name: generate_quantities has 19
    // letters and gets 3 blanks.
    out << "  " << name << std::string(name.size() < 22 ? 22 - name.size() : 1, ' ')
        << text << "\n";
  };
  out << "Usage: " << program
      << " <arg1> <subarg1_1> ... <subarg1_m> ... <arg_n> <subarg_n_1> ... "
         "<subarg_n_m>\n\n";
  out << "Choose one of these methods first:\n";
  for (const Argument& m : root_.at("method").children)
    row(m.name, m.description);
  out << "\nHelp:\n";
  row("help", "Print this text, or, after an argument, its help");
  row("help-all", "Print every argument, or, after an argument, all of its "
      "subarguments");
  out << "\nFurther arguments:\n";
  // The methods have been listed above one by one, so method itself is left out here.
  for (const Argument& a : root_.children)
    if (a.name != "method")
      row(a.name, a.description);
  out << "\nSee " << program
      << " <arg1> [ help | help-all ] for one argument's details.\n"
      << std::endl;
}

void ArgumentTree::print_help_all(std::ostream& out) const {
  // Depth 1 indents the top-level arguments by two spaces, and the recursion goes through all
  // elements of a list, chosen or not.
  for (const Argument& a : root_.children)
    print_argument_help(out, a, 1, true);
  out << std::flush;
}

namespace {

// A default as help shows it: numbers as the echo writes them, text as it is
// and the empty text as "".
std::string shown_default(const Argument& arg) {
  // An explicit default_shown wins over the real default. The current value is not consulted, so
  // help asked for after num_samples=5 still says 1000.
  if (!arg.default_shown.empty())
    return arg.default_shown;
  switch (arg.type) {
    case ArgType::Real: return format_real(arg.default_real);
    case ArgType::String:
      return arg.default_text.empty() ? "\"\"" : arg.default_text;
    default: return arg.default_text;
  }
}

}  // namespace

// Prints one argument in one of three forms: a value with its type, a list with its element names,
// or a group or element with its subarguments. Without recursive the children appear by name only;
// with it each child follows in full, one level further in.
void print_argument_help(std::ostream& out, const Argument& arg, int depth,
                         bool recursive) {
  const std::string indent(2 * depth, ' ');
  if (arg.is_valued()) {
    out << indent << arg.name << "=<" << type_name(arg.type) << ">\n";
    out << indent << "  " << arg.description << "\n";
    out << indent << "  Valid values: " << arg.valid_text << "\n";
    out << indent << "  Defaults to " << shown_default(arg) << "\n\n";
  } else if (arg.type == ArgType::List) {
    out << indent << arg.name << "=<list element>\n";
    out << indent << "  " << arg.description << "\n";
    out << indent << "  Valid values: " << join_names(arg.children) << "\n";
    out << indent << "  Defaults to " << arg.default_element << "\n\n";
    if (recursive)
      for (const Argument& el : arg.children)
        print_argument_help(out, el, depth + 1, true);
  } else {
    out << indent << arg.name << "\n";
    out << indent << "  " << arg.description << "\n";
    if (!arg.children.empty())
      out << indent << "  Valid subarguments: " << join_names(arg.children)
          << "\n";
    out << "\n";
    if (recursive)
      for (const Argument& c : arg.children)
        print_argument_help(out, c, depth + 1, true);
  }
  out << std::flush;
}

long long ArgumentTree::get_int(const std::string& path) const {
  // The getters do not check the type. Asked for a real argument, this returns an int_value that
  // assign does not fill for that type, so the caller must know what the path names.
  return at(path).int_value;
}
double ArgumentTree::get_real(const std::string& path) const {
  return at(path).real_value;
}
bool ArgumentTree::get_bool(const std::string& path) const {
  return at(path).int_value != 0;
}
const std::string& ArgumentTree::get_string(const std::string& path) const {
  // Returns a reference to the stored text, not a copy, so a later assign to the argument changes
  // what the caller sees.
  return at(path).text;
}
const std::string& ArgumentTree::get_list(const std::string& path) const {
  // For a list the text is the name of the chosen element, which can be used as the next step of a
  // path, as in method.optimize.algorithm.lbfgs.
  return at(path).text;
}

}  // namespace cmdstan
