/*
 * Checks QVFormat::format's placeholders (%@, %d, %ld, %f and %%) and its refusal of arguments
 * that do not match them. It also checks how QVPaths joins paths and cuts off their last
 * component, and how QVString percent-encodes text while keeping letters, marks and digits.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "foundation/QVFormat.h"
#include "foundation/QVPaths.h"
#include "foundation/QVString.h"

namespace {

// %f prints six decimals as printf does, even for an integer argument, and an empty optional
// string prints as "(null)".
TEST(Format, FillsEachPlaceholderKind) {
  EXPECT_EQ(QVFormat::format("plain"), "plain");
  EXPECT_EQ(QVFormat::format("<a name='%@'>%@</a>", {"x", std::string("y")}), "<a name='x'>y</a>");
  EXPECT_EQ(QVFormat::format("%ld_%d", {int64_t{-12}, 7}), "-12_7");
  EXPECT_EQ(QVFormat::format("Progress: %f%%. Label: Indexing...", {50.0}),
            "Progress: 50.000000%. Label: Indexing...");
  EXPECT_EQ(QVFormat::format("width='%f'", {1.0 / 3}), "width='0.333333'");
  EXPECT_EQ(QVFormat::format("%f", {int64_t{2}}), "2.000000");
  EXPECT_EQ(QVFormat::format("%ld", {std::numeric_limits<int64_t>::min()}), "-9223372036854775808");
  EXPECT_EQ(QVFormat::format("[%@]", {std::optional<std::string>()}), "[(null)]");
}

// Argument text is inserted verbatim, so placeholders and percent signs inside an argument are
// never expanded.
TEST(Format, ArgumentsAreNeverReadAsFormats) {
  EXPECT_EQ(QVFormat::format("%@|%@", {"%@ %ld %%", "100%"}), "%@ %ld %%|100%");
}

// Too few arguments, too many, an argument of the wrong type, and an unsupported conversion such
// as %s each throw std::invalid_argument.
TEST(Format, MismatchedPlaceholdersAreProgrammingErrors) {
  EXPECT_THROW(QVFormat::format("%@ %@", {"one"}), std::invalid_argument);
  EXPECT_THROW(QVFormat::format("%@", {"one", "two"}), std::invalid_argument);
  EXPECT_THROW(QVFormat::format("%ld", {"text"}), std::invalid_argument);
  EXPECT_THROW(QVFormat::format("%s", {"text"}), std::invalid_argument);
}

// Joining collapses repeated slashes and drops a trailing one. ".." is not resolved, and a leading
// "/" on the component does not restart at the root. An empty base gives the component alone.
TEST(PathText, JoinsAndCutsByComponents) {
  struct Case {
    const char* path;
    const char* component;
    const char* joined;
  };
  for (const Case& c : {Case{"/tmp", "a.json", "/tmp/a.json"}, Case{"/tmp/", "a", "/tmp/a"},
                        Case{"/", "a", "/a"}, Case{"", "a.json", "a.json"},
                        Case{"/x/A.docset/..", "/etc/a.json", "/x/A.docset/../etc/a.json"},
                        Case{"/x", "", "/x"}, Case{"/x//y/", "b//c/", "/x/y/b/c"}}) {
    EXPECT_EQ(QVPaths::appendingPathComponent(c.path, c.component), c.joined) << c.path << " + " << c.component;
  }
  struct Cut {
    const char* path;
    const char* parent;
  };
  // A trailing slash is ignored before cutting, the root stays the root, and a bare name gives an
  // empty string.
  for (const Cut& c : {Cut{"/x/A.docset/", "/x"}, Cut{"/x/A.docset", "/x"}, Cut{"/x", "/"}, Cut{"/", "/"},
                       Cut{"a", ""}, Cut{"", ""}, Cut{"a/b", "a"}}) {
    EXPECT_EQ(QVPaths::deletingLastPathComponent(c.path), c.parent) << c.path;
  }
}

TEST(PercentEncoding, KeepsOnlyLettersMarksAndDigits) {
  // "-", space and parentheses are escaped even though some are harmless in URLs.
  EXPECT_EQ(QVString::stringByAddingPercentEncodingKeepingAlphanumerics("- reset()"), "%2D%20reset%28%29");
  EXPECT_EQ(QVString::stringByAddingPercentEncodingKeepingAlphanumerics("Views & Controls"), "Views%20%26%20Controls");
  // Letters of any script stay; other characters are escaped byte by byte.
  EXPECT_EQ(QVString::stringByAddingPercentEncodingKeepingAlphanumerics("Größe_1"), "Größe%5F1");
  EXPECT_EQ(QVString::stringByAddingPercentEncodingKeepingAlphanumerics("a\xF0\x9F\x98\x80"), "a%F0%9F%98%80");
  EXPECT_EQ(QVString::stringByAddingPercentEncodingKeepingAlphanumerics("a\xFF"), "a%EF%BF%BD");
}

}  // namespace
