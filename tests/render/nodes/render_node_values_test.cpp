// Readings of page values and DocC file paths that the media nodes rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVRenderingError.h"
#include "render/nodes/QVDocCFiles.h"
#include "render/nodes/QVNodeValues.h"

using nlohmann::json;

namespace {

// The cases expect numbers and booleans to convert directly and texts to yield only their leading
// number: leading blanks and a sign are skipped, trailing text is ignored, "3e" reads as 3 because
// an exponent without digits is dropped, an overflowing exponent gives signed infinity, an
// underflowing one gives 0, and a text with no leading number ("nan", "inf", ".", "--1") gives 0.
TEST(NodeValues, DoubleValueReadsNumbersAndTheLeadingNumberOfTexts) {
  const double infinity = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<json, double>> cases = {
      {300, 300.0},
      {-2.5, -2.5},
      {true, 1.0},
      {false, 0.0},
      {18446744073709551615u, 18446744073709551615.0},
      {"640", 640.0},
      {"  \t+12.5px", 12.5},
      {"-.5", -0.5},
      {"7.", 7.0},
      {"1e3", 1000.0},
      {"2E-2x", 0.02},
      {"3e", 3.0},
      {"1e999", infinity},
      {"-1e999", -infinity},
      {"1e-999", 0.0},
      {"", 0.0},
      {"abc", 0.0},
      {"nan", 0.0},
      {"inf", 0.0},
      {".", 0.0},
      {"--1", 0.0},
  };
  // The dumped value is printed on a failure so the failing case can be told apart.
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(QVNodeValues::doubleValue(&value), expected) << value.dump();
  }
  // An absent value (a null pointer) reads as 0, but a present JSON null, array or object throws
  // QVRenderingError.
  EXPECT_EQ(QVNodeValues::doubleValue(nullptr), 0.0);
  for (const json& none : {json(nullptr), json::array(), json::object()}) {
    EXPECT_THROW(QVNodeValues::doubleValue(&none), QVRenderingError) << none.dump();
  }
}

// A colon marks a scheme only when it ends a leading run with no slash, space or "?" before it:
// "a:b/c.png" has a scheme, "a b:c.png" and ":a.png" do not. Schemes match in any case, a leading
// "//" names a host, and the empty string is not an archive file.
TEST(DocCFiles, OnlyUrlsWithoutSchemeOrHostNameFilesOfTheArchive) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/images/a.png", true},
      {"images/a.png", true},
      {"../a.png", true},
      {"a:b/c.png", false},
      {"/images/a:b.png", true},
      {"a.png?x=y:z", true},
      {"a b:c.png", true},
      {":a.png", true},
      {"https://host/a.png", false},
      {"HTTP://host/a.png", false},
      {"file:///a.png", false},
      {"data:image/png;base64,AA", false},
      {"javascript:x", false},
      {"//host/a.png", false},
      {"", false},
  };
  for (const auto& [url, relative] : cases) {
    EXPECT_EQ(QVDocCFiles::isArchiveRelativeURL(url), relative) << url;
  }
}

// ".." above the root is dropped for an absolute path but kept for a relative one, so "a/../../x"
// becomes "../x"; runs of slashes collapse, and an empty path or "./" becomes ".".
TEST(DocCFiles, PathsAreNormalisedAsText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a/b/../c/./d.png", "/a/c/d.png"},
      {"/a//b///c", "/a/b/c"},
      {"/../../x", "/x"},
      {"a/../../x", "../x"},
      {"", "."},
      {"./", "."},
      {"/", "/"},
  };
  for (const auto& [path, normal] : cases) {
    EXPECT_EQ(QVDocCFiles::lexicallyNormal(path), normal) << path;
  }
  // The last component is removed whether or not the path ends in a slash.
  EXPECT_EQ(QVDocCFiles::archivePath("/x/Kit.doccarchive/Kit.docset"), "/x/Kit.doccarchive");
  EXPECT_EQ(QVDocCFiles::archivePath("/x/Kit.doccarchive/Kit.docset/"), "/x/Kit.doccarchive");
}

// Only the final extension counts, lowered, with "jpeg" reported as "jpg"; svg, a bare name, a
// name that is only an extension and a trailing dot all give no subtype.
TEST(ImageTypes, TheExtensionTellsTheSubtypeInAnyCase) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a.png", "png"},  {"a.PNG", "png"},      {"a.jpg", "jpg"},        {"dir.x/a.JPEG", "jpg"},
      {"a.gif", "gif"},  {"a.svg", std::nullopt}, {"a.png.svg", std::nullopt}, {"png", std::nullopt},
      {".png", std::nullopt}, {"a.", std::nullopt},
  };
  for (const auto& [path, subtype] : cases) {
    EXPECT_EQ(QVXcodeHelper::imageSubtypeForPath(path), subtype) << path;
  }
  // The data URI uses the subtype from the path and the contents in base64; empty contents or a
  // path without a subtype give no URI.
  EXPECT_EQ(QVXcodeHelper::imageDataURIForPath("a.JPEG", "ab"), "data:image/jpg;base64,YWI=");
  EXPECT_EQ(QVXcodeHelper::imageDataURIForPath("a.png", ""), std::nullopt);
  EXPECT_EQ(QVXcodeHelper::imageDataURIForPath("a.svg", "<svg/>"), std::nullopt);
}

}  // namespace
