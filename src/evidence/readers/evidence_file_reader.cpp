#include "evidence/readers/evidence_file_reader.h"

#include <algorithm>

#include "core/concurrency/cancelled.h"
#include "core/text/utf8.h"
#include "evidence/evidence_file_kinds.h"
#include "evidence/local_evidence_parser.h"
#include "evidence/local_file_error.h"
#include "evidence/readers/bounded_file.h"
#include "evidence/readers/image_file.h"
#include "evidence/readers/pdf_text.h"
#include "evidence/readers/text_lines.h"
#include "evidence/readers/text_recognition.h"

namespace bv {

namespace {

std::string utf8Text(const std::filesystem::path& file, const std::string& name) {
  std::string bytes = readBoundedFile(file, name, kMaxTextBytes);
  if (!text::isValidUTF8(bytes)) throw LocalFileError::unreadable(name, "it is not UTF-8 text");
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  return bytes;
}

}  // namespace

std::optional<LocalEvidenceItem> readEvidenceFile(const std::filesystem::path& file, std::stop_token stop) {
  const auto kind = evidenceFileKind(file);
  if (!kind) return std::nullopt;
  const std::string name = file.filename().string();
  std::vector<EvidenceField> rows;
  switch (kind->reader) {
    case EvidenceReader::pdf:
      rows = LocalEvidenceParser::fieldsFromLines(pdfLines(readBoundedFile(file, name, kMaxPdfBytes), name));
      break;
    case EvidenceReader::csv: rows = LocalEvidenceParser::fieldsFromCSVText(utf8Text(file, name)); break;
    case EvidenceReader::tsv: {
      std::string text = utf8Text(file, name);
      std::replace(text.begin(), text.end(), '\t', ',');
      rows = LocalEvidenceParser::fieldsFromCSVText(text);
      break;
    }
    case EvidenceReader::text: rows = LocalEvidenceParser::fieldsFromLines(splitLines(utf8Text(file, name))); break;
    case EvidenceReader::image:
      rows = LocalEvidenceParser::fieldsFromLines(recognizeTextLines(readImageFile(file, name), name, stop));
      break;
  }
  throwIfCancelled(stop);
  return LocalEvidenceItem::make(kind->sourceKind, name, std::move(rows));
}

}  // namespace bv
