// The image and HTML escaping helpers over the DocC archives in the shared
// data folder: every image decodes to the size its header states, and every
// page title comes back whole from an HTML parser after either escaper.
#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/CorpusData.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVHTML.h"
#include "foundation/QVImage.h"
#include "foundation/QVStringMore.h"

namespace fs = std::filesystem;

namespace {

// Walks every root recursively and keeps regular files whose extension, lowercased, equals one of
// `extensions` including its dot, so "IMG.PNG" matches ".png". The result is sorted because
// directory iteration order is unspecified, which keeps the test order and its traces the same
// from run to run.
std::vector<fs::path> filesUnder(const std::vector<fs::path>& roots, const std::vector<std::string>& extensions) {
  std::vector<fs::path> files;
  for (const fs::path& root : roots) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::string extension = entry.path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
      if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Reads `count` bytes from `at`, most significant first. For example, bytes 0x01 0x02 with count 2
// give 0x0102, which is 258. The cast to uint8_t keeps a signed char from spreading its sign bits,
// and bytes.at throws std::out_of_range if the range runs past the end.
uint32_t bigEndian(const std::string& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return value;
}

// Width and height as the file's own header states them, read here without
// any image library.
std::optional<std::pair<int64_t, int64_t>> statedSize(const std::string& bytes) {
  // In a PNG, the 8-byte signature is followed by the IHDR chunk's 4-byte length and 4-byte type,
  // so width sits at offset 16 and height at offset 20, each 4 bytes big-endian.
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return std::pair<int64_t, int64_t>{bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4)};
  if (!bytes.starts_with("\xFF\xD8")) return std::nullopt;
  // Each JPEG segment is 0xFF, a marker byte and a 2-byte length that counts itself but not the
  // marker. The bound keeps the frame reads, up to at + 8, inside the bytes.
  for (size_t at = 2; at + 9 < bytes.size();) {
    // A byte other than 0xFF where a marker should start means the walk has lost its place, so no
    // size is claimed.
    if (static_cast<uint8_t>(bytes[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<uint8_t>(bytes[at + 1]);
    // These are the JPEG start-of-frame markers; C4, C8 and CC are other segment kinds. Height is
    // at +5 and width at +7.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) return std::pair<int64_t, int64_t>{bigEndian(bytes, at + 7, 2), bigEndian(bytes, at + 5, 2)};
    // For example, a segment at 2 with length 16 moves the walk to 20.
    at += 2 + bigEndian(bytes, at + 2, 2);
  }
  return std::nullopt;
}

// Wraps the fragment in a paragraph so it parses as body text, and returns the text of the whole
// tree, with entities decoded. An error at ERROR level or above yields nullopt, which never equals
// a title.
std::optional<std::string> parsedHTMLText(const std::string& html) {
  // Clears the last error so that one left by an earlier call cannot fail this parse.
  xmlResetLastError();
  const std::string document = "<html><body><p>" + html + "</p></body></html>";
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      htmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8",
                     HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
      &xmlFreeDoc);
  const xmlError* error = xmlGetLastError();
  if (!doc || (error && error->level >= XML_ERR_ERROR)) return std::nullopt;
  // xmlNodeGetContent allocates the string, so it is copied and freed here; a null result becomes
  // empty text.
  xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(doc.get()));
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

TEST(ImageCorpus, ImagesDecodeToTheirStatedSizesAndPNGsRoundTrip) {
  const auto archives = vantel::test::corpusDocCArchives();
  // Without the shared archives, the test passes without checking anything.
  if (!archives) return;
  int pngs = 0, jpegs = 0;
  for (const fs::path& file : filesUnder(*archives, {".png", ".jpg", ".jpeg", ".gif"})) {
    SCOPED_TRACE(file.string());
    const std::string bytes = vantel::test::readFile(file);
    const auto stated = statedSize(bytes);
    // statedSize knows only PNG and JPEG, so a .gif file in the archives would stop the test here.
    ASSERT_TRUE(stated);
    // Any image that is not a PNG passed statedSize as a JPEG.
    const bool png = bytes.starts_with("\x89PNG");
    (png ? pngs : jpegs) += 1;

    const auto image = QVImage::imageWithBase64Encoding(QVString::encode(bytes));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, stated->first);
    EXPECT_EQ(image->height, stated->second);
    // RGBA takes four bytes per pixel, so a 10×20 image holds 800 bytes.
    EXPECT_EQ(image->rgba.size(), static_cast<size_t>(image->width * image->height * 4));
    // Only PNGs go through the encoder and back; JPEGs stop after the size checks.
    if (!png) continue;
    const auto text = QVImage::base64Encoding(*image);
    ASSERT_TRUE(text);
    const auto again = QVImage::imageWithBase64Encoding(*text);
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *image);
  }
  // These counts pin the archives' contents, so adding or removing an image changes them.
  EXPECT_EQ(pngs, 19);
  EXPECT_EQ(jpegs, 1);
}

TEST(TitleCorpus, EveryTitleComesBackFromAnHTMLParserAfterEitherEscaper) {
  const auto archives = vantel::test::corpusDocCArchives();
  if (!archives) return;
  int titles = 0, escaped = 0, beyondASCII = 0;
  for (const fs::path& file : filesUnder(*archives, {".json"})) {
    // Only JSON files under a data folder are render pages.
    if (file.string().find("/data/") == std::string::npos) continue;
    // With exceptions off, bad JSON yields a discarded value that is not an object, so the next
    // check skips it.
    const auto page = nlohmann::json::parse(vantel::test::readFile(file), nullptr, false);
    if (!page.is_object() || !page.contains("metadata") || !page["metadata"].is_object()) continue;
    const auto title = page["metadata"].find("title");
    if (title == page["metadata"].end() || !title->is_string()) continue;
    const std::string text = title->get<std::string>();
    SCOPED_TRACE(file.string() + ": " + text);
    ++titles;
    const std::string basic = QVString::stringByEscapingForHTML(text);
    const std::string ascii = QVString::stringByEscapingForAsciiHTML(text);
    if (basic != text) ++escaped;
    // Counts titles on which the two escapers disagree.
    if (ascii != basic) ++beyondASCII;
    EXPECT_TRUE(std::all_of(ascii.begin(), ascii.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_EQ(parsedHTMLText(basic), text);
    EXPECT_EQ(parsedHTMLText(ascii), text);
  }
  EXPECT_GT(titles, 2000);
  EXPECT_GT(escaped, 0);
  // The counts go into the test report without deciding the result.
  RecordProperty("titles", titles);
  RecordProperty("escaped", escaped);
  RecordProperty("beyondASCII", beyondASCII);
}

}  // namespace
