// Byte helpers: file slices, files read within a bound, byte search, Base64 text and brotli compression.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "fixtures/TestPaths.h"
#include "foundation/QVData.h"
#include "foundation/QVStringMore.h"

namespace fs = std::filesystem;
using vantel::test::TempDir;

namespace {

// Each case reads `size` bytes from `offset`. The cases expect a range starting at or past the end
// to give an empty string and a negative offset or size to give nullopt.
TEST(DataSlices, ReadsTheAskedBytesOfRegularFilesOnly) {
  TempDir dir;
  const fs::path file = dir.path() / "blob";
  // The explicit length keeps the NUL at index 4; building the string from the plain literal would
  // stop there.
  vantel::test::writeFile(file, std::string("0123\0" "56789", 10));
  const struct {
    int64_t offset, size;
    std::optional<std::string> bytes;
  } cases[] = {
      {0, 4, "0123"},
      {3, 3, std::string("3\0" "5", 3)},
      {8, 10, "89"},  // fewer at the end
      {10, 5, ""},
      {99, 5, ""},
      {0, 0, ""},
      {0, INT64_MAX, std::string("0123\0" "56789", 10)},
      {-1, 2, std::nullopt},
      {0, -2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.size);
    EXPECT_EQ(QVData::dataWithContentsOfFile(file.string(), c.offset, c.size), c.bytes);
  }
  EXPECT_EQ(QVData::dataWithContentsOfFile((dir.path() / "missing").string(), 0, 1), std::nullopt);
  EXPECT_EQ(QVData::dataWithContentsOfFile(dir.path().string(), 0, 1), std::nullopt);

  const fs::path fifo = dir.path() / "fifo";
  // Opening a FIFO for reading blocks until a writer appears, so the two-second bound checks that
  // the call turns it away without hanging.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(QVData::dataWithContentsOfFile(fifo.string(), 0, 1), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// The file is 10 bytes. A bound of 10 or 11 returns the bytes, while 9 or 0 gives nullopt with
// tooLarge set.
TEST(DataBoundedRead, ReadsAFileNoLargerThanTheBoundAndTellsALargerOneFromAMissingOne) {
  TempDir dir;
  const fs::path file = dir.path() / "blob";
  vantel::test::writeFile(file, "0123456789");
  const struct {
    size_t bound;
    std::optional<std::string> bytes;
    bool tooLarge;
  } cases[] = {{10, "0123456789", false}, {11, "0123456789", false}, {9, std::nullopt, true}, {0, std::nullopt, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bound);
    const QVData::BoundedContents contents = QVData::contentsOfRegularFile(file.string(), c.bound);
    EXPECT_EQ(contents.bytes, c.bytes);
    EXPECT_EQ(contents.tooLarge, c.tooLarge);
  }
  vantel::test::writeFile(dir.path() / "empty", "");
  // An empty file fits a bound of 0, so the bytes are an empty string, not nullopt.
  EXPECT_EQ(QVData::contentsOfRegularFile((dir.path() / "empty").string(), 0).bytes, "");
  // A missing path and a directory both give nullopt with tooLarge false, which is how a caller
  // tells them from an oversize file.
  for (const fs::path& unread : {dir.path() / "missing", dir.path()}) {
    const QVData::BoundedContents contents = QVData::contentsOfRegularFile(unread.string(), 0);
    EXPECT_EQ(contents.bytes, std::nullopt) << unread;
    EXPECT_FALSE(contents.tooLarge) << unread;
  }
}

TEST(DataSearch, FindsNeedlesOfAnyLength) {
  // The explicit length keeps all 23 bytes, including the NUL at index 6 that a needle below must
  // match.
  const std::string haystack("abcabc\0xyz hello world!", 23);
  const struct {
    std::string needle;
    QVRange found;
  } cases[] = {
      {"c", {2, 1}},
      {"ca", {2, 2}},
      {std::string("\0x", 2), {6, 2}},
      {"hello world", {11, 11}},
      {"world!", {17, 6}},
      {"worlds", {}},
      {"", {}},
      {std::string(30, 'a'), {}},
  };
  // Per the cases, an empty needle and a needle longer than the haystack (30 bytes against 23)
  // both give the default QVRange, meaning not found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    EXPECT_EQ(QVData::rangeOfData_dd(haystack, c.needle), c.found);
  }
  EXPECT_EQ(QVData::rangeOfData_dd("", "a"), QVRange{});
}

TEST(DataBase64, DecodesSkippingEverythingOutsideTheAlphabet) {
  const struct {
    std::string text, bytes;
  } cases[] = {
      {"", ""},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmE", "fooba"},        // padding may be missing
      {"Zm\n9v\r\n Y g= =", "foob"},
      {"*Zm9v*", "foo"},
      {"Z", ""},                   // no whole byte
      {"Zm9vY", "foo"},
      {"/wD+", std::string("\xFF\x00\xFE", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QVData::dataWithBase64EncodedString(c.text), c.bytes);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Prefixes of all 256 byte values at lengths 0, 37, 74, up to 222 go through QVString::encode
  // and back.
  for (size_t length = 0; length <= all.size(); length += 37) {
    const std::string bytes = all.substr(0, length);
    EXPECT_EQ(QVData::dataWithBase64EncodedString(QVString::encode(bytes)), bytes);
  }
}

TEST(DataBrotli, EveryInputRoundTrips) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  std::string noise;
  uint32_t state = 1;
  // state wraps modulo 2^32, and its top 8 bits give 65536 repeatable bytes that compress poorly,
  // so incompressible input is covered as well.
  for (int i = 0; i < 65536; ++i) {
    state = state * 1664525 + 1013904223;
    noise += static_cast<char>(state >> 24);
  }
  for (const std::string& input : {std::string(), std::string("a"), std::string(1, '\0'), text, noise}) {
    SCOPED_TRACE(input.size());
    const std::optional<std::string> compressed = QVData::compressBrotli(input);
    ASSERT_TRUE(compressed);
    // Even empty input must produce a non-empty compressed stream.
    EXPECT_FALSE(compressed->empty());
    EXPECT_EQ(QVData::decompressBrotli(*compressed), input);
  }
  // The 5000 repetitive lines must shrink below a tenth of their size.
  EXPECT_LT(QVData::compressBrotli(text)->size(), text.size() / 10);
}

}  // namespace
