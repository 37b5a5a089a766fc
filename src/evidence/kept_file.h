#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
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

// An exclusive lock on `file`'s lock file ("<name>.lock" beside it, made
// owner-only), held until destroyed: running copies of the app that share
// the data folder change the file one at a time. Another copy's lock is
// waited for at most `waitSeconds` (a stopped copy must not hang this one),
// then LockBusy is thrown. Something at the lock file's place that cannot be
// locked (a folder, a link, another user's file) is moved aside once and a
// new lock file made; replaced() says where it went. Blocking: never on the
// main thread. Throws FileError.
class KeptFileLock {
 public:
  static constexpr double kWaitSeconds = 3;
  // Another copy held the lock for longer than the wait.
  class LockBusy : public FileError {
   public:
    using FileError::FileError;
  };

  explicit KeptFileLock(const std::filesystem::path& file, double waitSeconds = kWaitSeconds,
                        std::stop_token stop = {});
  ~KeptFileLock();
  KeptFileLock(const KeptFileLock&) = delete;
  KeptFileLock& operator=(const KeptFileLock&) = delete;

  // "<name>.lock" beside `file`.
  static std::filesystem::path lockFileName(const std::filesystem::path& file);
  // Where an unusable lock file was moved to; none when it was usable.
  const std::optional<std::filesystem::path>& replaced() const { return replaced_; }

 private:
  int fd_ = -1;
  std::optional<std::filesystem::path> replaced_;
};

// The file that keeps the outbox's refused entries:
// "<stem>.refused.<extension>" beside it.
std::filesystem::path refusedFileName(const std::filesystem::path& file);

// Adds the entries the outbox at `file` refused to its refused file, a JSON
// list, each entry once however often it is refused; an unreadable refused
// file is moved aside first. Owner-only. Returns the refused file. Throws
// FileError.
std::filesystem::path keepRefusedEntries(const std::filesystem::path& file, const std::vector<json::Value>& refused,
                                         std::uintmax_t maxBytes, Date when);

}  // namespace bv
