// Page data inside attributes that hold script: the buttons of other
// declarations on render-node pages (location.href='...'), and on classic
// pages the links that open a local file through the host's script bridge
// (window.quor.jsGoToURL_). A browser decodes character references in an
// attribute before the script reads it, so a reference spelling a quote, a
// backslash or a line break ("&#39;", "&apos;", "&#92", "&NewLine;") must
// reach the script as the text it is. Checked on the text of a whole view of
// the sample archive run through the program, and in headless Chromium,
// where a script of the test clicks every element with an onclick on a
// hostile page of each renderer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/ClassicFixture.h"
#include "fixtures/ClassicGivenPage.h"
#include "fixtures/FixtureDocC.h"
#include "fixtures/PageCheckers.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVHTML.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;
using testing::IsEmpty;
using namespace vantel::test;

// Marks the page when it runs; nothing on a page may run it.
const std::string kPayload = "document.documentElement.setAttribute(/data-pwned/.source,1)";

// Link fragments that end the script's string, or break it, once the
// browser has decoded the attribute: a quote spelt as a reference on each
// side of the payload, whichever quote the string is in; a backslash or a
// line break, which leaves the string unterminated; the report's own.
std::vector<std::string> hostileFragments() {
  std::vector<std::string> fragments;
  for (const char* quote : {"&#39;", "&#x27;", "&apos;", "&quot;", "&#34", "&#34;"}) {
    fragments.push_back(std::string(quote) + "+(" + kPayload + ")+" + quote);
  }
  for (const char* breaker : {"&#92;", "&#92", "&#x5c;", "&NewLine;", "&#10;"}) {
    fragments.push_back(std::string("x") + breaker);
  }
  fragments.push_back("&#39;;alert(document.domain);//");
  return fragments;
}

// ---- the sample archive with hostile links ----

// The sample archive, copied, whose Circle page has an other declaration for
// each hostile link: into the archive (Corner, and Circle itself) and out of
// it. Each view's script strings must hold the links' addresses as written.
class HostileSample {
 public:
  struct Link {
    std::string url;
    std::string expected;  // the end of the address the script must hold
  };

  HostileSample() : archive_(temp_.path() / "Shapes.doccarchive", std::nullopt) {
    fs::copy(sourceDir() / "samples/Shapes.doccarchive", archive_.root(), fs::copy_options::recursive);
    const fs::path file = archive_.documentationDir() / "shapes/circle.json";
    json page = json::parse(readFile(file));
    json others = json::array();
    for (const std::string& fragment : hostileFragments()) {
      const Link forms[] = {
          {"/documentation/shapes/corner#" + fragment, "docc_file=shapes/corner.json&language=swift#" + fragment},
          {"/documentation/shapes/circle#" + fragment, "docc_file=shapes/circle.json&language=swift#" + fragment},
          {"https://example.com/x#" + fragment, "https://example.com/x#" + fragment},
      };
      for (const Link& link : forms) {
        const std::string identifier = "doc://com.example.Shapes/hostile-" + std::to_string(links_.size());
        page["references"][identifier] = {
            {"type", "link"}, {"title", "Hostile"}, {"identifier", identifier}, {"url", link.url}};
        others.push_back(
            {{"identifier", identifier}, {"tokens", json::array({{{"kind", "identifier"}, {"text", "x"}}})}});
        links_.push_back(link);
      }
    }
    page["primaryContentSections"][0]["declarations"][0]["otherDeclarations"] = {{"declarations", others}};
    writeFile(file, page.dump());
  }

  const std::vector<Link>& links() const { return links_; }

  RunResult view(const fs::path& home) const {
    return runTool({"--view", "--url", archive_.viewURL("shapes/circle.json", "swift", "Shapes")},
                   {"HOME=" + home.string(), "DEVELOPER_DIR"});
  }

 private:
  TempDir temp_;
  FixtureDocC archive_;
  std::vector<Link> links_;
};

// A JavaScript string literal's text ("\x27" and the other escapes this
// program writes), or nullopt when it holds an escape of another kind.
std::optional<std::string> javaScriptStringText(const std::string& literal) {
  std::string text;
  for (size_t at = 0; at < literal.size(); ++at) {
    if (literal[at] != '\\') {
      text += literal[at];
      continue;
    }
    if (at + 3 >= literal.size() || literal[at + 1] != 'x') return std::nullopt;
    text += static_cast<char>(std::stoi(literal.substr(at + 2, 2), nullptr, 16));
    at += 3;
  }
  return text;
}

