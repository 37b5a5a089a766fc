/*
 * Checks isLoopbackHost against a table of host names and addresses that should or should not
 * count as loopback, then checks isLoopbackURL on a few URLs.
 */
#include "platform/linux/curl/loopback.h"

#include <gtest/gtest.h>

using namespace bv;

TEST(Loopback, RecognisesLoopbackHostsOnly) {
  struct Case {
    const char* host;
    bool loopback;
  };
  // Covers case, a trailing dot, subdomains of localhost, the whole 127/8 range, IPv6 with and
  // without brackets, and mapped IPv4 against near misses and the empty string.
  for (const Case& c : {
           Case{"localhost", true},
           Case{"LocalHost", true},
           Case{"localhost.", true},
           Case{"api.localhost", true},
           Case{"127.0.0.1", true},
           Case{"127.255.0.9", true},
           Case{"::1", true},
           Case{"[::1]", true},
           Case{"::ffff:127.0.0.1", true},
           Case{"128.0.0.1", false},
           Case{"10.0.0.1", false},
           Case{"::2", false},
           Case{"localhost.example", false},
           Case{"mylocalhost", false},
           Case{"example.com", false},
           Case{"", false},
       }) {
    // The host is streamed into the failure message so a failing row names itself.
    EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << c.host;
  }
  EXPECT_TRUE(isLoopbackURL("http://[::1]:3000/api"));
  EXPECT_TRUE(isLoopbackURL("http://localhost:3000/api"));
  EXPECT_FALSE(isLoopbackURL("https://brivanta.example/api"));
  // Text that is not a URL counts as not loopback.
  EXPECT_FALSE(isLoopbackURL("not a url"));
}
