/*
 * Builds the notice shown while a workspace still lists this computer. The sentence is chosen by
 * why the revoke waits. A notice exists only when the model has both a listed device and a Devices
 * page address.
 */
#include "app/model/app/still_listed_notice.h"

#include "app/model/app/app_model.h"
#include "core/net/url_parts.h"

namespace bv {

std::string stillListedLine(const ListedDevice& device) {
  switch (device.because) {
    case ListedBecause::serverAway: return std::string(kStillListedLine);
    case ListedBecause::refused: return std::string(kStillListedRefusedLine);
    case ListedBecause::keyringLocked: return std::string(kStillListedKeyringLine);
    case ListedBecause::otherServer: {
      // The sentence names the other server by host and port when its origin splits as an address,
      // else by the origin text as stored.
      const auto server = splitURL(device.origin);
      return std::string(kStillListedOtherServerLine) + (server ? server->hostAndPort() : device.origin) +
             std::string(kStillListedOtherServerEnd);
    }
  }
  // Reached only for a value outside the four cases above; it falls back to the plain sentence.
  return std::string(kStillListedLine);
}

std::optional<StillListedNotice> stillListedNotice(const AppModel& model) {
  const auto& device = model.deviceStillListed.get();
  const auto page = model.devicesPageURL();
  if (!device || !page) return std::nullopt;
  return StillListedNotice{stillListedLine(*device), std::string(kOpenDevicesPageTitle), *page,
                           std::string(kDismissStillListedTitle)};
}

}  // namespace bv
