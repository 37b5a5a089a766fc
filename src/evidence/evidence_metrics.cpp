#include "evidence/evidence_metrics.h"

#include <cmath>
#include <set>
#include <string>

#include "core/json/enum_table.h"
#include "core/text/graphemes.h"
#include "core/text/trim.h"
#include "evidence/local_evidence_parser.h"

namespace bv {

namespace {

// The key, or the first free "<key>_<n>" that still fits in 48 characters:
// the numbered suffix is never the part that is cut.
std::string uniqueKey(const std::string& key, const std::set<std::string>& used) {
  if (!used.contains(key)) return key;
  for (std::size_t n = 2;; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    const std::string candidate =
        key.substr(0, std::min(key.size(), LocalEvidenceParser::kMaxKeyCharacters - suffix.size())) + suffix;
    if (!used.contains(candidate)) return candidate;
  }
}

}  // namespace

EvidenceMetricSelection selectEvidenceMetrics(const std::vector<EvidenceField>& fields) {
  EvidenceMetricSelection out;
  std::set<std::string> used;
  for (const auto& field : fields) {
    const std::string label = text::trimWhitespace(field.label);
    if (label.empty() || label.find_first_of("\t\n") != std::string::npos ||
        text::graphemeCount(label) > LocalEvidenceParser::kMaxLabelCharacters) {
      continue;
    }
    std::string valueText = field.valueText;
    std::erase(valueText, ',');
    const auto value = LocalEvidenceParser::readNumber(text::trimWhitespace(valueText));
    if (!value || std::fabs(*value) >= LocalEvidenceParser::kValueLimit) continue;
    const auto unit = fromRawValue(field.unit, kMetricUnitRawValues);
    if (!unit) {
      ++out.leftOutForUnit;
      continue;
    }
    std::string key = uniqueKey(LocalEvidenceParser::slugKey(label), used);
    used.insert(key);
    out.metrics.push_back(NormalizedMetric{std::move(key), label, *value, *unit, field.observedAt, std::nullopt});
  }
  return out;
}

}  // namespace bv
