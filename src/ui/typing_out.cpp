#include "ui/typing_out.h"

#include <utility>

#include "core/concurrency/main_thread.h"

namespace bv {

namespace {

constexpr const char* kStateKey = "bv-typing-out";

// One per window, kept as the window's data: its handlers live as long as it.
struct TypingOut {
  bool guarding = false;
  // The showing gives the window the keyboard: its next activation is ours.
  bool ownActivation = false;
  gulong shown = 0;
  // Sees every press in the window before any widget of it does.
  GtkGesture* clicks = nullptr;
  ~TypingOut() {
    if (clicks) g_object_unref(clicks);
  }
};

TypingOut* stateOf(GtkWindow* window) {
  return static_cast<TypingOut*>(g_object_get_data(G_OBJECT(window), kStateKey));
}

// Leaves nothing focused, and no text selected where GTK selected it on focusing.
void dropFocus(GtkWindow* window) {
  GtkWidget* focused = gtk_window_get_focus(window);
  if (!focused) return;
  if (GTK_IS_EDITABLE(focused)) {
    const int at = gtk_editable_get_position(GTK_EDITABLE(focused));
    gtk_editable_select_region(GTK_EDITABLE(focused), at, at);
  } else if (GTK_IS_LABEL(focused) && gtk_label_get_selectable(GTK_LABEL(focused))) {
    gtk_label_select_region(GTK_LABEL(focused), 0, 0);
  }
  gtk_window_set_focus(window, nullptr);
}

// Before GTK's own handler: a key dropped here moves no focus, types nothing
// and presses no button.
gboolean keyEvent(GtkWidget*, GdkEventKey*, gpointer data) { return static_cast<TypingOut*>(data)->guarding; }

void activateDefault(GtkWindow* window, gpointer data) {
  if (static_cast<TypingOut*>(data)->guarding) g_signal_stop_emission_by_name(window, "activate-default");
}

void pressed(GtkGestureMultiPress*, int, double, double, gpointer data) {
  static_cast<TypingOut*>(data)->guarding = false;
}

void activeChanged(GObject* object, GParamSpec*, gpointer data) {
  auto* state = static_cast<TypingOut*>(data);
  if (!gtk_window_is_active(GTK_WINDOW(object))) {
    // Whatever activates it from now on is the user's doing.
    state->ownActivation = false;
  } else if (!std::exchange(state->ownActivation, false)) {
    state->guarding = false;
  }
}

// After GTK's own handler, which focuses the first field of a window with none.
void windowShown(GtkWidget* widget, gpointer data) {
  auto* state = static_cast<TypingOut*>(data);
  g_signal_handler_disconnect(widget, std::exchange(state->shown, 0));
  if (state->guarding) dropFocus(GTK_WINDOW(widget));
}

TypingOut& watch(GtkWindow* window) {
  if (auto* state = stateOf(window)) return *state;
  auto* state = new TypingOut();
  g_object_set_data_full(G_OBJECT(window), kStateKey, state,
                         [](gpointer data) { delete static_cast<TypingOut*>(data); });
  g_signal_connect(window, "key-press-event", G_CALLBACK(keyEvent), state);
  g_signal_connect(window, "key-release-event", G_CALLBACK(keyEvent), state);
  g_signal_connect(window, "activate-default", G_CALLBACK(activateDefault), state);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(activeChanged), state);
  state->clicks = gtk_gesture_multi_press_new(GTK_WIDGET(window));
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(state->clicks), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(state->clicks), GTK_PHASE_CAPTURE);
  g_signal_connect(state->clicks, "pressed", G_CALLBACK(pressed), state);
  return *state;
}

}  // namespace

void keepTypingOut(GtkWindow* window, KeyboardOnShowing keyboard) {
  assertOnMainThread();
  TypingOut& state = watch(window);
  state.guarding = true;
  state.ownActivation = keyboard == KeyboardOnShowing::given && !gtk_window_is_active(window);
  dropFocus(window);
  if (!gtk_widget_get_visible(GTK_WIDGET(window)) && !state.shown) {
    state.shown = g_signal_connect_after(window, "show", G_CALLBACK(windowShown), &state);
  }
}

void letTypingIn(GtkWindow* window) {
  assertOnMainThread();
  if (auto* state = stateOf(window)) {
    state->guarding = false;
    state->ownActivation = false;
  }
}

bool keepsTypingOut(GtkWindow* window) {
  const auto* state = stateOf(window);
  return state && state->guarding;
}

}  // namespace bv
