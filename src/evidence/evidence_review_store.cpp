/*
 * Turns waiting evidence items into JSON and back, and keeps them in one file shared by running
 * copies of the app through a KeptList, whose format functions are readItems and writeItems. Each
 * stored item carries an "owner" member naming the copy that shows it; encode leaves it out,
 * keep() and load() add it, and every change touches only items carrying this copy's owner id.
 * load() takes over items whose owner no longer runs. put, remove and the send notes hand changes
 * to the list's queue, and close() flushes them before the owner claim is released.
 */
#include "evidence/evidence_review_store.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/files/file_error.h"
#include "core/files/system_error_words.h"
#include "core/files/xdg_paths.h"
#include "core/json/codec.h"
#include "core/kept/kept_elements.h"
#include "core/log/log.h"
#include "core/time/iso8601.h"

namespace bv {

namespace {

// Optional members are written only when set, and "choices" only when non-empty; decodeChoices
// reads a missing "choices" as an empty list, so an item round-trips either way.
json::Value encodeField(const EvidenceField& field) {
  json::Object object{
      {"label", field.label}, {"valueText", field.valueText}, {"unit", field.unit}, {"observedAt", field.observedAt}};
  json::putOptional(object, "otherReading", field.otherReading);
  json::putOptional(object, "doubt", field.doubt);
  json::putOptional(object, "sourceText", field.sourceText);
  if (field.scale) {
    // Not "scale": an earlier version kept a value typed on such a row to
    // be scaled when sent, this one sends it as the field shows it.
    object.emplace("sectionScale", json::Object{{"words", field.scale->words},
                                                {"powerOfTen", static_cast<std::int64_t>(field.scale->powerOfTen)},
                                                {"fileValueText", field.scale->fileValueText}});
  }
  if (!field.choices.empty()) {
    object.emplace("choices", json::arrayOf(field.choices, [](const ValueChoice& choice) {
                     return json::Value(json::Object{
                         {"column", choice.column}, {"valueText", choice.valueText}, {"unit", choice.unit}});
                   }));
  }
  return object;
}

// An absent "choices" member yields an empty vector, matching encodeField, which leaves an empty
// list out.
std::vector<ValueChoice> decodeChoices(const json::Node& node) {
  std::vector<ValueChoice> out;
  if (const auto list = node.optional("choices")) {
    for (const auto& choice : list->array()) {
      out.push_back(ValueChoice{choice["column"].string(), choice["valueText"].string(), choice["unit"].string()});
    }
  }
  return out;
}

// int64In limits powerOfTen to 1 to 12 before the cast to int, so the value always fits.
SectionScale decodeSectionScale(const json::Node& n) {
  return SectionScale{
      .words = n["words"].string(),
      .powerOfTen = static_cast<int>(n["powerOfTen"].int64In(1, 12)),
      .fileValueText = n["fileValueText"].string(),
  };
}

EvidenceField decodeField(const json::Node& node) {
  EvidenceField field{
      .label = node["label"].string(),
      .valueText = node["valueText"].string(),
      .unit = node["unit"].string(),
      .observedAt = node["observedAt"].string(),
      .otherReading = node.optional("otherReading", [](const json::Node& n) { return n.string(); }),
      .doubt = node.optional("doubt", [](const json::Node& n) { return n.string(); }),
      .sourceText = node.optional("sourceText", [](const json::Node& n) { return n.string(); }),
      .scale = node.optional("sectionScale", decodeSectionScale),
      .choices = decodeChoices(node),
  };
  // "sectionScale" wins when both members exist, so the older "scale" is used only for an item
  // written without the newer one. For example, an item with "scale" and valueText "12" loads with
  // the scale, an empty valueText, no otherReading and the doubt text, unless it already had a
  // doubt.
  if (const auto earlier = node.optional("scale", decodeSectionScale); earlier && !field.scale) {
    field.scale = earlier;
    // Whether a value an earlier version kept here meant the file's number
    // or the scaled one isn't known: the row asks again.
    if (!field.valueText.empty()) {
      field.valueText.clear();
      field.otherReading.reset();
      // An existing doubt is kept rather than overwritten.
      if (!field.doubt) field.doubt = "check this number";
    }
  }
  return field;
}

json::Value encodeSent(const LocalEvidenceItem::Sent& sent) {
  return json::Object{{"inputRequestId", sent.inputRequestId},
                      {"runTitle", sent.runTitle},
                      {"labels", json::arrayOf(sent.labels, [](const std::string& l) { return json::Value(l); })}};
}

// The braced values follow the member order of LocalEvidenceItem::Sent: inputRequestId, runTitle,
// labels.
LocalEvidenceItem::Sent decodeSent(const json::Node& node) {
  return {node["inputRequestId"].string(), node["runTitle"].string(),
          node["labels"].arrayOf([](const json::Node& n) { return n.string(); })};
}

// runId and receiptKey are left out until set; noteCommit later writes them straight into the
// stored object.
json::Value encodeSending(const EvidenceSending& sending) {
  json::Object object{{"inputRequestId", sending.inputRequestId}, {"runTitle", sending.runTitle}, {"at", sending.at}};
  if (sending.runId) object.emplace("runId", *sending.runId);
  if (sending.receiptKey) object.emplace("receiptKey", *sending.receiptKey);
  return object;
}

// Positional, so the order must stay inputRequestId, runTitle, at, runId, receiptKey, as
// EvidenceSending declares them.
EvidenceSending decodeSending(const json::Node& node) {
  const auto text = [](const json::Node& n) { return n.string(); };
  return {node["inputRequestId"].string(), node["runTitle"].string(), node["at"].string(), node.optional("runId", text),
          node.optional("receiptKey", text)};
}

constexpr const char* kSendingMember = "sending";

}  // namespace

// sourceKind is stored as its raw text from kLocalEvidenceSourceKindRawValues, the same table
// decodeWaitingEvidence reads it back with.
json::Value encode(const WaitingEvidence& waiting) {
  const LocalEvidenceItem& item = waiting.item;
  json::Object object{{"id", item.id},
                      {"sourceKind", std::string(json::enumText(item.sourceKind, kLocalEvidenceSourceKindRawValues))},
                      {"sourceName", item.sourceName},
                      {"capturedAt", item.capturedAt},
                      {"contentHash", item.contentHash},
                      {"fields", json::arrayOf(item.fields, encodeField)},
                      {"note", waiting.note}};
  if (!item.sent.empty()) object.emplace("sent", json::arrayOf(item.sent, encodeSent));
  if (waiting.sending) object.emplace(kSendingMember, encodeSending(*waiting.sending));
  return object;
}

// A missing "sent" member becomes an empty list; any "owner" member in the node is not read here.
WaitingEvidence decodeWaitingEvidence(const json::Node& node) {
  LocalEvidenceItem item{
      .id = node["id"].string(),
      .sourceKind = json::decodeEnum(node["sourceKind"], kLocalEvidenceSourceKindRawValues),
      .sourceName = node["sourceName"].string(),
      .fields = node["fields"].arrayOf(decodeField),
      .capturedAt = node["capturedAt"].string(),
      .contentHash = node["contentHash"].string(),
      .sent = node.optional("sent", [](const json::Node& n) { return n.arrayOf(decodeSent); })
                  .value_or(std::vector<LocalEvidenceItem::Sent>{}),
  };
  // An empty id is refused as corrupt data, so readItems sets such an item aside; the list's
  // item() lambda likewise treats an empty id as no item.
  if (item.id.empty()) node["id"].fail(json::DecodeError::Kind::dataCorrupted, "an empty id");
  return WaitingEvidence{std::move(item), node["note"].string(), node.optional(kSendingMember, decodeSending)};
}

// `why` sits mid-sentence before a full stop, so it should carry no closing punctuation of its
// own.
std::string evidence_store_texts::notTakenUp(const std::string& why) {
  return "The evidence that waited for review can\xE2\x80\x99t be shown yet: " + why +
         ". It shows here once the disk takes it; Brivanta tries again shortly.";
}

// For example, files 2 and captures 1 give "2 files and 1 screen capture wait for review, ...";
// files 0 and captures 1 give "1 screen capture waits ...". With both zero the count is empty,
// which is why load() calls this only when their sum is above zero.
std::string evidence_store_texts::waitingNotShown(std::size_t files, std::size_t captures, const std::string& why) {
  const auto counted = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string what;
  if (files > 0) what = counted(files, "file", "files");
  if (captures > 0) what += (what.empty() ? "" : " and ") + counted(captures, "screen capture", "screen captures");
  return what + (files + captures == 1 ? " waits" : " wait") +
         " for review, but can\xE2\x80\x99t be shown yet: " + why + ". " +
         (files + captures == 1 ? "It shows" : "They show") +
         " here once the disk takes writes again; Brivanta tries again shortly.";
}

// Only a FileError from applicationSupportDirectory leads to the fallback in the temporary folder;
// any other exception reaches the caller.
std::filesystem::path EvidenceReviewStore::defaultFile() {
  try {
    return applicationSupportDirectory() / kFileName;
  } catch (const FileError& error) {
    log::warning(log::domain::evidence, std::string("no data folder for the evidence waiting for review (") +
                                            error.what() + "); it is kept in the temporary folder");
    return std::filesystem::temp_directory_path() / "Brivanta" / kFileName;
  }
}

// stem() drops only the last extension: "/d/evidence-waiting-for-review.json" gives
// "/d/evidence-waiting-for-review.owners".
std::filesystem::path EvidenceReviewStore::ownersFolder(const std::filesystem::path& file) {
  return file.parent_path() / (file.stem().string() + ".owners");
}

// Built once on first use; the returned reference stays valid for the program's life.
const KeptListWords& EvidenceReviewStore::words() {
  static const KeptListWords words{"the evidence waiting for review", "item waiting for review",
                                   "items waiting for review"};
  return words;
}

namespace {

// Added by keep() and load() on the raw JSON, never by encode(), and ignored by
// decodeWaitingEvidence.
constexpr const char* kOwnerMember = "owner";

// Gives an empty string for a non-object, a missing member or a non-string member. Callers can
// then compare ids and owners without throwing, and an item that names no owner compares as owner
// "".
std::string stringMember(const json::Value& item, std::string_view name) {
  if (!item.isObject()) return {};
  const auto& object = item.asObject();
  const auto found = object.find(name);
  return found != object.end() && found->second.isString() ? found->second.asString() : std::string();
}

// The items this version reads; one of another form (another version's
// note of a send, say) is refused by itself, and the others load.
json::Array readItems(std::string_view bytes, std::vector<json::Value>& refused) {
  json::Value root = json::parse(bytes);
  // Not a list of items: the file is not one this app wrote.
  json::Node(root)["items"].array();
  // The check above guarantees "items" exists and is an array, so find() cannot return end() here;
  // moving avoids copying the list.
  json::Array items = std::move(root.asObject().find("items")->second.asArray());
  // Each item is decoded only to see whether the decode throws; the items that fail are returned
  // in `refused` and the rest stay in `items`.
  refused = takeUnreadable(items, [](const json::Node& item) { decodeWaitingEvidence(item); });
  return items;
}

// Written item by item, as write() would write the whole object: putting
// the list in one value first would copy every item.
std::string writeItems(const json::Array& items) {
  // Produces the shape readItems expects: no items gives {"items":[]}.
  std::string bytes = "{\"items\":[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) bytes += ',';
    bytes += json::write(items[i]);
  }
  return bytes + "]}";
}

}  // namespace

