/*
 * Builds an evidence item stamped with a fresh UUID and the current time, its content hash and
 * sent history empty.
 */
#include "evidence/local_evidence_item.h"

#include <chrono>

#include "core/crypto/uuid.h"
#include "core/time/iso8601.h"

namespace bv {

LocalEvidenceItem LocalEvidenceItem::make(SourceKind kind, std::string sourceName, std::vector<EvidenceField> fields) {
  // Aggregate order follows the struct's fields, so the two trailing braces are contentHash and
  // sent; reordering those fields shifts them.
  return LocalEvidenceItem{uuidV4(),
                           kind,
                           std::move(sourceName),
                           std::move(fields),
                           ISO8601Timestamp::string(std::chrono::system_clock::now()),
                           {},
                           {}};
}

}  // namespace bv
