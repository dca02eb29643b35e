// Content XML as HTML: every rule of the rewriting, references and
// declaration tokens, display names, and what aborts a page. Lookups go
// through the classic fixture store; content is rendered as the page writers
// render it, on the article page (its JSON, references and language set).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/ClassicFixture.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVEmbeddedImages.h"
#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVXML.h"
#include "render/classic/QVViewer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vantel::test::ClassicFixture;
using vantel::test::TempDir;

// The article page every ContentXML test renders on. Its references, language set and overview are
// what the tables and FixturePages look up.
constexpr std::string_view kArticle = "ls/documentation/fixturekit/drawing-widgets";
// The data URL the renderer writes as src for io/fixturekit/diagram.png. The media goldens compare
// against it, and the image budget test uses its length.
const std::string kDiagram =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";

// One golden: a content value (or a display name) and the HTML it gives,
// or nullopt where it aborts the page.
struct Golden {
  // Row label, shown in the failure trace together with the dumped value.
  std::string name;
  // Either a bare string of markup or text, an object with an "x" text and an "f" reference map,
  // or a value of another type that must abort, such as a number or null.
  json value;
  // The exact HTML expected, or nullopt when rendering must throw QVRenderingError. An empty
  // string means the value rendered to nothing without aborting.
  std::optional<std::string> html;
};
// A name for nullopt, so that aborting rows read as such in the tables.
const std::nullopt_t kAborts = std::nullopt;

// A content value of text `x` with the reference map `f` (JSON text).
json content(const std::string& x, const std::string& f) { return json{{"x", x}, {"f", json::parse(f)}}; }

// ---- the tables ----

