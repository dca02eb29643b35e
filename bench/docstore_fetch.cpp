// Walking every page of a large brotli store through the content fetch, next
// to the floor of that walk: reading every refs row once and decoding every
// blob once, with nothing else. The indexer walks stores of several hundred
// thousand pages this way; the walk should stay within 1.5 times the floor.
//
// VANTEL_BENCH_SMALL=1 builds a small store for a smoke run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/BenchStore.h"

using namespace vantel::test;

namespace {

constexpr double kNone = std::numeric_limits<double>::max();

struct WalkFigures {
  double seconds = kNone;  // best CPU time of one walk
  int64_t blobsDecoded = 0;
};

struct Bench {
  std::unique_ptr<BenchStore> store;
  double floor = kNone;
  WalkFigures indexerWalk;
  WalkFigures fullWalk;
};

Bench& bench() {
  static Bench b;
  return b;
}

// The floor: every refs row read once in walk order, every blob read and
// decoded once, each page's range taken, and nothing else.
void BM_Floor(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    const double started = processCPUSeconds();
    size_t bytes = 0;
    b.store->forEachPage([&](std::string_view key, std::string_view page) {
      benchmark::DoNotOptimize(key);
      bytes += page.size();
    });
    b.floor = std::min(b.floor, processCPUSeconds() - started);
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
  helper.addIndexesToDatabasesAtPath(b.store->copyFolder().string());
  const std::vector<std::string> keys = helper.allRequestKeys();
  for (auto _ : state) {
    helper.emptyDataCache();
    const int64_t decodedBefore = helper.fetchStatistics().blobsDecoded;
    const double started = processCPUSeconds();
    size_t bytes = 0;
    size_t n = 0;
    for (const std::string& key : keys) {
      if (emptyEvery && ++n % emptyEvery == 0) helper.emptyDataCache();
      std::optional<QVPageBytes> page = helper.cacheDataForHref(key);
      bytes += page ? page->size() : 0;
    }
    figures.seconds = std::min(figures.seconds, processCPUSeconds() - started);
    figures.blobsDecoded = helper.fetchStatistics().blobsDecoded - decodedBefore;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["pages"] = static_cast<double>(keys.size());
  if (helper.fetchStatistics().failedFetches != 0) state.SkipWithError("some pages did not decode");
}

void BM_WalkAsTheIndexer(benchmark::State& state) { walk(state, 2000, bench().indexerWalk); }
void BM_WalkKeepingEveryPage(benchmark::State& state) { walk(state, 0, bench().fullWalk); }

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->Iterations(benchSmall() ? 1 : 5);
BENCHMARK(BM_WalkAsTheIndexer)->Unit(benchmark::kMillisecond)->Iterations(benchSmall() ? 1 : 5);
BENCHMARK(BM_WalkKeepingEveryPage)->Unit(benchmark::kMillisecond)->Iterations(benchSmall() ? 1 : 5);

void report(const char* name, const WalkFigures& figures) {
  const Bench& b = bench();
  if (figures.seconds == kNone || b.floor == kNone) return;
  std::printf("%s: %.3f s CPU for %zu pages, %.2f times the floor (goal: at most 1.5); %lld blob decodes for %lld blobs\n",
              name, figures.seconds, b.store->pageCount(), figures.seconds / b.floor,
              static_cast<long long>(figures.blobsDecoded), static_cast<long long>(b.store->xcode().store().blobCount()));
}

}  // namespace

int main(int argc, char** argv) {
  bench().store = std::make_unique<BenchStore>();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (bench().floor != kNone) std::printf("Floor: %.3f s CPU\n", bench().floor);
  report("Walk as the indexer walks (caches emptied every 2000 keys)", bench().indexerWalk);
  report("Walk keeping every page cached", bench().fullWalk);
  bench().store.reset();
  return 0;
}
