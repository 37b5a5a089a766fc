#include "app/views/main_window.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/concurrency/main_thread.h"
#include "core/concurrency/observable_operators.h"
#include "core/text/number_text.h"
#include "ui/app_style.h"

namespace bv {

class MainWindow::Shell final : public ShellWindow {
 public:
  explicit Shell(MainWindow& window) : window_(window) {}
  void present() override { window_.present(); }
  void hide() override {
    window_.saveFrame();
    window_.hide();
  }

 private:
  MainWindow& window_;
};

namespace {

bool reduceMotion() {
  auto settings = Gtk::Settings::get_default();
  return settings && !settings->property_gtk_enable_animations().get_value();
}

// "x y width height" in whole pixels.
std::optional<std::vector<int>> readFrame(const std::string& text) {
  std::vector<int> values;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end && values.size() < 4) {
    while (at < end && *at == ' ') ++at;
    int value = 0;
    auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc()) return std::nullopt;
    values.push_back(value);
    at = next;
  }
  if (values.size() != 4) return std::nullopt;
  return values;
}

// Whether a widget's area on screen holds more than one plain colour (text on
// a background), read back from the display.
bool showsMoreThanOneColour(Gtk::Widget& widget) {
  Gtk::Widget* top = widget.get_toplevel();
  int x = 0;
  int y = 0;
  const int width = widget.get_allocated_width();
  const int height = widget.get_allocated_height();
  if (!top || !top->get_window() || !widget.translate_coordinates(*top, 0, 0, x, y) || width < 16 || height < 16) {
    return false;
  }
  const auto shot = Gdk::Pixbuf::create(top->get_window(), x, y, width, height);
  if (!shot) return false;
  const int channels = shot->get_n_channels();
  const int stride = shot->get_rowstride();
  const guint8* pixels = shot->get_pixels();
  int darkest = 255 * 3;
  int lightest = 0;
  for (int row = 0; row < height; row += 4) {
    for (int column = 0; column < width; column += 4) {
      const guint8* p = pixels + row * stride + column * channels;
      darkest = std::min(darkest, p[0] + p[1] + p[2]);
      lightest = std::max(lightest, p[0] + p[1] + p[2]);
    }
  }
  return lightest - darkest > 3 * 64;
}

}  // namespace

MainWindow::MainWindow(std::shared_ptr<AppModel> model, MainQueue& queue, UrlOpening& urls, Defaults& defaults,
                       ThemeAppearanceStore& theme, std::function<std::vector<MenuSection>()> menu, Hooks hooks)
    : model_(std::move(model)),
      queue_(queue),
      urls_(urls),
      defaults_(defaults),
      theme_(theme),
      hooks_(std::move(hooks)),
      shellWindow_(std::make_shared<Shell>(*this)),
      accelerators_(Gtk::AccelGroup::create()),
      pairingBar_(model_),
      stillListedBar_(model_, urls),
      backdrop_(screens_, theme),
      connecting_(model_, queue, urls, theme) {
  assertOnMainThread();
  installAppStyle();
  set_title("Brivanta");
  set_default_size(kDefaultWidth, kDefaultHeight);
  set_size_request(kMinimumWidth, kMinimumHeight);
  set_name(kIdentifier);
  restoreFrame();
  add_accel_group(accelerators_);

  menu_ = std::make_unique<MainMenu>(std::move(menu), accelerators_, hooks_.followMenuReasons);
  layout_.pack_start(*menu_, Gtk::PACK_SHRINK);
  buildLayout();

  // The close button hides the window; the app lives on in its tray item.
  signal_delete_event().connect([this](GdkEventAny*) { return !model_->windowDelegate().windowShouldClose(); });
  property_is_active().signal_changed().connect([this] {
    if (is_active() && hooks_.becameActive) hooks_.becameActive();
  });
  signal_map_event().connect(
      [this](GdkEventAny*) {
        if (!shownOnce_) {
          shownOnce_ = true;
          if (hooks_.firstShown) hooks_.firstShown();
        }
        return false;
      },
      false);
  if (hooks_.firstFrameDrawn || hooks_.pageDrawn) followFirstFrame();
  signal_configure_event().connect(
      [this](GdkEventConfigure*) {
        // One save after the user has finished moving or resizing.
        if (frameSave_) frameSave_->cancel();
        frameSave_ = queue_.postAfter(1.0, [this] { saveFrame(); });
        return false;
      },
      false);

  // Every state in turn: a screen entered anew starts afresh.
  phaseAndSetup_.emplace(combineLatest(model_->phase, model_->showMacSetup));
  binding_.follow(*phaseAndSetup_, [this](const std::tuple<AppPhase, bool>& value) {
    apply(mainWindowScreen(std::get<0>(value), std::get<1>(value)));
  });
}

