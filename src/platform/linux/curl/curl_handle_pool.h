#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace bv {

// A transfer's libcurl handles. The multi handle keeps the connections its
// transfers leave open, so the next transfer on the same pair reuses one
// (HTTP keep-alive) rather than connecting and shaking hands again.
struct CurlHandles {
  struct EasyFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
  };
  struct MultiFree {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
  };
  std::unique_ptr<CURLM, MultiFree> multi;
  std::unique_ptr<CURL, EasyFree> easy;
};

// The handles a transport's loads take turns with: a load takes a pair for
// itself and gives it back when it has ended well, so loads one after
// another share one connection and loads at the same time each have their
// own. Thread-safe.
class CurlHandlePool {
 public:
  // Pairs kept while no load uses them; more at once are made and dropped.
  static constexpr std::size_t kKeptIdle = 4;

  // The pair given back last (its connection is the freshest), or a new one.
  // Throws TransportError when libcurl cannot make one.
  CurlHandles take();
  // Options of the last load are cleared; its connections stay.
  void giveBack(CurlHandles handles);

 private:
  mutable std::mutex mutex_;
  std::vector<CurlHandles> idle_;
};

}  // namespace bv
