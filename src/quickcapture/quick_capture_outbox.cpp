#include "quickcapture/quick_capture_outbox.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/concurrency/cancelled.h"
#include "core/crypto/uuid.h"
#include "core/files/atomic_write.h"
#include "core/files/file_error.h"
#include "core/files/xdg_paths.h"
#include "core/json/codec.h"
#include "core/log/log.h"
#include "core/text/case.h"
#include "core/text/graphemes.h"
#include "core/text/trim.h"
#include "core/text/utf8.h"
#include "core/time/iso8601.h"
#include "evidence/kept_file.h"
#include "evidence/system_error_words.h"

namespace bv {

namespace {

std::string newEntryId() {
  std::string uuid = uuidV4();
  std::erase(uuid, '-');
  return "qc_" + text::lowercased(uuid.substr(0, 12));
}

}  // namespace

std::filesystem::path QuickCaptureOutbox::defaultFileURL() {
  try {
    return applicationSupportDirectory() / kFileName;
  } catch (const FileError& error) {
    log::warning(log::domain::evidence, std::string("no data folder for the quick capture outbox (") + error.what() +
                                            "); it is kept in the temporary folder");
    return std::filesystem::temp_directory_path() / "Brivanta" / kFileName;
  }
}

QuickCaptureOutbox::QuickCaptureOutbox(MainQueue& queue, std::filesystem::path fileURL, Clock& clock,
                                       double lockWaitSeconds, SerialQueue::Start start)
    : queue_(queue),
      fileURL_(std::move(fileURL)),
      clock_(clock),
      lockWait_(lockWaitSeconds),
      entries_(queue, {}),
      writeFailure_(queue, std::nullopt),
      movedAside_(queue, std::nullopt),
      writes_(log::domain::evidence, "a quick capture outbox change", "bv-outbox", start) {
  refresh();
}

QuickCaptureOutbox::~QuickCaptureOutbox() {
  const std::lock_guard guard(mutex_);
  closing_ = true;
  if (retry_) retry_->cancel();
}

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The bytes of `text` as a JSON string of the file, quotes left out.
std::size_t writtenBytes(std::string_view text) {
  std::string out;
  json::appendString(out, text);
  return out.size() - 2;
}

// The longest first part of valid UTF-8 `text` within `maxBytes`, ending
// between two code points: for one character longer than a whole entry.
std::string codePointPrefix(std::string_view text, std::size_t maxBytes) {
  std::size_t end = std::min(text.size(), maxBytes);
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// The first kMaxTextCharacters characters of `trimmed` that the file writes
// in at most kMaxTextBytes.
std::string boundedText(std::string_view trimmed) {
  constexpr std::size_t kCharacters = QuickCaptureOutbox::kMaxTextCharacters;
  constexpr std::size_t kBytes = QuickCaptureOutbox::kMaxTextBytes;
  std::string kept = text::graphemePrefix(trimmed, kCharacters, kBytes);
  if (writtenBytes(kept) > kBytes) {
    // Escapes make it longer in the file: the longest prefix that fits, by
    // halving the byte budget's range (the written size grows with it).
    std::size_t fits = 0;
    std::size_t tooLong = kBytes;
    while (tooLong - fits > 1) {
      const std::size_t middle = fits + (tooLong - fits) / 2;
      (writtenBytes(text::graphemePrefix(trimmed, kCharacters, middle)) <= kBytes ? fits : tooLong) = middle;
    }
    kept = text::graphemePrefix(trimmed, kCharacters, fits);
  }
  // No byte is written as more than six ("\u001f").
  if (kept.empty()) kept = codePointPrefix(text::toValidUTF8(trimmed), kBytes / 6);
  return kept;
}

// The slug an entry keeps: one the file carries back unchanged, else none.
std::optional<std::string> entrySlug(std::optional<std::string> slug) {
  if (slug && (slug->size() > QuickCaptureOutbox::kMaxSlugBytes || !text::isValidUTF8(*slug))) {
    log::warning(log::domain::evidence,
                 "a quick capture was made in a workspace whose name is too long or not text; it is kept without it "
                 "and shows in every workspace");
    return std::nullopt;
  }
  return slug;
}

}  // namespace

bool isDocumentedEntry(const QuickCaptureEntry& entry) {
  const bool idForm = entry.id.size() == 15 && entry.id.starts_with("qc_") &&
                      std::all_of(entry.id.begin() + 3, entry.id.end(), isHexDigit);
  const bool textForm = !entry.text.empty() && text::trimWhitespaceAndNewlines(entry.text) == entry.text &&
                        entry.text.size() <= QuickCaptureOutbox::kMaxTextBytes &&
                        text::graphemeCount(entry.text) <= QuickCaptureOutbox::kMaxTextCharacters;
  const auto date = ISO8601Timestamp::date(entry.createdAt);
  const bool dateForm = date && ISO8601Timestamp::string(*date) == entry.createdAt;
  const bool slugForm = !entry.workspaceSlug || entry.workspaceSlug->size() <= QuickCaptureOutbox::kMaxSlugBytes;
  return idForm && textForm && dateForm && slugForm;
}

std::optional<std::vector<QuickCaptureEntry>> QuickCaptureOutbox::read() {
  std::string bytes;
  std::string problem;
  try {
    switch (readKeptFile(fileURL_, kMaxFileBytes, bytes)) {
      case KeptFileRead::absent: return std::vector<QuickCaptureEntry>{};
      // A folder there would fail every later save.
      case KeptFileRead::notRegular: problem = "it is not a regular file"; break;
      case KeptFileRead::tooLarge: problem = "it is larger than an outbox can be"; break;
      case KeptFileRead::read: break;
    }
  } catch (const FileError& error) {
    problem = error.what();
  }
  std::vector<QuickCaptureEntry> loaded;
  std::vector<json::Value> refused;
  if (problem.empty()) {
    try {
      const json::Value root = json::parse(bytes);
      if (!root.isArray()) throw json::DecodeError(json::DecodeError::Kind::typeMismatch, {}, "not a list");
      for (const json::Node& element : json::Node(root).array()) {
        try {
          auto entry = decodeQuickCaptureEntry(element);
          if (isDocumentedEntry(entry)) {
            loaded.push_back(std::move(entry));
            continue;
          }
        } catch (const json::DecodeError&) {
          // Refused like an entry of another form, and kept below.
        }
        refused.push_back(element.value());
      }
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& error) {
      problem = std::string("it is not a list of captures (") + error.what() + ")";
    }
  }
  if (!problem.empty()) {
    // Whatever it holds stays for the user; the list goes on from what this
    // copy knew.
    setAside(problem);
    return std::nullopt;
  }
  if (!refused.empty()) keepRefused(refused);
  if (loaded.size() > kMaxEntries) loaded.resize(kMaxEntries);
  return loaded;
}

void QuickCaptureOutbox::setAside(const std::string& problem) {
  try {
    const auto aside = moveAside(fileURL_, clock_.now());
    log::warning(log::domain::evidence, "the quick capture outbox file could not be read: " + problem +
                                            "; it was moved to " + quotedPath(aside));
    movedAside_.set("The quick capture outbox couldn\xE2\x80\x99t be read; it was kept in " + aside.string() + ".");
  } catch (const FileError& error) {
    log::warning(log::domain::evidence, "the quick capture outbox file could not be read: " + problem +
                                            "; it could not be moved aside either (" + error.what() +
                                            "), so it is left in place and replaced at the next change");
    movedAside_.set(std::string("The quick capture outbox couldn\xE2\x80\x99t be read, nor moved aside: ") +
                    failureWords(error) + ". The next capture replaces it.");
  }
}

void QuickCaptureOutbox::keepRefused(const std::vector<json::Value>& refused) {
  const std::size_t count = refused.size();
  const std::string entries = count == 1 ? "1 entry" : std::to_string(count) + " entries";
  const std::string they = count == 1 ? "it was" : "they were";
  try {
    const auto kept = keepRefusedEntries(fileURL_, refused, kMaxFileBytes, clock_.now());
    log::warning(log::domain::evidence, "the quick capture outbox had " + entries + " not of the form it writes; " +
                                            they + " kept in " + quotedPath(kept) + " and the others loaded");
    movedAside_.set(entries + " of the quick capture outbox couldn\xE2\x80\x99t be read; " + they + " kept in " +
                    kept.string() + ".");
  } catch (const FileError& error) {
    // The next save would lose them: the whole file goes aside instead, and
    // the entries that could be read are still shown.
    log::warning(log::domain::evidence, "the quick capture outbox had " + entries +
                                            " not of the form it writes, which could not be kept apart (" +
                                            error.what() + ")");
    setAside("some of its entries could not be read");
  }
}

std::optional<QuickCaptureOutbox::EntryText> QuickCaptureOutbox::entryText(std::string_view typed) {
  const std::string trimmed = text::trimWhitespaceAndNewlines(typed);
  if (trimmed.empty()) return std::nullopt;
  std::string kept = boundedText(trimmed);
  const bool cut = kept.size() < trimmed.size();
  // The cut may end in white space, which the load refuses.
  if (cut) kept = text::trimWhitespaceAndNewlines(kept);
  return EntryText{std::move(kept), cut};
}

std::optional<QuickCaptureEntry> QuickCaptureOutbox::add(QuickCaptureKind kind, std::string_view text,
                                                         std::optional<std::string> workspaceSlug) {
  auto prepared = entryText(text);
  if (!prepared) return std::nullopt;
  return add(kind, std::move(*prepared), std::move(workspaceSlug));
}

QuickCaptureEntry QuickCaptureOutbox::add(QuickCaptureKind kind, EntryText text,
                                          std::optional<std::string> workspaceSlug) {
  QuickCaptureEntry entry{
      .id = newEntryId(),
      .kind = kind,
      .text = std::move(text.text),
      .workspaceSlug = entrySlug(std::move(workspaceSlug)),
      .createdAt = ISO8601Timestamp::string(clock_.now()),
  };
  update({[entry](std::vector<QuickCaptureEntry> list) {
            // Applied again after a failed write: the entry is there once.
            std::erase_if(list, [&](const QuickCaptureEntry& e) { return e.id == entry.id; });
            list.insert(list.begin(), entry);
            if (list.size() > kMaxEntries) list.resize(kMaxEntries);
            return list;
          },
          entry.text});
  return entry;
}

void QuickCaptureOutbox::remove(const std::string& id) {
  update({[id](std::vector<QuickCaptureEntry> list) {
            std::erase_if(list, [&](const QuickCaptureEntry& e) { return e.id == id; });
            return list;
          },
          std::nullopt});
}

void QuickCaptureOutbox::clear() {
  writes_.run([this](std::stop_token stop) {
    // What this copy lists when the change is made, its earlier changes included.
    std::set<std::string> listed;
    for (const auto& entry : entries_.get()) listed.insert(entry.id);
    unsaved_.push_back({[listed = std::move(listed)](std::vector<QuickCaptureEntry> list) {
                          std::erase_if(list, [&](const QuickCaptureEntry& e) { return listed.contains(e.id); });
                          return list;
                        },
                        std::nullopt});
    commit(stop);
  });
}

void QuickCaptureOutbox::refresh() {
  writes_.run([this](std::stop_token stop) {
    // What waits to be saved goes in with the read.
    if (!unsaved_.empty()) {
      commit(stop);
      return;
    }
    try {
      // The read may move a damaged file aside: not while another copy
      // writes the file.
      const auto held = lock(stop);
      if (auto list = read()) fileList_ = std::move(*list);
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& error) {
      log::warning(log::domain::evidence, std::string("the quick capture outbox could not be read again: ") +
                                              error.what() + "; the list stays as it was");
    }
    show();
  });
}

void QuickCaptureOutbox::flushPendingWrites() {
  writes_.run([this](std::stop_token stop) {
    if (!unsaved_.empty()) commit(stop);
  });
  writes_.flush();
}

std::vector<std::string> QuickCaptureOutbox::unsavedCaptures() const {
  const std::lock_guard guard(mutex_);
  return unsavedTexts_;
}

std::unique_ptr<KeptFileLock> QuickCaptureOutbox::lock(std::stop_token stop) {
  auto held = std::make_unique<KeptFileLock>(fileURL_, lockWait_, std::move(stop));
  if (const auto& replaced = held->replaced()) {
    movedAside_.set("The quick capture outbox\xE2\x80\x99s lock file couldn\xE2\x80\x99t be used; it was kept in " +
                    replaced->string() + " and a new one made.");
  }
  return held;
}

std::vector<QuickCaptureEntry> QuickCaptureOutbox::entriesForWorkspace(const std::optional<std::string>& slug) const {
  auto all = entries_.get();
  if (!slug) return all;
  std::erase_if(all, [&](const QuickCaptureEntry& e) { return e.workspaceSlug && *e.workspaceSlug != *slug; });
  return all;
}

void QuickCaptureOutbox::update(Change change) {
  writes_.run([this, change = std::move(change)](std::stop_token stop) {
    unsaved_.push_back(change);
    commit(stop);
  });
}

void QuickCaptureOutbox::show() {
  auto list = fileList_;
  std::vector<std::string> unsavedTexts;
  for (const auto& change : unsaved_) {
    list = change.apply(std::move(list));
    if (change.added) unsavedTexts.insert(unsavedTexts.begin(), *change.added);
  }
  {
    const std::lock_guard guard(mutex_);
    unsavedTexts_ = std::move(unsavedTexts);
  }
  entries_.set(std::move(list));
}

void QuickCaptureOutbox::commit(std::stop_token stop) {
  try {
    const auto held = lock(stop);
    // What another copy wrote since is the base; an unreadable file was
    // moved aside, and what this copy knew stands in for it.
    if (auto list = read()) fileList_ = std::move(*list);
    auto merged = fileList_;
    for (const auto& change : unsaved_) merged = change.apply(std::move(merged));
    write(merged);
    fileList_ = std::move(merged);
    unsaved_.clear();
    writeFailure_.set(std::nullopt);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    log::warning(log::domain::evidence, std::string("the quick capture outbox could not be saved: ") + error.what() +
                                            "; the change is kept in memory and saved again at the next chance");
    writeFailure_.set("Quick captures couldn\xE2\x80\x99t be saved to disk: " + failureWords(error) +
                      ". They stay here and are saved again shortly.");
    scheduleRetry();
  }
  show();
}

void QuickCaptureOutbox::scheduleRetry() {
  const std::lock_guard guard(mutex_);
  if (closing_) return;
  if (retry_) retry_->cancel();
  retry_ = queue_.postAfter(kRetrySeconds, [this] {
    // The handle is cancelled before the outbox goes.
    writes_.run([this](std::stop_token stop) {
      if (!unsaved_.empty()) commit(stop);
    });
  });
}

void QuickCaptureOutbox::write(const std::vector<QuickCaptureEntry>& list) {
  // A folder made at the file's place since the load would fail this and
  // every later save.
  struct stat info {};
  if (::lstat(fileURL_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) setAside("it is not a regular file");
  writeFileAtomically(fileURL_, json::write(json::arrayOf(list, [](const auto& e) { return encode(e); })), 0600);
}

std::optional<std::string> outbox_texts::unsavedAtQuit(const std::vector<std::string>& captures) {
  if (captures.empty()) return std::nullopt;
  constexpr std::size_t kNamed = 3;
  constexpr std::size_t kShownCharacters = 60;
  std::string out = captures.size() == 1 ? "1 quick capture couldn\xE2\x80\x99t be saved to disk and is"
                                         : std::to_string(captures.size()) +
                                               " quick captures couldn\xE2\x80\x99t be saved to disk and are";
  out += " lost when Brivanta quits: ";
  for (std::size_t i = 0; i < std::min(captures.size(), kNamed); ++i) {
    if (i > 0) out += ", ";
    std::string shown = text::graphemePrefix(captures[i], kShownCharacters, kShownCharacters * 16);
    if (shown.size() < captures[i].size()) shown += "\xE2\x80\xA6";
    out += "\xE2\x80\x9C" + shown + "\xE2\x80\x9D";
  }
  if (captures.size() > kNamed) out += " and " + std::to_string(captures.size() - kNamed) + " more";
  return out + ".";
}

}  // namespace bv
