#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv {

class AppModel;

// What the main window, the tray and the settings say while a workspace
// still lists a device this computer signed out of or unpaired (its revoke
// waits for the server): the sentence, and a button that opens that
// workspace's Devices page in the browser.
struct StillListedNotice {
  std::string line;
  std::string buttonTitle;
  std::string devicesPage;
  bool operator==(const StillListedNotice&) const = default;
};

inline constexpr std::string_view kStillListedLine =
    "Your workspace still lists this computer among its devices: Brivanta couldn't reach it to remove it, and "
    "tries again until it can. You can also remove it on the Devices page.";
inline constexpr std::string_view kOpenDevicesPageTitle = "Open Devices Page";
// The Devices page under a workspace's address.
inline constexpr std::string_view kDevicesPagePath = "/settings/devices";

// The notice for the model's state; none while nothing is listed.
std::optional<StillListedNotice> stillListedNotice(const AppModel& model);

}  // namespace bv
