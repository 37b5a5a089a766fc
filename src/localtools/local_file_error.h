#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace bv {

// A file-system call inside an approved folder failed. what() is the system's
// description with the path as the agent knows it (relative to the folder).
class LocalFileError : public std::runtime_error {
 public:
  // `action` reads after "Couldn’t", for example "write" or "create the folder".
  LocalFileError(std::string_view action, std::string_view relativePath, int error);
  int error() const { return error_; }

 private:
  int error_;
};

// The system's text for an errno value.
std::string systemErrorText(int error);

}  // namespace bv
