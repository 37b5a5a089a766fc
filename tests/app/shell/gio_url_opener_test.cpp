// The open tool through GIO's real launch, with a handler of the test's own
// registered for PDF files and https links under temporary XDG folders.
// Under CTest each test runs in a process of its own, so GLib reads the
// folders set here.

#include "app/shell/gio_url_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "app/shell/mac_capability_adapters.h"
#include "core/settings/defaults.h"
#include "localtools/desktop/mac_capability_executor.h"
#include "platform/linux/glib/glib_ptr.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

class Approving final : public CommandApprovalPrompting {
 public:
  LocalCommandApprovalDecision promptForCommand(const LocalCommandApprovalRequest&) override {
    return LocalCommandApprovalDecision::allowOnce;
  }
};

// A desktop where one program, which writes down every address it is given,
// is the default for PDF files and for https links.
class RecordingHandler {
 public:
  RecordingHandler() {
    const fs::path data = temp_.path() / "data";
    const fs::path config = temp_.path() / "config";
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    const fs::path script = temp_.path() / "record";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(data / "applications" / "bv-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string()
        << " %u\nMimeType=application/pdf;x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\napplication/pdf=bv-recorder.desktop\nx-scheme-handler/https=bv-recorder.desktop\n";
    set("XDG_DATA_HOME", data.string());
    set("XDG_CONFIG_HOME", config.string());
  }

  ~RecordingHandler() {
    for (const auto& [name, value] : saved_) {
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
  }
  RecordingHandler(const RecordingHandler&) = delete;
  RecordingHandler& operator=(const RecordingHandler&) = delete;

  // Sets a variable for the test's length.
  void set(const std::string& name, const std::string& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  // Each address the handler was started with, once it has written as many.
  std::vector<std::string> opened(std::size_t count) const {
    std::vector<std::string> lines;
    test::eventually([&] {
      lines.clear();
      std::ifstream in(log_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines.size() >= count;
    });
    return lines;
  }

  const fs::path& folder() const { return temp_.path(); }

  // GLib reads the folders once a process: an earlier test in this process
  // may have made it read others.
  bool folderSeenByGLib() const {
    return g_get_user_data_dir() == (temp_.path() / "data").string() &&
           g_get_user_config_dir() == (temp_.path() / "config").string();
  }

 private:
  test::TempDir temp_;
  fs::path log_ = temp_.path() / "opened.txt";
  std::map<std::string, std::optional<std::string>> saved_;
};

// The open tool over one approved folder, opening through GIO.
class OpenTool {
 public:
  OpenTool(const fs::path& folder, const std::string& name, const fs::path& settings)
      : defaults_(settings / "defaults.json"),
        store_(std::make_shared<LocalWorkspaceStore>(defaults_, queue_, clock_)),
        mac_(MacCapabilityExecutor::Collaborators{
            .store = store_,
            .preferences = std::make_shared<MacCapabilityStore>(defaults_),
            .search = nullptr,
            .shortcuts = nullptr,
            .events = nullptr,
            .notifier = nullptr,
            .opener = std::make_shared<UrlMacOpener>(std::make_shared<GioUrlOpener>()),
            .rateLimiter = nullptr,
            .clock = nullptr,
            .timeZone = nullptr,
        }) {
    store_->setCommandApprovalPrompter(std::make_shared<Approving>());
    store_->addFolder(folder, name, false);
  }

  JSONValue open(const ToolInput& input) { return mac_.execute(LocalToolName::mac_open, input, {}); }

 private:
  ManualMainQueue queue_;
  FakeClock clock_{std::chrono::sys_days{std::chrono::year{2026} / 12 / 1}};
  Defaults defaults_;
  std::shared_ptr<LocalWorkspaceStore> store_;
  MacCapabilityExecutor mac_;
};

TEST(MacOpenThroughGio, TheDefaultHandlerGetsTheApprovedFileAndTheLink) {
  RecordingHandler handler;
  if (!handler.folderSeenByGLib()) GTEST_SKIP() << "GLib read its folders before this test; run it alone (CTest does)";
  const fs::path folder = handler.folder() / "Reports 2026";
  fs::create_directories(folder);
  std::ofstream(folder / "Q4 plan #1.pdf") << "%PDF-1.4\n%%EOF\n";
  OpenTool tool(folder, "Reports", handler.folder());

  tool.open({{"scopeId", "Reports"}, {"relativePath", "Q4 plan #1.pdf"}});
  tool.open({{"url", "https://example.com/a?b=c#d"}});
  const auto opened = handler.opened(2);
  ASSERT_EQ(opened.size(), 2u);
  // GIO hands a local file over as its path or as its file: address.
  glib::CharsPtr path(g_filename_from_uri(opened[0].c_str(), nullptr, nullptr));
  EXPECT_EQ(path ? std::string(path.get()) : opened[0], fs::canonical(folder / "Q4 plan #1.pdf").string());
  EXPECT_EQ(opened[1], "https://example.com/a?b=c#d");
}

TEST(MacOpenThroughGio, WithoutAHandlerNothingOpensAndTheToolSaysSo) {
  RecordingHandler handler;
  if (!handler.folderSeenByGLib()) GTEST_SKIP() << "GLib read its folders before this test; run it alone (CTest does)";
  const fs::path folder = handler.folder() / "files";
  fs::create_directories(folder);
  // No program is registered for this type, here or in the system's folders.
  std::ofstream(folder / "song.mp3") << "ID3";
  handler.set("XDG_DATA_DIRS", (handler.folder() / "no-system-handlers").string());
  OpenTool tool(folder, "Files", handler.folder());
  try {
    tool.open({{"scopeId", "Files"}, {"relativePath", "song.mp3"}});
    ADD_FAILURE() << "opened without a handler";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "The desktop couldn't open that file.");
  }
}

}  // namespace
}  // namespace bv
