// local_search_files against ripgrep over the same tree for the same literal,
// measured in one run, the three searches taking turns.
//
// The tree is generated (fixed seed) like a real working folder: mixed sizes
// from a few hundred bytes to a few megabytes (most small, a few over the
// tool's size limit), about 5 % binary files (some with their first zero byte
// far into the file), some non-ASCII text and long lines. Two literals: one
// in a handful of files (fewer hits than the tool's limit, so both searches
// walk the whole tree) and one in 1 % of the files.
//
// Size: BV_SEARCH_BENCH_FILES files (default 2000, about 100 MB; 10000 gives
// about 490 MB), BV_SEARCH_BENCH_ROUNDS timed rounds (default 5). Figures are
// medians of the rounds, after one round that warms the page cache.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/concurrency/clock.h"
#include "core/settings/defaults.h"
#include "localtools/command_tools.h"
#include "localtools/local_access_error.h"
#include "localtools/local_tool_executor.h"
#include "localtools/local_workspace_store.h"
#include "localtools/process_run.h"
#include "support/manual_main_queue.h"

namespace bv {
namespace {

// The search benchmark calls no "mac_" tool.
class NoMacTools final : public bv::MacCapabilityExecuting {
 public:
  bv::JSONValue execute(bv::LocalToolName tool, const bv::ToolInput&, std::stop_token) override {
    throw std::logic_error(std::string(bv::rawValue(tool)) + " was not expected");
  }
};

namespace fs = std::filesystem;

constexpr std::string_view kRareLiteral = "Quokka Ledger";
constexpr std::string_view kCommonLiteral = "Wombat Invoice";
constexpr int kFilesPerFolder = 50;

std::size_t environmentNumber(const char* name, std::size_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
}

// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "bv-localtools-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = fs::canonical(pattern);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct TreeFacts {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  std::size_t binaryFiles = 0;
  std::size_t oversizeFiles = 0;  // above the tool's 256 KiB
};

class TreeWriter {
 public:
  explicit TreeWriter(std::uint32_t seed) : random_(seed) {}

  TreeFacts write(const fs::path& root, std::size_t fileCount) {
    TreeFacts facts;
    for (std::size_t n = 0; n < fileCount; ++n) {
      const std::size_t folderNumber = n / kFilesPerFolder;
      const fs::path folder =
          root / ("pkg" + std::to_string(folderNumber / 10)) / ("mod" + std::to_string(folderNumber % 10));
      if (n % kFilesPerFolder == 0) fs::create_directories(folder);
      const std::size_t size = pickSize();
      const bool binary = chance(0.05);
      std::string content = text(size, n);
      if (binary) {
        // Half have their zero byte at once, half only far into the file.
        const std::size_t at = chance(0.5) ? between(0, 200) : content.size() * 3 / 4;
        content[std::min(at, content.size() - 1)] = '\0';
        ++facts.binaryFiles;
      }
      std::ofstream(folder / ("file" + std::to_string(n) + (binary ? ".bin" : ".txt")), std::ios::binary) << content;
      ++facts.files;
      facts.bytes += content.size();
      if (content.size() > 262144) ++facts.oversizeFiles;
    }
    return facts;
  }

 private:
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  std::size_t between(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
  }
  std::size_t logUniform(double low, double high) {
    return static_cast<std::size_t>(
        std::exp(std::uniform_real_distribution<double>(std::log(low), std::log(high))(random_)));
  }

  // Most files small, some middling, a few large: about 48 KB on average.
  std::size_t pickSize() {
    const double p = std::uniform_real_distribution<double>(0, 1)(random_);
    if (p < 0.85) return logUniform(200, 32768);
    if (p < 0.98) return logUniform(32768, 262144);
    return logUniform(262144, 4194304);
  }

  std::string text(std::size_t size, std::size_t fileNumber) {
    static constexpr std::string_view kWords[] = {
        "alpha",   "ledger",  "quorum",  "vector", "kernel", "lambda", "static", "buffer", "thread", "socket",
        "render",  "commit",  "branch",  "folder", "method", "return", "module", "filter", "stream", "cursor",
        "Quokkas", "Wombats", "invoice", "LEDGER", "{",      "}",      "=",      "0x1f",   "int",    "const",
    };
    static constexpr std::string_view kAccented[] = {"café", "naïve", "Straße", "—", "Ångström", "über", "ﬁle"};
    const bool accented = chance(0.10);
    // The literals go into a fixed share of the files, at a random line.
    const bool rare = fileNumber % 499 == 7;
    const bool common = fileNumber % 100 == 3;
    std::string out;
    out.reserve(size + 256);
    std::size_t lines = 0;
    std::size_t keep = 1;  // never cut into the literal
    while (out.size() < size) {
      const std::size_t words = chance(0.01) ? between(200, 400) : between(3, 14);
      for (std::size_t w = 0; w < words; ++w) {
        out += accented && chance(0.05) ? kAccented[between(0, std::size(kAccented) - 1)]
                                        : kWords[between(0, std::size(kWords) - 1)];
        out += ' ';
      }
      if ((rare || common) && lines == 1) {
        out += rare ? "see the quokka LEDGER, the " : "a WOMBAT invoice and the ";
        out += rare ? kRareLiteral : kCommonLiteral;
        keep = out.size();
      }
      out += '\n';
      ++lines;
    }
    std::size_t cut = std::max(size, keep);
    while (cut < out.size() && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) ++cut;  // whole characters
    out.resize(cut);
    return out;
  }

