/*
 * Rethrows a stored exception to read what() from a standard exception. Anything else gives
 * "unknown error", and a null pointer gives "no error".
 */
#include "core/errors/failure_text.h"

namespace bv {

std::string failureText(const std::exception_ptr& failure) {
  if (!failure) return "no error";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string currentFailureText() { return failureText(std::current_exception()); }

}  // namespace bv
