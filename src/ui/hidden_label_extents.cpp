/*
 * Patches the text interface of GTK's label accessible class. Its three extent functions are saved
 * once into a static and replaced by wrappers. Each wrapper passes through to the saved function
 * when the label's widget has a GdkWindow, and otherwise reports -1. The swap happens at most once
 * per process, through a static initializer.
 */
#include "ui/hidden_label_extents.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include "core/concurrency/main_thread.h"

namespace bv {

namespace {

// The toolkit's own answers, for labels that have their window.
struct LabelTextAnswers {
  decltype(AtkTextIface::get_character_extents) characterExtents = nullptr;
  decltype(AtkTextIface::get_range_extents) rangeExtents = nullptr;
  decltype(AtkTextIface::get_offset_at_point) offsetAtPoint = nullptr;
};

LabelTextAnswers& toolkitAnswers() {
  static LabelTextAnswers answers;
  return answers;
}

// The label has a window to measure from.
bool placed(AtkText* text) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(text));
  // A label counts as unplaced when it has no widget, or its widget has no GdkWindow yet.
  return widget && gtk_widget_get_window(widget);
}

void characterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  if (placed(text)) return toolkitAnswers().characterExtents(text, offset, x, y, width, height, coords);
  // Any out pointer may be null; only the given ones get -1.
  for (gint* value : {x, y, width, height}) {
    if (value) *value = -1;
  }
}

void rangeExtents(AtkText* text, gint start, gint end, AtkCoordType coords, AtkTextRectangle* rectangle) {
  if (placed(text)) return toolkitAnswers().rangeExtents(text, start, end, coords, rectangle);
  if (rectangle) *rectangle = {-1, -1, -1, -1};
}

gint offsetAtPoint(AtkText* text, gint x, gint y, AtkCoordType coords) {
  return placed(text) ? toolkitAnswers().offsetAtPoint(text, x, y, coords) : -1;
}

}  // namespace

void answerExtentsOfHiddenLabels() {
  assertOnMainThread();
  // The lambda runs on the first call only; later calls see the stored result, even when it is
  // false.
  static const bool installed = [] {
    // Kept for the life of the process, as the class itself is.
    auto* labels = g_type_class_ref(GTK_TYPE_LABEL_ACCESSIBLE);
    auto* text = static_cast<AtkTextIface*>(g_type_interface_peek(labels, ATK_TYPE_TEXT));
    // If any entry is missing, nothing is replaced and the wrappers are never called.
    if (!text || !text->get_character_extents || !text->get_range_extents || !text->get_offset_at_point) return false;
    toolkitAnswers() = {text->get_character_extents, text->get_range_extents, text->get_offset_at_point};
    text->get_character_extents = characterExtents;
    text->get_range_extents = rangeExtents;
    text->get_offset_at_point = offsetAtPoint;
    return true;
  }();
  (void)installed;
}

}  // namespace bv
