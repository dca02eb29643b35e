// Moving a new build into the tool folder: all of it, or none of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/TestPaths.h"
#include "fixtures/TreeSnapshot.h"
#include "maintenance/QVToolReplacement.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

struct Layout {
  fs::path tool, program, newTool, staging;
};

// A tool folder holding the old build, and the new build unpacked beside
// it in a staging folder. `withBin`: whether the old tool folder has a bin folder.
Layout makeLayout(const fs::path& root, bool withBin) {
  Layout layout{root / "tool", root / "tool/Vantel", root / "tool/.update-staging/unpacked/Vantel",
                root / "tool/.update-staging"};
  writeFile(layout.program, "old program");
  if (withBin) {
    writeFile(layout.tool / "bin/Vantel", "old bin program");
    writeFile(layout.tool / "bin/_CodeSignature/CodeResources", "old signature");
  }
  writeFile(layout.tool / "Resources/style.css", "old style");
  writeFile(layout.tool / "Resources/old-only.css", "old only");
  writeFile(layout.tool / "Documents.txt", "kept");
  writeFile(layout.newTool / "Vantel", "new program");
  writeFile(layout.newTool / "bin/Vantel", "new bin program");
  writeFile(layout.newTool / "bin/_CodeSignature/CodeResources", "new signature");
  writeFile(layout.newTool / "Resources/style.css", "new style");
  writeFile(layout.newTool / "ReadMe.txt", "stays in staging");
  return layout;
}

// Everything in the tool folder except the staging folder, which the caller removes.
std::map<std::string, std::string> toolFolder(const Layout& layout) {
  std::map<std::string, std::string> entries = treeSnapshot(layout.tool);
  std::erase_if(entries, [](const auto& entry) { return entry.first.starts_with(".update-staging"); });
  return entries;
}

TEST(ToolReplacement, MovesTheNewBuildInAndTheOldOneAside) {
  for (bool withBin : {true, false}) {
    SCOPED_TRACE(withBin ? "with bin" : "without bin");
    TempDir temp;
    Layout layout = makeLayout(temp.path(), withBin);
    ASSERT_TRUE(QVToolReplacement::swapIn(layout.program, layout.newTool, layout.staging));

    std::map<std::string, std::string> expected = {
        {"Vantel", "file new program"},
        {"bin", "folder"},
        {"bin/Vantel", "file new bin program"},
        {"Resources", "folder"},
        {"Resources/style.css", "file new style"},
        {"Documents.txt", "file kept"},
        {".trash", "file old program"},
    };
    if (withBin) expected[".trash2"] = "file old bin program";
    EXPECT_EQ(toolFolder(layout), expected);
  }
}

// The k-th rename fails: every rename before it is undone and the tool
// folder is exactly as it was.
TEST(ToolReplacement, UndoesEveryMoveWhenOneFails) {
  for (bool withBin : {true, false}) {
    for (int failing = 1;; ++failing) {
      SCOPED_TRACE((withBin ? "with bin, rename " : "without bin, rename ") + std::to_string(failing));
      TempDir temp;
      Layout layout = makeLayout(temp.path(), withBin);
      const auto before = toolFolder(layout);
      int calls = 0;
      bool failed = false;
      auto rename = [&](const fs::path& from, const fs::path& to) {
        if (++calls == failing) {
          failed = true;
          return std::make_error_code(std::errc::io_error);
        }
        return QVToolReplacement::systemRename(from, to);
      };
      const bool swapped = QVToolReplacement::swapIn(layout.program, layout.newTool, layout.staging, rename);
      if (!failed) {
        EXPECT_TRUE(swapped);  // every rename has had its turn to fail
        break;
      }
      EXPECT_FALSE(swapped);
      EXPECT_EQ(toolFolder(layout), before);
    }
  }
}

}  // namespace
