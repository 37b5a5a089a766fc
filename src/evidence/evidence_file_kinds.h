#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runner/local_evidence_submitter.h"

namespace bv {

// How a file is read, chosen by its name's extension alone.
enum class EvidenceReader { pdf, csv, tsv, text, image };

struct EvidenceFileKind {
  EvidenceReader reader;
  LocalEvidenceSourceKind sourceKind;
};

// The program argument that names the reader: "pdf", "csv", "tsv", "text",
// "image".
std::string_view readerArgument(EvidenceReader reader);
// The reader an argument names; none for another.
std::optional<EvidenceReader> readerFromArgument(std::string_view argument);

// The most bytes read of a file for this reader.
std::uintmax_t maxFileBytes(EvidenceReader reader);

// "12 MB", for the limits the status texts name.
std::string megabytesText(std::uintmax_t bytes);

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
