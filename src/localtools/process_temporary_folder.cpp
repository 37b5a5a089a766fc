/*
 * Creates a private scratch folder for one run and removes it with its contents when the object is
 * destroyed.
 */
#include "localtools/process_temporary_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/log/log.h"

namespace bv {

RunTemporaryFolder::RunTemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brivanta-run-XXXXXX").string();
  // mkdtemp replaces the X characters inside the buffer itself, leaving the created folder's path
  // in the pattern string.
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = std::move(pattern);
}

RunTemporaryFolder::~RunTemporaryFolder() {
  // Links inside are removed, never followed.
  std::error_code error;
  // The error_code form keeps the destructor from throwing; a failure is only logged.
  std::filesystem::remove_all(path_, error);
  if (error) {
    log::warning(log::domain::localtools, "cannot remove the temporary folder " + path_ + " of a command (" +
                                              error.message() + "); it stays behind");
  }
}

}  // namespace bv
