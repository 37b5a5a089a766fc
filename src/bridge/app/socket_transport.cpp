/*
 * Runs the listening side of the capture bridge on a unix socket. start prepares the private
 * folder, takes a lock against other copies, writes the session token, then binds and listens; a
 * scope guard removes what it made if any step throws. An accept thread waits for a free pool
 * slot, accepts, and hands each connection with its deadline to the ConnectionPool, whose workers
 * run handleConnection: peer check, auth frame, capture frame, one reply. stop wakes and joins the
 * thread, removes the files, drains the pool and releases the lock last. lock_ guards the state
 * that workers read; lifecycle_ keeps start and stop apart.
 */
#include "bridge/app/socket_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "bridge/app/bridge_error.h"
#include "bridge/app/connection_pool.h"
#include "bridge/app/peer_verifier.h"
#include "bridge/app/session_token.h"
#include "bridge/wire/bridge_location.h"
#include "bridge/wire/unix_socket.h"
#include "bridge/wire/validation_error.h"
#include "core/concurrency/cancelled.h"
#include "core/concurrency/thread_name.h"
#include "core/crypto/random.h"
#include "core/files/atomic_write.h"
#include "core/files/directories.h"
#include "core/files/file_error.h"
#include "core/json/codec.h"
#include "core/log/log.h"
#include "core/scope/scope_guard.h"
#include "core/text/number_text.h"

