#pragma once

#include <filesystem>
#include <vector>

namespace bv {

// Where files the user opens with the app go: the local evidence intake.
class FileIntake {
 public:
  virtual ~FileIntake() = default;
  virtual void enqueue(const std::vector<std::filesystem::path>& files) = 0;
};

}  // namespace bv
