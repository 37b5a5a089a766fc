#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace bv::test {

// A locale whose decimal mark is a comma, as German, French or Russian users
// have; the install script generates it.
inline constexpr const char* kCommaDecimalLocale = "de_DE.UTF-8";
// One whose decimal mark is a period, as English users have; also generated.
inline constexpr const char* kPeriodDecimalLocale = "en_US.UTF-8";

// The locales that tests of text meant for machines run under.
inline constexpr const char* kMachineTextLocales[] = {"C", kCommaDecimalLocale};

// For one scope the C library's locale is `name`, as GTK sets it from the
// environment at start-up; a locale that is missing fails the test.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    EXPECT_NE(std::setlocale(LC_ALL, name), nullptr) << name << " is not generated: run scripts/install-deps.sh";
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  const std::string previous_;
};

}  // namespace bv::test
