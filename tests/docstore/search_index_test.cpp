// The text files of search terms in the store folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/TestPaths.h"

namespace fs = std::filesystem;
using vantel::test::TempDir;

namespace {

// Collects lines until stopAfter of them have been read. Setting stop after the current line shows
// that the enumerator stops on request: with 2, only two lines come back.
std::vector<std::string> linesOf(const QVXcodeHelper& helper, const std::string& name, size_t stopAfter = 1000) {
  std::vector<std::string> lines;
  helper.enumerateLinesOfSearchIndex(name, [&](const std::string& line, bool& stop) {
    lines.push_back(line);
    stop = lines.size() >= stopAfter;
  });
  return lines;
}

TEST(SearchIndex, ReadsTheNamedTextFileOfTheStoreLineByLine) {
  TempDir dir;
  QVXcodeHelper helper;
  // The length of 20 keeps the embedded NUL: "alpha\n" (6) + "beta\r\n" (6) + "\0g\xE9\n" (4) +
  // "last" (4) = 20.
  vantel::test::writeFile(dir.path() / "terms.txt", std::string("alpha\nbeta\r\n\0g\xE9\nlast", 20));
  fs::create_directories(dir.path() / "sub");
  vantel::test::writeFile(dir.path() / "sub/inner.txt", "x\n");
  // A file beside the store folder, reachable only through "../".
  vantel::test::writeFile(dir.path().parent_path() / (dir.path().filename().string() + "-outside.txt"), "no\n");

  // With no store path set, nothing is read.
  EXPECT_TRUE(linesOf(helper, "terms").empty());  // no store yet
  helper.setXcodeDocsPath(dir.path().string());
  // Lines split on '\n' only, so "\r" stays. The NUL is written as "<NULL SYMBOL>", and a last
  // line with no newline is still returned.
  EXPECT_EQ(linesOf(helper, "terms"), (std::vector<std::string>{"alpha", "beta\r", "<NULL SYMBOL>gÈ", "last"}));
  EXPECT_EQ(linesOf(helper, "terms", 2), (std::vector<std::string>{"alpha", "beta\r"}));
  EXPECT_TRUE(linesOf(helper, "missing").empty());
  // A name that points into a subfolder, one that climbs out of the store, and the empty name all
  // give nothing.
  EXPECT_TRUE(linesOf(helper, "sub/inner").empty());
  EXPECT_TRUE(linesOf(helper, "../" + dir.path().filename().string() + "-outside").empty());
  EXPECT_TRUE(linesOf(helper, "").empty());
  fs::remove(dir.path().parent_path() / (dir.path().filename().string() + "-outside.txt"));

  // Named pipes and folders are passed over at once.
  ASSERT_EQ(mkfifo((dir.path() / "fifo.txt").c_str(), 0600), 0);
  fs::create_directories(dir.path() / "folder.txt");
  // A FIFO with no writer would block an ordinary open or read, so finishing within two seconds
  // shows it was skipped.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(linesOf(helper, "fifo").empty());
  EXPECT_TRUE(linesOf(helper, "folder").empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

}  // namespace
