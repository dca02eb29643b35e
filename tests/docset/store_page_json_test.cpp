// Page JSON as the store indexer reads it: the same texts parse as with the
// whole-page parser, and every page of the fixture stores is classified the
// same either way.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "docset/QVDocsetFormat.h"
#include "docset/QVEntryClassification.h"
#include "docset/QVIndexer.h"
#include "docset/QVStorePageJSON.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/StorePageComparison.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVJSON.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vantel::test;

// Each text goes through both parsers, and acceptance must match. Values are compared only when
// the result is not an object, because the store reader may drop keys from objects (see the next
// test). Objects are therefore checked for acceptance alone.
TEST(StorePageJSON, ParsesExactlyWhatTheWholePageParserParses) {
  // Both strings are balanced brackets and differ by one level only, so any difference in
  // acceptance between them comes from depth alone.
  const std::string deep512 = std::string(512, '[') + std::string(512, ']');
  const std::string deep513 = std::string(513, '[') + std::string(513, ']');
  // The two std::string(ptr, n) cases keep a NUL byte that a plain literal would cut off. One has
  // the NUL after a complete object, the other inside a string value.
  const std::string cases[] = {
      "{}", "[]", "42", "\"text\"", "null", " {\"a\": [1, 2.5, -3, true, null]} ",
      // Numbers beyond 64 bits, a byte order mark, escapes of every kind.
      "{\"n\": 123456789012345678901234567890}", "{\"n\": -9223372036854775809}", "{\"n\": 1e400}",
      "\xEF\xBB\xBF{\"a\": 1}", "{\"s\": \"\\ud83d\\ude00 \\u00e9 \\n \\/\"}", "{\"s\": \"\\ud800\"}",
      "{\"s\": \"\\udc00\"}", "{\"s\": \"\\ud800\\u0041\"}", "{\"s\": \"a\\u0000b\"}",
      // Broken texts.
      "", " ", "{", "{\"a\": 1,}", "[1 2]", "{\"a\" 1}", "{\"s\": \"\x01\"}", "{\"s\": \"\xC3\"}", "\xFF",
      "{\"a\": 1} x", std::string("{\"a\": 1}\0", 9), std::string("{\"a\": \"\0\"}", 10), "01", "-", "1.", "tru",
      // Nesting up to the limit and beyond it.
      deep512, deep513, "{\"a\": " + deep513 + "}",
  };
  for (const std::string& text : cases) {
    std::optional<json> whole = QVJSON::parse(text);
    std::optional<json> read = QVStorePageJSON::parse(text);
    // Only the first 60 characters are printed on failure, so the deep cases do not flood the log.
    EXPECT_EQ(read.has_value(), whole.has_value()) << text.substr(0, 60);
    if (read && whole && !whole->is_object()) {
      EXPECT_EQ(*read, *whole) << text.substr(0, 60);
    }
  }
  // Of repeated keys the last one holds, as with the whole-page parser.
  EXPECT_EQ(QVStorePageJSON::parse("{\"kind\": \"symbol\", \"kind\": \"article\"}"), json({{"kind", "article"}}));
  // Nested objects under a repeated key are not merged. The second "metadata" replaces the first
  // wholly, so "title": "A" is gone.
  EXPECT_EQ(QVStorePageJSON::parse("{\"metadata\": {\"title\": \"A\"}, \"metadata\": {\"role\": \"b\"}}"),
            json({{"metadata", {{"role", "b"}}}}));
}