namespace bv {
namespace {

// Pending connections the kernel holds while every pool worker is busy, since the loop accepts
// only when a slot is free.
constexpr int kListenBacklog = 16;
// Short pause after a transient accept error, so a run of failures such as exhausted descriptors
// does not spin the loop.
constexpr std::chrono::milliseconds kTransientAcceptPause{100};
// Longer pause after a failed poll or an accept error outside the transient list; both are logged.
constexpr std::chrono::milliseconds kUnexpectedAcceptPause{1000};

// Errors that say nothing about the listening socket itself: a connection
// that vanished, or resources that run short for a moment.
bool isTransientAcceptError(int error) {
  // With EMFILE or ENFILE the pending connection stays queued and poll keeps reporting it, so
  // retrying at once would busy-loop.
  switch (error) {
    case ECONNABORTED:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EPROTO: return true;
    default: return false;
  }
}

// Waits out a pause in the accept loop; a stop ends it early.
void pause(int wakeFd, std::chrono::milliseconds duration) {
  // Only the wake descriptor is polled, so stop cuts the pause short; the result is ignored
  // because the loop checks its stop token next.
  pollfd entry{wakeFd, POLLIN, 0};
  ::poll(&entry, 1, static_cast<int>(duration.count()));
}

// SOCK_CLOEXEC keeps accepted sockets out of programs this process starts; the accepted socket is
// blocking, bounded later by setSocketTimeouts.
int acceptConnection(int listenFd) { return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC); }

// Encodes the reply as JSON and sends it as one frame; a failed write surfaces as an exception to
// the caller.
void writeReply(int fd, const BridgeAppReply& reply) { BridgeFrame::writePayload(json::write(encode(reply)), fd); }

// The folder of the socket and token, made if missing and kept private.
void prepareSocketFolder(const std::filesystem::path& directory) {
  try {
    openDirectoryCreatingMissing(directory);
  } catch (const FileError&) {
    throw BridgeError::socket("cannot create " + directory.string());
  }
  // Both steps report FileError, turned into BridgeError so start's callers see a single error
  // type.
  try {
    prepareBridgeDirectory(directory);
  } catch (const FileError& error) {
    throw BridgeError::socket(error.what());
  }
}

// Held while the bridge runs. Taken before anything at the socket path
// changes: a second copy of the app must leave the first one's socket and
// token alone.
UniqueFd lockOutOtherCopies(const std::filesystem::path& socketPath) {
  // stop only closes the lock file and leaves it in place, so every copy locks the same file.
  const std::filesystem::path lockFile = BridgeSocketPaths::lockPath(socketPath);
  // O_NOFOLLOW refuses a symbolic link at the lock path; the 0600 mode makes the file private when
  // it is first created.
  UniqueFd lockFd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lockFd) throw BridgeError::socket("cannot open " + lockFile.string() + " (errno " + text::decimal(errno) + ")");
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of blocking start; the lock
  // lasts while the returned descriptor stays open.
  if (::flock(lockFd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw BridgeError::bind("socket in use by another running copy of Brivanta");
    throw BridgeError::socket("cannot lock " + lockFile.string() + " (errno " + text::decimal(errno) + ")");
  }
  return lockFd;
}

// A new session token, written beside the socket for the host to present.
std::string writeSessionToken(const std::filesystem::path& tokenFile,
                              const std::function<std::string(std::size_t)>& randomBytes) {
  std::string token;
  try {
    // Any failure of the random source, a short read included, becomes a socket error carrying its
    // message.
    token = makeSessionToken(randomBytes);
  } catch (const std::exception& error) {
    throw BridgeError::socket(std::string("cannot create session token: ") + error.what());
  }
  try {
    // Written atomically with mode 0600, so the host never reads a half-written token and other
    // users cannot read it.
    writeFileAtomically(tokenFile, token, 0600);
  } catch (const FileError&) {
    throw BridgeError::socket("cannot create session token");
  }
  return token;
}

// The socket listening at `path`, for the user alone; `made` names the
// socket file once it exists, for a failed start to remove.
UniqueFd listeningSocket(const std::filesystem::path& path, std::filesystem::path& made) {
  // Non-blocking so that an accept after poll returns EAGAIN instead of hanging when the polled
  // connection has already gone.
  UniqueFd listenSocket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listenSocket) throw BridgeError::socket("socket() errno " + text::decimal(errno));
  const int one = 1;
  ::setsockopt(listenSocket.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const auto address = unixSocketAddress(path);
  // Empty when the path does not fit a unix socket address.
  if (!address) throw BridgeError::socket("socket path is too long");
  if (::bind(listenSocket.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0) {
    throw BridgeError::bind("bind() errno " + text::decimal(errno));
  }
  // Recorded right after bind: the socket file now exists, and a later throw must remove it.
  made = path;
  ::chmod(path.c_str(), 0600);
  if (::listen(listenSocket.get(), kListenBacklog) != 0) {
    throw BridgeError::bind("listen() errno " + text::decimal(errno));
  }
  return listenSocket;
}

}  // namespace

std::unique_ptr<DevSocketBridgeTransport> DevSocketBridgeTransport::forCurrentApp() {
  std::filesystem::path path;
  try {
    // A runtime folder that cannot be found comes as FileError and leaves as BridgeError, like
    // every other start failure.
    path = currentAppSocketPath();
  } catch (const FileError& error) {
    throw BridgeError::socket(error.what());
  }
  // The app's transport requires the session token and admits only the shipped host program as
  // peer.
  return std::make_unique<DevSocketBridgeTransport>(
      std::move(path), [](int fd) { return BridgePeerVerifier::verify(fd); }, true);
}

DevSocketBridgeTransport::DevSocketBridgeTransport(std::filesystem::path socketPath, BridgePeerCheck peerVerifier,
                                                   bool requireToken, BridgeSocketOptions options)
    : socketPath_(std::move(socketPath)),
      peerVerifier_(std::move(peerVerifier)),
      requireToken_(requireToken),
      options_([&] {
        // Unset options fall back to the process's secure random source and accept4, so only tests
        // need to fill them.
        if (!options.randomBytes) options.randomBytes = secureRandomBytes;
        if (!options.accept) options.accept = acceptConnection;
        return std::move(options);
      }()) {}

DevSocketBridgeTransport::~DevSocketBridgeTransport() { stop(); }

bool DevSocketBridgeTransport::isRunning() const {
  std::lock_guard lock(lock_);
  return running_;
}

void DevSocketBridgeTransport::start(BridgeCaptureHandler onCapture) {
  // lifecycle_ then lock_, the same order stop uses, so the two cannot deadlock; isRunning waits
  // while a start is under way.
  std::lock_guard lifecycle(lifecycle_);
  std::lock_guard lock(lock_);
  if (running_) throw BridgeError::alreadyRunning();

  prepareSocketFolder(socketPath_.parent_path());
  // Only once the lock is won is a leftover socket file removed, since bind fails on an existing
  // path and a second copy must not touch the first one's socket.
  UniqueFd lockFd = lockOutOtherCopies(socketPath_);
  ::unlink(socketPath_.c_str());

  // A start that fails part-way undoes the files made so far and the token.
  std::filesystem::path madeTokenFile;
  std::filesystem::path madeSocketFile;
  // Runs on any throw until dismissed; it removes only the files this start recorded as made, and
  // forgets the token.
  ScopeGuard undoStart([&] {
    if (!madeSocketFile.empty()) ::unlink(madeSocketFile.c_str());
    if (!madeTokenFile.empty()) ::unlink(madeTokenFile.c_str());
    sessionToken_.reset();
  });
  sessionToken_.reset();
  if (requireToken_) {
    const std::filesystem::path tokenFile = tokenPath(socketPath_);
    sessionToken_ = writeSessionToken(tokenFile, options_.randomBytes);
    madeTokenFile = tokenFile;
  }
  // listeningSocket records the socket file itself right after bind, so a failing listen still has
  // its file removed by the guard.
  UniqueFd listenSocket = listeningSocket(socketPath_, madeSocketFile);

  try {
    // StopWake reports failure as std::system_error; its code goes into the message as the errno.
    acceptWake_.emplace();
  } catch (const std::system_error& error) {
    throw BridgeError::socket("eventfd() errno " + text::decimal(error.code().value()));
  }

  // The files made so far are kept from here; the members take over the socket, the lock and the
  // token.
  undoStart.dismiss();
  listenSocket_ = std::move(listenSocket);
  lockFile_ = std::move(lockFd);
  // A plain copy of the descriptor that stop exchanges under lock_ to learn whether there is a
  // socket to shut down.
  listenFD_ = listenSocket_.get();
  running_ = true;
  onCapture_ = std::move(onCapture);
  // The pool and accept thread start last, once onCapture_ is set, since connections call it as
  // soon as the loop runs.
  pool_ = std::make_unique<ConnectionPool>(
      options_.maxConnections, [this](int fd, BridgeFrame::Deadline deadline) { handleConnection(fd, deadline); });
  // The descriptors are captured by value, so the thread never reads listenFD_, which stop clears
  // under lock_.
  acceptThread_ = std::jthread([this, listenFd = listenFD_, wakeFd = acceptWake_->fd()](std::stop_token stop) {
    nameThisThread("bv-bridge");
    acceptLoop(stop, listenFd, wakeFd);
  });
}

void DevSocketBridgeTransport::stop() {
  std::lock_guard lifecycle(lifecycle_);
  int listenFd = -1;
  std::optional<std::string> token;
  {
    // Swapped out first: from here isRunning is false and presentsSessionToken finds no token, so
    // a connection at its token check is refused.
    std::lock_guard lock(lock_);
    listenFd = std::exchange(listenFD_, -1);
    running_ = false;
    token = std::exchange(sessionToken_, std::nullopt);
  }
  if (acceptThread_.joinable()) {
    // request_stop ends waitForSlot and wake() ends a poll already waiting; the join comes before
    // the listening socket closes, because the loop may still poll it.
    acceptThread_.request_stop();
    acceptWake_->wake();
    acceptThread_.join();
  }
  // A transport never started, or already stopped, holds no descriptor and has no socket file to
  // remove.
  if (listenFd >= 0) {
    ::shutdown(listenFd, SHUT_RDWR);
    listenSocket_.reset();
    ::unlink(socketPath_.c_str());
  }
  // The token file is removed only when a running start had one.
  if (token) ::unlink(tokenPath(socketPath_).c_str());
  // Connections under way finish; one that reaches the token check now finds none.
  if (pool_) {
    // Waits for connections under way, each bounded by its deadline; onCapture_ is cleared only
    // after this because workers still call it.
    pool_->stop();
    pool_.reset();
  }
  onCapture_ = nullptr;
  acceptWake_.reset();
  // The lock goes last, so another copy can take over only after the socket and token files are
  // gone.
  lockFile_.reset();
}

void DevSocketBridgeTransport::acceptLoop(std::stop_token stop, int listenFd, int wakeFd) {
  while (!stop.stop_requested()) {
    // Waiting for a slot before polling leaves surplus connections in the kernel's backlog; false
    // means stop was requested.
    if (!pool_->waitForSlot(stop)) return;
    pollfd entries[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // EINTR simply retries; any other poll failure is logged and paused on so the loop does not
    // spin.
    if (::poll(entries, 2, -1) < 0) {
      const int error = errno;
      if (error != EINTR) {
        log::warning(log::domain::bridge, "Brivanta bridge: waiting for connections failed (errno " +
                                              text::decimal(error) + "); waiting again in 1 s");
        pause(wakeFd, kUnexpectedAcceptPause);
      }
      continue;
    }
    // The wake descriptor fired: stop is under way, so the loop ends without accepting.
    if (entries[1].revents != 0) return;
    if (entries[0].revents == 0) continue;

    // The deadline is taken before accept, so any wait in the pool's queue counts against it as
    // well.
    const auto deadline = std::chrono::steady_clock::now() + options_.connectionDeadline;
    const int fd = options_.accept(listenFd);
    if (fd >= 0) {
      pool_->submit(UniqueFd(fd), deadline);
      continue;
    }
    const int error = errno;
    // EAGAIN or EWOULDBLOCK means the connection left between poll and accept; the loop polls
    // again.
    if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) continue;
    if (isTransientAcceptError(error)) {
      pause(wakeFd, kTransientAcceptPause);
    } else {
      // Not expected on a listening socket; keep serving rather than go deaf until a restart.
      log::warning(log::domain::bridge,
                   "Brivanta bridge: accept failed (errno " + text::decimal(error) + "); accepting again in 1 s");
      pause(wakeFd, kUnexpectedAcceptPause);
    }
  }
}

bool DevSocketBridgeTransport::presentsSessionToken(int fd, BridgeFrame::Deadline deadline) {
  std::optional<std::string> expected;
  {
    std::lock_guard lock(lock_);
    // Copied under lock_ so stop can clear the token while this worker compares its copy.
    expected = sessionToken_;
  }
  if (!expected) return false;
  try {
    // The auth frame must come first and within the connection deadline; a bad frame or bad JSON
    // is a refusal, not an error.
    const std::string payload = BridgeFrame::readPayload(fd, deadline);
    const BridgeAuthFrame auth = json::decodeText(payload, decodeBridgeAuthFrame);
    return sessionTokensMatch(auth.token, *expected);
  } catch (const BridgeFrameError&) {
    return false;
  } catch (const json::DecodeError&) {
    return false;
  }
}

void DevSocketBridgeTransport::handleConnection(int fd, BridgeFrame::Deadline deadline) {
  // Bounds each blocking read and write; the deadline bounds the auth and capture frames together.
  setSocketTimeouts(fd, options_.ioTimeout);
  // A refused peer gets no reply: the check logs why and the pool closes the socket.
  if (!peerVerifier_(fd)) return;
  if (requireToken_ && !presentsSessionToken(fd, deadline)) {
    log::warning(log::domain::bridge, "Brivanta bridge: peer refused (invalid session token)");
    return;
  }

  std::string reason;
  try {
    const std::string payload = BridgeFrame::readPayload(fd, deadline);
    // Throws BridgeValidationError for a capture that decodes but breaks the bridge's rules; its
    // reason goes back in the rejection.
    const BridgeCaptureMessage message = BridgeCaptureMessage::decodeValidated(payload);
    // The reply goes out whatever time the handler took: its decision is made.
    writeReply(fd, onCapture_(message).appReply());
    return;
  } catch (const Cancelled&) {
    // A cancel passes up to the pool, which closes the connection without a reply.
    throw;
  } catch (const BridgeValidationError& error) {
    reason = error.reason();
  } catch (const BridgeFrameError& error) {
    reason = error.description();
  } catch (...) {
    // What failed may quote the page, so only that it failed is logged.
    log::warning(log::domain::bridge, "Brivanta bridge: a capture could not be handled; it is rejected as invalid");
    reason = "invalid capture";
  }
  // Every failed capture except a cancel gets exactly one rejected reply carrying its reason.
  try {
    writeReply(fd, {BridgeReplyStatus::rejected, reason});
  } catch (const BridgeFrameError& error) {
    // The peer is gone or stalled; there is no one left to tell.
    log::debug(log::domain::bridge,
               "Brivanta bridge: the rejection could not be sent (" + error.description() + "); the connection closes");
  }
}

}  // namespace bv
