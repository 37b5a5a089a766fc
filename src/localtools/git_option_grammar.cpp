#include "localtools/git_option_grammar.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "localtools/git_run.h"
#include "localtools/git_unprompted.h"
#include "localtools/local_pii_guard.h"
#include "localtools/readonly_argument_terms.h"
#include "localtools/readonly_command_check.h"

namespace bv {
namespace {

using Table = std::set<std::string_view>;

const Table kStatusOptions = {
    "--short",           "--branch",  "--porcelain",  "--long",    "--show-stash",      "--ahead-behind",
    "--no-ahead-behind", "--renames", "--no-renames", "--ignored", "--untracked-files", "--ignore-submodules",
    "--no-lock-index",
};
// No "v": the diff that "status -v" prints takes no pathspec.
constexpr std::string_view kStatusLetters = "sbluz";

const Table kDiffLikeAllowed = {
    "--cached",
    "--staged",
    "--stat",
    "--numstat",
    "--shortstat",
    "--name-only",
    "--name-status",
    "--patch",
    "--no-color",
    "--color",
    "--word-diff",
    "--word-diff-regex",
    "--ignore-space-change",
    "--ignore-all-space",
    "--ignore-blank-lines",
    "--ignore-space-at-eol",
    "--ignore-cr-at-eol",
    "--ignore-submodules",
    "--no-renames",
    "--renames",
    "--find-renames",
    "--find-copies",
    "--diff-filter",
    "--relative",
    "--no-relative",
    "--src-prefix",
    "--dst-prefix",
    "--line-prefix",
    "--full-index",
    "--binary",
    "--summary",
    "--raw",
    "--abbrev",
    "--no-abbrev",
    "--compact-summary",
    "--stat-width",
    "--stat-count",
    "--histogram",
    "--patience",
    "--minimal",
    "--color-moved",
    "--no-ext-diff",
    "--no-textconv",
    "--exit-code",
    "--quiet",
    "--oneline",
    "--decorate",
    "--no-decorate",
    "--graph",
    "--all",
    "--pretty",
    "--format",
    "--abbrev-commit",
    "--max-count",
    "--since",
    "--until",
    "--author",
    "--grep",
    "--reverse",
    "--first-parent",
    "--follow",
    "--no-notes",
    "--show-notes",
    "--date",
    "--unified",
    "--log-size",
    "--walk-reflogs",
    "--merge",
    "--no-merge",
    "--topo-order",
    "--date-order",
};
// "--follow" follows a file back into what it was renamed from, and takes
// exactly one pathspec.
const Table kDiffLikeRefused = {"--output",   "--ext-diff",       "--textconv",          "--exec",
                                "--paginate", "--show-signature", "--verify-signatures", "--follow"};
// No "L": "-L" follows lines into renamed files and takes no pathspec.
constexpr std::string_view kDiffLikeLetters = "pbwuRMCcGS0123456789";
// Options that take the next argument as their value when none is attached
// with "=" (git 2.39), and letters that do so at the end of their cluster.
const Table kDiffLikeWithValue = {"--word-diff-regex", "--diff-filter", "--src-prefix", "--dst-prefix", "--line-prefix",
                                  "--stat-width",      "--stat-count",  "--max-count",  "--since",      "--until",
                                  "--author",          "--grep",        "--date"};
constexpr std::string_view kDiffLikeLettersWithValue = "SG";

const Table kBranchFlags = {"--list",    "--show-current", "--all",   "--remotes",
                            "--verbose", "--quiet",        "--color", "--no-color"};
const Table kBranchWithValue = {"--contains",  "--no-contains", "--merged", "--no-merged",
                                "--points-at", "--format",      "--sort"};
constexpr std::string_view kBranchLetters = "larvq";

// A revision may name a path after any ":" ("HEAD:path", ":path",
// ":0:path"): each such path must be relative, stay inside and not be
// sensitive.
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

bool existsIn(const std::string& workingDirectory, const std::string& operand) {
  struct stat info {};
  return ::lstat((workingDirectory + "/" + operand).c_str(), &info) == 0;
}

// An operand naming something that exists in the working directory is a
// path and must pass the path check; otherwise it is a revision or pattern.
bool passesExistingPathTest(const std::string& operand, const std::string& root, const std::string& workingDirectory) {
  return !existsIn(workingDirectory, operand) || passesCommandPathCheck(operand, root, workingDirectory);
}

bool tailPassesPathCheck(const std::vector<std::string>& tail, const std::string& root,
                         const std::string& workingDirectory, bool wildcardsAllowed) {
  return std::all_of(tail.begin(), tail.end(), [&](const std::string& path) {
    if (wildcardsAllowed ? path.starts_with(':') : mayMatchMoreThanItNames(path)) return false;
    return passesCommandPathCheck(path, root, workingDirectory);
  });
}

std::optional<GitRead> parseStatus(const std::vector<std::string>& args, const std::string& root,
                                   const std::string& workingDirectory) {
  const DashDashSplit split = splitAtDashDash(args);
  for (const std::string& argument : split.head) {
    if (isLongOption(argument)) {
      if (!kStatusOptions.contains(longOptionName(argument))) return std::nullopt;
    } else if (isOperand(argument)) {
      if (!passesCommandPathCheck(argument, root, workingDirectory)) return std::nullopt;
    } else if (!clusterUsesOnly(argument, kStatusLetters)) {
      return std::nullopt;
    }
  }
  for (const std::string& path : split.tail) {
    if (!passesCommandPathCheck(path, root, workingDirectory)) return std::nullopt;
  }
  return GitRead{"status", split.head, {}, split.tail, false};
}

// The letter of a cluster that takes the next argument as its value: one of
// "SG" standing last (an earlier one takes the rest of the cluster).
bool clusterTakesNextArgument(std::string_view cluster) {
  const size_t letter = cluster.find_first_of(kDiffLikeLettersWithValue, 1);
  return letter != std::string_view::npos && letter + 1 == cluster.size();
}

std::optional<GitRead> parseDiffLike(const std::string& subcommand, const std::vector<std::string>& args,
                                     const std::string& root, const std::string& workingDirectory) {
  const DashDashSplit split = splitAtDashDash(args);
  GitRead read{subcommand, {}, {}, {}, false};
  bool valueNext = false;
  for (const std::string& argument : split.head) {
    const bool value = std::exchange(valueNext, false);
    if (isLongOption(argument) && !value) {
      const std::string name = longOptionName(argument);
      if (kDiffLikeRefused.contains(name) || !kDiffLikeAllowed.contains(name)) return std::nullopt;
      // Every ref, shown as what it names: a tag of a file's content shows
      // the content. log shows commits only.
      if (name == "--all" && subcommand != "log") return std::nullopt;
      if (name == "--cached" || name == "--staged") read.comparesWithIndex = true;
      valueNext = kDiffLikeWithValue.contains(name) && argument.find('=') == std::string::npos;
    } else if (isOperand(argument)) {
      // A value is judged as an operand too, but is neither path nor revision.
      if (!passesRelativePathTest(argument) || mayMatchMoreThanItNames(argument) || !revisionPathsAreSafe(argument) ||
          !passesExistingPathTest(argument, root, workingDirectory)) {
        return std::nullopt;
      }
      if (!value && existsIn(workingDirectory, argument)) {
        read.paths.push_back(argument);
        continue;
      }
      if (!value) read.revisions.push_back(argument);
    } else if (!value) {
      if (!clusterUsesOnly(argument, kDiffLikeLetters)) return std::nullopt;
      valueNext = clusterTakesNextArgument(argument);
    }
    read.head.push_back(argument);
  }
  if (!tailPassesPathCheck(split.tail, root, workingDirectory, false)) return std::nullopt;
  read.paths.insert(read.paths.end(), split.tail.begin(), split.tail.end());
  return read;
}

// "%(raw)" prints the object a branch names as it is: a file's content when
// the branch names one.
bool formatShowsRawObjects(std::string_view format) { return format.find("raw") != std::string_view::npos; }

std::optional<GitRead> parseBranch(const std::vector<std::string>& args) {
  bool listMode = false;
  std::vector<std::string_view> patterns;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (isLongOption(argument)) {
      const std::string name = longOptionName(argument);
      if (kBranchFlags.contains(name)) {
        if (name == "--list") listMode = true;
      } else if (kBranchWithValue.contains(name)) {
        const size_t equals = argument.find('=');
        if (equals == std::string::npos && i + 1 >= args.size()) return std::nullopt;
        const std::string_view value =
            equals == std::string::npos ? std::string_view(args[++i]) : std::string_view(argument).substr(equals + 1);
        if (name == "--format" && formatShowsRawObjects(value)) return std::nullopt;
      } else {
        return std::nullopt;
      }
    } else if (isOperand(argument)) {
      patterns.push_back(argument);
    } else {
      if (!clusterUsesOnly(argument, kBranchLetters)) return std::nullopt;
      if (clusterHasAny(argument, "l")) listMode = true;
    }
  }
  if (!patterns.empty() && (!listMode || !std::all_of(patterns.begin(), patterns.end(), passesRelativePathTest))) {
    return std::nullopt;
  }
  return GitRead{"branch", args, {}, {}, false};
}

std::optional<GitRead> parseRevParse(const std::vector<std::string>& args) {
  const bool readOnly = std::all_of(args.begin(), args.end(), [](const std::string& argument) {
    if (argument == "--resolve-git-dir") return false;
    if (argument.starts_with('-')) return true;
    return passesRelativePathTest(argument) && revisionPathsAreSafe(argument);
  });
  if (!readOnly) return std::nullopt;
  return GitRead{"rev-parse", args, {}, {}, false};
}

std::optional<GitRead> parseLsFiles(const std::vector<std::string>& args, const std::string& root,
                                    const std::string& workingDirectory) {
  const DashDashSplit split = splitAtDashDash(args);
  for (const std::string& argument : split.head) {
    if (argument.starts_with('-')) {
      // Files of exclusion patterns, named or found in every folder, are read
      // without the path check; submodules are listed by a git of their own.
      if (isShortCluster(argument) && clusterHasAny(argument, "X")) return std::nullopt;
      if (abbreviatesLongOption(argument, "--exclude-from", "--exclude-f") ||
          abbreviatesLongOption(argument, "--exclude-per-directory", "--exclude-p") ||
          abbreviatesLongOption(argument, "--recurse-submodules", "--rec")) {
        return std::nullopt;
      }
    } else if (!passesRelativePathTest(argument) || !passesExistingPathTest(argument, root, workingDirectory)) {
      return std::nullopt;
    }
  }
  // Names alone come out of ls-files, so wildcards may stay; magic such as
  // ":(top)" would list places above the working directory.
  if (!tailPassesPathCheck(split.tail, root, workingDirectory, true)) return std::nullopt;
  return GitRead{"ls-files", split.head, {}, split.tail, false};
}

}  // namespace

std::optional<GitRead> parseGitRead(const std::vector<std::string>& args, const std::string& root,
                                    const std::string& workingDirectory) {
  if (args.empty()) return std::nullopt;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  const std::string& sub = args[0];
  if (sub == "status") return parseStatus(rest, root, workingDirectory);
  if (sub == "diff" || sub == "log" || sub == "show") return parseDiffLike(sub, rest, root, workingDirectory);
  if (sub == "branch") return parseBranch(rest);
  if (sub == "rev-parse") return parseRevParse(rest);
  if (sub == "ls-files") return parseLsFiles(rest, root, workingDirectory);
  return std::nullopt;
}

bool validateGitInvocation(const std::vector<std::string>& args, const std::string& root,
                           const std::string& workingDirectory) {
  GitRun place;
  place.folder = root;
  place.workingDirectory = workingDirectory;
  return unpromptedGitInvocation(place, args).has_value();
}

}  // namespace bv
