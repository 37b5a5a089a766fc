#pragma once

// A listener in place of the app, for replies no real app sends: it accepts
// one connection, reads one frame and answers with `reply` (or nothing), all
// at once or one byte at a time.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "bridge/wire/frame.h"
#include "bridge/wire/unix_socket.h"
#include "core/files/unique_fd.h"

namespace bv::test {

class ScriptedApp {
 public:
  // `pace`, when given, is the pause before each byte of the reply frame.
  ScriptedApp(const std::filesystem::path& socketPath, std::optional<std::string> reply,
              std::optional<std::chrono::milliseconds> pace = std::nullopt) {
    std::filesystem::create_directories(socketPath.parent_path());
    std::filesystem::permissions(socketPath.parent_path(), std::filesystem::perms(0700));
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = unixSocketAddress(socketPath);
    ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length);
    ::listen(listener_.get(), 1);
    thread_ = std::thread([this, reply, pace] {
      UniqueFd connection(::accept(listener_.get(), nullptr, nullptr));
      try {
        BridgeFrame::readPayload(connection.get());
        if (reply && !pace) BridgeFrame::writePayload(*reply, connection.get());
        if (reply && pace) {
          // Ends with the first write after the client has gone.
          for (const char byte : BridgeFrame::encode(*reply)) {
            std::this_thread::sleep_for(*pace);
            BridgeFrame::writeExact(connection.get(), std::string_view(&byte, 1));
          }
        }
        char byte;
        [[maybe_unused]] auto n = ::read(connection.get(), &byte, 1);  // until the client closes
      } catch (const BridgeFrameError&) {
      }
    });
  }
  ~ScriptedApp() { thread_.join(); }

 private:
  UniqueFd listener_;
  std::thread thread_;
};

}  // namespace bv::test
