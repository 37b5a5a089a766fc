#include "localtools/git_denied_history.h"

#include <optional>
#include <string_view>
#include <utility>

#include "localtools/command_denied_paths.h"
#include "localtools/local_access_error.h"
#include "localtools/local_pii_guard.h"

namespace bv {
namespace {

// Listings name every change to the paths in question over the whole
// history: they may be long, but must be whole.
constexpr size_t kListingBytes = 8u << 20;
// Each round follows renames one step further; a chain this long is not a
// history anyone keeps, and the answer would take too long.
constexpr int kMaxRounds = 16;

// Nothing to hide in an empty file (SHA-1 and SHA-256 repositories).
bool holdsContent(std::string_view id) {
  return id.find_first_not_of('0') != std::string_view::npos && id != "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391" &&
         id != "473a0f4c3be8a93681a267e3b1e9a7dcda1185436fe141f7749120a303721813";
}

[[noreturn]] void unexpectedListing() {
  throw LocalAccessError::commandFailed("git failed: its listing of the history could not be read");
}

// One line of git's "--raw -z" output: ":<mode> <mode> <id> <id> <status>"
// and its path (renames and copies: source, then destination).
struct RawChange {
  std::string oldId;
  std::string newId;
  char status = 0;
  bool submodule = false;
  std::string source;
  std::string path;
};

struct RawListing {
  std::vector<std::string> commits;  // headers written as "%x01%H"
  std::vector<RawChange> changes;
};

RawListing parseRaw(std::string_view text) {
  RawListing listing;
  const auto next = [&]() -> std::optional<std::string_view> {
    if (text.empty()) return std::nullopt;
    const size_t end = text.find('\0');
    const std::string_view token = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return token;
  };
  while (std::optional<std::string_view> token = next()) {
    std::string_view head = *token;
    while (head.starts_with('\n')) head.remove_prefix(1);
    if (head.empty()) continue;
    if (head.starts_with('\x01')) {
      listing.commits.emplace_back(head.substr(1));
      continue;
    }
    // A combined diff ("::") pairs nothing; it is not asked for.
    if (!head.starts_with(':') || head.starts_with("::")) unexpectedListing();
    std::vector<std::string_view> fields;
    for (std::string_view rest = head.substr(1); !rest.empty();) {
      const size_t space = rest.find(' ');
      fields.push_back(rest.substr(0, space));
      rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
    }
    if (fields.size() != 5 || fields[4].empty()) unexpectedListing();
    RawChange change{std::string(fields[2]),
                     std::string(fields[3]),
                     fields[4][0],
                     fields[0] == "160000" || fields[1] == "160000",
                     {},
                     {}};
    std::optional<std::string_view> path = next();
    if (path && (change.status == 'R' || change.status == 'C')) {
      change.source = *path;
      path = next();
    }
    if (!path) unexpectedListing();
    change.path = *path;
    listing.changes.push_back(std::move(change));
  }
  return listing;
}

void append(std::vector<std::string>& all, const char* one) { all.emplace_back(one); }
void append(std::vector<std::string>& all, const std::vector<std::string>& many) {
  all.insert(all.end(), many.begin(), many.end());
}

// One argument list of single arguments and lists, in order.
template <class... Parts>
std::vector<std::string> arguments(const Parts&... parts) {
  std::vector<std::string> all;
  (append(all, parts), ...);
  return all;
}

RawListing list(const GitRun& place, const std::vector<std::string>& args) {
  GitRun run = place;
  // One literal path must not turn into following it through renames.
  run.arguments = arguments("-c", "log.follow=false", hardenedGitArguments(args));
  run.maxOutputBytes = kListingBytes;
  const GitExit exit = runGitForStatus(run);
  if (exit.status != 0) throwGitFailed(exit);
  if (exit.truncated) {
    throw LocalAccessError::commandFailed("git failed: its listing of the history is longer than " +
                                          std::to_string(kListingBytes >> 20) + " MiB");
  }
  return parseRaw(exit.output);
}

// Every change in full, whatever the repository's configuration says about
// paths relative to the working directory; no git started in a submodule.
const std::vector<std::string> kRawOptions = {"--raw", "-z", "--no-abbrev", "--no-relative",
                                              "--ignore-submodules=dirty"};
// For commits, also merges against each parent and the first commit against
// nothing, whatever the configuration says about those.
const std::vector<std::string> kCommitRawOptions = arguments(kRawOptions, "--root", "--diff-merges=separate");
// Renames and copies as git finds them at its most thorough: every file of
// the parent a possible source, however many files there are.
const std::vector<std::string> kPairing = {"-M", "-C", "--find-copies-harder", "-l0", "--diff-filter=RC"};

// Paths that count as denied although the guard passes their names.
class DeniedContent {
 public:
  bool counts(const std::string& path) const { return LocalPIIGuard::isDeniedPath(path) || counted_.contains(path); }

