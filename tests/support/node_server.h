#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_port_hold.h"

namespace bv::test {

// A Node server script of the test tree running as a child process on a
// loopback port this object holds for its lifetime. The script takes
// "--port N" (plus any extra arguments), prints "LISTENING <port>" once it
// listens on 127.0.0.1, and exits when its standard input closes; standard
// input is a pipe from this process, so the server also exits when the test
// process dies.
//
// The port stays this object's while the server is stopped: a socket bound
// to it (never listening, so a connection is refused as by a server that went
// away) keeps the system from handing it to anyone else, and the server's
// own socket shares it (both set SO_REUSEADDR, which Node always does).
//
// Starting throws std::runtime_error (which fails the test) when Node or the
// script's packages are missing or the server does not report its port; the
// message carries the server's standard error.
class NodeServer {
 public:
  struct Options {
    // The script, e.g. tests/mcp_server/server.mjs. Its folder holds the
    // package.json and node_modules.
    std::filesystem::path script;
    std::vector<std::string> arguments;
    // A package that must be installed in the script's node_modules.
    std::string requiredPackage;
    // How messages name the server, e.g. "the reference server".
    std::string name;
  };

  explicit NodeServer(Options options);
  ~NodeServer();
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;

  // The script's path under the source tree: sourcePath("tests/server/server.mjs").
  static std::filesystem::path sourcePath(std::string_view relative);

  int port() const { return portHold_.port(); }
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // origin() followed by a path starting with "/".
  std::string url(std::string_view path) const;

  // Ends the server now and waits for it; the port stays reported. Safe to
  // call more than once.
  void stop();
  // After stop(): starts the script again on the port it had, so that
  // addresses made before stay good. Throws as the first start does.
  void restart();

  // What the server wrote to its standard error so far.
  std::string stderrText() const;

 private:
  void start();
  void closeDescriptors();

  Options options_;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  // Holds the port across restarts.
  LoopbackPortHold portHold_;
};

}  // namespace bv::test
