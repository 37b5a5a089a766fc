#include "evidence/readers/text_recognition.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include "core/text/trim.h"
#include "core/text/utf8.h"
#include "evidence/evidence_file_kinds.h"
#include "evidence/reader_failure.h"
#include "evidence/text_lines.h"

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

bool upscaled(const RGBImage& image) {
  return image.width < kUpscaleBelowWidth &&
         4 * static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) <= kMaxImagePixels;
}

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
  if (!upscaled(image)) return gray;
  return PixPtr(pixScaleGrayLI(gray.get(), 2.0f, 2.0f));
}

}  // namespace

TextRecognizer::TextRecognizer() : api_(std::make_unique<tesseract::TessBaseAPI>()) {
  // One thread: OpenMP workers spin while they wait, and the reader is one
  // process of several.
  omp_set_num_threads(1);
  if (api_->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) throw ReaderFailed(ReaderFailure::noRecognition);
  api_->SetVariable("debug_file", "/dev/null");
  api_->SetPageSegMode(tesseract::PSM_AUTO);
}

TextRecognizer::~TextRecognizer() = default;

std::vector<std::string> TextRecognizer::lines(const RGBImage& image) {
  if (image.width <= 0 || image.height <= 0) return {};
  if (static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) > kMaxImagePixels ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    throw ReaderFailed(ReaderFailure::imageTooLarge);
  }
  const PixPtr pix = grayPix(image);
  if (!pix) throw ReaderFailed(ReaderFailure::tooMuchMemory);
  api_->SetImage(pix.get());
  api_->SetSourceResolution(144);
  if (api_->Recognize(nullptr) != 0) throw ReaderFailed(ReaderFailure::recognitionFailed);
  std::unique_ptr<char[]> text(api_->GetUTF8Text());
  std::vector<std::string> lines;
  if (!text) return lines;
  for (auto& line : splitLines(text::toValidUTF8(text.get()))) {
    if (!text::trimWhitespace(line).empty()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace bv
