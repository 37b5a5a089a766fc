/*
 * Encodes and decodes step results, whose JSON is one flat object: the payload's own members plus
 * a "stepKind" tag. Encoding visits the variant, encodes the held payload and then writes the tag
 * taken from kind(), which reads kPayloadKinds by variant index. Decoding goes the other way: it
 * reads the tag first, then hands the whole node to that payload's decoder. The nested records
 * (provenance, feedback items, citations, missing sources) have their own codecs, which the
 * payload codecs call.
 */
#include "api/records/step_result_records.h"

#include "core/json/codec.h"
#include "core/json/enum_table.h"

namespace bv {
namespace {

// Reads key as a string through n.optional, so an absent key gives nullopt.
std::optional<std::string> optionalString(const json::Node& n, std::string_view key) {
  return n.optional(key, [](const json::Node& v) { return v.string(); });
}

// The kind of each payload, in the order of the variant's alternatives.
constexpr StepKind kPayloadKinds[] = {StepKind::weeklyReviewMetrics, StepKind::weeklyReviewFeedback,
                                      StepKind::weeklyReviewDraft, StepKind::chatTurn};
// Catches a variant that gains or loses an alternative without a matching kind here; it cannot
// catch two kinds listed in the wrong order.
static_assert(std::size(kPayloadKinds) == std::variant_size_v<decltype(StepResult::value)>);

}  // namespace

// Index lookup: a value holding DraftResult has index 2, which gives StepKind::weeklyReviewDraft.
StepKind StepResult::kind() const { return kPayloadKinds[value.index()]; }

json::Value encode(const SourceProvenance& s) {
  json::Object o{{"kind", encode(s.kind)},
                 {"adapterId", s.adapterId},
                 {"adapterVersion", s.adapterVersion},
                 {"capturedAt", s.capturedAt}};
  // The four optional members go through json::putOptional, and decodeSourceProvenance reads the
  // same four back through optionalString.
  json::putOptional(o, "sourceLabel", s.sourceLabel);
  json::putOptional(o, "origin", s.origin);
  json::putOptional(o, "path", s.path);
  json::putOptional(o, "title", s.title);
  return o;
}

json::Value encode(const MetricsResult& r) {
  return json::Object{
      {"stepVersion", r.stepVersion},
      {"captureGrantId", r.captureGrantId},
      {"captureProof", r.captureProof},
      {"contentHash", r.contentHash},
      {"normalizedMetrics", json::arrayOf(r.normalizedMetrics, [](const auto& m) { return encode(m); })},
      {"source", encode(r.source)}};
}

json::Value encode(const FeedbackItem& i) {
  json::Object o{{"id", i.id}, {"kind", i.kind}, {"summary", i.summary}};
  json::putOptional(o, "at", i.at);
  return o;
}

json::Value encode(const FeedbackResult& r) {
  return json::Object{{"stepVersion", r.stepVersion},
                      {"items", json::arrayOf(r.items, [](const auto& i) { return encode(i); })}};
}

json::Value encode(const Citation& c) {
  return json::Object{{"id", c.id}, {"receiptId", c.receiptId}, {"label", c.label}};
}

json::Value encode(const MissingSource& m) { return json::Object{{"source", m.source}, {"note", m.note}}; }

json::Value encode(const DraftResult& r) {
  return json::Object{{"stepVersion", r.stepVersion},
                      {"title", r.title},
                      {"markdown", r.markdown},
                      {"citations", json::arrayOf(r.citations, [](const auto& c) { return encode(c); })},
                      {"missing", json::arrayOf(r.missing, [](const auto& m) { return encode(m); })}};
}

json::Value encode(const StepResult& r) {
  // The visit picks the encode overload for whichever payload is held; the tag is then added into
  // that same object rather than wrapped around it.
  json::Value out = std::visit([](const auto& payload) { return encode(payload); }, r.value);
  // insert_or_assign lets the tag replace any "stepKind" the payload encoder may have written, so
  // the key always matches kind().
  out.asObject().insert_or_assign("stepKind", encode(r.kind()));
  return out;
}

SourceProvenance decodeSourceProvenance(const json::Node& n) {
  // A missing "kind" decodes as CaptureKind::chromeTab, the struct's default; the arguments follow
  // SourceProvenance's member order, which braced initialisation relies on.
  return SourceProvenance{n.optional("kind", decodeCaptureKind).value_or(CaptureKind::chromeTab),
                          optionalString(n, "sourceLabel"),
                          optionalString(n, "origin"),
                          optionalString(n, "path"),
                          n["adapterId"].string(),
                          n["adapterVersion"].int64(),
                          n["capturedAt"].string(),
                          optionalString(n, "title")};
}

MetricsResult decodeMetricsResult(const json::Node& n) {
  return MetricsResult{n["stepVersion"].int64(),
                       n["captureGrantId"].string(),
                       n["captureProof"].string(),
                       n["contentHash"].string(),
                       n["normalizedMetrics"].arrayOf(decodeNormalizedMetric),
                       decodeSourceProvenance(n["source"])};
}

FeedbackItem decodeFeedbackItem(const json::Node& n) {
  return FeedbackItem{n["id"].string(), n["kind"].string(), n["summary"].string(), optionalString(n, "at")};
}

FeedbackResult decodeFeedbackResult(const json::Node& n) {
  return FeedbackResult{n["stepVersion"].int64(), n["items"].arrayOf(decodeFeedbackItem)};
}

Citation decodeCitation(const json::Node& n) {
  return Citation{n["id"].string(), n["receiptId"].string(), n["label"].string()};
}

MissingSource decodeMissingSource(const json::Node& n) {
  return MissingSource{n["source"].string(), n["note"].string()};
}

DraftResult decodeDraftResult(const json::Node& n) {
  return DraftResult{n["stepVersion"].int64(), n["title"].string(), n["markdown"].string(),
                     n["citations"].arrayOf(decodeCitation), n["missing"].arrayOf(decodeMissingSource)};
}

StepResult decodeStepResult(const json::Node& n) {
  // The tag is read from the same node that holds the payload's members, because the wire form is
  // flat.
  const json::Node tagNode = n["stepKind"];
  const std::string tag = tagNode.string();
  const auto kind = fromRawValue(tag, kStepKindRawValues);
  // A tag that is not in kStepKindRawValues gives no kind and is reported through fail at the tag
  // node with dataCorrupted.
  if (!kind) tagNode.fail(json::DecodeError::Kind::dataCorrupted, "unknown stepKind \"" + tag + "\"");
  // Each payload decoder gets the whole node n; e.g.
  // {"stepKind":"weekly_review.draft","stepVersion":1,...} goes to decodeDraftResult.
  switch (*kind) {
    case StepKind::weeklyReviewMetrics: return StepResult{decodeMetricsResult(n)};
    case StepKind::weeklyReviewFeedback: return StepResult{decodeFeedbackResult(n)};
    case StepKind::weeklyReviewDraft: return StepResult{decodeDraftResult(n)};
    case StepKind::chatTurn: return StepResult{decodeChatTurnStepResult(n)};
  }
  // Reached only when kind holds a value that none of the four cases names.
  tagNode.fail(json::DecodeError::Kind::dataCorrupted, "unknown stepKind \"" + tag + "\"");
}

}  // namespace bv
