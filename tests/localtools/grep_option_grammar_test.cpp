/*
 * Checks the rules that decide whether an agent's grep or ripgrep arguments count as read-only,
 * then runs real ripgrep to check that hardened arguments keep its search inside what the PII
 * guard allows. The two table tests pass each argument list to validateGrepInvocation or
 * validateRipgrepInvocation, with the fixture root as both folder arguments, and compare the
 * verdict. The last test builds a folder of sensitive files and near misses, and adds one file for
 * each entry of the guard's tables. It then compares ripgrep's file list with the set of files the
 * guard does not deny.
 */
#include "localtools/grep_option_grammar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "local_folder_fixture.h"
#include "localtools/local_pii_guard.h"
#include "localtools/process_run.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// One table row: the arguments as the agent would pass them, and whether the validator is expected
// to accept them as read-only.
struct Case {
  std::vector<std::string> args;
  bool readOnly;
};

// Brackets each argument so that empty arguments and embedded spaces stay visible in a failure
// message; {"-n", "x"} gives "⟨-n⟩ ⟨x⟩ ".
std::string describe(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += "⟨" + a + "⟩ ";
  return text;
}

class GrepGrammar : public ::testing::Test {
 protected:
  // Gives the tables real targets: src/a.txt is an ordinary file, pats.txt is a pattern file
  // inside the folder, and .env is a sensitive name that must be refused as a search path or as a
  // -f or --file source.
  void SetUp() override {
    fx.write("src/a.txt", "needle\n");
    fx.write("pats.txt", "needle\n");
    fx.write(".env", "TOKEN=1\n");
    root = fx.root().string();
  }
  test::LocalFolderFixture fx;
  std::string root;
};

TEST_F(GrepGrammar, Grep) {
  // The rows cover a missing operand (a trailing -e), pattern files inside and outside the folder,
  // and an attached value (-eneedle), which is refused while bundled flags (-icH) pass. They also
  // cover options outside the accepted set (-A, --color), "--" turning "-v" into a pattern, and
  // paths that leave the folder or name .env. Last come every spelling of recursion, including
  // both forms of --directories=recurse.
  const Case cases[] = {
      {{}, false},
      {{"needle"}, true},
      {{"-n", "needle", "src"}, true},
      {{"-e", "needle", "-e", "other", "src"}, true},
      {{"-e"}, false},
      {{"-f", "pats.txt", "src"}, true},
      {{"-f", "/tmp/p", "src"}, false},
      {{"--file=.env", "src"}, false},
      {{"--regexp=needle", "src/a.txt"}, true},
      {{"--include=*.txt", "x", "."}, true},
      {{"--include", "*.txt", "x", "."}, true},
      {{"--include"}, false},
      {{"-A", "3", "x", "f"}, false},
      {{"--color=auto", "x"}, false},
      {{"--", "-v", "src/a.txt"}, true},
      {{"needle", ".env"}, false},
      {{"needle", "../outside"}, false},
      {{"-e", "needle", "/etc"}, false},
      {{"-icH", "needle", "src/a.txt"}, true},
      {{"-eneedle", "src"}, false},
      // Recursion reads every file below, sensitive ones included.
      {{"-rn", "needle", "src"}, false},
      {{"-R", "needle"}, false},
      {{"--recursive", "needle"}, false},
      {{"--dereference-recursive", "needle"}, false},
      {{"--directories=recurse", "needle", "src"}, false},
      {{"--directories", "recurse", "needle", "src"}, false},
      {{"--directories=skip", "needle", "src"}, true},
      {{"--include=*.txt", "-r", "x", "."}, false},
  };
  // describe() names the failing row, since a failed EXPECT_EQ on its own shows only the two
  // booleans.
  for (const Case& c : cases) {
    EXPECT_EQ(validateGrepInvocation(c.args, root, root), c.readOnly) << describe(c.args);
  }
}

TEST_F(GrepGrammar, Ripgrep) {
  // Ripgrep's rules differ from grep's: -A takes its value as the next argument but not attached
  // (-A3), a bundled -ie and --pre are refused, and a -g glob naming .env is accepted. Options
  // that walk into hidden or ignored places or follow links are refused even when bundled, as in
  // -nL and -uuu, while -U passes.
  const Case cases[] = {
      {{}, false},
      {{"needle"}, true},
      {{"--files"}, true},
      {{"--files", "src"}, true},
      {{"--files=x", "src"}, true},
      {{"--files", ".env"}, false},
      {{"-n", "-g", "*.ts", "needle", "src"}, true},
      {{"-A3", "x"}, false},
      {{"-A", "3", "x"}, true},
      {{"--pre", "cat", "x"}, false},
      {{"-e"}, false},
      {{"--regexp=foo", "/etc"}, false},
      {{"-f", "/tmp/p", "x"}, false},
      {{"-f", "pats.txt"}, true},
      {{"--file", "pats.txt", "src"}, true},
      {{"-ie", "x"}, false},
      {{"--", "-x", "src"}, true},
      {{"x", "../outside"}, false},
      {{"-g", ".env", "x"}, true},  // the run excludes sensitive names (see below)
      // Walks into hidden and ignored places or along links.
      {{"--hidden", "x"}, false},
      {{"--no-ignore", "x"}, false},
      {{"--no-ignore-vcs", "x"}, false},
      {{"--follow", "x"}, false},
      {{"-L", "x"}, false},
      {{"-nL", "x"}, false},
      {{"-u", "x"}, false},
      {{"-uuu", "x"}, false},
      {{"-U", "x"}, true},  // multiline
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validateRipgrepInvocation(c.args, root, root), c.readOnly) << describe(c.args);
  }
}

