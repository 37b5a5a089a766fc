#pragma once

namespace bv {

// The intake of browser captures as the app model holds it; the capture
// center adopts it. The model uses no operation of it.
class CaptureInbox {
 public:
  virtual ~CaptureInbox() = default;
};

class NullCaptureInbox final : public CaptureInbox {};

}  // namespace bv
