#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/net/url_parts.h"
#include "core/settings/defaults.h"
#include "quickcapture/quick_capture_outbox.h"

namespace bv {

// What a desktop that binds the shortcut itself says after grab() has
// returned. Held: the key as the desktop names it (empty when it assigned
// none). Not held: why, and whether the desktop offers applications no
// global shortcuts at all.
struct HotKeyReport {
  bool held = false;
  std::string trigger;
  std::optional<std::string> problem;
  bool unsupported = false;
};

// The desktop's global shortcut for quick capture. Main thread.
class GlobalHotKey {
 public:
  virtual ~GlobalHotKey() = default;
  // Why no global shortcut can work here (a Wayland session); none when it can.
  virtual std::optional<std::string> unavailableReason() = 0;
  // Takes the shortcut; `pressed` runs on the main thread at each press.
  // The reason it could not be taken (another client holds it), or none.
  virtual std::optional<std::string> grab(std::function<void()> pressed) = 0;
  virtual void release() = 0;
  // True where the desktop answers a grab later (a portal): grab() then
  // only asks, and the answer, and any change after it, goes to the report.
  virtual bool answersLater() const { return false; }
  // Set once, before the first grab(); others never call it.
  virtual void setReport(std::function<void(const HotKeyReport&)> report) { (void)report; }
};

// The shortcut as the settings show it.
struct HotKeyStatus {
  enum class Phase {
    off,
    // The desktop has not answered yet.
    waiting,
    held,
    // Enabled, and not held for the reason the problem gives.
    notHeld,
    // No global shortcut can work in this session.
    unsupported,
  };
  Phase phase = Phase::off;
  // The key as named where it works: Super+Shift+. or the one the desktop
  // assigned; empty where the desktop binds it and has assigned none.
  std::string label;
  bool operator==(const HotKeyStatus&) const = default;
};

// The floating panel as the controller drives it. Main thread.
class QuickCapturePanel {
 public:
  virtual ~QuickCapturePanel() = default;
  // Shows it near the pointer and takes the focus, remembering which other
  // application's window had it (an earlier one stays when this app had it).
  virtual void show() = 0;
  // Hides it; gives the focus back to the remembered window when asked.
  // Forgets that window either way.
  virtual void hide(bool restoreFocus) = 0;
  virtual bool isVisible() const = 0;
  // The text typed in it and never saved; none when there is none.
  virtual std::optional<std::string> noteLeft() const = 0;
};

// What quick capture uses of the app: the workspace, and a way to open a
// workspace page. Each may be empty before the app attaches.
struct QuickCaptureAppAccess {
  // The runner's paired workspace, else the window's current one.
  std::function<std::optional<std::string>()> workspaceSlug;
  // Opens the current workspace's page at the subpath with the query (the
  // app encodes each item), or only shows the main window without one.
  std::function<void(const std::string& subpath, const std::vector<QueryItem>& query)> openWorkspaceQuery;
};

// The workspace page and query that open an entry: a task goes to the board,
// a note is saved, a question is asked; the text is always one query item.
struct QuickCaptureQuery {
  std::string subpath;
  std::vector<QueryItem> query;
  bool operator==(const QuickCaptureQuery&) const = default;
};
QuickCaptureQuery quickCaptureQuery(const QuickCaptureEntry& entry);

// The owner of quick capture: the outbox, the panel and the global shortcut.
// Main thread. Shared: a press posted to the main queue reaches it weakly.
class QuickCaptureController : public std::enable_shared_from_this<QuickCaptureController> {
 public:
  static constexpr const char* kHotKeyEnabledKey = "BvQuickCaptureHotKeyEnabled";
  // The global shortcut as the panel's header, the settings switch, the
  // menu and a grab failure name it: Super (where a Mac has ⌘), Shift and
  // ".". Desktops keep Super for themselves, so no ordinary application
  // loses a key to it, as Ctrl+Shift+F would take the editors' and
  // terminals' search.
  static constexpr const char* kShortcutLabel = "Super+Shift+.";
  static constexpr const char* kWaitingForDesktop = "Waiting for the desktop to bind the shortcut…";
  static constexpr const char* kNoKeyAssigned =
      "The desktop hasn\u2019t assigned a key to it yet. KDE: System Settings \u203A Keyboard \u203A Shortcuts \u203A "
      "Brivanta. GNOME: Settings \u203A Apps \u203A Brivanta.";

  using PanelFactory = std::function<std::unique_ptr<QuickCapturePanel>(QuickCaptureController&)>;

  // `outboxStart`: when the outbox starts reading and writing its file (see
  // QuickCaptureOutbox::start).
  static std::shared_ptr<QuickCaptureController> create(MainQueue& queue, Defaults& defaults,
                                                        std::filesystem::path outboxFile, GlobalHotKey& hotKey,
                                                        SerialQueue::Start outboxStart = SerialQueue::Start::now);
  QuickCaptureController(const QuickCaptureController&) = delete;
  QuickCaptureController& operator=(const QuickCaptureController&) = delete;

  QuickCaptureOutbox& outbox() { return outbox_; }
  const QuickCaptureAppAccess& app() const { return app_; }

  // Called once at launch: keeps the app's access and takes the shortcut
  // when it is enabled.
  void attach(QuickCaptureAppAccess app);
  void setPanelFactory(PanelFactory factory) { panelFactory_ = std::move(factory); }

  // On unless the setting says off.
  bool isHotKeyEnabled() const;
  // Stores the setting and takes or releases the shortcut at once.
  void setHotKeyEnabled(bool enabled);
  // True only while the shortcut is really held: a switch must not show
  // "on" for a key that does not work.
  Observable<bool>& hotKeyActive() { return hotKeyActive_; }
  // Why the shortcut is not held although enabled (or that the desktop is
  // still answering); none otherwise.
  Observable<std::optional<std::string>>& hotKeyProblem() { return hotKeyProblem_; }
  Observable<HotKeyStatus>& hotKeyStatus() { return hotKeyStatus_; }

  void show();
  // Hides the panel and gives the focus back.
  void hide();
  void toggle();
  // Hides the panel without giving the focus back (something else comes forward).
  void dismiss();
  // Hides the panel and opens the entry in the workspace.
  void openInBrivanta(const QuickCaptureEntry& entry);
  // The text typed in the panel and never saved, which quitting loses (it
  // is kept nowhere but in the panel); none when there is none.
  std::optional<std::string> noteLeft() const { return panel_ ? panel_->noteLeft() : std::nullopt; }

 private:
  QuickCaptureController(MainQueue& queue, Defaults& defaults, std::filesystem::path outboxFile, GlobalHotKey& hotKey,
                         SerialQueue::Start outboxStart);

  void registerHotKey();
  void hotKeyReported(const HotKeyReport& report);
  // Without a label: the key the app takes itself, none where the desktop assigns it.
  void publish(HotKeyStatus::Phase phase, std::optional<std::string> problem,
               std::optional<std::string> label = std::nullopt);

  MainQueue& queue_;
  Defaults& defaults_;
  GlobalHotKey& hotKey_;
  QuickCaptureOutbox outbox_;
  QuickCaptureAppAccess app_;
  PanelFactory panelFactory_;
  std::unique_ptr<QuickCapturePanel> panel_;
  bool grabbed_ = false;
  Observable<bool> hotKeyActive_;
  Observable<std::optional<std::string>> hotKeyProblem_;
  Observable<HotKeyStatus> hotKeyStatus_;
};

}  // namespace bv
