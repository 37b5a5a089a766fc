/*
 * Reads sysfs power-supply folders into a PowerSupplyReading. Each attribute is read as at most
 * 256 bytes with surrounding whitespace trimmed, and integer attributes must parse in full. The
 * battery percentage falls back from capacity to the energy ratio, then to the charge ratio.
 * Folders are visited in sorted order, so the first present battery sets the percentage.
 */
#include "platform/linux/power/power_supplies.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace bv {

namespace {

namespace fs = std::filesystem;

// sysfs attributes are one short line.
constexpr std::size_t kAttributeLimit = 256;

std::optional<std::string> attribute(const fs::path& supply, const char* name) {
  std::ifstream in(supply / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kAttributeLimit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // gcount gives the bytes actually read; a longer attribute is cut at 256.
  text.resize(static_cast<std::size_t>(in.gcount()));
  const auto first = text.find_first_not_of(" \t\r\n");
  // An all-whitespace file yields an empty string rather than nullopt; integerAttribute treats
  // that as missing.
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<std::int64_t> integerAttribute(const fs::path& supply, const char* name) {
  const auto text = attribute(supply, name);
  if (!text || text->empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> ratioPercent(const fs::path& supply, const char* now, const char* full) {
  const auto current = integerAttribute(supply, now);
  const auto maximum = integerAttribute(supply, full);
  // A full value of zero or less gives no percentage instead of dividing by it.
  if (!current || !maximum || *maximum <= 0) return std::nullopt;
  const double percent = static_cast<double>(*current) / static_cast<double>(*maximum) * 100.0;
  // Past what an integer holds the reading is nonsense, not a percentage.
  if (!(std::fabs(percent) < 9e18)) return std::nullopt;
  // Rounds half away from zero and is not clamped: 1 of 8 is 12.5, which gives 13, and 110 of 100
  // gives 110.
  return std::llround(percent);
}

std::optional<std::int64_t> batteryPercent(const fs::path& supply) {
  if (auto capacity = integerAttribute(supply, "capacity")) return capacity;
  if (auto energy = ratioPercent(supply, "energy_now", "energy_full")) return energy;
  return ratioPercent(supply, "charge_now", "charge_full");
}

}  // namespace

PowerSupplyReading readPowerSupplies(const fs::path& root) {
  std::error_code error;
  std::vector<fs::path> supplies;
  // A missing root leaves the list empty; an error partway through stops the walk with whatever
  // was gathered.
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    supplies.push_back(it->path());
  }
  std::sort(supplies.begin(), supplies.end());

  bool externalPower = false;
  bool batteryFound = false;
  std::optional<std::int64_t> percent;
  for (const auto& supply : supplies) {
    // A missing scope file reads as nullopt, which does not equal "Device", so that supply is
    // kept.
    if (attribute(supply, "scope") == "Device") continue;
    const auto type = attribute(supply, "type");
    if (type == "Mains" || type == "USB") {
      if (attribute(supply, "online") == "1") externalPower = true;
    } else if (type == "Battery") {
      if (attribute(supply, "present") == "0") continue;
      batteryFound = true;
      // Only the first present battery's percentage is used, but later batteries still mark
      // batteryFound.
      if (!percent) percent = batteryPercent(supply);
    }
  }
  // No battery means AC, so an empty root gives {true, nullopt}.
  return PowerSupplyReading{externalPower || !batteryFound, percent};
}

}  // namespace bv
