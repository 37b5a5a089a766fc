#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "evidence/evidence_reader_process.h"
#include "evidence/local_evidence_item.h"

namespace bv {

// One file read for review, how many of its rows were past the bound, and
// whether its text was read as Windows-1252.
struct ReadEvidenceFile {
  LocalEvidenceItem item;
  std::size_t rowsLeftOut = 0;
  bool readAsWindows1252 = false;
};

// What the review says of a file read so, beside its entry: the rows left
// out ("Only the first 500 of 812 rows of a.csv are up for review."), the
// encoding it was read in; empty when there is nothing to say.
std::string readEvidenceNote(const ReadEvidenceFile& read, const std::string& name);

// Reads one file handed to the app into an item for review, in the reader
// program: none for an extension that is not taken (the file is not
// touched). The app opens the file itself and hands the reader only that
// descriptor; the item's contentHash is taken through the same descriptor. Blocking: never on the main thread. Throws
// LocalFileError; a stop kills the reader and ends in bv::Cancelled.
std::optional<ReadEvidenceFile> readEvidenceFile(const EvidenceReaderProgram& reader, const std::filesystem::path& file,
                                                 std::stop_token stop = {});

// How the app reads untrusted input, each in `reader`: a file handed to it
// for review (as readEvidenceFile) and the text of a screen image (as
// recognizeScreenText). Without the program, a warning is logged once here
// and each read fails with the file's error saying so; a file of a kind that
// is not taken is still left alone.
struct EvidenceReading {
  std::function<std::optional<ReadEvidenceFile>(const std::filesystem::path&, std::stop_token)> readFile;
  std::function<std::vector<std::string>(const ScreenShot&, std::stop_token)> recognizeScreenText;
};
EvidenceReading evidenceReading(std::optional<EvidenceReaderProgram> reader);

}  // namespace bv