// owner_ is declared before kept_, so it is built first and the locked lambda, which uses it
// through `this`, finds it ready. The item lambda lets the list name each raw element by id and
// sourceName; an element without an id is not named.
EvidenceReviewStore::EvidenceReviewStore(MainQueue& queue, std::filesystem::path file, Clock& clock,
                                         double lockWaitSeconds, SerialQueue::Start start, KeptListFormat::Save save)
    : queue_(queue),
      clock_(clock),
      owner_(ownersFolder(file)),
      kept_(queue, file,
            KeptListFormat{
                .domain = log::domain::evidence,
                .threadName = "bv-review-store",
                .words = words(),
                .maxBytes = kMaxFileBytes,
                .read = readItems,
                .write = writeItems,
                .save = std::move(save),
                .locked = [this, lockWaitSeconds](std::stop_token stop) -> std::optional<KeptMovedAside> {
                  // claim waits at most lockWaitSeconds and stops early when `stop` is requested;
                  // a value it returns is handed to the list together with the owners' folder, and
                  // no value means nothing to report.
                  if (auto aside = owner_.claim(lockWaitSeconds, std::move(stop))) {
                    return KeptMovedAside{owner_.folder(), std::move(*aside)};
                  }
                  return std::nullopt;
                },
                .item = [](const json::Value& element) -> std::optional<KeptItem> {
                  const std::string id = stringMember(element, "id");
                  if (id.empty()) return std::nullopt;
                  return KeptItem{id, stringMember(element, "sourceName")};
                },
            },
            nullptr, clock, lockWaitSeconds, start) {}

