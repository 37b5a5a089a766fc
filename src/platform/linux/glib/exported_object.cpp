#include "platform/linux/glib/exported_object.h"

#include <map>
#include <mutex>

namespace bv::glib {

GDBusInterfaceInfo* interfaceInfo(const char* introspection) {
  static std::mutex mutex;
  // Never destroyed: callbacks may run while the process ends.
  static auto* const parsed = new std::map<const char*, GDBusNodeInfo*>;
  std::lock_guard lock(mutex);
  GDBusNodeInfo*& info = (*parsed)[introspection];
  if (!info) info = g_dbus_node_info_new_for_xml(introspection, nullptr);
  return info->interfaces[0];
}

}  // namespace bv::glib
