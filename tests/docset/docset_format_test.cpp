/*
 * Checks the formatting helpers of QVDocsetFormat against tables of inputs with exact expected
 * outputs. The helpers covered are index names cut to 200 UTF-16 units with line breaks handled,
 * entry URLs and their escaping, the inheritance list chooser, and the two property list writers.
 * Plist tests first scan the raw XML with a regex to fix key order, then parse it back with
 * QVPlist::parse to compare values. Tests that read an archive build throwaway folders under a
 * TempDir, writing index/index.json and landing pages before calling doccIndexFilePath.
 */
#include <gtest/gtest.h>

#include <regex>

#include "docset/QVDocsetFormat.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVPlist.h"

using namespace QVDocsetFormat;
using vantel::test::TempDir;
using vantel::test::writeFile;

namespace {

// Concatenates piece times times; zero or fewer gives an empty string. This builds names of a
// known length, e.g. repeat("\xC3\xA9", 200) is 400 bytes but only 200 UTF-16 units.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The <key> elements of a property list's text, in order.
std::vector<std::string> keysInOrder(const std::string& xml) {
  std::vector<std::string> keys;
  // Matching the raw text rather than the parsed object keeps document order. Keys of nested
  // dictionaries would be collected too.
  std::regex key("<key>([^<]*)</key>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), key); it != std::sregex_iterator(); ++it) {
    // Group 1 is the text between the tags; the submatch converts to std::string when pushed.
    keys.push_back((*it)[1]);
  }
  return keys;
}

// Four UTF-8 bytes count as two units, which lets a case place the 200-unit cut inside the pair.
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16

}  // namespace

// Lengths are counted in UTF-16 units, not bytes. Example: 199 "a" plus kEmoji is 201 units, and
// the cut at 200 would split the pair, so the pair is dropped whole, leaving 199 units. 101 emoji
// are 202 units, and 100 pairs end exactly at unit 200.
TEST(DocsetNames, CutAt200UnitsWithoutSplittingAPair) {
  struct Case {
    std::string name;
    // Optional so that refused names could share the table, though every row here expects a value.
    std::optional<std::string> expected;
  } cases[] = {
      {repeat("a", 200), repeat("a", 200)},
      {repeat("a", 201), repeat("a", 200)},
      {repeat("a", 500), repeat("a", 200)},
      // Two-byte characters are one unit each: 200 stay whole, 201 lose one.
      {repeat("\xC3\xA9", 200), repeat("\xC3\xA9", 200)},
      {repeat("\xC3\xA9", 201), repeat("\xC3\xA9", 200)},
      // A pair ending exactly at unit 200 stays; one straddling the cut goes whole.
      {repeat("a", 198) + kEmoji + "b", repeat("a", 198) + kEmoji},
      {repeat("a", 199) + kEmoji, repeat("a", 199)},
      {repeat("a", 199) + kEmoji + "b", repeat("a", 199)},
      {repeat(kEmoji, 101), repeat(kEmoji, 100)},
  };
  for (const Case& c : cases) {
    // The byte size is streamed because these names are too long or too opaque to read in a
    // failure message.
    EXPECT_EQ(indexName(c.name), c.expected) << c.name.size() << " bytes";
  }
}

// A "\n" is dropped wherever it stands. Carriage return, vertical tab, form feed, U+0085 and the
// two Unicode separators make indexName return nullopt, while tab passes through. "\r\n" is
// refused as well, so the "\r" is not removed along with its "\n".
TEST(DocsetNames, LineFeedsAreRemovedOtherLineBreaksRefuseTheName) {
  struct Case {
    std::string name;
    std::optional<std::string> expected;
  } cases[] = {
      {"plain name", "plain name"},
      {"a\nb", "ab"},
      {"\na\n\nb\n", "ab"},
      {"a\r\nb", std::nullopt},
      {"a\rb", std::nullopt},
      {"a\vb", std::nullopt},
      {"a\fb", std::nullopt},
      {"a\xC2\x85" "b", std::nullopt},     // U+0085
      {"a\xE2\x80\xA8" "b", std::nullopt}, // U+2028
      {"a\xE2\x80\xA9" "b", std::nullopt}, // U+2029
      {"a\xE2\x80\xA6" "b", "a\xE2\x80\xA6" "b"},  // U+2026 is no line break
      {"tab\tstays", "tab\tstays"},
  };
  for (const Case& c : cases) EXPECT_EQ(indexName(c.name), c.expected) << c.name;
  // The cut comes first: a line break beyond unit 200 is cut away with the rest.
  EXPECT_EQ(indexName(repeat("a", 200) + "\r"), repeat("a", 200));
  // The leading "\n" counts toward the cut and is removed afterwards. The 201 units are cut to
  // "\n" plus 199 "a", which leaves 199 "a".
  EXPECT_EQ(indexName("\n" + repeat("a", 200)), repeat("a", 199));
}

