#pragma once

#include <stop_token>

#include "app/model/attention/attention_sources.h"

namespace bv::test {

// Counts the fetches; each one gets `answer`.
class CountingFetcher final : public InputRequestFetching {
 public:
  int fetches = 0;
  InputRequestList answer;
  InputRequestList inputRequests(std::stop_token) override {
    ++fetches;
    return answer;
  }
};

// A paired runner that is neither paused nor stopped.
class PairedAttentionRunner final : public AttentionRunner {
 public:
  bool isPaired() const override { return true; }
  bool isPausedOrStopped() const override { return false; }
  std::optional<std::string> pairedWorkspaceSlug() const override { return "acme"; }
};

}  // namespace bv::test
