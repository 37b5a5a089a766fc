#pragma once

#include <gcr/gcr-base.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/identity/key_store_error.h"
#include "support/dbus/dbus_mock.h"
#include "support/dbus/dbus_test_bus.h"

namespace bv::test {

inline constexpr const char* kKeyringPassword = "test-password";

// Talks to a keyring daemon over a connection of its own, with a plain
// session for the passwords its calls carry.
class KeyringControl {
 public:
  explicit KeyringControl(const std::string& address) : bus_(connectToBus(address)) {
    if (!bus_) return;
    if (GVariant* reply = call(kService, "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")))) {
      const gchar* path = nullptr;
      g_variant_get(reply, "(v&o)", nullptr, &path);
      session_ = path;
      g_variant_unref(reply);
    }
  }
  ~KeyringControl() {
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }
  KeyringControl(const KeyringControl&) = delete;
  KeyringControl& operator=(const KeyringControl&) = delete;

  static constexpr const char* kService = "org.freedesktop.Secret.Service";
  // The daemon's own calls that take a keyring's password without a prompt.
  static constexpr const char* kInternal = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";

  // The reply, or none when the call failed (the test then fails). Takes `arguments`.
  GVariant* call(const char* interface, const char* method, GVariant* arguments) {
    if (!bus_) {
      g_variant_unref(g_variant_ref_sink(arguments));
      return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface, method,
                                    arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
      ADD_FAILURE() << method << " failed: " << error->message;
      g_error_free(error);
    }
    return reply;
  }

  // A keyring's password (the keyrings' own by default) as the secret
  // struct of this session.
  GVariant* password(const char* secret = kKeyringPassword) const {
    return g_variant_new("(o@ay@ays)", session_.c_str(), bytes(""), bytes(secret), "text/plain");
  }

  // Unlocks the keyring as another program would, with its password and
  // without a prompt.
  void unlock(const std::string& path, const char* secret = kKeyringPassword) {
    if (GVariant* reply = call(kInternal, "UnlockWithMasterPassword",
                               g_variant_new("(o@(oayays))", path.c_str(), password(secret)))) {
      g_variant_unref(reply);
    }
  }

  // Locks the default keyring and returns its path; "/" when there is none
  // (nothing is locked then).
  std::string lockDefaultKeyring() {
    const std::string path = defaultKeyring();
    if (path == "/") return path;
    GVariant* keyrings = g_variant_new_objv(std::vector<const gchar*>{path.c_str()}.data(), 1);
    if (GVariant* reply = call(kService, "Lock", g_variant_new("(@ao)", keyrings))) g_variant_unref(reply);
    return path;
  }

  // The default keyring's path; "/" for none.
  std::string defaultKeyring() {
    std::string path = "/";
    if (GVariant* reply = call(kService, "ReadAlias", g_variant_new("(s)", "default"))) {
      const gchar* found = nullptr;
      g_variant_get(reply, "(&o)", &found);
      path = found;
      g_variant_unref(reply);
    }
    return path;
  }

  void setDefaultKeyring(const std::string& path) {
    if (GVariant* reply = call(kService, "SetAlias", g_variant_new("(so)", "default", path.c_str()))) {
      g_variant_unref(reply);
    }
  }

 private:
  static GVariant* bytes(const char* text) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text, std::char_traits<char>::length(text), 1);
  }

  GDBusConnection* bus_ = nullptr;
  std::string session_;
};

// One keyring daemon on a private bus per test process; this process's
// session bus is that bus. The usual daemon has one keyring, unlocked and the
// default, and no "login" keyring to fall back on, so a keyring that is not
// the default is not made one behind a test's back; nothing on its bus can
// show a prompt, so every prompt ends dismissed. The other kind starts with
// no keyring at all, as on a new account, and its prompts go to a mock
// prompter in this process that answers as the test queues.
struct Keyring {
  enum class Kind { withDefaultKeyring, withoutKeyrings };

  const Kind kind;
  DBusTestBus bus;
  std::string prompter;
  std::unique_ptr<ChildProcess> daemon;
  bool ready = false;

