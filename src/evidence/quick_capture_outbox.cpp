/*
 * Keeps the user's quick captures in a JSON array file and publishes them through entries_. list_
 * is read and changed only inside tasks run by writes_. The constructor queues load, and add,
 * remove and clear queue a Change that rewrites list_, publishes it and saves the whole file
 * atomically. A file that cannot be read or parsed as a list is renamed aside, and the list starts
 * empty. Single entries not of the written form are dropped. A failed save keeps the list in
 * memory and is reported through writeFailure_.
 */
#include "evidence/quick_capture_outbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/concurrency/cancelled.h"
#include "core/crypto/uuid.h"
#include "core/files/atomic_write.h"
#include "core/files/file_error.h"
#include "core/files/unique_fd.h"
#include "core/files/xdg_paths.h"
#include "core/json/codec.h"
#include "core/log/log.h"
#include "core/text/case.h"
#include "core/text/graphemes.h"
#include "core/text/trim.h"
#include "core/time/iso8601.h"

namespace bv {

namespace {

// Strips the dashes and keeps the first 12 characters, lowercased. For example, "3F2504E0-4F89-…"
// gives "qc_3f2504e04f89": 15 characters, the form that isDocumentedEntry checks.
std::string newEntryId() {
  std::string uuid = uuidV4();
  std::erase(uuid, '-');
  return "qc_" + text::lowercased(uuid.substr(0, 12));
}

}  // namespace

// When no data folder can be found, the outbox goes to a Brivanta folder under the temporary
// directory, so a path is always returned.
std::filesystem::path QuickCaptureOutbox::defaultFileURL() {
  try {
    return applicationSupportDirectory() / kFileName;
  } catch (const FileError& error) {
    log::warning(log::domain::evidence, std::string("no data folder for the quick capture outbox (") + error.what() +
                                            "); it is kept in the temporary folder");
    return std::filesystem::temp_directory_path() / "Brivanta" / kFileName;
  }
}

// The result is "<stem>.unreadable-<stamp><ext>" in the same folder, with the stamp's colons and
// dashes removed.
std::filesystem::path asideFileName(const std::filesystem::path& file, Date when) {
  std::string stamp = ISO8601Timestamp::string(when);
  std::erase(stamp, ':');
  std::erase(stamp, '-');
  return file.parent_path() / (file.stem().string() + ".unreadable-" + stamp + file.extension().string());
}

QuickCaptureOutbox::QuickCaptureOutbox(MainQueue& queue, std::filesystem::path fileURL, Clock& clock)
    : fileURL_(std::move(fileURL)),
      clock_(clock),
      entries_(queue, {}),
      writeFailure_(queue, std::nullopt),
      writes_(log::domain::evidence, "a quick capture outbox change") {
  // load runs as a writes_ task, as every change does, so list_ is touched only there.
  writes_.run([this](std::stop_token) { load(); });
}

namespace {

enum class FileRead { absent, notRegular, tooLarge, read };

// The outbox file's bytes, opened as no more than a regular file: a FIFO,
// a device or a link at its place is not read (and so cannot hang the load
// or fill the memory), nor are more bytes than an outbox can hold.
FileRead readOutboxFile(const std::filesystem::path& file, std::uintmax_t maxBytes, std::string& bytes) {
  // O_NOFOLLOW makes a link fail with ELOOP, which is taken as not regular. O_NONBLOCK keeps the
  // open of a FIFO from waiting for a writer.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd && errno == ENOENT) return FileRead::absent;
  if (!fd && errno == ELOOP) return FileRead::notRegular;
  if (!fd) throw FileError::fromErrno("open", file, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw FileError::fromErrno("stat", file, errno);
  // The check is made on the opened descriptor, so it applies to the object that is read.
  if (!S_ISREG(info.st_mode)) return FileRead::notRegular;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError::fromErrno("read", file, errno);
    if (n == 0) return FileRead::read;
    bytes.append(chunk, static_cast<std::size_t>(n));
    // Stops as soon as the bytes pass maxBytes, so at most one 64 KiB chunk more is held.
    if (bytes.size() > maxBytes) return FileRead::tooLarge;
  }
}

// Lowercase only, as newEntryId writes. An id with uppercase hex is not of the documented form.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

// Accepts only entries shaped as add writes them: a 15-character id of "qc_" and hex, and text
// that is non-empty and already trimmed, with at most kMaxTextCharacters graphemes. The byte bound
// of 64 per grapheme is checked first, so the grapheme count never runs on an oversized text. The
// slug must be absent or at most kMaxSlugBytes.
bool isDocumentedEntry(const QuickCaptureEntry& entry) {
  const bool idForm = entry.id.size() == 15 && entry.id.starts_with("qc_") &&
                      std::all_of(entry.id.begin() + 3, entry.id.end(), isHexDigit);
  const bool textForm = !entry.text.empty() && text::trimWhitespaceAndNewlines(entry.text) == entry.text &&
                        entry.text.size() <= QuickCaptureOutbox::kMaxTextCharacters * 64 &&
                        text::graphemeCount(entry.text) <= QuickCaptureOutbox::kMaxTextCharacters;
  const auto date = ISO8601Timestamp::date(entry.createdAt);
  // A timestamp that parses but is written differently than ISO8601Timestamp writes it fails this
  // check.
  const bool dateForm = date && ISO8601Timestamp::string(*date) == entry.createdAt;
  const bool slugForm = !entry.workspaceSlug || entry.workspaceSlug->size() <= QuickCaptureOutbox::kMaxSlugBytes;
  return idForm && textForm && dateForm && slugForm;
}

void QuickCaptureOutbox::load() {
  std::string bytes;
  std::string problem;
  try {
    switch (readOutboxFile(fileURL_, kMaxFileBytes, bytes)) {
      // No file means nothing is loaded, and list_ stays empty.
      case FileRead::absent: return;
      case FileRead::notRegular:
        // Not ours to move: the next change puts a file in its place.
        log::warning(log::domain::evidence, "the quick capture outbox " + quotedPath(fileURL_) +
                                                " is not a regular file; it is not read, and the next change "
                                                "replaces it");
        return;
      case FileRead::tooLarge: problem = "it is larger than an outbox can be"; break;
      case FileRead::read: break;
    }
  } catch (const FileError& error) {
    // Open, stat and read errors are handled like a damaged file: it is moved aside.
    problem = error.what();
  }
  std::vector<QuickCaptureEntry> loaded;
  if (problem.empty()) {
    try {
      const json::Value root = json::parse(bytes);
      // A top-level value that is not an array fails the whole file, not single entries.
      if (!root.isArray()) throw json::DecodeError(json::DecodeError::Kind::typeMismatch, {}, "not a list");
      std::size_t skipped = 0;
      for (const json::Node& element : json::Node(root).array()) {
        try {
          auto entry = decodeQuickCaptureEntry(element);
          if (isDocumentedEntry(entry)) {
            loaded.push_back(std::move(entry));
          } else {
            ++skipped;
          }
        } catch (const json::DecodeError&) {
          // A bad element is dropped on its own, and the rest are kept.
          ++skipped;
        }
      }
      if (skipped > 0) {
        log::warning(log::domain::evidence, "the quick capture outbox had " + std::to_string(skipped) +
                                                " entries not of the form it writes; they were dropped and the "
                                                "others kept");
      }
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& error) {
      problem = std::string("it is not a list of captures (") + error.what() + ")";
    }
  }
  if (!problem.empty()) {
    // Whatever it holds stays for the user; the outbox starts afresh.
    const auto aside = asideFileName(fileURL_, clock_.now());
    std::error_code ec;
    // The error_code form does not throw. If the rename fails, the file stays and the next save
    // writes over it.
    std::filesystem::rename(fileURL_, aside, ec);
    log::warning(log::domain::evidence, "the quick capture outbox file could not be read: " + problem +
                                            (ec ? "; it could not be moved aside either (" + ec.message() +
                                                      "), so it is left in place and replaced at the next change"
                                                : "; it was moved to " + quotedPath(aside)));
    // list_ is left as it was, empty on a first load.
    return;
  }
  // Keeps the first kMaxEntries, which are the newest, since add inserts at the front.
  if (loaded.size() > kMaxEntries) loaded.resize(kMaxEntries);
  list_ = std::move(loaded);
  entries_.set(list_);
}

// Trims the text, returns none when nothing is left, and keeps the first kMaxTextCharacters
// grapheme clusters. For example, with a limit of 5, "  hello world " gives "hello" with cut true.
std::optional<QuickCaptureOutbox::EntryText> QuickCaptureOutbox::entryText(std::string_view typed) {
  const std::string trimmed = text::trimWhitespaceAndNewlines(typed);
  if (trimmed.empty()) return std::nullopt;
  std::string kept = text::graphemePrefix(trimmed, kMaxTextCharacters);
  const bool cut = kept.size() < trimmed.size();
  return EntryText{std::move(kept), cut};
}

std::optional<QuickCaptureEntry> QuickCaptureOutbox::add(QuickCaptureKind kind, std::string_view text,
                                                         std::optional<std::string> workspaceSlug) {
  auto prepared = entryText(text);
  // Text that trims to nothing queues no write.
  if (!prepared) return std::nullopt;
  return add(kind, std::move(*prepared), std::move(workspaceSlug));
}

QuickCaptureEntry QuickCaptureOutbox::add(QuickCaptureKind kind, EntryText text,
                                          std::optional<std::string> workspaceSlug) {
  // The id and time are fixed here, so the caller gets the whole entry before the queued write
  // runs.
  QuickCaptureEntry entry{
      .id = newEntryId(),
      .kind = kind,
      .text = std::move(text.text),
      .workspaceSlug = std::move(workspaceSlug),
      .createdAt = ISO8601Timestamp::string(clock_.now()),
  };
  // The entry is copied into the lambda, because the lambda runs later on writes_.
  update([entry](std::vector<QuickCaptureEntry> list) {
    // Newest first. Any entry past kMaxEntries, the oldest, is dropped.
    list.insert(list.begin(), entry);
    if (list.size() > kMaxEntries) list.resize(kMaxEntries);
    return list;
  });
  return entry;
}

void QuickCaptureOutbox::remove(const std::string& id) {
  update([id](std::vector<QuickCaptureEntry> list) {
    // An unknown id leaves the list unchanged, but the file is still saved.
    std::erase_if(list, [&](const QuickCaptureEntry& e) { return e.id == id; });
    return list;
  });
}

void QuickCaptureOutbox::clear() {
  // Saves an empty array, not a missing file.
  update([](std::vector<QuickCaptureEntry>) { return std::vector<QuickCaptureEntry>{}; });
}

// Reads the published entries_, not list_. No slug returns everything. Otherwise entries without a
// slug are kept too: slug "a" keeps "a" and unset, and drops "b".
std::vector<QuickCaptureEntry> QuickCaptureOutbox::entriesForWorkspace(const std::optional<std::string>& slug) const {
  auto all = entries_.get();
  if (!slug) return all;
  std::erase_if(all, [&](const QuickCaptureEntry& e) { return e.workspaceSlug && *e.workspaceSlug != *slug; });
  return all;
}

void QuickCaptureOutbox::update(Change change) {
  writes_.run([this, change = std::move(change)](std::stop_token) {
    // The list is published before saving, so memory shows the change even if the save fails.
    list_ = change(std::move(list_));
    entries_.set(list_);
    save(list_);
  });
}

void QuickCaptureOutbox::save(const std::vector<QuickCaptureEntry>& list) {
  try {
    // The whole list is rewritten each time, readable and writable only by its owner.
    writeFileAtomically(fileURL_, json::write(json::arrayOf(list, [](const auto& e) { return encode(e); })), 0600);
    // A successful save clears an earlier failure message.
    writeFailure_.set(std::nullopt);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    log::warning(log::domain::evidence, std::string("the quick capture outbox could not be saved: ") + error.what() +
                                            "; the list is kept in memory and saved again at the next change");
    // Holds the text for the user, with the error's own words after the fixed sentence.
    writeFailure_.set(std::string("Quick captures couldn\xE2\x80\x99t be saved to disk: ") + error.what());
  }
}

}  // namespace bv
