#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "computeruse/accessible_element.h"
#include "platform/linux/atspi/atspi_reading.h"

namespace bv {

// An element on the accessibility bus: an object of an application's
// connection, read through one reading. An element of no application, or
// without a reading, reads nothing.
class AtspiElement final : public AccessibleApplication {
 public:
  // `lastActiveWindow`: for an application, the object path of its window
  // that was active last, where known.
  AtspiElement(std::shared_ptr<AtspiReading> reading, std::string service, std::string path,
               std::optional<std::string> lastActiveWindow = std::nullopt);

  std::optional<std::string> role() override;
  // Web engines mark secret inputs by their text input type.
  std::optional<std::string> subrole() override;
  std::optional<std::string> roleDescription() override;
  std::optional<std::string> title() override;
  std::optional<std::string> label() override;
  std::optional<std::string> value() override;
  std::optional<bool> enabled() override;
  std::optional<bool> focused() override;
  std::optional<AXRect> frame() override;
  std::vector<std::string> actions() override;
  std::int64_t childCount() override;
  std::shared_ptr<AccessibleElement> childAt(std::int64_t index) override;
  // The window in the active state, else the one that was active last
  // (while another application's window, such as Brivanta's panel, is
  // active), else none; the first window.
  std::shared_ptr<AccessibleElement> focusedWindow() override;
  std::shared_ptr<AccessibleElement> firstWindow() override;
  // The window that was active last as the service saw it, whether or not
  // it still is; none when it saw none.
  std::shared_ptr<AtspiElement> lastActiveWindow();

  // Texts (values, names, roles) longer than this many characters are cut.
  static constexpr int kMaxValueCharacters = 4096;
  // At most this many action names are read.
  static constexpr std::size_t kMaxActions = 64;

 private:
  glib::VariantPtr call(const char* interface, const char* method, GVariant* arguments, const char* replyType);
  glib::VariantPtr property(const char* interface, const char* name);
  std::shared_ptr<AtspiElement> child(std::int64_t index);
  // One walk of the windows: the active one when `preferActive`, else
  // the one that was active last.
  std::shared_ptr<AtspiElement> window(bool preferActive);
  bool implements(const char* interface);
  std::optional<bool> hasState(int state);
  std::optional<std::string> text(const char* interface, const char* method);
  std::optional<std::string> stringProperty(const char* name);

  const std::shared_ptr<AtspiReading> reading_;
  const std::string service_;
  const std::string path_;
  const std::optional<std::string> lastActiveWindow_;
  std::optional<std::vector<std::string>> interfaces_;
  std::optional<std::optional<std::uint64_t>> states_;
};

}  // namespace bv