  explicit Keyring(Kind k) : kind(k) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    const std::filesystem::path home = bus.scratch() / "home";
    const std::filesystem::path runtime = bus.scratch() / "run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::map<std::string, std::string> environment{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                                   {"HOME", home.string()},
                                                   {"XDG_DATA_HOME", (home / "data").string()},
                                                   {"XDG_RUNTIME_DIR", runtime.string()}};
    if (kind == Kind::withoutKeyrings) {
      prompter = gcr_mock_prompter_start();
      environment["GNOME_KEYRING_TEST_PROMPTER"] = prompter;
    }
    daemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--components=secrets"}, environment,
        std::nullopt, bus.scratch() / "children.log");
    ready = bus.waitForName("org.freedesktop.secrets", std::chrono::seconds(10)) &&
            (kind == Kind::withoutKeyrings || makeDefaultKeyring());
  }
  ~Keyring() {
    if (!prompter.empty()) gcr_mock_prompter_stop();
  }

  // Runs `step`, whose save makes the default keyring through its prompt,
  // answering that prompt with `password`. gnome-keyring-daemon cannot read
  // about one new keyring's password in 256: it derives the key that carries
  // the password from the exchange's shared secret padded to the prime's
  // length, gcr's prompter from the same secret without its leading zero
  // bytes. It then says "Cannot import an invalid key" and dismisses the
  // prompt, and the app is told the user dismissed it. Only then is the
  // prompt answered once more.
  template <class Step>
  auto answeringTheNewKeyringsPrompt(const char* password, Step step) {
    for (int attempt = 1;; ++attempt) {
      const std::size_t unreadable = unreadablePasswords();
      gcr_mock_prompter_expect_password_ok(password, nullptr);
      try {
        return step();
      } catch (const KeyStoreError& error) {
        if (error.kind() != KeyStoreError::Case::noKeyring || unreadablePasswords() == unreadable || attempt == 3) {
          throw;
        }
        std::cerr << "gnome-keyring-daemon could not read the new keyring's password (" << kUnreadable
                  << "); its prompt is answered again\n";
      }
    }
  }

  // How often the daemon could not read a password its prompter sent.
  std::size_t unreadablePasswords() const {
    const std::string log = bus.log();
    std::size_t count = 0;
    for (std::size_t at = log.find(kUnreadable); at != std::string::npos; at = log.find(kUnreadable, at + 1)) ++count;
    return count;
  }
  static constexpr const char* kUnreadable = "Cannot import an invalid key";

  // The daemon of this process when it is of `wanted` kind; none when a
  // test of the other kind started it (ctest runs each test alone).
  static Keyring* of(Kind wanted) {
    static Keyring keyring(wanted);
    return keyring.kind == wanted ? &keyring : nullptr;
  }
  static Keyring& shared() {
    static Keyring* keyring = of(Kind::withDefaultKeyring);
    if (!keyring) {
      ADD_FAILURE() << "this process's keyring daemon started without keyrings; run the test alone";
      std::abort();
    }
    return *keyring;
  }

 private:
  bool makeDefaultKeyring() {
    KeyringControl control(bus.address());
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label", g_variant_new_string("Test"));
    GVariant* reply = control.call(KeyringControl::kInternal, "CreateWithMasterPassword",
                                   g_variant_new("(a{sv}@(oayays))", &properties, control.password()));
    if (!reply) return false;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    control.setDefaultKeyring(path);
    g_variant_unref(reply);
    return control.defaultKeyring() != "/";
  }
};

// For one scope no keyring is the default, as on a desktop where none was
// ever made or chosen.
class WithoutDefaultKeyring {
 public:
  WithoutDefaultKeyring() : keyring_(control_.defaultKeyring()) { control_.setDefaultKeyring("/"); }
  ~WithoutDefaultKeyring() { control_.setDefaultKeyring(keyring_); }
  WithoutDefaultKeyring(const WithoutDefaultKeyring&) = delete;
  WithoutDefaultKeyring& operator=(const WithoutDefaultKeyring&) = delete;

 private:
  KeyringControl control_{Keyring::shared().bus.address()};
  const std::string keyring_;
};

// For one scope the default keyring is locked. Nothing on the test bus can
// show the daemon's unlock prompt, so every prompt ends dismissed; the
// daemon's own call unlocks it again with its password.
class LockedDefaultKeyring {
 public:
  LockedDefaultKeyring() : keyring_(control_.lockDefaultKeyring()) {}
  ~LockedDefaultKeyring() { control_.unlock(keyring_); }
  LockedDefaultKeyring(const LockedDefaultKeyring&) = delete;
  LockedDefaultKeyring& operator=(const LockedDefaultKeyring&) = delete;

 private:
  KeyringControl control_{Keyring::shared().bus.address()};
  const std::string keyring_;
};

}  // namespace bv::test
