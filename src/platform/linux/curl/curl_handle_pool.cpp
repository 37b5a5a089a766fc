/*
 * Keeps a small stack of idle handle pairs under a mutex, so transfers that run one after another
 * reuse a pair.
 */
#include "platform/linux/curl/curl_handle_pool.h"

#include <utility>

#include "api/client/transport_error.h"

namespace bv {

CurlHandles CurlHandlePool::take() {
  {
    std::lock_guard lock(mutex_);
    // Last in, first out: the pair given back most recently is taken first.
    if (!idle_.empty()) {
      CurlHandles handles = std::move(idle_.back());
      idle_.pop_back();
      return handles;
    }
  }
  // The pair is made outside the lock. If either init fails, the throw frees the other handle
  // through its deleter.
  CurlHandles handles;
  handles.multi.reset(curl_multi_init());
  handles.easy.reset(curl_easy_init());
  if (!handles.multi || !handles.easy) {
    throw TransportError(TransportError::Code::unknown, "libcurl could not start a transfer");
  }
  return handles;
}

void CurlHandlePool::giveBack(CurlHandles handles) {
  curl_easy_reset(handles.easy.get());
  std::lock_guard lock(mutex_);
  // Beyond the bound the pair, and the connections it holds, are closed.
  if (idle_.size() < kKeptIdle) idle_.push_back(std::move(handles));
}

}  // namespace bv
