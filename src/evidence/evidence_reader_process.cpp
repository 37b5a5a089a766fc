/*
 * Runs the separate reader program on one already-open file within limits on memory, processor
 * time, wall-clock time, output size and threads, and turns however it ends into a decoded
 * ReaderAnswer or a LocalFileError naming the file. openEvidenceFile opens a handed-in file to
 * become runEvidenceReader's `input`, and recognizeScreenText writes a screenshot into an
 * anonymous memory file and runs the same path. runEvidenceReader checks the end in a fixed order:
 * launch failure, timeout, signal, exit status other than answered, the answer's form, and last a
 * failure the answer itself carries. An exit status that comes without an answer is looked up in
 * kExitMeanings, and a status that table does not list is reported as damaged.
 */
#include "evidence/evidence_reader_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/concurrency/cancelled.h"
#include "core/files/program_beside.h"
#include "core/files/system_error_words.h"
#include "core/log/log.h"
#include "core/text/utf8.h"
#include "evidence/evidence_file_kinds.h"
#include "evidence/local_file_error.h"
#include "evidence/reader_exit.h"
#include "localtools/process_run.h"
#include "numbers/user_decimal_mark.h"

namespace bv {

namespace {

// What the reader's exit status says when it wrote no answer: the file's
// own failure, or a fault of the reader's installation, which is logged.
struct ExitMeaning {
  ReaderExit exit;
  // When set, this is thrown as the file's own failure and nothing is logged; otherwise `reason`
  // is shown to the user and `logged` goes to the log.
  std::optional<ReaderFailure> failure;
  std::string_view reason;  // the file's reason when there is no failure
  std::string_view logged;  // what the log says of the reader, or ""
};
// Shared by the usage and unknownKind entries: in both cases the app and the reader disagree on
// the arguments or kinds they know.
constexpr std::string_view kMismatch = "the file reader does not match this version of the app; reinstall it";
// throwForExit takes the first entry whose `exit` equals the status.
constexpr ExitMeaning kExitMeanings[] = {
    {ReaderExit::outOfMemory, ReaderFailure::tooMuchMemory, "", ""},
    {ReaderExit::overTime, ReaderFailure::tooLong, "", ""},
    {ReaderExit::notConfined, std::nullopt, "the file reader cannot confine itself on this system",
     "could not confine itself"},
    {ReaderExit::usage, std::nullopt, kMismatch, "did not take its arguments"},
    {ReaderExit::unknownKind, std::nullopt, kMismatch, "has no reader for the kind it was given"},
    {ReaderExit::inputOutput, std::nullopt, "the file reader could not read it or could not answer",
     "could not read its input or write its answer"},
};

// The most threads the reader may have at once: its own, a sanitizer's
// monitor, and room for a library that starts a helper.
constexpr int kReaderThreadLimit = 16;

// The signals the processor-time limit sends: SIGXCPU, then SIGKILL a
// second later when the reader did not end at the first.
constexpr int kTimeLimitSignals[] = {SIGXCPU, SIGKILL};

// Used both when the file is over the cap before launch and when the reader answers tooLarge
// because the file grew after it was opened.
std::string tooLargeText(std::uintmax_t maxBytes) {
  return "it is larger than " + megabytesText(maxBytes) + ", the most this kind of file may be";
}

// The sanitizers reserve far more address space than any limit allows, so a
// sanitized build bounds the reader's memory by its resident size instead.
std::vector<std::string> sanitizerLimits([[maybe_unused]] const ReaderLimits& limits) {
  // Stays empty in an unsanitized build, so the only environment override is then
  // OMP_THREAD_LIMIT.
  std::vector<std::string> out;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Bytes to MiB, rounded down: the default limit of 1ull << 30 gives hard_rss_limit_mb=1024.
  const std::string extra =
      "hard_rss_limit_mb=" + std::to_string(limits.memoryBytes >> 20) + ":allocator_may_return_null=1:detect_leaks=0";
  for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* current = std::getenv(name);
    // Appends to options already set in the environment with a ':' separator; an unset or empty
    // variable gets only the extra options.
    out.push_back(std::string(name) + "=" + (current && *current ? std::string(current) + ":" : "") + extra);
  }
#endif
  return out;
}

LocalFileError readerFailed(const std::string& name, ReaderFailure failure) {
  return LocalFileError::unreadable(name, readerFailureText(failure));
}

[[noreturn]] void throwForSignal(const std::string& name, int signal) {
  // Either signal counts as the time limit, so it is reported as "too long" and not logged as a
  // fault.
  if (std::find(std::begin(kTimeLimitSignals), std::end(kTimeLimitSignals), signal) != std::end(kTimeLimitSignals)) {
    throw readerFailed(name, ReaderFailure::tooLong);
  }
  // glibc's sigabbrev_np gives the name without its "SIG" prefix, or null for a number it does not
  // know, hence the "?".
  const char* abbreviation = ::sigabbrev_np(signal);
  log::warning(log::domain::evidence, "the file reader program was ended by signal " + std::to_string(signal) +
                                          " (SIG" + (abbreviation ? abbreviation : "?") +
                                          "); the file is reported damaged");
  throw readerFailed(name, ReaderFailure::damaged);
}

[[noreturn]] void throwForExit(const std::string& name, const ProcessOutcome& outcome) {
  for (const ExitMeaning& meaning : kExitMeanings) {
    if (outcome.status != static_cast<int>(meaning.exit)) continue;
    if (meaning.failure) throw readerFailed(name, *meaning.failure);
    // Its own words, which it writes before it reads anything of the file.
    log::warning(log::domain::evidence, "the file reader program " + std::string(meaning.logged) + " (" +
                                            text::toValidUTF8(outcome.errorOutput.substr(0, 300)) +
                                            "); the file is not read");
    throw LocalFileError::unreadable(name, std::string(meaning.reason));
  }
  // Reached for every status the table does not list.
  log::warning(log::domain::evidence, "the file reader program ended with status " + std::to_string(outcome.status) +
                                          "; the file is reported damaged");
  throw readerFailed(name, ReaderFailure::damaged);
}

}  // namespace

