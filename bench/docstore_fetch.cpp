// Walking every page of a large brotli store through the content fetch, next
// to the floor of that walk: reading every refs row once and decoding every
// blob once, with nothing else. The indexer walks stores of several hundred
// thousand pages this way; the walk should stay within 1.5 times the floor.
//
// VANTEL_BENCH_SMALL=1 builds a small store for a smoke run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/StoreEnvironment.h"
#include "foundation/QVData.h"
#include "foundation/QVDatabase.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

constexpr double kNone = std::numeric_limits<double>::max();

struct WalkFigures {
  double seconds = kNone;  // best CPU time of one walk
  int64_t blobsDecoded = 0;
};

struct Bench {
  std::unique_ptr<StoreEnvironment> env;
  std::optional<FixtureXcode> xcode;
  fs::path copy;  // the store databases as a docset holds them, with indexes
  size_t pages = 0;
  double floor = kNone;
  WalkFigures indexerWalk;
  WalkFigures fullWalk;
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
  std::printf("Built a store of %zu pages in %zu blobs in %.2f s\n", b.pages,
              static_cast<size_t>(b.xcode->store().blobCount()), b.xcode->store().buildSeconds());

  b.copy = b.env->root() / "docset";
  fs::create_directories(b.copy);
  fs::copy_file(b.xcode->store().cacheDBPath(), b.copy / "cache.db");
  fs::copy_file(b.xcode->store().mapDBPath(), b.copy / "map.db");
}

// Process CPU time: other work on the machine does not blur the ratio.
double cpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string readBlobFile(const fs::path& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    std::fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::max(0L, std::ftell(file))));
    std::fseek(file, 0, SEEK_SET);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
  }
  return bytes;
}

// The floor: every refs row read once in walk order, every blob read and
// decoded once, each page's range taken, and nothing else.
void BM_Floor(benchmark::State& state) {
  Bench& b = bench();
  const fs::path fsFolder = b.xcode->store().fsPath();
  for (auto _ : state) {
    const double started = cpuSeconds();
    auto db = QVDatabase::open((b.copy / "cache.db").string(), QVDatabase::Mode::ReadOnly);
    QVResultSet rows = db->executeQuery("SELECT uuid, data_id, offset, length FROM refs ORDER BY data_id, offset");
    int64_t currentId = -1;
    std::optional<std::string> blob;
    size_t bytes = 0;
    while (rows.next()) {
      const int64_t dataId = rows.int64ForColumn(1);
      if (dataId != currentId) {
        currentId = dataId;
        blob = QVData::decompressBrotli(readBlobFile(fsFolder / std::to_string(dataId)));
      }
      benchmark::DoNotOptimize(rows.stringForColumn(0));
      if (blob) {
        bytes += std::string_view(*blob)
                     .substr(static_cast<size_t>(rows.int64ForColumn(2)), static_cast<size_t>(rows.int64ForColumn(3)))
                     .size();
      }
    }
    b.floor = std::min(b.floor, cpuSeconds() - started);
    benchmark::DoNotOptimize(bytes);
  }
}

// Every key of allRequestKeys through the fetch, on the indexed copies. With
// `emptyEvery`, the caches are emptied every so many keys, as the store
// indexer does to keep its memory flat; without, every page stays cached.
void walk(benchmark::State& state, size_t emptyEvery, WalkFigures& figures) {
  Bench& b = bench();
  QVXcodeHelper helper;
  helper.setUp();
  helper.addIndexesToDatabasesAtPath(b.copy.string());
  const std::vector<std::string> keys = helper.allRequestKeys();
  for (auto _ : state) {
    helper.emptyDataCache();
    const int64_t decodedBefore = helper.fetchStatistics().blobsDecoded;
    const double started = cpuSeconds();
    size_t bytes = 0;
    size_t n = 0;
    for (const std::string& key : keys) {
      if (emptyEvery && ++n % emptyEvery == 0) helper.emptyDataCache();
      std::optional<QVPageBytes> page = helper.cacheDataForHref(key);
      bytes += page ? page->size() : 0;
    }
    figures.seconds = std::min(figures.seconds, cpuSeconds() - started);
    figures.blobsDecoded = helper.fetchStatistics().blobsDecoded - decodedBefore;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["pages"] = static_cast<double>(keys.size());
  if (helper.fetchStatistics().failedFetches != 0) state.SkipWithError("some pages did not decode");
}

void BM_WalkAsTheIndexer(benchmark::State& state) { walk(state, 2000, bench().indexerWalk); }
void BM_WalkKeepingEveryPage(benchmark::State& state) { walk(state, 0, bench().fullWalk); }

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->Iterations(small() ? 1 : 5);
BENCHMARK(BM_WalkAsTheIndexer)->Unit(benchmark::kMillisecond)->Iterations(small() ? 1 : 5);
BENCHMARK(BM_WalkKeepingEveryPage)->Unit(benchmark::kMillisecond)->Iterations(small() ? 1 : 5);

void report(const char* name, const WalkFigures& figures) {
  const Bench& b = bench();
  if (figures.seconds == kNone || b.floor == kNone) return;
  std::printf("%s: %.3f s CPU for %zu pages, %.2f times the floor (goal: at most 1.5); %lld blob decodes for %lld blobs\n",
              name, figures.seconds, b.pages, figures.seconds / b.floor, static_cast<long long>(figures.blobsDecoded),
              static_cast<long long>(b.xcode->store().blobCount()));
}

}  // namespace

int main(int argc, char** argv) {
  buildStore();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (bench().floor != kNone) std::printf("Floor: %.3f s CPU\n", bench().floor);
  report("Walk as the indexer walks (caches emptied every 2000 keys)", bench().indexerWalk);
  report("Walk keeping every page cached", bench().fullWalk);
  bench().xcode.reset();
  bench().env.reset();
  return 0;
}
