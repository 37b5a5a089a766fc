#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The developer commands the agent may run. Those on the read-only list run
// at once when their arguments prove read-only; everything else needs the
// user's approval of the exact command. Names match exactly.
const std::set<std::string, std::less<>>& readOnlyCommands();
const std::set<std::string, std::less<>>& powerfulCommands();

// Where executables are looked for, in order: /opt/homebrew/bin,
// /usr/local/bin, /usr/bin, /bin, then .local/bin and .cargo/bin of the
// user's home folder (from the password database).
std::vector<std::string> executableSearchDirectories();

// The path of the first executable regular file named `command` in the
// directories. Throws LocalAccessError (commandFailed) when there is none.
// The name is appended as it is: the allow-lists keep it a plain name.
std::string resolveExecutable(std::string_view command, const std::vector<std::string>& searchDirectories);

}  // namespace bv
