#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

#include "api/client/http_transport.h"
#include "platform/linux/curl/curl_handle_pool.h"
#include "platform/linux/curl/response_head.h"

namespace bv {

// One transfer's libcurl handles and what its callbacks have gathered. Used on
// one thread, except wake(), which any thread may call.
class CurlLoad {
 public:
  using Clock = std::chrono::steady_clock;

  // The request must outlive the load: its body is sent from where it lies.
  // The handles' connections are reused where they fit.
  CurlLoad(const HTTPRequest& request, CurlHandles handles);
  ~CurlLoad();
  CurlLoad(const CurlLoad&) = delete;
  CurlLoad& operator=(const CurlLoad&) = delete;

  // Moves the transfer on without waiting; false once it has ended.
  bool perform();
  // Waits for the network, a wake-up or the timeout, whichever comes first.
  void wait(std::chrono::milliseconds timeout);
  void wake();
  // Throws the transport error of a transfer that ended in failure.
  void checkResult();
  // The handles, out of the transfer, for the next load.
  CurlHandles release();

  ResponseHeadParser& head() { return head_; }
  // The body bytes received since the last call.
  std::string takeBody();
  Clock::time_point lastActivity() const { return lastActivity_; }
  void touch() { lastActivity_ = Clock::now(); }

 private:
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
  static int onProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent);

  struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  };

  CurlHandles handles_;
  std::unique_ptr<curl_slist, ListFree> headers_;
  bool added_ = false;
  char error_[CURL_ERROR_SIZE] = {};
  ResponseHeadParser head_;
  std::string body_;
  curl_off_t bytesMoved_ = 0;
  Clock::time_point lastActivity_ = Clock::now();
};

}  // namespace bv
