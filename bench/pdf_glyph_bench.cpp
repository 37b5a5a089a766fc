// The reader program on a PDF whose one page draws many glyphs from a small
// compressed content stream (a "glyph bomb"), beside a page of as many
// characters as a document may give. Prints the file's size, the reader's
// peak resident size and its answer; the time is the benchmark's.

#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "core/files/unique_fd.h"
#include "evidence/evidence_reader_process.h"
#include "evidence/local_file_error.h"

namespace bv {
namespace {

std::string deflated(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(),
                9) != Z_OK) {
    throw std::runtime_error("the content could not be compressed");
  }
  out.resize(size);
  return out;
}

// One page showing `glyphs` letters of 10 points in lines of 80, all on the
// page (poppler drops text outside it, and tiny text past a count): 70
// lines from the top, then again over them in the next letter.
std::string glyphPdf(std::int64_t glyphs) {
  std::string content = "BT /F1 10 Tf 10 TL ";
  for (std::int64_t shown = 0, line = 0; shown < glyphs; shown += 80, ++line) {
    if (line % 70 == 0) content += "1 0 0 1 20 760 Tm\n";
    content += "(" + std::string(80, static_cast<char>('A' + line / 70 % 26)) + ") '\n";
  }
  content += "ET\n";
  const std::string stream = deflated(content);
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " /Filter /FlateDecode >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::string offsets;
  int number = 1;
  for (const std::string& object : objects) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    offsets += entry;
    pdf += std::to_string(number++) + " 0 obj\n" + object + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 6\n0000000000 65535 f \n" + offsets + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

void readGlyphs(benchmark::State& state) {
  const std::string pdf = glyphPdf(state.range(0));
  UniqueFd file(::memfd_create("glyphs.pdf", MFD_CLOEXEC));
  if (!file || ::write(file.get(), pdf.data(), pdf.size()) != static_cast<ssize_t>(pdf.size())) {
    state.SkipWithError("the PDF could not be kept");
    return;
  }
  const EvidenceReaderProgram reader{BV_EVIDENCE_READER_PATH, {}, metric_number::DecimalMark::period};
  std::string outcome;
  for (auto _ : state) {
    ::lseek(file.get(), 0, SEEK_SET);
    try {
      const ReaderAnswer answer = runEvidenceReader(reader, "pdf", file.get(), "glyphs.pdf", pdf.size(), {});
      outcome = "read";
    } catch (const LocalFileError& error) {
      outcome = error.what();
    }
  }
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  state.counters["file_KB"] = static_cast<double>(pdf.size()) / 1024;
  state.counters["peak_MB"] = static_cast<double>(children.ru_maxrss) / 1024;
  state.SetLabel(outcome);
}

// 200000 glyphs: the most text a document gives; 20 million: a glyph bomb
// of about 100 KB.
BENCHMARK(readGlyphs)->Arg(200'000)->Arg(20'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace bv
