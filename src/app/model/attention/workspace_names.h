#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/input_request_records.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/subscription.h"
#include "core/settings/defaults.h"

namespace bv {

// The name the user knows a workspace by ("Beta GmbH" for "beta"), as the
// input requests of the workspace this computer is paired with give it: the
// server names a workspace nowhere else. Kept in the user defaults, so that
// a workspace paired with before is still named after a switch or a restart.
// Main thread.
class WorkspaceNames {
 public:
  WorkspaceNames(Defaults& defaults, Observable<std::vector<InputRequestItem>>& requests,
                 const Observable<std::optional<std::string>>& pairedSlug);
  WorkspaceNames(const WorkspaceNames&) = delete;
  WorkspaceNames& operator=(const WorkspaceNames&) = delete;

  // None for a workspace whose name never came.
  std::optional<std::string> name(std::string_view slug) const;

 private:
  void learn(const std::vector<InputRequestItem>& requests);

  Defaults& defaults_;
  const Observable<std::optional<std::string>>& pairedSlug_;
  Subscription following_;
};

}  // namespace bv
