#pragma once

#include <stdexcept>
#include <string>

namespace bv {

// A file or screen capture that the evidence readers could not read. what()
// says why, in words for the user (never the file's content).
class LocalFileError : public std::runtime_error {
 public:
  enum class Kind { unreadable, unsupported };
  LocalFileError(Kind kind, std::string name, const std::string& reason)
      : std::runtime_error(reason), kind_(kind), name_(std::move(name)) {}

  static LocalFileError unreadable(std::string name, const std::string& reason) {
    return LocalFileError(Kind::unreadable, std::move(name), reason);
  }

  Kind kind() const noexcept { return kind_; }
  // What could not be read: a file's name, or "screen capture".
  const std::string& name() const noexcept { return name_; }

 private:
  Kind kind_;
  std::string name_;
};

}  // namespace bv
