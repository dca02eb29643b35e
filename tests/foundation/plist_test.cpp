#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/ForkedRun.h"
#include "fixtures/TestPaths.h"
#include "fixtures/TimeGrowth.h"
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

namespace {

// A binary list written object by object, with the widths of its offsets,
// references and lengths chosen freely, hostile ones included.
class BinaryListWriter {
 public:
  BinaryListWriter(size_t offsetWidth, size_t referenceWidth)
      : offsetWidth_(offsetWidth), referenceWidth_(referenceWidth) {}

  // `lengthWidth` 0 writes the length in the marker when it fits, else as
  // the narrowest integer; any other width writes it as an integer of that
  // many bytes (a power of two).
  size_t text(std::string_view ascii, size_t lengthWidth = 0) {
    const size_t at = start();
    appendMarker(0x50, ascii.size(), lengthWidth);
    body_ += ascii;
    return at;
  }
  size_t array(const std::vector<size_t>& items) {
    const size_t at = start();
    appendMarker(0xA0, items.size(), 0);
    for (size_t item : items) body_ += bigEndian(item, referenceWidth_);
    return at;
  }
  size_t dictionary(const std::vector<std::pair<size_t, size_t>>& entries) {
    const size_t at = start();
    appendMarker(0xD0, entries.size(), 0);
    for (const auto& entry : entries) body_ += bigEndian(entry.first, referenceWidth_);
    for (const auto& entry : entries) body_ += bigEndian(entry.second, referenceWidth_);
    return at;
  }
  size_t integer(uint8_t value) {
    const size_t at = start();
    body_ += '\x10';
    body_ += static_cast<char>(value);
    return at;
  }
  // Another entry of the offset table for the bytes of `object`.
  size_t alias(size_t object) {
    offsets_.push_back(offsets_[object]);
    return offsets_.size() - 1;
  }

  std::string bytes(size_t root) const {
    std::string list = body_;
    const size_t table = list.size();
    for (uint64_t offset : offsets_) list += bigEndian(offset, offsetWidth_);
    std::string trailer(6, '\0');
    trailer += static_cast<char>(offsetWidth_);
    trailer += static_cast<char>(referenceWidth_);
    trailer += bigEndian(offsets_.size(), 8) + bigEndian(root, 8) + bigEndian(table, 8);
    return list + trailer;
  }

 private:
  static std::string bigEndian(uint64_t value, size_t width) {
    std::string bytes(width, '\0');
    for (size_t i = 0; i < width && i < 8; ++i) bytes[width - 1 - i] = static_cast<char>(value >> (8 * i));
    return bytes;
  }
  size_t start() {
    offsets_.push_back(body_.size());
    return offsets_.size() - 1;
  }
  void appendMarker(unsigned kind, size_t count, size_t lengthWidth) {
    if (lengthWidth == 0 && count < 15) {
      body_ += static_cast<char>(kind | count);
      return;
    }
    if (lengthWidth == 0) lengthWidth = count <= 0xFF ? 1 : count <= 0xFFFF ? 2 : count <= 0xFFFFFFFF ? 4 : 8;
    unsigned exponent = 0;
    while ((size_t(1) << exponent) < lengthWidth) ++exponent;
    body_ += static_cast<char>(kind | 0xF);
    body_ += static_cast<char>(0x10 | exponent);
    body_ += bigEndian(count, lengthWidth);
  }

  std::string body_ = "bplist00";
  std::vector<uint64_t> offsets_;
  size_t offsetWidth_;
  size_t referenceWidth_;
};

// Arrays nested `depth` deep around the text "x".
std::string nestedArrays(size_t depth, size_t width) {
  BinaryListWriter list(width, width);
  size_t inner = list.text("x");
  for (size_t level = 0; level < depth; ++level) inner = list.array({inner});
  return list.bytes(inner);
}

std::string nestedXMLArrays(size_t depth, std::string_view open) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  for (size_t level = 0; level < depth; ++level) xml += open;
  xml += "<string>x</string>";
  for (size_t level = 0; level < depth; ++level) xml += "</array>";
  return xml + "</plist>\n";
}

