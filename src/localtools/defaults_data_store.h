#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv {

// The user defaults as the approved-folders store needs them: binary data
// values by key. bv::Defaults implements it in the app; tests keep a map.
class DefaultsDataStore {
 public:
  virtual ~DefaultsDataStore() = default;
  // None when the key is absent or holds no data value.
  virtual std::optional<std::string> data(std::string_view key) const = 0;
  // Replaces the value under the key. May throw when the value cannot be stored.
  virtual void setData(std::string_view key, std::string_view bytes) = 0;
};

}  // namespace bv
