/*
 * Mirrors the capture center's staged list into two observables: a count, and summaries of id,
 * page origin and title. A subscription made in the constructor keeps them up to date. stagedIds
 * reads the center directly, and present shows the main window only when the center accepted the
 * id.
 */
#include "app/model/shell/capture_center_sources.h"

#include "core/concurrency/observable_assign.h"

namespace bv {

CaptureCenterSources::CaptureCenterSources(MainQueue& queue, std::shared_ptr<CaptureCenter> center,
                                           std::function<void()> showMainWindow)
    : center_(std::move(center)),
      showMainWindow_(std::move(showMainWindow)),
      stagedCount_(queue, 0),
      staged_(queue, {}) {
  // The callback captures this, so the subscription must not outlive this object; it is kept in
  // following_.
  following_ = center_->staged().subscribe([this](const std::vector<StagedCapture>& captures) { follow(captures); });
}

void CaptureCenterSources::follow(const std::vector<StagedCapture>& captures) {
  std::vector<StagedCaptureInfo> infos;
  for (const auto& capture : captures) {
    infos.push_back({capture.id, capture.message.page.origin, capture.message.page.title});
  }
  assign(stagedCount_, captures.size());
  assign(staged_, std::move(infos));
}

std::vector<std::string> CaptureCenterSources::stagedIds() const {
  std::vector<std::string> ids;
  for (const auto& capture : center_->staged().get()) ids.push_back(capture.id);
  return ids;
}

void CaptureCenterSources::present(const std::string& id) {
  // When the center returns false, the main window is left alone.
  if (center_->present(id) && showMainWindow_) showMainWindow_();
}

}  // namespace bv
