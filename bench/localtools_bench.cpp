// local_search_files against ripgrep over the same tree for the same literal.
// The tree: about 10 000 files of a few hundred bytes (some 4 MB) in nested
// folders, a few of them holding the literal, fewer than the search's hit
// limit, so that both walk the whole tree.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/concurrency/clock.h"
#include "core/settings/defaults.h"
#include "localtools/command_lists.h"
#include "localtools/command_tools.h"
#include "localtools/grep_option_grammar.h"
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

constexpr std::string_view kLiteral = "Quokka Ledger";
constexpr int kTopFolders = 10;
constexpr int kSubFolders = 10;
constexpr int kFilesPerFolder = 100;
constexpr int kEveryNthFileMatches = 500;  // 20 files with a hit; the tool keeps up to 40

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

// Writes the tree; returns how many lines hold the literal.
int writeTree(const fs::path& root) {
  static constexpr std::string_view kWords[] = {
      "alpha",  "ledger", "quorum", "vector", "kernel", "lambda", "static", "buffer", "thread", "socket",
      "render", "commit", "branch", "folder", "method", "return", "module", "filter", "stream", "cursor",
  };
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> wordIndex(0, static_cast<int>(std::size(kWords)) - 1);
  std::uniform_int_distribution<int> lineCount(4, 12);
  std::uniform_int_distribution<int> wordsPerLine(4, 9);
  int hits = 0;
  int fileNumber = 0;
  for (int top = 0; top < kTopFolders; ++top) {
    for (int sub = 0; sub < kSubFolders; ++sub) {
      const fs::path folder = root / ("pkg" + std::to_string(top)) / ("mod" + std::to_string(sub));
      fs::create_directories(folder);
      for (int file = 0; file < kFilesPerFolder; ++file, ++fileNumber) {
        std::ofstream out(folder / ("file" + std::to_string(file) + ".txt"), std::ios::binary);
        const int lines = lineCount(random);
        const int matchingLine = fileNumber % kEveryNthFileMatches == 0 ? lines / 2 : -1;
        for (int line = 0; line < lines; ++line) {
          const int words = wordsPerLine(random);
          for (int word = 0; word < words; ++word) out << kWords[wordIndex(random)] << ' ';
          if (line == matchingLine) {
            out << "see the quokka LEDGER and the " << kLiteral;  // two ways of writing it, one line
            ++hits;
          }
          out << '\n';
        }
      }
    }
  }
  return hits;
}

std::size_t countLines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void BM_SearchFilesAgainstRipgrep(benchmark::State& state) {
  ScratchFolder scratch;
  const fs::path tree = scratch.path() / "tree";
  const int expectedHits = writeTree(tree);

  Defaults defaults(scratch.path() / "defaults.json");
  ManualMainQueue mainQueue;
  SystemClock clock;
  auto store = std::make_shared<LocalWorkspaceStore>(defaults, mainQueue, clock);
  const ApprovedFolder folder = store->addFolder(tree, std::nullopt, true);
  LocalToolExecutor executor(store, std::make_shared<CommandTools>(), std::make_shared<NoMacTools>());
  const ToolInput input{{"scopeId", folder.id}, {"query", std::string(kLiteral)}, {"maxMatches", 40.0}};

  std::string ripgrep;
  try {
    ripgrep = resolveExecutable("rg", executableSearchDirectories());
  } catch (const LocalAccessError& e) {
    state.SkipWithError(e.what());
    return;
  }
  // As the command tool runs a read-only ripgrep, exclusions included.
  ProcessRun run;
  run.executable = ripgrep;
  run.arguments =
      hardenedRipgrepArguments({"--fixed-strings", "--ignore-case", "--line-number", std::string(kLiteral), "."});
  run.workingDirectory = tree.string();
  run.maxOutputBytes = 1 << 20;
  run.timeLimit = std::chrono::seconds(60);

  using Clock = std::chrono::steady_clock;
  Clock::duration toolTime{}, ripgrepTime{};
  std::size_t toolHits = 0, ripgrepHits = 0;
  for (auto _ : state) {
    const auto started = Clock::now();
    const JSONValue result = executor.execute(LocalToolName::local_search_files, input, {});
    const auto searched = Clock::now();
    const ProcessOutcome outcome = runProcess(run);
    const auto ended = Clock::now();
    toolTime += searched - started;
    ripgrepTime += ended - searched;

    const JSONValue* matches = result.member("matches");
    if (matches == nullptr || matches->ifArray() == nullptr || outcome.end != ProcessOutcome::End::exited) {
      state.SkipWithError("a search failed");
      return;
    }
    toolHits = matches->ifArray()->size();
    ripgrepHits = countLines(outcome.output);
  }

  const double iterations = static_cast<double>(state.iterations());
  const double toolMs = std::chrono::duration<double, std::milli>(toolTime).count() / iterations;
  const double ripgrepMs = std::chrono::duration<double, std::milli>(ripgrepTime).count() / iterations;
  state.counters["tool_ms"] = toolMs;
  state.counters["rg_ms"] = ripgrepMs;
  state.counters["tool_over_rg"] = ripgrepMs > 0 ? toolMs / ripgrepMs : 0;
  state.counters["tool_hits"] = static_cast<double>(toolHits);
  state.counters["rg_hits"] = static_cast<double>(ripgrepHits);
  state.counters["expected_hits"] = expectedHits;
}

// Run a fixed number of times, so the tree is written once.
BENCHMARK(BM_SearchFilesAgainstRipgrep)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bv
