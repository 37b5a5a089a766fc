#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/identity/key_storing.h"

namespace bv {

// Every store that may hold this app's secrets: the one this launch uses,
// and those an earlier launch may have used (the file store when a Secret
// Service answers). Loads and saves reach the primary store only; each
// deletion reaches every store, each tried even when another failed, and
// the first failure is passed on, so a sign-out that reports success left
// nothing behind anywhere.
class KeyStoreSet final : public KeyStoring {
 public:
  KeyStoreSet(std::unique_ptr<KeyStoring> primary, std::vector<std::unique_ptr<KeyStoring>> others);

  KeyStoring& primary() { return *primary_; }
  const std::vector<std::unique_ptr<KeyStoring>>& others() const { return others_; }

  std::optional<std::string> loadDeviceKey() override;
  void saveDeviceKey(std::string_view bytes) override;
  void deleteDeviceKey() override;

  std::optional<DeviceTokens> loadDeviceTokens() override;
  void saveDeviceTokens(const DeviceTokens& tokens) override;
  void deleteDeviceTokens() override;

 private:
  void deleteEverywhere(void (KeyStoring::*remove)());

  const std::unique_ptr<KeyStoring> primary_;
  const std::vector<std::unique_ptr<KeyStoring>> others_;
};

}  // namespace bv