// The expected value shows what the store reader keeps. Metadata loses platforms, modules,
// navigatorTitle, externalID and images. Fragment and token entries keep only "text". Abstract,
// topic, see-also, sections, default-implementation and variantOverrides lists are dropped.
// Non-object elements ("odd", 7) pass unchanged. References keep only the two entries the page
// names in its hierarchy and relationships, each with only its title, so NSObject becomes {}.
TEST(StorePageJSON, KeepsWhatTheIndexReadsOfARenderPage) {
  const json page = json::parse(R"({
    "identifier": {"url": "doc://com.apple.documentation/documentation/kit/widget", "interfaceLanguage": "swift"},
    "kind": "symbol",
    "metadata": {"title": "Widget", "symbolKind": "class", "roleHeading": "Class", "role": "symbol",
                 "fragments": [{"kind": "keyword", "text": "class"}], "platforms": [{"name": "iOS"}],
                 "modules": [{"name": "Kit"}], "navigatorTitle": [{"text": "Widget"}], "externalID": "c:W",
                 "images": [], "supportedLanguages": ["swift"]},
    "abstract": [{"type": "text", "text": "A widget."}],
    "hierarchy": {"paths": [["doc://com.apple.documentation/documentation/kit"]]},
    "primaryContentSections": [{"kind": "content", "content": [{"type": "paragraph"}]},
                               {"kind": "declarations", "declarations": [{"languages": ["swift"], "tokens": [
                                 {"kind": "keyword", "text": "class"}, {"kind": "text", "text": " Widget"}, 7]}]},
                               "odd"],
    "topicSections": [{"title": "Topics"}], "seeAlsoSections": [], "sections": [],
    "defaultImplementationsSections": [],
    "relationshipsSections": [{"type": "inheritsFrom", "identifiers": ["doc://x/NSObject"]}],
    "variants": [{"traits": [{"interfaceLanguage": "swift"}], "paths": ["/documentation/kit/widget"]}],
    "variantOverrides": [{"traits": [{"interfaceLanguage": "occ"}], "patch": []}],
    "references": {"doc://com.apple.documentation/documentation/kit": {"title": "Kit", "url": "/kit", "abstract": []},
                   "doc://x/NSObject": {"type": "topic", "url": "/x"}, "odd": 3,
                   "doc://com.apple.documentation/documentation/kit/other": {"title": "Not named"}}
  })");
  const json expected = json::parse(R"({
    "identifier": {"url": "doc://com.apple.documentation/documentation/kit/widget", "interfaceLanguage": "swift"},
    "kind": "symbol",
    "metadata": {"title": "Widget", "symbolKind": "class", "roleHeading": "Class", "role": "symbol",
                 "fragments": [{"text": "class"}], "supportedLanguages": ["swift"]},
    "hierarchy": {"paths": [["doc://com.apple.documentation/documentation/kit"]]},
    "primaryContentSections": [{"kind": "content"},
                               {"kind": "declarations", "declarations": [{"tokens": [
                                 {"text": "class"}, {"text": " Widget"}, 7]}]},
                               "odd"],
    "relationshipsSections": [{"type": "inheritsFrom", "identifiers": ["doc://x/NSObject"]}],
    "variants": [{"traits": [{"interfaceLanguage": "swift"}], "paths": ["/documentation/kit/widget"]}],
    "references": {"doc://com.apple.documentation/documentation/kit": {"title": "Kit"}, "doc://x/NSObject": {}}
  })");
  // The page is dumped back to text so that it passes through the store reader rather than being
  // compared as a parsed value.
  EXPECT_EQ(QVStorePageJSON::parse(page.dump()), expected);
}

TEST(StorePageJSON, EveryFixturePageIsClassifiedAsWhenReadWhole) {
  TempDir dir;
  size_t compared = 0;
  // One store per preset, each given the first store options of that preset.
  for (const XcodeOptions& preset : {XcodeOptions::xcode8(), XcodeOptions::xcode11(), XcodeOptions::xcode12(),
                                     XcodeOptions::xcode15()}) {
    StoreOptions options = preset.stores[0].second;
    // Per the inline note, every kind in every module is covered, so the comparison reaches every
    // page shape the fixture can write.
    options.topics = 96;  // every kind in every module
    // Each store gets its own folder named by the running count: 0, 192, 384 and 576 when every
    // store yields 192 pages.
    const FixtureStore store = writeStoreFolder(dir.path() / std::to_string(compared), options);
    // The flag passed on is whether the store's dialect is RenderJSON, not which preset made it.
    const bool isXcode12 = options.dialect == PageDialect::RenderJSON;
    for (const StoreRecord& record : store.records()) {
      // Images are skipped: only page records are classified.
      if (record.isImage()) continue;
      expectSameClassification(record.key, record.bytes, isXcode12);
      ++compared;
    }
  }
  // Four presets with 192 non-image records each. The count shows that no store came out short and
  // no page was skipped.
  EXPECT_EQ(compared, 4u * 192u);
}