std::optional<EvidenceReaderProgram> shippedEvidenceReader() {
  auto program = programBesideSelf(kEvidenceReaderProgramName);
  if (!program) return std::nullopt;
  // The empty braces give the default ReaderLimits: 1 GiB of memory, 30 s of processor time and 45
  // s of wall-clock time.
  return EvidenceReaderProgram{std::move(*program), {}, userDecimalMark()};
}

UniqueFd openEvidenceFile(const std::filesystem::path& file, const std::string& name, std::uintmax_t maxBytes) {
  // O_NOFOLLOW makes the open fail with ELOOP when the last path component is a link, and
  // O_NONBLOCK keeps a FIFO from blocking the open.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd && errno == ELOOP) {
    throw LocalFileError::unreadable(name, "it is a symbolic link; open the file it points to instead");
  }
  if (!fd) {
    // errno is saved first because the logging call could change it.
    const int error = errno;
    // The log keeps the system's words; the user reads the app's.
    log::info(log::domain::evidence, std::string("a file handed in could not be opened: ") + std::strerror(error));
    throw LocalFileError::unreadable(name, "it could not be opened (" + systemErrorWords(error) + ")");
  }
  struct stat info {};
  // fstat on the open descriptor, not the path, so the file that was checked is the one the reader
  // gets.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw LocalFileError::unreadable(name, "it is not a regular file");
  }
  // The size is known only at open time; growth after that is caught by the reader, through
  // --max-bytes and its tooLarge answer.
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
    throw LocalFileError::unreadable(name, tooLargeText(maxBytes));
  return fd;
}

