#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/files/file_error.h"
#include "core/json/value.h"
#include "core/time/date.h"

namespace bv {

// The files the app keeps for itself in its data folder (the quick capture
// outbox, the evidence waiting for review) and the files beside them for
// what they cannot read: the app never deletes what it did not write itself.

enum class KeptFileRead { absent, notRegular, tooLarge, read };

// The file's bytes, opened as no more than a regular file: a FIFO, a device,
// a folder or a link at its place is not read (and so cannot hang the load or
// fill the memory), nor are more than `maxBytes`. Throws FileError.
KeptFileRead readKeptFile(const std::filesystem::path& file, std::uintmax_t maxBytes, std::string& bytes);

// The first name that whatever stands at `file` is moved to:
// "<stem>.unreadable-<UTC time>.<extension>".
std::filesystem::path asideFileName(const std::filesystem::path& file, Date when);

// Moves whatever stands at `file` (a file, a folder, a FIFO, a link) to
// asideFileName, or with "-2", "-3", … after the time when that is taken;
// never over something. Returns where it went. Throws FileError.
std::filesystem::path moveAside(const std::filesystem::path& file, Date when);

// The file that keeps the entries a kept list refused:
// "<stem>.refused.<extension>" beside it.
std::filesystem::path refusedFileName(const std::filesystem::path& file);

// Adds the entries the list at `file` refused to its refused file, a JSON
// list, each entry once however often it is refused; an unreadable refused
// file is moved aside first. Owner-only. Returns the refused file. Throws
// FileError.
std::filesystem::path keepRefusedEntries(const std::filesystem::path& file, const std::vector<json::Value>& refused,
                                         std::uintmax_t maxBytes, Date when);

}  // namespace bv
