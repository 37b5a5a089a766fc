#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/settings/icons/app_icon_store.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

class RecordingIcons final : public AppIconApplying {
 public:
  void setApplicationIcon(const std::optional<std::filesystem::path>& image) override { applied.push_back(image); }
  std::vector<std::optional<std::filesystem::path>> applied;
};

class AppIconStoreTest : public ::testing::Test {
 protected:
  AppIconStoreTest() {
    std::filesystem::create_directories(icons());
    for (const char* id : {"terracotta", "black", "ivory", "rust", "gradient"}) {
      std::ofstream(icons() / (std::string(id) + ".png")) << "png";
    }
  }
  std::filesystem::path icons() const { return dir.path() / "AppIcons"; }

  test::TempDir dir;
  ManualMainQueue queue;
  Defaults defaults{dir.path() / "defaults.json"};
  RecordingIcons applied;
};

TEST_F(AppIconStoreTest, UnknownOrMissingChoiceIsTheAppsOwnIconAndIsNotRewritten) {
  for (const std::optional<std::string>& stored :
       {std::optional<std::string>(), std::optional<std::string>("teal"), std::optional<std::string>("../black"),
        std::optional<std::string>("Black"), std::optional<std::string>("")}) {
    if (stored) defaults.setString(AppIconStore::kSelectedKey, *stored);
    AppIconStore store(defaults, queue, icons(), applied);
    EXPECT_EQ(store.selected(), "terracotta") << stored.value_or("(absent)");
    store.apply();
    EXPECT_EQ(applied.applied.back(), std::nullopt);
    EXPECT_EQ(defaults.string(AppIconStore::kSelectedKey), stored);
  }
}

// A choice reaches the launcher: the variant's sized images go into the
// user's icon theme under the desktop file's icon name, the latest choice
// last; nothing is written before a choice.
TEST_F(AppIconStoreTest, AChoiceInstallsTheLaunchersIcon) {
  for (const char* size : {"48x48", "256x256"}) {
    std::filesystem::create_directories(icons() / "hicolor" / size);
    for (const char* id : {"black", "rust"}) {
      std::ofstream(icons() / "hicolor" / size / (std::string(id) + ".png")) << id << " " << size;
    }
  }
  const auto data = dir.path() / "data";
  const auto installed = [&](const char* size) {
    std::ifstream in(data / "icons" / "hicolor" / size / "apps" / "com.brivanta.mac.png");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  {
    AppIconStore store(defaults, queue, icons(), applied, data);
    store.apply();
  }
  EXPECT_FALSE(std::filesystem::exists(data / "icons"));
  {
    AppIconStore store(defaults, queue, icons(), applied, data);
    store.choose("black");
    store.choose("rust");
  }  // the store waits for its install
  EXPECT_EQ(installed("48x48"), "rust 48x48");
  EXPECT_EQ(installed("256x256"), "rust 256x256");
}

TEST_F(AppIconStoreTest, ChoosingStoresAndApplies) {
  AppIconStore store(defaults, queue, icons(), applied);
  store.choose("black");
  EXPECT_EQ(store.selected(), "black");
  EXPECT_EQ(defaults.string(AppIconStore::kSelectedKey), "black");
  EXPECT_EQ(applied.applied.back(), icons() / "black.png");

  // Back to the first variant: the app's own icon.
  store.choose("terracotta");
  EXPECT_EQ(applied.applied.back(), std::nullopt);
  EXPECT_EQ(defaults.string(AppIconStore::kSelectedKey), "terracotta");

  // A variant whose image is missing is stored but shows the app's own icon.
  store.choose("sage");
  EXPECT_EQ(defaults.string(AppIconStore::kSelectedKey), "sage");
  EXPECT_EQ(applied.applied.back(), std::nullopt);

  // Not a variant: nothing happens, not even an apply.
  const auto count = applied.applied.size();
  for (const char* id : {"teal", "../../etc/passwd", "", "sage/../black", "black\n"}) store.choose(id);
  EXPECT_EQ(applied.applied.size(), count);
  EXPECT_EQ(store.selected(), "sage");

  // Choosing the selected variant again applies it again.
  store.choose("sage");
  EXPECT_EQ(applied.applied.size(), count + 1);

  // The next start reads the choice.
  AppIconStore next(defaults, queue, icons(), applied);
  EXPECT_EQ(next.selected(), "sage");
}

TEST_F(AppIconStoreTest, ImageFilesStayInTheFolder) {
  AppIconStore store(defaults, queue, icons(), applied);
  EXPECT_EQ(store.imageFile("rust"), icons() / "rust.png");
  EXPECT_EQ(store.imageFile("sage"), std::nullopt);
  std::ofstream(dir.path() / "secret.png") << "x";
  EXPECT_EQ(store.imageFile("../secret"), std::nullopt);
  // A folder where an image should be is no image.
  std::filesystem::create_directories(icons() / "sage.png");
  EXPECT_EQ(store.imageFile("sage"), std::nullopt);
  EXPECT_EQ(AppIconStore::variants().size(), 6u);
  EXPECT_EQ(AppIconStore::variants().front(), (AppIconStore::Variant{"terracotta", "Terracotta"}));
}

}  // namespace
}  // namespace bv
