#include "localtools/git_option_grammar.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "localtools/local_pii_guard.h"
#include "localtools/readonly_argument_terms.h"
#include "localtools/readonly_command_check.h"

namespace bv {
namespace {

using Table = std::set<std::string_view>;

const Table kStatusOptions = {
    "--short",   "--branch",      "--porcelain", "--long",   "--show-stash",        "--ahead-behind", "--no-ahead-behind",
    "--renames", "--no-renames",  "--ignored",   "--untracked-files", "--ignore-submodules", "--no-lock-index",
};
constexpr std::string_view kStatusLetters = "sblvuz";

const Table kDiffLikeAllowed = {
    "--cached", "--staged", "--stat", "--numstat", "--shortstat", "--name-only", "--name-status", "--patch",
    "--no-color", "--color", "--word-diff", "--word-diff-regex", "--ignore-space-change", "--ignore-all-space",
    "--ignore-blank-lines", "--ignore-space-at-eol", "--ignore-cr-at-eol", "--ignore-submodules", "--no-renames",
    "--renames", "--find-renames", "--find-copies", "--diff-filter", "--relative", "--no-relative", "--src-prefix",
    "--dst-prefix", "--line-prefix", "--full-index", "--binary", "--summary", "--raw", "--abbrev", "--no-abbrev",
    "--compact-summary", "--stat-width", "--stat-count", "--histogram", "--patience", "--minimal", "--color-moved",
    "--no-ext-diff", "--no-textconv", "--exit-code", "--quiet", "--oneline", "--decorate", "--no-decorate",
    "--graph", "--all", "--pretty", "--format", "--abbrev-commit", "--max-count", "--since", "--until", "--author",
    "--grep", "--reverse", "--first-parent", "--follow", "--no-notes", "--show-notes", "--date", "--unified",
    "--log-size", "--walk-reflogs", "--merge", "--no-merge", "--topo-order", "--date-order",
};
const Table kDiffLikeRefused = {"--output",   "--ext-diff",       "--textconv",          "--exec",
                                "--paginate", "--show-signature", "--verify-signatures"};
constexpr std::string_view kDiffLikeLetters = "pbwuRMCcGLS0123456789";

const Table kBranchFlags = {"--list", "--show-current", "--all", "--remotes",
                            "--verbose", "--quiet", "--color", "--no-color"};
const Table kBranchWithValue = {"--contains", "--no-contains", "--merged", "--no-merged",
                                "--points-at", "--format", "--sort"};
constexpr std::string_view kBranchLetters = "larvq";

// A revision may name a path after any ":" ("HEAD:path", ":path",
// ":0:path", "-L 1,5:path"): each such path must be relative, stay inside
// and not be sensitive.
bool revisionPathsAreSafe(std::string_view operand) {
  for (size_t colon = operand.find(':'); colon != std::string_view::npos; colon = operand.find(':', colon + 1)) {
    const std::string_view path = operand.substr(colon + 1);
    if (path.empty()) continue;
    if (!passesRelativePathTest(path) || LocalPIIGuard::isDeniedPath(path)) return false;
  }
  return true;
}

// git reads an argument with wildcards, or one starting with ":(", ":!",
// ":^" or ":/", as a pathspec that may match anything, sensitive files and
// places above the working directory included.
bool mayMatchMoreThanItNames(std::string_view operand) {
  if (operand.find_first_of("*?[") != std::string_view::npos) return true;
  return operand.size() > 1 && operand[0] == ':' && std::string_view("(!^/").find(operand[1]) != std::string_view::npos;
}

// An operand naming something that exists in the working directory is a
// path and must pass the path check; otherwise it is a revision or pattern.
bool passesExistingPathTest(const std::string& operand, const std::string& root, const std::string& workingDirectory) {
  struct stat info {};
  const std::string path = workingDirectory + "/" + operand;
  if (::lstat(path.c_str(), &info) != 0) return true;
  return passesCommandPathCheck(operand, root, workingDirectory);
}

bool tailPassesPathCheck(const std::vector<std::string>& tail, const std::string& root,
                         const std::string& workingDirectory, bool wildcardsAllowed) {
  return std::all_of(tail.begin(), tail.end(), [&](const std::string& path) {
    if (wildcardsAllowed ? path.starts_with(':') : mayMatchMoreThanItNames(path)) return false;
    return passesCommandPathCheck(path, root, workingDirectory);
  });
}

}  // namespace

bool validateGitInvocation(const std::vector<std::string>& args, const std::string& root,
                           const std::string& workingDirectory) {
  if (args.empty()) return false;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  const std::string& sub = args[0];
  if (sub == "status") return validateGitStatusInvocation(rest, root, workingDirectory);
  if (sub == "diff" || sub == "log" || sub == "show") return validateGitDiffLikeInvocation(rest, root, workingDirectory);
  if (sub == "branch") return validateGitBranchInvocation(rest);
  if (sub == "rev-parse") return validateGitRevParseInvocation(rest);
  if (sub == "ls-files") return validateGitLsFilesInvocation(rest, root, workingDirectory);
  return false;
}

bool validateGitStatusInvocation(const std::vector<std::string>& args, const std::string& root,
                                 const std::string& workingDirectory) {
  bool afterDashDash = false;
  std::vector<std::string> operands;
  for (const std::string& argument : args) {
    if (afterDashDash) {
      operands.push_back(argument);
    } else if (argument == "--") {
      afterDashDash = true;
    } else if (isLongOption(argument)) {
      if (!kStatusOptions.contains(longOptionName(argument))) return false;
    } else if (isOperand(argument)) {
      operands.push_back(argument);
    } else if (!clusterUsesOnly(argument, kStatusLetters)) {
      return false;
    }
  }
  return std::all_of(operands.begin(), operands.end(), [&](const std::string& operand) {
    return passesCommandPathCheck(operand, root, workingDirectory);
  });
}

bool validateGitDiffLikeInvocation(const std::vector<std::string>& args, const std::string& root,
                                   const std::string& workingDirectory) {
  const DashDashSplit split = splitAtDashDash(args);
  for (const std::string& argument : split.head) {
    if (isLongOption(argument)) {
      const std::string name = longOptionName(argument);
      if (kDiffLikeRefused.contains(name) || !kDiffLikeAllowed.contains(name)) return false;
    } else if (isOperand(argument)) {
      if (!passesRelativePathTest(argument) || mayMatchMoreThanItNames(argument) ||
          !revisionPathsAreSafe(argument) || !passesExistingPathTest(argument, root, workingDirectory)) {
        return false;
      }
    } else if (!clusterUsesOnly(argument, kDiffLikeLetters)) {
      return false;
    }
  }
  return tailPassesPathCheck(split.tail, root, workingDirectory, false);
}

bool validateGitBranchInvocation(const std::vector<std::string>& args) {
  if (args.empty()) return true;
  bool listMode = false;
  std::vector<std::string_view> patterns;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (isLongOption(argument)) {
      const std::string name = longOptionName(argument);
      if (kBranchFlags.contains(name)) {
        if (name == "--list") listMode = true;
      } else if (kBranchWithValue.contains(name)) {
        if (argument.find('=') == std::string::npos) {
          if (i + 1 >= args.size()) return false;
          ++i;
        }
      } else {
        return false;
      }
    } else if (isOperand(argument)) {
      patterns.push_back(argument);
    } else {
      if (!clusterUsesOnly(argument, kBranchLetters)) return false;
      if (clusterHasAny(argument, "l")) listMode = true;
    }
  }
  if (patterns.empty()) return true;
  if (!listMode) return false;
  return std::all_of(patterns.begin(), patterns.end(), passesRelativePathTest);
}