TEST(ScriptAttributes, TheButtonsOfAViewHoldTheirAddressesAsPlainStrings) {
  HostileSample sample;
  TempDir home;
  const RunResult run = sample.view(home.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_THAT(run.out, HasSubstr("</body></html>"));

  static const std::regex onclick("onclick=\"([^\"]*)\"");
  static const std::regex assignment(R"(location\.href='((?:[^'\\\n\r]|\\x[0-9a-f]{2})*)')");
  std::vector<std::string> addresses;
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), onclick); it != std::sregex_iterator(); ++it) {
    std::string value = (*it)[1].str();
    // The only character reference is the escaper's own quote, so decoding
    // the attribute is undoing it.
    for (size_t at = value.find('&'); at != std::string::npos; at = value.find('&', at + 1)) {
      ASSERT_EQ(value.compare(at, 6, "&quot;"), 0) << value;
      value.replace(at, 6, "\"");
    }
    std::smatch string;
    ASSERT_TRUE(std::regex_match(value, string, assignment)) << value;
    const std::optional<std::string> address = javaScriptStringText(string[1].str());
    ASSERT_TRUE(address) << value;
    addresses.push_back(*address);
  }
  ASSERT_EQ(addresses.size(), sample.links().size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    EXPECT_TRUE(addresses[i].ends_with(sample.links()[i].expected))
        << sample.links()[i].url << "\n" << addresses[i];
  }
  EXPECT_TRUE(addresses[0].starts_with("quor-apple-api://load?base_path=")) << addresses[0];
}

// ---- in Chromium ----

// Added before a page's "</body>": stands in for the host's bridge, gives
// each element with an onclick a location of its own that records what the
// click assigns (the handler finds the element's properties first), clicks
// it, and writes on the body what was called, what failed and whether any
// payload ran, each text percent-encoded.
const std::string kClicker = R"(<script>
(function () {
  const calls = [], errors = [];
  window.addEventListener('error', event => errors.push(String(event.message)));
  window.alert = () => document.documentElement.setAttribute('data-pwned', 'alert');
  window.quor = {jsGoToURL_: url => calls.push(url)};
  let clicked = 0;
  for (const element of document.querySelectorAll('[onclick]')) {
    element.location = {set href(url) { calls.push(url); }};
    element.click();
    ++clicked;
  }
  const encoded = texts => texts.map(encodeURIComponent).join(' ');
  document.body.setAttribute('data-clicked', clicked);
  document.body.setAttribute('data-calls', encoded(calls));
  document.body.setAttribute('data-errors', encoded(errors));
  document.body.setAttribute('data-verdict', document.documentElement.hasAttribute('data-pwned') ? 'ran' : 'clean');
})();
</script>)";

// What the clicker wrote on the body of `dom`.
struct Clicks {
  size_t clicked = 0;
  std::vector<std::string> calls;
  std::vector<std::string> errors;
  std::string verdict;
};

std::string bodyAttribute(const std::string& dom, const std::string& name) {
  static const std::regex body("<body[^>]*>");
  std::smatch tag;
  if (!std::regex_search(dom, tag, body)) return "";
  const std::regex attribute(" " + name + "=\"([^\"]*)\"");
  std::smatch value;
  const std::string text = tag.str();
  return std::regex_search(text, value, attribute) ? value[1].str() : "";
}

std::vector<std::string> decodedList(const std::string& encoded) {
  std::vector<std::string> texts;
  for (size_t from = 0; from < encoded.size();) {
    const size_t blank = std::min(encoded.find(' ', from), encoded.size());
    texts.push_back(QVString::stringByReplacingPercentEscapes(encoded.substr(from, blank - from)));
    from = blank + 1;
  }
  return texts;
}

