#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bv::test {

// Runs the real git in `folder`, unconfined, and fails the test when it
// fails. Commits carry a fixed identity, whatever the machine's configuration.
std::string git(const std::filesystem::path& folder, const std::vector<std::string>& args);

// A repository in `folder` with every file there committed on "main".
void makeRepository(const std::filesystem::path& folder);

// An executable shell script (for programs that stand in for real ones).
void writeScript(const std::filesystem::path& path, const std::string& body);

}  // namespace bv::test