// `levels` arrays, each naming the next one `times` times, around the text
// "x": times^levels texts. The offsets are 2 bytes wide, so each lies
// inside the list.
std::string fanOut(size_t levels, size_t times) {
  BinaryListWriter list(2, 1);
  size_t inner = list.text("x");
  for (size_t level = 0; level < levels; ++level) inner = list.array(std::vector<size_t>(times, inner));
  return list.bytes(inner);
}

nlohmann::json fanOutValue(size_t levels, size_t times) {
  nlohmann::json value = "x";
  for (size_t level = 0; level < levels; ++level) value = nlohmann::json::array_t(times, value);
  return value;
}

nlohmann::json nestedValue(size_t depth) {
  nlohmann::json value = "x";
  for (size_t level = 0; level < depth; ++level) value = nlohmann::json::array({value});
  return value;
}

// The answer of the reader in a child process, so that a list that ends
// the process shows as that, not as the end of the test. Each list is read
// well within a second; one that keeps the reader for kMostSecondsPerList
// (a walk quadratic in its size) ends the child by SIGALRM.
constexpr unsigned kMostSecondsPerList = 20;
std::string answerInChild(const std::string& bytes, int& status) {
  const vantel::test::ForkedRun run = vantel::test::runForked([&] {
    ::alarm(kMostSecondsPerList);
    const std::optional<nlohmann::json> value = QVPlist::parse(bytes);
    std::fputs(value ? value->dump().c_str() : "unreadable", stdout);
  });
  status = run.status;
  return run.out;
}

}  // namespace