std::vector<Golden> proseCases() {
  return {
      {"a", "<a><p>An abstract.</p></a>", R"x(<div class="abstract formatted-content"><p>An abstract.</p></div>)x"},
      {"returnValue", "<returnValue><p>r</p></returnValue>", R"x(<div class="formatted-content"><p>r</p></div>)x"},
      {"rv", "<rv>r</rv>", R"x(<div class="formatted-content">r</div>)x"},
      {"seeAlso", "<seeAlso>s</seeAlso>", R"x(<div class="formatted-content">s</div>)x"},
      {"a with an attribute", R"x(<a id="x">a</a>)x", kAborts},
      {"d drops change_bar", R"x(<d change_bar="added"><p>x</p></d>)x",
       R"x(<div class="discussion formatted-content"><p>x</p></div>)x"},
      {"d with another attribute", R"x(<d kind="x"><p>x</p></d>)x", kAborts},
      {"p drops pId and a note kind", R"x(<p pId="p1" kind="nt">x</p>)x", "<p>x</p>"},
      {"p of another kind", R"x(<p kind="wr">x</p>)x", kAborts},
      {"p with an id", R"x(<p id="first">x</p>)x", kAborts},
      {"inline styles",
       "<p><ih>h</ih><b>b</b>x<sp>2</sp>H<sb>2</sb>O <e>e</e><vt>v</vt><nw>n</nw><i>i</i></p>",
       "<p><strong>h</strong><strong>b</strong>x<sup>2</sup>H<sub>2</sub>O "
       "<em>e</em><em>v</em><em>n</em><em>i</em></p>"},
      {"inline style with an attribute", R"x(<p><b style="color: red">b</b></p>)x", kAborts},
      {"c", "<c>codeVoice</c>", R"x(<code class="code-voice">codeVoice</code>)x"},
      {"URL https://", R"x(<URL url="https://www.swift.org/">Swift</URL>)x",
       R"x(<a href="https://www.swift.org/">Swift</a>)x"},
      {"URL http:// keeps its query", R"x(<URL url="http://example.com/a?b=1&amp;c=2">x</URL>)x",
       R"x(<a href="http://example.com/a?b=1&amp;c=2">x</a>)x"},
      {"URL https without ://", R"x(<URL url="httpsfoo">x</URL>)x", R"x(<a href="httpsfoo">x</a>)x"},
      {"URL //apple_ref", R"x(<URL url="//apple_ref/doc/uid/TP40000001">an old reference</URL>)x",
       "<ufidkefdwid>an old reference</ufidkefdwid>"},
      {"URL empty", R"x(<URL url="">no address</URL>)x", "<ufidkefdwid>no address</ufidkefdwid>"},
      {"URL without url", "<URL>no address</URL>", "<ufidkefdwid>no address</ufidkefdwid>"},
      {"URL ftp://", R"x(<URL url="ftp://example.com/">x</URL>)x", kAborts},
      {"URL HTTP:// (case counts)", R"x(<URL url="HTTP://example.com/">x</URL>)x", kAborts},
      {"URL javascript:", R"x(<URL url="javascript:alert(1)">x</URL>)x", kAborts},
      {"URL with another attribute", R"x(<URL url="https://a.example/" target="_blank">x</URL>)x", kAborts},
      {"See goes with its content", "<d><p>a</p><See><p>Text no reader sees.</p></See></d>",
       R"x(<div class="discussion formatted-content"><p>a</p></div>)x"},
      {"See at the root", "<See><p>Text no reader sees.</p></See>", ""},
      {"See with an attribute", R"x(<d><See x="1">s</See></d>)x", kAborts},
      {"rem, reb, rep, rer stay as written",
       R"x(<p><rem class="kept" data-x="a&amp;b">r</rem><reb/><rep n="1"/><rer></rer></p>)x",
       R"x(<p><rem class="kept" data-x="a&amp;b">r</rem><reb></reb><rep n="1"></rep><rer></rer></p>)x"},
      {"rem, reb, rep, rer keep no event handler",
       R"x(<p><rem class="kept" onclick="alert(1)">r</rem><reb ONFOCUS="alert(1)" tabindex="0"/><rep onx="1"/>)x"
       R"x(<rer onmouseover='alert(1)'></rer></p>)x",
       R"x(<p><rem class="kept">r</rem><reb tabindex="0"></reb><rep></rep><rer></rer></p>)x"},
      {"section of a deprecation summary", R"x(<section type="deprecationSummary"><p>x</p></section>)x",
       "<ufidkefdwid><p>x</p></ufidkefdwid>"},
      {"section of another type", R"x(<section type="overview"><p>x</p></section>)x", kAborts},
      {"section without a type", "<section><p>x</p></section>", kAborts},
      {"section with another attribute", R"x(<section type="deprecationSummary" id="x">x</section>)x", kAborts},
      {"unknown element", "<zz/>", kAborts},
      {"unknown element inside", "<d><p>Before <zz/> after.</p></d>", kAborts},
      {"names are case-sensitive", "<P>x</P>", kAborts},
      {"the marker is no content element", "<ufidkefdwid>x</ufidkefdwid>", kAborts},
      {"prefixed element", R"x(<x:p xmlns:x="urn:x">a</x:p>)x", kAborts},
      {"prefixed attribute", R"x(<p xmlns:x="urn:x" x:pId="1">a</p>)x", kAborts},
  };
}

// The list's element comes from its s code: bl gives ul, ch gives a square-bulleted ul, nb gives
// ol, and tm gives a terms dl whose items pair a term with a definition. A missing, empty or
// unknown code aborts, as does any attribute on an item or a term. A term drops leading tabs,
// blanks and no-break spaces, but the stripping stops at a line break or at text.
std::vector<Golden> listCases() {
  return {
      {"bulleted", R"x(<li s="bl"><im><p>First bullet</p></im><im><p>Second bullet</p></im></li>)x",
       "<ul><li><p>First bullet</p></li><li><p>Second bullet</p></li></ul>"},
      {"checked", R"x(<li s="ch"><im><p>A checked item</p></im></li>)x",
       R"x(<ul style="list-style-type: square"><li><p>A checked item</p></li></ul>)x"},
      {"numbered", R"x(<li s="nb"><im>Step one</im><im>Step two</im></li>)x",
       "<ol><li>Step one</li><li>Step two</li></ol>"},
      {"terms", R"x(<li s="tm"><im><tm> <c>compact</c></tm><df change_bar="added"><p>Small.</p></df></im></li>)x",
       R"x(<dl class="terms"><ufidkefdwid><dt class="term"><code class="code-voice">compact</code></dt>)x"
       R"x(<dd class="definition"><p>Small.</p></dd></ufidkefdwid></dl>)x"},
      {"a term loses leading tabs and blanks", "<tm>\t \xC2\xA0<c>x</c> y</tm>",
       R"x(<dt class="term"><code class="code-voice">x</code> y</dt>)x"},
      {"a term keeps a leading line break", "<tm>\n <c>x</c></tm>",
       "<dt class=\"term\">\n <code class=\"code-voice\">x</code></dt>"},
      {"a term keeps leading text", "<tm> a<c>x</c></tm>", R"x(<dt class="term"> a<code class="code-voice">x</code></dt>)x"},
      {"definition", "<df>d</df>", R"x(<dd class="definition">d</dd>)x"},
      {"item at the root", "<im>x</im>", "<li>x</li>"},
      {"item with an attribute", R"x(<li s="bl"><im s="bl">x</im></li>)x", kAborts},
      {"list without a style", "<li><im>x</im></li>", kAborts},
      {"list with an empty style", R"x(<li s=""><im>x</im></li>)x", kAborts},
      {"list of another style", R"x(<li s="zz"><im>x</im></li>)x", kAborts},
      {"list with another attribute", R"x(<li s="bl" start="2"><im>x</im></li>)x", kAborts},
      {"term with an attribute", R"x(<tm id="t">x</tm>)x", kAborts},
  };
}

// An aside's class comes from its s code, and its heading from n. The heading falls back to the
// kind's own name when n is empty, missing, or equal to the code. For example, s="nt" n="nt" is
// headed Note. A deprecation summary is a warning headed Deprecated even with s and n set to
// something else. A missing or unknown code aborts, and the codes are case-sensitive.
std::vector<Golden> asideCases() {
  return {
      {"named by its kind", R"x(<as s="nt" n="nt"><p>An aside.</p></as>)x",
       R"x(<aside class="aside aside-note"><p class="aside-name">Note</p><p>An aside.</p></aside>)x"},
      {"with a name of its own", R"x(<as s="ip" n="Before You Begin"><p>x</p></as>)x",
       R"x(<aside class="aside aside-important"><p class="aside-name">Before You Begin</p><p>x</p></aside>)x"},
      {"warning", R"x(<as s="wr"><p>x</p></as>)x",
       R"x(<aside class="aside aside-warning"><p class="aside-name">Warning</p><p>x</p></aside>)x"},
      {"tip with an empty name", R"x(<as s="ti" n="">A tip.</as>)x",
       R"x(<aside class="aside aside-tip"><p class="aside-name">Tip</p>A tip.</aside>)x"},
      {"deprecation summary", "<deprecationSummary><p>Gone.</p></deprecationSummary>",
       R"x(<aside class="aside aside-warning"><p class="aside-name">Deprecated</p><p>Gone.</p></aside>)x"},
      {"deprecation summary whatever it says", R"x(<deprecationSummary s="ip" n="Old">x</deprecationSummary>)x",
       R"x(<aside class="aside aside-warning"><p class="aside-name">Deprecated</p>x</aside>)x"},
      {"unknown kind", R"x(<as s="zz">x</as>)x", kAborts},
      {"kind codes are case-sensitive", R"x(<as s="NT">x</as>)x", kAborts},
      {"no kind", R"x(<as n="Note">x</as>)x", kAborts},
      {"another attribute", R"x(<as s="nt" id="x">x</as>)x", kAborts},
  };
}

// The hd value decides which cells become th. bh makes the first row and the first column headers,
// ro makes only the first row headers, and any other value or none gives plain td cells. An
// attribute on a table, row or cell beyond hd aborts.
std::vector<Golden> tableCases() {
  // Two rows of two cells. Under bh, "Style" and "Use" become headers by row and "compact" by
  // column, while "Small" stays a td.
  const std::string rows = "<ro><ce>Style</ce><ce>Use</ce></ro><ro><ce>compact</ce><ce>Small</ce></ro>";
  return {
      {"headers in the first row and column", R"x(<tb hd="bh">)x" + rows + "</tb>",
       "<table><tr><th>Style</th><th>Use</th></tr><tr><th>compact</th><td>Small</td></tr></table>"},
      {"headers in the first row", R"x(<tb hd="ro">)x" + rows + "</tb>",
       "<table><tr><th>Style</th><th>Use</th></tr><tr><td>compact</td><td>Small</td></tr></table>"},
      {"no headers", "<tb>" + rows + "</tb>",
       "<table><tr><td>Style</td><td>Use</td></tr><tr><td>compact</td><td>Small</td></tr></table>"},
      {"headers of another kind", R"x(<tb hd="co">)x" + rows + "</tb>",
       "<table><tr><td>Style</td><td>Use</td></tr><tr><td>compact</td><td>Small</td></tr></table>"},
      // White space before a row or cell is its parent's first child.
      {"white space hides headers", "<tb hd=\"bh\">\n<ro><ce>a</ce> <ce>b</ce></ro><ro> <ce>c</ce></ro></tb>",
       "<table>\n<tr><th>a</th> <td>b</td></tr><tr> <td>c</td></tr></table>"},
      {"row at the root", "<ro><ce>a</ce></ro>", "<tr><td>a</td></tr>"},
      {"cell at the root", "<ce>a</ce>", "<td>a</td>"},
      {"table with another attribute", R"x(<tb hd="ro" border="1"><ro><ce>a</ce></ro></tb>)x", kAborts},
      {"cell with an attribute", R"x(<tb><ro><ce colspan="2">a</ce></ro></tb>)x", kAborts},
      {"row with an attribute", R"x(<tb><ro id="r"><ce>a</ce></ro></tb>)x", kAborts},
  };
}

// A listing's l becomes data-language. swift selects the language-swift class and occ selects
// language-cfamily. A listing whose lines hold highlight tokens gets a bare code element instead.
// Every code line ends with a newline. A dc renders as a listing in the page's language, and a
// span directly below the code element does not count as highlighting. A missing or empty
// language, or any other attribute, aborts.
std::vector<Golden> codeCases() {
  return {
      {"code listing", R"x(<cg l="swift"><cl>let a = 1</cl><cl>a += 1</cl></cg>)x",
       R"x(<pre class="code-source" data-language="swift"><code class="syntax-code-text language-swift">)x"
       "<ufidkefdwid>let a = 1\n</ufidkefdwid><ufidkefdwid>a += 1\n</ufidkefdwid></code></pre>"},
      {"Objective-C listing", R"x(<cg l="occ"><cl>[widget draw];</cl></cg>)x",
       R"x(<pre class="code-source" data-language="occ"><code class="syntax-code-text language-cfamily">)x"
       "<ufidkefdwid>[widget draw];\n</ufidkefdwid></code></pre>"},
      {"highlighted listing", R"x(<cg l="occ"><cl><k>FKWidget</k> *w;</cl></cg>)x",
       R"x(<pre class="code-source" data-language="occ"><code><ufidkefdwid><span class="syntax-identifier">)x"
       "FKWidget</span> *w;\n</ufidkefdwid></code></pre>"},
      {"code line at the root", "<cl>x</cl>", "<ufidkefdwid>x\n</ufidkefdwid>"},
      {"listing without a language", "<cg><cl>x</cl></cg>", kAborts},
      {"listing with an empty language", R"x(<cg l=""><cl>x</cl></cg>)x", kAborts},
      {"listing with another attribute", R"x(<cg l="swift" n="1"><cl>x</cl></cg>)x", kAborts},
      {"code line with an attribute", R"x(<cg l="swift"><cl n="1">x</cl></cg>)x", kAborts},
      {"declaration", "<dc><decl.var.global><syntaxtype.keyword>let</syntaxtype.keyword> <decl.name>x</decl.name>"
                      "</decl.var.global></dc>",
       R"x(<pre class="code-source" data-language="swift"><code><ufidkefdwid><span class="syntax-keyword">let</span> )x"
       R"x(<span class="syntax-identifier">x</span></ufidkefdwid></code></pre>)x"},
      // A span right below the code element does not count as highlighting.
      {"declaration of bare tokens", "<dc><syntaxtype.keyword>let</syntaxtype.keyword> x</dc>",
       R"x(<pre class="code-source" data-language="swift"><code class="syntax-code-text language-swift">)x"
       R"x(<span class="syntax-keyword">let</span> x</code></pre>)x"},
      {"declaration with an attribute", R"x(<dc l="swift">x</dc>)x", kAborts},
  };
}

// t is looked up in the page's records, and s chooses the form. lk links symbols and collections
// as symbol-name code links. Records marked not to link, or with no page, fall back to code-voice
// text or, for articles, to emphasis. Listings and tables on this page link to a local anchor; a
// subsection links to its page plus the anchor. r gives reference code, or a link where the record
// has a URL. in inlines listings, media and tables as figures. A missing record drops the element
// along with its content. repoPage records render the same whatever s holds.
std::vector<Golden> referenceCases() {
  // Records of the article page (its "f" maps), looked up page-wide.
  std::vector<Golden> cases = {
      {"lk symbol", R"x(<tp s="lk" t="200"/>)x",
       R"x(<a class="symbol-name" href="quor-apple-api://load?topic_id=200&amp;language=swift"><code>Widget</code></a>)x"},
      {"lk symbol not to link", R"x(<tp s="lk" t="203"/>)x",
       R"x(<ufidkefdwid><code class="code-voice">init(frame:)</code></ufidkefdwid>)x"},
      {"lk collection", R"x(<tp s="lk" t="100"/>)x",
       R"x(<a class="symbol-name" href="quor-apple-api://load?topic_id=100&amp;language=swift"><code>FixtureKit</code></a>)x"},
      {"lk pseudoSymbol without a page", R"x(<tp s="lk" t="5020"/>)x",
       R"x(<ufidkefdwid><code class="code-voice">WidgetValue</code></ufidkefdwid>)x"},
      {"lk containerSymbol with a marked-up title", R"x(<tp s="lk" t="5021"/>)x",
       R"x(<ufidkefdwid><code class="code-voice">WidgetDrawing</code></ufidkefdwid>)x"},
      {"lk dictionarySymbol not to link", R"x(<tp s="lk" t="5022"/>)x",
       R"x(<ufidkefdwid><code class="code-voice">WidgetInfo</code></ufidkefdwid>)x"},
      {"lk restRequestSymbol", R"x(<tp s="lk" t="5023"/>)x",
       R"x(<ufidkefdwid><code class="code-voice">Get Widgets</code></ufidkefdwid>)x"},
      {"lk collectionGroup with an entity in its title", R"x(<tp s="lk" t="5024"/>)x",
       R"x(<ufidkefdwid><code class="code-voice">Widget Styles &amp; Looks</code></ufidkefdwid>)x"},
      {"lk link, its URL trimmed", R"x(<tp s="lk" t="5002"/>)x", R"x(<a href="https://www.swift.org/">Swift.org</a>)x"},
      {"lk article online", R"x(<tp s="lk" t="5003"/>)x",
       R"x(<a href="https://developer.apple.com/library/archive/redirect/xcode/content/1189/documentation/FixtureKit/)x"
       R"x(Conceptual/WidgetGuide/Introduction.html">Widget Programming Guide</a>)x"},
      {"lk devLink", R"x(<tp s="lk" t="5025"/>)x",
       R"x(<a href="https://developer.apple.com/design/">Human Interface Guidelines</a>)x"},
      {"lk sampleCode with a page", R"x(<tp s="lk" t="600"/>)x",
       R"x(<a href="quor-apple-api://load?topic_id=600&amp;language=swift">Building a Widget Gallery</a>)x"},
      {"lk article not to link", R"x(<tp s="lk" t="5007"/>)x", "<em>Building a Widget Gallery</em>"},
      {"lk listing on this page", R"x(<tp s="lk" t="5004"/>)x", R"x(<a href="#5004">Listing 1</a>)x"},
      {"lk table on this page", R"x(<tp s="lk" t="5008"/>)x", R"x(<a href="#5008">Table 1</a>)x"},
      {"lk subsection on another page", R"x(<tp s="lk" t="5005"/>)x",
       R"x(<a href="quor-apple-api://load?topic_id=100&amp;language=swift#5005">Layout</a>)x"},
      {"lk task without a page", R"x(<tp s="lk" t="5006"/>)x", R"x(<a href="#5006">Drawing</a>)x"},
      {"lk without a record", R"x(<p>a<tp s="lk" t="5099">gone</tp>b</p>)x", "<p>ab</p>"},
      {"lk without a record at the root", R"x(<tp s="lk" t="5099"/>)x", ""},
      {"r symbol", R"x(<tp s="r" t="5026"/>)x", R"x(<code class="reference">compact</code>)x"},
      {"r collection", R"x(<tp s="r" t="100"/>)x", R"x(<code class="reference">FixtureKit</code>)x"},
      {"r sampleCode without a URL", R"x(<tp s="r" t="600"/>)x",
       R"x(<code class="reference">Building a Widget Gallery</code>)x"},
      {"r article with a URL", R"x(<tp s="r" t="5025"/>)x",
       R"x(<a href="https://developer.apple.com/design/">Human Interface Guidelines</a>)x"},
      {"r listing", R"x(<tp s="r" t="5004"/>)x", R"x(<a href="#5004">Listing 1</a>)x"},
      {"r subsection", R"x(<tp s="r" t="5005"/>)x",
       R"x(<a href="quor-apple-api://load?topic_id=100&amp;language=swift#5005">Layout</a>)x"},
      {"r link", R"x(<tp s="r" t="5002"/>)x", kAborts},
      {"repoPage, r", R"x(<tp s="r" t="5001"/>)x", R"x(<code class="reference">FixtureKit Samples</code>)x"},
      {"repoPage, lk", R"x(<tp s="lk" t="5001">x</tp>)x", R"x(<code class="reference">FixtureKit Samples</code>)x"},
      {"repoPage, any style", R"x(<tp s="zz" t="5001"/>)x", R"x(<code class="reference">FixtureKit Samples</code>)x"},
      {"in listing with a caption", R"x(<tp s="in" t="5010"/>)x",
       R"x(<figure id="5010"><figcaption><strong class="caption-title">Listing 1</strong><div class="caption-content">)x"
       R"x(<p>Drawing a widget.</p></div></figcaption><div class="code-listing"><pre class="code-source" )x"
       R"x(data-language="swift"><code class="syntax-code-text language-swift"><ufidkefdwid>widget.draw(in: rect))x"
       "\n</ufidkefdwid></code></pre></div></figure>"},
      {"in media", R"x(<tp s="in" t="5011"/>)x",
       R"x(<figure id="5011"><img alt="The parts of a widget" class="centered-block quor-ignore-dark-mode" )x"
       R"x(height="200" src=")x" + kDiagram + R"x(" width="320"></img></figure>)x"},
      {"in table with a caption", R"x(<tp s="in" t="5012"/>)x",
       R"x(<figure id="5012"><figcaption><strong class="caption-title">Table 1</strong><div class="caption-content">)x"
       R"x(<p>Styles and their uses.</p></div></figcaption><table><tr><th>Style</th></tr><tr><td>compact</td></tr>)x"
       "</table></figure>"},
      {"in symbol", R"x(<tp s="in" t="200"/>)x", kAborts},
      {"in link", R"x(<tp s="in" t="5002"/>)x", kAborts},
      {"in subsection", R"x(<tp s="in" t="5005"/>)x", kAborts},
      {"unknown style", R"x(<tp s="zz" t="200"/>)x", kAborts},
      {"empty style", R"x(<tp s="" t="200"/>)x", kAborts},
      {"no style", R"x(<tp t="200"/>)x", kAborts},
      {"empty id", R"x(<tp s="lk" t=""/>)x", kAborts},
      {"no id", R"x(<tp s="lk"/>)x", kAborts},
      {"another attribute", R"x(<tp s="lk" t="200" n="x"/>)x", kAborts},
  };

  // Records of the content value's own map.
  const auto own = [](std::string name, const std::string& x, const std::string& record,
                      std::optional<std::string> html) {
    // Wraps the case's text in a content value whose own map holds exactly one record under the id
    // k1, so the tp element can name k1 without touching the page's references.
    return Golden{std::move(name), content(x, R"x({"k1": )x" + record + "}"), std::move(html)};
  };
  // The two tp forms most own-map cases use. A title is rendered to the text a reader sees: markup
  // is stripped, character references are decoded and then escaped again, characters markup cannot
  // carry are dropped, and a tab stays. For example, "a&#1;b&#65534;c&#9;" gives "abc" followed by
  // a tab.
  const std::string lk = R"x(<tp s="lk" t="k1"/>)x";
  // For inlined media, a 2x source wins over 1x even when its file is missing, and the figure then
  // drops out. Missing variants or a missing source drop the figure too. A missing width or an
  // empty height aborts, as does a file type pages cannot show. A listing whose caption has no
  // title drops the caption, while an empty title or a caption of plain text aborts.
  const std::string in = R"x(<tp s="in" t="k1"/>)x";
  // The record's "ur" is trimmed before use, so a leading newline and a trailing tab vanish and a
  // capitalised scheme still passes. ftp and anchor targets link, while mailto, javascript and
  // non-text targets abort. A blank target falls back to a load URL built from the reference id.
  // xp set to false or 0 still links. cd decides which page an anchor belongs to: text or empty
  // keeps it on this page, and a number points to that topic's page.
  std::vector<Golden> more = {
      own("own map: article without a page", lk, R"x({"r": "article", "t": {"x": "Guide"}})x", "<em>Guide</em>"),
      // The content value's map comes before the page's references.
      Golden{"own map first", content(R"x(<p><tp s="lk" t="200"/></p>)x", R"x({"200": {"r": "article", "t": {"x": "Shadow"}}})x"),
             R"x(<p><a href="quor-apple-api://load?topic_id=200&amp;language=swift">Shadow</a></p>)x"},
      own("unknown role", lk, R"x({"r": "zz", "t": {"x": "T"}})x", kAborts),
      own("no role", lk, R"x({"t": {"x": "T"}})x", kAborts),
      own("ftp target", lk, R"x({"r": "link", "t": {"x": "T"}, "ur": "ftp://files.example/x"})x",
          R"x(<a href="ftp://files.example/x">T</a>)x"),
      own("anchor target", lk, R"x({"r": "link", "t": {"x": "T"}, "ur": "#local"})x", R"x(<a href="#local">T</a>)x"),
      own("scheme in capitals", lk, R"x({"r": "article", "t": {"x": "T"}, "ur": "\n HTTPS://EXAMPLE.COM/\t"})x",
          R"x(<a href="HTTPS://EXAMPLE.COM/">T</a>)x"),
      own("target with quotes", lk, R"x({"r": "link", "t": {"x": "T"}, "ur": "https://a.example/?q='\"<>"})x",
          R"x(<a href="https://a.example/?q='&quot;&lt;>">T</a>)x"),
      own("mailto target", lk, R"x({"r": "link", "t": {"x": "T"}, "ur": "mailto:a@example.com"})x", kAborts),
      own("javascript target", lk, R"x({"r": "link", "t": {"x": "T"}, "ur": "javascript:alert(1)"})x", kAborts),
      own("target not a text", lk, R"x({"r": "link", "t": {"x": "T"}, "ur": 5})x", kAborts),
      // An empty target is a local URL: linked, by the reference id.
      own("empty target", lk, R"x({"r": "link", "t": {"x": "T"}, "ur": " "})x",
          R"x(<a href="quor-apple-api://load?topic_id=k1&amp;language=swift">T</a>)x"),
      Golden{"empty title vanishes", content(R"x(<p>a<tp s="lk" t="200"/>b</p>)x", R"x({"200": {"r": "symbol", "t": {"x": ""}}})x"),
             "<p>ab</p>"},
      Golden{"no title vanishes", content(R"x(<p>a<tp s="lk" t="200"/>b</p>)x", R"x({"200": {"r": "symbol"}})x"),
             "<p>ab</p>"},
      Golden{"xp false links", content(R"x(<tp s="lk" t="200"/>)x", R"x({"200": {"r": "symbol", "t": {"x": "W"}, "xp": false}})x"),
             R"x(<a class="symbol-name" href="quor-apple-api://load?topic_id=200&amp;language=swift"><code>W</code></a>)x"},
      Golden{"xp 0 links", content(R"x(<tp s="lk" t="200"/>)x", R"x({"200": {"r": "article", "t": {"x": "W"}, "xp": 0}})x"),
             R"x(<a href="quor-apple-api://load?topic_id=200&amp;language=swift">W</a>)x"},
      own("cd as text", lk, R"x({"r": "codeListing", "t": {"x": "L"}, "cd": "500"})x", R"x(<a href="#k1">L</a>)x"),
      own("cd empty", lk, R"x({"r": "table", "t": {"x": "L"}, "cd": ""})x", R"x(<a href="#k1">L</a>)x"),
      own("cd of another page", lk, R"x({"r": "media", "t": {"x": "L"}, "cd": 200})x",
          R"x(<a href="quor-apple-api://load?topic_id=200&amp;language=swift#k1">L</a>)x"),
      own("r without a title", R"x(<tp s="r" t="k1"/>)x", R"x({"r": "symbol"})x", kAborts),
      // Inline media.
      own("media 1x, numbers for sizes, no alt", in, R"x({"r": "media", "mp": {"w": 64, "h": 48, "1x": "io/fixturekit/diagram.png"}})x",
          R"x(<figure id="k1"><img class="centered-block quor-ignore-dark-mode" height="48" src=")x" + kDiagram +
              R"x(" width="64"></img></figure>)x"),
      own("media original, content kept", R"x(<tp s="in" t="k1">Before</tp>)x",
          R"x({"r": "media", "type": "video", "mp": {"w": "1", "h": "1", "original": "io/fixturekit/diagram.png"}})x",
          R"x(<figure id="k1">Before<img class="centered-block quor-ignore-dark-mode" height="1" src=")x" + kDiagram +
              R"x(" width="1"></img></figure>)x"),
      // "2x" is the source when it is there, found or not.
      own("media whose 2x is missing", R"x(<p>a<tp s="in" t="k1"/>b</p>)x",
          R"x({"r": "media", "mp": {"w": "1", "h": "1", "2x": "io/fixturekit/missing.png", "1x": "io/fixturekit/diagram.png"}})x",
          "<p>ab</p>"),
      own("media without variants", R"x(<p>a<tp s="in" t="k1"/>b</p>)x", R"x({"r": "media"})x", "<p>ab</p>"),
      own("media without a source", R"x(<p>a<tp s="in" t="k1"/>b</p>)x", R"x({"r": "media", "mp": {"w": "1", "h": "1"}})x",
          "<p>ab</p>"),
      own("media without a width", in, R"x({"r": "media", "mp": {"h": "1", "1x": "io/fixturekit/diagram.png"}})x", kAborts),
      own("media with an empty height", in, R"x({"r": "media", "mp": {"w": "1", "h": "", "1x": "io/fixturekit/diagram.png"}})x",
          kAborts),
      own("media of a type pages cannot show", in,
          R"x({"r": "media", "mp": {"w": "1", "h": "1", "1x": "io/fixturekit/diagram.tiff"}})x", kAborts),
      // Inline listings and tables.
      own("listing without content", R"x(<p>a<tp s="in" t="k1"/>b</p>)x", R"x({"r": "codeListing", "t": {"x": "L"}})x", "<p>ab</p>"),
      own("listing of plain text", in, R"x({"r": "codeListing", "cl": {"x": "let a = 1"}})x", kAborts),
      own("listing with an empty text", in, R"x({"r": "codeListing", "cl": {"x": ""}})x", kAborts),
      own("listing with a caption but no title", in,
          R"x({"r": "codeListing", "a": {"x": "<p>c</p>"}, "cl": {"x": "<cg l=\"swift\">x</cg>"}})x",
          R"x(<figure id="k1"><div class="code-listing"><pre class="code-source" data-language="swift"><code class=")x"
          R"x(syntax-code-text language-swift">x</code></pre></div></figure>)x"),
      own("caption of plain text", in,
          R"x({"r": "codeListing", "t": {"x": "L"}, "a": {"x": "plain"}, "cl": {"x": "<cg l=\"swift\">x</cg>"}})x", kAborts),
      own("caption with an empty title", in,
          R"x({"r": "codeListing", "t": {"x": ""}, "a": {"x": "<p>c</p>"}, "cl": {"x": "<cg l=\"swift\">x</cg>"}})x", kAborts),
      own("table of plain text", in, R"x({"r": "table", "tb": {"x": "a | b"}})x", kAborts),
      own("table without content", in, R"x({"r": "table"})x", kAborts),
      // Titles show what a reader should see, never markup as text.
      own("title of markup", lk, R"x({"r": "article", "t": {"x": "<p>The <c>Widget</c> Guide</p>"}})x",
          "<em>The Widget Guide</em>"),
      own("title with an entity", lk, R"x({"r": "article", "t": {"x": "Tom &amp; Jerry &#65;"}})x",
          "<em>Tom &amp; Jerry A</em>"),
      own("reference title with an unwrapped link", R"x(<tp s="r" t="k1"/>)x",
          R"x({"r": "symbol", "t": {"x": "<p>See <URL url=\"//apple_ref/x\">Old</URL></p>"}})x",
          R"x(<code class="reference">See Old</code>)x"),
      own("title with references markup cannot carry", lk, R"x({"r": "article", "t": {"x": "a&#1;b&#65534;c&#9;"}})x",
          "<em>abc\t</em>"),
      own("title of unknown markup", lk, R"x({"r": "article", "t": {"x": "<zz>T</zz>"}})x", kAborts),
      own("caption title of markup", in,
          R"x({"r": "table", "t": {"x": "<p><b>Table</b> 2</p>"}, "a": {"x": "<p>c</p>"}, "tb": {"x": "<tb><ro><ce>x</ce></ro></tb>"}})x",
          R"x(<figure id="k1"><figcaption><strong class="caption-title">Table 2</strong><div class="caption-content">)x"
          R"x(<p>c</p></div></figcaption><table><tr><td>x</td></tr></table></figure>)x"),
      own("alternative text of markup", in,
          R"x({"r": "media", "al": {"x": "<p>A &amp; B</p>"}, "mp": {"w": "1", "h": "1", "2x": "io/fixturekit/diagram.png"}})x",
          R"x(<figure id="k1"><img alt="A &amp; B" class="centered-block quor-ignore-dark-mode" height="1" src=")x" +
              kDiagram + R"x(" width="1"></img></figure>)x"),
  };
  // The page-record cases come first and the own-map cases after them, so each group keeps its own
  // order in the combined table.
  cases.insert(cases.end(), more.begin(), more.end());
  return cases;
}

// Token names that only group other tokens. Each becomes a ufidkefdwid wrapper around its
// children, with no span of its own. Being static, the list is built once and outlives every call.
const std::vector<std::string>& structuralTokens() {
  static const std::vector<std::string> names = {
      "decl.function.returntype", "decl.function.operator.postfix", "decl.struct", "decl.function.method.static",
      "decl.function.operator.prefix", "decl.var.instance", "decl.var.global", "decl.enumelement",
      "decl.function.method.instance", "decl.function.method.class", "decl.protocol", "decl.var.static",
      "decl.var.class", "decl.typealias", "decl.class", "decl.enum", "decl.function.constructor",
      "decl.var.parameter", "decl.var.parameter.type", "tuple.element.type", "tuple.element",
      "decl.associatedtype", "tuple", "decl.generic_type_requirement", "decl.function.subscript",
      "decl.function.free", "decl.function.operator.infix", "constraints", "cs"};
  return names;
}

// Tokens map to span classes by role: identifiers, types, numbers, parameter names and keywords.
// Attribute tokens vanish along with their text. A type carrying a USR alone is only linked when
// it is a ref token; on rt and similar tokens any attribute aborts. Linkable tokens resolve t
// first, to the request key of that topic's page in the page language. When t is given but finds
// no such page, the token is not linked, even if its USR would resolve.
std::vector<Golden> tokenCases() {
  // The link target of topic 900, which several expected outputs share.
  const std::string toSuperclass =
      R"x(<a href="quor-apple-api://load?request_key=ls/documentation/fixturekit/fixtureobject&amp;language=swift">)x";
  std::vector<Golden> cases = {
      {"identifiers",
       "<p><decl.var.parameter.argument_label>in</decl.var.parameter.argument_label><tuple.element.argument_label>w"
       "</tuple.element.argument_label><k>K</k><decl.name>n</decl.name><decl.generic_type_param.name>T"
       "</decl.generic_type_param.name></p>",
       R"x(<p><span class="syntax-identifier">in</span><span class="syntax-identifier">w</span>)x"
       R"x(<span class="syntax-identifier">K</span><span class="syntax-identifier">n</span>)x"
       R"x(<span class="syntax-identifier">T</span></p>)x"},
      {"types",
       R"x(<p><rt>R</rt><rw usr="">W</rw><pt>P</pt><decl.var.type>V</decl.var.type>)x"
       "<decl.generic_type_param.constraint>C</decl.generic_type_param.constraint></p>",
       R"x(<p><span class="syntax-type">R</span><span class="syntax-type">W</span><span class="syntax-type">P</span>)x"
       R"x(<span class="syntax-type">V</span><span class="syntax-type">C</span></p>)x"},
      {"type with a USR", R"x(<rt usr="c:@S@CGRect">CGRect</rt>)x", kAborts},
      {"type with another attribute", R"x(<pt kind="struct">P</pt>)x", kAborts},
      {"number", "<syntaxtype.number>0.5</syntaxtype.number>", R"x(<span class="syntax-number">0.5</span>)x"},
      {"parameter names", "<p><pn>a</pn><decl.var.parameter.name>b</decl.var.parameter.name></p>",
       R"x(<p><span class="syntax-param-name">a</span><span class="syntax-param-name">b</span></p>)x"},
      {"keyword", "<syntaxtype.keyword>func</syntaxtype.keyword>", R"x(<span class="syntax-keyword">func</span>)x"},
      {"identifier with an attribute", R"x(<k usr="x">K</k>)x", kAborts},
      {"generic parameter", R"x(<decl.generic_type_param usr="s:1T">T</decl.generic_type_param>)x",
       "<ufidkefdwid>T</ufidkefdwid>"},
      {"generic parameter with another attribute", R"x(<decl.generic_type_param kind="x">T</decl.generic_type_param>)x",
       kAborts},
      {"structure with an attribute", R"x(<tuple usr="x">()</tuple>)x", kAborts},
      {"attributes go with their text",
       "<p>a<syntaxtype.attribute.builtin>@MainActor</syntaxtype.attribute.builtin>b<syntaxtype.attribute.name>@objc"
       "</syntaxtype.attribute.name>c</p>",
       "<p>abc</p>"},
      {"attribute token with an attribute", R"x(<syntaxtype.attribute.name n="1">@objc</syntaxtype.attribute.name>)x",
       kAborts},
      {"type by topic id, its USR unused", R"x(<ref.class t="900" usr="c:objc(cs)FKWidget" kind="cl">FixtureObject</ref.class>)x",
       R"x(<span class="syntax-type">)x" + toSuperclass + "FixtureObject</a></span>"},
      {"type by USR", R"x(<ref.struct usr="c:objc(cs)FKWidget">Widget</ref.struct>)x",
       R"x(<span class="syntax-type"><a href="quor-apple-api://load?request_key=ls/documentation/fixturekit/widget&amp;)x"
       R"x(language=swift">Widget</a></span>)x"},
      {"type whose topic id has no page in the language", R"x(<ref.struct t="700" usr="c:objc(cs)FKWidget">W</ref.struct>)x",
       R"x(<span class="syntax-type">W</span>)x"},
      {"type with an unknown topic id and a known USR", R"x(<ref.typealias t="8999" usr="c:objc(cs)FKWidget">L</ref.typealias>)x",
       R"x(<span class="syntax-type">L</span>)x"},
      {"type with neither", "<ref.generic_type_param>T</ref.generic_type_param>", R"x(<span class="syntax-type">T</span>)x"},
      {"linked type keeps its markup", R"x(<dt t="900"><k>Fixture</k>Object</dt>)x",
       R"x(<span class="syntax-type">)x" + toSuperclass + R"x(<span class="syntax-identifier">Fixture</span>Object</a></span>)x"},
      {"linked type with another attribute", R"x(<ref.class t="900" n="x">X</ref.class>)x", kAborts},
  };
  // Every grouping token wrapping text and a k gives the same output, so one row is generated per
  // name.
  for (const std::string& name : structuralTokens()) {
    cases.push_back({"structure " + name, "<" + name + ">x<k>y</k></" + name + ">",
                     R"x(<ufidkefdwid>x<span class="syntax-identifier">y</span></ufidkefdwid>)x"});
  }
  // Every linkable token name accepts t together with a kind attribute, and each resolves topic
  // 900 to the same link.
  for (const char* name : {"ref.protocol", "ref.enum", "dt", "ref.class", "ref.struct", "ref.typealias",
                           "ref.generic_type_param"}) {
    cases.push_back({std::string("linked type ") + name,
                     "<" + std::string(name) + R"x( t="900" kind="x">FixtureObject</)x" + name + ">",
                     R"x(<span class="syntax-type">)x" + toSuperclass + "FixtureObject</a></span>"});
  }
  return cases;
}

// In these rows, a text that begins with "<" and ends with ">" is parsed as markup. There n
// renders as a div, d as a decorator span, i as an identifier span and l as code. Any other
// element, any attribute, or a parse failure aborts. Any other text is plain: "<" and quotes are
// escaped, while "&" and references already written stay as they are. An empty text or a
// non-string aborts.
std::vector<Golden> displayNameCases() {
  return {
      {"decorator and identifier, the blank kept", "<n><d>func</d> <i>f</i></n>",
       R"x(<div><span class="decorator">func</span> <span class="identifier">f</span></div>)x"},
      {"code text", "<n><i>draw</i><l>(in:)</l></n>",
       R"x(<div><span class="identifier">draw</span><code class="display_name_code_text" role="text">(in:)</code></div>)x"},
      {"plain text", "init(frame:)", "init(frame:)"},
      {"plain text with markup characters", "a < b & c", "a &lt; b & c"},
      {"plain text written with references", "Array&lt;Element&gt;", "Array&lt;Element&gt;"},
      {"plain text with an element and quotes", R"x(f<img src=x onerror='alert(1)'>)x",
       "f&lt;img src=x onerror=&#39;alert(1)&#39;&gt;"},
      {"not markup that parses, not ending >", "<n>x</n> & more", "&lt;n&gt;x&lt;/n&gt; & more"},
      {"processing instructions are dropped", "<n><i>f</i><?x a><img src=x onerror=alert(1)>?></n>",
       R"x(<div><span class="identifier">f</span></div>)x"},
      {"unknown element", "<n><b>x</b></n>", kAborts},
      {"content element", "<n><c>x</c></n>", kAborts},
      {"attribute", R"x(<n><i class="x">f</i></n>)x", kAborts},
      {"attribute on the name", R"x(<n id="x"><i>f</i></n>)x", kAborts},
      {"mismatched tags", "<n><i>f</n>", kAborts},
      {"empty", "", kAborts},
      {"not a text", 5, kAborts},
  };
}

// ---- the checks ----

class ContentXML : public ::testing::Test {
 protected:
  // The fixture store is set up once, before the suite builds any viewer.
  static void SetUpTestSuite() { ClassicFixture::inProcess(); }
  // Each test starts from a fresh viewer on the article, in Swift, so state a test changes on it
  // does not carry over.
  void SetUp() override { viewer_ = viewerOn(kArticle, "swift"); }
  // The static cleanUp runs after every test. Some tests change state reached through QVViewer's
  // static members, such as the previewed symbol ids.
  void TearDown() override { QVViewer::cleanUp(); }

  // A renderer on a fixture page, set up as the page writers have it.
  static std::unique_ptr<QVViewer> viewerOn(std::string_view key, const std::string& language) {
    // The order matters. The URL is set first because grabJSON takes no key of its own, its result
    // is stored with setJson, and the language is set last.
    auto viewer = std::make_unique<QVViewer>();
    viewer->setUrl(ClassicFixture::keyURL(key, language));
    viewer->setJson(viewer->grabJSON());
    // A key whose page JSON is not an object fails here with the key in the message.
    EXPECT_TRUE(viewer->json().is_object()) << key;
    viewer->setCurrentLanguage(language);
    return viewer;
  }

  // Turns an aborted page into nullopt so the goldens compare success and failure alike. Any other
  // exception still fails the test.
  std::optional<std::string> render(const json& value) {
    try {
      return viewer_->renderContentXML(value);
    } catch (const QVRenderingError&) {
      return std::nullopt;
    }
  }
  // The same conversion for display names, which use their own renderer entry point.
  std::optional<std::string> renderDisplayName(const json& value) {
    try {
      return viewer_->renderDisplayNameXML(value);
    } catch (const QVRenderingError&) {
      return std::nullopt;
    }
  }

  // Each row gets a trace of its label and dumped value, so one failing row does not hide the
  // rest.
  void expectGoldens(const std::vector<Golden>& cases) {
    for (const Golden& c : cases) {
      SCOPED_TRACE(c.name + ": " + c.value.dump());
      EXPECT_EQ(render(c.value), c.html);
    }
  }

  // Viewer on the article, rebuilt in SetUp for every test.
  std::unique_ptr<QVViewer> viewer_;
};

// One test per table, so a failure report names the group its row belongs to.
TEST_F(ContentXML, Prose) { expectGoldens(proseCases()); }
TEST_F(ContentXML, Lists) { expectGoldens(listCases()); }
TEST_F(ContentXML, Asides) { expectGoldens(asideCases()); }
TEST_F(ContentXML, Tables) { expectGoldens(tableCases()); }
TEST_F(ContentXML, CodeBlocks) { expectGoldens(codeCases()); }
TEST_F(ContentXML, References) { expectGoldens(referenceCases()); }
TEST_F(ContentXML, DeclarationTokens) { expectGoldens(tokenCases()); }

// Display names cannot share expectGoldens because they go through renderDisplayName, not render.
TEST_F(ContentXML, DisplayNames) {
  for (const Golden& c : displayNameCases()) {
    SCOPED_TRACE(c.name + ": " + c.value.dump());
    EXPECT_EQ(renderDisplayName(c.value), c.html);
  }
}

// Page data whose references hold themselves, directly or through one
// another, aborts the page instead of recursing without end.
TEST_F(ContentXML, ReferencesThatHoldThemselves) {
  // The records are added to this test's viewer only. Each holds a tp that reaches back to itself,
  // directly or through its partner.
  json& references = viewer_->references();
  references["self-listing"] = json::parse(
      R"x({"r": "codeListing", "cl": {"x": "<cg l=\"swift\"><tp s=\"in\" t=\"self-listing\"/></cg>"}})x");
  references["self-title"] = json::parse(R"x({"r": "symbol", "t": {"x": "<p><tp s=\"r\" t=\"self-title\"/></p>"}})x");
  references["ping"] = json::parse(R"x({"r": "table", "tb": {"x": "<tb><ro><ce><tp s=\"in\" t=\"pong\"/></ce></ro></tb>"}})x");
  references["pong"] = json::parse(
      R"x({"r": "codeListing", "t": {"x": "Pong"}, "a": {"x": "<p><tp s=\"in\" t=\"ping\"/></p>"}, "cl": {"x": "<p/>"}})x");
  // Met twice side by side, a record is no cycle.
  references["twice"] = json::parse(R"x({"r": "article", "t": {"x": "<p><tp s=\"r\" t=\"100\"/> <tp s=\"r\" t=\"100\"/></p>"}})x");
  // ping inlines a table whose cell inlines pong, and pong's caption inlines ping again, forming a
  // cycle two records long. twice names topic 100 two times in a row and must render both, so a
  // record seen once on the current path is no cycle.
  const std::vector<Golden> cases = {
      {"listing", R"x(<tp s="in" t="self-listing"/>)x", kAborts},
      {"title", R"x(<tp s="lk" t="self-title"/>)x", kAborts},
      {"through one another", R"x(<tp s="in" t="ping"/>)x", kAborts},
      {"side by side", R"x(<tp s="lk" t="twice"/>)x", "<em>FixtureKit FixtureKit</em>"},
  };
  expectGoldens(cases);
}

TEST_F(ContentXML, ParsingAndPlainText) {
  // Ten thousand nested p elements must abort, while a hundred nested i elements must render as a
  // hundred em elements. This puts the nesting limit above 100 and no higher than 10000.
  std::string nest;
  for (int i = 0; i < 10000; ++i) nest += "<p>";
  for (int i = 0; i < 10000; ++i) nest += "</p>";
  std::string shallow;
  for (int i = 0; i < 100; ++i) shallow += "<i>";
  shallow += "x";
  for (int i = 0; i < 100; ++i) shallow += "</i>";
  std::string shallowHTML;
  for (int i = 0; i < 100; ++i) shallowHTML += "<em>";
  shallowHTML += "x";
  for (int i = 0; i < 100; ++i) shallowHTML += "</em>";

  // Plain text escapes "<", ">" and both quotes, as &#39; and &quot;, and keeps existing
  // references. On the markup path, references are decoded, so &amp;, &lt; and &gt; come out
  // escaped again, while " and ' stay literal inside text. Named entities markup does not declare,
  // doctypes and XInclude elements abort. Comments, CDATA wrappers, the XML declaration and
  // processing instructions leave no markup behind.
  const std::vector<Golden> cases = {
      // Plain text opens no element and ends no attribute; the character
      // references the store wrote stay.
      {"plain text, entities and all", "Text with &amp; and <b>", "Text with &amp; and &lt;b&gt;"},
      {"plain text of an object", json{{"x", "Plain & simple"}, {"f", json::object()}}, "Plain & simple"},
      {"plain text written with references", "Array&lt;Element&gt;", "Array&lt;Element&gt;"},
      {"plain text with an element", "CycleB<img src=x onerror=alert(1)>", "CycleB&lt;img src=x onerror=alert(1)&gt;"},
      {"plain text with quotes", R"x(It's "x' onmouseover='alert(1)")x",
       "It&#39;s &quot;x&#39; onmouseover=&#39;alert(1)&quot;"},
      {"markup that does not parse and does not end with >", "<b", "&lt;b"},
      {"a root followed by text", "<p>a</p> and more", "&lt;p&gt;a&lt;/p&gt; and more"},
      {"a title closed early", "x</title><script>alert(1)</script>",
       "x&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"mismatched tags", "<p>a</b>", kAborts},
      {"an unclosed tag", "<p>", kAborts},
      {"an empty text", "", kAborts},
      {"a number", 5, kAborts},
      {"null", nullptr, kAborts},
      {"an array", json::array({"<p>a</p>"}), kAborts},
      {"an object without text", json{{"f", json::object()}}, kAborts},
      {"an object with an empty text", json{{"x", ""}}, kAborts},
      {"markup of an object", json{{"x", "<p>a</p>"}}, "<p>a</p>"},
      {"character references are decoded", "<p>&#65;&#x42;&amp;&lt;&gt;&quot;&apos;</p>", "<p>AB&amp;&lt;&gt;\"'</p>"},
      {"CDATA becomes text", "<p><![CDATA[a<b & c]]></p>", "<p>a&lt;b &amp; c</p>"},
      {"comments are dropped", "<p>a<!-- note -->b</p>", "<p>ab</p>"},
      {"the XML declaration is dropped", R"x(<?xml version="1.0" encoding="UTF-8"?><p>a</p>)x", "<p>a</p>"},
      // A browser ends "<?" at the first ">", which would leave the rest of
      // the instruction markup.
      {"processing instructions are dropped", "<d><?x a><img src=x onerror=alert(1)>?><p>a<?y?>b</p></d>",
       R"x(<div class="discussion formatted-content"><p>ab</p></div>)x"},
      {"a named entity markup does not declare", "<p>a&nbsp;b</p>", kAborts},
      {"a doctype", "<!DOCTYPE p><p>a</p>", kAborts},
      {"an internal entity", R"x(<!DOCTYPE p [<!ENTITY e "boom">]><p>&e;</p>)x", kAborts},
      {"an inclusion", R"x(<p xmlns:xi="http://www.w3.org/2001/XInclude"><xi:include href="/etc/passwd" parse="text"/></p>)x",
       kAborts},
      {"too deep a nest", nest, kAborts},
      {"a nest of a hundred", shallow, shallowHTML},
      {"white space between elements", "<d>\n  <p>a</p>\n  <p>b</p>\n</d>",
       "<div class=\"discussion formatted-content\">\n  <p>a</p>\n  <p>b</p>\n</div>"},
  };
  // A missing object, an empty x, null, a number and an array all abort, like an unclosed or
  // mismatched tag.
  expectGoldens(cases);
}

TEST_F(ContentXML, EntitiesNeverReadFiles) {
  // A secret beside the page, named every way an entity could reach it.
  TempDir dir;
  // A file outside any page, which the entity forms below name by path or by file URL.
  const fs::path secret = dir.path() / "secret.txt";
  vantel::test::writeFile(secret, "TOP-SECRET");
  // Four ways a DTD could reach the file: a general external entity by URL and by path, an
  // external DTD subset, and a parameter entity used inside the internal subset.
  for (const std::string& text : {
           "<!DOCTYPE p [<!ENTITY s SYSTEM \"file://" + secret.string() + "\">]><p>&s;</p>",
           "<!DOCTYPE p [<!ENTITY s SYSTEM \"" + secret.string() + "\">]><p>&s;</p>",
           "<!DOCTYPE p SYSTEM \"file://" + secret.string() + "\"><p>&s;</p>",
           "<!DOCTYPE p [<!ENTITY % s SYSTEM \"file://" + secret.string() + "\"> %s;]><p>a</p>",
       }) {
    SCOPED_TRACE(text);
    // Each form must abort through render. A bare viewer, with no URL or JSON set, must throw on
    // the same text as well.
    EXPECT_EQ(render(text), std::nullopt);
    // A page whose overview holds it shows the error page, and nothing of the file.
    auto page = std::make_unique<QVViewer>();
    EXPECT_THROW(page->renderContentXMLToXMLElement(json{{"x", text}}), QVRenderingError);
  }
  // The file's text is read back unchanged.
  EXPECT_EQ(vantel::test::readFile(secret), "TOP-SECRET");
}

TEST_F(ContentXML, TreesKeepTheirDocumentAndAreCopiedWhereTheyGo) {
  // Plain text has no tree, so the element form returns nullopt for it instead of an element.
  EXPECT_EQ(viewer_->renderContentXMLToXMLElement(json("plain text")), std::nullopt);
  std::optional<QVXMLDocument> page = QVXMLDocument::parse("<div/>");
  ASSERT_TRUE(page);
  {
    // The tree holds the document its root belongs to, so the root stays usable for as long as the
    // tree lives.
    std::optional<QVContentXMLTree> tree = viewer_->renderContentXMLToXMLElement(json("<p>a <b>b</b></p>"));
    ASSERT_TRUE(tree);
    ASSERT_TRUE(tree->root);
    EXPECT_EQ(tree->root.name(), "p");
    // Moving the tree keeps its handles.
    QVContentXMLTree moved = std::move(*tree);
    EXPECT_EQ(moved.root.canonicalXMLString(), "<p>a <strong>b</strong></p>");
    // Appending copies the root into the page's document. The original still has no parent
    // afterwards, and the page keeps the copy after the tree's scope ends.
    page->rootElement().appendChild(moved.root);
    EXPECT_EQ(moved.root.parent(), QVXMLElement());  // copied, not moved
  }
  EXPECT_EQ(page->canonicalXMLString(), "<div><p>a <strong>b</strong></p></div>");

  // A root that removed itself leaves an empty tree; appending it adds nothing.
  std::optional<QVContentXMLTree> gone = viewer_->renderContentXMLToXMLElement(json("<See>hidden</See>"));
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->root);
  // Appending a null root leaves the page unchanged.
  page->rootElement().appendChild(gone->root);
  EXPECT_EQ(page->canonicalXMLString(), "<div><p>a <strong>b</strong></p></div>");
}

TEST_F(ContentXML, DeclarationsAndLinksFollowThePageLanguageAndMode) {
  // On an Objective-C page, a dc becomes an occ listing with the cfamily class.
  viewer_->setCurrentLanguage("occ");
  EXPECT_EQ(render("<dc><k>FKWidget</k> *w</dc>"),
            R"x(<pre class="code-source" data-language="occ"><code class="syntax-code-text language-cfamily">)x"
            R"x(<span class="syntax-identifier">FKWidget</span> *w</code></pre>)x");
  // The Objective-C page of the superclass does not exist; the class's does.
  EXPECT_EQ(render(R"x(<ref.class t="900">FKObject</ref.class>)x"), R"x(<span class="syntax-type">FKObject</span>)x");
  // The link uses the lc request key, which is that topic's page in Objective-C, not the Swift
  // one.
  EXPECT_EQ(render(R"x(<ref.class t="200">FKWidget</ref.class>)x"),
            R"x(<span class="syntax-type"><a href="quor-apple-api://load?request_key=lc/documentation/fixturekit/)x"
            R"x(widget&amp;language=occ">FKWidget</a></span>)x");
  // With no current language, a declaration cannot pick a listing language, so it aborts.
  viewer_->setCurrentLanguage(std::nullopt);
  EXPECT_EQ(render("<dc>x</dc>"), std::nullopt);

  // The self-test and the export link to files.
  viewer_->setCurrentLanguage("swift");
  // In testing mode, links go to relative .html files named by request key, with the anchor kept.
  // Links that stay on this page are unchanged.
  viewer_->setIsTesting(true);
  EXPECT_EQ(render(R"x(<ref.class t="900">FixtureObject</ref.class>)x"),
            R"x(<span class="syntax-type"><a href="ls/documentation/fixturekit/fixtureobject.html">FixtureObject</a></span>)x");
  EXPECT_EQ(render(R"x(<tp s="lk" t="200"/>)x"),
            R"x(<a class="symbol-name" href="ls/documentation/fixturekit/widget.html"><code>Widget</code></a>)x");
  EXPECT_EQ(render(R"x(<tp s="lk" t="5005"/>)x"), R"x(<a href="ls/documentation/fixturekit.html#5005">Layout</a>)x");
  EXPECT_EQ(render(R"x(<tp s="lk" t="5004"/>)x"), R"x(<a href="#5004">Listing 1</a>)x");

  // A symbol previewed on the page links to its preview.
  viewer_->setIsTesting(false);
  // Topic 201 is marked as previewed on this page, so its link becomes the local anchor "#quor_"
  // followed by the id instead of a load URL.
  QVViewer::sharedClassicViewer().mutablePreviewedSymbolIds() = {"201"};
  EXPECT_EQ(render(R"x(<tp s="lk" t="201"/>)x"),
            R"x(<a class="symbol-name" href="#quor_201"><code>draw(in:)</code></a>)x");
}

TEST_F(ContentXML, LocalFilesOpenThroughTheBridgeAndStayInItsString) {
  // HOME is pointed at a temporary directory, under which the local documents folder is created.
  // HOME is put back right after rendering, before any check can stop the test.
  TempDir home;
  std::optional<std::string> savedHome;
  if (const char* value = std::getenv("HOME")) savedHome = value;
  setenv("HOME", home.path().c_str(), 1);
  const fs::path documents = home.path() /
                             "Library/Developer/Shared/Documentation/DocSets/com.apple.adc.documentation.docset/"
                             "Contents/Resources/Documents/documentation";
  // The file name holds a single and a double quote, so the URL built from it must encode both.
  vantel::test::writeFile(documents / "it's \"x\".html", "<html></html>");
  // The record's URL is a redirect whose path the renderer maps to that local file. Its fragment
  // carries a quote and script text.
  const json value = content(R"x(<tp s="lk" t="k1"/>)x",
                             R"x({"k1": {"r": "article", "t": {"x": "Guide"}, "ur": )x"
                             R"x("https://developer.apple.com/redirect/content/1189/documentation/it's \"x\".html#');alert(1)//"}})x");
  const std::optional<std::string> html = render(value);
  if (savedHome) setenv("HOME", savedHome->c_str(), 1);
  // In the expected file URL, "'" becomes %27 and '"' becomes %22 in both the path and the
  // fragment, while the blank stays as written.
  const std::string file = "file://" + documents.string() + "/it%27s %22x%22.html#%27);alert(1)//";
  // A local file is opened by an onclick handler that passes the file URL to jsGoToURL_ as a
  // single-quoted script string, with href set to "#".
  EXPECT_EQ(html, R"x(<a href="#" onclick="window.quor.jsGoToURL_(')x" + file + R"x('); return false;">Guide</a>)x");
  // The script string holds no quote of its own.
  ASSERT_TRUE(html);
  // Takes the script string between "jsGoToURL_('" and the next "');" and checks it holds no quote
  // or backslash that would end it early.
  const size_t open = html->find("jsGoToURL_('") + std::string("jsGoToURL_('").size();
  const size_t close = html->find("');", open);
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(html->substr(open, close - open).find_first_of("'\"\\"), std::string::npos);
}

// Every content value and display name of the fixture store: the pages with
// faults abort, every other renders, and the article shows every reference.
TEST_F(ContentXML, FixturePages) {
  // Walks the page JSON depth first, through arrays and object members. An object with a string x
  // counts as a content value, kept whole so its f map goes with it, and a string n counts as a
  // display name.
  std::function<void(const json&, std::vector<const json*>&, std::vector<const json*>&)> collect =
      [&](const json& value, std::vector<const json*>& contents, std::vector<const json*>& names) {
        if (value.is_array()) {
          for (const json& element : value) collect(element, contents, names);
          return;
        }
        if (!value.is_object()) return;
        if (const json* x = QVJSON::find(value, "x"); x && x->is_string()) contents.push_back(&value);
        if (const json* n = QVJSON::find(value, "n"); n && n->is_string()) names.push_back(n);
        for (const auto& [key, member] : value.items()) collect(member, contents, names);
      };
  // Counts successful renders across every page, so the test cannot pass by finding nothing to
  // render.
  size_t rendered = 0;
  for (const auto& entry : ClassicFixture::manifest()) {
    // Only manifest entries with a page and a topic id are rendered, and pages whose JSON is no
    // object or lacks "l" are skipped.
    if (!entry.page || entry.topicId.empty()) continue;
    const json page = ClassicFixture::pageJSON(entry.key);
    if (!page.is_object() || !page.contains("l")) continue;
    SCOPED_TRACE(entry.key);
    // Each page gets its own viewer in its own language, so lookups use that page's references
    // rather than the article's.
    std::unique_ptr<QVViewer> viewer = viewerOn(entry.key, entry.language);
    std::vector<const json*> contents, names;
    collect(viewer->json(), contents, names);
    // These two pages must abort on at least one of their values, and no other page may abort on
    // any value.
    const bool faulty = entry.key.ends_with("/unknownelement") || entry.key.ends_with("/paragraphid");
    bool aborted = false;
    for (const json* value : contents) {
      try {
        const std::string html = viewer->renderContentXML(*value);
        // Markup shown as text would be escaped, once or twice.
        EXPECT_EQ(html.find("&lt;ufidkefdwid"), std::string::npos) << html;
        EXPECT_EQ(html.find("&amp;amp;"), std::string::npos) << html;
        ++rendered;
      } catch (const QVRenderingError&) {
        aborted = true;
        EXPECT_TRUE(faulty) << value->dump();
      }
    }
    // A faulty page that never aborts fails here; a sound page that aborts has already failed
    // inside the catch.
    EXPECT_EQ(aborted, faulty);
    // Every display name on every page must render without throwing.
    for (const json* name : names) EXPECT_NO_THROW(viewer->renderDisplayNameXML(*name)) << *name;
  }
  // Guards against a walk that reaches too few values to mean much.
  EXPECT_GT(rendered, 100u);

  // The article's overview must contain each fragment below exactly as written, one per kind of
  // reference and block the fixture's records hold.
  const json& overview = viewer_->json()["o"];
  const std::string html = viewer_->renderContentXML(overview);
  for (const char* part : {
           R"x(<a class="symbol-name" href="quor-apple-api://load?topic_id=200&amp;language=swift"><code>Widget</code></a>)x",
           R"x(<ufidkefdwid><code class="code-voice">init(frame:)</code></ufidkefdwid>)x",
           R"x(<code class="reference">FixtureKit</code>)x",
           R"x(<code class="reference">FixtureKit Samples</code>)x",
           R"x(<a href="https://www.swift.org/">Swift.org</a>)x",
           R"x(<a href="#5004">Listing 1</a>)x",
           R"x(<a href="quor-apple-api://load?topic_id=100&amp;language=swift#5005">Layout</a>)x",
           "<em>Building a Widget Gallery</em>",
           R"x(<code class="reference">compact</code>)x",
           R"x(<figure id="5010">)x",
           R"x(<figure id="5011"><img alt="The parts of a widget")x",
           R"x(<figure id="5012">)x",
           R"x(<aside class="aside aside-warning"><p class="aside-name">Deprecated</p>)x",
           R"x(<dl class="terms">)x",
           R"x(<table><tr><th>Style</th><th>Use</th></tr><tr><th>compact</th><td>Small windows</td></tr></table>)x",
           R"x(<rem class="kept">Kept as written.</rem><reb></reb><rep></rep><rer></rer>)x",
           R"x(<span class="syntax-type"><a href="quor-apple-api://load?request_key=ls/documentation/fixturekit/)x"
           R"x(widgetstyle&amp;language=swift">WidgetStyle</a></span>)x",
           R"x(<span class="syntax-type"><a href="quor-apple-api://load?request_key=ls/documentation/fixturekit/)x"
           R"x(widgetdrawing&amp;language=swift">WidgetDrawing</a></span>)x",
           R"x(<span class="syntax-type">Length</span>)x",
       }) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  // Hidden See content and attribute tokens, together with their text, must not reach the page.
  EXPECT_EQ(html.find("Text no reader sees."), std::string::npos);
  EXPECT_EQ(html.find("@objc"), std::string::npos);
  EXPECT_EQ(html.find("@MainActor"), std::string::npos);
}

// Every golden fragment, wrapped in a root element, is well-formed to
// xmllint, and so is the article's whole overview.
TEST_F(ContentXML, MediaPastThePagesImageBudgetIsLeftOutAsAMissingImageIs) {
  // Built as a JSON string, so the value is bare markup with no map, and 5011 is looked up among
  // the page's records.
  const json media = R"x(<p>a<tp s="in" t="5011"/>b</p>)x";
  const std::string shown =
      R"x(<p>a<figure id="5011"><img alt="The parts of a widget" class="centered-block quor-ignore-dark-mode" )x"
      R"x(height="200" src=")x" + kDiagram + R"x(" width="320"></img></figure>b</p>)x";
  // The budget is one and a half images' worth, so the first embed fits and a second would pass
  // it. For example, a 100-byte URL gives a budget of 150: the first embed uses 100, and a second
  // would reach 200.
  const QVEmbeddedImages::PageScope page(kDiagram.size() * 3 / 2);
  EXPECT_EQ(render(media), shown);
  // Over budget, the figure is left out just as a missing image is, leaving only the text around
  // it.
  EXPECT_EQ(render(media), "<p>ab</p>");
  // Only the embed that fitted counts toward the bytes embedded within this scope.
  EXPECT_EQ(QVEmbeddedImages::bytesEmbedded(), kDiagram.size());
  // What a broken image does to the page does not depend on the budget.
  EXPECT_EQ(render(content(R"x(<tp s="in" t="k1"/>)x",
                           R"x({"k1": {"r": "media", "mp": {"w": "1", "h": "1", "1x": "io/fixturekit/diagram.tiff"}}})x")),
            std::nullopt);
}

TEST_F(ContentXML, GoldenFragmentsAreWellFormed) {
  // Skipped when xmllint is not installed at this path.
  if (!fs::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint is not installed";
  std::vector<std::string> fragments;
  // Every golden that renders, from each table except display names.
  for (const auto& table : {proseCases(), listCases(), asideCases(), tableCases(), codeCases(), referenceCases(),
                            tokenCases()}) {
    for (const Golden& c : table) {
      if (c.html) fragments.push_back(*c.html);
    }
  }
  for (const Golden& c : displayNameCases()) {
    // Display names count only when their input ended in "</n>" and so rendered as elements; rows
    // of plain text are left out.
    if (c.html && c.value.is_string() && c.value.get_ref<const std::string&>().ends_with("</n>")) fragments.push_back(*c.html);
  }
  // The whole overview of the article is checked as well.
  fragments.push_back(viewer_->renderContentXML(viewer_->json()["o"]));
  TempDir dir;
  std::vector<std::string> files;
  for (size_t i = 0; i < fragments.size(); ++i) {
    const fs::path file = dir.path() / ("fragment-" + std::to_string(i) + ".xml");
    // Each fragment is wrapped in one root element, so a fragment with several top elements, bare
    // text or nothing at all still forms one document.
    vantel::test::writeFile(file, "<root>" + fragments[i] + "</root>");
    files.push_back(file.string());
  }
  // --noout prints nothing for files that parse, and --nonet keeps xmllint from fetching anything.
  // One run checks every file, and its status is 0 only if each file parses.
  std::vector<std::string> arguments = {"--noout", "--nonet"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const vantel::test::RunResult result = vantel::test::runProgram("/usr/bin/xmllint", arguments);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Guards against the tables losing rows without anyone noticing.
  EXPECT_GT(fragments.size(), 100u);
}

}  // namespace