// Under the menu: the pairing bar, then the web view's place and the
// screens that cover it.
void MainWindow::buildLayout() {
  // Above every screen, so a failed pairing stays in view until the next attempt.
  layout_.pack_start(pairingBar_, Gtk::PACK_SHRINK);
  // Also over the welcome screen: a device left listed outlives the session.
  layout_.pack_start(stillListedBar_, Gtk::PACK_SHRINK);

  addStyle(placeholder_, "bv-placeholder");
  webSlot_.pack_start(placeholder_, Gtk::PACK_EXPAND_WIDGET);
  overlay_.add(webSlot_);

  screens_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  // The stack covers the web view whatever its screens ask for: measuring
  // only the one shown keeps the hidden screens' text out of the first frame.
  screens_.set_homogeneous(false);
  screens_.add(connecting_, "connecting");
  screens_.add(setupSlot_, "setup");
  overlay_.add_overlay(screens_);
  layout_.pack_start(overlay_, Gtk::PACK_EXPAND_WIDGET);
  add(layout_);
  layout_.show_all();
}

MainWindow::~MainWindow() {
  webViewCovered_.disconnect();
  if (frameSave_) frameSave_->cancel();
  stopFollowingFirstFrame();
}

void MainWindow::stopFollowingFirstFrame() {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(gobj()));
  if (firstFrame_ && clock) g_signal_handler_disconnect(clock, firstFrame_);
  firstFrame_ = 0;
}

void MainWindow::followFirstFrame() {
  // A frame counts once the window's content was drawn in it: the frame
  // clock's earlier frames (layout before mapping) painted nothing.
  signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        contentDrawn_ = true;
        drewThisFrame_ = true;
        return false;
      },
      false);
  signal_realize().connect([this] {
    if (firstFrame_ || firstFrameTold_) return;
    const auto afterPaint = +[](GdkFrameClock*, gpointer data) { static_cast<MainWindow*>(data)->framePainted(); };
    firstFrame_ =
        g_signal_connect(gtk_widget_get_frame_clock(GTK_WIDGET(gobj())), "after-paint", G_CALLBACK(afterPaint), this);
  });
  signal_unrealize().connect([this] { stopFollowingFirstFrame(); }, false);
}

void MainWindow::framePainted() {
  if (!contentDrawn_) return;
  const bool drew = std::exchange(drewThisFrame_, false);
  if (!firstFrameTold_) {
    firstFrameTold_ = true;
    if (hooks_.firstFrameDrawn) hooks_.firstFrameDrawn();
  }
  if (hooks_.pageDrawn && !pageDrawnTold_ && drew && pageSettled_) {
    // The web view's own pixels come from another process, maybe a frame
    // later than the window's; the other screens are drawn here.
    const bool pageShown = screen_.overlay == MainWindowScreen::Overlay::none;
    if (!pageShown || (webView_ && showsMoreThanOneColour(*webView_))) {
      pageDrawnTold_ = true;
      hooks_.pageDrawn();
    }
  }
  if (firstFrameTold_ && (pageDrawnTold_ || !hooks_.pageDrawn)) stopFollowingFirstFrame();
}

