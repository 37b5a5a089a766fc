/*
 * Keeps the quick capture outbox in a kept list that stores a JSON array. Each change is a
 * function the kept list applies to the file's list as it stands, so edits from other running
 * copies survive. Loading checks each element against the form add writes, and it moves unreadable
 * or surplus elements aside as refused. Adding bounds the text by characters and by written size,
 * drops a slug the file could not carry back, and then inserts the entry at the front. The kept
 * list calls show with the list it holds, and show republishes it decoded to entries_.
 */
#include "quickcapture/quick_capture_outbox.h"

#include <algorithm>
#include <set>

#include "core/crypto/uuid.h"
#include "core/files/file_error.h"
#include "core/files/xdg_paths.h"
#include "core/json/codec.h"
#include "core/kept/kept_elements.h"
#include "core/log/log.h"
#include "core/text/case.h"
#include "core/text/graphemes.h"
#include "core/text/trim.h"
#include "core/text/utf8.h"
#include "core/time/iso8601.h"

namespace bv {

namespace {

// Dashes are removed before the cut, so the twelve characters are all hexadecimal digits.
// Lowercasing matches the id form isDocumentedEntry checks: "qc_" plus 12 digits makes 15
// characters.
std::string newEntryId() {
  std::string uuid = uuidV4();
  std::erase(uuid, '-');
  return "qc_" + text::lowercased(uuid.substr(0, 12));
}

}  // namespace

// When looking up the data folder throws FileError, the reason is logged and a folder in the
// system temporary directory is used instead.
std::filesystem::path QuickCaptureOutbox::defaultFileURL() {
  try {
    return applicationSupportDirectory() / kFileName;
  } catch (const FileError& error) {
    log::warning(log::domain::evidence, std::string("no data folder for the quick capture outbox (") + error.what() +
                                            "); it is kept in the temporary folder");
    return std::filesystem::temp_directory_path() / "Brivanta" / kFileName;
  }
}

namespace {

// A single element that fails to decode throws out of the whole call, and no partial list is
// returned.
std::vector<QuickCaptureEntry> decodeList(const json::Array& list) {
  std::vector<QuickCaptureEntry> out;
  out.reserve(list.size());
  for (const auto& element : list) out.push_back(decodeQuickCaptureEntry(json::Node(element)));
  return out;
}

json::Array encodeList(const std::vector<QuickCaptureEntry>& list) {
  json::Array out;
  out.reserve(list.size());
  for (const auto& entry : list) out.push_back(encode(entry));
  return out;
}

// The entries of the file of the form `add` gives, the first hundred; the
// others are refused. Throws when the file is not a list.
json::Array readEntries(std::string_view bytes, std::vector<json::Value>& refused) {
  json::Value root = json::parse(bytes);
  if (!root.isArray()) throw json::DecodeError(json::DecodeError::Kind::typeMismatch, {}, "not a list");
  json::Array loaded = std::move(root.asArray());
  // The check runs on each element. Elements whose decode throws, and elements that decode but
  // lack the documented form, end up in refused as dataCorrupted failures.
  refused = takeUnreadable(loaded, [](const json::Node& element) {
    if (!isDocumentedEntry(decodeQuickCaptureEntry(element))) {
      element.fail(json::DecodeError::Kind::dataCorrupted, "not of the form this app writes");
    }
  });
  // More than the outbox holds: the rest is kept as refused, not lost.
  if (loaded.size() > QuickCaptureOutbox::kMaxEntries) {
    // For example, 130 readable elements leave the first 100 in loaded, and the other 30 are
    // appended to refused after the unreadable ones.
    refused.insert(refused.end(), std::make_move_iterator(loaded.begin() + QuickCaptureOutbox::kMaxEntries),
                   std::make_move_iterator(loaded.end()));
    loaded.resize(QuickCaptureOutbox::kMaxEntries);
  }
  return loaded;
}

}  // namespace

const KeptListWords& QuickCaptureOutbox::words() {
  static const KeptListWords words{"the quick capture outbox", "quick capture", "quick captures"};
  return words;
}

QuickCaptureOutbox::QuickCaptureOutbox(MainQueue& queue, std::filesystem::path fileURL, Clock& clock,
                                       double lockWaitSeconds, SerialQueue::Start start)
    : clock_(clock),
      entries_(queue, {}),
      kept_(
          queue, std::move(fileURL),
          KeptListFormat{
              .domain = log::domain::evidence,
              .threadName = "bv-outbox",
              .words = words(),
              .maxBytes = kMaxFileBytes,
              .read = readEntries,
              .write = [](const json::Array& list) { return json::write(json::Value(list)); },
              .save = {},
              .locked = {},
              .item = [](const json::Value& element) -> std::optional<KeptItem> {
                // This gives the kept list an id and a text for an element. A non-object, or an
                // object without a string id, gives none, and a missing or non-string text becomes
                // empty.
                if (!element.isObject()) return std::nullopt;
                const auto& object = element.asObject();
                const auto id = object.find("id");
                const auto text = object.find("text");
                if (id == object.end() || !id->second.isString()) return std::nullopt;
                return KeptItem{id->second.asString(), text != object.end() && text->second.isString()
                                                           ? text->second.asString()
                                                           : std::string()};
              },
          },
          [this](const json::Array& list) { show(list); }, clock, lockWaitSeconds, start) {
  // Reads the file once at construction, so entries fills without waiting for an outside refresh.
  refresh();
}

namespace {

// Only lower-case digits count, so an id containing 'A' to 'F' fails the documented form.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The bytes of `text` as a JSON string of the file, quotes left out.
std::size_t writtenBytes(std::string_view text) {
  std::string out;
  json::appendString(out, text);
  // appendString adds the surrounding quotes, hence the minus two. For example, a"b (3 bytes) is
  // written as a\"b, which counts 4.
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
  // graphemePrefix caps by character count and by raw bytes. The written size can still exceed
  // kBytes only because escapes lengthen some bytes.
  std::string kept = text::graphemePrefix(trimmed, kCharacters, kBytes);
  if (writtenBytes(kept) > kBytes) {
    // Escapes make it longer in the file: the longest prefix that fits, by
    // halving the byte budget's range (the written size grows with it).
    std::size_t fits = 0;
    std::size_t tooLong = kBytes;
    // Invariant: a prefix of `fits` raw bytes writes within kBytes (true at 0), and one of
    // `tooLong` bytes does not (the condition above). The loop stops when the two are adjacent,
    // after about 18 halvings of 256000.
    while (tooLong - fits > 1) {
      const std::size_t middle = fits + (tooLong - fits) / 2;
      (writtenBytes(text::graphemePrefix(trimmed, kCharacters, middle)) <= kBytes ? fits : tooLong) = middle;
    }
    // kept can be empty here when even the first character does not fit.
    kept = text::graphemePrefix(trimmed, kCharacters, fits);
  }
  // No byte is written as more than six ("\u001f").
  if (kept.empty()) kept = codePointPrefix(text::toValidUTF8(trimmed), kBytes / 6);
  // In the fallback the budget is 256000 / 6 = 42666 raw bytes, which is at most 255996 written,
  // so the result fits. The text is made valid UTF-8 first because codePointPrefix expects it.
  return kept;
}

// The slug an entry keeps: one the file carries back unchanged, else none.
std::optional<std::string> entrySlug(std::optional<std::string> slug) {
  // A slug over kMaxSlugBytes would fail isDocumentedEntry, and one that is not UTF-8 would not
  // come back unchanged. Either way the entry would be refused on load, so the slug is dropped and
  // the entry is kept.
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
  // 15 characters is "qc_" plus 12 digits, and only the characters after the prefix are checked as
  // hexadecimal.
  const bool idForm = entry.id.size() == 15 && entry.id.starts_with("qc_") &&
                      std::all_of(entry.id.begin() + 3, entry.id.end(), isHexDigit);
  // Trimming must change nothing, so leading or trailing white space fails. Both the byte cap and
  // the character cap apply.
  const bool textForm = !entry.text.empty() && text::trimWhitespaceAndNewlines(entry.text) == entry.text &&
                        entry.text.size() <= QuickCaptureOutbox::kMaxTextBytes &&
                        text::graphemeCount(entry.text) <= QuickCaptureOutbox::kMaxTextCharacters;
  const auto date = ISO8601Timestamp::date(entry.createdAt);
  // The parse-and-format round trip fails any text that parses but is not exactly what string()
  // writes back.
  const bool dateForm = date && ISO8601Timestamp::string(*date) == entry.createdAt;
  const bool slugForm = !entry.workspaceSlug || entry.workspaceSlug->size() <= QuickCaptureOutbox::kMaxSlugBytes;
  return idForm && textForm && dateForm && slugForm;
}

std::optional<QuickCaptureOutbox::EntryText> QuickCaptureOutbox::entryText(std::string_view typed) {
  const std::string trimmed = text::trimWhitespaceAndNewlines(typed);
  if (trimmed.empty()) return std::nullopt;
  std::string kept = boundedText(trimmed);
  // boundedText only returns a prefix of trimmed, so a shorter result means something was left
  // out. For example, 4001 letters keep 4000, and cut is true.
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
  // The entry is captured by value, and the change runs on the list's queue against the file's
  // list at that moment. The entry returned below is the one built here, whether or not the write
  // succeeds.
  update([entry](std::vector<QuickCaptureEntry> list) {
    // Applied again after a failed write: the entry is there once.
    std::erase_if(list, [&](const QuickCaptureEntry& e) { return e.id == entry.id; });
    list.insert(list.begin(), entry);
    // Front insertion keeps the list newest first. For example, a 101st entry pushes the oldest
    // one off the end.
    if (list.size() > kMaxEntries) list.resize(kMaxEntries);
    return list;
  });
  return entry;
}

void QuickCaptureOutbox::remove(const std::string& id) {
  update([id](std::vector<QuickCaptureEntry> list) {
    // An unknown id leaves the list unchanged, and every entry with the id is removed.
    std::erase_if(list, [&](const QuickCaptureEntry& e) { return e.id == id; });
    return list;
  });
}

void QuickCaptureOutbox::clear() {
  // Works in two phases. The outer function reads the list this copy shows and records its ids.
  // The inner change later runs on the file's list and removes only those ids.
  kept_.change([](const json::Array& shown) {
    // What this copy lists when the change is made, its earlier changes included.
    std::set<std::string> listed;
    for (const auto& entry : decodeList(shown)) listed.insert(entry.id);
    return KeptChange{[listed = std::move(listed)](json::Array& list) {
      auto entries = decodeList(list);
      std::erase_if(entries, [&](const QuickCaptureEntry& e) { return listed.contains(e.id); });
      list = encodeList(entries);
    }};
  });
}

void QuickCaptureOutbox::refresh() { kept_.refresh(); }

void QuickCaptureOutbox::flushPendingWrites() { kept_.flush(); }

std::vector<QuickCaptureEntry> QuickCaptureOutbox::entriesForWorkspace(const std::optional<std::string>& slug) const {
  auto all = entries_.get();
  // With no slug asked, every entry is returned. Otherwise entries without a slug always stay: for
  // slug "a", entries of "a" and of none are kept and "b" is dropped.
  if (!slug) return all;
  std::erase_if(all, [&](const QuickCaptureEntry& e) { return e.workspaceSlug && *e.workspaceSlug != *slug; });
  return all;
}

void QuickCaptureOutbox::update(Change change) {
  // Wraps a typed change as a kept change: the array is decoded, changed and encoded back in
  // place.
  kept_.change(
      KeptChange{[change = std::move(change)](json::Array& list) { list = encodeList(change(decodeList(list))); }});
}

// Each list the kept list shows replaces entries_ as a whole.
void QuickCaptureOutbox::show(const json::Array& list) { entries_.set(decodeList(list)); }

}  // namespace bv
