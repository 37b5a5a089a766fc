#pragma once

#include <memory>
#include <string>
#include <vector>

#include "evidence/rgb_image.h"

namespace tesseract {
class TessBaseAPI;
}

namespace bv {

// Text recognition by Tesseract with its English data, loaded when the
// recogniser is made (before the reader gives up its file access). Throws
// ReaderFailed(noRecognition) when the data is missing.
class TextRecognizer {
 public:
  TextRecognizer();
  ~TextRecognizer();
  TextRecognizer(const TextRecognizer&) = delete;
  TextRecognizer& operator=(const TextRecognizer&) = delete;

  // The text lines recognised in the image, in reading order. Small text is
  // read at twice its size, as long as that stays within the pixel limit.
  // Throws ReaderFailed.
  std::vector<std::string> lines(const RGBImage& image);

 private:
  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

}  // namespace bv