  std::mt19937 random_;
};

// One tree for the whole run.
struct Tree {
  ScratchFolder scratch;
  fs::path root = scratch.path() / "tree";
  TreeFacts facts;
};

const Tree& tree() {
  static const std::unique_ptr<Tree> shared = [] {
    auto made = std::make_unique<Tree>();
    made->facts = TreeWriter(20261215).write(made->root, environmentNumber("BV_SEARCH_BENCH_FILES", 2000));
    return made;
  }();
  return *shared;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::size_t countLines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void searchAgainstRipgrep(benchmark::State& state, std::string_view literal) {
  const Tree& shared = tree();
  ScratchFolder settings;
  Defaults defaults(settings.path() / "defaults.json");
  ManualMainQueue mainQueue;
  SystemClock clock;
  auto store = std::make_shared<LocalWorkspaceStore>(defaults, mainQueue, clock);
  const ApprovedFolder folder = store->addFolder(shared.root, std::nullopt, true);
  LocalToolExecutor executor(store, std::make_shared<CommandTools>(), std::make_shared<NoMacTools>());
  const ToolInput input{{"scopeId", folder.id}, {"query", std::string(literal)}, {"maxMatches", 40.0}};

  std::string ripgrep;
  try {
    ripgrep = resolveExecutable("rg", executableSearchDirectories());
  } catch (const LocalAccessError& e) {
    state.SkipWithError(e.what());
    return;
  }
  const auto ripgrepRun = [&](std::vector<std::string> extra) {
    ProcessRun run;
    run.executable = ripgrep;
    run.arguments = std::move(extra);
    for (const char* a : {"--ignore-case", "--fixed-strings", "--line-number"}) run.arguments.emplace_back(a);
    run.arguments.emplace_back(literal);
    run.arguments.emplace_back(".");
    run.workingDirectory = shared.root.string();
    run.maxOutputBytes = 16 << 20;
    run.timeLimit = std::chrono::seconds(120);
    return run;
  };
  const ProcessRun parallelRipgrep = ripgrepRun({});
  const ProcessRun singleRipgrep = ripgrepRun({"-j1"});

  using Clock = std::chrono::steady_clock;
  const auto timed = [](auto&& work) {
    const auto started = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  };
  std::vector<double> toolTimes, ripgrepTimes, singleTimes;
  std::size_t toolHits = 0, ripgrepHits = 0;
  bool toolTruncated = false;
  bool failed = false;
  const auto round = [&] {
    JSONValue result;
    ProcessOutcome parallel, single;
    toolTimes.push_back(timed([&] { result = executor.execute(LocalToolName::local_search_files, input, {}); }));
    ripgrepTimes.push_back(timed([&] { parallel = runProcess(parallelRipgrep); }));
    singleTimes.push_back(timed([&] { single = runProcess(singleRipgrep); }));
    const JSONValue* matches = result.member("matches");
    failed = matches == nullptr || matches->ifArray() == nullptr || parallel.end != ProcessOutcome::End::exited ||
             single.end != ProcessOutcome::End::exited;
    if (failed) return;
    toolHits = matches->ifArray()->size();
    toolTruncated = result.member("truncated")->ifBool() && *result.member("truncated")->ifBool();
    ripgrepHits = countLines(parallel.output);
  };

  round();  // warms the page cache
  toolTimes.clear(), ripgrepTimes.clear(), singleTimes.clear();
  for (auto _ : state) {
    round();
    if (failed) {
      state.SkipWithError("a search failed");
      return;
    }
  }

  const double toolMs = median(toolTimes);
  const double ripgrepMs = median(ripgrepTimes);
  const double singleMs = median(singleTimes);
  state.counters["tool_ms"] = toolMs;
  state.counters["rg_ms"] = ripgrepMs;
  state.counters["rg_j1_ms"] = singleMs;
  state.counters["tool/rg"] = toolMs / ripgrepMs;
  state.counters["tool/rg_j1"] = toolMs / singleMs;
  state.counters["tool_hits"] = static_cast<double>(toolHits);
  state.counters["truncated"] = toolTruncated ? 1 : 0;
  state.counters["rg_hits"] = static_cast<double>(ripgrepHits);
  state.counters["files"] = static_cast<double>(shared.facts.files);
  state.counters["MB"] = static_cast<double>(shared.facts.bytes) / 1e6;
  state.counters["binary"] = static_cast<double>(shared.facts.binaryFiles);
  state.counters["over_256K"] = static_cast<double>(shared.facts.oversizeFiles);
}

void BM_RareLiteral(benchmark::State& state) { searchAgainstRipgrep(state, kRareLiteral); }
void BM_LiteralInOnePercentOfFiles(benchmark::State& state) { searchAgainstRipgrep(state, kCommonLiteral); }

const auto kRounds = static_cast<benchmark::IterationCount>(environmentNumber("BV_SEARCH_BENCH_ROUNDS", 5));
BENCHMARK(BM_RareLiteral)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LiteralInOnePercentOfFiles)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bv
