// The store indexer's walk: every key of a large brotli store through
// jsonForHref with no language (fetch, decode, parse), next to the floor of
// that walk: every blob decoded once and every page parsed once, with nothing
// else. Goal: the walk within 1.5 times the floor.
//
// Beside it, declaration shortening over the Swift member pages of the real
// DocC archives, both forms per declaration.
//
// VANTEL_BENCH_SMALL=1 builds a small store for a smoke run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/BenchStore.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVDictionary.h"
#include "foundation/QVJSON.h"
#include "render/classic/QVViewerHelper.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

namespace {

constexpr double kNone = std::numeric_limits<double>::max();
// The store indexer empties the page-data cache every so many keys.
constexpr size_t kIndexerCacheSpan = 2000;

struct Bench {
  std::unique_ptr<BenchStore> store;
  double floor = kNone;  // best CPU seconds of one pass
  double walk = kNone;
};

Bench& bench() {
  static Bench b;
  return b;
}

// The floor: every refs row once in blob order, every blob read and decoded
// once, every page parsed once.
void BM_FloorDecodeAndParse(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    const double started = processCPUSeconds();
    size_t parsed = 0;
    b.store->forEachPage([&](std::string_view key, std::string_view page) {
      benchmark::DoNotOptimize(key);
      parsed += QVJSON::parse(page).has_value();
    });
    b.floor = std::min(b.floor, processCPUSeconds() - started);
    if (parsed != b.store->pageCount()) state.SkipWithError("not every page parsed");
  }
  state.counters["pages"] = static_cast<double>(b.store->pageCount());
}

// Every key as the store indexer asks for it, on the indexed store copies.
void BM_WalkThroughJSONForHref(benchmark::State& state) {
  Bench& b = bench();
  QVXcodeHelper helper;
  helper.setUp();
  helper.addIndexesToDatabasesAtPath(b.store->copyFolder().string());
  const std::vector<std::string> keys = helper.allRequestKeys();
  for (auto _ : state) {
    helper.emptyDataCache();
    const double started = processCPUSeconds();
    size_t found = 0;
    size_t n = 0;
    for (const std::string& key : keys) {
      if (++n % kIndexerCacheSpan == 0) helper.emptyDataCache();
      found += helper.jsonForHref(key, std::nullopt).has_value();
    }
    b.walk = std::min(b.walk, processCPUSeconds() - started);
    if (found != b.store->pageCount()) state.SkipWithError("not every page was found and parsed");
  }
  state.counters["pages"] = static_cast<double>(keys.size());
}

BENCHMARK(BM_FloorDecodeAndParse)->Unit(benchmark::kMillisecond)->Iterations(benchSmall() ? 1 : 3);
BENCHMARK(BM_WalkThroughJSONForHref)->Unit(benchmark::kMillisecond)->Iterations(benchSmall() ? 1 : 3);

// ---- declaration shortening ----

struct Declaration {
  std::string type;
  std::string text;
};

// The declarations of the Swift member pages of the DocC archives (in Swift
// after their overrides), without those whose shape ends the run.
std::vector<Declaration> swiftMemberDeclarations() {
  std::vector<Declaration> all;
  const auto data = sharedDataDir();
  if (!data || !fs::is_directory(*data / "docc")) return all;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& entry : fs::recursive_directory_iterator(*data / "docc")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    const std::optional<json> parsed = QVJSON::parse(readFile(entry.path()));
    if (!parsed) continue;
    for (const char* language : {"swift", "occ"}) {
      json page = *parsed;
      QVXcodeHelper::applyVariantOverrides(page, language);
      if (QVDictionary::apple_language(page) != "swift") continue;
      const json* metadata = QVJSON::find(page, "metadata");
      const json* kind = metadata ? QVJSON::find(*metadata, "symbolKind") : nullptr;
      if (!kind || !kind->is_string()) continue;
      const auto type = QVViewerHelper::sharedViewerHelper().encodedTypeToQuorType(kind->get<std::string>());
      if (!type || !QVXcodeHelper::shouldShortenDeclarationForType(*type)) continue;
      std::string entryType(*type);
      std::string text = QVXcodeHelper::declarationForJSON(page, entryType);
      if (seen.emplace(entryType, text).second) all.push_back({std::move(entryType), std::move(text)});
    }
  }
  const ForkedWalk walk = walkForked(all.size(), [&](size_t i) {
    QVXcodeHelper::shortenedDeclaration(all[i].text, all[i].type, json(), true, nullptr);
    QVXcodeHelper::shortenedDeclaration(all[i].text, all[i].type, json(), false, nullptr);
  });
  if (walk.crashedAt) return {};
  for (auto it = walk.endedRun.rbegin(); it != walk.endedRun.rend(); ++it) {
    all.erase(all.begin() + static_cast<std::ptrdiff_t>(*it));
  }
  return all;
}

void BM_ShortenSwiftMemberDeclarations(benchmark::State& state) {
  static const std::vector<Declaration> declarations = swiftMemberDeclarations();
  if (declarations.empty()) {
    state.SkipWithError("no DocC archives");
    return;
  }
  const json page;
  for (auto _ : state) {
    for (const Declaration& d : declarations) {
      std::string returnValue;
      benchmark::DoNotOptimize(QVXcodeHelper::shortenedDeclaration(d.text, d.type, page, true, &returnValue));
      benchmark::DoNotOptimize(QVXcodeHelper::shortenedDeclaration(d.text, d.type, page, false, nullptr));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(declarations.size()));
  state.counters["declarations"] = static_cast<double>(declarations.size());
}
BENCHMARK(BM_ShortenSwiftMemberDeclarations)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  bench().store = std::make_unique<BenchStore>();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Bench& b = bench();
  if (b.floor != kNone && b.walk != kNone) {
    std::printf("Page JSON walk: %.3f s CPU for %zu pages; floor %.3f s; %.2f times the floor (goal: at most 1.5)\n",
                b.walk, b.store->pageCount(), b.floor, b.walk / b.floor);
  }
  bench().store.reset();
  return 0;
}
