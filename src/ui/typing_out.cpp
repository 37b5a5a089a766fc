#include "ui/typing_out.h"

#include <utility>

#include "core/concurrency/main_thread.h"

namespace bv {

namespace {

constexpr const char* kStateKey = "bv-typing-out";

// One per window, kept as the window's data: its handlers live as long as it.
struct TypingOut {
  bool guarding = false;
  // Focus moves GTK makes as the window shows are not the user's.
  bool listening = false;
  gulong shown = 0;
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

void focusSet(GtkWindow*, GtkWidget* widget, gpointer data) {
  auto* state = static_cast<TypingOut*>(data);
  if (widget && state->listening) state->guarding = false;
}

void activateDefault(GtkWindow* window, gpointer data) {
  if (static_cast<TypingOut*>(data)->guarding) g_signal_stop_emission_by_name(window, "activate-default");
}

// After GTK's own handler, which focuses the first field of a window with none.
void windowShown(GtkWidget* widget, gpointer data) {
  auto* state = static_cast<TypingOut*>(data);
  g_signal_handler_disconnect(widget, std::exchange(state->shown, 0));
  if (!state->guarding) return;
  dropFocus(GTK_WINDOW(widget));
  state->listening = true;
}

}  // namespace

void keepTypingOut(GtkWindow* window) {
  assertOnMainThread();
  auto* state = stateOf(window);
  if (!state) {
    state = new TypingOut();
    g_object_set_data_full(G_OBJECT(window), kStateKey, state,
                           [](gpointer data) { delete static_cast<TypingOut*>(data); });
    g_signal_connect(window, "set-focus", G_CALLBACK(focusSet), state);
    g_signal_connect(window, "activate-default", G_CALLBACK(activateDefault), state);
  }
  state->guarding = true;
  state->listening = false;
  dropFocus(window);
  if (gtk_widget_get_visible(GTK_WIDGET(window))) {
    state->listening = true;
  } else if (!state->shown) {
    state->shown = g_signal_connect_after(window, "show", G_CALLBACK(windowShown), state);
  }
}

bool keepsTypingOut(GtkWindow* window) {
  const auto* state = stateOf(window);
  return state && state->guarding;
}

}  // namespace bv
