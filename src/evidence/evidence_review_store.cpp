#include "evidence/evidence_review_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/crypto/uuid.h"
#include "core/files/atomic_write.h"
#include "core/files/directories.h"
#include "core/files/file_error.h"
#include "core/files/xdg_paths.h"
#include "core/json/codec.h"
#include "core/log/log.h"
#include "core/text/case.h"
#include "evidence/kept_file.h"
#include "evidence/system_error_words.h"

namespace bv {

namespace {

json::Value encodeField(const EvidenceField& field) {
  json::Object object{
      {"label", field.label}, {"valueText", field.valueText}, {"unit", field.unit}, {"observedAt", field.observedAt}};
  json::putOptional(object, "otherReading", field.otherReading);
  json::putOptional(object, "doubt", field.doubt);
  json::putOptional(object, "sourceText", field.sourceText);
  return object;
}

EvidenceField decodeField(const json::Node& node) {
  return EvidenceField{
      .label = node["label"].string(),
      .valueText = node["valueText"].string(),
      .unit = node["unit"].string(),
      .observedAt = node["observedAt"].string(),
      .otherReading = node.optional("otherReading", [](const json::Node& n) { return n.string(); }),
      .doubt = node.optional("doubt", [](const json::Node& n) { return n.string(); }),
      .sourceText = node.optional("sourceText", [](const json::Node& n) { return n.string(); }),
  };
}

json::Value encodeSent(const LocalEvidenceItem::Sent& sent) {
  return json::Object{{"inputRequestId", sent.inputRequestId},
                      {"runTitle", sent.runTitle},
                      {"labels", json::arrayOf(sent.labels, [](const std::string& l) { return json::Value(l); })}};
}

LocalEvidenceItem::Sent decodeSent(const json::Node& node) {
  return {node["inputRequestId"].string(), node["runTitle"].string(),
          node["labels"].arrayOf([](const json::Node& n) { return n.string(); })};
}

}  // namespace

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
  return object;
}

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
  if (item.id.empty()) node["id"].fail(json::DecodeError::Kind::dataCorrupted, "an empty id");
  return WaitingEvidence{std::move(item), node["note"].string()};
}

std::filesystem::path EvidenceReviewStore::defaultFile() {
  try {
    return applicationSupportDirectory() / kFileName;
  } catch (const FileError& error) {
    log::warning(log::domain::evidence, std::string("no data folder for the evidence waiting for review (") +
                                            error.what() + "); it is kept in the temporary folder");
    return std::filesystem::temp_directory_path() / "Brivanta" / kFileName;
  }
}

std::filesystem::path EvidenceReviewStore::ownersFolder(const std::filesystem::path& file) {
  return file.parent_path() / (file.stem().string() + ".owners");
}

