#pragma once

#include <exception>
#include <string>

namespace bv {

// A failure as a log record names it. The desktop API's errors are named by
// case, status, error kind, transport code and where decoding failed, never
// by a server's message, a transport's detail or a decoded value, any of
// which may quote a secret. Key-store errors keep the store's own detail.
// Other exceptions are named by their own text, so a caller whose failures
// may quote tool input or file content does not use this for them.
std::string failureLogText(const std::exception_ptr& error);

}  // namespace bv
