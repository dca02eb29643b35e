// Whole classic pages: every page of the classic fixture store rendered in
// the process, inline previews included, next to the floor of the same
// pass: fetching and parsing (jsonForHref, no language) every key the
// rendering loaded, in the order and number the renderer itself loaded them
// (each grabJSON, previews too). The page cache is emptied before each
// pass of either. Goal: rendering within twice the floor, so that writing
// the HTML costs no more than getting the pages.
//
// VANTEL_BENCH_SMALL=1 changes nothing here: the fixture store is small.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/BenchStore.h"
#include "fixtures/ClassicFixture.h"
#include "render/classic/QVViewer.h"

using vantel::test::ClassicFixture;

namespace {

constexpr double kNone = std::numeric_limits<double>::max();

// The classic renderer, noting every key whose page it fetched.
class RecordingViewer : public QVViewer {
 public:
  explicit RecordingViewer(std::vector<std::string>& keys) : keys_(keys) {}

  nlohmann::json grabJSON() override {
    nlohmann::json page = QVViewer::grabJSON();
    // A resolved key is a fetched one, whatever the store answered.
    if (requestKey() && !requestKey()->empty()) keys_.push_back(*requestKey());
    return page;
  }
  // Previews are made of the active renderer's class: they note theirs too.
  std::unique_ptr<QVPageRenderer> newInstance() const override { return std::make_unique<RecordingViewer>(keys_); }

 private:
  std::vector<std::string>& keys_;
};

struct Figures {
  double floor = kNone;  // best CPU seconds of one pass
  double render = kNone;
  size_t pages = 0;
  std::vector<std::string> keys;  // what one rendering pass loaded
};

Figures& figures() {
  static Figures f;
  return f;
}

// The page requests, with the recorder standing in as the active renderer.
struct Setup {
  std::vector<vantel::test::ClassicPageRequest> requests;
  std::unique_ptr<RecordingViewer> viewer;
};

Setup& setup() {
  static Setup s = [] {
    ClassicFixture::inProcess();
    Setup made;
    made.requests = ClassicFixture::pageRequests();
    // Attached where the render-node renderer would be: sharedViewer()
    // answers with it, so rows make their previews of its class and links
    // see the symbols it previews.
    made.viewer = std::make_unique<RecordingViewer>(figures().keys);
    QVViewer::sharedClassicViewer().setXcode12Viewer(made.viewer.get());
    return made;
  }();
  return s;
}

void BM_RenderEveryPage(benchmark::State& state) {
  Setup& s = setup();
  Figures& f = figures();
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  size_t bytes = 0;
  for (auto _ : state) {
    f.keys.clear();
    store.emptyDataCache();
    const double started = vantel::test::processCPUSeconds();
    for (const vantel::test::ClassicPageRequest& request : s.requests) {
      s.viewer->setUrl(request.url);
      const std::string html = s.viewer->htmlOutput();
      bytes += html.size();
      benchmark::DoNotOptimize(html.data());
    }
    f.render = std::min(f.render, vantel::test::processCPUSeconds() - started);
  }
  f.pages = s.requests.size();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["pages"] = static_cast<double>(f.pages);
  state.counters["loads"] = static_cast<double>(f.keys.size());
}

void BM_FloorFetchAndParse(benchmark::State& state) {
  setup();
  Figures& f = figures();
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  if (f.keys.empty()) {
    state.SkipWithError("the rendering pass loaded nothing");
    return;
  }
  for (auto _ : state) {
    store.emptyDataCache();
    const double started = vantel::test::processCPUSeconds();
    for (const std::string& key : f.keys) benchmark::DoNotOptimize(store.jsonForHref(key, std::nullopt));
    f.floor = std::min(f.floor, vantel::test::processCPUSeconds() - started);
  }
  state.counters["loads"] = static_cast<double>(f.keys.size());
}

BENCHMARK(BM_RenderEveryPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorFetchAndParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Figures& f = figures();
  if (f.render != kNone && f.floor != kNone) {
    std::printf(
        "Classic fixture: %zu pages in %.3f ms CPU, %.0f pages per second (%zu page loads, previews "
        "included)\n",
        f.pages, f.render * 1e3, static_cast<double>(f.pages) / f.render, f.keys.size());
    std::printf(
        "Floor, fetching and parsing those %zu loads: %.3f ms CPU; rendering %.2f times the floor (goal: at most "
        "2.0)\n",
        f.keys.size(), f.floor * 1e3, f.render / f.floor);
  }
  QVViewer::sharedClassicViewer().setXcode12Viewer(nullptr);
  return 0;
}
