// The Screenshot portal as the app asks it, against a portal of the test's
// own on a private bus: a request is bounded in time, ends when its portal
// leaves the bus, and a later capture asks anew.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "evidence/local_file_error.h"
#include "platform/linux/portal/portal_screen_capture.h"
#include "support/dbus/dbus_test_bus.h"
#include "support/gtk/main_loop.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

class ScreenshotPortal : public testing::Test {
 protected:
  ScreenshotPortal() {
    std::ofstream(dir.path() / "picture.png", std::ios::binary) << "picture";
    ::unsetenv("XDG_CURRENT_DESKTOP");
  }

  // A portal that answers with the picture, or never.
  void startPortal(const char* mode) {
    portal.emplace(
        std::vector<std::string>{"/usr/bin/python3",
                                 std::string(BV_SOURCE_DIR) + "/tests/platform/linux/portal/screenshot_portal.py", mode,
                                 (dir.path() / "picture.png").string(), calls.string()},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, std::nullopt,
        dir.path() / "portal.log");
    ASSERT_TRUE(bus.waitForName("org.freedesktop.portal.Desktop", 30s)) << bus.log();
  }

  // One pick: how it ended, and the sentence it ended with.
  struct Pick {
    std::string end;
    std::string why;
  };
  std::optional<Pick> pick;
  void presentPicker(PortalScreenCapture& platform) {
    pick.reset();
    platform.presentPicker({
        .picked =
            [this](ScreenTarget) {
              pick = Pick{"picked", {}};
            },
        .cancelled =
            [this] {
              pick = Pick{"cancelled", {}};
            },
        .failed =
            [this](std::string why) {
              pick = Pick{"failed", std::move(why)};
            },
        .declined =
            [this](std::string why) {
              pick = Pick{"declined", std::move(why)};
            },
    });
  }

  TempDir dir;
  DBusTestBus bus;
  std::filesystem::path calls = dir.path() / "calls.log";
  std::optional<ChildProcess> portal;
};

TEST_F(ScreenshotPortal, ARequestEndsAtItsLimitOrWhenThePortalGoesAndTheNextAsksAnew) {
  startPortal("silent");
  PortalScreenCapture platform([] { return nullptr; },
                               {.busAddress = bus.address(), .answerLimit = 300ms, .keepTypingOut = {}});
  presentPicker(platform);
  ASSERT_TRUE(runMainLoopUntil([&] { return pick.has_value(); }, "the unanswered request ends"));
  EXPECT_EQ(pick->end, "failed");
  EXPECT_EQ(pick->why, "the desktop\u2019s Screenshot portal did not answer within 300 ms");
  EXPECT_TRUE(runMainLoopUntil([&] { return contents(calls).find("close ") != std::string::npos; },
                               "the request is closed on the portal"))
      << contents(calls);
  EXPECT_THAT(contents(calls), testing::HasSubstr("screenshot parent= interactive=false"));

  // The portal dies while a request waits: it ends at once, not at the limit.
  PortalScreenCapture patient([] { return nullptr; },
                              {.busAddress = bus.address(), .answerLimit = 10min, .keepTypingOut = {}});
  presentPicker(patient);
  ASSERT_TRUE(runMainLoopUntil(
      [&] { return contents(calls).find("screenshot", contents(calls).find("close")) != std::string::npos; },
      "the portal is asked"))
      << contents(calls);
  portal.reset();
  ASSERT_TRUE(runMainLoopUntil([&] { return pick.has_value(); }, "the request ends with its portal"));
  EXPECT_EQ(pick->end, "failed");
  EXPECT_EQ(pick->why, "the desktop\u2019s Screenshot portal stopped before it answered");

  // It comes back: the next capture asks it, and its picture is read and removed.
  startPortal("answer");
  presentPicker(patient);
  ASSERT_TRUE(runMainLoopUntil([&] { return pick.has_value(); }, "the portal that came back answers"));
  ASSERT_EQ(pick->end, "picked") << pick->why;
  const auto shot = patient.capture({})(std::stop_token());
  ASSERT_TRUE(std::holds_alternative<EncodedPicture>(shot));
  EXPECT_EQ(std::get<EncodedPicture>(shot).bytes, "picture");
  const auto log = contents(calls);
  const auto answered = log.rfind("answered ");
  ASSERT_NE(answered, std::string::npos) << log;
  const std::string copy = log.substr(answered + 9, log.find('\n', answered) - answered - 9);
  EXPECT_FALSE(std::filesystem::exists(copy)) << copy;
}

}  // namespace

// The portal's picture is read once, never through a link, only when it is
// the user's regular file within the size, and removed from a temporary
// folder on every path, failures included, but only while it is still the
// file that was opened.
TEST(PortalPicture, IsCheckedBeforeItIsReadAndRemovedFromATemporaryFolderOnEveryPath) {
  TempDir kept;
  const auto temporary = [](const std::string& bytes) {
    char name[] = "/tmp/bv-portal-picture-XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return std::filesystem::path(name);
  };
  const auto uri = [](const std::filesystem::path& file) { return "file://" + file.string(); };

  const auto read = temporary("picture");
  EXPECT_EQ(takePortalPicture(uri(read), 100).bytes, "picture");
  EXPECT_FALSE(std::filesystem::exists(read)) << "the temporary copy is removed once read";

  const auto large = temporary(std::string(101, 'x'));
  EXPECT_THROW(takePortalPicture(uri(large), 100), LocalFileError);
  EXPECT_FALSE(std::filesystem::exists(large)) << "a copy too large to read is removed too";

  const auto saved = kept.path() / "Screenshot.png";
  std::ofstream(saved, std::ios::binary) << "picture";
  EXPECT_EQ(takePortalPicture(uri(saved), 100).bytes, "picture");
  EXPECT_TRUE(std::filesystem::exists(saved)) << "a picture saved among the user's files stays";

  // Not read, and nothing is removed in their place: a link, a folder, no
  // local file, no file.
  const auto link = temporary("");
  std::filesystem::remove(link);
  std::filesystem::create_symlink(saved, link);
  const auto folder = temporary("");
  std::filesystem::remove(folder);
  std::filesystem::create_directory(folder);
  for (const std::string& given :
       {uri(link), uri(folder), std::string("https://example.com/a.png"), uri(kept.path() / "missing.png")}) {
    EXPECT_THROW(takePortalPicture(given, 100), LocalFileError) << given;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link) && std::filesystem::exists(saved));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  std::filesystem::remove(link);
  std::filesystem::remove(folder);
}

}  // namespace bv::test
