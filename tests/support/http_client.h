#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv::test {

struct HttpResponse {
  long status = 0;
  // Names lower-cased, in the order received.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of this (lower-case) name, or "" when absent.
  std::string header(std::string_view name) const;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Small blocking HTTP calls for tests, never through a proxy. Throw
// std::runtime_error when no answer arrives (refused, timed out); any HTTP
// status is an answer.
HttpResponse httpRequest(std::string_view method, const std::string& url, std::string_view body = {},
                         const HttpHeaders& headers = {});
HttpResponse httpGet(const std::string& url, const HttpHeaders& headers = {});
HttpResponse httpPost(const std::string& url, std::string_view body, const HttpHeaders& headers = {});

}  // namespace bv::test
