#pragma once

#include <gio/gio.h>

#include <memory>

namespace bv::glib {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
// A list that holds a reference on each of its objects.
struct ObjectListFree {
  void operator()(GList* objects) const { g_list_free_full(objects, g_object_unref); }
};
struct CharsFree {
  void operator()(gchar* text) const { g_free(text); }
};

template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ObjectListPtr = std::unique_ptr<GList, ObjectListFree>;
using CharsPtr = std::unique_ptr<gchar, CharsFree>;

// Lets a call that reports through a GError** fill an ErrorPtr:
//   glib::ErrorPtr error;
//   g_app_info_launch_default_for_uri(uri, nullptr, glib::out(error));
// The pointer is taken over at the end of the full expression.
class ErrorOut {
 public:
  explicit ErrorOut(ErrorPtr& target) : target_(target) {}
  ~ErrorOut() { target_.reset(raw_); }
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;
  operator GError**() && { return &raw_; }

 private:
  ErrorPtr& target_;
  GError* raw_ = nullptr;
};

inline ErrorOut out(ErrorPtr& error) { return ErrorOut(error); }

}  // namespace bv::glib
