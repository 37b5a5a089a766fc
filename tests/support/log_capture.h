#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.h"

namespace bv::test {

struct LogRecord {
  log::Level level;
  std::string domain;
  std::string message;
  bool operator==(const LogRecord&) const = default;
};

// Collects every record written while it lives, from any thread, debug ones
// included; the standard-error sink is back once it goes. One at a time.
class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  using Record = LogRecord;

  std::vector<LogRecord> records() const;
  // The messages of one domain, in the order written.
  std::vector<std::string> messages(std::string_view domain) const;
  // Every record, one line each, for a failure message.
  std::string text() const;
};

}  // namespace bv::test
