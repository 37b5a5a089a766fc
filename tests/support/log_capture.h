#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.h"

namespace bv::test {

// Keeps the records logged from any thread while it lives, in place of the
// sink installed; standard error takes them again after it. One at a time.
class LogCapture {
 public:
  struct Record {
    log::Level level;
    std::string domain;
    std::string message;
    bool operator==(const Record&) const = default;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Record> records() const;
  // The messages of one domain, in order.
  std::vector<std::string> messages(std::string_view domain) const;
};

}  // namespace bv::test
