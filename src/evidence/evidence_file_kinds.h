#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "runner/local_evidence_submitter.h"

namespace bv {

// How a file is read, chosen by its name's extension alone.
enum class EvidenceReader { pdf, csv, tsv, text, image };

struct EvidenceFileKind {
  EvidenceReader reader;
  LocalEvidenceSourceKind sourceKind;
};

// The reader for a file's extension, compared lower-cased; none for any
// other extension or none at all.
std::optional<EvidenceFileKind> evidenceFileKind(const std::filesystem::path& file);

// The most bytes read of each kind of file; decoding never starts on more.
inline constexpr std::uintmax_t kMaxPdfBytes = 64ull * 1024 * 1024;
inline constexpr std::uintmax_t kMaxImageBytes = 64ull * 1024 * 1024;
inline constexpr std::uintmax_t kMaxTextBytes = 8ull * 1024 * 1024;
// The most pixels of an image or screenshot given to text recognition.
inline constexpr std::uint64_t kMaxImagePixels = 40'000'000;
// The most pages and characters read of a PDF.
inline constexpr int kMaxPdfPages = 50;
inline constexpr std::size_t kMaxPdfCharacters = 200000;

}  // namespace bv
