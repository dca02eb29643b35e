/*
 * Tests the content-XML wrapper: which texts parse, its canonical writer, and the element and tree
 * edits that rewriting code relies on. Parsing accepts only well-formed UTF-8 with no document
 * type declaration, and it is expected to print nothing to standard error. The canonical writer is
 * checked against libxml2's writer and, when /usr/bin/xmllint exists, against xmllint.
 * StderrCapture points file descriptor 2 at a temporary file for its lifetime, so a test can read
 * back anything the library printed. mustParse and canonical record a test failure on unparsable
 * input instead of stopping the test.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/TestPaths.h"
#include "foundation/QVXML.h"

using vantel::test::readFile;
using vantel::test::runProgram;
using vantel::test::TempDir;
using vantel::test::writeFile;

namespace {

// Collects everything written to file descriptor 2 while it lives.
class StderrCapture {
 public:
  // Flushing first sends earlier buffered output to the real stderr. The original descriptor is
  // kept in saved_, and the file then takes over descriptor 2. The file's own descriptor can be
  // closed because dup2 already holds a copy.
  StderrCapture() {
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StderrCapture() { restore(); }
  // Restoring before reading flushes pending stderr output into the file, so the text is complete.
  // After this call, later writes go to the real stderr again.
  std::string text() {
    restore();
    return readFile(file_);
  }

 private:
  void restore() {
    // Setting saved_ to -1 makes restore idempotent, so the destructor does nothing after text()
    // has already restored.
    if (saved_ < 0) return;
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  // dir_ must stay declared before file_, because members are initialised in declaration order and
  // file_'s initialiser calls dir_.path().
  TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "stderr.txt";
  int saved_ = -1;
};

QVXMLDocument mustParse(const std::string& text) {
  auto document = QVXMLDocument::parse(text);
  if (!document) ADD_FAILURE() << "does not parse: " << text;
  return document ? std::move(*document) : *QVXMLDocument::parse("<failed/>");
}

std::string canonical(const std::string& text) { return mustParse(text).canonicalXMLString(); }

// xmllint's canonical form of a whole document (with comments, so the inputs
// compared with it hold none).
std::optional<std::string> xmllintCanonical(const std::string& text) {
  // Without xmllint this returns nullopt, and every comparison with the reference is skipped.
  if (!std::filesystem::exists("/usr/bin/xmllint")) return std::nullopt;
  TempDir dir;
  writeFile(dir.path() / "in.xml", text);
  auto result = runProgram("/usr/bin/xmllint", {"--nonet", "--c14n", (dir.path() / "in.xml").string()});
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parsing

TEST(XMLParse, AcceptsWellFormedContentAndRejectsEverythingElse) {
  // Four levels of entities, each expanding to ten copies of the one below: d is 10,000
  // characters, so the body would be 30,000. It must be refused whatever its size, because any
  // DOCTYPE is refused.
  const std::string billionLaughs =
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><r>&d;&d;&d;</r>";
  const struct {
    std::string text;
    bool parses;
  } cases[] = {
      {"<p>text</p>", true},
      {"<a><b/>tail</a>", true},
      {"<?xml version=\"1.0\"?><p/>", true},
      {"<p>&amp;&lt;&gt;&quot;&apos;&#65;&#x42;</p>", true},
      {"<p><![CDATA[<not a tag>]]></p>", true},
      {"<p><!-- note --><?pi data?></p>", true},
      {"<a:b>undeclared prefix</a:b>", true},
      {"", false},
      {"plain text", false},
      {"<p>", false},
      {"<p></q>", false},
      {"<a/><b/>", false},
      {"<p>&nbsp;</p>", false},          // no entity beyond the five of XML
      {"<p>&#0;</p>", false},            // not an XML character
      {"<p a='1' a='2'/>", false},       // repeated attribute
      {std::string("<p>a\0b</p>", 10), false},
      {"<p>\xff\xfe</p>", false},        // not UTF-8
      {"<p>\xc3\x28</p>", false},        // broken two-byte sequence
      {"<!DOCTYPE p><p/>", false},       // a document type declaration is refused
      {"<!DOCTYPE p [<!ENTITY e \"x\">]><p>&e;</p>", false},
      {billionLaughs, false},
  };
  // A single capture spans every case, so a message from any rejected input fails the final check.
  StderrCapture stderrCapture;
  for (const auto& c : cases) {
    EXPECT_EQ(QVXMLDocument::parse(c.text).has_value(), c.parses) << c.text;
  }
  EXPECT_EQ(stderrCapture.text(), "") << "libxml2 must stay silent";
}

TEST(XMLParse, DeepNestingStopsAtLibxmlsLimitWithoutHarm) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    for (int i = 0; i < depth; ++i) text += "</e>";
    return text;
  };
  // At depth 200 the document parses and writes back unchanged. The depth-100000 text must be
  // refused without output on stderr.
  auto document = QVXMLDocument::parse(nested(200));
  ASSERT_TRUE(document);
  EXPECT_EQ(document->canonicalXMLString(), nested(200));
  StderrCapture stderrCapture;
  EXPECT_FALSE(QVXMLDocument::parse(nested(100000)));
  EXPECT_EQ(stderrCapture.text(), "");
}

// Texts are parsed one after another by the same parser: nothing of one,
// however it ended, reaches the next.
TEST(XMLParse, EachTextIsReadOnItsOwn) {
  StderrCapture stderrCapture;
  const std::string after = "<x:c a='1'>t</x:c>";
  const std::string alone = canonical(after);
  // Written alone, the undeclared prefix x stays as written and gets no xmlns declaration.
  EXPECT_EQ(alone, "<x:c a=\"1\">t</x:c>");
  for (const char* before : {"<a xmlns:x=\"http://x.example/\"><x:b>", "<a xmlns:x=\"http://x.example/\"><x:b></a>",
                             "<!DOCTYPE a><a xmlns:x=\"http://x.example/\"/>", "<a xmlns:x=\"http://x.example/\">&e;</a>"}) {
    // Each of these fails: an unclosed element, a mismatched end tag, a DOCTYPE, an undefined
    // entity. Each declares x first, so a leaked namespace binding would show up as an xmlns:x in
    // the next canonical output.
    EXPECT_FALSE(QVXMLDocument::parse(before)) << before;
    EXPECT_EQ(canonical(after), alone) << "after " << before;
  }
  // A document outlives the parser's next texts.
  auto first = mustParse("<p q=\"v\">one</p>");
  // The later parses must not disturb first, whose canonical string is checked afterwards.
  for (int i = 0; i < 3; ++i) mustParse("<p>other</p>");
  EXPECT_EQ(first.canonicalXMLString(), "<p q=\"v\">one</p>");
  EXPECT_EQ(stderrCapture.text(), "");
}

TEST(XMLParse, ReadsTheTextAsUTF8WhateverItsDeclarationSays) {
  // The encoding declaration says Latin-1, but the bytes C3 A9 come through unchanged as one UTF-8
  // character, not as two Latin-1 characters.
  EXPECT_EQ(canonical("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p>\xc3\xa9</p>"), "<p>\xc3\xa9</p>");
}

TEST(XMLParse, NeverLoadsExternalEntitiesOrDTDs) {
  TempDir dir;
  const auto secret = dir.path() / "secret.txt";
  const auto dtd = dir.path() / "outside.dtd";
  writeFile(secret, "SECRET");
  writeFile(dtd, "<!ENTITY e \"SECRET\">");

  // A local stand-in server: any connection to it would mean a network load.
  int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero from value-initialisation, so the system picks a free port. getsockname
  // then reads that port back for the URL.
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  socklen_t length = sizeof address;
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";

  // Any opening of the local files would show up here.
  int watcher = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watcher, 0);
  // The watch is added after the files were written, so those writes do not count. Only opens or
  // reads made during parsing queue events.
  ASSERT_GE(inotify_add_watch(watcher, dir.path().c_str(), IN_OPEN | IN_ACCESS), 0);

  // The texts cover internal subsets naming a file by URI and by plain path, an external DTD by
  // file and by URL, a general and a parameter entity by URL, and an XInclude.
  const std::vector<std::string> documents = {
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret.string() + "\">]><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + secret.string() + "\">]><r>&e;</r>",
      "<!DOCTYPE r SYSTEM \"file://" + dtd.string() + "\"><r>&e;</r>",
      "<!DOCTYPE r SYSTEM \"" + url + "\"><r/>",
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\">]><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r/>",
      "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + secret.string() + "\"/></r>",
  };
  StderrCapture stderrCapture;
  for (const std::string& text : documents) {
    auto document = QVXMLDocument::parse(text);
    // A refused document passes. An accepted one must not contain the file's contents.
    if (document) {
      EXPECT_EQ(document->canonicalXMLString().find("SECRET"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(stderrCapture.text(), "");

  char events[4096];
  // The watcher is non-blocking, so read returns -1 when no event was queued, that is, when
  // nothing opened or read the files.
  EXPECT_LT(read(watcher, events, sizeof events), 0) << "a local file was opened";
  // The listening socket is non-blocking too, so accept fails unless some connection is already
  // waiting.
  EXPECT_LT(accept(server, nullptr, nullptr), 0) << "the network was contacted";
  close(watcher);
  close(server);
}

// ---------------------------------------------------------------------------
// Canonical form

TEST(XMLCanonical, WritesThePlatformForm) {
  // Each case is checked three ways: the wrapper's own writer, libxml2's writer on the root, and
  // xmllint's output when available.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"<br/>", "<br></br>"},
      {"<a b='1' a=\"2\" c='3'/>", "<a a=\"2\" b=\"1\" c=\"3\"></a>"},
      {"<p>a &amp; b &lt; c &gt; d \"q\" 'a'</p>", "<p>a &amp; b &lt; c &gt; d \"q\" 'a'</p>"},
      {"<p t=\"a&amp;b&lt;c&gt;d&quot;e'f&#9;g&#10;h&#13;i\"/>",
       "<p t=\"a&amp;b&lt;c>d&quot;e'f&#x9;g&#xA;h&#xD;i\"></p>"},
      {"<p t=\"line\nbreak\"/>", "<p t=\"line break\"></p>"},  // attribute values are normalized on reading
      {"<p>&#233;&#x4E2D;&#128512;</p>", "<p>\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80</p>"},
      {"<p>&#13;x\r\ny</p>", "<p>&#xD;x\ny</p>"},
      {"<p><![CDATA[a<b&c>]]></p>", "<p>a&lt;b&amp;c&gt;</p>"},
      {"<p><?target some data?><?empty?></p>", "<p><?target some data?><?empty?></p>"},
      {"<?xml version=\"1.0\"?>\n<?before?><p>x</p><?after?>", "<p>x</p>"},
      {"<p>\n  <b> x </b>\n\t</p>", "<p>\n  <b> x </b>\n\t</p>"},
      {"<a xmlns=\"http://e.example/\" xmlns:z=\"http://z.example/\" z:q=\"1\" b=\"2\"><z:c/><d xmlns=\"\"/></a>",
       "<a xmlns=\"http://e.example/\" xmlns:z=\"http://z.example/\" b=\"2\" z:q=\"1\"><z:c></z:c><d xmlns=\"\"></d></a>"},
      {"<a xmlns:y=\"http://y.example/\" xmlns:x=\"http://x.example/\" y:b=\"1\" x:c=\"2\" a=\"3\"/>",
       "<a xmlns:x=\"http://x.example/\" xmlns:y=\"http://y.example/\" a=\"3\" x:c=\"2\" y:b=\"1\"></a>"},
      {"<a xml:lang=\"en\"><b xml:space=\"preserve\"/></a>", "<a xml:lang=\"en\"><b xml:space=\"preserve\"></b></a>"},
  };
  // In the expected strings, attributes are sorted with namespace declarations first. Inside
  // attribute values ">" stays literal, while tab, newline and carriage return become character
  // references. In text, only a carriage return does.
  for (const auto& c : cases) {
    EXPECT_EQ(canonical(c.text), c.expected) << c.text;
    auto document = mustParse(c.text);
    EXPECT_EQ(QVXML::libxmlCanonicalXML(document.rootElement()), c.expected) << "libxml2's writer: " << c.text;
    if (auto reference = xmllintCanonical(c.text)) {
      // xmllint also writes what lies outside the root element.
      if (c.text.find("<?before?>") == std::string::npos) {
        EXPECT_EQ(*reference, c.expected) << c.text;
      }
    }
  }
}

TEST(XMLCanonical, LeavesOutComments) {
  EXPECT_EQ(canonical("<p>a<!-- gone -->b<c><!--x--></c></p>"), "<p>ab<c></c></p>");
}

// libxml2 left to itself would keep "&#38;" in such a URI and write
// "&amp;#38;" (xmllint does).
TEST(XMLCanonical, KeepsAmpersandsInNamespaceURIs) {
  // Both inputs, with the ampersand as &amp;, &#38; or &#x26; and in either attribute order, must
  // give this one string.
  const std::string expected = "<a xmlns=\"http://e.example/?a=1&amp;b=2\" xmlns:q=\"http://q.example/&amp;\"></a>";
  for (const char* text : {"<a xmlns=\"http://e.example/?a=1&amp;b=2\" xmlns:q=\"http://q.example/&#38;\"/>",
                           "<a xmlns:q='http://q.example/&#x26;' xmlns='http://e.example/?a=1&#38;b=2'/>"}) {
    auto document = mustParse(text);
    EXPECT_EQ(document.canonicalXMLString(), expected) << text;
    // libxml2's writer would write the "&" unescaped.
    EXPECT_EQ(QVXML::libxmlCanonicalXML(document.rootElement()), std::nullopt) << text;
    // The expected string is its own canonical form, so writing it again changes nothing.
    EXPECT_EQ(canonical(expected), expected);
  }
}

TEST(XMLCanonical, WritesRelativeNamespaceURIsThatLibxmlRefuses) {
  StderrCapture stderrCapture;
  const std::string text = "<a xmlns:x=\"rel/path\" x:t=\"1\"><x:b/><c xmlns=\"also-relative\"/></a>";
  EXPECT_EQ(canonical(text), "<a xmlns:x=\"rel/path\" x:t=\"1\"><x:b></x:b><c xmlns=\"also-relative\"></c></a>");
  // libxml2's writer returns nullopt for relative namespace URIs. The check on stderr shows that
  // this refusal prints nothing.
  EXPECT_EQ(QVXML::libxmlCanonicalXML(mustParse(text).rootElement()), std::nullopt);
  EXPECT_EQ(stderrCapture.text(), "");
}

TEST(XMLCanonical, WritesASubtreeWithTheNamespacesAndXmlAttributesInScope) {
  auto document = mustParse(
      "<r xmlns=\"http://d.example/\" xmlns:p=\"http://p.example/\" xml:lang=\"en\">"
      "<s xml:lang=\"de\"><p:t a=\"1\"><u/></p:t></s></r>");
  QVXMLElement t = document.rootElement().childElements()[0].childElements()[0];
  const std::string expected =
      "<p:t xmlns=\"http://d.example/\" xmlns:p=\"http://p.example/\" a=\"1\" xml:lang=\"de\"><u></u></p:t>";
  EXPECT_EQ(t.canonicalXMLString(), expected);
  EXPECT_EQ(QVXML::libxmlCanonicalXML(t), expected);
}

TEST(XMLCanonical, OwnWriterAgreesWithLibxmlOnRewrittenTrees) {
  auto document = mustParse("<d xmlns:k=\"http://k.example/\"><p k:x=\"1\">a<b>b</b>c</p></d>");
  QVXMLElement root = document.rootElement();
  QVXMLElement p = root.childElements()[0];
  p.setName("div");
  p.setAttributes({{"class", "a \"b\" <c>"}, {"data-x", "&"}});
  p.appendText(" & more");
  p.appendElement("img").setAttribute("src", "data:image/png;base64,AA==");
  // The inserted lone carriage return is written as &#xD;, the same as one that came from a
  // character reference.
  p.insertChild(root.createText("\r"), 0);
  const std::string expected =
      "<d xmlns:k=\"http://k.example/\"><div class=\"a &quot;b&quot; &lt;c>\" data-x=\"&amp;\">&#xD;a<b>b</b>c"
      " &amp; more<img src=\"data:image/png;base64,AA==\"></img></div></d>";
  EXPECT_EQ(root.canonicalXMLString(), expected);
  EXPECT_EQ(QVXML::libxmlCanonicalXML(root), expected);
  // xmllint must give back the expected string unchanged, which shows the string is already in
  // canonical form.
  if (auto reference = xmllintCanonical(expected)) {
    EXPECT_EQ(*reference, expected) << "not canonical";
  }
}

// ---------------------------------------------------------------------------
// The element edits

TEST(XMLEdits, RemoveFromParentDetachesAndKeepsTheNodeUsable) {
  auto document = mustParse("<d><p>a</p><p>b</p></d>");
  QVXMLElement root = document.rootElement();
  QVXMLElement first = root.childElements()[0];
  // removeFromParent reports success even for a node that is already detached, and the detached
  // node keeps its own subtree.
  EXPECT_TRUE(QVXML::removeFromParent(first));
  EXPECT_EQ(root.canonicalXMLString(), "<d><p>b</p></d>");
  EXPECT_FALSE(first.parent());
  EXPECT_EQ(first.canonicalXMLString(), "<p>a</p>");
  EXPECT_TRUE(QVXML::removeFromParent(first));  // already detached: no effect
  // Put back elsewhere.
  root.appendChild(first);
  EXPECT_EQ(root.canonicalXMLString(), "<d><p>b</p><p>a</p></d>");
}

TEST(XMLEdits, ReplaceSelfWithContentsLeavesTheMarkerElement) {
  auto document = mustParse("<p>x<URL>y<b>z</b></URL>w</p>");
  QVXML::replaceSelfWithContents(document.rootElement().childElements()[0]);
  // The test expects the unwrapped element's children to stay together inside an element that
  // takes the old element's place, rather than being moved up into <p>.
  EXPECT_EQ(document.canonicalXMLString(), "<p>x<ufidkefdwid>y<b>z</b></ufidkefdwid>w</p>");
}

TEST(XMLEdits, WrapChildrenInElement) {
  auto document = mustParse("<pre class=\"c\">a<b>c</b><!--n-->d</pre>");
  QVXMLElement pre = document.rootElement();
  QVXMLElement code = pre.createElement("code");
  QVXMLElement placed = QVXML::wrapChildrenInElement(pre, code);
  EXPECT_EQ(placed, code);
  EXPECT_EQ(pre.childCount(), 1u);
  EXPECT_EQ(pre.canonicalXMLString(), "<pre class=\"c\"><code>a<b>c</b>d</code></pre>");
  // There are four children: text "a", <b>, the comment and text "d". The comment is copied even
  // though canonical output leaves it out.
  EXPECT_EQ(code.childCount(), 4u);  // the comment was copied too

  // A wrapper that already has children gets only the copies.
  auto other = mustParse("<span><old/></span>");
  // A wrapper from another document is copied in. The copy is returned and filled with the child
  // copies only, so <old/> does not appear and the other document is unchanged.
  QVXMLElement foreign = QVXML::wrapChildrenInElement(code, other.rootElement());
  ASSERT_TRUE(foreign);
  EXPECT_NE(foreign, other.rootElement());  // copied in; the other document is untouched
  EXPECT_EQ(other.canonicalXMLString(), "<span><old></old></span>");
  EXPECT_EQ(pre.canonicalXMLString(), "<pre class=\"c\"><code><span>a<b>c</b>d</span></code></pre>");

  // The element itself or an ancestor cannot be the wrapper.
  EXPECT_FALSE(QVXML::wrapChildrenInElement(code, code));
  EXPECT_FALSE(QVXML::wrapChildrenInElement(code, pre));
  EXPECT_EQ(pre.canonicalXMLString(), "<pre class=\"c\"><code><span>a<b>c</b>d</span></code></pre>");

  // An element without children gets an empty wrapper.
  auto empty = mustParse("<e/>");
  // The empty wrapper is still inserted as the only child.
  QVXML::wrapChildrenInElement(empty.rootElement(), empty.rootElement().createElement("w"));
  EXPECT_EQ(empty.canonicalXMLString(), "<e><w></w></e>");
}

// A case counts as highlighted only when an element named exactly "span" appears two or more
// levels below the given element. Names are compared case-sensitively and with any prefix, so
// "SPAN" and "x:span" do not match.
TEST(XMLEdits, IsSyntaxHighlightedLooksBelowTheDirectChildren) {
  const struct {
    const char* text;
    bool highlighted;
  } cases[] = {
      {"<code><span>x</span></code>", false},  // a direct child does not count
      {"<pre><code><span>x</span></code></pre>", true},
      {"<pre><a><b><c><span/></c></b></a></pre>", true},
      {"<pre><span><i>x</i></span></pre>", false},
      {"<pre><code>plain <b>bold</b></code></pre>", false},
      {"<pre>text only</pre>", false},
      {"<pre><code><x:span xmlns:x=\"http://x.example/\"/></code></pre>", false},  // named "x:span"
      {"<pre><code><SPAN/></code></pre>", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVXML::isSyntaxHighlighted(mustParse(c.text).rootElement()), c.highlighted) << c.text;
  }
}

// ---------------------------------------------------------------------------
// The document model the rewriting walks

TEST(XMLModel, SnapshotWalkSurvivesChildrenThatRemoveOrUnwrapThemselves) {
  auto document = mustParse("<d><See>gone</See><p>kept</p><i>x</i><See/>tail</d>");
  QVXMLElement root = document.rootElement();
  // children() is taken before the loop starts, so removing or renaming a child does not skip its
  // siblings. Both <See> elements, one of them empty, are removed.
  for (const QVXMLNode& child : root.children()) {
    QVXMLElement element = child.asElement();
    if (!element) continue;
    if (element.name() == "See") QVXML::removeFromParent(element);
    if (element.name() == "i") element.setName("em");
  }
  EXPECT_EQ(root.canonicalXMLString(), "<d><p>kept</p><em>x</em>tail</d>");
}

TEST(XMLModel, AttributesAreReadRemovedAndReplaced) {
  auto document = mustParse("<p pId=\"7\" kind=\"nt\" x:y=\"z\" xmlns:x=\"http://x.example/\"/>");
  QVXMLElement p = document.rootElement();
  // takeAttribute returns the value and removes the attribute, so the second call finds nothing.
  EXPECT_EQ(p.takeAttribute("pId"), "7");
  EXPECT_EQ(p.takeAttribute("pId"), std::nullopt);
  EXPECT_EQ(p.attribute("kind"), "nt");
  EXPECT_EQ(p.attribute("x:y"), "z");
  EXPECT_TRUE(p.removeAttribute("x:y"));
  EXPECT_FALSE(p.removeAttribute("x:y"));
  p.setAttribute("kind", "a&amp;b");  // taken as text, not as markup
  EXPECT_EQ(p.attribute("kind"), "a&amp;b");
  EXPECT_EQ((p.attributes()), (std::vector<std::pair<std::string, std::string>>{{"kind", "a&amp;b"}}));
  p.removeAllAttributes();
  EXPECT_FALSE(p.hasAttributes());
  // removeAllAttributes leaves namespace declarations in place, as the xmlns:x that is still
  // written shows.
  EXPECT_EQ(p.canonicalXMLString(), "<p xmlns:x=\"http://x.example/\"></p>");
}

TEST(XMLModel, TextNodesStaySeparateAndTextIsNeverParsed) {
  auto document = mustParse("<tm> \t <b/></tm>");
  QVXMLElement tm = document.rootElement();
  EXPECT_TRUE(tm.firstChild().isText());
  EXPECT_EQ(tm.firstChild().stringValue(), " \t ");
  tm.appendText("a");
  tm.appendText("<b>&amp;");
  // Each appendText call adds its own text node and does not merge with its neighbours:
  // whitespace, <b>, "a" and the markup-like text make four children.
  EXPECT_EQ(tm.childCount(), 4u);
  EXPECT_EQ(tm.canonicalXMLString(), "<tm> \t <b></b>a&lt;b&gt;&amp;amp;</tm>");
  // setStringValue replaces every child, <b> included, with a single text node.
  tm.setStringValue("only <text>");
  EXPECT_EQ(tm.childCount(), 1u);
  EXPECT_EQ(tm.stringValue(), "only <text>");
  EXPECT_EQ(tm.canonicalXMLString(), "<tm>only &lt;text&gt;</tm>");
}

TEST(XMLModel, InsertsMovesAndRefusesCycles) {
  auto document = mustParse("<r><a/><b><c/></b></r>");
  QVXMLElement r = document.rootElement();
  QVXMLElement a = r.childElements()[0];
  QVXMLElement b = r.childElements()[1];
  QVXMLElement c = b.childElements()[0];
  // insertChild moves a node that already has a parent, so c leaves b and b becomes empty.
  EXPECT_EQ(r.insertChild(c, 0), c);  // moved from b to the front of r
  EXPECT_EQ(r.canonicalXMLString(), "<r><c></c><a></a><b></b></r>");
  // Appending an element to itself or to one of its descendants is refused, and the call returns a
  // null result.
  EXPECT_FALSE(c.appendChild(r));     // the root into its own child
  EXPECT_FALSE(b.appendChild(b));
  // b is at index 2 after c was put in front of it.
  EXPECT_EQ(b.index(), 2u);
  r.removeChildAt(1);
  EXPECT_FALSE(a.parent());
  EXPECT_EQ(r.canonicalXMLString(), "<r><c></c><b></b></r>");
  QVXMLNode copy = b.copy();
  a.appendChild(copy);
  // An index past the end appends, so a, which now holds the copy of b, goes after b.
  r.insertChild(a, 99);
  EXPECT_EQ(r.canonicalXMLString(), "<r><c></c><b></b><a><b></b></a></r>");
  // setChildren replaces all children in the given order, which leaves a out.
  r.setChildren({b, c});
  EXPECT_EQ(r.canonicalXMLString(), "<r><b></b><c></c></r>");
}

TEST(XMLModel, RootElementCanBeRemoved) {
  auto document = mustParse("<r>x</r>");
  QVXMLElement root = document.rootElement();
  // After the root is removed, the document has no root element and writes as an empty string,
  // while the detached root still writes in full.
  QVXML::removeFromParent(root);
  EXPECT_FALSE(document.rootElement());
  EXPECT_EQ(document.canonicalXMLString(), "");
  EXPECT_EQ(root.canonicalXMLString(), "<r>x</r>");
}
