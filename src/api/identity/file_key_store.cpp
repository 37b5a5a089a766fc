/*
 * Keeps the device key and the encoded session as two files in one folder, and every method holds
 * the store's mutex while it touches its file. Loads report a missing file as none, saves replace
 * the file atomically with mode 0600, and deletes accept a file that is already gone.
 */
#include "api/identity/file_key_store.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/files/atomic_write.h"
#include "core/files/file_error.h"
#include "core/files/read_file.h"
#include "core/files/xdg_paths.h"

namespace bv {

namespace {

void removeIfExists(const std::filesystem::path& file) {
  // ENOENT counts as success, so deleting twice works. Any other unlink failure throws a FileError
  // that names the file.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw FileError::fromErrno("remove", file, errno);
}

}  // namespace

FileKeyStore::FileKeyStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path FileKeyStore::directoryFor(std::string_view service) {
  std::string folder(service);
  for (char& c : folder) {
    // For example, service "a/b" gives folder "a_b", so the service always stays a single path
    // component.
    if (c == '/') c = '_';
  }
  return applicationSupportDirectory() / "device-store" / folder;
}

std::filesystem::path FileKeyStore::keyFile() const { return directory_ / "device-key.bin"; }

std::filesystem::path FileKeyStore::tokensFile() const { return directory_ / "device-tokens.json"; }

std::optional<std::string> FileKeyStore::loadDeviceKey() {
  std::lock_guard guard(lock_);
  return readFileIfExists(keyFile());
}

// Missing folders are created with mode 0700 and the file is replaced in one
// step, ending with mode 0600 whatever it had before.
void FileKeyStore::saveDeviceKey(std::string_view bytes) {
  std::lock_guard guard(lock_);
  writeFileAtomically(keyFile(), bytes, 0600);
}

void FileKeyStore::deleteDeviceKey() {
  std::lock_guard guard(lock_);
  removeIfExists(keyFile());
}

std::optional<DeviceTokens> FileKeyStore::loadDeviceTokens() {
  std::lock_guard guard(lock_);
  auto bytes = readFileIfExists(tokensFile());
  // A missing file means no session; only bytes that exist are decoded.
  if (!bytes) return std::nullopt;
  return decodeStoredDeviceTokens(*bytes);
}

void FileKeyStore::saveDeviceTokens(const DeviceTokens& tokens) {
  std::lock_guard guard(lock_);
  writeFileAtomically(tokensFile(), encodeStoredDeviceTokens(tokens), 0600);
}

void FileKeyStore::deleteDeviceTokens() {
  std::lock_guard guard(lock_);
  removeIfExists(tokensFile());
}

}  // namespace bv
