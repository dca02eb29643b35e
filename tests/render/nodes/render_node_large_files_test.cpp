// Files of a DocC archive larger than a page may take are never read: the
// view of a page naming a file of gigabytes (sparse, so it costs no disk)
// runs under an address-space cap of a fraction of that file, and shows what
// it shows when the file is missing. An image is refused as an image past the
// page's budget is, in either appearance.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/QVViewCommand.h"
#include "fixtures/FixtureDocC.h"
#include "fixtures/FixtureImages.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/StoreEnvironment.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVPlist.h"
#include "foundation/QVStringMore.h"

using nlohmann::json;
using namespace vantel::test;
namespace fs = std::filesystem;

namespace {

// Larger than the cap below, so that reading the file fails under it.
constexpr off_t kHugeFile = off_t(4) << 30;
// Far more than a page of the fixture needs, a fraction of the file.
constexpr size_t kHeadroom = size_t(1) << 30;

const std::string kRemote = "https://docs-assets.developer.apple.com/";
// Printed between the two views of a case.
const std::string kSeparator = "\n--- the same page with the file missing ---\n";

void writeSparseFile(const fs::path& path, off_t size) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, size), 0) << path;
  ::close(fd);
}

json variant(const std::string& url, const std::string& appearance) {
  return {{"url", url}, {"traits", json::array({"1x", appearance})}};
}

json imageReference(const std::string& identifier, json variants) {
  return {{"type", "image"}, {"identifier", identifier}, {"variants", std::move(variants)}};
}

std::string figure(const std::string& id, const std::string& srcset, bool embedded) {
  return "<figure id='" + id + "'><picture><img class='centered-block quor-ignore-dark-mode' " +
         std::string(embedded ? " srcset='" : " decoding='async' loading='lazy' srcset='") + srcset +
         "' ></picture></figure>";
}

TEST(LargeArchiveFiles, AreNeverReadAndShowWhatAMissingFileShows) {
  TempDir temp;
  FixtureDocC archive(temp.path() / "Kit.doccarchive");
  archive.writeDocsetInfoPlist("Kit", "Kit Docs: 1.0");
  const std::string small = tinyPNG();
  archive.addImage("small.png", small);
  archive.addImage("small~dark.png", small);
  const std::string smallURI = "data:image/png;base64," + QVString::encode(small);

  // A page showing `first` and then the small image.
  json page = symbolPage("Kit", "Kit/Widget", "Widget", "struct", "Structure");
  page["references"]["first"] = imageReference(
      "first", json::array({variant("/images/first.png", "light"), variant("/images/first~dark.png", "dark")}));
  page["references"]["small"] = imageReference("small", json::array({variant("/images/small.png", "light")}));
  page["primaryContentSections"] = json::array(
      {{{"kind", "content"},
        {"content", json::array({{{"type", "image"}, {"identifier", "first"}},
                                 {{"type", "image"}, {"identifier", "small"}}})}}});
  archive.addPage("kit/widget.json", page);

  struct Case {
    std::string name;
    fs::path file;
    bool dark;
    // Parts of the page with the huge file, in order.
    std::vector<std::string> shown;
    // The page with the file missing is the same page: true for files that
    // do not count against a budget.
    bool sameAsMissing;
  };
  const std::vector<Case> cases = {
      // Refused as an image past the budget: shown from the assets host,
      // and no image after it is embedded.
      {"the light variant of an image", archive.imagesDir() / "first.png", false,
       {figure("first", kRemote + "images/first.png", false), figure("small", kRemote + "images/small.png", false)},
       false},
      {"the dark variant of an image", archive.imagesDir() / "first~dark.png", true,
       {figure("first", kRemote + "images/first~dark.png", false),
        figure("small", kRemote + "images/small.png", false)},
       false},
      {"the page's render JSON", archive.documentationDir() / "kit/widget.json", false,
       {"<h3>Error: 404 Not Found</h3><p>The DocC file could not be loaded: "}, true},
      {"the Info.plist naming the docset", archive.docsetPath() / "Contents/Info.plist", false,
       {"<title>Widget</title>", figure("first", smallURI, true), figure("small", smallURI, true)}, true},
  };
  // Without the huge file each image is there, and the docset has a name.
  archive.addImage("first.png", small);
  archive.addImage("first~dark.png", small);
  const ForkedRun whole = runForked([&] {
    StoreEnvironment environment;
    QVViewCommand::run(QVCommandLineParser::sharedParser(), archive.viewURL("kit/widget.json"));
  });
  ASSERT_NE(whole.out.find("<title>Widget (Kit Docs)</title>"), std::string::npos) << whole.out;
  ASSERT_NE(whole.out.find(figure("first", smallURI, true) + figure("small", smallURI, true)), std::string::npos);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = readFile(c.file);
    writeSparseFile(c.file, kHugeFile);
    const ForkedRun run = runForked([&] {
      StoreEnvironment environment;
      const std::string preferences = QVViewCommand::hostPreferencesPath();
      fs::create_directories(fs::path(preferences).parent_path());
      QVPlist::writeFileAtomically(preferences, json{{"theme", c.dark ? 2 : 0}});
      QVCommandLineParser& settings = QVCommandLineParser::sharedParser();
      settings.setQuorBuildNumber(961);
      limitAddressSpaceGrowth(kHeadroom);
      const std::string url = archive.viewURL("kit/widget.json");
      QVViewCommand::run(settings, url);
      std::fputs(kSeparator.c_str(), stdout);
      std::fflush(stdout);
      fs::remove(c.file);
      QVViewCommand::run(settings, url);
    });
    writeFile(c.file, original);
    const size_t separator = run.out.find(kSeparator);
    if (run.status != 0 || separator == std::string::npos) {
      ADD_FAILURE() << "status " << run.status << "\n" << run.out;
      continue;
    }
    const std::string huge = run.out.substr(0, separator);
    const std::string missing = run.out.substr(separator + kSeparator.size());
    size_t at = 0;
    for (const std::string& part : c.shown) {
      const size_t found = huge.find(part, at);
      EXPECT_NE(found, std::string::npos) << part << "\n" << huge;
      if (found == std::string::npos) break;
      at = found + part.size();
    }
    if (c.sameAsMissing) {
      EXPECT_EQ(huge, missing);
    }
  }
}

}  // namespace
