/*
 * Sends one blocking HTTP request through libcurl's easy interface and gathers its status, headers
 * and body into an HttpResponse. httpRequest builds the request header list, sets the options and
 * hands curl two callbacks: onBody appends each body chunk, and onHeader turns each header line
 * into a lower-cased name and trimmed value, starting over at every status line so only the last
 * response's headers remain. A transfer that gets no answer throws std::runtime_error with curl's
 * own error text, while any HTTP status comes back as a result. httpGet and httpPost only fix the
 * method.
 */
#include "support/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace bv::test {

namespace {

// These deleters free the handle and the header list on every way out of httpRequest, including
// the throws.
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Lowers only 'A' to 'Z', whatever the locale; other bytes, including those above 127, pass
// unchanged.
std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// The back also drops CR and LF because curl hands each header line with its line end: "
// text/html\r\n" becomes "text/html".
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Returning the full byte count tells curl the chunk was taken; any other count makes curl abort
// the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Lines without a colon, such as the blank line that ends a header block, add nothing.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<HttpResponse*>(user);
  std::string_view line(data, size * count);
  // A status line starts a new header block (after redirects or 100 Continue).
  if (line.starts_with("HTTP/")) {
    response->headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    response->headers.emplace_back(lowerAscii(std::string(trim(line.substr(0, colon)))),
                                   std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
}

void check(CURLcode code, const char* what) {
  if (code != CURLE_OK) throw std::runtime_error(std::string(what) + ": " + curl_easy_strerror(code));
}

}  // namespace

// An exact, case-sensitive match against the stored lower-case names, so callers pass lower case;
// for example header("Content-Type") finds nothing.
std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return {};
}

HttpResponse httpRequest(std::string_view method, const std::string& url, std::string_view body,
                         const HttpHeaders& headers) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  CURL* h = curl.get();
  HttpResponse response;
  char error[CURL_ERROR_SIZE] = {};
  // A NUL-terminated copy of the method, for the curl option and the error message.
  const std::string methodText(method);

  // curl_slist_append returns the head of the list, which after the first item is the same pointer
  // already held. Releasing before reset keeps that list from being freed, and when the append
  // fails the old list stays owned and is freed as the exception leaves.
  std::unique_ptr<curl_slist, SlistDeleter> list;
  for (const auto& [name, value] : headers) {
    std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) throw std::runtime_error("curl_slist_append failed");
    list.release();
    list.reset(next);
  }

  check(curl_easy_setopt(h, CURLOPT_URL, url.c_str()), "CURLOPT_URL");
  check(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, methodText.c_str()), "CURLOPT_CUSTOMREQUEST");
  // The size is set so curl takes exactly body.size() bytes, embedded NULs included; an empty view
  // may have a null data(), so "" is passed instead.
  if (method != "GET" && method != "HEAD") {
    check(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())),
          "CURLOPT_POSTFIELDSIZE_LARGE");
    check(curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data()), "CURLOPT_POSTFIELDS");
  }
  check(curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get()), "CURLOPT_HTTPHEADER");
  // "*" bypasses any proxy named in the environment, for every host.
  check(curl_easy_setopt(h, CURLOPT_NOPROXY, "*"), "CURLOPT_NOPROXY");
  // Stops curl from using signals, which it otherwise may use for its timeouts.
  check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L), "CURLOPT_NOSIGNAL");
  // Connecting may take at most 10 s and the whole transfer at most 60 s; passing either limit
  // throws below.
  check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L), "CURLOPT_CONNECTTIMEOUT");
  check(curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L), "CURLOPT_TIMEOUT");
  check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error), "CURLOPT_ERRORBUFFER");
  check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody), "CURLOPT_WRITEFUNCTION");
  check(curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body), "CURLOPT_WRITEDATA");
  check(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader), "CURLOPT_HEADERFUNCTION");
  check(curl_easy_setopt(h, CURLOPT_HEADERDATA, &response), "CURLOPT_HEADERDATA");

  // The error buffer usually names the cause more exactly than the generic text for the code, so
  // it is used whenever curl filled it.
  if (CURLcode code = curl_easy_perform(h); code != CURLE_OK) {
    throw std::runtime_error(methodText + " " + url + " failed: " + (error[0] ? error : curl_easy_strerror(code)));
  }
  // Reached only when an answer arrived, so a 404 or 500 is returned as its status, not thrown.
  check(curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status), "CURLINFO_RESPONSE_CODE");
  return response;
}

HttpResponse httpGet(const std::string& url, const HttpHeaders& headers) {
  return httpRequest("GET", url, {}, headers);
}

HttpResponse httpPost(const std::string& url, std::string_view body, const HttpHeaders& headers) {
  return httpRequest("POST", url, body, headers);
}

}  // namespace bv::test
