#pragma once

#include <stdexcept>

namespace bv {

// Why a run's deadline could not be put into the calendar.
class CalendarExportError : public std::runtime_error {
 public:
  enum class Case { accessDenied, noCalendar };
  explicit CalendarExportError(Case kind);
  Case kind() const { return kind_; }

 private:
  Case kind_;
};

}  // namespace bv
