/*
 * Redirects the log sink into a process-wide store while a CapturedLog lives. The store is
 * allocated once and never freed, and a mutex guards it. capture appends every record under that
 * lock, and readers copy the whole list under the same lock before they filter or format it.
 */
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <mutex>

namespace bv::test {
namespace {

struct Store {
  std::mutex mutex;
  bool active = false;
  std::vector<LogRecord> records;
};

// Never destroyed: a thread of a test may still write after the capture ends.
Store& store() {
  static Store* shared = new Store;
  return *shared;
}

// The sink function; it can be called from any thread.
void capture(log::Level level, std::string_view domain, std::string_view message) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.records.push_back({level, std::string(domain), std::string(message)});
}

}  // namespace

CapturedLog::CapturedLog() {
  Store& s = store();
  {
    std::lock_guard lock(s.mutex);
    // Records of two captures would mix; a test holds one.
    if (s.active) ADD_FAILURE() << "a log capture is already installed";
    s.active = true;
    s.records.clear();
  }
  // Installed only after the store is cleared and marked active, so no record from an earlier
  // capture shows.
  log::setSink(&capture);
}

CapturedLog::~CapturedLog() {
  // The sink is removed first; a record already past the sink still lands in the store and is
  // cleared by the next capture.
  log::setSink(nullptr);
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.active = false;
}

std::vector<LogRecord> CapturedLog::records() const {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  // Returns a copy, so callers iterate without holding the lock.
  return s.records;
}

std::vector<std::string> CapturedLog::messages(std::string_view domain) const {
  std::vector<std::string> out;
  for (const LogRecord& record : records()) {
    if (record.domain == domain) out.push_back(record.message);
  }
  return out;
}

std::string CapturedLog::text() const {
  std::string out;
  for (const LogRecord& record : records()) out += record.domain + ": " + record.message + "\n";
  return out;
}

}  // namespace bv::test
