#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "app/model/shell/file_intake.h"
#include "core/log/log.h"
#include "evidence/local_file_intake.h"

namespace bv {

// Files opened with the app go to the local evidence intake, once the app
// has made it; before that they are logged and dropped. They were handed in
// in another program (a script, a file manager, `brivanta FILE`), where the
// user may type on: the review takes no keyboard for them.
class EvidenceFileIntake final : public FileIntake {
 public:
  std::shared_ptr<LocalFileIntake> intake;

  void enqueue(const std::vector<std::filesystem::path>& files) override {
    if (intake) {
      intake->enqueue(files, {}, LocalEvidenceCenter::HandedIn::elsewhere);
      return;
    }
    for (const auto& file : files) {
      log::warning(log::domain::app, "a file opened before the app was ready was ignored: " + file.string());
    }
  }
};

}  // namespace bv
