#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "core/files/unique_fd.h"

namespace bv {

// Which running copy of the app shows what, for a kept list that copies
// share but each shows only its own part of. Each copy draws an owner id at
// random and proves itself alive by holding an exclusive lock on
// "<folder>/<id>.lock" for as long as it lives (the kernel lets the lock go
// when the process ends, however it ends). The lock file goes at quit; the
// files of copies that ended without their quit steps are removed by the
// next copy to look. Blocking: off the main thread, under the list's lock.
class KeptOwner {
 public:
  // `folder`: the owners' folder beside the list; made when missing.
  explicit KeptOwner(std::filesystem::path folder);
  ~KeptOwner();
  KeptOwner(const KeptOwner&) = delete;
  KeptOwner& operator=(const KeptOwner&) = delete;

  const std::string& id() const { return id_; }
  const std::filesystem::path& folder() const { return folder_; }
  // Takes this copy's lock, once. Anything but a folder this user can make
  // files in (lockFolderUsable) at the folder's place is moved aside first,
  // once, unless a running copy holds a lock in it (see repairAt); returns
  // where it went. Throws FileError.
  std::optional<std::filesystem::path> claim(double waitSeconds, std::stop_token stop);
  // Whether the copy `owner` still runs. The lock file of one that ended is
  // removed; an owner of another form ran no copy of this app.
  bool runs(const std::string& owner) const;
  // Removes the lock files of every copy that ended.
  void removeEnded() const;
  // Lets this copy's lock go and removes its file: its part is the next
  // copy's. Part of quitting.
  void release();

  // Whether `owner` has the form of an id this class draws.
  static bool isOwnerId(const std::string& owner);

 private:
  std::filesystem::path folder_;
  std::string id_;
  UniqueFd lock_;
};

}  // namespace bv
