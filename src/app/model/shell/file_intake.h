#pragma once

#include <filesystem>
#include <vector>

#include "core/log/log.h"

namespace bv {

// Where files the user opens with the app go: the local evidence intake.
class FileIntake {
 public:
  virtual ~FileIntake() = default;
  virtual void enqueue(const std::vector<std::filesystem::path>& files) = 0;
};

// Stands where the evidence intake goes until it exists: says that the
// files were not taken.
class FileIntakeStandIn final : public FileIntake {
 public:
  void enqueue(const std::vector<std::filesystem::path>& files) override {
    for (const auto& file : files) {
      log::warning(log::domain::app, "opening files is not available in this build; ignored " + file.string());
    }
  }
};

}  // namespace bv
