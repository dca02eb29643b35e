// Per-page costs of the markup and page-JSON layer: parsing a render-JSON
// page, content XML parsed, edited and printed, reference decoding and tag
// removal on page-sized text, and a variant override applied by DocC path.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "foundation/QVDictionary.h"
#include "foundation/QVHTML.h"
#include "foundation/QVJSON.h"
#include "foundation/QVXML.h"

using nlohmann::json;

namespace {

// Only the presence of VANTEL_BENCH_SMALL is tested, so any value, even "0", picks the small
// sizes.
bool small() { return std::getenv("VANTEL_BENCH_SMALL") != nullptr; }

// A render-JSON page shaped like the DocC archives': many references, nested
// content sections.
std::string renderPage() {
  json page;
  page["identifier"] = {{"url", "doc://com.example.Kit/documentation/Kit/Widget"}, {"interfaceLanguage", "swift"}};
  page["metadata"] = {{"title", "Widget"}, {"roleHeading", "Class"}, {"symbolKind", "class"}};
  // 2000 references (50 when small), each also listed in the first topic section, so the page
  // carries both a large object and a long array.
  const int references = small() ? 50 : 2000;
  for (int i = 0; i < references; ++i) {
    const std::string id = "doc://com.example.Kit/documentation/Kit/Widget/member" + std::to_string(i);
    page["references"][id] = {{"title", "member" + std::to_string(i) + "(_:)"},
                              {"kind", "symbol"},
                              {"abstract", json::array({{{"type", "text"}, {"text", "Returns a value \u2014 or nil."}}})},
                              {"fragments", json::array({{{"kind", "keyword"}, {"text", "func"}},
                                                         {{"kind", "identifier"}, {"text", "member"}}})}};
    // On a null value nlohmann's operator[] with index 0 makes an array holding one object, and
    // push_back onto the null "identifiers" turns it into an array.
    page["topicSections"][0]["identifiers"].push_back(id);
  }
  page["variants"] = json::array({{{"traits", json::array({{{"interfaceLanguage", "swift"}}})},
                                   {"paths", json::array({"/documentation/kit/widget"})}}});
  // Compact dump; the byte counts below are this text's length.
  return page.dump();
}

std::string contentXML() {
  std::string text = "<d change_bar=\"x\">";
  // Each paragraph adds a p and a cg element to the root, so 100 paragraphs give 200 children.
  const int paragraphs = small() ? 5 : 100;
  for (int i = 0; i < paragraphs; ++i) {
    text += "<p>Use <c>makeWidget(_:)</c> to create a widget &amp; attach it; see <tp s=\"lk\" t=\"" +
            std::to_string(i) + "\">Widgets</tp>.</p><cg l=\"swift\">let widget = Widget()\nwidget.attach()</cg>";
  }
  return text + "</d>";
}

void BM_ParseRenderPage(benchmark::State& state) {
  const std::string text = renderPage();
  for (auto _ : state) benchmark::DoNotOptimize(QVJSON::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseRenderPage);

void BM_PageAccessors(benchmark::State& state) {
  // Parsed once outside the timed loop; the dereference relies on the generated page parsing.
  const json page = *QVJSON::parse(renderPage());
  for (auto _ : state) {
    benchmark::DoNotOptimize(QVDictionary::apple_title(page));
    benchmark::DoNotOptimize(QVDictionary::apple_language(page));
    benchmark::DoNotOptimize(QVDictionary::apple_languages(page));
    benchmark::DoNotOptimize(QVDictionary::xcode12Inheritance(page));
  }
}
BENCHMARK(BM_PageAccessors);

void BM_ReplaceByDocCPath(benchmark::State& state) {
  json page = *QVJSON::parse(renderPage());
  // In this path "~1" stands for a "/" inside a key, so the path reaches the title of member7's
  // reference, whose key is a full doc URL.
  const std::string path = "/references/doc:~1~1com.example.Kit~1documentation~1Kit~1Widget~1member7/title";
  for (auto _ : state) QVDictionary::setObject(page, "member7", path);
}
BENCHMARK(BM_ReplaceByDocCPath);

// Parse, rewrite the way the classic renderer does, print.
void BM_ContentXMLRoundTrip(benchmark::State& state) {
  const std::string text = contentXML();
  for (auto _ : state) {
    // Parsed afresh every pass, so the edits below always start from the original text.
    auto document = QVXMLDocument::parse(text);
    for (const QVXMLElement& element : document->rootElement().childElements()) {
      if (element.name() == "cg") {
        // A cg element becomes a pre with class and language attributes, and its contents are
        // wrapped in a new code element.
        element.setName("pre");
        element.setAttributes({{"class", "code-source"}, {"data-language", "swift"}});
        QVXML::wrapChildrenInElement(element, element.createElement("code"));
      } else {
        // Every other root child, here each p, gives way to its own contents.
        QVXML::replaceSelfWithContents(element);
      }
    }
    benchmark::DoNotOptimize(document->canonicalXMLString());
  }
  // Throughput is counted against the input length, not the printed output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ContentXMLRoundTrip);

void BM_UnescapeAndRemoveTags(benchmark::State& state) {
  std::string text;
  // The fill loop stops at the first chunk boundary past this size, so the text can run up to one
  // chunk longer.
  const size_t bytes = small() ? 4 * 1024 : 256 * 1024;
  while (text.size() < bytes) text += "<span class='x'>a &lt; b &amp;&amp; &#x2014; caf&eacute;</span> plain words ";
  for (auto _ : state) {
    // Both calls get the same original text; the output of the first is not fed to the second.
    benchmark::DoNotOptimize(QVString::stringByUnescapingFromHTML(text));
    benchmark::DoNotOptimize(QVString::stringByRemovingTags(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UnescapeAndRemoveTags);

}  // namespace

// main comes from the library macro, so the size choice rests on the environment variable alone.
BENCHMARK_MAIN();
