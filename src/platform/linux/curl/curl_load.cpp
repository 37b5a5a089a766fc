#include "platform/linux/curl/curl_load.h"

#include <algorithm>
#include <new>
#include <utility>

#include "api/client/transport_error.h"
#include "platform/linux/curl/curl_errors.h"
#include "platform/linux/curl/loopback.h"

namespace bv {

namespace {

bool hasHeader(const HTTPHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
    return std::equal(header.first.begin(), header.first.end(), name.begin(), name.end(), [](char a, char b) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      return lower(a) == lower(b);
    });
  });
}

curl_slist* append(curl_slist* list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list, line.c_str());
  if (grown == nullptr) {
    curl_slist_free_all(list);
    throw std::bad_alloc();
  }
  return grown;
}

// The request's headers as given, and nothing libcurl would add on its own
// that changes what the server sees of the body.
curl_slist* headerList(const HTTPRequest& request) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    list = append(list, value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl would announce bodies with "Expect: 100-continue" and wait for the
  // server, and would label a body without a type as a form.
  if (!hasHeader(request.headers, "expect")) list = append(list, "Expect:");
  if (request.body && !hasHeader(request.headers, "content-type")) list = append(list, "Content-Type:");
  return list;
}

void check(CURLcode code) {
  if (code != CURLE_OK) throw curlTransportError(code, nullptr);
}

void check(CURLMcode code) {
  if (code != CURLM_OK) throw TransportError(TransportError::Code::unknown, curl_multi_strerror(code));
}

}  // namespace

CurlLoad::CurlLoad(const HTTPRequest& request, CurlHandles handles) : handles_(std::move(handles)) {
  CURL* easy = handles_.easy.get();
  headers_.reset(headerList(request));

  check(curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()));
  check(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  check(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
  if (isLoopbackURL(request.url)) check(curl_easy_setopt(easy, CURLOPT_PROXY, ""));
  // A proxy tunnel's own answer head would otherwise reach the header callback.
  check(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  check(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  check(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_));

  if (request.method == "HEAD") {
    check(curl_easy_setopt(easy, CURLOPT_NOBODY, 1L));
  } else if (request.method != "GET" || request.body) {
    check(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
  }
  if (request.body) {
    check(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size())));
    check(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data()));
  }
  check(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get()));

  check(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlLoad::onHeader));
  check(curl_easy_setopt(easy, CURLOPT_HEADERDATA, this));
  check(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlLoad::onBody));
  check(curl_easy_setopt(easy, CURLOPT_WRITEDATA, this));
  check(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlLoad::onProgress));
  check(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this));
  check(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));

  check(curl_multi_add_handle(handles_.multi.get(), easy));
  added_ = true;
}

CurlLoad::~CurlLoad() {
  if (added_) curl_multi_remove_handle(handles_.multi.get(), handles_.easy.get());
}

CurlHandles CurlLoad::release() {
  // Out of the multi handle, the transfer's connection waits in its cache.
  if (std::exchange(added_, false)) curl_multi_remove_handle(handles_.multi.get(), handles_.easy.get());
  return std::move(handles_);
}

bool CurlLoad::perform() {
  int running = 0;
  check(curl_multi_perform(handles_.multi.get(), &running));
  return running > 0;
}

void CurlLoad::wait(std::chrono::milliseconds timeout) {
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, 60'000);
  check(curl_multi_poll(handles_.multi.get(), nullptr, 0, static_cast<int>(ms), nullptr));
}

void CurlLoad::wake() { curl_multi_wakeup(handles_.multi.get()); }

void CurlLoad::checkResult() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(handles_.multi.get(), &queued)) {
    if (message->msg != CURLMSG_DONE || message->easy_handle != handles_.easy.get()) continue;
    const CURLcode result = message->data.result;
    if (result == CURLE_OK) return;
    // libcurl reports an answer that is no HTTP at all (HTTP/0.9) as an
    // unsupported protocol too; after a connection it is the peer's fault.
    char* peer = nullptr;
    if (result == CURLE_UNSUPPORTED_PROTOCOL &&
        curl_easy_getinfo(handles_.easy.get(), CURLINFO_PRIMARY_IP, &peer) == CURLE_OK && peer != nullptr &&
        *peer != '\0') {
      throw TransportError(TransportError::Code::badServerResponse, error_);
    }
    throw curlTransportError(result, error_);
  }
}

std::string CurlLoad::takeBody() {
  std::string taken;
  taken.swap(body_);
  return taken;
}

std::size_t CurlLoad::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& load = *static_cast<CurlLoad*>(self);
  try {
    load.head_.line({data, size * count});
  } catch (...) {
    return 0;  // fails the transfer; nothing may unwind through libcurl
  }
  load.touch();
  return size * count;
}

std::size_t CurlLoad::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& load = *static_cast<CurlLoad*>(self);
  try {
    load.body_.append(data, size * count);
  } catch (...) {
    return CURL_WRITEFUNC_ERROR;
  }
  load.touch();
  return size * count;
}

int CurlLoad::onProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& load = *static_cast<CurlLoad*>(self);
  if (received + sent != load.bytesMoved_) {
    load.bytesMoved_ = received + sent;
    load.touch();
  }
  return 0;
}

}  // namespace bv
