/*
 * Sends one capture to the running app over a Unix stream socket and turns every outcome into a
 * BridgeClientResult. exchange makes one attempt: it opens the socket and sets its timeouts,
 * refuses a folder that is not private, and connects. It then sends an optional auth frame
 * followed by the message, and reads one framed reply. sendToRunningApp walks the candidate paths
 * under one shared deadline, while send tries one path with a given token. Absence and lateness
 * count as appUnavailable; other failures become rejections.
 */
#include "bridge/wire/bridge_client.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>

#include "bridge/wire/bridge_location.h"
#include "bridge/wire/frame.h"
#include "bridge/wire/replies.h"
#include "bridge/wire/unix_socket.h"
#include "core/files/file_error.h"
#include "core/files/private_directory.h"
#include "core/files/read_file.h"
#include "core/files/unique_fd.h"
#include "core/json/codec.h"
#include "core/log/log.h"
#include "core/text/trim.h"

namespace bv::DevBridgeClient {
namespace {

// The token file's content with white space and line ends trimmed; nothing
// when it is missing, unreadable or empty.
std::optional<std::string> tokenFromFile(const std::filesystem::path& socketPath) {
  try {
    // A missing file is not an error and gives nothing without a log; only a read failure is
    // logged.
    const auto content = readFileIfExists(BridgeSocketPaths::tokenPath(socketPath));
    if (!content) return std::nullopt;
    // Because of the trim, a file holding only a line end counts as empty.
    std::string token = text::trimWhitespaceAndNewlines(*content);
    if (token.empty()) return std::nullopt;
    return token;
  } catch (const FileError& error) {
    log::warning(log::domain::bridge, std::string("Brivanta bridge: cannot read the session token (") + error.what() +
                                          "); connecting without one, which the app refuses");
    return std::nullopt;
  }
}

BridgeClientResult connectionFailed() { return BridgeClientResult::rejected("bridge connection failed"); }

BridgeClientResult resultOf(const BridgeAppReply& reply) {
  switch (reply.status) {
    case BridgeReplyStatus::queuedForConfirmation: return BridgeClientResult::queuedForConfirmation();
    case BridgeReplyStatus::appUnavailable: return BridgeClientResult::appUnavailable();
    case BridgeReplyStatus::rejected: break;
  }
  // Only a rejected reply reaches here; without a reason it reads just "rejected".
  return BridgeClientResult::rejected(reply.reason.value_or("rejected"));
}

BridgeClientResult exchange(const BridgeCaptureMessage& message, const std::filesystem::path& socketPath,
                            const std::optional<std::string>& tokenOverride, std::chrono::milliseconds ioTimeout,
                            BridgeFrame::Deadline deadline) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return BridgeClientResult::rejected("could not open bridge socket");
  // Timeouts are set before connect, so every blocking call on the socket, connect included, waits
  // at most ioTimeout.
  setSocketTimeouts(fd.get(), ioTimeout);
  const auto address = unixSocketAddress(socketPath);
  if (!address) return BridgeClientResult::rejected("bridge socket path is too long");

  // The token goes only to a socket in the user's own private folder.
  const std::filesystem::path directory = socketPath.parent_path();
  struct stat info {};
  // A missing folder means no app has set up a socket there, so it counts as absent rather than
  // refused, and the caller may try the next path.
  if (::lstat(directory.c_str(), &info) != 0 && errno == ENOENT) return BridgeClientResult::appUnavailable();
  try {
    // Any other state of the folder must pass the privacy check before a byte is sent.
    checkPrivateDirectory(directory);
  } catch (const FileError&) {
    return BridgeClientResult::rejected("bridge folder is not private");
  }

  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0) {
    // A refused or missing socket also means no app is listening.
    return BridgeClientResult::appUnavailable();
  }
  // An override wins even when it is an empty string; the token file is read only when there is no
  // override.
  const std::optional<std::string> token = tokenOverride ? tokenOverride : tokenFromFile(socketPath);
  try {
    // When there is a token, the auth frame goes ahead of the message; without one, only the
    // message is sent.
    if (token) BridgeFrame::writePayload(json::write(encode(BridgeAuthFrame{*token})), fd.get());
    BridgeFrame::writePayload(json::write(encode(message)), fd.get());
    // The reply read is bounded by the shared deadline, so a peer that trickles bytes cannot hold
    // the caller past it.
    const std::string payload = BridgeFrame::readPayload(fd.get(), deadline);
    return resultOf(json::decodeText(payload, decodeBridgeAppReply));
  } catch (const BridgeFrameError& error) {
    // An app that cannot answer in time, however it paces its bytes, is as
    // good as absent to the browser waiting on the host.
    if (error.kind() == BridgeFrameError::Kind::timeout && std::chrono::steady_clock::now() >= deadline) {
      // For example, with a 10 s deadline a read that times out at 5 s falls through to
      // connectionFailed, while one that times out at 10 s lands here.
      return BridgeClientResult::appUnavailable();
    }
    // A write or read failed or timed out, or the app closed without a reply
    // (as it does for a refused peer or token).
    return connectionFailed();
  } catch (const json::DecodeError&) {
    return connectionFailed();
  } catch (const json::EncodeError&) {
    return connectionFailed();
  }
}

}  // namespace

BridgeClientResult sendToRunningApp(const BridgeCaptureMessage& message) {
  return sendToRunningApp(message, BridgeSocketPaths::candidateSocketPaths());
}

BridgeClientResult sendToRunningApp(const BridgeCaptureMessage& message,
                                    const std::vector<std::filesystem::path>& socketPaths, Options options) {
  // One deadline covers every path: if the first path uses up all of it, the later paths are not
  // tried.
  const BridgeFrame::Deadline deadline = std::chrono::steady_clock::now() + options.deadline;
  for (const auto& path : socketPaths) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    BridgeClientResult result = exchange(message, path, std::nullopt, options.ioTimeout, deadline);
    // A queued or rejected result ends the walk; only unavailability moves on to the next path.
    if (result.kind != BridgeClientResult::Kind::appUnavailable) return result;
  }
  // An empty path list or an expired deadline also ends as unavailable.
  return BridgeClientResult::appUnavailable();
}

BridgeClientResult send(const BridgeCaptureMessage& message, const std::filesystem::path& socketPath,
                        const std::optional<std::string>& tokenOverride, Options options) {
  // A single send gets its own full deadline, counted from now.
  return exchange(message, socketPath, tokenOverride, options.ioTimeout,
                  std::chrono::steady_clock::now() + options.deadline);
}

}  // namespace bv::DevBridgeClient
