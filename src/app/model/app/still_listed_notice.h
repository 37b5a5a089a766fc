#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runner/device_revoker.h"

namespace bv {

class AppModel;

// What the main window, the tray and the settings say while a workspace
// still lists a device this computer signed out of or unpaired (its revoke
// waits for the server, the keyring or the user): the sentence, which says
// what is waited for, a button that opens that workspace's Devices page in
// the browser, and one that dismisses the notice.
struct StillListedNotice {
  std::string line;
  std::string buttonTitle;
  std::string devicesPage;
  std::string dismissTitle;
  bool operator==(const StillListedNotice&) const = default;
};

inline constexpr std::string_view kStillListedLine =
    "Your workspace still lists this computer among its devices: Brivanta couldn't reach it to remove it, and "
    "tries again until it can. You can also remove it on the Devices page.";
inline constexpr std::string_view kStillListedRefusedLine =
    "Your workspace still lists this computer among its devices: it didn't let Brivanta remove it. Remove it on the "
    "Devices page, or dismiss this notice to leave it listed.";
inline constexpr std::string_view kStillListedKeyringLine =
    "Your workspace still lists this computer among its devices: Brivanta removes it once your keyring is unlocked. "
    "You can also remove it on the Devices page.";
// Followed by the other server's host, then kStillListedOtherServerEnd.
inline constexpr std::string_view kStillListedOtherServerLine = "Your workspace at ";
inline constexpr std::string_view kStillListedOtherServerEnd =
    " still lists this computer among its devices: Brivanta removes it when it connects to that server again. You "
    "can also remove it on the Devices page.";
inline constexpr std::string_view kOpenDevicesPageTitle = "Open Devices Page";
inline constexpr std::string_view kDismissStillListedTitle = "Dismiss";
// The Devices page under a workspace's address.
inline constexpr std::string_view kDevicesPagePath = "/settings/devices";

// What the notice says for a device still listed.
std::string stillListedLine(const ListedDevice& device);
// The notice for the model's state; none while nothing is listed.
std::optional<StillListedNotice> stillListedNotice(const AppModel& model);

}  // namespace bv
