#include "app/webview/brivanta_web_view.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/model/web/form_post_page.h"
#include "app/model/web/web_address.h"
#include "app/webview/gtk_shell_window.h"
#include "app/webview/load_error_kind.h"
#include "app/webview/website_data_store.h"
#include "core/log/log.h"
#include "platform/linux/glib/glib_ptr.h"
#include "platform/linux/glib/weak_link.h"

namespace bv {

namespace {

using ActionPolicy = WebViewCoordinator::ActionPolicy;
using ResponsePolicy = WebViewCoordinator::ResponsePolicy;
using MediaCaptureType = WebViewCoordinator::MediaCaptureType;
using RequestKind = NewWindowRequests::Kind;
using Opener = NewWindowRequests::Opener;

BrivantaWebView* self(gpointer data) { return static_cast<BrivantaWebView*>(data); }

// For engine objects that may outlive the view.
using Link = glib::WeakLink<BrivantaWebView>;

std::optional<std::string> text(const char* value) {
  if (!value) return std::nullopt;
  return std::string(value);
}

std::int64_t httpStatus(WebKitURIResponse* response) {
  const auto address = readWebAddress(webkit_uri_response_get_uri(response));
  const bool isHTTP = address && (address->scheme == "http" || address->scheme == "https");
  return isHTTP ? webkit_uri_response_get_status_code(response) : 0;
}

MediaCaptureType captureType(WebKitUserMediaPermissionRequest* request) {
  if (webkit_user_media_permission_is_for_display_device(request)) return MediaCaptureType::display;
  const bool audio = webkit_user_media_permission_is_for_audio_device(request);
  const bool video = webkit_user_media_permission_is_for_video_device(request);
  if (video) return audio ? MediaCaptureType::cameraAndMicrophone : MediaCaptureType::camera;
  return MediaCaptureType::microphone;
}

}  // namespace

std::shared_ptr<BrivantaWebView> BrivantaWebView::create(std::shared_ptr<AppModel> model, Environment environment,
                                                         bool isVisible) {
  std::shared_ptr<BrivantaWebView> view(new BrivantaWebView(std::move(model), std::move(environment)));
  view->build(isVisible);
  return view;
}

BrivantaWebView::BrivantaWebView(std::shared_ptr<AppModel> model, Environment environment)
    : environment_(std::move(environment)),
      coordinator_(std::move(model),
                   WebViewCoordinator::Environment{
                       .queue = environment_.queue,
                       .application = environment_.application,
                       .appearance = environment_.appearance,
                       // The opener reports its own failures.
                       .openInBrowser = [&urls = environment_.urls](const std::string& url) { urls.open(url); },
                   }) {}

void BrivantaWebView::build(bool isVisible) {
  const auto& model = coordinator_.model();
  // First, so that a folder that cannot be made private leaves nothing behind.
  dataManager_ = webview::makePersistentWebsiteDataManager(environment_.websiteDataFolder);
  context_ = webkit_web_context_new_with_website_data_manager(dataManager_);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_user_agent_with_application_details(settings, kApplicationName, kApplicationVersion);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, TRUE);
  // The workspace may ask for the microphone (the coordinator decides).
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // With accelerated compositing the engine draws, on GTK 3, only the frames
  // its page makes: a part of the window the X server exposes (where a panel,
  // a popup or the folder chooser lay) is drawn blank until the page changes
  // again. Without it the engine keeps the page's picture in this process and
  // draws every exposed part from it. Under Wayland nothing is exposed, and
  // the page draws the same either way.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  webview::installShellMessageChannel(context_, model->policy(), environment_.extensionFolder);

  firstURL_ = model->initialWebURL();

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_ref_sink(view_);
  // No background of its own: the window's themed colour shows through.
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  // The window's show-all must not show a view the model keeps hidden.
  gtk_widget_set_no_show_all(GTK_WIDGET(view_), TRUE);
  gtk_widget_set_visible(GTK_WIDGET(view_), isVisible);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(onRunFileChooser), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(onPermissionRequest), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(onURIChanged), this);
  g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(onProgressChanged), this);
  g_signal_connect(view_, "hierarchy-changed", G_CALLBACK(onHierarchyChanged), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(onUserMessage), this);
  g_signal_connect(context_, "download-started", G_CALLBACK(onDownloadStarted), this);

  model->setWebView(weak_from_this());
}

