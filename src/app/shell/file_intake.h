#pragma once

#include <cstdio>
#include <filesystem>
#include <vector>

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
      std::fprintf(stderr, "Brivanta: opening files is not available in this build; ignored %s\n", file.c_str());
    }
  }
};

}  // namespace bv