Clicks clicksOn(std::string page) {
  const size_t end = page.rfind("</body>");
  if (end == std::string::npos) throw std::runtime_error("a page without </body>");
  page.insert(end, kClicker);
  TempDir dir;
  const fs::path file = dir.path() / "page.html";
  writeFile(file, page);
  const std::string dom = chromiumDumpDom(file);
  EXPECT_EQ(dom.find(" data-pwned="), std::string::npos) << dom;
  const std::string clicked = bodyAttribute(dom, "data-clicked");
  return {clicked.empty() ? 0 : std::stoul(clicked), decodedList(bodyAttribute(dom, "data-calls")),
          decodedList(bodyAttribute(dom, "data-errors")), bodyAttribute(dom, "data-verdict")};
}

TEST(ScriptAttributesInBrowser, NoButtonOfARenderNodePageRunsPageData) {
  HostileSample sample;
  TempDir home;
  const RunResult run = sample.view(home.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const Clicks clicks = clicksOn(run.out);
  EXPECT_EQ(clicks.verdict, "clean");
  EXPECT_THAT(clicks.errors, IsEmpty());
  // Every button was clicked and set the location to its link's address.
  ASSERT_EQ(clicks.clicked, sample.links().size());
  ASSERT_EQ(clicks.calls.size(), sample.links().size());
  for (size_t i = 0; i < clicks.calls.size(); ++i) {
    EXPECT_TRUE(clicks.calls[i].ends_with(sample.links()[i].expected))
        << sample.links()[i].url << "\n" << clicks.calls[i];
  }
}

class ClassicScriptAttributesInBrowser : public ClassicGivenPageTest {};

TEST_F(ClassicScriptAttributesInBrowser, NoBridgeLinkOfAClassicPageRunsPageData) {
  // The local copy of the vendor's old documentation that the links open.
  const fs::path documents = ClassicFixture::inProcess().home() /
                             "Library/Developer/Shared/Documentation/DocSets/com.apple.adc.documentation.docset/"
                             "Contents/Resources/Documents";
  writeFile(documents / "documentation/Guide.html", "<html></html>");
  const std::string redirect = "https://developer.apple.com/library/archive/redirect/xcode/content/1189/";
  // Each fragment twice: in a link of the abstract, whose onclick the page's
  // markup writer escapes, and in See Also, where the bridge is written into
  // a single-quoted href as it stands.
  std::string links;
  json records = json::object();
  json seeAlso = json::object();
  json seeAlsoIds = json::array();
  std::vector<std::string> expected;
  for (const std::string& fragment : hostileFragments()) {
    const std::string key = "k" + std::to_string(records.size());
    links += "<tp s=\"lk\" t=\"" + key + "\"/> ";
    records[key] = {
        {"r", "article"}, {"t", {{"x", "Guide"}}}, {"ur", redirect + "documentation/Guide.html#" + fragment}};
    expected.push_back(fragment);
  }
  for (const std::string& fragment : hostileFragments()) {
    const int id = 901 + static_cast<int>(seeAlsoIds.size());
    seeAlso[std::to_string(id)] = {
        {"r", "link"}, {"t", content("Guide")}, {"ur", redirect + "documentation/Guide.html#" + fragment}};
    seeAlsoIds.push_back(id);
    expected.push_back(fragment);
  }
  const std::string page =
      given(symbolPage({{"a", {{"x", "<a><p>" + links + "</p></a>"}, {"f", records}}},
                        {"sa", {{"is", seeAlsoIds}, {"f", seeAlso}}}}));
  fs::remove_all(documents.parent_path().parent_path().parent_path());
  ASSERT_THAT(page, HasSubstr("</body></html>"));
  ASSERT_THAT(page, HasSubstr("<li><a href='#' onclick='window.quor.jsGoToURL_(\"file://"));

  const Clicks clicks = clicksOn(page);
  EXPECT_EQ(clicks.verdict, "clean");
  EXPECT_THAT(clicks.errors, IsEmpty());
  // Every link was clicked and handed the host the file URL, its fragment
  // percent-encoded where it must be and otherwise as written.
  ASSERT_EQ(clicks.clicked, expected.size());
  ASSERT_EQ(clicks.calls.size(), expected.size());
  const std::string file = "file://" + documents.string() + "/documentation/Guide.html#";
  for (size_t i = 0; i < clicks.calls.size(); ++i) {
    ASSERT_TRUE(clicks.calls[i].starts_with(file)) << clicks.calls[i];
    EXPECT_EQ(QVString::stringByReplacingPercentEscapes(clicks.calls[i].substr(file.size())), expected[i]);
  }
}

}  // namespace
