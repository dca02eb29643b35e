// The HTML export of a classic store of 20,000 pages (1,000 with
// VANTEL_BENCH_SMALL=1), next to its floor measured in the same run: the
// same indexing (the store indexer in dump mode), then each page rendered
// by the classic renderer in dump mode and written to its file, with
// nothing between the pages. The export adds the trimming of the page-data
// cache, the checks of every key, the tables of contents, the index pages
// and the swap of the finished docset. Goal: the export within 1.15 times
// the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "docset/QVIndexer.h"
#include "docstore/QVXcodeHelper.h"
#include "fixtures/BenchStore.h"
#include "fixtures/StdoutCapture.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVCommandLineParser.h"
#include "maintenance/QVDocsetDump.h"
#include "render/classic/QVViewer.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

constexpr double kNone = std::numeric_limits<double>::max();

struct Figures {
  double floor = kNone;  // best CPU seconds of one pass
  double floorIndexing = kNone;
  double dump = kNone;
  size_t keys = 0;
};

Figures& figures() {
  static Figures f;
  return f;
}

struct Setup {
  StoreEnvironment env;
  std::optional<FixtureXcode> xcode;
  size_t keys = 0;

  Setup() {
    xcode = env.installXcode("Applications/Xcode.app", classicBenchStoreOptions());
    keys = xcode->store().pageKeys().size();
    std::printf("Built a classic store of %zu pages in %.2f s\n", keys, xcode->store().buildSeconds());
  }
  fs::path output(const char* name) const { return env.root() / name; }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Every pass starts from the built program, as the export's caller would.
void startPass() {
  QVCommandLineParser::sharedParser().setOwnPath(plainToolProgram().string());
  QVXcodeHelper::sharedXcodeHelper().emptyDataCache();
}

void BM_FloorIndexRenderAndWrite(benchmark::State& state) {
  Setup& s = setup();
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  for (auto _ : state) {
    const fs::path out = s.output("floor");
    std::error_code ec;
    fs::remove_all(out, ec);
    startPass();
    const double started = processCPUSeconds();
    QVIndexer& indexer = QVIndexer::sharedIndexer();
    indexer.setWorkingDir(out.string());
    indexer.setIsDump(true);
    captureStdout([&] { indexer.startIndexing(); });
    const double indexed = processCPUSeconds();
    const fs::path documents = indexer.documentsDir();
    QVCommandLineParser::sharedParser().setOwnPath((documents / "Vantel").string());
    store.forgetDocsetDB();
    QVViewer& viewer = QVViewer::sharedClassicViewer();
    viewer.setIsDumping(true);
    for (const std::string& key : store.allRequestKeys()) {
      viewer.setUrl("quor-apple-api://load?request_key=" + key);
      const std::string html = viewer.htmlOutput();
      if (html.empty()) continue;
      const fs::path file = documents / (key + ".html");
      fs::create_directories(file.parent_path(), ec);
      std::ofstream(file, std::ios::binary) << html;
    }
    figures().floor = std::min(figures().floor, processCPUSeconds() - started);
    figures().floorIndexing = std::min(figures().floorIndexing, indexed - started);
    fs::remove_all(out, ec);
  }
  figures().keys = s.keys;
  state.counters["keys"] = static_cast<double>(s.keys);
}

void BM_HTMLExport(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    const fs::path out = s.output("export");
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out);
    startPass();
    QVDocsetDump& dump = QVDocsetDump::sharedDump();
    dump.setIsHTMLDump(true);
    dump.setIsJSONDump(false);
    dump.setWorkingDir(out.string());
    const double started = processCPUSeconds();
    const std::string lines = captureStdout([&] { dump.dump(); });
    figures().dump = std::min(figures().dump, processCPUSeconds() - started);
    if (!lines.ends_with(std::string(QVDocsetDump::kGeneratedLine) + "\n")) state.SkipWithError("no export");
    fs::remove_all(out, ec);
  }
}

BENCHMARK(BM_FloorIndexRenderAndWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_HTMLExport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Figures& f = figures();
  if (f.floor != kNone && f.dump != kNone) {
    std::printf(
        "HTML export of %zu keys: %.3f s CPU; floor, the same indexing (%.3f s) then rendering and writing each "
        "page: %.3f s CPU\n",
        f.keys, f.dump, f.floorIndexing, f.floor);
    std::printf("Export %.3f times the floor (goal: at most 1.15); the files alone, indexing taken from both: %.3f\n",
                f.dump / f.floor, (f.dump - f.floorIndexing) / (f.floor - f.floorIndexing));
  }
  return 0;
}
