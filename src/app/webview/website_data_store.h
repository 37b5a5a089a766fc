#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace bv::webview {

// The folder of the web view's persistent website data: named by the store's
// fixed identifier inside the app's folder of the user's data, so every
// start opens the same cookies and page storage.
std::filesystem::path websiteDataFolder(const std::filesystem::path& applicationSupport);

// A persistent manager over the folder, made owner-only when missing: page
// storage, caches and cookies (an SQLite file) all live inside it. Throws
// FileError when the folder cannot be made private.
WebKitWebsiteDataManager* makePersistentWebsiteDataManager(const std::filesystem::path& folder);

}  // namespace bv::webview
