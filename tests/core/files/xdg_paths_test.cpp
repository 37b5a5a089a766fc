/*
 * Tests the XDG path helpers. The home folder comes from the password database entry for the real
 * user id, not from HOME, and stateHome stays under it even when XDG_STATE_HOME is set. configHome
 * and dataHome use their variable only when it holds an absolute path, and otherwise fall back to
 * ~/.config and ~/.local/share. applicationSupportDirectory is "Brivanta" under dataHome.
 * ScopedEnv puts each variable back as it was when the scope ends.
 */
#include "core/files/xdg_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied into a string, because setenv or unsetenv may invalidate the pointer
    // getenv returned.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; every use here passes a string
  // literal.
  const char* name_;
  std::optional<std::string> previous_;
};

fs::path passwordHome() {
  const passwd* entry = ::getpwuid(::getuid());
  // No entry gives an empty path, which the tests assert against before use.
  return entry ? fs::path(entry->pw_dir) : fs::path();
}

TEST(XdgPaths, HomeComesFromThePasswordDatabaseNotTheEnvironment) {
  const fs::path home = passwordHome();
  ASSERT_FALSE(home.empty());
  ScopedEnv fakeHome("HOME", "/somewhere/else");
  ScopedEnv state("XDG_STATE_HOME", "/elsewhere/state");
  EXPECT_EQ(bv::homeDirectory(), home);
  EXPECT_EQ(bv::stateHome(), home / ".local" / "state");
}

TEST(XdgPaths, HonoursOnlyAbsoluteXdgValues) {
  const fs::path home = passwordHome();
  struct Case {
    std::optional<std::string> value;
    bool used;
  };
  const Case cases[] = {
      {std::nullopt, false}, {"", false}, {"relative/dir", false}, {"./dot", false}, {"/abs/xdg", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    ScopedEnv config("XDG_CONFIG_HOME", c.value);
    ScopedEnv data("XDG_DATA_HOME", c.value);
    // For "/abs/xdg" both homes are "/abs/xdg" and the support folder is "/abs/xdg/Brivanta"; for
    // "relative/dir" they are home/.config, home/.local/share and home/.local/share/Brivanta.
    const fs::path expectedConfig = c.used ? fs::path(*c.value) : home / ".config";
    const fs::path expectedData = c.used ? fs::path(*c.value) : home / ".local" / "share";
    EXPECT_EQ(bv::configHome(), expectedConfig);
    EXPECT_EQ(bv::dataHome(), expectedData);
    EXPECT_EQ(bv::applicationSupportDirectory(), expectedData / "Brivanta");
  }
}

}  // namespace
