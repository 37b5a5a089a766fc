// local_search_files against ripgrep over the same tree for the same literal,
// measured in one run, the three searches taking turns; and the desktop
// search's walk (mac_spotlight_search where no index answers) beside ripgrep
// listing the files that hold the term.
//
// The mixed tree is generated (fixed seed) like a real working folder: mixed
// sizes from a few hundred bytes to a few megabytes (most small, a few over
// the tool's size limit), about 5 % binary files (some with their first zero
// byte far into the file), some non-ASCII text and long lines. The small-files
// tree holds only files of 200 B to 8 KiB, where opening a file costs as much
// as searching it. Two literals: one in a handful of files (fewer hits than
// the tool's limit, so both searches walk the whole tree) and one in 1 % of
// the files.
//
// Sizes: BV_SEARCH_BENCH_FILES files in the mixed tree (default 2000, about
// 100 MB; 10000 gives about 490 MB), BV_SEARCH_BENCH_SMALL_FILES in the small
// one (default 100000, about 215 MB), BV_SEARCH_BENCH_ROUNDS timed rounds
// (default 5). Figures are medians of the rounds, after one round that warms
// the page cache. Time on two cores, as the peers then see the same ones:
//   taskset -c 0,1 build/rel/bench/localtools_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/concurrency/clock.h"
#include "core/concurrency/monotonic_clock.h"
#include "core/settings/defaults.h"
#include "localtools/command_tools.h"
#include "localtools/desktop/folder_name_search.h"
#include "localtools/desktop/mac_capability_executor.h"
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
constexpr std::string_view kDesktopTerm = "quokka";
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

// What a generated tree holds.
struct TreeShape {
  bool smallFilesOnly = false;  // 200 B to 8 KiB, no binary files
  std::size_t rareEvery = 499;  // every so many files hold the rare literal
};

struct TreeFacts {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  std::size_t binaryFiles = 0;
  std::size_t oversizeFiles = 0;  // above the tool's 256 KiB
};

class TreeWriter {
 public:
  TreeWriter(std::uint32_t seed, TreeShape shape) : random_(seed), shape_(shape) {}

