/*
 * Reads this computer's host name through gethostname and turns an optional host name into the
 * name a pairing shows, falling back to a fixed name and cut by text::graphemePrefix to at most
 * kMaxCharacters.
 */
#include "runner/device_name.h"

#include <unistd.h>

#include <array>
#include <climits>

#include "core/text/graphemes.h"

namespace bv {

namespace {

constexpr std::size_t kMaxCharacters = 80;

}  // namespace

std::optional<std::string> localHostName() {
  std::array<char, HOST_NAME_MAX + 1> buffer{};
  // The buffer starts zeroed and one byte is held back from gethostname, so the string stays
  // terminated even when a long name is cut.
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  std::string name(buffer.data());
  if (name.empty()) return std::nullopt;
  return name;
}

std::string pairingDeviceName(const std::optional<std::string>& hostName) {
  if (!hostName || hostName->empty()) return "Linux computer";
  return text::graphemePrefix(*hostName, kMaxCharacters);
}

}  // namespace bv
