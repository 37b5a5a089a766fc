// How long the browser waits for the host program: the whole process, from
// its start to its reply and exit, beside the bare cost of starting and
// ending a trivial program on the same machine.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/app/peer_verifier.h"
#include "bridge/app/socket_transport.h"
#include "bridge/wire/frame.h"
#include "core/files/unique_fd.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kCapture =
    R"({"type":"brivanta.capture.v1","requestId":"6F9619FF-8B86-4011-B42D-00C04FC964FF",)"
    R"("adapter":{"id":"stripe.dashboard","version":3},)"
    R"("page":{"origin":"https://dashboard.example.com","path":"/revenue/weekly",)"
    R"("title":"Weekly revenue","tabId":412,"frameId":0,"documentId":"C0FFEE00"},)"
    R"("capturedAt":"2024-05-01T09:31:00Z","fields":[)"
    R"({"key":"revenue","label":"Revenue","value":1250.5,"unit":"usd",)"
    R"("observedAt":"2024-05-01T09:30:00.000Z","comparison":{"value":1100,"label":"Last week"}}],)"
    R"("destinations":["local_processing","workspace"],"purpose":"weekly_review.metrics"})";

// A private folder for the bridge, removed at exit of the benchmark.
struct BridgeFolder {
  fs::path path;
  BridgeFolder() {
    std::string pattern = (fs::temp_directory_path() / "bvbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~BridgeFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Runs `program` with `input` on its standard input and waits for it to end;
// returns its standard output.
std::string runToEnd(const std::string& program, const std::string& input, const std::vector<std::string>& env) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> environment = env;
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};

  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  bv::UniqueFd inWrite(in[1]), outRead(out[0]);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);

  if (!input.empty()) bv::BridgeFrame::writeExact(inWrite.get(), input);
  inWrite.reset();
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(outRead.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output.append(buffer, static_cast<size_t>(n));
  }
  ::waitpid(pid, nullptr, 0);
  return output;
}

std::vector<std::string> environmentWith(const fs::path& bridgeRoot) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    if (!std::string_view(*e).starts_with("BRIVANTA_BRIDGE_DIR=")) out.emplace_back(*e);
  }
  out.push_back("BRIVANTA_BRIDGE_DIR=" + bridgeRoot.string());
  return out;
}

void BM_StartAndEndTrivialProgram(benchmark::State& state) {
  const std::vector<std::string> env = environmentWith("/nonexistent");
  for (auto _ : state) runToEnd("/bin/true", "", env);
}
BENCHMARK(BM_StartAndEndTrivialProgram)->UseRealTime()->Unit(benchmark::kMillisecond);

// The app listens with its real peer check and accepts every capture at once.
void BM_HostStartToReply(benchmark::State& state) {
  BridgeFolder folder;
  bv::DevSocketBridgeTransport app(
      folder.path / "com.brivanta.mac" / bv::DevSocketBridgeTransport::socketFileName,
      [](int fd) { return bv::BridgePeerVerifier::verifyExecutable(fd, BV_NATIVE_HOST_PATH); }, true);
  app.start([](const bv::BridgeCaptureMessage&) { return bv::BridgeDecision::queuedForConfirmation(); });
  const std::vector<std::string> env = environmentWith(folder.path);
  const std::string frame = bv::BridgeFrame::encode(kCapture);
  for (auto _ : state) {
    const std::string reply = runToEnd(BV_NATIVE_HOST_PATH, frame, env);
    if (reply.find("queued_for_confirmation") == std::string::npos) {
      state.SkipWithError("the host did not reach the app");
      break;
    }
  }
  app.stop();
}
BENCHMARK(BM_HostStartToReply)->UseRealTime()->Unit(benchmark::kMillisecond);

// No app listening: the host's own start, validation and failed connect.
void BM_HostStartToReplyWithoutApp(benchmark::State& state) {
  BridgeFolder folder;
  const std::vector<std::string> env = environmentWith(folder.path);
  const std::string frame = bv::BridgeFrame::encode(kCapture);
  for (auto _ : state) {
    const std::string reply = runToEnd(BV_NATIVE_HOST_PATH, frame, env);
    if (reply.find("app_unavailable") == std::string::npos) {
      state.SkipWithError("unexpected reply");
      break;
    }
  }
}
BENCHMARK(BM_HostStartToReplyWithoutApp)->UseRealTime()->Unit(benchmark::kMillisecond);

double millisecondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The four runs taken in turn, so that a busy machine weighs on all of them
// alike; the counters are the medians and the host's ratios to the trivial
// programs: /bin/true (dynamically linked) and a statically linked one, as
// the host is (goals: at most 2 through the app, at most 1.5 without it, and
// at most 1.5 through the app beside the static one).
void BM_HostBesideTrivialProgram(benchmark::State& state) {
  BridgeFolder withApp, withoutApp;
  bv::DevSocketBridgeTransport app(
      withApp.path / "com.brivanta.mac" / bv::DevSocketBridgeTransport::socketFileName,
      [](int fd) { return bv::BridgePeerVerifier::verifyExecutable(fd, BV_NATIVE_HOST_PATH); }, true);
  app.start([](const bv::BridgeCaptureMessage&) { return bv::BridgeDecision::queuedForConfirmation(); });
  const std::vector<std::string> appEnv = environmentWith(withApp.path), noAppEnv = environmentWith(withoutApp.path);
  const std::string frame = bv::BridgeFrame::encode(kCapture);
  std::vector<double> trivial, trivialStatic, host, hostWithoutApp;
  for (auto _ : state) {
    trivial.push_back(millisecondsOf([&] { runToEnd("/bin/true", "", noAppEnv); }));
    trivialStatic.push_back(millisecondsOf([&] { runToEnd(BV_TRIVIAL_STATIC_PATH, "", noAppEnv); }));
    std::string reply;
    host.push_back(millisecondsOf([&] { reply = runToEnd(BV_NATIVE_HOST_PATH, frame, appEnv); }));
    if (reply.find("queued_for_confirmation") == std::string::npos) {
      state.SkipWithError("the host did not reach the app");
      break;
    }
    hostWithoutApp.push_back(millisecondsOf([&] { reply = runToEnd(BV_NATIVE_HOST_PATH, frame, noAppEnv); }));
    if (reply.find("app_unavailable") == std::string::npos) {
      state.SkipWithError("unexpected reply without the app");
      break;
    }
  }
  app.stop();
  const double trivialMs = median(trivial), staticMs = median(trivialStatic);
  state.counters["true_ms"] = trivialMs;
  state.counters["static_ms"] = staticMs;
  state.counters["host_ms"] = median(host);
  state.counters["no_app_ms"] = median(hostWithoutApp);
  state.counters["host_ratio"] = median(host) / trivialMs;
  state.counters["no_app_ratio"] = median(hostWithoutApp) / trivialMs;
  state.counters["host_static_ratio"] = median(host) / staticMs;
  state.counters["no_app_static_ratio"] = median(hostWithoutApp) / staticMs;
}
BENCHMARK(BM_HostBesideTrivialProgram)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
