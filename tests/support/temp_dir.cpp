/*
 * Creates a uniquely named folder under the system temporary directory and removes it, with
 * everything inside, when destroyed.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace bv::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bvtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Failures to remove are ignored.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace bv::test