void MainWindow::setWebView(Gtk::Widget& webView) {
  assertOnMainThread();
  if (webView_) webSlot_.remove(*webView_);
  if (placeholder_.get_parent()) webSlot_.remove(placeholder_);
  webView_ = &webView;
  webSlot_.pack_start(webView, Gtk::PACK_EXPAND_WIDGET);
  // Covered by another screen, the view is not drawn: nothing of it shows,
  // and its engine would wait for the page's process at every frame of that
  // screen (the connecting screen's spinner draws many) while it starts.
  webViewCovered_.disconnect();
  webViewCovered_ = webView.signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) { return screens_.get_visible(); }, false);
  webView.show();
  apply(screen_);
}

void MainWindow::apply(const MainWindowScreen& screen) {
  using Overlay = MainWindowScreen::Overlay;
  // A failure entered anew gets a fresh screen; applying the same one again
  // (a web view put in place) keeps its state.
  const bool newFailure = screen.overlay == Overlay::failure && !(screen_ == screen);
  screen_ = screen;
  screens_.set_transition_duration(overlayTransitionMilliseconds(reduceMotion()));

  // The web layer stays in the window, so its page keeps loading; covered,
  // it takes no input.
  webSlot_.set_sensitive(screen.webVisible);
  if (screen.overlay != Overlay::connectingLaunching && screen.overlay != Overlay::connectingSigningIn) {
    connecting_.leave();
    pageSettled_ = true;
  }
  switch (screen.overlay) {
    case Overlay::connectingLaunching:
    case Overlay::connectingSigningIn:
      connecting_.showMode(screen.overlay == Overlay::connectingSigningIn ? ConnectingViewModel::Mode::signingIn
                                                                          : ConnectingViewModel::Mode::launching);
      screens_.set_visible_child(connecting_);
      break;
    case Overlay::failure: {
      FailureView& failure = ensureScreen(failure_, "failure", model_, urls_, theme_);
      if (newFailure) failure.showFailure(screen.message);
      screens_.set_visible_child(failure);
      failure.takeDefault();
      break;
    }
    case Overlay::welcome: {
      WelcomeView& welcome = ensureScreen(welcome_, "welcome", model_, theme_);
      welcome.showNotice(screen.notice);
      screens_.set_visible_child(welcome);
      welcome.takeDefault();
      break;
    }
    case Overlay::setupWizard:
      if (!setup_ && hooks_.makeSetupWizard) {
        setup_ = hooks_.makeSetupWizard();
        setupSlot_.pack_start(*setup_, Gtk::PACK_EXPAND_WIDGET);
        setup_->show();
      }
      screens_.set_visible_child(setupSlot_);
      break;
    case Overlay::none: break;
  }
  // The guide's state lasts one showing: the next starts from its first step.
  if (screen.overlay != Overlay::setupWizard && setup_) {
    setupSlot_.remove(*setup_);
    setup_.reset();
  }
  screens_.set_visible(screen.overlay != Overlay::none);
}

template <typename View, typename... Arguments>
View& MainWindow::ensureScreen(std::unique_ptr<View>& view, const char* name, Arguments&... arguments) {
  if (!view) {
    view = std::make_unique<View>(arguments...);
    screens_.add(*view, name);
    view->show_all();
  }
  return *view;
}

void MainWindow::restoreFrame() {
  const auto text = defaults_.string(kFrameKey);
  const auto frame = text ? readFrame(*text) : std::nullopt;
  if (!frame) return;
  const int width = std::max((*frame)[2], kMinimumWidth);
  const int height = std::max((*frame)[3], kMinimumHeight);
  set_default_size(width, height);
  move((*frame)[0], (*frame)[1]);
}

void MainWindow::saveFrame() {
  if (!get_realized() || !get_visible()) return;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  get_position(x, y);
  get_size(width, height);
  std::string frame;
  for (int value : {x, y, width, height}) {
    if (!frame.empty()) frame += ' ';
    frame += text::decimal(value);
  }
  if (defaults_.string(kFrameKey) != frame) defaults_.setString(kFrameKey, frame);
}

}  // namespace bv