BrivantaWebView::~BrivantaWebView() {
  stopLoadTimer();
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_))) {
      gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view_));
    }
    g_object_unref(view_);
  }
  if (context_) {
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(context_);
  }
  if (dataManager_) g_object_unref(dataManager_);
}

void BrivantaWebView::update(bool isVisible) {
  if (gtk_widget_get_visible(GTK_WIDGET(view_)) != isVisible) gtk_widget_set_visible(GTK_WIDGET(view_), isVisible);
  auto& theme = coordinator_.model()->themeStore();
  if (auto shown = window(); shown && theme.hasAppearance()) theme.applyAppearance(*shown);
}

// --- WorkspaceWebView ---

std::optional<std::string> BrivantaWebView::url() const {
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri || !*uri || isFormPageURL(uri)) return std::nullopt;
  return std::string(uri);
}

void BrivantaWebView::load(const WebRequest& request) {
  if (removalsUnderWay_ > 0) {
    // A page loaded now could still send the cookies being removed.
    loadAfterRemoval_ = request;
    return;
  }
  formPageURL_.reset();
  startLoadTimer(request.timeoutSeconds);
  if (request.method != "GET") {
    // The engine loads only plain requests: a form POST goes out from a page
    // on its target's origin that submits it.
    if (const auto page = formPostPage(request)) {
      formPageURL_ = page->baseURL;
      webkit_web_view_load_html(view_, page->html.c_str(), page->baseURL.c_str());
      return;
    }
    stopLoadTimer();
    log::warning(log::domain::app,
                 "the web view cannot send a " + request.method + " request of this kind; it is not sent");
    return;
  }
  WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url.c_str());
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest)) {
    for (const auto& [name, value] : request.headers)
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  webkit_web_view_load_request(view_, uriRequest);
  g_object_unref(uriRequest);
}

void BrivantaWebView::evaluateScript(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void BrivantaWebView::removeAllWebsiteData(RemovalDone done) {
  using Done = RemovalDone;
  ++removalsUnderWay_;
  done = [weak = weak_from_this(), done = std::move(done)](std::optional<std::string> failure) {
    if (auto view = weak.lock(); view && --view->removalsUnderWay_ == 0 && view->loadAfterRemoval_) {
      view->load(*std::exchange(view->loadAfterRemoval_, std::nullopt));
    }
    done(std::move(failure));
  };
  webkit_website_data_manager_clear(
      dataManager_, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      +[](GObject* manager, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        glib::ErrorPtr error;
        std::optional<std::string> failure;
        if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, glib::out(error))) {
          failure = error ? error->message : "unknown error";
        }
        (*done)(std::move(failure));
      },
      new Done(std::move(done)));
}

void BrivantaWebView::reload() { webkit_web_view_reload(view_); }

bool BrivantaWebView::canGoBack() const { return webkit_web_view_can_go_back(view_); }

void BrivantaWebView::goBack() { webkit_web_view_go_back(view_); }

bool BrivantaWebView::canGoForward() const { return webkit_web_view_can_go_forward(view_); }

void BrivantaWebView::goForward() { webkit_web_view_go_forward(view_); }

double BrivantaWebView::pageZoom() const { return webkit_web_view_get_zoom_level(view_); }

void BrivantaWebView::setPageZoom(double zoom) { webkit_web_view_set_zoom_level(view_, zoom); }

