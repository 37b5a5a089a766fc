#include "evidence/evidence_file_reading.h"

#include <chrono>
#include <memory>

#include "core/log/log.h"
#include "core/time/iso8601.h"
#include "evidence/evidence_file_kinds.h"
#include "evidence/local_file_error.h"

namespace bv {

std::optional<ReadEvidenceFile> readEvidenceFile(const EvidenceReaderProgram& reader, const std::filesystem::path& file,
                                                 std::stop_token stop) {
  const auto kind = evidenceFileKind(file);
  if (!kind) return std::nullopt;
  const std::string name = file.filename().string();
  const UniqueFd input = openEvidenceFile(file, name, kind->maxBytes);
  ReaderAnswer answer = runEvidenceReader(reader, kind->reader, input.get(), name, kind->maxBytes, std::move(stop));
  // One time for every row, as the parser gives one parse.
  const std::string observedAt = ISO8601Timestamp::string(std::chrono::system_clock::now());
  for (auto& row : answer.rows) row.observedAt = observedAt;
  return ReadEvidenceFile{LocalEvidenceItem::make(kind->sourceKind, name, std::move(answer.rows)), answer.rowsLeftOut,
                          answer.readAsWindows1252};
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
