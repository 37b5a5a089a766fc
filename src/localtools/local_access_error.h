#pragma once

#include <stdexcept>
#include <string>

namespace bv {

// Every failure of folder access and of the local tools that the agent reads
// back; what() is the exact text the agent sees.
class LocalAccessError : public std::runtime_error {
 public:
  enum class Case {
    unknownScope,
    invalidPath,
    pathEscape,
    deniedSensitiveFile,
    readOnlyFolder,
    bookmarkUnavailable,
    unreadable,
    tooLarge,
    commandFailed,
  };

  LocalAccessError(Case kind, std::string payload);

  static LocalAccessError unknownScope(std::string name) { return {Case::unknownScope, std::move(name)}; }
  static LocalAccessError invalidPath(std::string detail) { return {Case::invalidPath, std::move(detail)}; }
  static LocalAccessError pathEscape(std::string path) { return {Case::pathEscape, std::move(path)}; }
  static LocalAccessError deniedSensitiveFile(std::string path) { return {Case::deniedSensitiveFile, std::move(path)}; }
  static LocalAccessError readOnlyFolder(std::string name) { return {Case::readOnlyFolder, std::move(name)}; }
  static LocalAccessError bookmarkUnavailable(std::string detail) {
    return {Case::bookmarkUnavailable, std::move(detail)};
  }
  static LocalAccessError unreadable(std::string message) { return {Case::unreadable, std::move(message)}; }
  static LocalAccessError tooLarge(std::string message) { return {Case::tooLarge, std::move(message)}; }
  static LocalAccessError commandFailed(std::string message) { return {Case::commandFailed, std::move(message)}; }

  Case kind() const { return kind_; }
  const std::string& payload() const { return payload_; }

  friend bool operator==(const LocalAccessError& a, const LocalAccessError& b) {
    return a.kind_ == b.kind_ && a.payload_ == b.payload_;
  }

 private:
  Case kind_;
  std::string payload_;
};

// The description of one case with its payload (what() of the error).
std::string describe(LocalAccessError::Case kind, const std::string& payload);

// What the user reads of the error in the app's own windows: the agent's
// description without its code-like prefix ("Invalid local path: "), which
// says nothing to a person choosing a folder.
std::string userDescription(const LocalAccessError& error);

}  // namespace bv
