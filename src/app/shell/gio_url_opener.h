#pragma once

#include "app/model/shell/url_opening.h"

namespace bv {

// Opens addresses with the desktop's default handler through GIO.
class GioUrlOpener final : public UrlOpening {
 public:
  bool open(const std::string& url) override;
};

}  // namespace bv
