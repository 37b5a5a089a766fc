#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/input_request_records.h"
#include "app/model/app/capture_inbox.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/concurrency/subscription.h"
#include "core/settings/defaults.h"
#include "core/time/date.h"
#include "localtools/desktop/deadline_calendars.h"

namespace bv {

// One run whose deadline is known.
struct RunDeadlineRow {
  std::string runId = {};
  // The run title, control and format characters made visible.
  std::string title = {};
  std::string deadline = {};
  // Once the deadline is in a calendar, the text that names it ("Added to
  // “Work”") in place of the button.
  std::optional<std::string> addedText = {};
  bool addEnabled = true;
  bool operator==(const RunDeadlineRow&) const = default;
};

struct RunDeadlinesContent {
  // Set when the runs can be listed, none waits and their last load did not
  // fail.
  std::optional<std::string> emptyText = {};
  // Why the runs can't be listed, or not all of them: signed out, the
  // keyring locked, this computer not paired, or their last load failed.
  // No run shows then.
  std::optional<std::string> unlistedText = {};
  // The runs can't be read (the keyring locked, their load failed), rather
  // than not being this computer's to list.
  bool unlistedIsFailure = false;
  std::vector<RunDeadlineRow> rows = {};
  std::optional<std::string> checkingText = {};
  std::optional<std::string> errorText = {};
  // The calendars switched on that a deadline may go to, and the one it goes
  // to now: the one chosen for deadlines, else the default, else the only
  // one; none while the user has to choose.
  std::vector<MacCalendarInfo> calendarChoices = {};
  std::optional<std::string> chosenCalendar = {};
  // What keeps deadlines from the calendar, known from listing the
  // calendars: the calendar service not answering, or the calendar chosen
  // for deadlines gone.
  std::optional<std::string> calendarNotice = {};
  bool operator==(const RunDeadlinesContent&) const = default;
};

// What goes into the calendar for one run.
struct RunDeadlineEvent {
  // The same for the same run and deadline, in every run of the app: the
  // calendar is asked for it before the event is added.
  std::string uid = {};
  std::string title = {};
  Date deadline = {};
  std::optional<std::string> runURL = {};
  std::optional<std::string> notes = {};
  // The calendar the user chose for deadlines; none: the default one.
  std::optional<std::string> calendarId = {};
  bool operator==(const RunDeadlineEvent&) const = default;
};

// The content of the Calendar section: the runs waiting for evidence, each
// run's deadline from the workspace server, and the one-click add of a
// deadline to the calendar. The snapshot requests and the calendar run off
// the main thread, one request after another. Main thread.
class RunDeadlinesModel : public std::enable_shared_from_this<RunDeadlinesModel> {
 public:
  static constexpr std::string_view kNoRuns = "No runs are waiting for evidence.";
  static constexpr std::string_view kLoadFailed = "Couldn't load the runs waiting for evidence.";
  static constexpr std::string_view kLocked =
      "The runs waiting for evidence can\u2019t be read while the keyring is locked. Unlock it to see them.";
  static constexpr std::string_view kKeyringWaits =
      "The runs waiting for evidence can\u2019t be read until your keyring answers.";
  static constexpr std::string_view kSignedOut =
      "You\u2019re signed out. Sign in to see the runs waiting for evidence and add their deadlines.";
  static constexpr std::string_view kNotPaired =
      "This computer isn\u2019t paired. Pair it to see the runs waiting for evidence and add their deadlines.";
  static constexpr std::string_view kChooseCalendar = "Calendar for deadlines:";
  static constexpr std::string_view kChecking = "Checking run deadlines…";
  // Said once a pass has ended where no listed run showed a deadline: the
  // section is never an empty box.
  static constexpr std::string_view kNoDeadlines =
      "None of the runs waiting for evidence has a deadline that could be read.";
  static constexpr std::string_view kAdd = "Add deadline to Calendar";
  // Said of a deadline in a calendar whose name is not known.
  static constexpr std::string_view kAdded = "Added to Calendar";
  static constexpr std::string_view kNotes = "Brivanta weekly-review run deadline.";
  // Snapshot requests per load pass.
  static constexpr std::size_t kRunsPerPass = 10;
  // The EDS source UID of the calendar the user chose for deadlines.
  static constexpr std::string_view kCalendarKey = "BvDeadlineCalendar.v1";
  // While on screen, a calendar service that did not answer is asked again
  // after this many seconds, until it answers.
  static constexpr double kCalendarsRetrySeconds = 5;

