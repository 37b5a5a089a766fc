#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "git_test_support.h"
#include "localtools/git_run.h"
#include "localtools/process_run.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A repository whose configuration names programs a read may start. Each
// program leaves a marker named after itself. git runs unconfined here, so
// only the hardened arguments and environment stand in the way.
class HostileRepository {
 public:
  HostileRepository() {
    fs::create_directories(repo_);
    fs::create_directories(markers_);
    std::ofstream(repo_ / "a.txt") << "one\n";
    test::makeRepository(repo_);
  }

  const fs::path& repo() const { return repo_; }

  // A program outside the repository that leaves the marker `name` and fails.
  std::string program(const std::string& name) const {
    const fs::path path = temp_.path() / "programs" / name;
    test::writeScript(path, "echo ran >> '" + (markers_ / name).string() + "'\nexit 1");
    return path.string();
  }

  void config(const std::string& key, const std::string& value) const { test::git(repo_, {"config", key, value}); }

  // Makes main's head a commit carrying a signature of the given armour
  // ("PGP SIGNATURE", "SSH SIGNATURE", "SIGNED MESSAGE"); only its form counts.
  void signHead(const std::string& armour) const {
    const std::string tree = trimmed(test::git(repo_, {"rev-parse", "HEAD^{tree}"}));
    const std::string parent = trimmed(test::git(repo_, {"rev-parse", "HEAD"}));
    const fs::path object = temp_.path() / "commit.txt";
    std::ofstream(object) << "tree " << tree << "\nparent " << parent
                          << "\nauthor T <t@example.invalid> 1700000000 +0000"
                          << "\ncommitter T <t@example.invalid> 1700000000 +0000"
                          << "\ngpgsig -----BEGIN " << armour << "-----\n \n c2lnbmF0dXJl\n -----END " << armour
                          << "-----\n\nsigned\n";
    const std::string commit = trimmed(test::git(repo_, {"hash-object", "-t", "commit", "-w", object.string()}));
    test::git(repo_, {"update-ref", "refs/heads/main", commit});
  }

  // Gives a tracked file new stat data, so that a read refreshes and rewrites
  // the index.
  void touch() {
    fs::last_write_time(repo_ / "a.txt", fs::file_time_type::clock::now() - std::chrono::hours(++touches_));
  }

  std::vector<std::string> markers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(markers_)) names.push_back(entry.path().filename().string());
    return names;
  }
  void clearMarkers() const {
    for (const auto& entry : fs::directory_iterator(markers_)) fs::remove(entry.path());
  }

  ProcessOutcome run(const std::vector<std::string>& args, const std::vector<std::string>& environment) const {
    ProcessRun run;
    run.executable = "/usr/bin/git";
    run.arguments = args;
    run.workingDirectory = repo_.string();
    run.mergeErrorIntoOutput = true;
    run.maxOutputBytes = 1 << 16;
    run.timeLimit = 20s;
    run.environmentOverrides = environment;
    return runProcess(run);
  }

 private:
  static std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  test::TempDir temp_;
  fs::path repo_ = temp_.path() / "repo";
  fs::path markers_ = temp_.path() / "markers";
  int touches_ = 0;
};

// How the hardened read ends.
enum class Hardened {
  works,                   // succeeds, with no word of a program
  worksWithoutSignatures,  // succeeds; the signature asked for is left unchecked
  fails,                   // the repository lacks what the read needs
};

struct Route {
  std::string name;
  std::function<void(HostileRepository&)> setUp;
  std::vector<std::string> args;  // without the hardening
  bool touchFirst = false;        // the route needs an index refresh
  Hardened hardened = Hardened::works;
};

