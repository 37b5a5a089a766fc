#pragma once

#include <string_view>

#include "core/files/unique_fd.h"

namespace bv::test {

// Both ends of a pipe, closed with this object.
struct Pipe {
  UniqueFd read;
  UniqueFd write;

  // std::runtime_error when the system gives no pipe.
  Pipe();
  // Writes all of `bytes` to the write end; the test fails otherwise.
  void put(std::string_view bytes);
};

}  // namespace bv::test
