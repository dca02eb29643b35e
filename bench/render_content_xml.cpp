// Content XML of the classic renderer: rewriting page-sized markup into HTML
// (every rule, references looked up in the fixture store, declarations)
// next to the floor of one parse and one canonical write of the same text,
// at two sizes. The rewriting is one walk with no second parse, so its
// cost per byte stays the same as pages grow and within a small factor of
// the floor.
//
// VANTEL_BENCH_SMALL=1 renders less for a smoke run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "fixtures/BenchStore.h"
#include "fixtures/ClassicFixture.h"
#include "foundation/QVXML.h"
#include "render/classic/QVViewer.h"

using nlohmann::json;
using vantel::test::ClassicFixture;

namespace {

constexpr double kNone = std::numeric_limits<double>::max();

// One block of prose as the store writes it, referring to the article's
// records and to pages of the fixture store.
const char* const kBlock =
    R"x(<p pId="1">Use <c>draw(in:)</c> to draw a <tp s="lk" t="200"/> &amp; <tp s="lk" t="201"/>; )x"
    R"x(see <URL url="https://www.swift.org/">Swift</URL>, <tp s="r" t="100"/> and <tp s="lk" t="5004"/>.</p>)x"
    R"x(<as s="nt" n="nt"><p>A note with <b>bold</b> and <i>italic</i> words.</p></as>)x"
    R"x(<li s="bl"><im><p>One</p></im><im><p>Two</p></im></li>)x"
    R"x(<tb hd="bh"><ro><ce>Style</ce><ce>Use</ce></ro><ro><ce>compact</ce><ce>Small</ce></ro></tb>)x"
    R"x(<cg l="swift"><cl>let widget = Widget(frame: .zero)</cl><cl>widget.draw(in: widget.bounds)</cl></cg>)x"
    R"x(<dc><decl.var.instance><syntaxtype.keyword>var</syntaxtype.keyword> <decl.name>ratio</decl.name>: )x"
    R"x(<decl.var.type><ref.class t="900">FixtureObject</ref.class></decl.var.type></decl.var.instance></dc>)x"
    R"x(<tp s="in" t="5010"/>)x";

std::string page(int blocks) {
  std::string text = R"x(<d change_bar="x">)x";
  for (int i = 0; i < blocks; ++i) text += kBlock;
  return text + "</d>";
}

struct Figures {
  double floor = kNone;
  double rewrite = kNone;
  size_t bytes = 0;
};
std::map<int, Figures>& figures() {
  static std::map<int, Figures> all;
  return all;
}

QVViewer& viewer() {
  static QVViewer* instance = [] {
    ClassicFixture::inProcess();
    auto* made = new QVViewer();
    made->setUrl(ClassicFixture::keyURL("ls/documentation/fixturekit/drawing-widgets"));
    made->setJson(made->grabJSON());
    made->setCurrentLanguage("swift");
    return made;
  }();
  return *instance;
}

int blocks(const benchmark::State& state) { return static_cast<int>(state.range(0)) / (vantel::test::benchSmall() ? 10 : 1); }

void BM_Floor(benchmark::State& state) {
  const std::string text = page(blocks(state));
  Figures& f = figures()[static_cast<int>(state.range(0))];
  f.bytes = text.size();
  for (auto _ : state) {
    const double started = vantel::test::processCPUSeconds();
    std::optional<QVXMLDocument> document = QVXMLDocument::parse(text);
    benchmark::DoNotOptimize(document->canonicalXMLString());
    f.floor = std::min(f.floor, vantel::test::processCPUSeconds() - started);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RenderContentXML(benchmark::State& state) {
  const json value = page(blocks(state));
  QVViewer& renderer = viewer();
  Figures& f = figures()[static_cast<int>(state.range(0))];
  renderer.renderContentXML(value);  // lookups are cached for the run, as on a page
  for (auto _ : state) {
    const double started = vantel::test::processCPUSeconds();
    benchmark::DoNotOptimize(renderer.renderContentXML(value));
    f.rewrite = std::min(f.rewrite, vantel::test::processCPUSeconds() - started);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * value.get_ref<const std::string&>().size()));
}

BENCHMARK(BM_Floor)->Arg(50)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderContentXML)->Arg(50)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::optional<double> perByteSmall, perByteLarge;
  for (const auto& [size, f] : figures()) {
    if (f.floor == kNone || f.rewrite == kNone) continue;
    std::printf("%zu bytes of content XML: rewriting %.3f ms CPU, floor %.3f ms, %.2f times the floor (goal: at most 4)\n",
                f.bytes, f.rewrite * 1e3, f.floor * 1e3, f.rewrite / f.floor);
    (perByteSmall ? perByteLarge : perByteSmall) = f.rewrite / static_cast<double>(f.bytes);
  }
  if (perByteSmall && perByteLarge) {
    std::printf("Cost per byte at eight times the size: %.2f times (goal: at most 1.5, a linear walk)\n",
                *perByteLarge / *perByteSmall);
  }
  return 0;
}
