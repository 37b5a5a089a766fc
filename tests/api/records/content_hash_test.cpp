/*
 * Tests the canonical text and digest used to hash a metric list. Each metric becomes one line of
 * six tab-separated fields: key, unit, value, timestamp, comparison and label, each line ending in
 * LF. Lines are ordered by a stable sort on the key's unsigned bytes. Numbers are rounded to six
 * fraction digits, ties going to even, with trailing zeros and any negative sign on zero dropped.
 * Fields are copied without escaping. The text can come from ContentHashLine values, from
 * NormalizedMetric values, or from any type through an adapter, and sha256Hex digests every byte
 * of it.
 */
#include "api/records/content_hash.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace bv;

namespace {

// Only key, label, value and comparison vary. The unit and timestamp are fixed, so equal keys
// produce lines that differ only in what the test chose.
ContentHashLine line(std::string_view key, std::string_view label = "L", double value = 1,
                     std::optional<double> comparison = std::nullopt) {
  return ContentHashLine{key, "count", value, "2026-01-05T00:00:00Z", comparison, label};
}

// Collects the text before the first tab on each line. Every line is expected to end in LF.
std::vector<std::string_view> keysInText(const std::string& text) {
  std::vector<std::string_view> keys;
  std::string_view rest = text;
  while (!rest.empty()) {
    keys.push_back(rest.substr(0, rest.find('\t')));
    rest.remove_prefix(rest.find('\n') + 1);
  }
  return keys;
}

}  // namespace

TEST(ContentHash, CanonicalNumbers) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {12, "12"},
      {100, "100"},
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {1234.5678, "1234.5678"},
      {0.3333333333, "0.333333"},
      {0.1234567, "0.123457"},
      {0.0078125, "0.007812"},  // exact tie, even digit stays
      {0.0234375, "0.023438"},  // exact tie, odd digit rounds up to even
      {-0.0078125, "-0.007812"},
      {42.0000005, "42"},  // the double lies just below the midpoint
      {0, "0"},
      {-0.0, "0"},
      {-0.0000001, "0"},
      {3.0000001, "3"},
      {3.000001, "3.000001"},
      {0.000001, "0.000001"},
      {1e20, "100000000000000000000"},
      {-1e15, "-1000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContentHash::canonicalNumber(c.value), c.text) << c.text;
  }
  // The widest finite value still fits: 309 integer digits, nothing after the period.
  EXPECT_EQ(ContentHash::canonicalNumber(std::numeric_limits<double>::max()).size(), 309u);
}

TEST(ContentHash, WorkedExample) {
  const std::vector<ContentHashLine> metrics = {
      {"visits", "count", 1200, "2026-01-05T00:00:00Z", 1100.5, "Visits"},
      {"revenue", "usd", 99.5, "2026-01-05T00:00:00Z", std::nullopt, "Revenue"},
  };
  // "revenue" sorts before "visits". Revenue's absent comparison leaves an empty field between two
  // tabs, and 1200 prints with no fractional part.
  const std::string text = ContentHash::canonicalMetrics(metrics);
  EXPECT_EQ(text,
            "revenue\tusd\t99.5\t2026-01-05T00:00:00Z\t\tRevenue\n"
            "visits\tcount\t1200\t2026-01-05T00:00:00Z\t1100.5\tVisits\n");
  EXPECT_EQ(ContentHash::sha256Hex(text), "e9888185073a40a541e07d6b509d6c1983f82b80eb5dea140915c2df505f9af7");
  // The final LF is part of what is hashed.
  EXPECT_NE(ContentHash::sha256Hex(text.substr(0, text.size() - 1)), ContentHash::sha256Hex(text));
}

// The same metrics as the worked example give the same digest. The enum units must print as
// "count" and "usd", and the comparison's "Last week" label adds nothing to the text.
TEST(ContentHash, WorkedExampleFromNormalizedMetrics) {
  const std::vector<NormalizedMetric> metrics = {
      {"visits", "Visits", 1200, MetricUnit::count, "2026-01-05T00:00:00Z", MetricComparison{1100.5, "Last week"}},
      {"revenue", "Revenue", 99.5, MetricUnit::usd, "2026-01-05T00:00:00Z", std::nullopt},
  };
  EXPECT_EQ(ContentHash::sha256Hex(ContentHash::canonicalMetrics(metrics)),
            "e9888185073a40a541e07d6b509d6c1983f82b80eb5dea140915c2df505f9af7");
}