GtkWindow* BrivantaWebView::toplevel() const {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  return top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

std::shared_ptr<ShellWindow> BrivantaWebView::window() const {
  GtkWindow* top = toplevel();
  if (!top) return nullptr;
  if (environment_.windowFor) return environment_.windowFor(top);
  return std::make_shared<GtkShellWindow>(top);
}

bool BrivantaWebView::isFormPageURL(const char* uri) const { return uri && formPageURL_ && *formPageURL_ == uri; }

// The engine has no time limit of a request's own. A load the app asks for
// is given up, and reported as failed, when its page goes that long without
// any progress before it has arrived whole.
void BrivantaWebView::startLoadTimer(double seconds) {
  stopLoadTimer();
  loadTimedOut_ = false;
  loadTimeoutSeconds_ = seconds;
  restartLoadTimer();
}

void BrivantaWebView::restartLoadTimer() {
  if (loadTimer_) g_source_remove(loadTimer_);
  loadTimer_ = 0;
  if (loadTimeoutSeconds_ <= 0) return;
  loadTimer_ = g_timeout_add(
      static_cast<guint>(loadTimeoutSeconds_ * 1000),
      +[](gpointer data) -> gboolean {
        auto* view = self(data);
        view->loadTimer_ = 0;
        view->loadTimeoutSeconds_ = 0;
        if (webkit_web_view_is_loading(view->view_)) {
          view->loadTimedOut_ = true;
          webkit_web_view_stop_loading(view->view_);
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void BrivantaWebView::stopLoadTimer() {
  if (loadTimer_) g_source_remove(loadTimer_);
  loadTimer_ = 0;
  loadTimeoutSeconds_ = 0;
}

// The page has arrived whole when the main resource of the committed load
// finishes (or fails, which the load reports itself).
void BrivantaWebView::watchMainResource() {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
  if (!resource || !loadTimer_) return;
  // Both signals end the wait; "failed" carries an error before the data.
  const auto arrived = +[](WebKitWebResource* resource, gpointer data) {
    if (auto view = Link::owner(data)) {
      if (webkit_web_view_get_main_resource(view->view_) == resource) view->stopLoadTimer();
    }
  };
  const auto failed = +[](WebKitWebResource* resource, GError*, gpointer data) {
    if (auto view = Link::owner(data)) {
      if (webkit_web_view_get_main_resource(view->view_) == resource) view->stopLoadTimer();
    }
  };
  g_signal_connect_data(resource, "finished", G_CALLBACK(arrived), Link::make(weak_from_this()), Link::destroyClosure,
                        GConnectFlags{});
  g_signal_connect_data(resource, "failed", G_CALLBACK(failed), Link::make(weak_from_this()), Link::destroyClosure,
                        GConnectFlags{});
}

bool BrivantaWebView::showsWorkspacePage() const {
  const auto& policy = coordinator_.model()->policy();
  const char* pageURL = webkit_web_view_get_uri(view_);
  WebKitWebResource* mainResource = webkit_web_view_get_main_resource(view_);
  const char* documentURL = mainResource ? webkit_web_resource_get_uri(mainResource) : nullptr;
  return pageURL && policy.isSameOrigin(pageURL) && documentURL && policy.isSameOrigin(documentURL);
}

void BrivantaWebView::noteWindowRequest(const webview::WindowRequestNote& note) {
  // The page's process read the document's origin itself. The main
  // resource is not asked: a link of another origin the view refused at its
  // answer stays the main resource until the next load.
  const char* pageURL = webkit_web_view_get_uri(view_);
  std::optional<std::uint64_t> id;
  if (pageURL && coordinator_.model()->policy().isSameOrigin(pageURL)) {
    id = windowRequests_.noted(note.token, note.kind, note.url);
  }
  // Asked about even when not taken, so that the page's process lets it go.
  webview::askWhetherRequestWentAhead(view_, note.token, [weak = weak_from_this(), id](bool wentAhead) {
    if (auto view = weak.lock(); view && id) view->windowRequests_.settled(*id, wentAhead);
  });
}

NewWindowRequests::Decided BrivantaWebView::windowAt(std::string url) {
  return [weak = weak_from_this(), url = std::move(url)](Opener opener) {
    if (auto view = weak.lock()) view->coordinator_.createWebView(*view, url, opener);
  };
}

// --- Engine events ---

gboolean BrivantaWebView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) {
  auto* view = self(data);
  auto& coordinator = view->coordinator_;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
    coordinator.decidePolicy(
        WebViewCoordinator::NavigationResponse{
            .url = text(webkit_uri_response_get_uri(response)),
            .isMainFrame = webkit_response_policy_decision_is_main_frame_main_resource(responseDecision) != FALSE,
            .status = httpStatus(response),
            .canShowMIMEType = webkit_response_policy_decision_is_mime_type_supported(responseDecision) != FALSE,
        },
        [decision](ResponsePolicy policy) {
          switch (policy) {
            case ResponsePolicy::allow: webkit_policy_decision_use(decision); break;
            case ResponsePolicy::cancel: webkit_policy_decision_ignore(decision); break;
            case ResponsePolicy::download: webkit_policy_decision_download(decision); break;
          }
        });
    return TRUE;
  }

  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const bool linkActivated =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action);
  // Only a new window's action says which frame it is for (none: the main
  // one of a new window); any other may be the main frame's or a sub-frame's.
  const bool isNewWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const auto url = request ? text(webkit_uri_request_get_uri(request)) : std::nullopt;
  coordinator.decidePolicy(
      WebViewCoordinator::NavigationAction{
          .url = url,
          .isMainFrame = isNewWindow ? std::optional<bool>(true) : std::nullopt,
          .isUserActivatedLink = linkActivated,
          .isNewWindow = isNewWindow,
      },
      [decision, view, isNewWindow, &url](ActionPolicy policy) {
        if (isNewWindow) {
          // The engine would make the window later, where the link or form
          // that asked is no longer told from others: it is decided here.
          webkit_policy_decision_ignore(decision);
          if (policy == ActionPolicy::allow)
            view->windowRequests_.engineAsked(RequestKind::follow, *url, view->windowAt(*url));
          return;
        }
        if (policy == ActionPolicy::allow) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
      });
  return TRUE;
}

void BrivantaWebView::onLoadChanged(WebKitWebView* engineView, WebKitLoadEvent event, gpointer data) {
  auto* view = self(data);
  const char* uri = webkit_web_view_get_uri(engineView);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      view->loadFailed_ = false;
      // What the page asked for before is not what the next one asks for.
      view->windowRequests_.clear();
      break;
    case WEBKIT_LOAD_REDIRECTED: break;
    case WEBKIT_LOAD_COMMITTED:
      if (!view->isFormPageURL(uri)) view->watchMainResource();
      break;
    case WEBKIT_LOAD_FINISHED:
      // The engine ends a failed load with this event too; only a load that
      // did not fail has finished.
      if (view->loadFailed_ || view->isFormPageURL(uri)) break;
      view->stopLoadTimer();
      view->coordinator_.didFinishNavigation(text(uri));
      break;
  }
}

gboolean BrivantaWebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingURI, GError* error,
                                       gpointer data) {
  auto* view = self(data);
  view->loadFailed_ = true;
  NavigationErrorKind kind = webview::navigationErrorKind(error);
  if (view->loadTimedOut_) {
    view->loadTimedOut_ = false;
    kind = NavigationErrorKind::other;
  }
  view->coordinator_.didFailNavigation(text(failingURI), kind);
  // The model shows its own failure view; the engine's error page would only
  // stand behind it.
  return TRUE;
}