// Each route first starts its program with plain git, so the configuration
// is shown to be live; hardened, the same read starts nothing.
TEST(GitHardening, HostileConfigurationStartsNoProgram) {
  const auto gpg = [](const std::string& key, const std::string& armour) {
    return [key, armour](HostileRepository& r) {
      r.config(key, r.program("signature"));
      // SSH signatures are checked only against a list of allowed signers.
      r.config("gpg.ssh.allowedSignersFile", (r.repo() / "a.txt").string());
      r.signHead(armour);
    };
  };
  const auto showSignature = [&](const std::string& key, const std::string& armour) {
    return [key, armour, gpg](HostileRepository& r) {
      gpg(key, armour)(r);
      r.config("log.showSignature", "true");
    };
  };
  const std::vector<Route> routes = {
      {"log with log.showSignature", showSignature("gpg.program", "PGP SIGNATURE"), {"log", "-1"}},
      {"show with log.showSignature", showSignature("gpg.program", "PGP SIGNATURE"), {"show"}},
      {"OpenPGP signature asked for by a format",
       gpg("gpg.openpgp.program", "PGP SIGNATURE"),
       {"log", "-1", "--format=%G?"},
       false,
       Hardened::worksWithoutSignatures},
      {"SSH signature asked for by a format",
       gpg("gpg.ssh.program", "SSH SIGNATURE"),
       {"log", "-1", "--format=%G?"},
       false,
       Hardened::worksWithoutSignatures},
      {"X.509 signature asked for by a format",
       gpg("gpg.x509.program", "SIGNED MESSAGE"),
       {"log", "-1", "--format=%G?"},
       false,
       Hardened::worksWithoutSignatures},
      {"signature asked for by a format alias",
       [&](HostileRepository& r) {
         gpg("gpg.program", "PGP SIGNATURE")(r);
         r.config("pretty.plain", "format:%G?");
       },
       {"log", "-1", "--format=plain"},
       false,
       Hardened::worksWithoutSignatures},
      {"hook after status rewrote the index",
       [](HostileRepository& r) {
         fs::copy_file(r.program("hook"), r.repo() / ".git" / "hooks" / "post-index-change");
       },
       {"status"},
       true},
      {"hook from core.hooksPath after diff rewrote the index",
       [](HostileRepository& r) {
         const fs::path hooks = fs::path(r.program("hook")).parent_path() / "hooks";
         fs::create_directories(hooks);
         fs::copy_file(r.program("hook"), hooks / "post-index-change");
         r.config("core.hooksPath", hooks.string());
       },
       {"diff"},
       true},
      {"file-system monitor",
       [](HostileRepository& r) { r.config("core.fsmonitor", r.program("fsmonitor")); },
       {"status"}},
      {"external diff",
       [](HostileRepository& r) {
         r.config("diff.external", r.program("external-diff"));
         std::ofstream(r.repo() / "a.txt") << "two\n";
       },
       {"diff"}},
      {"fetch of a missing object through the remote's transport",
       [](HostileRepository& r) {
         const std::string blob = test::git(r.repo(), {"rev-parse", "HEAD:a.txt"}).substr(0, 40);
         fs::remove(r.repo() / ".git" / "objects" / blob.substr(0, 2) / blob.substr(2));
         r.config("core.repositoryformatversion", "1");
         r.config("extensions.partialClone", "origin");
         r.config("remote.origin.promisor", "true");
         r.config("remote.origin.url", "ext::" + r.program("transport"));
         r.config("protocol.ext.allow", "always");
       },
       {"show", "HEAD:a.txt"},
       false,
       Hardened::fails},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    HostileRepository r;
    route.setUp(r);

    if (route.touchFirst) r.touch();
    r.run(route.args, {});
    ASSERT_FALSE(r.markers().empty()) << "plain git started nothing";
    r.clearMarkers();

    if (route.touchFirst) r.touch();
    const ProcessOutcome hardened = r.run(hardenedGitArguments(route.args), hardenedGitEnvironment());
    EXPECT_EQ(r.markers(), std::vector<std::string>{});
    ASSERT_EQ(hardened.end, ProcessOutcome::End::exited);
    if (route.hardened != Hardened::fails) {
      EXPECT_EQ(hardened.status, 0) << hardened.output;
    }
    if (route.hardened == Hardened::works) {
      EXPECT_EQ(hardened.output.find("cannot run"), std::string::npos) << hardened.output;
    }
  }
}

}  // namespace
}  // namespace bv
