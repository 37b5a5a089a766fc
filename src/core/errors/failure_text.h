#pragma once

#include <exception>
#include <string>

namespace bv {

// The text of a caught failure, for a log line or a message that passes it
// on: what() of a standard exception, "unknown error" for anything else.
std::string failureText(const std::exception_ptr& failure);

// The same for the failure being handled (inside a catch block).
std::string currentFailureText();

}  // namespace bv