bool validateGitRevParseInvocation(const std::vector<std::string>& args) {
  return std::all_of(args.begin(), args.end(), [](const std::string& argument) {
    if (argument == "--resolve-git-dir") return false;
    if (argument.starts_with('-')) return true;
    return passesRelativePathTest(argument) && revisionPathsAreSafe(argument);
  });
}

bool validateGitLsFilesInvocation(const std::vector<std::string>& args, const std::string& root,
                                  const std::string& workingDirectory) {
  const DashDashSplit split = splitAtDashDash(args);
  for (const std::string& argument : split.head) {
    if (argument.starts_with('-')) {
      // Files of exclusion patterns, named or found in every folder, are read
      // without the path check.
      if (isShortCluster(argument) && clusterHasAny(argument, "X")) return false;
      if (abbreviatesLongOption(argument, "--exclude-from", "--exclude-f") ||
          abbreviatesLongOption(argument, "--exclude-per-directory", "--exclude-p")) {
        return false;
      }
    } else if (!passesRelativePathTest(argument) || !passesExistingPathTest(argument, root, workingDirectory)) {
      return false;
    }
  }
  // Names alone come out of ls-files, so wildcards may stay; magic such as
  // ":(top)" would list places above the working directory.
  return tailPassesPathCheck(split.tail, root, workingDirectory, true);
}

}  // namespace bv
