#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/unique_fd.h"
#include "evidence/evidence_reader_answer.h"
#include "evidence/rgb_image.h"
#include "numbers/metric_number.h"

namespace bv {

inline constexpr std::string_view kEvidenceReaderProgramName = "brivanta-evidence-reader";

// What one run of the reader program may take before it is ended and the
// file is said to take too much memory or too long.
struct ReaderLimits {
  std::uint64_t memoryBytes = 1ull << 30;
  int cpuSeconds = 30;
  std::chrono::duration<double> wallClock{45};
};

// The reader program, its limits, and the user's number convention, which
// it is told (it reads no locale of its own).
struct EvidenceReaderProgram {
  std::filesystem::path program;
  ReaderLimits limits;
  metric_number::DecimalMark decimal = metric_number::DecimalMark::period;
};

// The reader shipped beside the app's program, in the user's convention;
// none when it is missing.
std::optional<EvidenceReaderProgram> shippedEvidenceReader();

// Opens a file handed to the app the one way untrusted files are opened: no
// link followed, never waiting (a FIFO or a device cannot hang it), and only
// a regular file of at most `maxBytes`. Throws LocalFileError naming `name`.
UniqueFd openEvidenceFile(const std::filesystem::path& file, const std::string& name, std::uintmax_t maxBytes);

// Runs the reader program once on the open file `input` (its standard input,
// the only file it gets) for `kind` (a file kind's reader, see
// evidence_file_kinds.h, or "pixels"). A stop kills it at once and ends in
// bv::Cancelled. Its end, its limits or an answer not of the documented form
// become LocalFileError naming `name`, as does a failure it answers with
// (`maxBytes` is the cap it names for a file that grew too large).
ReaderAnswer runEvidenceReader(const EvidenceReaderProgram& reader, std::string_view kind, int input,
                               const std::string& name, std::uintmax_t maxBytes, std::stop_token stop);

// The text lines of a screenshot, read by the reader program.
std::vector<std::string> recognizeScreenText(const EvidenceReaderProgram& reader, const ScreenShot& shot,
                                             std::stop_token stop);

}  // namespace bv
