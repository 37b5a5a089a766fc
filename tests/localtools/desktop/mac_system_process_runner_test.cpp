// The system process runner against real children.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/concurrency/cancelled.h"
#include "localtools/desktop/mac_capability_error.h"
#include "localtools/desktop/mac_system_process_runner.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// Runs the callback and returns the message of any MacCapabilityError it throws, or "no failure"
// when it returns normally; any other exception passes on to the test.
std::string failure(const std::function<void()>& run) {
  try {
    run();
  } catch (const MacCapabilityError& error) {
    return error.what();
  }
  return "no failure";
}

TEST(MacSystemProcessRunner, CapsOutputRepairsErrorsAndReportsTheExitStatus) {
  MacSystemProcessRunner runner;
  // The child writes 1 MiB of zeros to standard output, the bytes 'bad' 0xFF 0xFE to standard
  // error, and exits 3. With a cap of 262144 only the first 256 KiB is kept and the truncated flag
  // is set. Each of the two invalid bytes becomes its own U+FFFD, which is EF BF BD in UTF-8.
  const MacProcessResult big =
      runner.run("/bin/sh", {"-c", "head -c 1048576 /dev/zero; printf 'bad\\377\\376' >&2; exit 3"}, 10, 262144, {});
  EXPECT_EQ(big.exitCode, 3);
  EXPECT_EQ(big.stdoutBytes.size(), 262144u);
  EXPECT_TRUE(big.stdoutTruncated);
  EXPECT_EQ(big.stderrText, "bad\xEF\xBF\xBD\xEF\xBF\xBD");

  // 10,000 'e' bytes go to standard error while the output cap is 10, so the 4,096-byte result
  // shows that standard error's limit does not follow the cap; nothing reaches standard output, so
  // it is not truncated.
  const MacProcessResult noisy = runner.run("/bin/sh", {"-c", "head -c 10000 /dev/zero | tr '\\0' e >&2"}, 10, 10, {});
  EXPECT_EQ(noisy.stderrText.size(), 4096u) << "standard error keeps 4,096 bytes whatever the cap";
  EXPECT_FALSE(noisy.stdoutTruncated);

  // Arguments are passed as they are, never through a shell.
  EXPECT_EQ(runner.run("/bin/echo", {"$HOME; rm -rf /", "*"}, 10, 100, {}).stdoutBytes, "$HOME; rm -rf / *\n");
}

TEST(MacSystemProcessRunner, LaunchFailuresAndTimeOutsNameTheProgram) {
  MacSystemProcessRunner runner;
  EXPECT_EQ(failure([&] { runner.run("/nonexistent/bin/mdfind", {}, 10, 100, {}); }),
            "Failed to launch mdfind: No such file or directory");
  // A child that ignores SIGTERM is killed after the grace time.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure([&] {
              // The shell ignores SIGTERM and sleeps 30 seconds under a 1.5-second limit; the
              // expected text gives the limit as 1s, and the 10-second bound at the end shows the
              // run did not wait for the sleep.
              runner.run("/bin/sh", {"-c", "trap '' TERM; sleep 30"}, 1.5, 100, {});
            }),
            "sh timed out after 1s");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(MacSystemProcessRunner, ExitIsNotHeldUpByAGrandchildHoldingThePipe) {
  MacSystemProcessRunner runner;
  const auto started = std::chrono::steady_clock::now();
  // The background sleep keeps a copy of the output pipe, so waiting for end of file would take 30
  // seconds; the 10-second bound shows the run returns once the shell itself exits.
  const MacProcessResult result = runner.run("/bin/sh", {"-c", "echo hi; sleep 30 & exit 0"}, 20, 100, {});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.stdoutBytes, "hi\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(MacSystemProcessRunner, AStopEndsTheRunAndStartsNothingWhenEarly) {
  MacSystemProcessRunner runner;
  std::stop_source early;
  early.request_stop();
  // The token is stopped before the call, so the run is expected to throw Cancelled at once.
  EXPECT_THROW(runner.run("/bin/sh", {"-c", "touch /proc/self/nothing"}, 10, 100, early.get_token()), Cancelled);

  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  // yes writes without end; the stop 200 ms in must end the run with Cancelled, well inside its
  // 30-second limit.
  EXPECT_THROW(runner.run("/usr/bin/yes", {}, 30, 1024, stop.get_token()), Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(MacSystemProcessRunner, AGivenEnvironmentReplacesTheAppsOwn) {
  MacSystemProcessRunner runner;
  ::setenv("BV_SECRET_OF_THE_APP", "x", 1);
  // The last argument is the child's whole environment: env prints only ONLY=1, so the variable
  // set just above does not reach the child.
  const MacProcessResult result = runner.run("/usr/bin/env", {}, 10, 4096, {}, std::vector<std::string>{"ONLY=1"});
  ::unsetenv("BV_SECRET_OF_THE_APP");
  EXPECT_EQ(result.stdoutBytes, "ONLY=1\n");
}

}  // namespace
}  // namespace bv
