#include "platform/linux/eds/calendar_export_error.h"

#include <string>

namespace bv {

namespace {

std::string exportErrorText(CalendarExportError::Case kind) {
  return kind == CalendarExportError::Case::accessDenied
             ? "Calendar access was denied. Start Evolution Data Server, the desktop’s calendar service, or add a "
               "calendar in the desktop’s online accounts."
             : "No calendar is available to add events to.";
}

}  // namespace

CalendarExportError::CalendarExportError(Case kind) : std::runtime_error(exportErrorText(kind)), kind_(kind) {}

}  // namespace bv
