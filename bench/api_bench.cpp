// Request signing and event-stream reading: how many proofs per second, next
// to a bare ECDSA P-256 signature from the same OpenSSL, and how many bytes of
// a streamed inference are read per second.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "api/client/sse_infer_collector.h"
#include "api/client/sse_lines.h"
#include "api/identity/device_key.h"
#include "api/identity/dpop.h"

namespace {

const std::string kURL = "https://workspace.example/api/internal/desktop/v1/runs/run_42/workers/w_7/heartbeat";

void DPoPProof(benchmark::State& state) {
  const bv::DeviceKey key = bv::DeviceKey::generate();
  const auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(bv::DPoP::proof(key, "POST", kURL, std::string_view("access-token-value"), now));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("proofs");
}
BENCHMARK(DPoPProof);

// The device key's own ES256 signature over a proof-sized input.
void DeviceKeySign(benchmark::State& state) {
  const bv::DeviceKey key = bv::DeviceKey::generate();
  const std::string message(420, 'm');
  for (auto _ : state) benchmark::DoNotOptimize(key.sign(message));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("signatures");
}
BENCHMARK(DeviceKeySign);

// ECDSA P-256 with SHA-256 straight through OpenSSL, DER output: the floor
// under both benchmarks above.
void RawECDSASign(benchmark::State& state) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"),
                                                          EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!key || !context) throw std::runtime_error("OpenSSL setup failed");
  const std::string message(420, 'm');
  unsigned char signature[80];
  for (auto _ : state) {
    std::size_t length = sizeof signature;
    if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
      state.SkipWithError("signing failed");
      break;
    }
    benchmark::DoNotOptimize(signature);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("signatures");
}
BENCHMARK(RawECDSASign);

// A streamed chat answer: many small deltas, a comment now and then, and one
// final event, with CRLF line ends.
std::string sampleStream() {
  std::string stream;
  for (int i = 0; i < 4000; ++i) {
    stream += "event: delta\r\ndata: {\"text\":\"Some words of the reply, with ünïcödé and a number ";
    stream += std::to_string(i);
    stream += ". \"}\r\n\r\n";
    if (i % 100 == 0) stream += ": keep-alive\r\n";
  }
  stream += "event: final\r\ndata: {\"kind\":\"text\",\"text\":\"done\",\"model\":\"m\"}\r\n\r\n";
  return stream;
}

// Line splitting and frame folding as the transport and the collector do it,
// the stream arriving in chunks of the given size.
void EventStreamParsing(benchmark::State& state) {
  const std::string stream = sampleStream();
  const auto chunkSize = static_cast<std::size_t>(state.range(0));
  std::size_t deltaBytes = 0;
  for (auto _ : state) {
    bv::SSEInferCollector collector([&](const std::string& text) { deltaBytes += text.size(); });
    bv::SSELineSplitter splitter;
    const auto consume = [&](std::string_view line) { collector.consume(line); };
    for (std::size_t at = 0; at < stream.size(); at += chunkSize) {
      splitter.feed(std::string_view(stream).substr(at, chunkSize), consume);
    }
    if (auto last = splitter.finish()) collector.consume(*last);
    collector.consume("");
    benchmark::DoNotOptimize(collector.result());
  }
  benchmark::DoNotOptimize(deltaBytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(EventStreamParsing)->Arg(64)->Arg(1024)->Arg(16 * 1024);

}  // namespace

namespace {

// Largest resident size of the process so far, in MiB.
double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One frame of empty data lines, as many as the frame bound lets through (the
// joining line feeds fill it). What it costs beyond its 8 MiB of payload is
// the collector's bookkeeping per line; peak_MiB shows it. Run it on its own
// (--benchmark_filter=EmptyDataLines) so nothing before it raises the peak.
void EventStreamFrameOfEmptyDataLines(benchmark::State& state) {
  for (auto _ : state) {
    bv::SSEInferCollector collector;
    collector.consume("event: message");
    for (std::size_t i = 0; i <= bv::kMaxSSEFrameBytes; ++i) collector.consume("data:");
    collector.consume("");
  }
  state.counters["peak_MiB"] = peakResidentMiB();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bv::kMaxSSEFrameBytes + 1));
}
BENCHMARK(EventStreamFrameOfEmptyDataLines)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
