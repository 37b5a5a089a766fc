// brivanta-evidence-reader KIND --memory-bytes=N --cpu-seconds=N --max-bytes=N
//                          [--decimal=comma|period]
//
// Reads one untrusted input on its standard input (a file the app opened,
// or a screen image) and writes one bounded answer on its standard output.
// It limits itself, loads what the decoders need, then gives up every other
// access before it reads a byte of the input.
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "evidence/reader_program/reader_confinement.h"
#include "evidence/reader_program/reader_endings.h"
#include "evidence/readers/evidence_file_reader.h"

namespace {

struct Arguments {
  std::string kind;
  bv::ReaderConfinement confinement;
  std::uint64_t maxBytes = 0;
  // The user's number convention, as the app read it from the locale.
  bv::metric_number::DecimalMark decimal = bv::metric_number::DecimalMark::period;
};

std::optional<std::uint64_t> number(std::string_view argument, std::string_view option) {
  if (!argument.starts_with(option)) return std::nullopt;
  argument.remove_prefix(option.size());
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), value);
  if (error != std::errc() || end != argument.data() + argument.size()) return std::nullopt;
  return value;
}

std::optional<Arguments> parseArguments(int argc, char** argv) {
  if (argc != 5 && argc != 6) return std::nullopt;
  Arguments out;
  out.kind = argv[1];
  const auto memory = number(argv[2], "--memory-bytes=");
  const auto cpu = number(argv[3], "--cpu-seconds=");
  const auto maxBytes = number(argv[4], "--max-bytes=");
  if (!memory || !cpu || !maxBytes || *cpu > 86400) return std::nullopt;
  out.confinement = {*memory, static_cast<int>(*cpu)};
  out.maxBytes = *maxBytes;
  if (argc == 6) {
    const auto decimal = bv::decimalFromArgument(argv[5]);
    if (!decimal) return std::nullopt;
    out.decimal = *decimal;
  }
  return out;
}

[[noreturn]] void fail(const std::string& message, bv::ReaderExit status = bv::ReaderExit::usage) {
  const std::string line = "brivanta-evidence-reader: " + message + "\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  bv::endWith(status);
}

// The input, at most one byte past the bound (which tells it was larger).
std::string readInput(std::uint64_t maxBytes) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("the input could not be read", bv::ReaderExit::inputOutput);
    if (n == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > maxBytes) return bytes;
  }
}

void writeAll(const std::string& text) {
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("the answer could not be written", bv::ReaderExit::inputOutput);
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = parseArguments(argc, argv);
  if (!arguments) fail("usage: KIND --memory-bytes=N --cpu-seconds=N --max-bytes=N [--decimal=comma|period]");
  bv::endByCause(arguments->confinement.memoryBytes);
  if (const std::string problem = bv::applyResourceLimits(arguments->confinement); !problem.empty()) {
    fail(problem, bv::ReaderExit::notConfined);
  }

  bv::ReaderAnswer answer;
  try {
    // An image's format is told by its first bytes; they are looked at
    // without moving the input's offset.
    char head[64];
    const ssize_t got = ::pread(STDIN_FILENO, head, sizeof head, 0);
    std::optional<bv::EvidenceFileReading> reading;
    try {
      reading.emplace(arguments->kind, std::string_view(head, got > 0 ? static_cast<std::size_t>(got) : 0),
                      arguments->decimal);
    } catch (const std::invalid_argument&) {
      fail("unknown kind of input", bv::ReaderExit::unknownKind);
    }
    if (const std::string problem = bv::giveUpAccess(); !problem.empty()) {
      fail(problem, bv::ReaderExit::notConfined);
    }
    const std::string bytes = readInput(arguments->maxBytes);
    if (bytes.size() > arguments->maxBytes) {
      answer.failure = bv::ReaderFailure::tooLarge;
    } else {
      answer = reading->read(bytes);
    }
  } catch (const bv::ReaderFailed& failed) {
    answer = {};
    answer.failure = failed.failure();
  } catch (const std::bad_alloc&) {
    answer = {};
    answer.failure = bv::ReaderFailure::tooMuchMemory;
  }
  writeAll(bv::encodeReaderAnswer(answer));
  // Nothing to tear down: the decoders' state goes with the process, and a
  // leak check at exit would need calls the filter refuses.
  ::_exit(0);
}
