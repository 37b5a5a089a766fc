#include "evidence/evidence_review_store.h"

#include "core/concurrency/cancelled.h"
#include "core/files/atomic_write.h"
#include "core/files/file_error.h"
#include "core/files/xdg_paths.h"
#include "core/json/codec.h"
#include "core/log/log.h"
#include "evidence/kept_file.h"

namespace bv {

namespace {

json::Value encodeField(const EvidenceField& field) {
  json::Object object{
      {"label", field.label}, {"valueText", field.valueText}, {"unit", field.unit}, {"observedAt", field.observedAt}};
  json::putOptional(object, "otherReading", field.otherReading);
  json::putOptional(object, "doubt", field.doubt);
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
  };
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

EvidenceReviewStore::EvidenceReviewStore(MainQueue& queue, std::filesystem::path file, Clock& clock)
    : file_(std::move(file)),
      clock_(clock),
      writeFailure_(queue, std::nullopt),
      writes_(log::domain::evidence, "keeping the evidence waiting for review") {}

EvidenceReviewStore::Loaded EvidenceReviewStore::load() {
  std::string bytes;
  std::string problem;
  try {
    switch (readKeptFile(file_, kMaxFileBytes, bytes)) {
      case KeptFileRead::absent: return {};
      case KeptFileRead::notRegular: problem = "it is not a regular file"; break;
      case KeptFileRead::tooLarge: problem = "it is larger than this app writes"; break;
      case KeptFileRead::read: break;
    }
    if (problem.empty()) {
      const json::Value root = json::parse(bytes);
      return {json::Node(root)["items"].arrayOf(decodeWaitingEvidence), std::nullopt};
    }
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    problem = error.what();
  }
  // What it holds stays for the user; the queue starts empty.
  try {
    const auto aside = moveAside(file_, clock_.now());
    log::warning(log::domain::evidence, "the evidence waiting for review could not be read back (" + problem +
                                            "); the file was moved to " + quotedPath(aside));
    return {
        {},
        "The evidence that waited for review couldn\xE2\x80\x99t be read back; it was kept in " + aside.string() + "."};
  } catch (const FileError& error) {
    log::warning(log::domain::evidence, "the evidence waiting for review could not be read back (" + problem +
                                            ") nor moved aside (" + error.what() + ")");
    return {{},
            std::string("The evidence that waited for review couldn\xE2\x80\x99t be read back, nor moved aside: ") +
                error.what() + "."};
  }
}

void EvidenceReviewStore::save(std::vector<WaitingEvidence> items) {
  bool queued = false;
  {
    const std::lock_guard lock(mutex_);
    queued = pending_.has_value();
    pending_ = std::move(items);
  }
  // A write already queued takes the newest list.
  if (!queued) writes_.run([this](std::stop_token) { write(); });
}

void EvidenceReviewStore::write() {
  std::vector<WaitingEvidence> items;
  {
    const std::lock_guard lock(mutex_);
    if (!pending_) return;
    items = std::move(*pending_);
    pending_.reset();
  }
  try {
    const std::string bytes =
        json::write(json::Object{{"items", json::arrayOf(items, [](const auto& w) { return encode(w); })}});
    // What could not be read back is not written.
    if (bytes.size() > kMaxFileBytes) {
      throw FileError("the evidence waiting for review is larger than its file may be", file_,
                      std::make_error_code(std::errc::file_too_large));
    }
    writeFileAtomically(file_, bytes, 0600);
    writeFailure_.set(std::nullopt);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    log::warning(log::domain::evidence, std::string("the evidence waiting for review could not be kept on disk: ") +
                                            error.what() + "; it is written again at the next change");
    writeFailure_.set(std::string("What waits for review couldn\xE2\x80\x99t be kept on disk: ") + error.what() +
                      ". It stays here until you quit.");
  }
}

}  // namespace bv
