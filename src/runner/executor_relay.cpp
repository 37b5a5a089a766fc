/*
 * Runs a worker thread that relays tool calls from the server to the local executor. Each pass
 * initializes the local client, registers the relay once, polls for frames and handles them in
 * order, calling the local tool and completing each frame on the server. A failed pass logs,
 * sleeps a backoff that doubles up to a bound and registers again, while session and not-found
 * errors end the loop. start and stop swap the thread between task_ and stopped_ under mutex_.
 */
#include "runner/executor_relay.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/errors/failure_text.h"
#include "core/log/log.h"
#include "core/text/graphemes.h"
#include "core/text/number_text.h"
#include "runner/server_wait.h"

namespace bv {

namespace {

bool isRelayTool(std::string_view tool) {
  return std::find(ExecutorRelay::kTools.begin(), ExecutorRelay::kTools.end(), tool) != ExecutorRelay::kTools.end();
}

// The session is gone or the server has no relay for this device: polling
// again would only fail the same way.
bool endsTheLoop(const APIError& error) {
  switch (error.kind()) {
    case APIError::Case::unauthorized:
    case APIError::Case::signedOut:
    case APIError::Case::notFound: return true;
    default: return false;
  }
}

}  // namespace

// Cut to at most kMaxErrorCharacters through text::graphemePrefix before it is sent with a frame.
std::string relayFailureText(const std::exception_ptr& failure) {
  return text::graphemePrefix(failureText(failure), ExecutorRelay::kMaxErrorCharacters);
}

ExecutorRelay::ExecutorRelay(APIClient& client, LocalExecutorMCPClient& local, std::shared_ptr<Sleeper> sleeper)
    : client_(client), local_(local), sleeper_(std::move(sleeper)) {}

ExecutorRelay::~ExecutorRelay() {
  // Both threads are asked to stop before either is joined, so neither waits on the other's stop.
  std::lock_guard lock(mutex_);
  // Asked together; the members join both as they go.
  task_.requestStop();
  stopped_.requestStop();
}

void ExecutorRelay::start() {
  std::lock_guard lock(mutex_);
  if (task_.joinable()) return;
  // The stopped loop is handed to the new worker, which leaves stopped_ empty until the next stop.
  task_ = WorkerThread::after(std::move(stopped_), "bv-relay", [this](std::stop_token stop) { run(std::move(stop)); });
}

void ExecutorRelay::stop() {
  std::lock_guard lock(mutex_);
  // A relay not running is left as it is.
  if (!task_.joinable()) return;
  task_.requestStop();
  // Not joined here: the caller does not wait for a request in flight. Every
  // start takes the stopped loop over, so none is held at this point.
  stopped_ = std::move(task_);
}

bool ExecutorRelay::isStarted() const {
  std::lock_guard lock(mutex_);
  return task_.joinable();
}

double ExecutorRelay::emptyPollWait(std::optional<double> retryAfterSeconds) {
  // Without a retry-after the wait is 2 seconds; otherwise serverWait of the server's value.
  return retryAfterSeconds ? serverWait(*retryAfterSeconds) : 2;
}

void ExecutorRelay::run(std::stop_token stop) {
  bool registered = false;
  double backoff = kFirstBackoffSeconds;
  while (!stop.stop_requested()) {
    ExecutorRelayPollResponse poll;
    std::optional<std::string> failure;
    try {
      local_.initialize(stop);
      if (!registered) {
        client_.registerExecutorRelay(local_.endpoint(), kLabel, stop);
        registered = true;
      }
      poll = client_.pollExecutorRelay(stop);
      // A pass that polled successfully resets the backoff, so only failures in a row make it
      // grow.
      backoff = kFirstBackoffSeconds;
      if (poll.frames.empty()) {
        sleeper_->sleep(emptyPollWait(poll.retryAfterSeconds), stop);
        // An empty poll sleeps and polls again without registering.
        continue;
      }
    } catch (const Cancelled&) {
      return;
    } catch (const APIError& error) {
      // Every other API failure falls through to the backoff below.
      if (endsTheLoop(error)) {
        log::info(log::domain::runner,
                  std::string("the executor relay ended: ") + error.what() + "; it starts again with the next pairing");
        return;
      }
      failure = error.what();
    } catch (...) {
      failure = currentFailureText();
    }

    // The sleep is the current backoff, and only then is it doubled: first, twice first, four
    // times, up to kMaxBackoffSeconds.
    if (failure) {
      log::warning(log::domain::runner, "executor relay failed: " + *failure + "; registering again in " +
                                            text::shortestDecimal(backoff) + " s");
      try {
        sleeper_->sleep(backoff, stop);
      } catch (const Cancelled&) {
        return;
      }
      // The next pass registers again.
      registered = false;
      backoff = std::min(backoff * 2, kMaxBackoffSeconds);
      continue;
    }

    try {
      for (const ExecutorRelayFrame& frame : poll.frames) {
        // The stop is checked between frames; the rest of the batch is not completed.
        if (stop.stop_requested()) return;
        handleFrame(frame, stop);
      }
    } catch (const Cancelled&) {
      return;
    }
  }
}

void ExecutorRelay::handleFrame(const ExecutorRelayFrame& frame, std::stop_token stop) {
  // A tool outside kTools is never sent to the local executor; the server gets kUnsupportedTool as
  // the frame's error.
  if (!isRelayTool(frame.tool)) {
    completeWithError(frame.id, std::string(kUnsupportedTool), stop);
    return;
  }
  try {
    const MCPToolResult result = local_.callTool(frame.tool, frame.args, stop);
    client_.completeExecutorRelay(frame.id, result.text, result.isError, std::nullopt, stop);
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    // A failed local call or a failed completion both end with an error completion, so the server
    // hears of the frame once more.
    completeWithError(frame.id, relayFailureText(std::current_exception()), stop);
  }
}

void ExecutorRelay::completeWithError(const std::string& frameId, const std::string& error, std::stop_token stop) {
  try {
    // Any failure but a stop is logged and swallowed, so one frame cannot end the loop.
    client_.completeExecutorRelay(frameId, std::nullopt, true, error, stop);
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    log::warning(log::domain::runner, "completing executor relay frame " + frameId +
                                          " failed: " + currentFailureText() + "; the server hears no more of it");
  }
}

}  // namespace bv
