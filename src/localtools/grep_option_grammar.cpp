#include "localtools/grep_option_grammar.h"

#include <algorithm>
#include <map>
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

// The read-only grammar of one search program. Both take the pattern from
// "--regexp" or "-e" and a file of patterns from "--file" or "-f".
struct SearchGrammar {
  const Table& longFlags;
  const Table& longWithValue;
  std::string_view shortFlags;
  std::string_view shortWithValue;  // letters alone in their argument, the value next
  const Table& walkingFlags;
  std::string_view walkingLetters;
  std::string_view filesFlag;  // lists the files it would search: every operand is a path
  // Options whose value must be one of a few.
  const std::map<std::string_view, Table>& valueChoices;
};

const std::map<std::string_view, Table> kGrepValueChoices = {
    // "recurse" is grep's recursion by another name.
    {"--directories", {"read", "skip"}},
};
const std::map<std::string_view, Table> kNoValueChoices;

const SearchGrammar kGrep{
    .longFlags = kGrepLongFlags,
    .longWithValue = kGrepLongWithValue,
    .shortFlags = kGrepShortFlags,
    .shortWithValue = "ef",
    .walkingFlags = kGrepWalkingFlags,
    .walkingLetters = kGrepWalkingLetters,
    .filesFlag = "",
    .valueChoices = kGrepValueChoices,
};
const SearchGrammar kRipgrep{
    .longFlags = kRipgrepLongFlags,
    .longWithValue = kRipgrepLongWithValue,
    .shortFlags = kRipgrepShortFlags,
    .shortWithValue = kRipgrepShortWithValue,
    .walkingFlags = kRipgrepWalkingFlags,
    .walkingLetters = kRipgrepWalkingLetters,
    .filesFlag = "--files",
    .valueChoices = kNoValueChoices,
};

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

bool validateSearchInvocation(const SearchGrammar& grammar, const std::vector<std::string>& args,
                              const std::string& root, const std::string& workingDirectory) {
  const auto passes = [&](const std::string& path) { return passesCommandPathCheck(path, root, workingDirectory); };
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
      if (!grammar.filesFlag.empty() && name == grammar.filesFlag) {
        filesMode = true;
      } else if (name == "--regexp" || name == "--file" || grammar.longWithValue.contains(name)) {
        const auto value = rest.valueOf(argument);
        if (!value) return false;
        if (name == "--file" && !passes(*value)) return false;
        if (name == "--regexp" || name == "--file") patternGiven = true;
        const auto choices = grammar.valueChoices.find(name);
        if (choices != grammar.valueChoices.end() && !choices->second.contains(*value)) return false;
      } else if (!grammar.longFlags.contains(name) || grammar.walkingFlags.contains(name)) {
        return false;
      }
    } else if (isOperand(argument)) {
      operands.push_back(argument);
    } else if (argument.size() == 2 && grammar.shortWithValue.find(argument[1]) != std::string_view::npos) {
      if (rest.done()) return false;
      const std::string& value = rest.take();
      if (argument == "-f" && !passes(value)) return false;
      if (argument == "-e" || argument == "-f") patternGiven = true;
    } else if (!clusterUsesOnly(argument, grammar.shortFlags) || clusterHasAny(argument, grammar.walkingLetters)) {
      return false;
    }
  }
  // Without a pattern option the first operand is the pattern.
  const bool allPaths = filesMode || patternGiven;
  if (!allPaths && operands.empty()) return false;
  return std::all_of(operands.begin() + (allPaths ? 0 : 1), operands.end(), passes);
}

}  // namespace

bool validateGrepInvocation(const std::vector<std::string>& args, const std::string& root,
                            const std::string& workingDirectory) {
  return validateSearchInvocation(kGrep, args, root, workingDirectory);
}

bool validateRipgrepInvocation(const std::vector<std::string>& args, const std::string& root,
                               const std::string& workingDirectory) {
  return validateSearchInvocation(kRipgrep, args, root, workingDirectory);
}

std::vector<std::string> hardenedRipgrepArguments(const std::vector<std::string>& args) {
  std::vector<std::string> hardened{"--no-config"};
  for (const std::string& glob : deniedPathGlobs()) hardened.push_back("--iglob=!" + glob);
  hardened.insert(hardened.end(), args.begin(), args.end());
  return hardened;
}

}  // namespace bv
