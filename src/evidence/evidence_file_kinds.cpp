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

constexpr std::pair<std::string_view, EvidenceReader> kArguments[] = {
    {"pdf", EvidenceReader::pdf},   {"csv", EvidenceReader::csv},     {"tsv", EvidenceReader::tsv},
    {"text", EvidenceReader::text}, {"image", EvidenceReader::image},
};

}  // namespace

std::string_view readerArgument(EvidenceReader reader) {
  for (const auto& [name, r] : kArguments) {
    if (r == reader) return name;
  }
  return {};
}

std::optional<EvidenceReader> readerFromArgument(std::string_view argument) {
  for (const auto& [name, r] : kArguments) {
    if (name == argument) return r;
  }
  return std::nullopt;
}

std::uintmax_t maxFileBytes(EvidenceReader reader) {
  switch (reader) {
    case EvidenceReader::pdf: return kMaxPdfBytes;
    case EvidenceReader::image: return kMaxImageBytes;
    case EvidenceReader::csv:
    case EvidenceReader::tsv:
    case EvidenceReader::text: return kMaxTextBytes;
  }
  return kMaxTextBytes;
}

std::string megabytesText(std::uintmax_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MB"; }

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
