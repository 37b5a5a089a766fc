#include "platform/linux/secret/keychain_key_store.h"

#include <libsecret/secret.h>

#include <cstring>
#include <memory>
#include <utility>

#include "api/key_store_error.h"
#include "platform/linux/glib/glib_ptr.h"

namespace bv {

namespace {

constexpr const char* kKeyAccount = "device-key";
constexpr const char* kTokensAccount = "device-tokens";

// A generic password: the item is found by its service and account alone.
const SecretSchema* genericPassword() {
  static const SecretSchema schema = [] {
    SecretSchema s;
    std::memset(&s, 0, sizeof s);
    s.name = "com.brivanta.mac.GenericPassword";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

glib::HashTablePtr attributes(const std::string& service, const char* account) {
  glib::HashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), g_strdup(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), g_strdup(account));
  return table;
}

[[noreturn]] void throwServiceError(const GError& error) {
  throw KeyStoreError::unexpectedStatus(static_cast<std::int32_t>(error.code),
                                        std::string(g_quark_to_string(error.domain)) + ": " + error.message);
}

}  // namespace

KeychainKeyStore::KeychainKeyStore(std::string service) : service_(std::move(service)) {}

std::optional<std::string> KeychainKeyStore::load(const char* account) const {
  glib::ErrorPtr error;
  const auto query = attributes(service_, account);
  std::unique_ptr<SecretValue, SecretValueUnref> value(
      secret_password_lookupv_binary_sync(genericPassword(), query.get(), nullptr, glib::out(error)));
  if (error) throwServiceError(*error);
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  if (!bytes) throw KeyStoreError::corruptData();
  return std::string(bytes, length);
}

void KeychainKeyStore::save(const char* account, const char* label, std::string_view bytes) const {
  glib::ErrorPtr error;
  const auto item = attributes(service_, account);
  std::unique_ptr<SecretValue, SecretValueUnref> value(
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream"));
  // The service replaces the secret of an item with the same attributes.
  if (!secret_password_storev_binary_sync(genericPassword(), item.get(), SECRET_COLLECTION_DEFAULT, label,
                                          value.get(), nullptr, glib::out(error))) {
    if (error) throwServiceError(*error);
    throw KeyStoreError::unexpectedStatus(0, "the secret service did not store the item");
  }
}

void KeychainKeyStore::remove(const char* account) const {
  glib::ErrorPtr error;
  const auto query = attributes(service_, account);
  // False without an error means there was nothing to delete.
  secret_password_clearv_sync(genericPassword(), query.get(), nullptr, glib::out(error));
  if (error) throwServiceError(*error);
}

std::optional<std::string> KeychainKeyStore::loadDeviceKey() { return load(kKeyAccount); }

void KeychainKeyStore::saveDeviceKey(std::string_view bytes) { save(kKeyAccount, "Brivanta device key", bytes); }

void KeychainKeyStore::deleteDeviceKey() { remove(kKeyAccount); }

std::optional<DeviceTokens> KeychainKeyStore::loadDeviceTokens() {
  auto bytes = load(kTokensAccount);
  if (!bytes) return std::nullopt;
  return decodeStoredDeviceTokens(*bytes);
}

void KeychainKeyStore::saveDeviceTokens(const DeviceTokens& tokens) {
  save(kTokensAccount, "Brivanta device session", encodeStoredDeviceTokens(tokens));
}

void KeychainKeyStore::deleteDeviceTokens() { remove(kTokensAccount); }

}  // namespace bv
