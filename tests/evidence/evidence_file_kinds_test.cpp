/*
 * Checks that evidenceFileKind picks a reader only from a whole known extension, whatever its
 * case, and takes nothing else.
 */
#include "evidence/evidence_file_kinds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace bv {
namespace {

TEST(EvidenceFileKind, IsChosenByTheWholeExtensionInAnyCase) {
  struct Case {
    std::string file;
    std::optional<std::string_view> reader;  // none: not taken
  };
  // "a.tx" and "a.pngx" show that neither a prefix nor a longer extension matches; ".csv" and
  // "csv" show that a bare extension or a name without a dot is not taken.
  const Case cases[] = {
      {"Report.PDF", "pdf"},  {"a.csv", "csv"},         {"a.tar.csv", "csv"},        {"a.TSV", "tsv"},
      {"a.txt", "text"},      {"a.text", "text"},       {"a.png", "image"},          {"a.jpg", "image"},
      {"a.Jpeg", "image"},    {"a.heic", "image"},      {"a.heif", "image"},         {"a.tif", "image"},
      {"a.tiff", "image"},    {"a.gif", "image"},       {"a.webp", "image"},         {"a.bmp", "image"},
      {"a.tx", std::nullopt}, {"a.pngx", std::nullopt}, {"a.png jpg", std::nullopt}, {"a.md", std::nullopt},
      {"a.", std::nullopt},   {".csv", std::nullopt},   {"csv", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto kind = evidenceFileKind(c.file);
    // Stops at the first mismatch in whether a kind was found, before *c.reader is read.
    ASSERT_EQ(kind.has_value(), c.reader.has_value()) << c.file;
    if (kind) {
      EXPECT_EQ(kind->reader, *c.reader) << c.file;
    }
  }
  // A .tsv is read by its own reader but listed as a csv source.
  EXPECT_EQ(evidenceFileKind("b.tsv")->sourceKind, LocalEvidenceSourceKind::csv);
}

}  // namespace
}  // namespace bv
