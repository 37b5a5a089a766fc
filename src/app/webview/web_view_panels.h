#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bv {

// The panels the web view shows for its page: script alerts and
// confirmations, file pickers, save panels for downloads and the question
// whether the page may use the microphone. Each answers exactly once through
// its completion, on the main thread; `parent` is the view's window or null.
class WebViewPanels {
 public:
  virtual ~WebViewPanels() = default;
  // "Brivanta" with the page's message and one button, "OK".
  virtual void alert(GtkWindow* parent, const std::string& message, std::function<void()> done) = 0;
  // "Brivanta" with the page's message, "OK" and "Cancel": true exactly for "OK".
  virtual void confirm(GtkWindow* parent, const std::string& message, std::function<void(bool)> done) = 0;
  // Paths of the chosen files, or none when cancelled. Does not block.
  virtual void chooseFiles(GtkWindow* parent, bool allowsMultiple,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  // The path to save a download at, or none when cancelled. Does not block.
  virtual void chooseSaveDestination(GtkWindow* parent, const std::string& suggestedName,
                                     std::function<void(std::optional<std::string>)> done) = 0;
  // Whether the page of `host` may use the microphone.
  virtual void askMicrophone(GtkWindow* parent, const std::string& host, std::function<void(bool)> done) = 0;
};

// The panels as GTK dialogs and native file choosers.
class GtkWebViewPanels final : public WebViewPanels {
 public:
  void alert(GtkWindow* parent, const std::string& message, std::function<void()> done) override;
  void confirm(GtkWindow* parent, const std::string& message, std::function<void(bool)> done) override;
  void chooseFiles(GtkWindow* parent, bool allowsMultiple,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void chooseSaveDestination(GtkWindow* parent, const std::string& suggestedName,
                             std::function<void(std::optional<std::string>)> done) override;
  void askMicrophone(GtkWindow* parent, const std::string& host, std::function<void(bool)> done) override;
};

}  // namespace bv
