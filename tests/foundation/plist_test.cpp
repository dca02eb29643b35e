#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/TestPaths.h"
#include "foundation/QVPlist.h"

namespace {

using vantel::test::readFile;
using vantel::test::TempDir;
using vantel::test::writeFile;

TEST(QVPlist, ReadsXMLAndAnswersNothingForOtherFiles) {
  TempDir dir;
  const std::string xml = (dir.path() / "a.plist").string();
  ASSERT_TRUE(QVPlist::writeFileAtomically(xml, {{"name", "A & B"}, {"count", -3}, {"on", true}, {"list", {1.5}}}));
  EXPECT_EQ(QVPlist::readFile(xml),
            nlohmann::json({{"name", "A & B"}, {"count", -3}, {"on", true}, {"list", {1.5}}}));

  writeFile(dir.path() / "text", "not a property list");
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {(dir.path() / "text").string(), (dir.path() / "missing").string(), fifo,
                                  dir.path().string()}) {
    SCOPED_TRACE(path);
    // A named pipe nobody writes to must not be waited on.
    EXPECT_EQ(QVPlist::readFile(path), std::nullopt);
  }
}

TEST(QVPlist, SettingStringsKeepsTheOtherKeysAndTheirTypes) {
  TempDir dir;
  const auto path = dir.path() / "settings.plist";
  writeFile(path,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>when</key><date>2021-05-06T07:08:09Z</date><key>blob</key><data>AAEC</data>"
            "<key>old</key><string>x</string></dict></plist>\n");
  ASSERT_TRUE(QVPlist::setStringsInFileAtomically(path.string(), {{"old", "y"}, {"new", "z"}}));
  const std::string written = readFile(path);
  EXPECT_NE(written.find("<date>2021-05-06T07:08:09Z</date>"), std::string::npos) << written;
  EXPECT_NE(written.find("AAEC"), std::string::npos) << written;
  auto read = QVPlist::readFile(path.string());
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["old"], "y");
  EXPECT_EQ((*read)["new"], "z");

  // A file that is no dictionary (or none at all) is replaced by one.
  for (const char* start : {"", "<plist version=\"1.0\"><array/></plist>"}) {
    writeFile(path, start);
    ASSERT_TRUE(QVPlist::setStringsInFileAtomically(path.string(), {{"k", "v"}}));
    EXPECT_EQ(QVPlist::readFile(path.string()), nlohmann::json({{"k", "v"}}));
  }
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace

TEST(QVPlist, DictionariesOfTextsAreWrittenAsTheLibraryWritesThem) {
  const nlohmann::json texts = {{"b&<>\"'", "x & <y> \"q\" 'a' é"}, {"a", ""}};
  EXPECT_EQ(QVPlist::toXML(texts),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n<dict>\n"
            "\t<key>a</key>\n\t<string></string>\n"
            "\t<key>b&amp;&lt;&gt;\"'</key>\n\t<string>x &amp; &lt;y&gt; \"q\" 'a' é</string>\n"
            "</dict>\n</plist>\n");
  // Every dictionary reads back as it was, texts with control characters or
  // other values included.
  const std::vector<nlohmann::json> values = {
      texts,
      nlohmann::json::object(),
      {{"tab\tand\nline", "bell\x07"}, {"k", "v"}},
      {{"k", "v"}, {"n", 1}},
      {{"k", "v"}, {"nested", {{"x", "y"}}}},
  };
  for (const nlohmann::json& value : values) EXPECT_EQ(QVPlist::parse(QVPlist::toXML(value)), value) << value.dump();
}

namespace {

// A binary list of one dictionary {key: value}, both texts written as the
// format writes them: ASCII as bytes (marker 0x5n), anything else as UTF-16
// big-endian code units (marker 0x6n).
std::string binaryList(const std::u16string& key, const std::u16string& value) {
  auto textObject = [](const std::u16string& text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
    std::string object(1, static_cast<char>((ascii ? 0x50 : 0x60) | text.size()));
    for (char16_t c : text) {
      if (!ascii) object += static_cast<char>(c >> 8);
      object += static_cast<char>(c & 0xFF);
    }
    return object;
  };
  std::string list = "bplist00";
  std::vector<size_t> offsets;
  offsets.push_back(list.size());
  list += "\xD1\x01\x02";  // a dictionary of one entry: key object 1, value object 2
  offsets.push_back(list.size());
  list += textObject(key);
  offsets.push_back(list.size());
  list += textObject(value);
  const size_t table = list.size();
  for (size_t offset : offsets) list += static_cast<char>(offset);
  std::string trailer(32, '\0');
  trailer[6] = 1;  // offset width
  trailer[7] = 1;  // reference width
  trailer[15] = static_cast<char>(offsets.size());
  trailer[31] = static_cast<char>(table);
  return list + trailer;
}

}  // namespace

TEST(QVPlist, ATextHoldingANulReadsAsUnreadable) {
  // The well-formed lists read; the same with a NUL in a key or a value
  // read as no list at all.
  EXPECT_EQ(QVPlist::parse(binaryList(u"CFBundleName", u"Kit : Kit")), nlohmann::json({{"CFBundleName", "Kit : Kit"}}));
  EXPECT_EQ(QVPlist::parse(binaryList(u"CFBundleName", u"Kit \u00E9")),
            nlohmann::json({{"CFBundleName", "Kit \xC3\xA9"}}));
  const std::u16string nul(1, u'\0');
  for (const std::string& list :
       {binaryList(u"CFBundleName", u"Kit" + nul + u" : Kit"), binaryList(u"CFBundleName", u"Kit \u00E9" + nul),
        binaryList(u"CF" + nul + u"\u00E9", u"Kit : Kit"), binaryList(u"CF" + nul + u"Name", u"Kit : Kit")}) {
    EXPECT_EQ(QVPlist::parse(list), std::nullopt);
  }

  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleName</key>"
      "<string>Kit : Kit</string></dict></plist>\n";
  EXPECT_EQ(QVPlist::parse(xml), nlohmann::json({{"CFBundleName", "Kit : Kit"}}));
  for (const std::string_view at : {"Kit : Kit", "CFBundleName", "<dict>"}) {
    std::string broken = xml;
    broken.insert(broken.find(at) + 2, 1, '\0');
    EXPECT_EQ(QVPlist::parse(broken), std::nullopt) << at;
  }
  // Data is bytes: its NULs are read.
  EXPECT_EQ(QVPlist::parse("<plist version=\"1.0\"><data>AAEC</data></plist>"), nlohmann::json(std::string("\0\1\2", 3)));
}
