/*
 * Runs the browser extension against this process through a loopback HTTP server: captures queued
 * in one Mailbox are handed out on GET /next, and what the extension posts to /reply lands in the
 * other. The constructor starts the server and writes its origin into a copy of the extension,
 * launchBrowser starts Chromium on that copy, and send pairs one capture with one outcome. Replies
 * are matched to captures only by order, so captures go one at a time. The destructor releases any
 * waiting handler before the server is torn down.
 */
#include "e2e/chrome/extension_harness.h"

#include <fstream>
#include <stdexcept>

#include "bridge/app/socket_transport.h"
#include "core/crypto/base64.h"
#include "core/crypto/sha256.h"
#include "core/files/read_file.h"
#include "core/json/codec.h"

namespace bv::test {

namespace fs = std::filesystem;

const fs::path kExtensionSource = BV_CHROME_EXTENSION_DIR;

std::string extensionIdOf(const fs::path& manifest) {
  const json::Value parsed = json::parse(readFile(manifest));
  const auto der = base64Decode(parsed.asObject().at("key").asString());
  if (!der) throw std::runtime_error("the manifest key is not base64");
  const Sha256Digest digest = sha256(*der);
  std::string id;
  // Sixteen digest bytes give 32 letters, high half of each byte first: byte 0x3c gives 'd' (3)
  // and then 'm' (12).
  for (std::size_t i = 0; i < 16; ++i) {
    id += static_cast<char>('a' + (digest[i] >> 4));
    id += static_cast<char>('a' + (digest[i] & 0x0f));
  }
  return id;
}

std::string extensionReply(std::string status, std::optional<std::string> reason) {
  json::Object o{{"type", "brivanta.capture.reply.v1"},
                 {"requestId", "6F9619FF-8B86-4011-B42D-00C04FC964FF"},
                 {"status", std::move(status)}};
  // The reason member is written only when one is given.
  if (reason) o.emplace("reason", *reason);
  return json::write(json::Object{{"reply", o}});
}

void Mailbox::put(std::string text) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(text));
  }
  // Notifies after the lock is released, so a woken take can lock at once.
  changed_.notify_all();
}

std::optional<std::string> Mailbox::take(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [this] { return closed_ || !items_.empty(); });
  // After close, items still queued are handed out first; none comes back only once the queue is
  // empty.
  if (items_.empty()) return std::nullopt;
  std::string text = std::move(items_.front());
  items_.pop_front();
  return text;
}

void Mailbox::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

ExtensionHarness::ExtensionHarness(const fs::path& root, std::chrono::steady_clock::time_point deadline)
    : deadline_(deadline),
      root_(root),
      configHome_(root / "config"),
      bridgeRoot_(root / "bridge"),
      extensionDir_(root / "extension") {
  fs::create_directories(root / "home");
  fs::create_directories(bridgeRoot_);
  // Mode 0700, owner only.
  fs::permissions(bridgeRoot_, fs::perms::owner_all);
  // The handler runs on the server's connection threads, so GET /next may block in take until a
  // capture arrives or the deadline passes.
  server_ = std::make_unique<LoopbackHttpServer>([this](const HttpRequest& request) {
    if (request.method == "GET" && request.path == "/next") {
      const auto next = captures_.take(deadline_);
      // Past the deadline the extension is told to stop asking.
      return HttpAnswer{200, next.value_or(R"({"done":true})")};
    }
    if (request.method == "POST" && request.path == "/reply") {
      outcomes_.put(request.body);
      return HttpAnswer{200, "{}"};
    }
    return HttpAnswer{404, "{}"};
  });
  // A copy of the committed extension, told where this test listens.
  fs::copy(kExtensionSource, extensionDir_, fs::copy_options::recursive);
  json::Value config = json::Object{{"server", server_->origin()}};
  std::ofstream(extensionDir_ / "config.json") << json::write(config);
}

ExtensionHarness::~ExtensionHarness() {
  // The "done" goes ahead of the close, so a pending or next /next still gets it; closing both
  // mailboxes wakes any handler at once, so the server's join does not wait out the deadline.
  captures_.put(R"({"done":true})");
  captures_.close();
  outcomes_.close();
  browser_.reset();
}

fs::path ExtensionHarness::appSocket() const {
  return bridgeRoot_ / "com.brivanta.mac" / DevSocketBridgeTransport::socketFileName;
}

std::string ExtensionHarness::extensionId() const { return extensionIdOf(extensionDir_ / "manifest.json"); }

void ExtensionHarness::launchBrowser() {
  const auto program = HeadlessChromium::findProgram();
  if (!program) throw std::runtime_error("no Chromium found; scripts/install-deps.sh installs it");
  // HOME, the XDG folders and the bridge folder all point under root_.
  browser_ = std::make_unique<HeadlessChromium>(HeadlessChromium::Options{
      *program,
      configHome_ / "chromium",
      extensionDir_,
      root_ / "chromium.log",
      {{"HOME", (root_ / "home").string()},
       {"XDG_CONFIG_HOME", configHome_.string()},
       {"XDG_CACHE_HOME", (root_ / "cache").string()},
       {"BRIVANTA_BRIDGE_DIR", bridgeRoot_.string()}},
  });
}

std::optional<std::string> ExtensionHarness::send(const json::Value& capture) {
  captures_.put(json::write(json::Object{{"capture", capture}}));
  const auto outcome = outcomes_.take(deadline_);
  if (!outcome) return std::nullopt;
  // Parsed and written again so the text is in the same canonical form as extensionReply.
  return json::write(json::parse(*outcome));
}

std::string ExtensionHarness::evidence() const {
  // Empty until the browser has been launched.
  return browser_ ? "\nChromium's log:\n" + browser_->logTail() : std::string();
}

}  // namespace bv::test
