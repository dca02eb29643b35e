// Entry typing runs once or more per index row, over hundreds of thousands of
// pages: the kind maps and the registry lookups must stay a hash probe.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "render/classic/QVATypes.h"
#include "render/classic/QVViewerHelper.h"

namespace {

// Kinds as an index walk meets them: short and long, some in capitals, some
// unknown.
std::vector<std::string> sampleKinds() {
  const std::vector<std::string> kinds = {
      "instm", "clm", "instp", "structdata", "Instance Method", "type property", "cl",
      "protocol", "enumeration case", "func", "subscript", "group", "uid", "httpGet",
      "Generic Structure", "macro", "typealias", "init", "unknown kind", "tdef"};
  const bool small = std::getenv("VANTEL_BENCH_SMALL") != nullptr;
  std::vector<std::string> sample;
  for (int round = 0; round < (small ? 1 : 50); ++round) {
    sample.insert(sample.end(), kinds.begin(), kinds.end());
  }
  return sample;
}

template <class Lookup>
void runOverKinds(benchmark::State& state, Lookup lookup) {
  const auto kinds = sampleKinds();
  for (auto _ : state) {
    for (const std::string& kind : kinds) benchmark::DoNotOptimize(lookup(kind));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kinds.size()));
}

void BM_EncodedTypeToQuorType(benchmark::State& state) {
  const QVViewerHelper& helper = QVViewerHelper::sharedViewerHelper();
  runOverKinds(state, [&](const std::string& kind) { return helper.encodedTypeToQuorType(kind); });
}
BENCHMARK(BM_EncodedTypeToQuorType);

void BM_EncodedTypeToHumanType(benchmark::State& state) {
  const QVViewerHelper& helper = QVViewerHelper::sharedViewerHelper();
  runOverKinds(state, [&](const std::string& kind) { return helper.encodedTypeToHumanType(kind); });
}
BENCHMARK(BM_EncodedTypeToHumanType);

void BM_SingularFromEncoded(benchmark::State& state) {
  runOverKinds(state, [](const std::string& kind) { return QVATypes::singularFromEncoded(kind, "Section"); });
}
BENCHMARK(BM_SingularFromEncoded);

}  // namespace

BENCHMARK_MAIN();
