#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/attention/attention_model.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/subscription.h"
#include "core/settings/defaults.h"

namespace bv {

// The name the user knows a workspace by ("Beta GmbH" for "beta"), as the
// input requests fetched for that workspace give it: the server names a
// workspace nowhere else. Kept in the user defaults, cut to its first 80
// characters, so that a workspace paired with before is still named after
// a switch or a restart, until the user signs out. Main thread.
class WorkspaceNames {
 public:
  static constexpr std::size_t kMaxCharacters = 80;

  WorkspaceNames(Defaults& defaults, Observable<ListedInputRequests>& listed);
  WorkspaceNames(const WorkspaceNames&) = delete;
  WorkspaceNames& operator=(const WorkspaceNames&) = delete;

  // None for a workspace whose name never came.
  std::optional<std::string> name(std::string_view slug) const;
  // Removes every name kept in `defaults`: what a sign-out leaves of the
  // workspaces is not theirs to keep.
  static void forgetAll(Defaults& defaults);

 private:
  void learn(const ListedInputRequests& listed);

  Defaults& defaults_;
  Subscription following_;
};

}  // namespace bv
