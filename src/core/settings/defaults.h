#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "core/json/value.h"

namespace bv {

// The user's settings: one JSON object in a file, written atomically with
// owner-only modes on every change. "Absent" is distinct from every value.
// Thread-safe. Readers of a key of another type get nothing.
class Defaults {
 public:
  using Observer = std::function<void()>;
  // Keeps an observation alive; dropping it stops the notices.
  using Observation = std::shared_ptr<void>;

  explicit Defaults(std::filesystem::path file, MainQueue* queue = nullptr);

  // The process-wide store under $XDG_CONFIG_HOME/Brivanta/defaults.json.
  static Defaults& standard();

  // Change notices are posted to this queue; without one they are not sent.
  void setMainQueue(MainQueue* queue);

  bool contains(std::string_view key) const;
  // The keys that begin with `prefix`, in order.
  std::vector<std::string> keysWithPrefix(std::string_view prefix) const;
  std::optional<bool> boolean(std::string_view key) const;
  // A stored whole number (a stored whole double counts).
  std::optional<std::int64_t> integer(std::string_view key) const;
  // Any stored number.
  std::optional<double> number(std::string_view key) const;
  std::optional<std::string> string(std::string_view key) const;
  std::optional<std::vector<std::string>> stringList(std::string_view key) const;
  // Raw bytes stored with setData.
  std::optional<std::string> data(std::string_view key) const;

  void setBool(std::string_view key, bool value);
  void setInteger(std::string_view key, std::int64_t value);
  // Non-finite numbers cannot be stored and are refused with std::invalid_argument.
  void setNumber(std::string_view key, double value);
  void setString(std::string_view key, std::string_view value);
  void setStringList(std::string_view key, const std::vector<std::string>& value);
  void setData(std::string_view key, std::string_view bytes);
  void remove(std::string_view key);

  // `observer` runs on the main queue after each change of `key`.
  Observation observe(std::string_view key, Observer observer);

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Observers;

  std::optional<json::Value> get(std::string_view key) const;
  void put(std::string_view key, std::optional<json::Value> value);
  void load();
  // Writes the values; the failure's description when that fails. Under the lock.
  std::optional<std::string> save();

  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  json::Object values_;
  MainQueue* queue_ = nullptr;
  std::shared_ptr<Observers> observers_;
};

}  // namespace bv
