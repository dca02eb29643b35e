// Decoding speed of the two compressed forms of store pages, side by side on
// the same 2 MiB of render JSON: our LZFSE decoder on json-2m.lzfse (made by
// the reference encoder) against libbrotli on the same text compressed at
// quality 5 in process. Prints the ratio of the median decode times (CPU
// time: the machine is shared); below 1.0 means LZFSE decodes faster.
//
//   LZFSE       QVData::dataByDecompressingLZFSE
//   Brotli      QVData::decompressBrotli (the same call shape: bytes in, string out)
//   BrotliRaw   libbrotli's one-shot decoder into a buffer of the right size,
//               libbrotli's own time with no allocation around it
#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fixtures/TestPaths.h"
#include "foundation/QVData.h"

namespace {

std::string gLZFSE;
std::string gBrotli;
std::size_t gOriginalSize = 0;

// Decodes `input` through one of the QVData decoders.
void decodeThrough(benchmark::State& state, std::optional<std::string> (*decode)(std::string_view),
                   const std::string* input) {
  for (auto _ : state) {
    auto decoded = decode(*input);
    if (!decoded || decoded->size() != gOriginalSize) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(gOriginalSize));
}

void BM_BrotliRaw(benchmark::State& state) {
  std::string out(gOriginalSize, '\0');
  for (auto _ : state) {
    std::size_t size = out.size();
    const auto result = BrotliDecoderDecompress(gBrotli.size(), reinterpret_cast<const std::uint8_t*>(gBrotli.data()),
                                                &size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != gOriginalSize) state.SkipWithError("brotli decode failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(gOriginalSize));
}

// Prints as the console reporter does and keeps each benchmark's median time
// (or its only time, with a single repetition).
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : !medians_.count(name))
        medians_[name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::optional<double> median(const std::string& name) const {
    const auto it = medians_.find(name);
    return it == medians_.end() ? std::nullopt : std::optional<double>(it->second);
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool small = [] {
    const char* value = std::getenv("VANTEL_BENCH_SMALL");
    return value && std::string(value) == "1";
  }();
  const auto shared = vantel::test::sharedDataDir();
  if (!shared || !std::filesystem::is_regular_file(*shared / "lzfse/json-2m.lzfse") ||
      !std::filesystem::is_regular_file(*shared / "lzfse/json-2m.json")) {
    std::printf("json-2m.lzfse or json-2m.json not found in the shared data; nothing to measure\n");
    return 0;
  }
  gLZFSE = vantel::test::readFile(*shared / "lzfse/json-2m.lzfse");
  const std::string text = vantel::test::readFile(*shared / "lzfse/json-2m.json");
  gOriginalSize = text.size();
  std::size_t brotliSize = BrotliEncoderMaxCompressedSize(text.size());
  gBrotli.resize(brotliSize);
  if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &brotliSize,
                             reinterpret_cast<std::uint8_t*>(gBrotli.data()))) {
    std::printf("brotli compression failed\n");
    return 1;
  }
  gBrotli.resize(brotliSize);
  std::printf("json-2m: %zu bytes; LZFSE %zu bytes, brotli (quality 5) %zu bytes\n", text.size(), gLZFSE.size(),
              gBrotli.size());

  const int repetitions = small ? 1 : 20;
  for (auto* benchmark :
       {benchmark::RegisterBenchmark("LZFSE", decodeThrough, &QVData::dataByDecompressingLZFSE, &gLZFSE),
        benchmark::RegisterBenchmark("Brotli", decodeThrough, &QVData::decompressBrotli, &gBrotli),
        benchmark::RegisterBenchmark("BrotliRaw", BM_BrotliRaw)}) {
    benchmark->Repetitions(repetitions)
        ->ReportAggregatesOnly(!small)
        ->MinTime(small ? 0.001 : 0.2)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto lzfse = reporter.median("LZFSE");
  const auto brotli = reporter.median("Brotli");
  const auto brotliRaw = reporter.median("BrotliRaw");
  if (lzfse && brotli) std::printf("LZFSE / brotli decode time (median): %.3f\n", *lzfse / *brotli);
  if (lzfse && brotliRaw) std::printf("LZFSE / libbrotli one-shot decode time (median): %.3f\n", *lzfse / *brotliRaw);
  return 0;
}
