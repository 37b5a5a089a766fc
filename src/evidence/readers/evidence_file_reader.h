#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>

#include "evidence/local_evidence_item.h"

namespace bv {

// Reads one file handed to the app into an item for review, by the reader
// its extension names: none for an extension that is not taken (the file is
// not touched). An item is made even when no row was read. Blocking: never
// on the main thread. Throws LocalFileError; a stop ends it with Cancelled.
std::optional<LocalEvidenceItem> readEvidenceFile(const std::filesystem::path& file, std::stop_token stop = {});

}  // namespace bv
