#include "evidence/readers/text_recognition.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/text/trim.h"
#include "core/text/utf8.h"
#include "evidence/evidence_file_kinds.h"
#include "evidence/reader_failure.h"

// Tesseract's parallel sections run on OpenMP.
extern "C" void omp_set_num_threads(int);

namespace bv {

namespace {

// Screen text is small: Tesseract reads it far better at twice the size.
constexpr int kUpscaleBelowWidth = 2000;
// Words of one line further apart than a line's height may stand in
// columns of their own (two windows side by side); words of a phrase stand
// a space apart.
constexpr int kGutterLineHeights = 1;
// Tesseract's thresholding methods: 0 the whole image's Otsu, 1 Otsu's of
// each tile (Leptonica's adaptive one), 2 Sauvola's.
constexpr const char* kThresholdPerTile = "1";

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

// A word as Tesseract placed it.
struct Word {
  std::string text;
  int left;
  int right;
};

// Whether a word reads as the start of a value (a number, a sign, a
// currency) rather than of a label.
bool startsAsValue(const std::string& word) {
  static constexpr std::string_view kValueStarts[] = {"+", "-", "\u2212", "$", "\u20AC", "\u00A3", "\u00A5", "(", "."};
  if (word.empty()) return false;
  if (word.front() >= '0' && word.front() <= '9') return true;
  return std::any_of(std::begin(kValueStarts), std::end(kValueStarts),
                     [&](std::string_view start) { return word.starts_with(start); });
}

// The words of one text line, split where a gap wider than a column's
// gutter parts them and a label follows: Tesseract can take lines of two
// windows side by side, at the same height, for one line. A value after a
// wide gap stays with its label, as a table's row has it.
std::vector<std::string> splitAtGutters(const std::vector<Word>& words, int lineHeight) {
  std::vector<std::string> parts;
  int lastRight = 0;
  for (const auto& word : words) {
    const bool gutter = word.left - lastRight > kGutterLineHeights * lineHeight;
    if (parts.empty() || (gutter && !startsAsValue(word.text))) {
      parts.push_back(word.text);
    } else {
      parts.back() += " " + word.text;
    }
    lastRight = word.right;
  }
  return parts;
}

// The lines of the page block by block, each block's in order, so that
// text blocks side by side stay apart: a block's lines, then the next
// block's, as Tesseract's layout found them; within a line, the parts a
// gutter parts follow each other.
std::vector<std::string> blockLines(tesseract::ResultIterator& words) {
  using Level = tesseract::PageIteratorLevel;
  std::vector<std::string> out;
  // The block's lines, by the column their part stands in.
  std::vector<std::vector<std::string>> columns;
  std::vector<Word> line;
  int lineHeight = 0;
  const auto endLine = [&] {
    std::size_t column = 0;
    for (auto& part : splitAtGutters(line, lineHeight)) {
      if (columns.size() <= column) columns.emplace_back();
      columns[column++].push_back(std::move(part));
    }
    line.clear();
  };
  const auto endBlock = [&] {
    endLine();
    for (auto& column : std::exchange(columns, {})) {
      for (auto& text : column) out.push_back(std::move(text));
    }
  };
  words.Begin();
  do {
    if (words.Empty(Level::RIL_WORD)) continue;
    if (words.IsAtBeginningOf(Level::RIL_BLOCK)) endBlock();
    if (words.IsAtBeginningOf(Level::RIL_TEXTLINE)) {
      endLine();
      int left = 0;
      int top = 0;
      int right = 0;
      int bottom = 0;
      words.BoundingBox(Level::RIL_TEXTLINE, &left, &top, &right, &bottom);
      lineHeight = std::max(1, bottom - top);
    }
    std::unique_ptr<char[]> text(words.GetUTF8Text(Level::RIL_WORD));
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    words.BoundingBox(Level::RIL_WORD, &left, &top, &right, &bottom);
    if (text) {
      const std::string word = text::trimWhitespace(text::toValidUTF8(text.get()));
      if (!word.empty()) line.push_back({word, left, right});
    }
  } while (words.Next(Level::RIL_WORD));
  endBlock();
  return out;
}

}  // namespace

TextRecognizer::TextRecognizer() : api_(std::make_unique<tesseract::TessBaseAPI>()) {
  // One thread: OpenMP workers spin while they wait, and the reader is one
  // process of several.
  omp_set_num_threads(1);
  if (api_->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) throw ReaderFailed(ReaderFailure::noRecognition);
  api_->SetVariable("debug_file", "/dev/null");
  // Ink is told from paper tile by tile (Otsu's threshold of each tile, the
  // tiles' thresholds smoothed), not once for the whole picture: one
  // threshold for a screen that shows a black terminal beside a light
  // window falls between the terminal and everything else, and light grey
  // text beside it reads as paper.
  api_->SetVariable("thresholding_method", kThresholdPerTile);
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
  std::unique_ptr<tesseract::ResultIterator> words(api_->GetIterator());
  return words ? blockLines(*words) : std::vector<std::string>{};
}

}  // namespace bv
