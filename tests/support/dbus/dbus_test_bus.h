#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/files/unique_fd.h"
#include "support/temp_dir.h"

namespace bv::test {

// A child process that is terminated (then killed) and reaped on destruction.
class ChildProcess {
 public:
  // `environment` is added to this process's environment. `input`, when
  // given, is written to the child's standard input, which is then closed;
  // without it the child reads /dev/null. Standard output and error go to
  // `logFile`.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
               const std::optional<std::string>& input, const std::filesystem::path& logFile);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();

 private:
  pid_t pid_ = -1;
};

// A private message bus without service activation, for tests that need a
// session or system bus of their own. The daemon stops with this object.
class DBusTestBus {
 public:
  DBusTestBus();
  ~DBusTestBus();
  DBusTestBus(const DBusTestBus&) = delete;
  DBusTestBus& operator=(const DBusTestBus&) = delete;

  const std::string& address() const { return address_; }
  const std::filesystem::path& scratch() const { return scratch_.path(); }

  // Waits until a connection owns `name`; false after `timeout`.
  bool waitForName(const std::string& name, std::chrono::milliseconds timeout) const;

  // The daemon's and its children's output, for failure messages.
  std::string log() const;

 private:
  TempDir scratch_;
  std::string address_;
  pid_t pid_ = -1;
};

// A bus address that takes connections and never answers them: a client
// waits on it until hangUp() drops every connection, which then fails.
class SilentBus {
 public:
  SilentBus();
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;

  const std::string& address() const { return address_; }
  void hangUp() { socket_.reset(); }

 private:
  TempDir scratch_;
  std::string address_;
  UniqueFd socket_;
};

}  // namespace bv::test
