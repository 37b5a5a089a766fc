// Every test of this binary runs on an Xvfb display of its own, with GTK
// started on it and the user's folders in a temporary place.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "support/temp_dir.h"
#include "support/xvfb_server.h"

namespace bv::test {
namespace {

class GuiEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    for (const auto& [variable, folder] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"},
                                           std::pair{"XDG_CONFIG_HOME", "config"}}) {
      std::filesystem::create_directories(home_->path() / folder);
      setenv(variable, (home_->path() / folder).c_str(), 1);
    }
    setenv("NO_AT_BRIDGE", "1", 1);
    // Tests only: the engine's sandbox refuses to run as root in some
    // containers; the app itself never sets this.
    if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    display_ = std::make_unique<XvfbServer>();
    setenv("DISPLAY", display_->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK cannot open display " << display_->display();
  }

  void TearDown() override {
    display_.reset();
    home_.reset();
  }

 private:
  std::unique_ptr<TempDir> home_;
  std::unique_ptr<XvfbServer> display_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
}  // namespace bv::test
