#include "evidence/evidence_file_reading.h"

#include <chrono>

#include "core/time/iso8601.h"
#include "evidence/evidence_file_kinds.h"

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
  return ReadEvidenceFile{LocalEvidenceItem::make(kind->sourceKind, name, std::move(answer.rows)), answer.rowsLeftOut};
}

}  // namespace bv
