/*
 * Routes every log record through one replaceable sink held as an atomic function pointer. The
 * default sink writes "domain: level: message" to standard error and drops debug records unless
 * G_MESSAGES_DEBUG names the domain or "all".
 */
#include "core/log/log.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace bv::log {
namespace {

// A function-local static is set up once, even when first reached from several threads, and
// loading or storing it never tears.
std::atomic<Sink>& currentSink() {
  static std::atomic<Sink> sink{&writeToStandardError};
  return sink;
}

constexpr std::string_view levelName(Level level) {
  switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warning: return "warning";
    case Level::error: return "error";
  }
  return "";
}

}  // namespace

// A null sink puts the default back, so write always has something to call.
void setSink(Sink sink) { currentSink().store(sink ? sink : &writeToStandardError); }

bool debugWanted(std::string_view domain) {
  const char* wanted = std::getenv("G_MESSAGES_DEBUG");
  if (!wanted) return false;
  std::string_view list = wanted;
  // Names split on spaces or commas: "brivanta-api,brivanta-core" gives two, and an empty name
  // between two separators matches nothing.
  while (!list.empty()) {
    const size_t end = list.find_first_of(" ,");
    const std::string_view name = list.substr(0, end);
    if (name == "all" || name == domain) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

void writeToStandardError(Level level, std::string_view domain, std::string_view message) {
  if (level == Level::debug && !debugWanted(domain)) return;
  // One write per record, so lines of threads do not interleave.
  std::string line;
  line.reserve(domain.size() + message.size() + 16);
  line.append(domain).append(": ").append(levelName(level)).append(": ").append(message).push_back('\n');
  // Loops over partial writes; an error or a zero-byte write drops the rest of the record.
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void write(Level level, std::string_view domain, std::string_view message) {
  currentSink().load()(level, domain, message);
}

}  // namespace bv::log
