#include "platform/linux/secret/keychain_key_store.h"

#include <libsecret/secret.h>

#include <cstring>
#include <memory>
#include <utility>

#include "api/identity/key_store_error.h"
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
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

constexpr const char* kLockedDetail =
    "the keyring that holds it is locked and was not unlocked: its prompt was dismissed or could not be shown";
constexpr const char* kNewKeyringLabel = "Default keyring";
constexpr const char* kNotCreatedDetail =
    "no keyring is the default one, and none was made to keep it in: the prompt for a new keyring was dismissed or "
    "could not be shown";

glib::HashTablePtr attributes(const std::string& service, const char* account) {
  glib::HashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), g_strdup(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), g_strdup(account));
  return table;
}

[[noreturn]] void throwLocked() { throw KeyStoreError::keyringLocked(kLockedDetail); }

[[noreturn]] void throwServiceError(const glib::ErrorPtr& error) {
  if (g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) throwLocked();
  throw KeyStoreError::unexpectedStatus(static_cast<std::int32_t>(error->code),
                                        std::string(g_quark_to_string(error->domain)) + ": " + error->message);
}

// The process's connection to the Secret Service, with a session for secrets.
glib::ObjectPtr<SecretService> secretService() {
  glib::ErrorPtr error;
  glib::ObjectPtr<SecretService> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, glib::out(error)));
  if (error) throwServiceError(error);
  if (!service) throw KeyStoreError::unexpectedStatus(0, "the Secret Service could not be reached");
  return service;
}

// The default keyring, unlocked (which may prompt); none when there is no
// default keyring. A locked keyring may hide its items from a search
// altogether, so it is unlocked before any search, and one that stays
// locked fails the call.
glib::ObjectPtr<SecretCollection> unlockedDefaultKeyring(SecretService* service) {
  glib::ErrorPtr error;
  glib::ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, glib::out(error)));
  if (error) throwServiceError(error);
  if (!collection) return collection;
  GList* objects = g_list_append(nullptr, collection.get());
  const gint unlocked = secret_service_unlock_sync(service, objects, nullptr, nullptr, glib::out(error));
  g_list_free(objects);
  if (error) throwServiceError(error);
  if (unlocked < 1) throwLocked();
  return collection;
}

// Makes the default keyring; the service asks the user for its password.
// Refusing that prompt fails the call.
void createDefaultKeyring(SecretService* service) {
  glib::ErrorPtr error;
  glib::ObjectPtr<SecretCollection> made(secret_collection_create_sync(
      service, kNewKeyringLabel, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE, nullptr, glib::out(error)));
  if (made) return;
  // A dismissed prompt ends in the service's complaint about the empty path
  // it answers with: the cause is the prompt, the complaint only follows.
  std::string detail = kNotCreatedDetail;
  if (error) detail += std::string(" (") + error->message + ")";
  throw KeyStoreError::noKeyring(detail);
}

// The items of one account, unlocked where the service lets it (which may
// prompt). An item that stays locked is still listed.
glib::ObjectListPtr search(SecretService* service, const std::string& serviceName, const char* account,
                           SecretSearchFlags flags) {
  glib::ErrorPtr error;
  const auto query = attributes(serviceName, account);
  glib::ObjectListPtr items(secret_service_search_sync(service, genericPassword(), query.get(),
                                                       static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_UNLOCK),
                                                       nullptr, glib::out(error)));
  if (error) throwServiceError(error);
  return items;
}

}  // namespace

KeychainKeyStore::KeychainKeyStore(std::string service) : service_(std::move(service)) {}

std::optional<std::string> KeychainKeyStore::load(const char* account) const {
  const auto service = secretService();
  unlockedDefaultKeyring(service.get());
  const auto items = search(service.get(), service_, account, SECRET_SEARCH_LOAD_SECRETS);
  if (!items) return std::nullopt;
  // Without its secret the item is still locked: reading it as absent would
  // let a new key replace it.
  SecretValuePtr value(secret_item_get_secret(SECRET_ITEM(items.get()->data)));
  if (!value) throwLocked();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  if (!bytes) throw KeyStoreError::corruptData();
  return std::string(bytes, length);
}

void KeychainKeyStore::save(const char* account, const char* label, std::string_view bytes) const {
  const auto service = secretService();
  // A locked default keyring is unlocked first. Without one (a new account,
  // a desktop that never made one, one deleted by hand) the service is asked
  // to make it, which shows the desktop's prompt for the new keyring's
  // password; a store into the missing alias alone only fails.
  if (!unlockedDefaultKeyring(service.get())) createDefaultKeyring(service.get());
  const auto item = attributes(service_, account);
  SecretValuePtr value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream"));
  glib::ErrorPtr error;
  // The service replaces the secret of an item with the same attributes.
  if (!secret_service_store_sync(service.get(), genericPassword(), item.get(), SECRET_COLLECTION_DEFAULT, label,
                                 value.get(), nullptr, glib::out(error))) {
    if (error) throwServiceError(error);
    throwLocked();
  }
}

void KeychainKeyStore::remove(const char* account) const {
  const auto service = secretService();
  unlockedDefaultKeyring(service.get());
  // Every matching item, locked ones included: a sign-out must not pass over
  // an item it could not reach.
  const auto items = search(service.get(), service_, account, SECRET_SEARCH_ALL);
  for (GList* at = items.get(); at; at = at->next) {
    glib::ErrorPtr error;
    if (!secret_item_delete_sync(SECRET_ITEM(at->data), nullptr, glib::out(error))) {
      if (error) throwServiceError(error);
      throwLocked();
    }
  }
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
