#include "support/log_capture.h"

#include <mutex>

namespace bv::test {

namespace {

struct Captured {
  std::mutex mutex;
  std::vector<LogCapture::Record> records;
};

Captured& captured() {
  static Captured instance;
  return instance;
}

void keep(log::Level level, std::string_view domain, std::string_view message) {
  auto& c = captured();
  std::lock_guard lock(c.mutex);
  c.records.push_back({level, std::string(domain), std::string(message)});
}

}  // namespace

LogCapture::LogCapture() {
  {
    std::lock_guard lock(captured().mutex);
    captured().records.clear();
  }
  log::setSink(&keep);
}

LogCapture::~LogCapture() { log::setSink(nullptr); }

std::vector<LogCapture::Record> LogCapture::records() const {
  std::lock_guard lock(captured().mutex);
  return captured().records;
}

std::vector<std::string> LogCapture::messages(std::string_view domain) const {
  std::vector<std::string> out;
  for (const auto& record : records()) {
    if (record.domain == domain) out.push_back(record.message);
  }
  return out;
}

}  // namespace bv::test
