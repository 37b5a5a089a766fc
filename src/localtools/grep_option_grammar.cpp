#include "localtools/grep_option_grammar.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "localtools/command_denied_paths.h"
#include "localtools/readonly_argument_terms.h"
#include "localtools/readonly_command_check.h"

namespace bv {
namespace {

using Table = std::set<std::string_view>;

const Table kGrepLongFlags = {
    "--ignore-case",
    "--invert-match",
    "--line-number",
    "--count",
    "--word-regexp",
    "--files-without-match",
    "--files-with-matches",
    "--recursive",
    "--dereference-recursive",
    "--quiet",
    "--no-messages",
    "--extended-regexp",
    "--fixed-strings",
    "--line-regexp",
    "--only-matching",
    "--with-filename",
    "--no-filename",
    "--null",
    "--text",
    "--binary",
};
const Table kGrepLongWithValue = {"--include", "--exclude", "--exclude-dir", "--binary-files", "--directories"};
constexpr std::string_view kGrepShortFlags = "ivnclLHhRrqswxEFo";

const Table kRipgrepLongFlags = {
    "--line-number",
    "--no-line-number",
    "--column",
    "--heading",
    "--no-heading",
    "--ignore-case",
    "--smart-case",
    "--fixed-strings",
    "--word-regexp",
    "--invert-match",
    "--files-with-matches",
    "--files-without-match",
    "--count",
    "--count-matches",
    "--quiet",
    "--hidden",
    "--no-hidden",
    "--no-ignore",
    "--no-ignore-vcs",
    "--follow",
    "--multiline",
    "--multiline-dotall",
    "--unicode",
    "--no-unicode",
    "--files",
    "--null",
    "--print0",
    "--stats",
    "--vimgrep",
    "--with-filename",
    "--no-filename",
    "--line-regexp",
    "--only-matching",
    "--no-messages",
    "--no-error-messages",
    "--binary",
    "--no-binary",
    "--text",
    "--no-text",
    "--json",
    "--no-config",
};
const Table kRipgrepLongWithValue = {
    "--regexp",
    "--file",
    "--glob",
    "--type",
    "--type-not",
    "--max-count",
    "--context",
    "--after-context",
    "--before-context",
    "--max-columns",
    "--colors",
    "--sort",
    "--sortr",
    "--encoding",
    "--engine",
    "--field-context-separator",
    "--field-match-separator",
};
constexpr std::string_view kRipgrepShortFlags = "nHNiIvswxclLqpFuUjo0";
constexpr std::string_view kRipgrepShortWithValue = "efgtTAmBCM";

// Walks into every file (grep's recursion), into hidden and ignored places,
// or along links out of the folder (ripgrep).
const Table kGrepWalkingFlags = {"--recursive", "--dereference-recursive"};
constexpr std::string_view kGrepWalkingLetters = "rR";
const Table kRipgrepWalkingFlags = {"--hidden", "--no-ignore", "--no-ignore-vcs", "--follow"};
constexpr std::string_view kRipgrepWalkingLetters = "Lu";

// Steps through the arguments, handing out option values.
class Arguments {
 public:
  explicit Arguments(const std::vector<std::string>& args) : args_(args) {}
  bool done() const { return next_ >= args_.size(); }
  const std::string& take() { return args_[next_++]; }
  // The attached value of a long option with "=", else the next argument;
  // none when the option has neither.
  std::optional<std::string> valueOf(const std::string& argument) {
    if (const size_t equals = argument.find('='); equals != std::string::npos) return argument.substr(equals + 1);
    if (done()) return std::nullopt;
    return take();
  }

