#pragma once

namespace bv::test {

// A free port on 127.0.0.1, held for this object's lifetime by a socket
// bound to it and never listening: no one else is handed the port (neither
// by a bind to port 0 nor as a connection's own port), connections to it
// are refused as by a server that went away, and a server that sets
// SO_REUSEADDR (as Node always does) can still listen on it.
class LoopbackPortHold {
 public:
  // Throws std::runtime_error when no port can be held.
  LoopbackPortHold();
  ~LoopbackPortHold();
  LoopbackPortHold(const LoopbackPortHold&) = delete;
  LoopbackPortHold& operator=(const LoopbackPortHold&) = delete;

  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace bv::test
