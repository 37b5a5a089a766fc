#include "runner/runner_status_text.h"

#include <utility>

namespace bv {

namespace {

constexpr std::pair<RunnerStatus, std::string_view> kTexts[] = {
    {RunnerStatus::stopped, "Connecting to Brivanta"},
    {RunnerStatus::notPaired, "Pairing expired"},
    {RunnerStatus::idle, "Ready"},
    {RunnerStatus::incompatible, "App update required"},
    {RunnerStatus::working, "Running on your computer"},
    {RunnerStatus::paused, "Paused on this computer"},
    {RunnerStatus::pausedRemote, "Paused from Brivanta"},
    {RunnerStatus::unreachable, "Waiting for Brivanta"},
};

}  // namespace

std::string runnerStatusText(bool isPaired, RunnerStatus status, std::string_view serverHost) {
  // A runner that lost its session (the server ended it) is unpaired at
  // once; the line keeps saying why.
  if (!isPaired) return status == RunnerStatus::notPaired ? "Pairing expired" : "Not paired";
  for (const auto& [value, text] : kTexts) {
    if (value != status) continue;
    if (status == RunnerStatus::unreachable && !serverHost.empty())
      return std::string(text) + " at " + std::string(serverHost);
    return std::string(text);
  }
  return "Not paired";
}

}  // namespace bv
