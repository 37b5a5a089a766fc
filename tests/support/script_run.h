#pragma once

#include <map>
#include <string>
#include <vector>

namespace bv::test {

// `text` as one word of a POSIX shell command line.
std::string shellQuoted(const std::string& text);

// What a script did: its exit status (-1 when it did not exit) and its
// standard output and error together.
struct ScriptRun {
  int status = -1;
  std::string output;
};

// Runs the project's scripts/<name> with bash, with `environment` added to
// this process's, and waits for it.
ScriptRun runScript(const std::string& name, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = {});

}  // namespace bv::test