// Quitting without an explicit close() still flushes and releases the claim.
EvidenceReviewStore::~EvidenceReviewStore() { close(); }

void EvidenceReviewStore::close() {
  // Flushing first writes pending changes while this copy still owns its items; releasing first
  // could let another copy take them over before those writes land. The release runs on the list's
  // queue because owner_ is touched only there.
  flush();
  // Its items are the next copy's to take: gone or unlocked, the lock file
  // says the same.
  kept_.withQueue([this] { owner_.release(); });
}

void EvidenceReviewStore::flush() { kept_.flush(); }

EvidenceReviewStore::Loaded EvidenceReviewStore::load() {
  Loaded loaded;
  // Files and screen captures read that this copy would show; none before
  // the file is read.
  std::optional<std::pair<std::size_t, std::size_t>> read;
  try {
    kept_.withList([&](json::Array& items) {
      // Lock files of ended copies go before any owner is asked, so runs() answers from the
      // current set.
      owner_.removeEnded();
      // Each owner is asked once, however many items it has.
      std::unordered_map<std::string, bool> runs;
      bool taken = false;
      loaded.items.clear();
      for (auto& item : items) {
        const std::string owner = stringMember(item, kOwnerMember);
        // Items already carrying this copy's id are shown as they are; any other owner, including
        // "" for none, is checked. For example, three items of an ended copy A and one of a
        // running copy B lead to two runs() calls; A's three items are taken over and B's one is
        // skipped, and taken becomes true.
        if (owner != owner_.id()) {
          const auto [known, added] = runs.try_emplace(owner, false);
          if (added) known->second = owner_.runs(owner);
          // Another running copy shows it.
          if (known->second) continue;
          item.asObject()[kOwnerMember] = owner_.id();
          taken = true;
        }
        loaded.items.push_back(decodeWaitingEvidence(json::Node(item)));
      }
      // Known from here on, should the take-over not be written.
      read.emplace(0, 0);
      for (const auto& waiting : loaded.items) {
        // A screen source counts as a capture; every other source kind counts as a file.
        ++(waiting.item.sourceKind == LocalEvidenceSourceKind::screen ? read->second : read->first);
      }
      // True tells the list that items changed owner and the file must be written.
      return taken;
    });
    // A successful load clears the flag, so the next failure is logged again.
    loadFailing_ = false;
  } catch (const Cancelled&) {
    // A stop is passed on; it is the only exception load() lets out.
    throw;
  } catch (const std::exception& error) {
    // Logged once however often it is tried again.
    if (!loadFailing_.exchange(true)) {
      log::warning(log::domain::evidence, std::string("the evidence waiting for review could not be taken up: ") +
                                              error.what() + "; it is tried again shortly");
    }
    loaded.movedAside = evidence_store_texts::notTakenUp(failureWords(error));
    // read is set only after the loop, so a failure while reading the file gives only movedAside;
    // a failure after it, such as the take-over not being written, also reports how many items
    // wait.
    if (read && read->first + read->second > 0) {
      loaded.waitingNotShown = evidence_store_texts::waitingNotShown(read->first, read->second, failureWords(error));
    }
    // Items decoded before the failure are dropped, so a failed load shows nothing that was only
    // partly taken over.
    loaded.items.clear();
    loaded.failed = true;
  }
  return loaded;
}

