#pragma once

// The test extension in a real Chromium, fed captures by this process: a
// small loopback server hands each capture to the extension, which sends it
// through native messaging and posts back what the host answered.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/json/value.h"
#include "e2e/chrome/headless_chromium.h"
#include "e2e/chrome/loopback_http_server.h"
#include "support/temp_dir.h"

namespace bv::test {

// Chromium's id of an extension with a "key" in its manifest: the first 16
// bytes of the SHA-256 of the DER public key, in hexadecimal, each digit 0–f
// written as a letter a–p.
std::string extensionIdOf(const std::filesystem::path& manifest);

// What the extension reports for a reply, as canonical JSON text (members sorted).
std::string extensionReply(std::string status, std::optional<std::string> reason);

// Texts handed from one thread to another, waited for with a deadline.
class Mailbox {
 public:
  void put(std::string text);
  // None at the deadline or once closed.
  std::optional<std::string> take(std::chrono::steady_clock::time_point deadline);
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> items_;
  bool closed_ = false;
};

class ExtensionHarness {
 public:
  // Everything under `root`; the whole exchange ends by `deadline`.
  ExtensionHarness(const std::filesystem::path& root, std::chrono::steady_clock::time_point deadline);
  ~ExtensionHarness();

  const std::filesystem::path& configHome() const { return configHome_; }
  // The folder the app's socket folder lives in (BRIVANTA_BRIDGE_DIR).
  const std::filesystem::path& bridgeRoot() const { return bridgeRoot_; }
  // The app's socket in it.
  std::filesystem::path appSocket() const;
  std::string extensionId() const;

  // Starts Chromium with the extension; throws when there is no Chromium.
  void launchBrowser();
  // Hands one capture to the extension and waits for what came back, as
  // canonical JSON text; none by the deadline.
  std::optional<std::string> send(const json::Value& capture);
  // Chromium's log, for failure messages.
  std::string evidence() const;

 private:
  const std::chrono::steady_clock::time_point deadline_;
  const std::filesystem::path root_;
  const std::filesystem::path configHome_;
  const std::filesystem::path bridgeRoot_;
  const std::filesystem::path extensionDir_;
  Mailbox captures_;  // to the extension: {"capture": …} or {"done": true}
  Mailbox outcomes_;  // from the extension: {"reply": …} or {"error": …}
  std::unique_ptr<LoopbackHttpServer> server_;
  std::unique_ptr<HeadlessChromium> browser_;
};

}  // namespace bv::test
