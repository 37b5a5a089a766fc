#include "evidence/readers/text_recognition.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <memory>

#include "core/concurrency/cancelled.h"
#include "core/log/log.h"
#include "core/text/trim.h"
#include "core/text/utf8.h"
#include "evidence/evidence_file_kinds.h"
#include "evidence/local_file_error.h"
#include "evidence/readers/text_lines.h"

// Tesseract's parallel sections run on OpenMP.
extern "C" void omp_set_num_threads(int);

namespace bv {

namespace {

// Screen text is small: Tesseract reads it far better at twice the size.
constexpr int kUpscaleBelowWidth = 2000;

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

PixPtr grayPix(const RGBImage& image) {
  PixPtr gray(pixCreate(image.width, image.height, 8));
  if (!gray) return nullptr;
  l_uint32* data = pixGetData(gray.get());
  const int wpl = pixGetWpl(gray.get());
  const std::uint8_t* p = image.rgb.data();
  for (int y = 0; y < image.height; ++y) {
    l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
    for (int x = 0; x < image.width; ++x, p += 3) {
      SET_DATA_BYTE(line, x, static_cast<l_uint32>((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000));
    }
  }
  if (image.width >= kUpscaleBelowWidth) return gray;
  return PixPtr(pixScaleGrayLI(gray.get(), 2.0f, 2.0f));
}

bool stopRequested(void* stop, int) { return static_cast<std::stop_token*>(stop)->stop_requested(); }

}  // namespace

std::vector<std::string> recognizeTextLines(const RGBImage& image, const std::string& name, std::stop_token stop) {
  if (image.width <= 0 || image.height <= 0) return {};
  if (static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) > kMaxImagePixels ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    throw LocalFileError::unreadable(name, "the image is larger than the app reads");
  }
  throwIfCancelled(stop);
  // OpenMP workers spin while they wait: on a busy machine one thread per
  // recognition is several times faster, and files are read side by side.
  omp_set_num_threads(1);
  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
    log::warning(log::domain::evidence, "text recognition could not start: Tesseract has no English data");
    throw LocalFileError::unreadable(name, "text recognition is not available (install tesseract-ocr-eng)");
  }
  api.SetVariable("debug_file", "/dev/null");
  api.SetPageSegMode(tesseract::PSM_AUTO);
  const PixPtr pix = grayPix(image);
  if (!pix) throw LocalFileError::unreadable(name, "the image could not be prepared for text recognition");
  api.SetImage(pix.get());
  api.SetSourceResolution(144);
  tesseract::ETEXT_DESC monitor;
  monitor.cancel = &stopRequested;
  monitor.cancel_this = &stop;
  const int failed = api.Recognize(&monitor);
  throwIfCancelled(stop);
  if (failed != 0) throw LocalFileError::unreadable(name, "text recognition failed on this image");
  std::unique_ptr<char[]> text(api.GetUTF8Text());
  std::vector<std::string> lines;
  if (!text) return lines;
  for (auto& line : splitLines(text::toValidUTF8(text.get()))) {
    if (!text::trimWhitespace(line).empty()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace bv
