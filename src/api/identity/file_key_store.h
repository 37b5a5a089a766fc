#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/identity/key_storing.h"

namespace bv {

// The device key and session as two owner-only files ("device-key.bin",
// "device-tokens.json") in an owner-only folder. Operations on one store
// object are serialised; two objects on the same folder rely on the atomic
// replacement to keep each file whole. File errors are core/files' FileError.
class FileKeyStore final : public KeyStoring {
 public:
  // A store on exactly this folder; nothing is created until the first save.
  explicit FileKeyStore(std::filesystem::path directory);

  // The folder of a service's store:
  // <application support>/device-store/<service with "/" replaced by "_">.
  static std::filesystem::path directoryFor(std::string_view service);

  const std::filesystem::path& directory() const { return directory_; }
  // The session's file, "device-tokens.json" in the folder.
  std::filesystem::path tokensFile() const;

  std::optional<std::string> loadDeviceKey() override;
  void saveDeviceKey(std::string_view bytes) override;
  void deleteDeviceKey() override;

  std::optional<DeviceTokens> loadDeviceTokens() override;
  void saveDeviceTokens(const DeviceTokens& tokens) override;
  void deleteDeviceTokens() override;

 private:
  std::filesystem::path keyFile() const;

  std::mutex lock_;
  const std::filesystem::path directory_;
};

}  // namespace bv
