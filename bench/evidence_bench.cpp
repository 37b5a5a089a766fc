// The evidence parser on one long hostile line, at growing sizes: its time
// must grow linearly with the line (the fitted complexity is printed as
// "BigO"; anything but N is a fault). Each shape once tripped a parser that
// looked back or copied at every step. Beside them, the table reader on an
// 8 MB spreadsheet export, as a user hands one in.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "evidence/local_evidence_parser.h"

namespace bv {
namespace {

using metric_number::DecimalMark;

struct Shape {
  const char* name;
  std::string_view unit;  // repeated to the size
  std::string_view tail;  // ends the line
};

constexpr Shape kShapes[] = {
    {"LabelMarks", ": - = \xE2\x80\x93 ", "5"},
    {"Periods", "1.", "5"},
    {"Commas", "1,", "5"},
    {"GroupSpaces", "123 ", "5"},
    {"Dollars", "$", "5"},
    {"StuckToLetters", "R2,5", ""},
    {"Signs", "+-", "5"},
};

std::string line(const Shape& shape, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + shape.tail.size());
  while (out.size() < bytes) out += shape.unit;
  out += shape.tail;
  return out;
}

void parseOneLine(benchmark::State& state, const Shape& shape, DecimalMark mark) {
  const std::string text = line(shape, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(LocalEvidenceParser::parseText(text, mark, std::string("2026-01-01T00:00:00Z"), {}));
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// A German spreadsheet export of about `bytes`: a title, a header, rows
// with grouped numbers and decimals, a heading with a scale part-way down.
std::string spreadsheet(std::size_t bytes) {
  std::string out = "Umsatzbericht KW 50\nKennzahl;Wert;Einheit\n";
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    if (i % 5000 == 4999) out += "\nAngaben in Tsd. \xE2\x82\xAC\nKennzahl;Wert;Einheit\n";
    out += "Filiale " + std::to_string(i) + ";" + std::to_string(1000 + i % 9000) + "." +
           std::to_string(100 + i % 900) + "," + std::to_string(10 + i % 90) + ";EUR\n";
  }
  return out;
}

void parseSpreadsheet(benchmark::State& state) {
  const std::string text = spreadsheet(8u << 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        LocalEvidenceParser::parseCSVText(text, DecimalMark::comma, std::string("2026-01-01T00:00:00Z"), {}));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parseSpreadsheet)->Name("ParseCSV/8MB")->Unit(benchmark::kMillisecond);

const bool registered = [] {
  for (const auto& shape : kShapes) {
    for (const auto& [markName, mark] : {std::pair{"period", DecimalMark::period}, {"comma", DecimalMark::comma}}) {
      benchmark::RegisterBenchmark((std::string("ParseLine/") + shape.name + "/" + markName).c_str(), parseOneLine,
                                   shape, mark)
          ->RangeMultiplier(2)
          ->Range(128 << 10, 1 << 20)
          ->Complexity(benchmark::oN)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
}  // namespace bv