TEST(QVPlist, HostileBinaryAndXMLListsReadAsUnreadableInLinearTime) {
  struct Case {
    const char* shape;
    std::string bytes;
    std::string answer;
  };
  std::vector<Case> cases;
  const std::string nul("CF\0Name", 7);
  {
    // The library reads a 9-byte offset as its last eight bytes.
    BinaryListWriter list(9, 1);
    const size_t key = list.text(nul);
    cases.push_back({"a NUL key behind offsets 9 bytes wide", list.bytes(list.dictionary({{key, list.text("x")}})),
                     "unreadable"});
  }
  {
    BinaryListWriter list(1, 1);
    const size_t key = list.text(nul, 16);
    cases.push_back({"a NUL key behind a length 16 bytes wide", list.bytes(list.dictionary({{key, list.text("x")}})),
                     "unreadable"});
  }
  {
    BinaryListWriter list(1, 3);
    const size_t key = list.text("k");
    cases.push_back({"references 3 bytes wide", list.bytes(list.dictionary({{key, list.text("v")}})), "unreadable"});
  }
  {
    BinaryListWriter list(1, 1);
    const size_t key = list.text("k", 8);
    cases.push_back({"a length 8 bytes wide", list.bytes(list.dictionary({{key, list.text("v")}})), R"({"k":"v"})"});
  }
  // Arrays each naming the next one 16 times, every offset and reference
  // valid: three levels reach 4,369 values and read whole, four reach
  // 69,905, past the value budget of a list this small. Without the budget
  // four levels read whole too, and each level more takes 16 times longer.
  cases.push_back({"arrays naming the next many times, within the budget", fanOut(3, 16), fanOutValue(3, 16).dump()});
  cases.push_back({"arrays naming the next many times, past the budget", fanOut(4, 16), "unreadable"});
  {
    // 200,000 references to one text of a megabyte.
    BinaryListWriter list(4, 4);
    const size_t text = list.text(std::string(1 << 20, 'a'));
    cases.push_back({"one long text named many times", list.bytes(list.array(std::vector<size_t>(200000, text))),
                     "unreadable"});
  }
  {
    // 200,000 table entries for one text of 800 KB that nothing reaches:
    // a walk of the table, not of what the root reaches, reads it 200,000
    // times.
    BinaryListWriter list(4, 4);
    const size_t text = list.text(std::string(800000, 'a'));
    for (int i = 0; i < 200000; ++i) list.alias(text);
    const size_t key = list.text("k");
    cases.push_back({"a long text behind many table entries", list.bytes(list.dictionary({{key, list.text("v")}})),
                     R"({"k":"v"})"});
  }
  {
    // Writers share numbers: one number named 300,000 times reads whole.
    BinaryListWriter list(4, 4);
    const size_t number = list.integer(5);
    nlohmann::json numbers = nlohmann::json::array();
    for (int i = 0; i < 300000; ++i) numbers.push_back(5);
    cases.push_back({"a long array", list.bytes(list.array(std::vector<size_t>(300000, number))), numbers.dump()});
  }
  cases.push_back({"100,000 nested arrays", nestedArrays(100000, 4), "unreadable"});
  cases.push_back({"arrays nested as deep as read", nestedArrays(256, 2), nestedValue(256).dump()});
  cases.push_back({"arrays nested one deeper", nestedArrays(257, 2), "unreadable"});
  cases.push_back({"100,000 nested XML arrays", nestedXMLArrays(100000, "<array>"), "unreadable"});
  cases.push_back({"XML arrays nested as deep as read", nestedXMLArrays(256, "<array>"), nestedValue(256).dump()});
  cases.push_back({"XML arrays nested one deeper", nestedXMLArrays(257, "<array>"), "unreadable"});
  // The library reads a quoted "/>" as part of an attribute: the arrays are
  // open.
  cases.push_back(
      {"XML arrays whose tags seem closed", nestedXMLArrays(100000, "<array a=\"/>\">"), "unreadable"});
  cases.push_back({"XML arrays behind comments and character data",
                   "<!DOCTYPE plist [ <!ENTITY a \"b\"> ]><plist version=\"1.0\"><!-- <array> -->"
                   "<array a=\"<array>\"><string><![CDATA[<array>]]></string><true/></array></plist>",
                   R"(["<array>",true])"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    int status = -1;
    const std::string answer = answerInChild(c.bytes, status);
    EXPECT_EQ(status, 0) << (status == 128 + SIGALRM ? "still reading after the bound" : "");
    // A child that ended otherwise answered nothing whole.
    if (status == 0) {
      EXPECT_EQ(answer, c.answer);
    }
  }
}

// Lists whose reading grows with the square of their size if the items of
// an array are fetched by index (the library counts each index from the
// first item), or if texts are looked through once per entry of the offset
// table rather than once per text reached.
TEST(QVPlist, LongListsReadInTimeLinearInTheirSize) {
  struct Shape {
    const char* name;
    std::function<std::string(size_t)> list;
    size_t size;
  };
  const Shape shapes[] = {
      {"an array naming one number n times",
       [](size_t n) {
         BinaryListWriter list(4, 4);
         const size_t number = list.integer(5);
         return list.bytes(list.array(std::vector<size_t>(n, number)));
       },
       10000},
      {"a text of n bytes behind n / 4 more table entries",
       [](size_t n) {
         BinaryListWriter list(4, 4);
         const size_t text = list.text(std::string(n, 'a'));
         for (size_t i = 0; i < n / 4; ++i) list.alias(text);
         return list.bytes(list.array(std::vector<size_t>(16, text)));
       },
       4000},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const std::string small = shape.list(shape.size);
    const std::string large = shape.list(8 * shape.size);
    ASSERT_TRUE(QVPlist::parse(small));
    ASSERT_TRUE(QVPlist::parse(large));
    const vantel::test::TimeGrowth growth =
        vantel::test::timeGrowth([&] { QVPlist::parse(small); }, [&] { QVPlist::parse(large); });
    EXPECT_LT(growth.ratio(), vantel::test::kMostGrowthAtEightTimes) << growth;
  }
}
