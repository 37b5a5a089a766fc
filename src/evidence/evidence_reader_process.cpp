#include "evidence/evidence_reader_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/concurrency/cancelled.h"
#include "core/files/program_beside.h"
#include "core/log/log.h"
#include "evidence/evidence_file_kinds.h"
#include "evidence/local_file_error.h"
#include "evidence/user_decimal_mark.h"
#include "localtools/process_run.h"

namespace bv {

namespace {

// What a reader that ran out of memory leaves on its standard error: the C++
// runtime's, GLib's and the sanitizers' words for it.
constexpr std::array<std::string_view, 5> kOutOfMemoryMarks = {"bad_alloc", "failed to allocate", "out of memory",
                                                               "rss limit", "Cannot allocate memory"};

std::string tooLargeText(std::uintmax_t maxBytes) {
  return "it is larger than " + megabytesText(maxBytes) + ", the most this kind of file may be";
}

// The sanitizers reserve far more address space than any limit allows, so a
// sanitized build bounds the reader's memory by its resident size instead.
std::vector<std::string> sanitizerLimits([[maybe_unused]] const ReaderLimits& limits) {
  std::vector<std::string> out;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string extra =
      "hard_rss_limit_mb=" + std::to_string(limits.memoryBytes >> 20) + ":allocator_may_return_null=1:detect_leaks=0";
  for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* current = std::getenv(name);
    out.push_back(std::string(name) + "=" + (current && *current ? std::string(current) + ":" : "") + extra);
  }
#endif
  return out;
}

LocalFileError readerFailed(const std::string& name, ReaderFailure failure) {
  return LocalFileError::unreadable(name, readerFailureText(failure));
}

}  // namespace

std::optional<EvidenceReaderProgram> shippedEvidenceReader() {
  auto program = programBesideSelf(kEvidenceReaderProgramName);
  if (!program) return std::nullopt;
  return EvidenceReaderProgram{std::move(*program), {}, userDecimalMark()};
}

UniqueFd openEvidenceFile(const std::filesystem::path& file, const std::string& name, std::uintmax_t maxBytes) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd && errno == ELOOP) {
    throw LocalFileError::unreadable(name, "it is a symbolic link; open the file it points to instead");
  }
  if (!fd) throw LocalFileError::unreadable(name, std::string("it could not be opened (") + std::strerror(errno) + ")");
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw LocalFileError::unreadable(name, "it is not a regular file");
  }
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
    throw LocalFileError::unreadable(name, tooLargeText(maxBytes));
  return fd;
}

ReaderAnswer runEvidenceReader(const EvidenceReaderProgram& reader, std::string_view kind, int input,
                               const std::string& name, std::uintmax_t maxBytes, std::stop_token stop) {
  ProcessRun run;
  run.executable = reader.program.string();
  run.arguments = {std::string(kind), "--memory-bytes=" + std::to_string(reader.limits.memoryBytes),
                   "--cpu-seconds=" + std::to_string(reader.limits.cpuSeconds),
                   "--max-bytes=" + std::to_string(maxBytes), std::string(decimalArgument(reader.decimal))};
  run.workingDirectory = "/";
  run.inputFd = input;
  run.maxOutputBytes = kMaxReaderAnswerBytes + 1;
  run.maxErrorBytes = 16 * 1024;
  run.timeLimit = reader.limits.wallClock;
  // A stop or the deadline kills it at once: there is nothing to save.
  run.graceTime = std::chrono::duration<double>(0);
  run.environmentOverrides = sanitizerLimits(reader.limits);
  run.environmentOverrides.push_back("OMP_THREAD_LIMIT=1");
  const ProcessOutcome outcome = runProcess(run, stop);
  switch (outcome.end) {
    case ProcessOutcome::End::launchFailed:
      log::warning(log::domain::evidence, std::string("the file reader program could not be started (") +
                                              std::strerror(outcome.launchError) + "); the file is not read");
      throw LocalFileError::unreadable(
          name, std::string("the file reader could not be started (") + std::strerror(outcome.launchError) + ")");
    case ProcessOutcome::End::timedOut: throw readerFailed(name, ReaderFailure::tooLong);
    case ProcessOutcome::End::exited: break;
  }
  if (outcome.status == kReaderNotConfinedStatus) {
    // Its own words, written before it read anything of the file.
    log::warning(log::domain::evidence, "the file reader program could not confine itself (" +
                                            outcome.errorOutput.substr(0, 300) + "); no file is read");
    throw LocalFileError::unreadable(name, "the file reader cannot confine itself on this system");
  }
  if (outcome.status != 0) {
    // A CPU limit ends the reader with SIGXCPU, then SIGKILL.
    if (outcome.status == SIGXCPU || outcome.status == SIGKILL) throw readerFailed(name, ReaderFailure::tooLong);
    for (auto mark : kOutOfMemoryMarks) {
      if (outcome.errorOutput.find(mark) != std::string::npos) throw readerFailed(name, ReaderFailure::tooMuchMemory);
    }
    log::warning(log::domain::evidence, "the file reader program ended with status " + std::to_string(outcome.status) +
                                            "; the file is reported damaged");
    throw readerFailed(name, ReaderFailure::damaged);
  }
  ReaderAnswer answer;
  try {
    if (outcome.outputTruncated) throw ReaderFailed(ReaderFailure::damaged);
    answer = decodeReaderAnswer(outcome.output, reader.decimal);
  } catch (const ReaderFailed& failed) {
    log::warning(log::domain::evidence,
                 "the file reader program answered in a form it never writes; the file is "
                 "reported damaged");
    throw readerFailed(name, failed.failure());
  }
  if (answer.failure == ReaderFailure::tooLarge) throw LocalFileError::unreadable(name, tooLargeText(maxBytes));
  if (answer.failure) throw readerFailed(name, *answer.failure);
  return answer;
}

std::vector<std::string> recognizeScreenText(const EvidenceReaderProgram& reader, const RGBImage& image,
                                             std::stop_token stop) {
  const std::string name = "screen capture";
  if (image.width <= 0 || image.height <= 0) return {};
  const std::string bytes = encodeScreenPixels(image);
  UniqueFd memory(::memfd_create("brivanta-screen-pixels", MFD_CLOEXEC));
  if (!memory)
    throw LocalFileError::unreadable(name, std::string("it could not be kept (") + std::strerror(errno) + ")");
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(memory.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw LocalFileError::unreadable(name, std::string("it could not be kept (") + std::strerror(errno) + ")");
    written += static_cast<std::size_t>(n);
  }
  ::lseek(memory.get(), 0, SEEK_SET);
  return runEvidenceReader(reader, "pixels", memory.get(), name, bytes.size(), std::move(stop)).lines;
}

}  // namespace bv