GtkWidget* BrivantaWebView::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* view = self(data);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return nullptr;
  // The page's process waits for this answer: the window acts after it.
  view->windowRequests_.engineAsked(RequestKind::open, uri,
                                    [&queue = view->environment_.queue, opened = view->windowAt(uri)](Opener opener) {
                                      queue.post([opened, opener] { opened(opener); });
                                    });
  return nullptr;
}

gboolean BrivantaWebView::onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  auto* view = self(data);
  g_object_ref(request);
  // The engine does not say whether the page takes folders: files only.
  view->environment_.panels.chooseFiles(view->toplevel(),
                                        webkit_file_chooser_request_get_select_multiple(request) != FALSE,
                                        [request](std::optional<std::vector<std::string>> paths) {
                                          if (paths) {
                                            std::vector<const char*> list;
                                            for (const auto& path : *paths) list.push_back(path.c_str());
                                            list.push_back(nullptr);
                                            webkit_file_chooser_request_select_files(request, list.data());
                                          } else {
                                            webkit_file_chooser_request_cancel(request);
                                          }
                                          g_object_unref(request);
                                        });
  return TRUE;
}

gboolean BrivantaWebView::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* view = self(data);
  const std::string message = webkit_script_dialog_get_message(dialog);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      webkit_script_dialog_ref(dialog);
      view->environment_.panels.alert(view->toplevel(), message, [dialog] {
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
      });
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_ref(dialog);
      view->environment_.panels.confirm(view->toplevel(), message, [dialog](bool ok) {
        webkit_script_dialog_confirm_set_confirmed(dialog, ok);
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
      });
      return TRUE;
    default:
      // Text prompts and leave-page questions get the engine's own answer.
      return FALSE;
  }
}

