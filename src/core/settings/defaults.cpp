/*
 * Keeps the user's settings as one JSON object in memory, loaded from the file once at
 * construction and rewritten atomically with mode 0600 whenever a change alters a value. Readers
 * go through get, which copies a value under mutex_, and give nothing when the stored value has
 * another type. Writers go through put, which changes and saves under the lock, then posts the
 * key's live observers to the main queue outside it. A settings file that does not parse is
 * renamed aside rather than overwritten.
 */
#include "core/settings/defaults.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

#include "core/crypto/base64.h"
#include "core/files/atomic_write.h"
#include "core/files/read_file.h"
#include "core/files/xdg_paths.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/log/log.h"

namespace bv {
namespace {

// Byte strings are stored as {"data": "<base64>"} so they never read as text.
constexpr std::string_view kDataMember = "data";

}  // namespace

// Has its own mutex, so put can collect observers without holding mutex_. Holds weak pointers, so
// the table never keeps an observer alive; the Observation returned by observe owns it.
struct Defaults::Observers {
  std::mutex mutex;
  std::multimap<std::string, std::weak_ptr<Observer>, std::less<>> byKey;
};

Defaults::Defaults(std::filesystem::path file, MainQueue* queue)
    : file_(std::move(file)), queue_(queue), observers_(std::make_shared<Observers>()) {
  load();
}

Defaults& Defaults::standard() {
  // Created on first call, which is thread-safe for a function-local static, and never deleted, so
  // no destructor runs at exit. It starts without a queue, so nothing is notified until
  // setMainQueue is called.
  static Defaults* shared = new Defaults(configHome() / "Brivanta" / "defaults.json");
  return *shared;
}

void Defaults::setMainQueue(MainQueue* queue) {
  std::lock_guard lock(mutex_);
  queue_ = queue;
}

// A missing file and a file that cannot be read both leave values_ empty. Only a file that was
// read but does not parse is moved aside.
void Defaults::load() {
  std::optional<std::string> text;
  try {
    text = readFileIfExists(file_);
  } catch (const std::exception& e) {
    log::warning(log::domain::settings, std::string("cannot read the settings: ") + e.what() + "; starting from none");
    return;
  }
  if (!text) return;
  try {
    json::Value root = json::parse(*text);
    if (!root.isObject()) throw std::runtime_error("settings file is not a JSON object");
    values_ = std::move(root.asObject());
  } catch (const std::exception& e) {
    // Keep the unreadable file for the user instead of overwriting it on the next change.
    const auto stamp =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // For example, "defaults.json" becomes "defaults.json.unreadable-" followed by the seconds
    // since the epoch.
    std::filesystem::path aside = file_;
    aside += ".unreadable-" + std::to_string(stamp);
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    // The parser's reasons quote no content, so they can be logged.
    if (ec) {
      log::warning(log::domain::settings, std::string("the settings file is unreadable (") + e.what() +
                                              ") and cannot be moved aside (" + ec.message() +
                                              "); starting from none, and the next change replaces it");
    } else {
      log::warning(log::domain::settings, std::string("the settings file is unreadable (") + e.what() + "); kept as " +
                                              aside.string() + ", starting from none");
    }
  }
}

// Returns the exception's text instead of throwing, so put can release mutex_ before logging.
std::optional<std::string> Defaults::save() {
  try {
    writeFileAtomically(file_, json::write(values_), 0600);
    return std::nullopt;
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::optional<json::Value> Defaults::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// A value stores or replaces the key, and none removes it. Storing an equal value, or removing an
// absent key, returns before saving and notifies no one.
void Defaults::put(std::string_view key, std::optional<json::Value> value) {
  MainQueue* queue = nullptr;
  std::optional<std::string> saveFailure;
  {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    const bool existed = it != values_.end();
    if (value) {
      if (existed && it->second == *value) return;
      values_.insert_or_assign(std::string(key), std::move(*value));
    } else {
      if (!existed) return;
      values_.erase(it);
    }
    saveFailure = save();
    // The queue pointer is copied under the lock, because setMainQueue may change queue_ from
    // another thread.
    queue = queue_;
  }
  if (saveFailure) {
    log::warning(log::domain::settings,
                 "cannot save the settings: " + *saveFailure + "; the change holds only until the app quits");
  }
  if (!queue) return;
  // Live observers are copied out as shared pointers under the table's mutex, then posted after it
  // is released. Each posted task keeps only a weak pointer, so an observation dropped before the
  // queue runs the task is skipped.
  std::vector<std::shared_ptr<Observer>> targets;
  {
    std::lock_guard lock(observers_->mutex);
    auto [begin, end] = observers_->byKey.equal_range(key);
    for (auto it = begin; it != end; ++it) {
      if (auto observer = it->second.lock()) targets.push_back(std::move(observer));
    }
  }
  for (auto& target : targets) {
    std::weak_ptr<Observer> weak = target;
    queue->post([weak] {
      if (auto observer = weak.lock()) (*observer)();
    });
  }
}

bool Defaults::contains(std::string_view key) const { return get(key).has_value(); }

std::optional<bool> Defaults::boolean(std::string_view key) const {
  auto v = get(key);
  if (!v || !v->isBool()) return std::nullopt;
  return v->asBool();
}

std::optional<std::int64_t> Defaults::integer(std::string_view key) const {
  auto v = get(key);
  if (!v || !v->isNumber()) return std::nullopt;
  // A stored int64 is returned as it is. A double counts only when it is whole and within int64.
  // For example, 3.0 gives 3 and 2.5 gives none, while 2^63 and -2^63 both give none, because they
  // fail the fabs test.
  if (auto* i = std::get_if<std::int64_t>(&v->storage())) return *i;
  const double d = v->asDouble();
  if (d != std::trunc(d) || std::fabs(d) >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

std::optional<double> Defaults::number(std::string_view key) const {
  auto v = get(key);
  if (!v || !v->isNumber()) return std::nullopt;
  return v->asDouble();
}

std::optional<std::string> Defaults::string(std::string_view key) const {
  auto v = get(key);
  if (!v || !v->isString()) return std::nullopt;
  return v->asString();
}

std::optional<std::vector<std::string>> Defaults::stringList(std::string_view key) const {
  auto v = get(key);
  if (!v || !v->isArray()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& element : v->asArray()) {
    if (!element.isString()) return std::nullopt;
    out.push_back(element.asString());
  }
  return out;
}

std::optional<std::string> Defaults::data(std::string_view key) const {
  auto v = get(key);
  if (!v || !v->isObject()) return std::nullopt;
  const auto& object = v->asObject();
  auto it = object.find(kDataMember);
  // The object must hold exactly one member, "data", and that member must be a string, as setData
  // writes it.
  if (object.size() != 1 || it == object.end() || !it->second.isString()) return std::nullopt;
  return base64Decode(it->second.asString());
}

void Defaults::setBool(std::string_view key, bool value) { put(key, json::Value(value)); }
void Defaults::setInteger(std::string_view key, std::int64_t value) { put(key, json::Value(value)); }

void Defaults::setNumber(std::string_view key, double value) {
  // JSON has no representation for NaN or infinity, so such a value could not be written to the
  // file.
  if (!std::isfinite(value)) throw std::invalid_argument("a setting cannot hold a non-finite number");
  put(key, json::Value(value));
}

void Defaults::setString(std::string_view key, std::string_view value) { put(key, json::Value(value)); }

void Defaults::setStringList(std::string_view key, const std::vector<std::string>& value) {
  json::Array array;
  for (const auto& s : value) array.emplace_back(s);
  put(key, json::Value(std::move(array)));
}

void Defaults::setData(std::string_view key, std::string_view bytes) {
  put(key, json::Value(json::Object{{std::string(kDataMember), base64Encode(bytes)}}));
}

void Defaults::remove(std::string_view key) { put(key, std::nullopt); }

std::vector<std::string> Defaults::keysWithPrefix(std::string_view prefix) const {
  std::vector<std::string> keys;
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : values_) {
    if (key.starts_with(prefix)) keys.push_back(key);
  }
  return keys;
}

Defaults::Observation Defaults::observe(std::string_view key, Observer observer) {
  auto shared = std::make_shared<Observer>(std::move(observer));
  {
    std::lock_guard lock(observers_->mutex);
    observers_->byKey.emplace(std::string(key), shared);
    // Forget observers that were dropped, so the table does not grow forever.
    std::erase_if(observers_->byKey, [](const auto& entry) { return entry.second.expired(); });
  }
  return shared;
}

}  // namespace bv
