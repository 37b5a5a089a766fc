#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>

#include "evidence/evidence_reader_process.h"
#include "evidence/local_evidence_item.h"

namespace bv {

// One file read for review, and how many of its rows were past the bound.
struct ReadEvidenceFile {
  LocalEvidenceItem item;
  std::size_t rowsLeftOut = 0;
};

// Reads one file handed to the app into an item for review, in the reader
// program: none for an extension that is not taken (the file is not
// touched). The app opens the file itself and hands the reader only that
// descriptor. Blocking: never on the main thread. Throws LocalFileError; a
// stop kills the reader and ends in bv::Cancelled.
std::optional<ReadEvidenceFile> readEvidenceFile(const EvidenceReaderProgram& reader, const std::filesystem::path& file,
                                                 std::stop_token stop = {});

}  // namespace bv
