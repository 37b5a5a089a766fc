#pragma once

#include <string_view>

#include "api/client/http_transport.h"

namespace bv {

// Gathers the head of an answer from the header lines libcurl hands over one
// at a time. Interim (1xx) heads are skipped; lines after the final head
// (trailers) are ignored.
class ResponseHeadParser {
 public:
  void line(std::string_view raw);
  bool complete() const { return complete_; }
  int status() const { return status_; }
  HTTPHeaders takeHeaders() { return std::move(headers_); }

 private:
  int status_ = 0;
  HTTPHeaders headers_;
  bool complete_ = false;
};

}  // namespace bv
