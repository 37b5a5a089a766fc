#include "mac_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace bv::test {

MacPermission FakeEvents::permission(MacEventEntity entity) {
  return entity == MacEventEntity::event ? eventPermission : reminderPermission;
}

bool FakeEvents::requestAccess(MacEventEntity entity, std::stop_token) {
  ++accessRequests;
  if (grantOnRequest) (entity == MacEventEntity::event ? eventPermission : reminderPermission) = MacPermission::granted;
  return grantOnRequest;
}

std::vector<MacEventRecord> FakeEvents::events(Date from, Date to, const std::set<std::string>& calendarIDs) {
  lastQuery = calendarIDs;
  std::vector<MacEventRecord> out;
  for (const auto& record : stored) {
    if (record.start < to && record.end > from) out.push_back(record);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  return out;
}

void FakeEvents::saveReminder(const MacReminderDraft& draft, const std::string& listID) {
  saved.emplace_back(draft, listID);
}

void FakeNotifier::post(const std::string& title, const std::string& body) {
  if (failPost) throw MacCapabilityError::failed("The desktop couldn't post the notification: refused.");
  posted.emplace_back(title, body);
}

bool FakeOpener::openURL(const std::string& uri) {
  if (during) during();
  opened.push_back(uri);
  return answer;
}

MacFixture::MacFixture() {
  store->setCommandApprovalPrompter(prompter);
  preferences = std::make_shared<MacCapabilityStore>(defaults);
  shortcutsFolder = temp.path() / "Shortcuts";
  std::filesystem::create_directories(shortcutsFolder);
  mac = std::make_shared<MacCapabilityExecutor>(MacCapabilityExecutor::Collaborators{
      .store = store,
      .preferences = preferences,
      .search = std::make_shared<FolderNameSearch>(monotonic),
      .shortcuts = std::make_shared<ShortcutsFolder>(shortcutsFolder, std::make_shared<MacSystemProcessRunner>()),
      .events = events,
      .notifier = notifier,
      .opener = opener,
      .rateLimiter = std::make_shared<MacRateLimiter>(5, 600, monotonic),
      .clock = now,
      .timeZone = [this] { return timeZone; },
  });
}

JSONValue MacFixture::run(LocalToolName tool, ToolInput input) { return mac->execute(tool, input, {}); }

std::string MacFixture::error(LocalToolName tool, ToolInput input) {
  try {
    const JSONValue result = mac->execute(tool, input, {});
    ADD_FAILURE() << rawValue(tool) << " succeeded: " << toJSONText(result);
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return {};
}

void MacFixture::writeShortcut(const std::string& name, const std::string& script) {
  const auto path = shortcutsFolder / name;
  std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
  ::chmod(path.c_str(), 0700);
}

}  // namespace bv::test
