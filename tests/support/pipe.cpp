/*
 * Opens a pipe whose two UniqueFd ends close with the object, and writes test input to it with a
 * single write that must take every byte.
 */
#include "support/pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bv::test {

Pipe::Pipe() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
  read.reset(fds[0]);
  write.reset(fds[1]);
}

void Pipe::put(std::string_view bytes) {
  EXPECT_EQ(::write(write.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

}  // namespace bv::test
