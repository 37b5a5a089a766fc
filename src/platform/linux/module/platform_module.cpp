#include "platform/linux/module/platform_module.h"

#include <gmodule.h>

#include "core/files/program_beside.h"

namespace bv {

std::filesystem::path moduleBesideSelf(const std::string& file) {
  // Not there: the name alone makes the failure say which file is missing.
  return programBesideSelf(file).value_or(std::filesystem::path(file));
}

void* PlatformModule::entry() {
  const std::lock_guard lock(mutex_);
  if (!tried_) {
    tried_ = true;
    // Symbols resolve when first called and stay inside the module: its
    // copies of the app's helpers never stand in for the app's own.
    GModule* module = g_module_open(file_.c_str(), static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    std::string reason;
    if (!module) {
      reason = g_module_error();
    } else if (!g_module_symbol(module, spec_.entry.c_str(), &entry_) || !entry_) {
      reason = "it has no entry point " + spec_.entry + " (" + g_module_error() + ")";
      entry_ = nullptr;
      g_module_close(module);
    } else {
      // Objects it made may live until the process ends.
      g_module_make_resident(module);
    }
    if (!entry_) {
      failure_ = spec_.feature + " support isn't installed: " + file_.string() + " could not be loaded (" + reason +
                 "). Install the " + spec_.package + " package, or reinstall Brivanta.";
      log::warning(log::domain::platform, failure_);
    }
  }
  if (!entry_) throw Missing(failure_);
  return entry_;
}

}  // namespace bv
