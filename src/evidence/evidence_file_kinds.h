#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runner/local_evidence_submitter.h"

namespace bv {

// The most bytes read of each kind of file; decoding never starts on more.
inline constexpr std::uintmax_t kMaxPdfBytes = 64ull * 1024 * 1024;
inline constexpr std::uintmax_t kMaxImageBytes = 64ull * 1024 * 1024;
inline constexpr std::uintmax_t kMaxTextBytes = 8ull * 1024 * 1024;
// The most pixels of an image or screenshot given to text recognition.
inline constexpr std::uint64_t kMaxImagePixels = 40'000'000;
// The most pages and characters read of a PDF.
inline constexpr int kMaxPdfPages = 50;
inline constexpr std::size_t kMaxPdfCharacters = 200000;

// One kind of file the app takes for review, chosen by its name's extension
// alone.
struct EvidenceFileKind {
  // The reader program's argument that names the kind's decoder.
  std::string_view reader;
  // The extensions it is picked by, lower case, separated by spaces.
  std::string_view extensions;
  LocalEvidenceSourceKind sourceKind;
  // The most bytes read of such a file.
  std::uintmax_t maxBytes;
};

// Every kind the app takes. Adding one is a row here and one file in
// readers/ that defines the decoder its `reader` names (see
// readers/format_decoder.h); the reader program does not link without it.
inline constexpr EvidenceFileKind kEvidenceFileKinds[] = {
    {"pdf", "pdf", LocalEvidenceSourceKind::pdf, kMaxPdfBytes},
    {"csv", "csv", LocalEvidenceSourceKind::csv, kMaxTextBytes},
    {"tsv", "tsv", LocalEvidenceSourceKind::csv, kMaxTextBytes},
    {"text", "txt text", LocalEvidenceSourceKind::text, kMaxTextBytes},
    {"image", "png jpg jpeg heic heif tif tiff gif webp bmp", LocalEvidenceSourceKind::image, kMaxImageBytes},
};

// The kind for a file's extension, compared lower-cased; none for any other
// extension or none at all.
std::optional<EvidenceFileKind> evidenceFileKind(const std::filesystem::path& file);

// Whether the file is a spreadsheet program's workbook (Excel's, LibreOffice's
// and its flat form), which the app does not read but its program saves as
// CSV.
bool isSpreadsheetWorkbook(const std::filesystem::path& file);

// "12 MB", for the limits the status texts name.
std::string megabytesText(std::uintmax_t bytes);

}  // namespace bv