namespace {

constexpr const char* kOwnerMember = "owner";

std::string stringMember(const json::Value& item, std::string_view name) {
  if (!item.isObject()) return {};
  const auto& object = item.asObject();
  const auto found = object.find(name);
  return found != object.end() && found->second.isString() ? found->second.asString() : std::string();
}

std::string newOwnerId() {
  std::string id = uuidV4();
  std::erase(id, '-');
  return text::lowercased(id);
}

// An owner id as this store draws it: a plain file name of hexadecimal digits.
bool isOwnerId(const std::string& owner) {
  return owner.size() == 32 && std::all_of(owner.begin(), owner.end(),
                                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::filesystem::path ownerLockFile(const std::filesystem::path& file, const std::string& owner) {
  return EvidenceReviewStore::ownersFolder(file) / (owner + ".lock");
}

// Whether the copy that owns items as `owner` still runs: it holds the lock
// on its file. A lock file that is gone, or whose lock can be taken, belongs
// to a copy that ended; it is removed. An owner of another form ran no copy
// of this app.
bool ownerRuns(const std::filesystem::path& file, const std::string& owner) {
  if (!isOwnerId(owner)) return false;
  const auto lockFile = ownerLockFile(file, owner);
  const UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  // Removed while locked: the ended copy's file does not pile up.
  ::unlink(lockFile.c_str());
  return false;
}

}  // namespace

EvidenceReviewStore::EvidenceReviewStore(MainQueue& queue, std::filesystem::path file, Clock& clock,
                                         double lockWaitSeconds)
    : file_(std::move(file)),
      clock_(clock),
      lockWait_(lockWaitSeconds),
      ownerId_(newOwnerId()),
      writeFailure_(queue, std::nullopt),
      writes_(log::domain::evidence, "keeping the evidence waiting for review", "bv-review-store") {}

EvidenceReviewStore::~EvidenceReviewStore() {
  flush();
  // Its items are the next copy's to take: gone or unlocked, the lock file
  // says the same.
  if (ownerLock_) ::unlink(ownerLockFile(file_, ownerId_).c_str());
}

void EvidenceReviewStore::claimOwnerId() {
  if (ownerLock_) return;
  const UniqueFd folder = openDirectoryCreatingMissing(ownersFolder(file_));
  const auto lockFile = ownerLockFile(file_, ownerId_);
  UniqueFd fd(::openat(folder.get(), lockFile.filename().c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!fd) throw FileError::fromErrno("create", lockFile, errno);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) throw FileError::fromErrno("lock", lockFile, errno);
  ownerLock_ = std::move(fd);
}

std::optional<json::Array> EvidenceReviewStore::readItems(std::optional<std::string>& movedAside) {
  std::string bytes;
  std::string problem;
  try {
    switch (readKeptFile(file_, kMaxFileBytes, bytes)) {
      case KeptFileRead::absent: return json::Array{};
      case KeptFileRead::notRegular: problem = "it is not a regular file"; break;
      case KeptFileRead::tooLarge: problem = "it is larger than this app writes"; break;
      case KeptFileRead::read: break;
    }
    if (problem.empty()) {
      json::Value root = json::parse(bytes);
      // Every item decodes: one this app did not write stands for a file it
      // did not write.
      json::Node(root)["items"].arrayOf(decodeWaitingEvidence);
      return std::move(root.asObject().find("items")->second.asArray());
    }
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    problem = error.what();
  }
  // What it holds stays for the user.
  try {
    const auto aside = moveAside(file_, clock_.now());
    log::warning(log::domain::evidence, "the evidence waiting for review could not be read back (" + problem +
                                            "); the file was moved to " + quotedPath(aside));
    movedAside =
        "The evidence that waited for review couldn\xE2\x80\x99t be read back; it was kept in " + aside.string() + ".";
  } catch (const FileError& error) {
    log::warning(log::domain::evidence, "the evidence waiting for review could not be read back (" + problem +
                                            ") nor moved aside (" + error.what() + ")");
    movedAside = "The evidence that waited for review couldn\xE2\x80\x99t be read back, nor moved aside: " +
                 failureWords(error) + ".";
  }
  return std::nullopt;
}

void EvidenceReviewStore::writeItems(const json::Array& items) {
  // Written item by item, as write() would write the whole object: putting
  // the list in one value first would copy every item.
  std::string bytes = "{\"items\":[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) bytes += ',';
    bytes += json::write(items[i]);
  }
  bytes += "]}";
  // What could not be read back is not written.
  if (bytes.size() > kMaxFileBytes) {
    throw FileError("the evidence waiting for review is larger than its file may be", file_,
                    std::make_error_code(std::errc::file_too_large));
  }
  writeFileAtomically(file_, bytes, 0600);
}

EvidenceReviewStore::Loaded EvidenceReviewStore::load() {
  Loaded loaded;
  std::optional<std::string> movedAside;
  writes_.run([&](std::stop_token stop) {
    try {
      const KeptFileLock lock(file_, lockWait_, stop);
      claimOwnerId();
      auto items = readItems(movedAside);
      if (!items) return;
      // Each owner is asked once, however many items it has.
      std::unordered_map<std::string, bool> runs;
      bool taken = false;
      mine_.clear();
      // This copy's items are moved into mine_ once the file is written.
      std::vector<std::size_t> ours;
      for (std::size_t i = 0; i < items->size(); ++i) {
        auto& item = (*items)[i];
        const std::string owner = stringMember(item, kOwnerMember);
        if (owner != ownerId_) {
          const auto [known, added] = runs.try_emplace(owner, false);
          if (added) known->second = ownerRuns(file_, owner);
          // Another running copy shows it.
          if (known->second) continue;
          item.asObject()[kOwnerMember] = ownerId_;
          taken = true;
        }
        loaded.items.push_back(decodeWaitingEvidence(json::Node(item)));
        ours.push_back(i);
      }
      if (taken) writeItems(*items);
      mine_.reserve(ours.size());
      for (const std::size_t i : ours) mine_.push_back(std::move((*items)[i]));
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& error) {
      log::warning(log::domain::evidence, std::string("the evidence waiting for review could not be read: ") +
                                              error.what() + "; it is read again at the next start");
      movedAside = "The evidence that waited for review couldn\xE2\x80\x99t be read: " + failureWords(error) +
                   ". It is read again at the next start.";
      loaded.items.clear();
      mine_.clear();
    }
  });
  writes_.flush();
  loaded.movedAside = std::move(movedAside);
  return loaded;
}

void EvidenceReviewStore::put(WaitingEvidence item) {
  std::string id = item.item.id;
  queueChange({std::move(id), std::move(item)});
}

void EvidenceReviewStore::flush() {
  // A change an earlier commit could not write is tried once more.
  writes_.run([this](std::stop_token stop) { commit(stop); });
  writes_.flush();
}

void EvidenceReviewStore::remove(std::string id) { queueChange({std::move(id), std::nullopt}); }

void EvidenceReviewStore::queueChange(Change change) {
  {
    const std::lock_guard lock(mutex_);
    pending_.push_back(std::move(change));
    // A commit already queued takes this change with the others.
    if (std::exchange(commitQueued_, true)) return;
  }
  writes_.run([this](std::stop_token stop) { commit(stop); });
}

void EvidenceReviewStore::applyChanges(json::Array& items, const std::vector<Change>& changes) const {
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (stringMember(items[i], kOwnerMember) == ownerId_) position.emplace(stringMember(items[i], "id"), i);
  }
  for (const auto& item : mine_) {
    if (position.try_emplace(stringMember(item, "id"), items.size()).second) items.push_back(item);
  }
  for (const auto& change : changes) {
    const auto found = position.find(change.id);
    if (!change.item) {
      if (found == position.end()) continue;
      items[found->second] = nullptr;
      position.erase(found);
      continue;
    }
    json::Value value = encode(*change.item);
    value.asObject()[kOwnerMember] = ownerId_;
    if (found != position.end()) {
      items[found->second] = std::move(value);
    } else {
      position.emplace(change.id, items.size());
      items.push_back(std::move(value));
    }
  }
  std::erase_if(items, [](const json::Value& item) { return item.isNull(); });
}

