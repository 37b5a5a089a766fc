#include "ui/combo_rows.h"

#include "core/concurrency/main_thread.h"

namespace bv {

void setComboRows(Gtk::ComboBoxText& combo, const std::vector<ComboRow>& rows) {
  assertOnMainThread();
  // The text combo's own list: its text and id columns.
  GtkListStore* store = GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(combo.gobj())));
  const gint textColumn = gtk_combo_box_get_entry_text_column(GTK_COMBO_BOX(combo.gobj()));
  const gint idColumn = gtk_combo_box_get_id_column(GTK_COMBO_BOX(combo.gobj()));
  GtkTreeIter iter;
  bool more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &iter);
  for (const ComboRow& row : rows) {
    if (!more) gtk_list_store_append(store, &iter);
    gchar* text = nullptr;
    gchar* id = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, textColumn, &text, idColumn, &id, -1);
    // Set only when it differs: a change is told to whoever shows the entry.
    if (row.text != (text ? text : "") || row.id != (id ? id : "")) {
      gtk_list_store_set(store, &iter, textColumn, row.text.c_str(), idColumn, row.id.c_str(), -1);
    }
    g_free(text);
    g_free(id);
    more = more && gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &iter);
  }
  while (more) more = gtk_list_store_remove(store, &iter);
}

}  // namespace bv
