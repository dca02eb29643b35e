// Which swift runs, and the tag lines of git.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "docset/QVSwiftPackageHelper.h"
#include "fixtures/TestPaths.h"

namespace fs = std::filesystem;
using vantel::test::TempDir;
using vantel::test::writeFile;

// Each case is a PATH string; the test expects the first entry holding an executable regular file
// named swift, with /usr/bin/swift as the fallback when no entry qualifies.
TEST(PackageTools, SwiftIsTheFirstExecutableOnAnAbsolutePathEntry) {
  // An existing /usr/bin/swift wins over every entry, so the cases could not be told apart.
  if (fs::exists("/usr/bin/swift")) GTEST_SKIP() << "/usr/bin/swift is always taken first";
  TempDir dir;
  const fs::path plain = dir.path() / "plain", tool = dir.path() / "tool", later = dir.path() / "later";
  writeFile(plain / "swift", "not executable");
  // A folder can carry execute permission, so this entry must be passed over for being no file.
  fs::create_directories(tool / "swift");  // a folder, not a program
  writeFile(later / "swift", "#!/bin/sh\n");
  fs::permissions(later / "swift", fs::perms::owner_all);
  writeFile(dir.path() / "relative/swift", "#!/bin/sh\n");
  fs::permissions(dir.path() / "relative/swift", fs::perms::owner_all);

  const std::string found = (later / "swift").string();
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {plain.string() + ":" + tool.string() + ":" + later.string(), found},
      {"::" + later.string() + "/", found},
      // A relative entry counts from the current folder, where the clone is.
      {"relative:" + later.string(), found},
      {plain.string(), "/usr/bin/swift"},
      {"", "/usr/bin/swift"},
  };
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  for (const auto& c : cases) EXPECT_EQ(QVSwiftPackageHelper::swiftPath(c.path.c_str()), c.expected) << c.path;
  // A null PATH falls back like an empty one.
  EXPECT_EQ(QVSwiftPackageHelper::swiftPath(nullptr), "/usr/bin/swift");
  fs::current_path(before);
  EXPECT_EQ(QVSwiftPackageHelper::gitPath(), "/usr/bin/git");
}

// Worked case: "'refs/tags/1.0'rc'" yields "1.0'rc"; the upper-case prefix still matches, " 2.0 "
// is trimmed, repeats, heads and empty names are dropped, and an unclosed last line still counts.
TEST(PackageTools, TagsFromRefLines) {
  // A name ends at the last quote of its line: names may hold quotes.
  EXPECT_EQ(QVSwiftPackageHelper::tagsFromRefLines("'refs/tags/1.0'\n'refs/tags/1.0'rc'\n'REFS/TAGS/ 2.0 '\n"
                                                   "'refs/heads/main'\n'refs/tags/'\n\n'refs/tags/v3'\n"
                                                   "'refs/tags/'lead'\n'refs/tags/1.0'\n'refs/tags/open"),
            (std::vector<std::string>{"1.0", "1.0'rc", "2.0", "v3", "'lead", "open"}));
  // Empty input gives no tags, not one empty name.
  EXPECT_EQ(QVSwiftPackageHelper::tagsFromRefLines(""), std::vector<std::string>{});
}
