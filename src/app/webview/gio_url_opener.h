#pragma once

#include "app/model/external_url_opener.h"

namespace bv {

// Opens addresses with the desktop's default handler through GIO. A failure
// is written to the standard error with the address's scheme and host only.
class GioURLOpener final : public ExternalURLOpener {
 public:
  void openExternally(const std::string& url) override;
};

}  // namespace bv
