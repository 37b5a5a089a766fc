/*
 * Runs a project script under bash through std::system, with the given variables set by env.
 * Combined output goes to a file in a temporary folder, which is read back after the script ends.
 */
#include "support/script_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace bv::test {

// Wraps text in single quotes and writes each quote as '\'': it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

ScriptRun runScript(const std::string& name, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment) {
  const TempDir scratch;
  const auto log = scratch.path() / "output";
  std::string command = "env";
  // The map gives env its variables in key order, each as one quoted word.
  for (const auto& [key, value] : environment) command += " " + shellQuoted(key + "=" + value);
  command += " bash " + shellQuoted((std::filesystem::path(BV_SOURCE_DIR) / "scripts" / name).string());
  for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
  command += " >" + shellQuoted(log.string()) + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log, std::ios::binary);
  // A script that did not exit normally reports -1.
  return ScriptRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                   std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

}  // namespace bv::test