  struct Parts {
    MainQueue& queue;
    BackgroundWork& background;
    // The runs waiting for evidence and whether their last load failed;
    // outlives the model.
    CaptureInbox& inbox;
    // Keeps the calendar chosen for deadlines.
    Defaults& defaults;
    // Whether this computer is paired (main thread).
    std::function<bool()> isPaired;
    // The run's deadline text from its snapshot, none when it has none.
    // Blocking, off the main thread; throws on every failure.
    std::function<std::optional<std::string>(const std::string& runId, std::stop_token)> fetchDeadline;
    // Puts the event into the calendar unless a calendar holds its UID
    // already; the name of the calendar that holds it now (empty when it
    // has none). Blocking, off the main thread; throws with the text to
    // show.
    std::function<std::string(const RunDeadlineEvent&, std::stop_token)> addToCalendar;
    // The name of the calendar that holds an event with this UID, if one
    // does. Blocking, off the main thread; a failure counts as not added.
    // None: never asked.
    std::function<std::optional<std::string>(const std::string& uid, std::stop_token)> isInCalendar = {};
    std::string serverOrigin = {};
    // The slug of the workspace this computer is paired with, and the one
    // the app shows; a run's page is in the first, else in the second
    // (main thread).
    std::function<std::optional<std::string>()> pairedWorkspaceSlug;
    std::function<std::optional<std::string>()> workspaceSlug;
    // A deadline as the user's locale writes a date and time.
    std::function<std::string(Date)> formatDate;
    // Calls back on the main thread after each change of the sign-in, the
    // pairing or the keyring, as long as the subscriptions live. None: never.
    std::function<std::vector<Subscription>(std::function<void()>)> followAccount = {};
    // Whether the keyring stays locked, so that the runs can't be read (main
    // thread). None: never.
    std::function<bool()> isLocked = {};
    // Whether, of those, the keyring has not answered yet rather than stayed
    // locked (main thread). None: never.
    std::function<bool()> keyringWaits = {};
    // The calendars a deadline may go to. Blocking, off the main thread;
    // throws with the text to show. None: never asked, the default calendar
    // is used.
    std::function<DeadlineCalendars(std::stop_token)> calendars = {};
    // Whether the user is signed in (main thread). None: always.
    std::function<bool()> isSignedIn = {};
    // Calls back on the main thread each time the workspace server answers
    // again after it could not be reached, as long as the subscription
    // lives. None: never.
    std::function<Subscription(std::function<void()>)> whenServerBack = {};
  };

  static std::shared_ptr<RunDeadlinesModel> create(Parts parts);
  RunDeadlinesModel(const RunDeadlinesModel&) = delete;
  RunDeadlinesModel& operator=(const RunDeadlinesModel&) = delete;

  const RunDeadlinesContent& content() const { return content_; }
  // The content after each change, delivered on the main queue.
  Observable<RunDeadlinesContent>& contentChanges() { return contentChanges_; }

  // Started each time the section comes on screen: while this computer is
  // paired, the inbox loads the waiting runs again, and one pass goes over
  // the first runs that have no deadline yet, now and whenever the runs
  // change from then on; once on screen, also whenever this computer is
  // paired or its keyring unlocked, and when the server answers again. No
  // pass while one runs, while no run waits or while this computer is not
  // paired. The calendars are listed
  // again, and a pass asks the calendars again whether the deadlines said
  // to be in one still are (a calendar or an event deleted since).
  void load();
  // The window came forward (the user may have been in the calendar app):
  // the calendars are listed and the added deadlines looked for again.
  void cameForward();
  // The section left the screen: no more listings on its account.
  void hidden();
  // The calendar the deadlines go to from now on, one of calendarChoices;
  // kept in the settings.
  void chooseCalendar(const std::string& calendarId);
  // Adds the run's deadline to the calendar; nothing while an add runs.
  // Takes its own copy of the id: a row's id dies with the row.
  void add(std::string runId);

  // The run's page, when the slug and the run id can each stand as one path
  // segment.
  std::optional<std::string> runURL(const std::string& runId) const;

 private:
  // A deadline a pass found, on its way to the main thread.
  struct FoundDeadline {
    std::string runId;
    Date deadline;
    // The name of the calendar that holds it already.
    std::optional<std::string> inCalendar;
    // The calendars answered that (else the add stays as last known).
    bool calendarAnswered = false;
  };

  explicit RunDeadlinesModel(Parts parts);
  void start();
  void runsChanged(const std::vector<InputRequestItem>& runs);
  void pass();
  void deadlineFound(const FoundDeadline& found);
  void passEnded();
  OffMainThread offMain() const;
  void addEnded(const std::string& runId, const Outcome<std::string>& outcome);
  void accountChanged();
  void serverIsBack();
  // Signed in, paired and not locked, as the parts say now.
  bool readableNow() const;
  void loadCalendars();
  // The calendar chosen for deadlines, as kept in the settings.
  std::optional<std::string> chosenCalendar() const;
  void update();

  Parts parts_;
  std::vector<InputRequestItem> runs_;
  bool loadFailed_ = false;
  std::map<std::string, Date> deadlines_;
  // The runs whose deadline is in a calendar, with that calendar's name.
  std::map<std::string, std::string> added_;
  bool checking_ = false;
  // A pass has ended since the runs were last listed.
  bool checked_ = false;
  // The section came on screen: new runs get a pass of their own.
  bool shown_ = false;
  bool busy_ = false;
  std::optional<std::string> calendarError_;
  bool locked_ = false;
  bool keyringWaits_ = false;
  bool signedIn_ = true;
  bool paired_ = false;
  // Signed in, paired and not locked, as last heard.
  bool readable_ = false;
  // As last listed; none before, or when the listing failed, with why.
  std::optional<DeadlineCalendars> calendars_;
  std::optional<std::string> calendarsFailure_;
  // A newer listing (the section shown again, an add ended) supersedes an
  // older one.
  LatestOnly calendarListing_;
  // The next listing after one that failed, while on screen.
  std::shared_ptr<MainQueueHandle> calendarsRetry_;
  RunDeadlinesContent content_;
  Observable<RunDeadlinesContent> contentChanges_;
  Subscription runsSubscription_;
  Subscription failedSubscription_;
  std::vector<Subscription> accountSubscriptions_;
  Subscription serverBack_;
};

// The calendar UID of a run's deadline event: derived from the run and the
// deadline alone, so a restart or a second window finds the same event, and
// a deadline the server moved is a new event.
std::string runDeadlineEventUID(const std::string& runId, Date deadline);

}  // namespace bv