void EvidenceReviewStore::commit(std::stop_token stop) {
  std::vector<Change> changes;
  {
    const std::lock_guard lock(mutex_);
    changes.swap(pending_);
    commitQueued_ = false;
  }
  if (changes.empty()) return;
  try {
    const KeptFileLock lock(file_, lockWait_, stop);
    claimOwnerId();
    std::optional<std::string> movedAside;
    // What the file holds now is the base: another copy's items stay as it
    // wrote them. An unreadable file was moved aside; this copy's own items
    // go on in the new one.
    json::Array items = readItems(movedAside).value_or(json::Array{});
    if (movedAside) writeFailure_.set(movedAside);
    applyChanges(items, changes);
    writeItems(items);
    json::Array mine;
    for (const auto& item : items) {
      if (stringMember(item, kOwnerMember) == ownerId_) mine.push_back(item);
    }
    mine_ = std::move(mine);
    if (!movedAside) writeFailure_.set(std::nullopt);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    {
      // Applied again, before anything handed in since, with the next commit.
      const std::lock_guard lock(mutex_);
      changes.insert(changes.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
      pending_ = std::move(changes);
    }
    log::warning(log::domain::evidence, std::string("the evidence waiting for review could not be kept on disk: ") +
                                            error.what() + "; it is written again at the next change");
    writeFailure_.set("What waits for review couldn\xE2\x80\x99t be kept on disk: " + failureWords(error) +
                      ". It stays here and is saved again at the next change.");
  }
}

}  // namespace bv