  TreeFacts write(const fs::path& root, std::size_t fileCount) {
    TreeFacts facts;
    for (std::size_t n = 0; n < fileCount; ++n) {
      const std::size_t folderNumber = n / kFilesPerFolder;
      const fs::path folder =
          root / ("pkg" + std::to_string(folderNumber / 10)) / ("mod" + std::to_string(folderNumber % 10));
      if (n % kFilesPerFolder == 0) fs::create_directories(folder);
      const std::size_t size = shape_.smallFilesOnly ? logUniform(200, 8192) : pickSize();
      const bool binary = !shape_.smallFilesOnly && chance(0.05);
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
    const bool rare = fileNumber % shape_.rareEvery == 7;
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
  TreeShape shape_;
};

// One tree of each shape for the whole run, made when first used.
struct Tree {
  ScratchFolder scratch;
  fs::path root = scratch.path() / "tree";
  TreeFacts facts;
};

std::unique_ptr<Tree> makeTree(std::size_t files, TreeShape shape) {
  auto made = std::make_unique<Tree>();
  made->facts = TreeWriter(20261215, shape).write(made->root, files);
  return made;
}

const Tree& mixedTree() {
  static const std::unique_ptr<Tree> shared = makeTree(environmentNumber("BV_SEARCH_BENCH_FILES", 2000), {});
  return *shared;
}

// The rare literal in about ten files, fewer than the tool's limit.
const Tree& smallFilesTree() {
  static const std::unique_ptr<Tree> shared = [] {
    const std::size_t files = environmentNumber("BV_SEARCH_BENCH_SMALL_FILES", 100000);
    return makeTree(files, {.smallFilesOnly = true, .rareEvery = std::max<std::size_t>(499, files / 10)});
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

std::optional<std::string> ripgrepPath() {
  try {
    return resolveExecutable("rg", executableSearchDirectories());
  } catch (const LocalAccessError&) {
    return std::nullopt;
  }
}

// ripgrep looking for the literal as the tools do: plain text, any case.
ProcessRun ripgrepRun(const std::string& ripgrep, const fs::path& root, std::string_view literal,
                      std::vector<std::string> extra) {
  ProcessRun run;
  run.executable = ripgrep;
  run.arguments = std::move(extra);
  for (const char* a : {"--ignore-case", "--fixed-strings"}) run.arguments.emplace_back(a);
  run.arguments.emplace_back(literal);
  run.arguments.emplace_back(".");
  run.workingDirectory = root.string();
  run.maxOutputBytes = 16 << 20;
  run.timeLimit = std::chrono::seconds(120);
  return run;
}

template <class Work>
double timedMs(Work&& work) {
  const auto started = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

void searchAgainstRipgrep(benchmark::State& state, const Tree& shared, std::string_view literal) {
  ScratchFolder settings;
  Defaults defaults(settings.path() / "defaults.json");
  ManualMainQueue mainQueue;
  SystemClock clock;
  auto store = std::make_shared<LocalWorkspaceStore>(defaults, mainQueue, clock);
  const ApprovedFolder folder = store->addFolder(shared.root, std::nullopt, true);
  LocalToolExecutor executor(store, std::make_shared<CommandTools>(), std::make_shared<NoMacTools>());
  const ToolInput input{{"scopeId", folder.id}, {"query", std::string(literal)}, {"maxMatches", 40.0}};

  const auto ripgrep = ripgrepPath();
  if (!ripgrep) {
    state.SkipWithError("ripgrep (rg) is not installed");
    return;
  }
  const ProcessRun parallelRipgrep = ripgrepRun(*ripgrep, shared.root, literal, {"--line-number"});
  const ProcessRun singleRipgrep = ripgrepRun(*ripgrep, shared.root, literal, {"--line-number", "-j1"});

  std::vector<double> toolTimes, ripgrepTimes, singleTimes;
  std::size_t toolHits = 0, ripgrepHits = 0;
  bool toolTruncated = false;
  bool failed = false;
  const auto round = [&] {
    JSONValue result;
    ProcessOutcome parallel, single;
    toolTimes.push_back(timedMs([&] { result = executor.execute(LocalToolName::local_search_files, input, {}); }));
    ripgrepTimes.push_back(timedMs([&] { parallel = runProcess(parallelRipgrep); }));
    singleTimes.push_back(timedMs([&] { single = runProcess(singleRipgrep); }));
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

void BM_RareLiteral(benchmark::State& state) { searchAgainstRipgrep(state, mixedTree(), kRareLiteral); }
void BM_LiteralInOnePercentOfFiles(benchmark::State& state) {
  searchAgainstRipgrep(state, mixedTree(), kCommonLiteral);
}
void BM_SmallFiles_RareLiteral(benchmark::State& state) { searchAgainstRipgrep(state, smallFilesTree(), kRareLiteral); }
void BM_SmallFiles_LiteralInOnePercentOfFiles(benchmark::State& state) {
  searchAgainstRipgrep(state, smallFilesTree(), kCommonLiteral);
}

// Folders for the desktop search's walk, written once per run.
struct DesktopFolder {
  ScratchFolder scratch;
  fs::path root = scratch.path() / "folder";
  std::size_t entries = 0;
};

// Lines of ordinary words, about `size` bytes; `term` (if any) on one line
// three quarters of the way in.
std::string plainText(std::mt19937& random, std::size_t size, std::string_view term) {
  static constexpr std::string_view kWords[] = {"minutes", "agenda", "Budget", "review", "draft", "Q3",  "notes",
                                                "Plan",    "team",   "call",   "résumé", "and",   "the", "of"};
  std::string out;
  out.reserve(size + 64);
  bool placed = term.empty();
  while (out.size() < size) {
    for (int w = 0; w < 10; ++w) {
      out += kWords[std::uniform_int_distribution<std::size_t>(0, std::size(kWords) - 1)(random)];
      out += ' ';
    }
    if (!placed && out.size() >= size * 3 / 4) {
      out += term;
      placed = true;
    }
    out += '\n';
  }
  return out;
}

// 200,000 small notes in one folder; neither their names nor their text hold
// the term, so the walk reads every one.
const DesktopFolder& flatFolder() {
  static const std::unique_ptr<DesktopFolder> shared = [] {
    auto made = std::make_unique<DesktopFolder>();
    made->entries = environmentNumber("BV_DESKTOP_BENCH_ENTRIES", 200000);
    fs::create_directories(made->root);
    std::mt19937 random(20261216);
    for (std::size_t n = 0; n < made->entries; ++n) {
      const std::size_t size = std::uniform_int_distribution<std::size_t>(200, 2048)(random);
      std::ofstream(made->root / ("note" + std::to_string(n) + ".txt"), std::ios::binary)
          << plainText(random, size, {});
    }
    return made;
  }();
  return *shared;
}

// 300 text files of 1 MiB, each holding the term near its end.
const DesktopFolder& largeTextFolder() {
  static const std::unique_ptr<DesktopFolder> shared = [] {
    auto made = std::make_unique<DesktopFolder>();
    made->entries = 300;
    fs::create_directories(made->root);
    std::mt19937 random(20261217);
    for (std::size_t n = 0; n < made->entries; ++n) {
      std::string text = plainText(random, (1 << 20) - 200, kDesktopTerm);
      text.resize(std::min<std::size_t>(text.size(), 1 << 20));
      std::ofstream(made->root / ("report" + std::to_string(n) + ".txt"), std::ios::binary) << text;
    }
    return made;
  }();
  return *shared;
}

// mac_spotlight_search over a folder no index holds, beside ripgrep listing
// the files that hold the term (which always reads every file).
void desktopWalkAgainstRipgrep(benchmark::State& state, const DesktopFolder& shared, int limit) {
  ScratchFolder settings;
  Defaults defaults(settings.path() / "defaults.json");
  ManualMainQueue mainQueue;
  SystemClock clock;
  SteadyClock steady;
  auto store = std::make_shared<LocalWorkspaceStore>(defaults, mainQueue, clock);
  store->addFolder(shared.root, std::nullopt, true);
  // The spotlight tool needs only the folders and the search.
  MacCapabilityExecutor::Collaborators parts;
  parts.store = store;
  parts.search = std::make_shared<FolderNameSearch>(steady);
  MacCapabilityExecutor mac(std::move(parts));
  const ToolInput input{{"query", std::string(kDesktopTerm)}, {"limit", static_cast<double>(limit)}};
  const auto ripgrep = ripgrepPath();
  if (!ripgrep) {
    state.SkipWithError("ripgrep (rg) is not installed");
    return;
  }
  const ProcessRun listing = ripgrepRun(*ripgrep, shared.root, kDesktopTerm, {"--files-with-matches"});

  std::vector<double> walkTimes, ripgrepTimes;
  std::size_t results = 0;
  bool truncated = false;
  bool failed = false;
  const auto round = [&] {
    JSONValue result;
    ProcessOutcome listed;
    walkTimes.push_back(timedMs([&] { result = mac.spotlightSearch(input, {}); }));
    ripgrepTimes.push_back(timedMs([&] { listed = runProcess(listing); }));
    const JSONValue* found = result.member("results");
    // ripgrep ends with 1 when no file holds the term.
    failed = found == nullptr || found->ifArray() == nullptr || listed.end != ProcessOutcome::End::exited;
    if (failed) return;
    results = found->ifArray()->size();
    truncated = result.member("truncated")->ifBool() && *result.member("truncated")->ifBool();
  };
  round();  // warms the page cache
  walkTimes.clear(), ripgrepTimes.clear();
  for (auto _ : state) {
    round();
    if (failed) {
      state.SkipWithError("a search failed");
      return;
    }
  }
  const double walkMs = median(walkTimes);
  const double ripgrepMs = median(ripgrepTimes);
  state.counters["walk_ms"] = walkMs;
  state.counters["rg_l_ms"] = ripgrepMs;
  state.counters["walk/rg_l"] = walkMs / ripgrepMs;
  state.counters["walk/budget"] = walkMs / (FolderNameSearch::kTimeLimitSeconds * 1000);
  state.counters["results"] = static_cast<double>(results);
  state.counters["truncated"] = truncated ? 1 : 0;
  state.counters["entries"] = static_cast<double>(shared.entries);
}

void BM_DesktopWalk_FolderOf200kEntries(benchmark::State& state) { desktopWalkAgainstRipgrep(state, flatFolder(), 50); }
void BM_DesktopWalk_LargeTextFiles_50Asked(benchmark::State& state) {
  desktopWalkAgainstRipgrep(state, largeTextFolder(), 50);
}

const auto kRounds = static_cast<benchmark::IterationCount>(environmentNumber("BV_SEARCH_BENCH_ROUNDS", 5));
BENCHMARK(BM_RareLiteral)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LiteralInOnePercentOfFiles)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallFiles_RareLiteral)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallFiles_LiteralInOnePercentOfFiles)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DesktopWalk_FolderOf200kEntries)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DesktopWalk_LargeTextFiles_50Asked)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bv