 private:
  const std::vector<std::string>& args_;
  size_t next_ = 0;
};

bool allPass(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last,
             const std::string& root, const std::string& workingDirectory) {
  return std::all_of(first, last,
                     [&](const std::string& path) { return passesCommandPathCheck(path, root, workingDirectory); });
}

}  // namespace

bool validateGrepInvocation(const std::vector<std::string>& args, const std::string& root,
                            const std::string& workingDirectory) {
  Arguments rest(args);
  bool afterDashDash = false;
  bool patternGiven = false;
  std::vector<std::string> operands;
  while (!rest.done()) {
    const std::string& argument = rest.take();
    if (afterDashDash) {
      operands.push_back(argument);
    } else if (argument == "--") {
      afterDashDash = true;
    } else if (isLongOption(argument)) {
      const std::string name = longOptionName(argument);
      if (name == "--regexp" || name == "--file") {
        const auto value = rest.valueOf(argument);
        if (!value) return false;
        if (name == "--file" && !passesCommandPathCheck(*value, root, workingDirectory)) return false;
        patternGiven = true;
      } else if (kGrepLongWithValue.contains(name)) {
        const auto value = rest.valueOf(argument);
        if (!value) return false;
        // "recurse" is grep's recursion by another name.
        if (name == "--directories" && *value != "read" && *value != "skip") return false;
      } else if (!kGrepLongFlags.contains(name) || kGrepWalkingFlags.contains(name)) {
        return false;
      }
    } else if (isOperand(argument)) {
      operands.push_back(argument);
    } else if (argument == "-e" || argument == "-f") {
      if (rest.done()) return false;
      const std::string& value = rest.take();
      if (argument == "-f" && !passesCommandPathCheck(value, root, workingDirectory)) return false;
      patternGiven = true;
    } else if (!clusterUsesOnly(argument, kGrepShortFlags) || clusterHasAny(argument, kGrepWalkingLetters)) {
      return false;
    }
  }
  if (!patternGiven && operands.empty()) return false;
  return allPass(operands.begin() + (patternGiven ? 0 : 1), operands.end(), root, workingDirectory);
}

bool validateRipgrepInvocation(const std::vector<std::string>& args, const std::string& root,
                               const std::string& workingDirectory) {
  Arguments rest(args);
  bool afterDashDash = false;
  bool patternGiven = false;
  bool filesMode = false;
  std::vector<std::string> operands;
  while (!rest.done()) {
    const std::string& argument = rest.take();
    if (afterDashDash) {
      operands.push_back(argument);
    } else if (argument == "--") {
      afterDashDash = true;
    } else if (isLongOption(argument)) {
      const std::string name = longOptionName(argument);
      if (name == "--files") {
        filesMode = true;
      } else if (kRipgrepLongWithValue.contains(name)) {
        const auto value = rest.valueOf(argument);
        if (!value) return false;
        if (name == "--file" && !passesCommandPathCheck(*value, root, workingDirectory)) return false;
        if (name == "--regexp" || name == "--file") patternGiven = true;
      } else if (!kRipgrepLongFlags.contains(name) || kRipgrepWalkingFlags.contains(name)) {
        return false;
      }
    } else if (isOperand(argument)) {
      operands.push_back(argument);
    } else if (argument.size() == 2 && kRipgrepShortWithValue.find(argument[1]) != std::string_view::npos) {
      if (rest.done()) return false;
      const std::string& value = rest.take();
      if (argument == "-f" && !passesCommandPathCheck(value, root, workingDirectory)) return false;
      if (argument == "-e" || argument == "-f") patternGiven = true;
    } else if (!clusterUsesOnly(argument, kRipgrepShortFlags) || clusterHasAny(argument, kRipgrepWalkingLetters)) {
      return false;
    }
  }
  const bool allPaths = filesMode || patternGiven;
  if (!allPaths && operands.empty()) return false;
  return allPass(operands.begin() + (allPaths ? 0 : 1), operands.end(), root, workingDirectory);
}

std::vector<std::string> hardenedRipgrepArguments(const std::vector<std::string>& args) {
  std::vector<std::string> hardened{"--no-config"};
  for (const std::string& glob : deniedPathGlobs()) hardened.push_back("--iglob=!" + glob);
  hardened.insert(hardened.end(), args.begin(), args.end());
  return hardened;
}

}  // namespace bv