ReaderAnswer runEvidenceReader(const EvidenceReaderProgram& reader, std::string_view kind, int input,
                               const std::string& name, std::uintmax_t maxBytes, std::stop_token stop) {
  ProcessRun run;
  run.executable = reader.program.string();
  // The limits are passed as arguments for the reader to apply to itself, and the decimal
  // convention is passed because the reader reads no locale.
  run.arguments = {std::string(kind), "--memory-bytes=" + std::to_string(reader.limits.memoryBytes),
                   "--cpu-seconds=" + std::to_string(reader.limits.cpuSeconds),
                   "--max-bytes=" + std::to_string(maxBytes), std::string(decimalArgument(reader.decimal))};
  run.workingDirectory = "/";
  run.inputFd = input;
  // One byte over the answer limit, so an answer that is too long shows up as outputTruncated
  // instead of being silently cut to the limit.
  run.maxOutputBytes = kMaxReaderAnswerBytes + 1;
  run.maxErrorBytes = 16 * 1024;
  run.timeLimit = reader.limits.wallClock;
  // A stop or the deadline kills it at once: there is nothing to save.
  run.graceTime = std::chrono::duration<double>(0);
  run.environmentOverrides = sanitizerLimits(reader.limits);
  // Tesseract decodes on the thread that asks it; poppler and gdk-pixbuf
  // start none of their own.
  run.environmentOverrides.push_back("OMP_THREAD_LIMIT=1");
  run.threadLimit = kReaderThreadLimit;
  const ProcessOutcome outcome = runProcess(run, stop);
  switch (outcome.end) {
    case ProcessOutcome::End::launchFailed:
      log::warning(log::domain::evidence, std::string("the file reader program could not be started (") +
                                              std::strerror(outcome.launchError) + "); the file is not read");
      throw LocalFileError::unreadable(
          name, "the file reader could not be started (" + systemErrorWords(outcome.launchError) + ")");
    case ProcessOutcome::End::timedOut: throw readerFailed(name, ReaderFailure::tooLong);
    case ProcessOutcome::End::exited: break;
  }
  // A signal is checked before the status, because a process ended by a signal has no exit status
  // worth reading.
  if (outcome.signal != 0) throwForSignal(name, outcome.signal);
  if (outcome.status != static_cast<int>(ReaderExit::answered)) throwForExit(name, outcome);
  ReaderAnswer answer;
  try {
    // Truncation is thrown inside the try so that it is logged and reported through the same path
    // as a malformed answer.
    if (outcome.outputTruncated) throw ReaderFailed(ReaderFailure::damaged);
    answer = decodeReaderAnswer(outcome.output, reader.decimal);
  } catch (const ReaderFailed& failed) {
    log::warning(log::domain::evidence,
                 "the file reader program answered in a form it never writes; the file is "
                 "reported damaged");
    // decodeReaderAnswer throws ReaderFailed(damaged) for any form it does not take; that failure
    // is rethrown as a LocalFileError naming the file.
    throw readerFailed(name, failed.failure());
  }
  // tooLarge is singled out so the message can name the cap in `maxBytes`.
  if (answer.failure == ReaderFailure::tooLarge) throw LocalFileError::unreadable(name, tooLargeText(maxBytes));
  if (answer.failure) throw readerFailed(name, *answer.failure);
  return answer;
}

std::vector<std::string> recognizeScreenText(const EvidenceReaderProgram& reader, const ScreenShot& shot,
                                             std::stop_token stop) {
  const std::string name = "screen capture";
  const auto* image = std::get_if<RGBImage>(&shot);
  // An image with no pixels yields no lines, and the reader is not launched.
  if (image && (image->width <= 0 || image->height <= 0)) return {};
  // Raw pixels are framed with the BVRGB header; an already encoded picture is sent as it is.
  const std::string bytes = image ? encodeScreenPixels(*image) : std::get<EncodedPicture>(shot).bytes;
  // The bytes go into an anonymous in-memory file, which then serves as the reader's standard
  // input just as an opened file does; MFD_CLOEXEC keeps it from leaking into other children.
  UniqueFd memory(::memfd_create("brivanta-screen-pixels", MFD_CLOEXEC));
  if (!memory) throw LocalFileError::unreadable(name, "it could not be kept (" + systemErrorWords(errno) + ")");
  // Loops over partial writes and retries on EINTR; a write of zero bytes is treated as a failure
  // so the loop cannot spin forever.
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(memory.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw LocalFileError::unreadable(name, "it could not be kept (" + systemErrorWords(errno) + ")");
    written += static_cast<std::size_t>(n);
  }
  ::lseek(memory.get(), 0, SEEK_SET);
  // The byte cap is the exact size written, so a "pixels" or "screenshot" run reads nothing beyond
  // it.
  return runEvidenceReader(reader, image ? "pixels" : "screenshot", memory.get(), name, bytes.size(), std::move(stop))
      .lines;
}

}  // namespace bv
