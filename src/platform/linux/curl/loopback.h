#pragma once

#include <string>
#include <string_view>

namespace bv {

// True for "localhost" and its subdomains, 127.0.0.0/8, ::1 and IPv4-mapped
// loopback addresses; brackets around an IPv6 address are allowed.
bool isLoopbackHost(std::string_view host);

// True when the address parses and names a loopback host.
bool isLoopbackURL(const std::string& url);

}  // namespace bv
