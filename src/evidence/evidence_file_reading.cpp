#include "evidence/evidence_file_reading.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "core/concurrency/cancelled.h"
#include "core/crypto/sha256.h"
#include "core/log/log.h"
#include "core/time/iso8601.h"
#include "evidence/evidence_file_kinds.h"
#include "evidence/local_file_error.h"

namespace bv {

namespace {

// The SHA-256 of the first `size` bytes of the open file, in hexadecimal,
// read at their offsets (the descriptor's own position stays where the
// reader starts). The size is the file's at open: a file that grows is not
// hashed without end; one that shrank hashes what is there.
std::string contentHash(int fd, std::uintmax_t size, const std::stop_token& stop) {
  Sha256 hash;
  char chunk[65536];
  std::uintmax_t offset = 0;
  while (offset < size) {
    if (stop.stop_requested()) throw Cancelled{};
    const auto want = static_cast<std::size_t>(std::min<std::uintmax_t>(sizeof chunk, size - offset));
    const ssize_t n = ::pread(fd, chunk, want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Unreadable here, it is unreadable to the reader too, which says why.
    if (n < 0) return {};
    if (n == 0) break;
    hash.update(std::string_view(chunk, static_cast<std::size_t>(n)));
    offset += static_cast<std::uintmax_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : hash.finish()) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

}  // namespace

std::optional<ReadEvidenceFile> readEvidenceFile(const EvidenceReaderProgram& reader, const std::filesystem::path& file,
                                                 std::stop_token stop) {
  const auto kind = evidenceFileKind(file);
  if (!kind) return std::nullopt;
  const std::string name = file.filename().string();
  const UniqueFd input = openEvidenceFile(file, name, kind->maxBytes);
  // Hashed through the descriptor the reader gets: a file replaced between
  // the two cannot be checked as one content and read as another.
  struct stat info {};
  const std::string hash = ::fstat(input.get(), &info) == 0 ? contentHash(input.get(), info.st_size, stop) : "";
  ReaderAnswer answer = runEvidenceReader(reader, kind->reader, input.get(), name, kind->maxBytes, std::move(stop));
  // One time for every row, as the parser gives one parse.
  const std::string observedAt = ISO8601Timestamp::string(std::chrono::system_clock::now());
  for (auto& row : answer.rows) row.observedAt = observedAt;
  auto item = LocalEvidenceItem::make(kind->sourceKind, name, std::move(answer.rows));
  item.contentHash = hash;
  return ReadEvidenceFile{std::move(item), answer.rowsLeftOut, answer.readAsWindows1252};
}

std::string readEvidenceNote(const ReadEvidenceFile& read, const std::string& name) {
  std::string note;
  if (read.rowsLeftOut != 0) {
    const std::size_t kept = read.item.fields.size();
    note = "Only the first " + std::to_string(kept) + " of " + std::to_string(kept + read.rowsLeftOut) + " rows of " +
           name + " are up for review.";
  }
  if (read.readAsWindows1252) {
    if (!note.empty()) note += ' ';
    note +=
        "It was not UTF-8 text and was read as Windows-1252 (Western European), as Excel saves CSV files; check "
        "its names and symbols.";
  }
  return note;
}

EvidenceReading evidenceReading(std::optional<EvidenceReaderProgram> reader) {
  const std::string program = "the file reader program " + std::string(kEvidenceReaderProgramName);
  const std::string missing = program + " is not installed";
  if (!reader) {
    log::warning(log::domain::evidence, program + " is not beside the app; files and screen captures cannot be read");
  }
  auto shared = std::make_shared<const std::optional<EvidenceReaderProgram>>(std::move(reader));
  return {
      [shared, missing](const std::filesystem::path& file, std::stop_token stop) -> std::optional<ReadEvidenceFile> {
        if (*shared) return readEvidenceFile(**shared, file, std::move(stop));
        // A kind that is not taken is said so, reader or not.
        if (!evidenceFileKind(file)) return std::nullopt;
        throw LocalFileError::unreadable(file.filename().string(), missing);
      },
      [shared, missing](const ScreenShot& shot, std::stop_token stop) {
        if (!*shared) throw LocalFileError::unreadable("screen capture", missing);
        return recognizeScreenText(**shared, shot, std::move(stop));
      },
  };
}

}  // namespace bv