gboolean BrivantaWebView::onPermissionRequest(WebKitWebView* engineView, WebKitPermissionRequest* request,
                                              gpointer data) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;  // the engine's own answer
  auto* view = self(data);
  // The engine does not say which frame asks. Frames of other origins never
  // load in this view (the policy refuses them), so the page on screen
  // stands for the frame.
  const auto pageURL = text(webkit_web_view_get_uri(engineView));
  const auto decision = view->coordinator_.decideMediaCapturePermission(
      pageURL ? std::optional<std::string_view>(*pageURL) : std::nullopt,
      captureType(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)));
  if (decision == WebViewCoordinator::PermissionDecision::deny) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  const auto address = readWebAddress(*pageURL);
  g_object_ref(request);
  view->environment_.panels.askMicrophone(view->toplevel(), address && address->host ? *address->host : *pageURL,
                                          [request](bool allowed) {
                                            if (allowed) {
                                              webkit_permission_request_allow(request);
                                            } else {
                                              webkit_permission_request_deny(request);
                                            }
                                            g_object_unref(request);
                                          });
  return TRUE;
}

void BrivantaWebView::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* view = self(data);
  view->windowRequests_.clear();
  // An end the app asked for is no crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  view->coordinator_.webContentProcessDidTerminate(*view);
}

void BrivantaWebView::onURIChanged(WebKitWebView* engineView, GParamSpec*, gpointer data) {
  auto* view = self(data);
  const char* uri = webkit_web_view_get_uri(engineView);
  if (view->isFormPageURL(uri)) return;
  view->coordinator_.urlDidChange(text(uri));
}

void BrivantaWebView::onProgressChanged(WebKitWebView* engineView, GParamSpec*, gpointer data) {
  auto* view = self(data);
  if (view->loadTimer_) view->restartLoadTimer();  // the page is still coming
  if (view->isFormPageURL(webkit_web_view_get_uri(engineView))) return;
  view->coordinator_.estimatedProgressDidChange(webkit_web_view_get_estimated_load_progress(engineView));
}

void BrivantaWebView::onHierarchyChanged(GtkWidget*, GtkWidget*, gpointer data) {
  auto* view = self(data);
  if (!view->toplevel()) return;
  view->coordinator_.didMoveToWindow(view->weak_from_this(), view->firstURL_);
}

gboolean BrivantaWebView::onUserMessage(WebKitWebView*, WebKitUserMessage* userMessage, gpointer data) {
  auto* view = self(data);
  if (const auto note = webview::readWindowRequest(userMessage)) {
    view->noteWindowRequest(*note);
    return TRUE;
  }
  if (const auto token = webview::readWindowRequestEnded(userMessage)) {
    view->windowRequests_.ended(*token);
    return TRUE;
  }
  const auto message = webview::readShellMessage(userMessage);
  if (!message) return FALSE;  // not the channel's
  // The sender's address and origin come from the web process. What this
  // process knows itself must agree: the page the view shows, and the
  // document its main frame holds, are on the server's origin.
  if (!view->showsWorkspacePage()) return TRUE;
  const auto part = [](const std::optional<std::string>& value) {
    return value ? std::optional<std::string_view>(*value) : std::nullopt;
  };
  view->coordinator_.didReceiveScriptMessage(part(message->frameURL), part(message->frameOrigin),
                                             part(message->bodyJSON));
  return TRUE;
}

void BrivantaWebView::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* view = self(data);
  if (webkit_download_get_web_view(download) != view->view_) return;
  // The download may outlive the view.
  g_signal_connect_data(download, "decide-destination", G_CALLBACK(onDecideDestination),
                        Link::make(view->weak_from_this()), Link::destroyClosure, GConnectFlags{});
}

gboolean BrivantaWebView::onDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer data) {
  const auto view = Link::owner(data);
  if (!view) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // Decided later, when the user has chosen; the download waits until then.
  g_object_ref(download);
  view->environment_.panels.chooseSaveDestination(
      view->toplevel(), suggestedName ? suggestedName : "", [download](std::optional<std::string> path) {
        gchar* uri = path ? g_filename_to_uri(path->c_str(), nullptr, nullptr) : nullptr;
        if (uri) {
          webkit_download_set_destination(download, uri);
        } else {
          webkit_download_cancel(download);
        }
        g_free(uri);
        g_object_unref(download);
      });
  return TRUE;
}

}  // namespace bv