// Only "&" and "#" are percent-encoded, the two characters that would end the query parameter or
// begin a fragment. For example, "a&b#c&&d" becomes "a%26b%23c%26%26d".
TEST(DocsetEntryPaths, RequestKeyBaseEscapesOnlyAmpersandAndHash) {
  EXPECT_EQ(requestKeyEntryBase("ls/documentation/foundation/nsstring"),
            "quor-apple-api://load?request_key=ls/documentation/foundation/nsstring");
  EXPECT_EQ(requestKeyEntryBase("lc/documentation/a&b#c&&d"),
            "quor-apple-api://load?request_key=lc/documentation/a%26b%23c%26%26d");
  // Nothing else is touched, not even a "%" or a space.
  EXPECT_EQ(requestKeyEntryBase("ls/documentation/odd key/100%/\"q\"/\xC3\xA9"),
            "quor-apple-api://load?request_key=ls/documentation/odd key/100%/\"q\"/\xC3\xA9");
}

// The viewer reads docc_file up to the next "&" and decodes every escape in
// it: "&", "#" and "%" of a file's name are escaped, nothing else.
TEST(DocsetEntryPaths, DocCBaseEscapesAmpersandHashAndPercent) {
  // Each pair is a file name and the expected text after "docc_file=". Because the viewer decodes
  // every escape, "%" is escaped too. So "a%26b" is written "a%2526b" and decodes back to itself
  // rather than to "a&b". An empty name gives the bare prefix.
  const std::pair<std::string, std::string> cases[] = {
      {"mymodule/myclass.json", "mymodule/myclass.json"},
      {"kit/&&(_:_:).json", "kit/%26%26(_:_:).json"},
      {"kit/&+(_:_:).json", "kit/%26+(_:_:).json"},
      {"kit/%(_:_:).json", "kit/%25(_:_:).json"},
      {"kit/a%26b.json", "kit/a%2526b.json"},
      {"mymodule/my class&#.json", "mymodule/my class%26%23.json"},
      {"kit/+=(_:_:).json", "kit/+=(_:_:).json"},
      {"kit/==(_:_:).json", "kit/==(_:_:).json"},
      {"kit/'\"<é>?=.json", "kit/'\"<é>?=.json"},
      {"", ""},
  };
  for (const auto& [file, inRow] : cases) {
    EXPECT_EQ(doccEntryBase(file), "quor-apple-api://load?docc_file=" + inRow) << file;
  }
}

