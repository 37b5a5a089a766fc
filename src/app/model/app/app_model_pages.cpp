/*
 * Sends pages to the web view: workspace addresses built from a slug and a path, deep links, and
 * theme changes as scripts run in the page. A deep link that names a page while the app is not
 * signed in is held in `pendingDeepLink_` until followPendingDeepLink replays it. Theme changes
 * reach only a web view that exists; nothing is queued for a later one.
 */
#include "app/model/app/app_model.h"
#include "app/model/app/deep_link.h"
#include "app/model/app/url_encoding.h"
#include "core/concurrency/main_thread.h"
#include "core/json/enum_table.h"

namespace bv {

// loadInWebView queues the request when no view exists yet, so the window is shown and the badge
// cleared either way.
void AppModel::openWebURL(const std::string& url) {
  assertOnMainThread();
  loadInWebView(WebRequest::page(url));
  showMainWindow();
  application_.clearBadge();
}

// Uses the paired workspace before the current one; with neither, or no address for the path, only
// the window is shown.
void AppModel::openWorkspacePath(std::string_view path) {
  assertOnMainThread();
  const auto slug = pairedOrCurrentWorkspaceSlug();
  const auto url = slug ? workspacePage(*slug, path) : std::nullopt;
  if (!url) {
    showMainWindow();
    return;
  }
  openWebURL(*url);
}

void AppModel::openWorkspaceQuery(std::string_view subpath, const std::vector<QueryItem>& queryItems) {
  assertOnMainThread();
  const auto slug = currentWorkspaceSlug();
  auto url = slug ? workspacePage(*slug, subpath) : std::nullopt;
  if (!url) {
    showMainWindow();
    return;
  }
  // An empty list adds no "?": "/runs" stays "/runs", while one item gives "/runs?" followed by
  // its encoding.
  if (!queryItems.empty()) *url += "?" + encodeQueryItems(queryItems);
  openWebURL(*url);
}

bool AppModel::openDeepLink(std::string_view url) {
  assertOnMainThread();
  const auto route = DeepLink::route(url);
  if (!route) return false;
  // Only run and path links wait for the session; capture and settings links act at once, even
  // when signed out.
  const bool namesPage = route->kind == DeepLinkRoute::Kind::run || route->kind == DeepLinkRoute::Kind::path;
  if (namesPage && phase.get().kind != Phase::Kind::signedIn) {
    // Loaded now, the page would give way to the first page, or have no
    // workspace to name yet.
    pendingDeepLink_ = std::string(url);
    showMainWindow();
    return true;
  }
  switch (route->kind) {
    case DeepLinkRoute::Kind::run: {
      const auto slug = pairedOrCurrentWorkspaceSlug();
      const auto page = slug ? workspacePage(*slug, "/agent/runs/" + route->value) : std::nullopt;
      if (page) {
        openWebURL(*page);
      } else {
        showMainWindow();
      }
      break;
    }
    case DeepLinkRoute::Kind::path:
      if (const auto page = serverURL(route->value)) openWebURL(*page);
      break;
    case DeepLinkRoute::Kind::capture: showMainWindow(); break;
    case DeepLinkRoute::Kind::settings:
      application_.activate();
      application_.showSettingsWindow();
      break;
  }
  return true;
}

void AppModel::followPendingDeepLink() {
  if (!pendingDeepLink_) return;
  // Taken and cleared before the replay, so that a link parked again by openDeepLink is not erased
  // afterwards.
  const std::string url = std::move(*pendingDeepLink_);
  pendingDeepLink_.reset();
  openDeepLink(url);
}

namespace {

std::string paletteScript(ThemePaletteID palette) {
  // The optional call does nothing on a page without `brivantaAppearance`.
  return "window.brivantaAppearance?.setPalette('" + std::string(rawValue(palette, kThemePaletteIDRawValues)) + "')";
}

std::string modeScript(ThemeModePreference mode) {
  return "window.brivantaAppearance?.setMode('" + std::string(rawValue(mode, kThemeModePreferenceRawValues)) + "')";
}

}  // namespace

void AppModel::setThemePalette(ThemePaletteID palette) {
  assertOnMainThread();
  // Unlike setThemeMode, nothing is saved to the theme store here.
  if (auto view = webView()) view->evaluateScript(paletteScript(palette));
}

void AppModel::setThemeMode(ThemeModePreference mode) {
  assertOnMainThread();
  themeStore_.saveModePreference(mode);
  if (auto view = webView()) view->evaluateScript(modeScript(mode));
}

bool AppModel::handSavedAppearanceToPage() {
  assertOnMainThread();
  if (!pageLostAppearance_) return false;
  auto view = webView();
  if (!view) return false;
  // Cleared once a view exists, even without a saved theme, so only the first report after a
  // sign-out is answered; a false return lets that report be saved.
  pageLostAppearance_ = false;
  if (!themeStore_.hasAppearance()) return false;
  view->evaluateScript(paletteScript(themeStore_.currentPalette()));
  view->evaluateScript(modeScript(themeStore_.effectiveModePreference()));
  return true;
}

}  // namespace bv
