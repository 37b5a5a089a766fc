#include "localtools/git_unprompted.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/text/trim.h"
#include "localtools/command_denied_paths.h"
#include "localtools/git_denied_history.h"
#include "localtools/git_filter_overrides.h"
#include "localtools/local_access_error.h"

namespace bv {
namespace {

bool takesPathspecs(const std::string& subcommand) {
  return subcommand == "status" || subcommand == "diff" || subcommand == "log" || subcommand == "show" ||
         subcommand == "ls-files";
}

bool isDiffLike(const std::string& subcommand) {
  return subcommand == "diff" || subcommand == "log" || subcommand == "show";
}

// A commit's shorthands for its parents: "^@", "^!", "^-" and "^-<n>".
std::string_view withoutParentShorthand(std::string_view name) {
  if (name.ends_with("^@") || name.ends_with("^!")) return name.substr(0, name.size() - 2);
  const size_t digits = name.find_last_not_of("0123456789");
  if (digits != std::string_view::npos && digits >= 1 && name.substr(digits - 1, 2) == "^-") {
    return name.substr(0, digits - 1);
  }
  return name;
}

// How git may read a revision operand: as a range of two sides (an empty
// side is HEAD) where it holds "..", else, or when the sides name nothing,
// as one name. "^" in front excludes, but the name is read all the same.
struct OperandNames {
  std::vector<std::string> sides;
  std::string whole;
};

OperandNames namesIn(std::string_view operand) {
  if (operand.starts_with('^')) operand.remove_prefix(1);
  OperandNames names{{}, std::string(withoutParentShorthand(operand))};
  if (const size_t dots = operand.find(".."); dots != std::string_view::npos) {
    const size_t rightStart = dots + (operand.substr(dots).starts_with("...") ? 3 : 2);
    for (std::string_view side : {operand.substr(0, dots), operand.substr(rightStart)}) {
      names.sides.emplace_back(side.empty() ? std::string_view("HEAD") : withoutParentShorthand(side));
    }
  }
  return names;
}

// The object id `name` stands for, or nullopt when it names nothing.
std::optional<std::string> resolve(const GitRun& place, const std::string& name) {
  GitRun run = place;
  run.arguments = hardenedGitArguments({"rev-parse", "--verify", "-q", "--end-of-options", name});
  const GitExit exit = runGitForStatus(run);
  if (exit.status == 1) return std::nullopt;
  if (exit.status != 0) throwGitFailed(exit);
  return text::trimWhitespaceAndNewlines(exit.output);
}

// The commit `name` stands for (through tags), or nullopt when it names
// nothing. Throws when it names anything else. After a ":" a name is a path
// ("rev:path", a blob or a folder), where "^{commit}" would be read as part
// of the path: such a name counts as naming something else whenever it
// names anything.
std::optional<std::string> commitNamed(const GitRun& place, const std::string& name) {
  if (name.find(':') == std::string::npos) {
    if (std::optional<std::string> commit = resolve(place, name + "^{commit}")) return commit;
  }
  if (resolve(place, name)) {
    throw LocalAccessError::commandFailed("“" + name + "” names something other than a commit");
  }
  return std::nullopt;
}

struct NamedCommits {
  std::vector<std::string> commits;
  bool complete = true;  // false when a revision operand names nothing
};

// The commits a read of diff, log or show names, also those it implies: HEAD
// when log or show names no revision, MERGE_HEAD for "--merge". Throws when a
// name stands for anything but a commit. An operand that names nothing makes
// git refuse the read before it shows anything.
NamedCommits namedCommits(const GitRun& place, const GitRead& read) {
  NamedCommits named;
  std::vector<std::string> implied;
  if (read.revisions.empty() && read.subcommand != "diff") implied.emplace_back("HEAD");
  if (std::find(read.head.begin(), read.head.end(), "--merge") != read.head.end()) implied.emplace_back("MERGE_HEAD");
  for (const std::string& name : implied) {
    if (std::optional<std::string> commit = commitNamed(place, name)) named.commits.push_back(std::move(*commit));
  }
  for (const std::string& operand : read.revisions) {
    const OperandNames names = namesIn(operand);
    bool range = !names.sides.empty();
    for (const std::string& side : names.sides) {
      std::optional<std::string> commit = commitNamed(place, side);
      range = range && commit.has_value();
      if (commit) named.commits.push_back(std::move(*commit));
    }
    if (range) continue;
    std::optional<std::string> commit = commitNamed(place, names.whole);
    named.complete = named.complete && commit.has_value();
    if (commit) named.commits.push_back(std::move(*commit));
  }
  return named;
}

std::vector<std::string> exclusions(const GitRun& place, const GitRead& read) {
  std::vector<std::string> all = deniedGitExclusions();
  if (!isDiffLike(read.subcommand)) return all;
  NamedCommits named = namedCommits(place, read);
  GitHistoryScope scope{std::move(named.commits), std::nullopt};
  if (read.subcommand == "diff") {
    // The work tree and the index are judged by name alone, as the file tools
    // judge them.
    if (read.revisions.empty() && !read.comparesWithIndex) return all;
    // The diff itself, unless git is about to refuse its revisions.
    if (named.complete) {
      std::vector<std::string> diff = read.revisions;
      if (read.comparesWithIndex) diff.emplace_back("--cached");
      scope.diff = std::move(diff);
    }
  }
  for (const std::string& path : gitPathsWithDeniedContent(place, scope)) all.push_back(gitExclusionOf(path));
  return all;
}

}  // namespace

GitInvocation guardedGitInvocation(const GitRun& place, const GitRead& read) {
  std::vector<std::string> args = {read.subcommand};
  args.insert(args.end(), read.head.begin(), read.head.end());
  if (!takesPathspecs(read.subcommand)) return {hardenedGitArguments(args), {}};

  GitRun guarded = place;
  guarded.environment = gitFilterOverrides(place);
  // Dirt inside a submodule is found by a git run there, with the
  // submodule's own configuration and filters. Given last, this wins.
  if (read.subcommand != "ls-files") args.emplace_back("--ignore-submodules=dirty");
  // A note is any blob a notes ref attaches to a commit, a denied file's
  // content included.
  if (read.subcommand == "log" || read.subcommand == "show") args.emplace_back("--no-notes");
  args.emplace_back("--");
  args.insert(args.end(), read.paths.begin(), read.paths.end());
  for (std::string& exclusion : exclusions(guarded, read)) args.push_back(std::move(exclusion));
  return {hardenedGitArguments(args), std::move(guarded.environment)};
}

std::optional<GitInvocation> unpromptedGitInvocation(const GitRun& place, const std::vector<std::string>& args) {
  // git sees an argument only up to its first NUL.
  if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.find('\0') != std::string::npos; })) {
    return std::nullopt;
  }
  const std::string& directory = place.workingDirectory.empty() ? place.folder : place.workingDirectory;
  const std::optional<GitRead> read = parseGitRead(args, place.folder, directory);
  if (!read) return std::nullopt;
  try {
    return guardedGitInvocation(place, *read);
  } catch (const LocalAccessError&) {
    return std::nullopt;
  }
}

}  // namespace bv
