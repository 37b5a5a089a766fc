#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../local_folder_fixture.h"
#include "localtools/desktop/folder_name_search.h"
#include "localtools/desktop/mac_capability_error.h"
#include "localtools/desktop/mac_capability_executor.h"
#include "localtools/desktop/mac_system_process_runner.h"
#include "localtools/desktop/shortcuts_folder.h"
#include "support/fake_clock.h"
#include "support/fake_monotonic_clock.h"

namespace bv::test {

// Calendars, events and reminder lists held in memory.
class FakeEvents : public MacEventStoring {
 public:
  MacPermission permission(MacEventEntity entity) override;
  bool requestAccess(MacEventEntity entity, std::stop_token stop) override;
  std::vector<MacCalendarInfo> eventCalendars() override { return calendars; }
  std::vector<MacEventRecord> events(Date from, Date to, const std::set<std::string>& calendarIDs) override;
  std::vector<MacCalendarInfo> reminderLists() override { return lists; }
  std::optional<MacCalendarInfo> defaultReminderList() override { return defaultList; }
  void saveReminder(const MacReminderDraft& draft, const std::string& listID) override;

  MacPermission eventPermission = MacPermission::granted;
  MacPermission reminderPermission = MacPermission::granted;
  bool grantOnRequest = true;
  int accessRequests = 0;
  std::vector<MacCalendarInfo> calendars;
  std::vector<MacEventRecord> stored;
  std::vector<MacCalendarInfo> lists;
  std::optional<MacCalendarInfo> defaultList;
  std::vector<std::pair<MacReminderDraft, std::string>> saved;
  std::optional<std::set<std::string>> lastQuery;
};

class FakeNotifier : public MacNotifying {
 public:
  MacPermission permission() override { return state; }
  bool requestAuthorization() override {
    ++authorizationRequests;
    return grantOnRequest;
  }
  void post(const std::string& title, const std::string& body) override;

  MacPermission state = MacPermission::granted;
  bool grantOnRequest = false;
  int authorizationRequests = 0;
  bool failPost = false;
  std::vector<std::pair<std::string, std::string>> posted;
};

class FakeOpener : public MacOpening {
 public:
  bool openURL(const std::string& uri) override;
  bool answer = true;
  std::vector<std::string> opened;
  // Runs before the answer, as if the desktop took time to open it.
  std::function<void()> during;
};

// An approved folder with the Mac tools over fakes, real shortcuts in a
// folder of their own and the folder search.
class MacFixture : public LocalFolderFixture {
 public:
  MacFixture();

  JSONValue run(LocalToolName tool, ToolInput input = {});
  std::string error(LocalToolName tool, ToolInput input = {});

  // Writes an executable shortcut script.
  void writeShortcut(const std::string& name, const std::string& script);
  void enable(MacCapability capability, bool on = true) { preferences->setEnabled(capability, on); }

  std::shared_ptr<FakeCommandPrompter> prompter =
      std::make_shared<FakeCommandPrompter>(LocalCommandApprovalDecision::allowOnce);
  std::shared_ptr<MacCapabilityStore> preferences;
  std::shared_ptr<FakeEvents> events = std::make_shared<FakeEvents>();
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  FakeMonotonicClock monotonic;
  std::shared_ptr<FakeClock> now =
      std::make_shared<FakeClock>(std::chrono::sys_days{std::chrono::year{2026} / 12 / 1} + std::chrono::hours{8});
  std::filesystem::path shortcutsFolder;
  std::shared_ptr<MacCapabilityExecutor> mac;
  std::string timeZone = "Europe/Berlin";
};

}  // namespace bv::test