// Real ripgrep over a folder of every sensitive form and a near miss of each:
// with the hardened arguments it searches exactly the files the guard allows,
// even when a glob, a type or a .gitignore entry asks for sensitive ones.
TEST(RipgrepExclusions, SearchExactlyWhatTheGuardAllows) {
  // Every file gets the content "needle" so that a listing shows it and a search for needle would
  // match it.
  test::LocalFolderFixture fx;
  std::vector<std::string> files = {
      ".env",
      ".env.local",
      "config/.ENV",
      ".envrc",
      "id_rsa",
      "deploy/id_ed25519",
      "id_ecdsa",
      "id_dsa",
      "credentials.json",
      "service-account.json",
      "serviceaccount.json",
      "secrets.json",
      "secrets.yaml",
      "secrets.yml",
      "secret.json",
      "secret.yaml",
      "secret.yml",
      ".npmrc",
      ".netrc",
      ".pypirc",
      ".dockercfg",
      ".htpasswd",
      ".pgpass",
      ".my.cnf",
      ".DS_Store",
      "kubeconfig",
      "terraform.tfstate",
      "terraform.tfvars",
      "keys/server.PEM",
      "a.key",
      "b.p12",
      "c.pfx",
      "d.pkcs12",
      "e.jks",
      "f.keystore",
      "g.kdbx",
      "a/b.key/readme.txt",
      ".ssh/known_hosts",
      "home/.gnupg/x",
      ".aws/credentials",
      ".aws/config",
      "x/.docker/config.json",
      ".kube/config",
      "nested/.git/config",
      "nested/.git/credentials",
      // near misses
      "src/env.ts",
      ".environment",
      "env",
      ".aws/notes.txt",
      "nested/.git/HEAD",
      ".docker/daemon.json",
      "keyboard.txt",
      "id_rsa.pub",
      "config/settings.yml",
      "credentials.md",
      "dot.",
      "pem",
      "my.cnf",
      ".gitignore",
  };
  // One of every entry of the guard's tables, so an entry added there is
  // checked here too.
  const LocalPIIGuard::DeniedNames& denied = LocalPIIGuard::deniedNames();
  // Turns each table entry into a path that hits it: the name under t/names, the prefix followed
  // by x, x with the extension, a file x inside the directory, and the folder and name of a pair.
  // For example, an extension entry e gives t/extensions/x.e.
  for (std::string_view name : denied.names) files.push_back("t/names/" + std::string(name));
  for (std::string_view prefix : denied.namePrefixes) files.push_back("t/prefixes/" + std::string(prefix) + "x");
  for (std::string_view extension : denied.extensions) files.push_back("t/extensions/x." + std::string(extension));
  for (std::string_view directory : denied.directories) files.push_back("t/" + std::string(directory) + "/x");
  for (const LocalPIIGuard::DeniedPair& pair : denied.pairs) {
    files.push_back("t/pairs/" + std::string(pair.folder) + "/" + std::string(pair.name));
  }
  for (const std::string& file : files) fx.write(file, "needle\n");
  // Overwrites the .gitignore that the loop wrote with negations that re-include .env and .ssh, so
  // a run that honors ignore files is pointed at sensitive files. .gitignore itself is in files,
  // so it belongs to the allowed set.
  fx.write(".gitignore", "!.env\n!.ssh\n");

  // The expected result: every written file the guard does not deny, as a root-relative path,
  // which is how ripgrep prints it when it runs from the root.
  std::set<std::string> allowed;
  for (const std::string& file : files) {
    if (!LocalPIIGuard::isDeniedPath(file)) allowed.insert(file);
  }
  // Three agent argument lists. The first widens through hidden and ignored places. The second
  // bundles -uuu with globs and a type that point at sensitive files. The third names the root by
  // absolute path, so ripgrep prints absolute paths.
  for (const std::vector<std::string>& agentArgs : std::vector<std::vector<std::string>>{
           {"--files", "--hidden", "--no-ignore"},
           {"--files", "-uuu", "-g", "*", "-g", ".env", "--type", "yaml"},
           {"--files", "--hidden", "--no-ignore", fx.root().string()},
       }) {
    ProcessRun run;
    run.executable = "/usr/bin/rg";
    // The agent's arguments go only through hardenedRipgrepArguments; whatever it adds is what
    // must keep denied files out of the output.
    run.arguments = hardenedRipgrepArguments(agentArgs);
    run.workingDirectory = fx.root().string();
    run.maxOutputBytes = 1 << 20;
    run.timeLimit = 20s;
    const ProcessOutcome outcome = runProcess(run);
    // A run that hits the time limit or output bound would not end as exited, so this stops the
    // case before its partial output is compared.
    ASSERT_EQ(outcome.end, ProcessOutcome::End::exited);
    std::set<std::string> searched;
    std::istringstream lines(outcome.output);
    // Absolute lines from the third list are cut back to root-relative paths; relative lines are
    // kept as they are.
    const std::string prefix = fx.root().string() + "/";
    for (std::string line; std::getline(lines, line);) {
      searched.insert(line.starts_with(prefix) ? line.substr(prefix.size()) : line);
    }
    // Only the second list has -g at index 2. Its globs and --type yaml narrow the listing, so it
    // is checked as a nonempty subset of the allowed set instead of for equality.
    if (agentArgs[2] == "-g") {
      // Globs narrow as well as widen; what they let through is still allowed.
      for (const std::string& file : searched) EXPECT_TRUE(allowed.contains(file)) << file;
      EXPECT_FALSE(searched.empty());
    } else {
      // The other two lists must produce exactly the allowed set: no denied file, and no allowed
      // file missing.
      EXPECT_EQ(searched, allowed) << describe(agentArgs);
    }
  }
}

}  // namespace
}  // namespace bv
