// The evidence parser on one long hostile line, at growing sizes: its time
// must grow linearly with the line (the fitted complexity is printed as
// "BigO"; anything but N is a fault). Each shape once tripped a parser that
// looked back or copied at every step.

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
