#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "evidence/evidence_review_store.h"

namespace bv {

// A file of `count` waiting items, as a copy of the app that quit left it.
inline void writeWaitingItems(MainQueue& queue, const std::filesystem::path& file, std::int64_t count) {
  EvidenceReviewStore store(queue, file);
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    store.put({LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "umsatz-" + n + ".csv",
                                       {{"Umsatz", "1.234,56", "usd", "2026-03-01T09:15:00Z"},
                                        {"Besucher", n, "count", "2026-03-01T09:15:00Z"}}),
               ""});
  }
  store.flush();
}

}  // namespace bv