  // Paths that held one of `blobs` (on either side of a change).
  void countHolders(const RawListing& listing, const std::set<std::string>& blobs) {
    for (const RawChange& change : listing.changes) {
      if (!change.submodule && (blobs.contains(change.oldId) || blobs.contains(change.newId))) count(change.path);
    }
  }

  // Destinations of renames and copies from paths that count, however long
  // the chain.
  void addPairs(const RawListing& listing) {
    for (const RawChange& change : listing.changes) {
      if (!change.source.empty()) pairs_.emplace_back(change.source, change.path);
    }
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [source, destination] : pairs_) {
        if (counts(source) && !counts(destination)) {
          count(destination);
          grew = true;
        }
      }
    }
  }

  const std::set<std::string>& counted() const { return counted_; }

 private:
  void count(const std::string& path) {
    if (!LocalPIIGuard::isDeniedPath(path)) counted_.insert(path);
  }

  std::set<std::string> counted_;
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace

std::set<std::string> gitPathsWithDeniedContent(const GitRun& place, const GitHistoryScope& scope) {
  const std::vector<std::string> walk = arguments("log", "--all", "--reflog", scope.commits, "--full-history",
                                                  "--no-renames", "--format=%x01%H", kCommitRawOptions);
  DeniedContent content;
  std::set<std::string> blobs;    // what denied paths (and paths that count) ever held
  std::set<std::string> commits;  // commits that change such paths
  std::set<std::string> searched;
  std::vector<std::string> pathspecs = deniedGitPathspecs();
  for (int round = 0; !pathspecs.empty(); ++round) {
    if (round == kMaxRounds) {
      throw LocalAccessError::commandFailed("git failed: renames of sensitive files go on for too long to follow");
    }
    const RawListing changes = list(place, arguments(walk, "--", pathspecs));
    std::vector<std::string> newCommits;
    for (const std::string& commit : changes.commits) {
      if (commits.insert(commit).second) newCommits.push_back(commit);
    }
    std::vector<std::string> findObjects;
    for (const RawChange& change : changes.changes) {
      if (change.submodule) continue;
      for (const std::string& id : {change.oldId, change.newId}) {
        if (holdsContent(id) && blobs.insert(id).second) findObjects.push_back("--find-object=" + id);
      }
    }
    // Byte-for-byte copies, wherever they came in.
    if (!findObjects.empty()) content.countHolders(list(place, arguments(walk, findObjects)), blobs);
    // Renames and edited copies, in the commits that change their source.
    if (!newCommits.empty()) {
      content.addPairs(list(
          place, arguments("log", "--no-walk=unsorted", "--format=", kPairing, kCommitRawOptions, newCommits, "--")));
    }
    // What the paths that now count held, and where that went, next.
    pathspecs.clear();
    for (const std::string& path : content.counted()) {
      if (searched.insert(path).second) pathspecs.push_back(":(top,literal)" + path);
    }
  }
  if (scope.diff) content.addPairs(list(place, arguments("diff", *scope.diff, kPairing, kRawOptions, "--")));
  return content.counted();
}

}  // namespace bv
