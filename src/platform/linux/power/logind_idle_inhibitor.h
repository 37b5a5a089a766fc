#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/files/unique_fd.h"

namespace bv {

// The keep-awake assertion as an idle inhibitor of systemd-logind
// (Inhibit("idle", "Brivanta", reason, "block")): held as long as the
// descriptor logind returned stays open. Thread-safe.
class LogindIdleInhibitor {
 public:
  using ID = std::uint32_t;

  // The system bus, or the bus at `systemBusAddress` when given.
  explicit LogindIdleInhibitor(std::string systemBusAddress = {});
  // Releases whatever is still held.
  ~LogindIdleInhibitor() = default;
  LogindIdleInhibitor(const LogindIdleInhibitor&) = delete;
  LogindIdleInhibitor& operator=(const LogindIdleInhibitor&) = delete;

  // A new inhibitor with `reason` shown to the user; 0 when it was not
  // granted (no bus, no logind, a refusal), and lastFailure() says why. A
  // failure is logged once until another one, or a grant, comes.
  ID create(const std::string& reason);
  // Closing the descriptor ends the inhibitor. Unknown ids are ignored.
  void release(ID id);

  std::size_t held() const;
  std::string lastFailure() const;

 private:
  const std::string address_;
  mutable std::mutex mutex_;
  ID nextID_ = 1;
  std::map<ID, UniqueFd> held_;
  std::string lastFailure_;
};

}  // namespace bv
