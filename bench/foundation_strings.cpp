// The string helpers on page-sized text: the ASCII fast paths that key and
// markup parsing lean on, and the same calls on text with non-ASCII letters.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "foundation/QVString.h"

namespace {

size_t pageBytes() { return std::getenv("VANTEL_BENCH_SMALL") ? 4 * 1024 : 256 * 1024; }

// Markup-like text with the marker at the very end, so every search scans it all.
std::string page(bool ascii) {
  const std::string chunk = ascii ? "<p class='abstract'>Returns a Boolean value that indicates</p>\n"
                                  : "<p class='abstract'>Gibt einen Wahrheitswert zurück, ob Größe</p>\n";
  std::string text;
  while (text.size() < pageBytes()) text += chunk;
  return text + "docc_file=END";
}

void BM_FromString(benchmark::State& state) {
  const std::string text = page(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(QVString::substringFromString(text, "docc_file="));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FromString)->Arg(1)->Arg(0);

void BM_ContainsCaseInsensitive(benchmark::State& state) {
  const std::string text = page(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(QVString::contains(text, "DOCC_FILE="));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ContainsCaseInsensitive)->Arg(1)->Arg(0);

void BM_RangeCut(benchmark::State& state) {
  const std::string text = page(state.range(0));
  const int64_t middle = QVString::length(text) / 2;
  for (auto _ : state) benchmark::DoNotOptimize(QVString::substringWithQuorRange(text, {middle, 64}));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() / 2));
}
BENCHMARK(BM_RangeCut)->Arg(1)->Arg(0);

void BM_ShortKeyCuts(benchmark::State& state) {
  const std::string key = "ls/documentation/foundation/nsstring/1497275-substringfromindex";
  for (auto _ : state) {
    benchmark::DoNotOptimize(QVString::substringFromLastOccurrenceOfString(key, "/"));
    benchmark::DoNotOptimize(QVString::hasCaseInsensitivePrefix(key, "LS/"));
    benchmark::DoNotOptimize(QVString::substringBetweenString(key, "/", "/"));
    benchmark::DoNotOptimize(QVString::trimWhitespace(key));
  }
}
BENCHMARK(BM_ShortKeyCuts);

}  // namespace

BENCHMARK_MAIN();
