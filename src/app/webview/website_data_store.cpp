/*
 * Places the persistent website data under a private folder in application support, with data,
 * caches and a SQLite cookie file kept apart inside it. websiteDataFolder names the folder, and
 * makePersistentWebsiteDataManager creates it and builds the engine's data manager over it.
 */
#include "app/webview/website_data_store.h"

#include <string>

#include "app/model/app/shell_config.h"
#include "core/files/private_directory.h"

namespace bv::webview {

std::filesystem::path websiteDataFolder(const std::filesystem::path& applicationSupport) {
  // For a support folder /s this gives /s/WebsiteData/ followed by the configured identifier, so a
  // different identifier gets a separate store.
  return applicationSupport / "WebsiteData" / std::string(ShellConfig::websiteDataStoreIdentifier);
}

WebKitWebsiteDataManager* makePersistentWebsiteDataManager(const std::filesystem::path& folder) {
  ensurePrivateDirectory(folder);
  const std::string data = (folder / "Data").string();
  const std::string caches = (folder / "Caches").string();
  auto* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                  caches.c_str(), nullptr);
  // Without a file of its own the engine keeps cookies in memory only.
  const std::string cookies = (folder / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

}  // namespace bv::webview
