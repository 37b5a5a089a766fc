#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/model/app/app_model.h"

namespace bv {

// What the tray panel and the main window offer while the user is signed in
// and this computer is not paired: "Pair this Mac…", which asks the model to
// pair with the current workspace whether or not pairing was offered there
// before, and under it the last attempt's failure until the next attempt.
struct PairingRow {
  bool visible = false;
  // Off without a workspace on screen, and while the browser approval or
  // the exchange is under way.
  bool enabled = false;
  std::optional<std::string> failure;
  bool operator==(const PairingRow&) const = default;
};

inline constexpr std::string_view kPairThisMacTitle = "Pair this Mac…";
inline constexpr std::string_view kPairThisMacLabel = "Pair this Mac";

// `paired` is the runner controller's published state.
PairingRow pairingRow(const AppModel& model, bool paired);

// The row as the main window's bar and the tray panel offer it: hidden
// while a pairing runs, which the start screen and the browser already
// show, so that nothing invites a second one.
PairingRow offeredPairingRow(const AppModel& model, bool paired);

}  // namespace bv
