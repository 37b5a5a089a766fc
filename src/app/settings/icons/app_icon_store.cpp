/*
 * Keeps the user's app-icon choice. The selection is read from settings at construction, published
 * through an observable, applied to the running app through AppIconApplying and, when a launcher
 * data home is given, installed for the launcher on a worker thread. Ids outside the fixed variant
 * list are never selected: a stored one falls back to the first variant and a chosen one is
 * ignored.
 */
#include "app/settings/icons/app_icon_store.h"

#include <exception>
#include <system_error>

#include "app/settings/icons/launcher_icon.h"
#include "core/concurrency/main_thread.h"
#include "core/log/log.h"

namespace bv {

namespace {

std::string storedChoice(const Defaults& defaults) {
  const auto stored = defaults.string(AppIconStore::kSelectedKey);
  // A missing or unknown stored id falls back to the first variant.
  if (stored && AppIconStore::isVariant(*stored)) return *stored;
  return AppIconStore::variants().front().id;
}

}  // namespace

const std::vector<AppIconStore::Variant>& AppIconStore::variants() {
  // Order matters: the first entry is the fallback choice and the one apply() passes no image file
  // for.
  static const std::vector<Variant> kVariants{
      {"terracotta", "Terracotta"}, {"black", "Black"}, {"ivory", "Ivory"}, {"rust", "Rust"}, {"sage", "Sage"},
      {"gradient", "Gradient"},
  };
  return kVariants;
}

bool AppIconStore::isVariant(std::string_view id) {
  for (const Variant& variant : variants()) {
    if (variant.id == id) return true;
  }
  return false;
}

AppIconStore::AppIconStore(Defaults& defaults, MainQueue& queue, std::filesystem::path iconFolder,
                           AppIconApplying& applying, std::optional<std::filesystem::path> launcherDataHome)
    : defaults_(defaults),
      iconFolder_(std::move(iconFolder)),
      applying_(applying),
      launcherDataHome_(std::move(launcherDataHome)),
      selected_(queue, storedChoice(defaults)) {}

void AppIconStore::apply() {
  assertOnMainThread();
  const std::string id = selected();
  // The first variant passes none in place of an image file.
  if (id == variants().front().id) {
    applying_.setApplicationIcon(std::nullopt);
    return;
  }
  // imageFile is none when the PNG is absent, so a missing file goes the same way as the first
  // variant.
  applying_.setApplicationIcon(imageFile(id));
}

void AppIconStore::choose(std::string_view id) {
  assertOnMainThread();
  // An unknown id changes nothing, neither the selection nor the settings.
  if (!isVariant(id)) return;
  selected_.set(std::string(id));
  defaults_.setString(kSelectedKey, id);
  apply();
  if (!launcherDataHome_) return;
  // The previous install is handed in with the new one; the task copies the folder, id and home
  // because it outlives this call.
  launcherInstall_ = WorkerThread::after(
      std::move(launcherInstall_), "bv-icon-install",
      [folder = iconFolder_, id = std::string(id), home = *launcherDataHome_](std::stop_token) {
        try {
          // Failures only log: finding no sized images and any exception alike leave the
          // launcher's icon as it was.
          if (installLauncherIcon(folder, id, home) == 0) {
            log::warning(log::domain::settings,
                         "no sized images of the " + id + " app icon were found; the launcher keeps the icon it has");
          }
        } catch (const std::exception& failure) {
          log::warning(log::domain::settings, "the " + id + " app icon could not be installed for the launcher (" +
                                                  failure.what() + "); the launcher keeps the icon it has");
        }
      });
}

std::optional<std::filesystem::path> AppIconStore::imageFile(std::string_view id) const {
  if (!isVariant(id)) return std::nullopt;
  // For example "sage" gives iconFolder_/sage.png.
  std::filesystem::path file = iconFolder_ / (std::string(id) + ".png");
  std::error_code error;
  // The error_code overload does not throw: an unreadable file counts as absent.
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

std::filesystem::path AppIconStore::shippedIconFolder() {
  std::error_code error;
  // The executable's own path sits beside the shipped icons; if it can't be read, a relative
  // "AppIcons" is returned, resolved against the working directory.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "AppIcons";
  return self.parent_path() / "AppIcons";
}

}  // namespace bv