TEST(ContentHash, EmptyListAndKnownDigests) {
  // An empty list yields empty text, whose digest is the standard SHA-256 of no bytes.
  EXPECT_EQ(ContentHash::canonicalMetrics(std::vector<ContentHashLine>{}), "");
  EXPECT_EQ(ContentHash::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(ContentHash::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The embedded zero byte is hashed, so the length of the input counts, not a C-string end.
  EXPECT_NE(ContentHash::sha256Hex(std::string("a\0b", 3)), ContentHash::sha256Hex("a"));
}

TEST(ContentHash, KeysSortByUnsignedBytes) {
  const std::string text = ContentHash::canonicalMetrics(std::vector<ContentHashLine>{
      line("a\xC3\xA9"), line("ab"), line("a_b"), line("aB"), line("a1"), line("a~"), line("a"), line("A")});
  EXPECT_EQ(keysInText(text), (std::vector<std::string_view>{"A", "a", "a1", "aB", "a_b", "ab", "a~", "a\xC3\xA9"}));
}

TEST(ContentHash, OrderOfDistinctKeysDoesNotMatterButEqualKeysKeepInputOrder) {
  EXPECT_EQ(ContentHash::canonicalMetrics(std::vector<ContentHashLine>{line("x"), line("y")}),
            ContentHash::canonicalMetrics(std::vector<ContentHashLine>{line("y"), line("x")}));

  // Equal keys keep their input order, so swapping first and second changes the text and therefore
  // the hash.
  const auto first = line("k", "First");
  const auto second = line("k", "Second");
  const std::string inOrder = ContentHash::canonicalMetrics(std::vector<ContentHashLine>{first, second, line("a")});
  EXPECT_EQ(inOrder,
            "a\tcount\t1\t2026-01-05T00:00:00Z\t\tL\n"
            "k\tcount\t1\t2026-01-05T00:00:00Z\t\tFirst\n"
            "k\tcount\t1\t2026-01-05T00:00:00Z\t\tSecond\n");
  EXPECT_NE(ContentHash::canonicalMetrics(std::vector<ContentHashLine>{second, first, line("a")}), inOrder);
}

TEST(ContentHash, FieldsAreCopiedWithoutEscaping) {
  // The tab inside the label is copied as is, and the -0.0 comparison prints as "0".
  EXPECT_EQ(ContentHash::canonicalMetrics(std::vector<ContentHashLine>{line("k", " Tab\there ", 2, -0.0)}),
            "k\tcount\t2\t2026-01-05T00:00:00Z\t0\t Tab\there \n");
}

TEST(ContentHash, ValuesThatRoundAlikeHashAlike) {
  const auto hash = [](double value) {
    return ContentHash::sha256Hex(ContentHash::canonicalMetrics(std::vector<ContentHashLine>{line("k", "L", value)}));
  };
  // 3.0000001 rounds to 3 at six digits, so it hashes the same. 3.000001 keeps its sixth digit and
  // differs.
  EXPECT_EQ(hash(3), hash(3.0000001));
  EXPECT_NE(hash(3), hash(3.000001));
}

TEST(ContentHash, ReadsAnyMetricListThroughAnAdapterWithoutChangingIt) {
  struct Metric {
    std::string key;
    double value;
  };
  const std::vector<Metric> metrics = {{"z", 1}, {"b", 2.5}};
  // The adapter turns each element into a ContentHashLine. The caller's vector is only read, and
  // stays in its original order.
  const std::string text = ContentHash::canonicalMetrics(
      metrics, [](const Metric& m) { return ContentHashLine{m.key, "ratio", m.value, "t", std::nullopt, m.key}; });
  EXPECT_EQ(text, "b\tratio\t2.5\tt\t\tb\nz\tratio\t1\tt\t\tz\n");
  EXPECT_EQ(metrics.front().key, "z");
}
