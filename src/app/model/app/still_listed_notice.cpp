#include "app/model/app/still_listed_notice.h"

#include "app/model/app/app_model.h"

namespace bv {

std::optional<StillListedNotice> stillListedNotice(const AppModel& model) {
  const auto page = model.devicesPageURL();
  if (!page) return std::nullopt;
  return StillListedNotice{std::string(kStillListedLine), std::string(kOpenDevicesPageTitle), *page};
}

}  // namespace bv