void EvidenceReviewStore::put(WaitingEvidence item) { keep(std::move(item), false); }

void EvidenceReviewStore::putNew(WaitingEvidence item) { keep(std::move(item), true); }

// The item is encoded now, on the caller's thread; the change runs later on the list's queue and
// reads refused_ and owner_ there.
void EvidenceReviewStore::keep(WaitingEvidence item, bool once) {
  std::string id = item.item.id;
  json::Value value = encode(item);
  const std::string hash = item.item.contentHash;
  KeptChange change{[this, value = std::move(value), id, hash, once](json::Array& items) {
    // Once an id has been turned away, every later put of it is ignored as well, so edits to a
    // duplicate never reach the file.
    if (refused_.contains(id)) return;
    // Only this copy's entry with the id counts; another copy's item with the same id is left
    // alone.
    const auto mine = [&](const json::Value& v) {
      return stringMember(v, "id") == id && stringMember(v, kOwnerMember) == owner_.id();
    };
    const auto found = std::find_if(items.begin(), items.end(), mine);
    // The duplicate check applies only to putNew, only for an id not yet kept by this copy, and
    // only with a non-empty hash. The hash is compared across all owners, so a file already
    // waiting in another copy is refused here too.
    if (once && found == items.end() && !hash.empty() &&
        std::any_of(items.begin(), items.end(),
                    [&](const json::Value& v) { return stringMember(v, "contentHash") == hash; })) {
      // Handed in again, here or to another copy: it waits once.
      refused_.insert(id);
      // The callback is copied into the posted job, so it runs on the main queue even if
      // setAlreadyWaiting replaces it meanwhile.
      if (alreadyWaiting_) queue_.post([heard = alreadyWaiting_, id] { heard(id); });
      return;
    }
    // Copied because the captured value is const inside this non-mutable lambda.
    json::Value kept = value;
    kept.asObject()[kOwnerMember] = owner_.id();
    if (found != items.end()) {
      // A send noted stays noted through the edits.
      if (const auto& old = found->asObject(); old.contains(kSendingMember)) {
        kept.asObject()[kSendingMember] = old.find(kSendingMember)->second;
      }
      *found = std::move(kept);
    } else {
      // A new item goes at the end; a replaced one keeps its place above.
      items.push_back(std::move(kept));
    }
  }};
  kept_.change(std::move(change));
}

