#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/files/read_file.h"
#include "core/json/codec.h"
#include "core/kept/kept_file.h"
#include "evidence/evidence_fakes.h"
#include "quickcapture/quick_capture_outbox.h"
#include "support/fake_clock.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

// An outbox file in a folder of the test's own, opened as the app opens it.
namespace bv::test {

inline const Date kNow = Date(std::chrono::seconds(1772356500));  // 2026-03-01T09:15:00Z

inline std::vector<std::string> texts(const std::vector<QuickCaptureEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.text);
  return out;
}

class OutboxTest : public testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "Brivanta" / QuickCaptureOutbox::kFileName; }
  std::unique_ptr<QuickCaptureOutbox> open() {
    auto outbox = std::make_unique<QuickCaptureOutbox>(queue, file(), clock);
    outbox->flushPendingWrites();
    return outbox;
  }
  void writeRaw(const std::string& text) {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file()) << text;
  }
  // "qc_" and twelve hexadecimal digits ending in n's.
  static std::string hexId(int n) {
    const std::string digits = std::to_string(n);
    return "qc_" + std::string(12 - digits.size(), 'a') + digits;
  }
  static std::string entryJSON(const std::string& id, const std::string& kind = "task") {
    return R"({"id":")" + id + R"(","kind":")" + kind + R"(","text":"t","createdAt":"2026-03-01T09:15:00Z"})";
  }
  // The refused file's entries, as the file writes them.
  std::vector<std::string> refusedEntries() const {
    std::vector<std::string> out;
    const json::Value refused = json::parse(readFile(refusedFileName(file())));
    for (const auto& element : refused.asArray()) {
      out.push_back(json::write(element));
    }
    return out;
  }
  // The files beside the outbox whose names say they were moved aside.
  std::vector<std::filesystem::path> asideFiles() const { return movedAsideFiles(file().parent_path()); }

  TempDir dir;
  ManualMainQueue queue;
  FakeClock clock{kNow};
};

}  // namespace bv::test
