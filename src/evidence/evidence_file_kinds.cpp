#include "evidence/evidence_file_kinds.h"

#include <utility>

#include "core/text/case.h"

namespace bv {

namespace {

using K = LocalEvidenceSourceKind;
constexpr std::pair<std::string_view, EvidenceFileKind> kKinds[] = {
    {"pdf", {EvidenceReader::pdf, K::pdf}},      {"csv", {EvidenceReader::csv, K::csv}},
    {"tsv", {EvidenceReader::tsv, K::csv}},      {"txt", {EvidenceReader::text, K::text}},
    {"text", {EvidenceReader::text, K::text}},   {"png", {EvidenceReader::image, K::image}},
    {"jpg", {EvidenceReader::image, K::image}},  {"jpeg", {EvidenceReader::image, K::image}},
    {"heic", {EvidenceReader::image, K::image}}, {"heif", {EvidenceReader::image, K::image}},
    {"tif", {EvidenceReader::image, K::image}},  {"tiff", {EvidenceReader::image, K::image}},
    {"gif", {EvidenceReader::image, K::image}},  {"webp", {EvidenceReader::image, K::image}},
    {"bmp", {EvidenceReader::image, K::image}},
};

}  // namespace

std::optional<EvidenceFileKind> evidenceFileKind(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  if (extension.size() < 2) return std::nullopt;
  extension = text::lowercased(std::string_view(extension).substr(1));
  for (const auto& [name, kind] : kKinds) {
    if (name == extension) return kind;
  }
  return std::nullopt;
}

}  // namespace bv
