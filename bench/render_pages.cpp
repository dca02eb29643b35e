// Every view of the DocC archives in the shared data folder (each page in
// Swift, and in Objective-C where it has such a variant; the views the
// reviewed list names as ending with a data error left out) rendered in
// process by the shared render-node renderer, inline previews included,
// next to the floor measured in the same run: reading and parsing
// (QVJSON::parse) every page file the renderer read, as many times as it
// read it (counted on a first pass through the renderer's read observer). Prints
// renderer time / floor time, goal 2.0 or less, and pages per second.
//
// Escaping: one page of a small archive whose abstract holds 2N "&"
// against the same page with N (N = 200,000), each rendered whole; prints
// the time of 2N / the time of N, goal 2.5 or less (linear in the text).
//
// Times are processor time of the thread; the ratio compares the medians.
// The smoke run (VANTEL_BENCH_SMALL) and machines without the shared data
// render the bundled sample archive instead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fixtures/BenchStore.h"
#include "fixtures/DocCCorpus.h"
#include "fixtures/FixtureDocC.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVJSON.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

struct Harness {
  std::vector<std::string> urls;
  // Each file the renderer read, and how often, over one pass of all urls.
  std::vector<std::pair<std::string, size_t>> loads;
  size_t reads = 0;
  size_t pageBytes = 0;  // of one pass's output
};

std::vector<fs::path> archives() {
  const char* small = std::getenv("VANTEL_BENCH_SMALL");
  std::vector<fs::path> found;
  if (!small || !*small || *small == '0') found = doccCorpusArchives();
  if (found.empty()) found.push_back(sourceDir() / "samples/Shapes.doccarchive");
  return found;
}

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

size_t renderAll(const std::vector<std::string>& urls) {
  QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
  size_t bytes = 0;
  for (const std::string& url : urls) {
    viewer.setUrl(url);
    bytes += viewer.htmlOutput().size();
  }
  return bytes;
}

Harness& harness() {
  static Harness made;
  static bool ready = [](Harness* h) {
    // A home without any documentation store, and the program's resources.
    static StoreEnvironment env;
    QVCommandLineParser::sharedParser().setOwnPath(plainToolProgram().string());
    QVViewer::sharedClassicViewer().setXcode12Viewer(&QVXcode12Viewer::sharedViewer());
    for (const fs::path& archive : archives()) {
      for (const DocCPageView& view : doccPageViews(archive)) {
        if (!doccDataErrorLine(view)) h->urls.push_back(doccViewURL(view));
      }
    }
    static std::unordered_map<std::string, size_t> loads;
    QVXcode12Viewer::setDocCFileReadObserver([](const std::string& path) { ++loads[path]; });
    h->pageBytes = renderAll(h->urls);
    QVXcode12Viewer::setDocCFileReadObserver(nullptr);
    for (const auto& [path, count] : loads) {
      h->loads.emplace_back(path, count);
      h->reads += count;
    }
    std::sort(h->loads.begin(), h->loads.end());
    return true;
  }(&made);
  (void)ready;
  return made;
}

std::vector<double> rendererTimes, floorTimes;

// The escaping pages: an archive of two pages whose abstracts hold N and 2N
// ampersands.
struct EscapingPages {
  size_t ampersands = 0;  // N
  std::string single, twice;
};

const EscapingPages& escapingPages() {
  static EscapingPages made = [] {
    harness();  // the environment and the program's resources
    static TempDir folder;
    static FixtureDocC archive(folder.path() / "Kit.doccarchive");
    const char* small = std::getenv("VANTEL_BENCH_SMALL");
    EscapingPages pages;
    pages.ampersands = small && *small && *small != '0' ? 20'000 : 200'000;
    for (const auto& [file, count] : {std::pair{"kit/single.json", pages.ampersands},
                                      std::pair{"kit/twice.json", 2 * pages.ampersands}}) {
      nlohmann::json page = symbolPage("Kit", "Kit/Amp", "Amp", "struct", "Structure");
      page["abstract"] = nlohmann::json::array({{{"type", "text"}, {"text", std::string(count, '&')}}});
      archive.addPage(file, page);
    }
    pages.single = archive.viewURL("kit/single.json");
    pages.twice = archive.viewURL("kit/twice.json");
    return pages;
  }();
  return made;
}

std::vector<double> singleTimes, twiceTimes;

void BM_EscapingPage(benchmark::State& state, bool twice) {
  const EscapingPages& pages = escapingPages();
  QVXcode12Viewer& viewer = QVXcode12Viewer::sharedViewer();
  for (auto _ : state) {
    const double start = cpuSeconds();
    viewer.setUrl(twice ? pages.twice : pages.single);
    benchmark::DoNotOptimize(viewer.htmlOutput().size());
    const double seconds = cpuSeconds() - start;
    state.SetIterationTime(seconds);
    (twice ? twiceTimes : singleTimes).push_back(seconds);
  }
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  size_t n = times.size();
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

void BM_RenderPages(benchmark::State& state) {
  const Harness& h = harness();
  for (auto _ : state) {
    const double start = cpuSeconds();
    benchmark::DoNotOptimize(renderAll(h.urls));
    const double seconds = cpuSeconds() - start;
    state.SetIterationTime(seconds);
    rendererTimes.push_back(seconds);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * h.urls.size()));
}

void BM_ReadAndParseFloor(benchmark::State& state) {
  const Harness& h = harness();
  for (auto _ : state) {
    const double start = cpuSeconds();
    size_t parsed = 0;
    for (const auto& [path, count] : h.loads) {
      for (size_t i = 0; i < count; ++i) parsed += QVJSON::parse(wholeFile(path)).has_value();
    }
    benchmark::DoNotOptimize(parsed);
    const double seconds = cpuSeconds() - start;
    state.SetIterationTime(seconds);
    floorTimes.push_back(seconds);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * h.reads));
}

BENCHMARK_CAPTURE(BM_EscapingPage, N, false)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EscapingPage, TwoN, true)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndParseFloor)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPages)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  harness();  // views listed, loads counted, outside every timing
  benchmark::RunSpecifiedBenchmarks();
  if (!rendererTimes.empty() && !floorTimes.empty()) {
    const Harness& h = harness();
    const double renderer = median(rendererTimes), floor = median(floorTimes);
    std::printf("%zu page views (%.1f MB of HTML), %zu page files read %zu times; median processor time: renderer "
                "%.1f ms, floor %.1f ms, ratio %.2fx (goal 2.00x or less); %.0f pages per second\n",
                h.urls.size(), static_cast<double>(h.pageBytes) / 1e6, h.loads.size(), h.reads, renderer * 1e3,
                floor * 1e3, renderer / floor, static_cast<double>(h.urls.size()) / renderer);
  }
  if (!singleTimes.empty() && !twiceTimes.empty()) {
    const double single = median(singleTimes), twice = median(twiceTimes);
    std::printf("escaping: a page whose abstract holds %zu \"&\" %.1f ms, twice as many %.1f ms, ratio %.2fx (goal "
                "2.50x or less)\n",
                escapingPages().ampersands, single * 1e3, twice * 1e3, twice / single);
  }
  benchmark::Shutdown();
  return 0;
}