// entryPath appends "#" and markers in a fixed order: language ("swift" or "occ" by isSwift), the
// menu description as given, then the escaped name. The expandedName marker appears only when
// expanded is non-empty.
TEST(DocsetEntryPaths, MarkersInOrderWithEscapedNames) {
  struct Case {
    std::string base;
    bool isSwift;
    std::string menu;
    std::string name;
    // Empty here means no expandedName marker is written.
    std::string expanded;
    std::string expected;
  } cases[] = {
      {"B", true, "NSString", "length", "",
       "B#<quor_entry_language=swift><quor_entry_menuDescription=NSString><quor_entry_name=length>"},
      {"B", false, "NSString", "length", "",
       "B#<quor_entry_language=occ><quor_entry_menuDescription=NSString><quor_entry_name=length>"},
      {"B", true, "Parent%20Type", "init(x:)", "init(x:) -> Self",
       "B#<quor_entry_language=swift><quor_entry_menuDescription=Parent%20Type><quor_entry_name=init(x:)>"
       "<quor_entry_expandedName=init(x:)%20-%3E%20Self>"},
      // The menu description comes escaped already and is not escaped again.
      {"B", true, "%7Bname_for_requestKey:ls/documentation/uikitrequest_key%7D", "view", "",
       "B#<quor_entry_language=swift><quor_entry_menuDescription=%7Bname_for_requestKey:ls/documentation/"
       "uikitrequest_key%7D><quor_entry_name=view>"},
      {"B", true, "M", "a&b#c%d\"e'f", "",
       "B#<quor_entry_language=swift><quor_entry_menuDescription=M><quor_entry_name=a&b%23c%25d%22e'f>"},
      {"B", true, "M", "caf\xC3\xA9 " + kEmoji, "x\ny",
       "B#<quor_entry_language=swift><quor_entry_menuDescription=M><quor_entry_name=caf%C3%A9%20%F0%9F%98%80>"
       "<quor_entry_expandedName=x%0Ay>"},
      {"B", true, "M", "<T>[]{}|^`\\", "",
       "B#<quor_entry_language=swift><quor_entry_menuDescription=M><quor_entry_name=%3CT%3E%5B%5D%7B%7D%7C%5E%60%5C>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entryPath(c.base, c.isSwift, c.menu, c.name, c.expanded), c.expected) << c.name;
  }
}

// The legacy list is serialized when it is a non-empty array, otherwise the modern list is. When
// neither has entries the result is nullopt. A null or string legacy value falls through just like
// an empty array.
TEST(DocsetInheritance, LegacyListThenRenderListThenNull) {
  nlohmann::json legacy = nlohmann::json::parse(R"([{"i":"12","nm":"NSObject"}])");
  nlohmann::json modern = nlohmann::json::parse(R"([{"identifier":"doc://x/y","title":"Base/\u00e9"}])");
  nlohmann::json empty = nlohmann::json::array();
  EXPECT_EQ(inheritanceList(legacy, modern), R"([{"i":"12","nm":"NSObject"}])");
  EXPECT_EQ(inheritanceList(empty, modern), "[{\"identifier\":\"doc://x/y\",\"title\":\"Base/\xC3\xA9\"}]");
  EXPECT_EQ(inheritanceList(nullptr, modern), inheritanceList(empty, modern));
  EXPECT_EQ(inheritanceList("text", modern), inheritanceList(empty, modern));
  EXPECT_EQ(inheritanceList(empty, empty), std::nullopt);
  EXPECT_EQ(inheritanceList(nullptr, nullptr), std::nullopt);
}

// All four combinations of the two StoreInfo flags share ten keys in a fixed order. Only
// quorIndexFilePath varies: with neither flag it is the index_page URL. The first flag set gives
// noIndex.html whatever the second is, and the second alone gives index.html.
TEST(DocsetInfoPlist, StoreKeysInOrderForEachVariant) {
  const std::vector<std::string> keys = {
      "CFBundleIdentifier", "CFBundleName", "QuorDocSetFamily", "QuorDocSetDeclaredInStyle",
      "QuorDocSetNameShorteningFamily", "DocSetPlatformFamily", "isQuorDocset", "QuorStackOverflowKeyword",
      "quorIndexFilePath", "XcodeDocsVersion"};
  struct Case {
    StoreInfo info;
    std::string indexFile;
  } cases[] = {
      {{"11A1-22B2-33", false, false}, "quor-apple-api://load?index_page=1"},
      {{"11A1-22B2-33", true, false}, "noIndex.html"},
      {{"11A1-22B2-33", false, true}, "index.html"},
      {{"11A1-22B2-33", true, true}, "noIndex.html"},
  };
  for (const Case& c : cases) {
    std::string xml = storeInfoPlist(c.info);
    std::vector<std::string> expectedKeys = keys;
    // The compatibility key is added only for dumps and always comes last, after the version key.
    if (c.info.isDump) expectedKeys.push_back("QuorDocSetIsGeneratedForiOSCompatibility");
    EXPECT_EQ(keysInOrder(xml), expectedKeys);

    // Parsing the written text back proves it is well-formed and checks the values. ASSERT ends
    // the whole test before an empty optional could be dereferenced.
    std::optional<nlohmann::json> plist = QVPlist::parse(xml);
    ASSERT_TRUE(plist && plist->is_object()) << xml;
    EXPECT_EQ((*plist)["CFBundleIdentifier"], "apple");
    EXPECT_EQ((*plist)["CFBundleName"], "Apple API Reference");
    EXPECT_EQ((*plist)["QuorDocSetFamily"], "quortoc2");
    EXPECT_EQ((*plist)["QuorDocSetDeclaredInStyle"], "originalName");
    EXPECT_EQ((*plist)["QuorDocSetNameShorteningFamily"], "apple");
    EXPECT_EQ((*plist)["DocSetPlatformFamily"], "apple");
    EXPECT_EQ((*plist)["isQuorDocset"], true);
    EXPECT_EQ((*plist)["QuorStackOverflowKeyword"],
              "[macos] or [ios] or [tvos] or [watchos] or [watchkit] or [apple-watch] or [visionos]");
    EXPECT_EQ((*plist)["quorIndexFilePath"], c.indexFile);
    EXPECT_EQ((*plist)["XcodeDocsVersion"], "11A1-22B2-33");
    if (c.info.isDump) {
      EXPECT_EQ((*plist)["QuorDocSetIsGeneratedForiOSCompatibility"], true);
    }
  }
}

// Names with colons, XML special characters and a "]]>" sequence must come back exactly from the
// parsed plist. The build number is written as a string.
TEST(DocsetInfoPlist, DocCKeysInOrderAndNamesEscaped) {
  const std::vector<std::string> keys = {
      "CFBundleIdentifier", "CFBundleName", "QuorDocSetFamily", "QuorDocSetDeclaredInStyle",
      "QuorDocSetNameShorteningFamily", "DocSetPlatformFamily", "isQuorDocset", "QuorStackOverflowKeyword",
      "quorIndexFilePath", "QuorToolGeneratorVersion", "QuorDocSetFTSNotSupported", "QuorBuildNumber"};
  for (std::string name : {"MyLib", "Utilities : MyLib", "A&B <C> \"D\" 'E' \xC3\xA9 ]]>"}) {
    // The archive path does not exist and build 1106 is used, so quorIndexFilePath falls back to
    // noindex.html.
    std::string xml = doccInfoPlist({name, "/nonexistent", 1106});
    EXPECT_EQ(keysInOrder(xml), keys);
    std::optional<nlohmann::json> plist = QVPlist::parse(xml);
    ASSERT_TRUE(plist && plist->is_object()) << xml;
    EXPECT_EQ((*plist)["CFBundleIdentifier"], "docc");
    EXPECT_EQ((*plist)["CFBundleName"], name);
    EXPECT_EQ((*plist)["DocSetPlatformFamily"], "docc");
    EXPECT_EQ((*plist)["isQuorDocset"], true);
    EXPECT_EQ((*plist)["quorIndexFilePath"], "noindex.html");
    EXPECT_EQ((*plist)["QuorToolGeneratorVersion"], "3.6.0 - 4.4.0");
    EXPECT_EQ((*plist)["QuorDocSetFTSNotSupported"], true);
    EXPECT_EQ((*plist)["QuorBuildNumber"], "1106");
  }
  // An ordinary name is written as it stands.
  EXPECT_NE(doccInfoPlist({"Utilities : MyLib", "/nonexistent", 0}).find("<string>Utilities : MyLib</string>"),
            std::string::npos);
  // Characters XML cannot hold, from an untrusted archive, cannot break the
  // list: control characters, the two noncharacters U+FFFE and U+FFFF, and
  // bytes that are no UTF-8 each become U+FFFD.
  const std::string replacement = "\xEF\xBF\xBD";
  // Each pair is a raw name and what xmlEscaped yields for it. In the last row the three leading
  // bytes each become one U+FFFD, while the valid two-byte character after them is kept. A lone
  // trailing "\xC3" also becomes a single replacement.
  const std::vector<std::pair<std::string, std::string>> unfit = {
      {"a\x01z", "a" + replacement + "z"},
      {"a\xEF\xBF\xBEz\xEF\xBF\xBF", "a" + replacement + "z" + replacement},
      {"a\xFFz\xC3", "a" + replacement + "z" + replacement},
      {"\xED\xA0\x80\xC3\xA9", replacement + replacement + replacement + "\xC3\xA9"},
  };
  for (const auto& [name, written] : unfit) {
    // The name is checked both directly and through a parsed plist, so the replacement is what a
    // reader of the list sees.
    EXPECT_EQ(xmlEscaped(name), written);
    std::optional<nlohmann::json> plist = QVPlist::parse(doccInfoPlist({name, "/nonexistent", 0}));
    ASSERT_TRUE(plist && plist->is_object());
    EXPECT_EQ((*plist)["CFBundleName"], written);
  }
}

// doccIndexFilePath reads the archive's index/index.json and takes the first swift entry whose
// path is a string containing "/documentation/" with text after it. That text plus ".json" becomes
// the docc_file, e.g. "/a/documentation/b/documentation/c" gives "b/documentation/c.json". Builds
// 1107 and 2000 use this entry; 1106 and 0 fall back to noindex.html. Non-objects, other
// languages, missing files and unparsable files give noindex.html too.
TEST(DocsetInfoPlist, DocCIndexPageByBuildNumberAndIndexFile) {
  TempDir dir;
  struct Case {
    const char* index;  // nullptr: no index/index.json
    int64_t build;
    std::string expected;
  } cases[] = {
      {R"({"interfaceLanguages":{"swift":[{"path":"/documentation/mylib"}]}})", 1107,
       "quor-apple-api://load?docc_file=mylib.json"},
      {R"({"interfaceLanguages":{"swift":[{"path":"/documentation/mylib"}]}})", 1106, "noindex.html"},
      {R"({"interfaceLanguages":{"swift":[{"path":"/documentation/mylib"}]}})", 0, "noindex.html"},
      // Tutorials are not under data/documentation: the first documentation
      // path is the top page, and without one there is none.
      {R"({"interfaceLanguages":{"swift":[{"path":"/tutorials/mylib"}]}})", 1107, "noindex.html"},
      {R"({"interfaceLanguages":{"swift":[{"path":"/tutorials/toc"},{"title":"x"},{"path":"/documentation/mylib"}]}})",
       1107, "quor-apple-api://load?docc_file=mylib.json"},
      {R"({"interfaceLanguages":{"swift":[{"path":"/documentation/first"},{"path":"/documentation/second"}]}})", 1107,
       "quor-apple-api://load?docc_file=first.json"},
      {R"({"interfaceLanguages":{"swift":[{"path":"/a/documentation/b/documentation/c"}]}})", 2000,
       "quor-apple-api://load?docc_file=b/documentation/c.json"},
      {R"({"interfaceLanguages":{"swift":[{"path":"/documentation/"}]}})", 1107, "noindex.html"},
      {R"({"interfaceLanguages":{"swift":[{"title":"no path"}]}})", 1107, "noindex.html"},
      {R"({"interfaceLanguages":{"swift":[]}})", 1107, "noindex.html"},
      {R"({"interfaceLanguages":{"occ":[{"path":"/documentation/mylib"}]}})", 1107, "noindex.html"},
      {R"({"interfaceLanguages":{"swift":[{"path":17}]}})", 1107, "noindex.html"},
      {R"([{"path":"/documentation/mylib"}])", 1107, "noindex.html"},
      {R"("just a string")", 1107, "noindex.html"},
      {"{not json", 1107, "noindex.html"},
      {nullptr, 1107, "noindex.html"},
  };
  // Numbering each archive folder keeps the cases from sharing an index file.
  int n = 0;
  for (const Case& c : cases) {
    std::filesystem::path archive = dir.path() / ("Archive" + std::to_string(n++) + ".doccarchive");
    std::filesystem::create_directories(archive);
    if (c.index) writeFile(archive / "index" / "index.json", c.index);
    EXPECT_EQ(doccIndexFilePath(archive.string(), c.build), c.expected) << (c.index ? c.index : "(none)");
  }
  // Archive0 still holds the first case's index, so doccInfoPlist at build 1107 must take its
  // quorIndexFilePath from doccIndexFilePath.
  std::filesystem::path archive = dir.path() / "Archive0.doccarchive";
  std::optional<nlohmann::json> plist = QVPlist::parse(doccInfoPlist({"MyLib", archive.string(), 1107}));
  ASSERT_TRUE(plist);
  EXPECT_EQ((*plist)["quorIndexFilePath"], "quor-apple-api://load?docc_file=mylib.json");
  EXPECT_EQ((*plist)["QuorBuildNumber"], "1107");
}

// An archive merged from several modules lists its landing page first, as
// "/documentation"; the page itself is data/documentation.json, beside the
// documentation folder that docc_file paths start from.
TEST(DocsetInfoPlist, MergedArchiveOpensOnItsLandingPage) {
  TempDir dir;
  // The module sits under children, and children are not searched: without the landing page this
  // index yields noindex.html.
  const std::string merged =
      R"({"interfaceLanguages":{"swift":[{"path":"/documentation","children":[{"path":"/documentation/a"}]}]}})";
  // Landing says what stands at data/documentation.json: a regular file, nothing, a folder, a link
  // leaving the archive, or a relative link staying inside it. Only a regular file, reached
  // directly or through the inside link, is taken as the landing page.
  enum class Landing { file, none, folder, linkOutside, linkInside };
  struct Case {
    std::string index;
    Landing landing;
    int64_t build;
    // When the landing page is used the result is "../documentation.json", because docc_file paths
    // start inside data/documentation.
    std::string expected;
  } cases[] = {
      {merged, Landing::file, 1107, "quor-apple-api://load?docc_file=../documentation.json"},
      {merged, Landing::linkInside, 1107, "quor-apple-api://load?docc_file=../documentation.json"},
      {merged, Landing::file, 1106, "noindex.html"},
      // Without the page the rule for other archives holds.
      {merged, Landing::none, 1107, "noindex.html"},
      {merged, Landing::folder, 1107, "noindex.html"},
      {merged, Landing::linkOutside, 1107, "noindex.html"},
      {R"({"interfaceLanguages":{"swift":[{"path":"/documentation"},{"path":"/documentation/a"}]}})", Landing::none,
       1107, "quor-apple-api://load?docc_file=a.json"},
      // Only a first entry of exactly "/documentation" names the landing page.
      {R"({"interfaceLanguages":{"swift":[{"path":"/documentation/a"},{"path":"/documentation"}]}})", Landing::file,
       1107, "quor-apple-api://load?docc_file=a.json"},
      {R"({"interfaceLanguages":{"swift":[{"path":"/tutorials/toc"},{"path":"/documentation"}]}})", Landing::file,
       1107, "noindex.html"},
      {R"({"interfaceLanguages":{"swift":[{"path":"/documentation/"}]}})", Landing::file, 1107, "noindex.html"},
      {R"({"interfaceLanguages":{"swift":[{"path":"/Documentation"}]}})", Landing::file, 1107, "noindex.html"},
      // A top page whose path would end or split the URL is escaped as links are.
      {R"({"interfaceLanguages":{"swift":[{"path":"/documentation/a&b#c%20d"}]}})", Landing::none, 1107,
       "quor-apple-api://load?docc_file=a%26b%23c%20d.json"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::filesystem::path archive = dir.path() / ("Merged" + std::to_string(n++) + ".doccarchive");
    // The documentation folder always exists, so only the landing entry differs between cases.
    std::filesystem::create_directories(archive / "data/documentation");
    writeFile(archive / "index" / "index.json", c.index);
    const std::filesystem::path landing = archive / "data/documentation.json";
    switch (c.landing) {
      case Landing::file: writeFile(landing, "{}"); break;
      case Landing::none: break;
      case Landing::folder: std::filesystem::create_directories(landing); break;
      case Landing::linkOutside:
        writeFile(dir.path() / "outside.json", "{}");
        // The link target is absolute and outside the archive. It still resolves to a real file,
        // yet the expected result is noindex.html.
        std::filesystem::create_symlink(dir.path() / "outside.json", landing);
        break;
      case Landing::linkInside:
        writeFile(archive / "data/landing.json", "{}");
        // A relative target resolves against data/, the link's own folder, so the link points at
        // data/landing.json inside the archive.
        std::filesystem::create_symlink("landing.json", landing);
        break;
    }
    // n has already been incremented, so n - 1 is this case's position in the table.
    EXPECT_EQ(doccIndexFilePath(archive.string(), c.build), c.expected) << c.index << " case " << n - 1;
  }
}
