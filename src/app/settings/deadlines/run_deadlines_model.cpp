#include "app/settings/deadlines/run_deadlines_model.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>
#include <variant>

#include "app/model/notifications/run_page.h"
#include "app/model/prompts/approval_prompt_text.h"
#include "core/concurrency/cancelled.h"
#include "core/concurrency/main_thread.h"
#include "core/crypto/sha256.h"
#include "core/log/log.h"
#include "core/time/iso8601.h"
#include "core/time/local_date_text.h"

namespace bv {

namespace {

// What a row says once its deadline is in `calendar`, named where known.
std::string addedText(const std::string& calendar) {
  if (calendar.empty()) return std::string(RunDeadlinesModel::kAdded);
  return "Added to \u201C" + visiblePromptText(calendar) + "\u201D";
}

}  // namespace

std::shared_ptr<RunDeadlinesModel> RunDeadlinesModel::create(Parts parts) {
  assertOnMainThread();
  std::shared_ptr<RunDeadlinesModel> model(new RunDeadlinesModel(std::move(parts)));
  model->start();
  return model;
}

RunDeadlinesModel::RunDeadlinesModel(Parts parts) : parts_(std::move(parts)), contentChanges_(parts_.queue, {}) {
  if (!parts_.formatDate) parts_.formatDate = [](Date date) { return localDateTimeText(date); };
  runs_ = parts_.inbox.targets().get();
  loadFailed_ = parts_.inbox.targetsLoadFailed().get();
  locked_ = parts_.isLocked && parts_.isLocked();
  keyringWaits_ = parts_.keyringWaits && parts_.keyringWaits();
  signedIn_ = !parts_.isSignedIn || parts_.isSignedIn();
  paired_ = parts_.isPaired();
  readable_ = readableNow();
  update();
}

void RunDeadlinesModel::start() {
  runsSubscription_ = parts_.inbox.targets().subscribe([weak = weak_from_this()](const auto& runs) {
    if (auto self = weak.lock()) {
      self->runsChanged(runs);
      self->update();
      if (self->shown_) self->pass();
    }
  });
  failedSubscription_ = parts_.inbox.targetsLoadFailed().subscribe([weak = weak_from_this()](bool failed) {
    if (auto self = weak.lock()) {
      self->loadFailed_ = failed;
      self->update();
    }
  });
  if (parts_.followAccount) {
    accountSubscriptions_ = parts_.followAccount([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->accountChanged();
    });
  }
  if (parts_.whenServerBack) {
    serverBack_ = parts_.whenServerBack([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->serverIsBack();
    });
  }
}

bool RunDeadlinesModel::readableNow() const { return signedIn_ && paired_ && !locked_; }

void RunDeadlinesModel::accountChanged() {
  const bool wasReadable = readable_;
  locked_ = parts_.isLocked && parts_.isLocked();
  keyringWaits_ = parts_.keyringWaits && parts_.keyringWaits();
  signedIn_ = !parts_.isSignedIn || parts_.isSignedIn();
  paired_ = parts_.isPaired();
  readable_ = readableNow();
  // Paired or unlocked while on screen: the runs are loaded as when the
  // section came on screen, never only when it opens again.
  if (shown_ && readable_ && !wasReadable) {
    parts_.inbox.loadTargets();
    pass();
  }
  update();
}

void RunDeadlinesModel::serverIsBack() {
  if (!shown_ || !readable_) return;
  // What failed while the server was away is asked again at once: a failed
  // list of runs, and the deadlines a pass could not read.
  if (loadFailed_) parts_.inbox.loadTargets();
  pass();
}

void RunDeadlinesModel::runsChanged(const std::vector<InputRequestItem>& runs) {
  runs_ = runs;
  // Only what belongs to the listed runs stays: after a sign-out, nothing of
  // the workspace's runs.
  const auto listed = [&](const std::string& runId) {
    return std::any_of(runs_.begin(), runs_.end(), [&](const auto& run) { return run.runId == runId; });
  };
  std::erase_if(deadlines_, [&](const auto& entry) { return !listed(entry.first); });
  std::erase_if(added_, [&](const auto& entry) { return !listed(entry.first); });
  if (runs_.empty()) calendarError_.reset();
  checked_ = false;
}

void RunDeadlinesModel::load() {
  assertOnMainThread();
  shown_ = true;
  // The runs come only from a load: without one the section would wait for
  // a browser capture to bring them.
  if (parts_.isPaired() && !locked_) parts_.inbox.loadTargets();
  pass();
  loadCalendars();
}

void RunDeadlinesModel::cameForward() {
  assertOnMainThread();
  if (!shown_) return;
  pass();
  loadCalendars();
}

void RunDeadlinesModel::hidden() {
  assertOnMainThread();
  shown_ = false;
  if (calendarsRetry_) calendarsRetry_->cancel();
  calendarsRetry_.reset();
}

void RunDeadlinesModel::loadCalendars() {
  if (!parts_.calendars) return;
  if (calendarsRetry_) calendarsRetry_->cancel();
  calendarsRetry_.reset();
  runThenDeliver(
      offMain(), calendarListing_, weak_from_this(), "listing the calendars for deadlines",
      [calendars = parts_.calendars](std::stop_token stop) { return calendars(stop); },
      [](RunDeadlinesModel& self, const Outcome<DeadlineCalendars>& outcome) {
        // A service that does not answer is said at once, not only when a
        // deadline is added.
        if (outcome.ok()) {
          // Other calendars than before: the added deadlines may be gone with one.
          const bool changed = self.calendars_ != outcome.value();
          self.calendars_ = outcome.value();
          self.calendarsFailure_.reset();
          if (changed && !self.added_.empty()) self.pass();
        } else {
          self.calendars_.reset();
          self.calendarsFailure_ = visiblePromptText(outcome.error());
          // Asked again while the user looks at it: a service started
          // meanwhile is noticed without reopening the window.
          if (self.shown_) {
            self.calendarsRetry_ = self.parts_.queue.postAfter(kCalendarsRetrySeconds, [weak = self.weak_from_this()] {
              if (auto model = weak.lock(); model && model->shown_) model->loadCalendars();
            });
          }
        }
        self.update();
      });
}

std::optional<std::string> RunDeadlinesModel::chosenCalendar() const { return parts_.defaults.string(kCalendarKey); }

void RunDeadlinesModel::chooseCalendar(const std::string& calendarId) {
  assertOnMainThread();
  if (chosenCalendar() == calendarId) return;
  parts_.defaults.setString(kCalendarKey, calendarId);
  calendarError_.reset();
  update();
}

void RunDeadlinesModel::pass() {
  if (checking_ || runs_.empty() || !parts_.isPaired()) return;
  // A run without a deadline is asked for it; one whose deadline is known
  // only has the calendars asked again whether they hold it.
  struct Wanted {
    std::string runId;
    std::optional<Date> known;
  };
  std::vector<Wanted> wanted;
  for (std::size_t i = 0; i < runs_.size() && i < kRunsPerPass; ++i) {
    const auto known = deadlines_.find(runs_[i].runId);
    if (known == deadlines_.end()) {
      wanted.push_back({runs_[i].runId, std::nullopt});
    } else if (parts_.isInCalendar) {
      wanted.push_back({runs_[i].runId, known->second});
    }
  }
  checking_ = true;
  update();
  // Each deadline shows as soon as it is found; the pass's end comes back last.
  runReportingThenDeliver<FoundDeadline>(
      offMain(), weak_from_this(), "checking the runs' deadlines",
      [fetch = parts_.fetchDeadline, isInCalendar = parts_.isInCalendar, wanted = std::move(wanted)](
          std::stop_token stop, const auto& report) {
        for (const auto& [runId, known] : wanted) {
          throwIfCancelled(stop);
          std::optional<Date> deadline = known;
          try {
            if (!deadline) {
              if (const auto text = fetch(runId, stop)) deadline = ISO8601Timestamp::date(*text);
            }
          } catch (const Cancelled&) {
            throw;
          } catch (const std::exception& error) {
            // The run shows no deadline; the pass goes on with the next.
            log::info(log::domain::settings, std::string("a run's deadline could not be read: ") + error.what());
          }
          if (!deadline) continue;
          FoundDeadline found{runId, *deadline, std::nullopt};
          try {
            if (isInCalendar) {
              found.inCalendar = isInCalendar(runDeadlineEventUID(runId, *deadline), stop);
              found.calendarAnswered = true;
            }
          } catch (const Cancelled&) {
            throw;
          } catch (const std::exception& error) {
            // The button stays offered; adding looks for the event again.
            log::info(log::domain::settings,
                      std::string("the calendar could not be searched for a run's deadline: ") + error.what());
          }
          report(std::move(found));
        }
      },
      [](RunDeadlinesModel& self, FoundDeadline found) { self.deadlineFound(found); },
      [](RunDeadlinesModel& self, const Outcome<void>&) { self.passEnded(); });
}

void RunDeadlinesModel::deadlineFound(const FoundDeadline& found) {
  deadlines_[found.runId] = found.deadline;
  if (found.inCalendar) {
    added_[found.runId] = *found.inCalendar;
  } else if (found.calendarAnswered) {
    // Deleted since, with its event or its calendar: offered again.
    added_.erase(found.runId);
  }
  update();
}

void RunDeadlinesModel::passEnded() {
  checking_ = false;
  checked_ = true;
  update();
}

std::optional<std::string> RunDeadlinesModel::runURL(const std::string& runId) const {
  for (const auto& source : {parts_.pairedWorkspaceSlug, parts_.workspaceSlug}) {
    const auto slug = source ? source() : std::nullopt;
    if (slug && !slug->empty()) return runPageURL(parts_.serverOrigin, *slug, runId);
  }
  return std::nullopt;
}

void RunDeadlinesModel::add(std::string runId) {
  assertOnMainThread();
  if (busy_) return;
  const auto deadline = deadlines_.find(runId);
  const auto run = std::find_if(runs_.begin(), runs_.end(), [&](const auto& item) { return item.runId == runId; });
  if (deadline == deadlines_.end() || run == runs_.end()) return;
  const std::optional<std::string> url = runURL(runId);
  if (!url) log::info(log::domain::settings, "a run deadline goes to the calendar without the run's address");
  RunDeadlineEvent event{runDeadlineEventUID(runId, deadline->second),
                         run->runTitle + " deadline",
                         deadline->second,
                         url,
                         std::string(kNotes),
                         chosenCalendar()};
  busy_ = true;
  calendarError_.reset();
  update();
  runThenDeliver(
      offMain(), weak_from_this(), "adding a run deadline to the calendar",
      [addToCalendar = parts_.addToCalendar, event = std::move(event)](std::stop_token stop) {
        return addToCalendar(event, stop);
      },
      [runId = std::move(runId)](RunDeadlinesModel& self, const Outcome<std::string>& outcome) {
        self.addEnded(runId, outcome);
      });
}

void RunDeadlinesModel::addEnded(const std::string& runId, const Outcome<std::string>& outcome) {
  busy_ = false;
  if (outcome.ok()) {
    added_[runId] = outcome.value();
  } else {
    calendarError_ = visiblePromptText(outcome.error());
  }
  // What the add found (a service stopped or back, a calendar gone) is said
  // where the calendars are.
  loadCalendars();
  update();
}

void RunDeadlinesModel::update() {
  content_ = {};
  // An empty list means that no run waits only while the runs can be read
  // and were; runs kept from before a sign-out, an unpairing or a lock are
  // not this computer's to add.
  if (locked_) {
    content_.unlistedText = std::string(keyringWaits_ ? kKeyringWaits : kLocked);
  } else if (!signedIn_) {
    content_.unlistedText = std::string(kSignedOut);
  } else if (!paired_) {
    content_.unlistedText = std::string(kNotPaired);
  } else if (loadFailed_) {
    content_.unlistedText = std::string(kLoadFailed);
  }
  content_.unlistedIsFailure = locked_ || (readable_ && loadFailed_);
  const bool listed = readable_;
  if (listed && runs_.empty() && !loadFailed_) content_.emptyText = std::string(kNoRuns);
  for (const InputRequestItem& run : listed ? runs_ : std::vector<InputRequestItem>{}) {
    const auto deadline = deadlines_.find(run.runId);
    if (deadline == deadlines_.end()) continue;
    const auto added = added_.find(run.runId);
    content_.rows.push_back(
        RunDeadlineRow{run.runId, visiblePromptText(run.runTitle), parts_.formatDate(deadline->second),
                       added == added_.end() ? std::nullopt : std::optional(addedText(added->second)), !busy_});
  }
  if (listed && !runs_.empty() && checking_ && deadlines_.empty()) content_.checkingText = std::string(kChecking);
  if (listed && !runs_.empty() && !checking_ && checked_ && content_.rows.empty()) {
    content_.emptyText = std::string(kNoDeadlines);
  }
  if (calendarsFailure_) {
    content_.calendarNotice = calendarsFailure_;
  } else if (calendars_ && !calendars_->switchedOn.empty()) {
    // The calendars' names are other programs' text.
    for (const MacCalendarInfo& calendar : calendars_->switchedOn) {
      content_.calendarChoices.push_back({calendar.id, visiblePromptText(calendar.title)});
    }
    const auto picked = calendars_->pick(chosenCalendar());
    if (const auto* id = std::get_if<std::string>(&picked)) {
      content_.chosenCalendar = *id;
    } else if (const auto problem = std::get<DeadlineCalendarProblem>(picked);
               problem == DeadlineCalendarProblem::chosenCalendarGone ||
               problem == DeadlineCalendarProblem::chosenCalendarDeleted) {
      content_.calendarNotice = std::string(deadlineCalendarProblemText(problem));
    }
  }
  // A failed add that only repeats the notice is said once.
  if (calendarError_ != content_.calendarNotice) content_.errorText = calendarError_;
  contentChanges_.set(content_);
}

OffMainThread RunDeadlinesModel::offMain() const { return {parts_.background, parts_.queue, log::domain::settings}; }

std::string runDeadlineEventUID(const std::string& runId, Date deadline) {
  // Hashed: a run id is the server's text and need not fit a UID.
  return "run-deadline-" + sha256Hex(runId + "\n" + ISO8601Timestamp::string(deadline)) + "@com.brivanta.mac";
}

}  // namespace bv