namespace {

// The item `id` of this copy's in `items`; none when it is not there.
json::Object* mineIn(json::Array& items, const std::string& id, const std::string& owner) {
  for (auto& item : items) {
    if (stringMember(item, "id") == id && stringMember(item, kOwnerMember) == owner) return &item.asObject();
  }
  return nullptr;
}

}  // namespace

// An id this copy does not hold, or no longer holds, leaves the list unchanged.
void EvidenceReviewStore::remove(std::string id) {
  kept_.change(KeptChange{[this, id](json::Array& items) {
    std::erase_if(items, [&](const json::Value& v) {
      return stringMember(v, "id") == id && stringMember(v, kOwnerMember) == owner_.id();
    });
  }});
}

// Only the time is filled in, from the store's clock as ISO 8601; runId and receiptKey stay unset
// until noteCommit.
EvidenceSending EvidenceReviewStore::sendingNow(const std::string& inputRequestId, const std::string& runTitle) const {
  return {inputRequestId, runTitle, ISO8601Timestamp::string(clock_.now())};
}

// The note is encoded now and written before the call returns. When this copy holds no item with
// the id, the change leaves the list as it was.
std::exception_ptr EvidenceReviewStore::markSending(const std::string& id, const EvidenceSending& sending) {
  return kept_.changeBeforeAction(KeptChange{[this, id, noted = encodeSending(sending)](json::Array& items) {
    if (auto* item = mineIn(items, id, owner_.id())) (*item)[kSendingMember] = noted;
  }});
}

std::exception_ptr EvidenceReviewStore::noteCommit(const std::string& id, const std::string& runId,
                                                   const std::string& receiptKey) {
  return kept_.changeBeforeAction(KeptChange{[this, id, runId, receiptKey](json::Array& items) {
    auto* item = mineIn(items, id, owner_.id());
    if (!item) return;
    const auto noted = item->find(kSendingMember);
    // With no send noted there is nothing to add the commit to, so the runId and receiptKey are
    // dropped; a second call overwrites the first pair.
    if (noted == item->end() || !noted->second.isObject()) return;
    noted->second.asObject()["runId"] = runId;
    noted->second.asObject()["receiptKey"] = receiptKey;
  }});
}

// With `earlier` set, the older note replaces the current one; without it, the note is removed. An
// item this copy no longer holds is left untouched.
void EvidenceReviewStore::unmark(const std::string& id, std::optional<EvidenceSending> earlier) {
  std::optional<json::Value> noted;
  if (earlier) noted = encodeSending(*earlier);
  kept_.change(KeptChange{[this, id, noted = std::move(noted)](json::Array& items) {
    auto* item = mineIn(items, id, owner_.id());
    if (!item) return;
    if (noted) {
      (*item)[kSendingMember] = *noted;
    } else {
      item->erase(kSendingMember);
    }
  }});
}

}  // namespace bv
