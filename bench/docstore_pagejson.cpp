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
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVData.h"
#include "foundation/QVDatabase.h"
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
  std::unique_ptr<StoreEnvironment> env;
  std::optional<FixtureXcode> xcode;
  fs::path copy;  // the store databases as a docset holds them, with indexes
  size_t pages = 0;
  double floor = kNone;  // best CPU seconds of one pass
  double walk = kNone;
};

Bench& bench() {
  static Bench b;
  return b;
}

bool small() {
  const char* value = std::getenv("VANTEL_BENCH_SMALL");
  return value && *value && std::string(value) != "0";
}

void buildStore() {
  Bench& b = bench();
  b.env = std::make_unique<StoreEnvironment>();
  XcodeOptions options = XcodeOptions::xcode15();
  StoreOptions& store = options.stores[0].second;
  store.topics = small() ? 1000 : 150000;  // both languages: twice as many pages
  store.pagesPerBlob = 64;
  store.blobs = BlobPlacement::Files;
  store.images = 0;
  store.fileImage = false;
  store.keepBytes = false;
  b.xcode = b.env->installXcode("Applications/Xcode.app", options);
  b.pages = b.xcode->store().pageKeys().size();
  std::printf("Built a store of %zu pages in %lld blobs in %.2f s\n", b.pages,
              static_cast<long long>(b.xcode->store().blobCount()), b.xcode->store().buildSeconds());
  b.copy = b.env->root() / "docset";
  fs::create_directories(b.copy);
  fs::copy_file(b.xcode->store().cacheDBPath(), b.copy / "cache.db");
  fs::copy_file(b.xcode->store().mapDBPath(), b.copy / "map.db");
}

// Process CPU time, so that other work on the machine does not blur the ratio.
double cpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The floor: every refs row once in blob order, every blob read and decoded
// once, every page parsed once.
void BM_FloorDecodeAndParse(benchmark::State& state) {
  Bench& b = bench();
  const fs::path fsFolder = b.xcode->store().fsPath();
  for (auto _ : state) {
    const double started = cpuSeconds();
    auto db = QVDatabase::open((b.copy / "cache.db").string(), QVDatabase::Mode::ReadOnly);
    QVResultSet rows = db->executeQuery("SELECT uuid, data_id, offset, length FROM refs ORDER BY data_id, offset");
    int64_t currentId = -1;
    std::optional<std::string> blob;
    size_t parsed = 0;
    while (rows.next()) {
      const int64_t dataId = rows.int64ForColumn(1);
      if (dataId != currentId) {
        currentId = dataId;
        blob = QVData::decompressBrotli(readFile(fsFolder / std::to_string(dataId)));
      }
      benchmark::DoNotOptimize(rows.stringForColumn(0));
      if (!blob) continue;
      const std::string_view page = std::string_view(*blob).substr(static_cast<size_t>(rows.int64ForColumn(2)),
                                                                    static_cast<size_t>(rows.int64ForColumn(3)));
      parsed += QVJSON::parse(page).has_value();
    }
    b.floor = std::min(b.floor, cpuSeconds() - started);
    if (parsed != b.pages) state.SkipWithError("not every page parsed");
  }
  state.counters["pages"] = static_cast<double>(b.pages);
}

// Every key as the store indexer asks for it, on the indexed store copies.
void BM_WalkThroughJSONForHref(benchmark::State& state) {
  Bench& b = bench();
  QVXcodeHelper helper;
  helper.setUp();
  helper.addIndexesToDatabasesAtPath(b.copy.string());
  const std::vector<std::string> keys = helper.allRequestKeys();
  for (auto _ : state) {
    helper.emptyDataCache();
    const double started = cpuSeconds();
    size_t found = 0;
    size_t n = 0;
    for (const std::string& key : keys) {
      if (++n % kIndexerCacheSpan == 0) helper.emptyDataCache();
      found += helper.jsonForHref(key, std::nullopt).has_value();
    }
    b.walk = std::min(b.walk, cpuSeconds() - started);
    if (found != b.pages) state.SkipWithError("not every page was found and parsed");
  }
  state.counters["pages"] = static_cast<double>(keys.size());
}

BENCHMARK(BM_FloorDecodeAndParse)->Unit(benchmark::kMillisecond)->Iterations(small() ? 1 : 3);
BENCHMARK(BM_WalkThroughJSONForHref)->Unit(benchmark::kMillisecond)->Iterations(small() ? 1 : 3);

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
  buildStore();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Bench& b = bench();
  if (b.floor != kNone && b.walk != kNone) {
    std::printf("Page JSON walk: %.3f s CPU for %zu pages; floor %.3f s; %.2f times the floor (goal: at most 1.5)\n",
                b.walk, b.pages, b.floor, b.walk / b.floor);
  }
  bench().xcode.reset();
  bench().env.reset();
  return 0;
}
