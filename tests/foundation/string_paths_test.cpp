// Paths, docsets, the home folder, files and URLs as text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "fixtures/TestPaths.h"
#include "foundation/QVPlist.h"
#include "foundation/QVStringMore.h"
#include "foundation/QVURL.h"

namespace fs = std::filesystem;
using namespace QVString;
using vantel::test::TempDir;

namespace {

// Sets HOME while it lives.
class HomeFolder {
 public:
  // Keeps the old HOME only when it was set, so the destructor can tell an absent variable
  // (unsetenv) from one that held a value; the last argument 1 makes setenv replace any current
  // value.
  explicit HomeFolder(const std::string& path) {
    if (const char* home = std::getenv("HOME")) saved_ = home;
    setenv("HOME", path.c_str(), 1);
  }
  // Instances restore in reverse order of creation, so in the home-folder test root is undone
  // first, then spaced, then home, and HOME ends as it was before the test.
  ~HomeFolder() {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  // Left empty when HOME was not set at construction.
  std::optional<std::string> saved_;
};

// Each row runs its call while the array is built and keeps the label, the answer and the expected
// value. A fragment starts at the last '#' ("a#b#c" gives "a#b" and "c"), and a trailing '#' gives
// no fragment. A docset is found only through Contents/Resources/Documents, and the outermost one
// wins. stringByMakingPath answers relative to the second path's folder: "/x/y" from "/a/b/c"
// climbs from /a/b twice to "/", giving "../../x/y". A relative path measured from an absolute one
// comes back unchanged.
TEST(StringPaths, FragmentsDocsetsAndRelativePaths) {
  const struct {
    std::string call;
    std::optional<std::string> got, expected;
  } examples[] = {
      {"deleting fragment", stringByDeletingPathFragment("a#b#c"), "a#b"},
      {"deleting no fragment", stringByDeletingPathFragment("abc"), "abc"},
      {"fragment", pathFragment("a#b#c"), "c"},
      {"fragment empty", pathFragment("a#"), std::nullopt},
      {"fragment none", pathFragment("abc"), std::nullopt},
      {"docset path", docsetPath("/a/X.docset/Contents/Resources/Documents/p.html"), "/a/X.docset"},
      {"docset path first", docsetPath("/a/X.docset/Contents/Resources/Documents/Y.docset/Contents/Resources/Documents/"),
       "/a/X.docset"},
      {"docset path elsewhere", docsetPath("/a/X.docset/Contents/Info.plist"), std::nullopt},
      {"path to docset", stringByDeletingPathToDocset("/a/b/X.docset/Contents/Resources"),
       "X.docset/Contents/Resources"},
      {"path to docset, docset last", stringByDeletingPathToDocset("/a/X.docset"), std::nullopt},
      {"path to docset, none", stringByDeletingPathToDocset("/a/b"), std::nullopt},
      {"relative sibling folder", stringByMakingPath("/a/b/c.html", "/a/d/e.html"), "../b/c.html"},
      {"relative same folder", stringByMakingPath("/a/d/f.html", "/a/d/e.html"), "f.html"},
      {"relative the folder", stringByMakingPath("/a/d", "/a/d/e.html"), "."},
      {"relative deeper", stringByMakingPath("/a/d/x/y.html", "/a/d/e.html"), "x/y.html"},
      {"relative far", stringByMakingPath("/x/y", "/a/b/c"), "../../x/y"},
      {"relative mixed", stringByMakingPath("x/y", "/a/b"), "x/y"},
      {"relative both relative", stringByMakingPath("a/x", "a/b/c"), "../x"},
  };
  // SCOPED_TRACE attaches the row's label to any failure inside this iteration.
  for (const auto& e : examples) {
    SCOPED_TRACE(e.call);
    EXPECT_EQ(e.got, e.expected);
  }
}

// The trailing slash in HOME must not matter. Home matches only as whole leading components:
// "/home/alice/x" and "/srv/home/al/x" are left alone.
TEST(StringPaths, HomeFolderOnlyAsAWholeLeadingPath) {
  HomeFolder home("/home/al/");
  const struct {
    std::string text, relative, expanded;
  } cases[] = {
      {"/home/al/x", "~/x", "/home/al/x"},
      {"/home/al", "~", "/home/al"},
      {"/home/alice/x", "/home/alice/x", "/home/alice/x"},
      {"/srv/home/al/x", "/srv/home/al/x", "/srv/home/al/x"},
      {"file:///home/al/x", "file://~/x", "file:///home/al/x"},
      {"file:///home/alice", "file:///home/alice", "file:///home/alice"},
      {"~/x", "~/x", "/home/al/x"},
      {"~", "~", "/home/al"},
      {"~bob/x", "~bob/x", "~bob/x"},
      {"a~/x", "a~/x", "a~/x"},
      {"file://~/x", "file://~/x", "file:///home/al/x"},
  };
  // Expansion is applied to the shortened form, so each row is a round trip. Only a leading "~"
  // that stands alone or is followed by "/" expands, which is why "~bob/x" and "a~/x" stay as they
  // are.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(stringByMakingRelativeToHomeDirectory(c.text), c.relative);
    EXPECT_EQ(stringByExpandingTildeInURL(c.relative), c.expanded);
  }

  // With a space in HOME, file URLs compare and expand it as "%20", while plain paths use the raw
  // space.
  HomeFolder spaced("/home/a b");
  EXPECT_EQ(stringByMakingRelativeToHomeDirectory("file:///home/a%20b/x"), "file://~/x");
  EXPECT_EQ(stringByExpandingTildeInURL("file://~/x"), "file:///home/a%20b/x");
  EXPECT_EQ(stringByMakingRelativeToHomeDirectory("/home/a b/x"), "~/x");

  // With HOME at the root, "/x" is not turned into "~/x".
  HomeFolder root("/");
  EXPECT_EQ(stringByMakingRelativeToHomeDirectory("/x"), "/x");
}

TEST(StringPaths, DocsetPlatformFromItsPropertyList) {
  TempDir dir;
  // Builds a docset holding only Contents/Info.plist. The DocSetPlatformFamily key is written only
  // when a family is given.
  auto docset = [&](const std::string& name, const std::optional<std::string>& family) {
    const fs::path path = dir.path() / name;
    fs::create_directories(path / "Contents");
    nlohmann::json plist = nlohmann::json::object();
    if (family) plist["DocSetPlatformFamily"] = *family;
    EXPECT_TRUE(QVPlist::writeFileAtomically((path / "Contents/Info.plist").string(), plist));
    return path.string();
  };
  // Two spellings map to iOS and two to Mac. Any other value, a missing key or a missing folder
  // gives "Unknown Platform".
  EXPECT_EQ(docsetPlatform(docset("a.docset", "iphoneos")), "iOS");
  EXPECT_EQ(docsetPlatform(docset("b.docset", "ios")), "iOS");
  EXPECT_EQ(docsetPlatform(docset("c.docset", "macosx")), "Mac");
  EXPECT_EQ(docsetPlatform(docset("d.docset", "osx")), "Mac");
  EXPECT_EQ(docsetPlatform(docset("e.docset", "watchos")), "Unknown Platform");
  EXPECT_EQ(docsetPlatform(docset("f.docset", std::nullopt)), "Unknown Platform");
  EXPECT_EQ(docsetPlatform((dir.path() / "missing.docset").string()), "Unknown Platform");
  // The folder is created with a real space but named "g%20h" in the file URL, so file URLs are
  // unescaped before lookup. A "localhost" host is accepted as well.
  docset("g h.docset", "osx");
  EXPECT_EQ(docsetPlatform("file://" + (dir.path() / "g%20h.docset").string()), "Mac");
  EXPECT_EQ(docsetPlatform("file://localhost" + docset("i.docset", "ios")), "iOS");
}

TEST(StringFiles, AppendsOnlyToAnExistingRegularFile) {
  TempDir dir;
  const fs::path file = dir.path() / "log.txt";
  vantel::test::writeFile(file, "one\n");
  // Appended text keeps its UTF-8 bytes. An empty append still succeeds and leaves the content
  // unchanged.
  EXPECT_TRUE(writeAppendToFile("two é\n", file.string()));
  EXPECT_TRUE(writeAppendToFile("", file.string()));
  EXPECT_EQ(vantel::test::readFile(file), "one\ntwo é\n");

  const fs::path missing = dir.path() / "missing.txt";
  // Appending never creates a file. Folders and an empty path are refused too.
  EXPECT_FALSE(writeAppendToFile("x", missing.string()));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(writeAppendToFile("x", dir.path().string()));
  EXPECT_FALSE(writeAppendToFile("x", ""));

  // A named pipe without a reader is refused at once.
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing in blocking mode waits for a reader, so the two-second bound
  // catches an implementation that would hang here.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(writeAppendToFile("x", fifo.string()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  // A leading "~" in the path is expanded with HOME, which now points at the temporary folder.
  HomeFolder home(dir.path().string());
  EXPECT_TRUE(writeAppendToFile("three\n", "~/log.txt"));
  EXPECT_EQ(vantel::test::readFile(file), "one\ntwo é\nthree\n");
}

TEST(StringFiles, ModificationDateAndSize) {
  TempDir dir;
  const fs::path file = dir.path() / "f";
  vantel::test::writeFile(file, "12345");
  // Both access and modification times are set, with half a second in nanoseconds. The hash prints
  // seconds with six decimals, then a space and the size in bytes (5).
  const timespec times[2] = {{1000000000, 500000000}, {1000000000, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(modificationDateAndSizeHashForFile(file.string()), "1000000000.500000 5");
  // A missing file and an empty path both give an empty string rather than an error.
  EXPECT_EQ(modificationDateAndSizeHashForFile((dir.path() / "missing").string()), "");
  EXPECT_EQ(modificationDateAndSizeHashForFile(""), "");

  // A symbolic link answers for itself: its size is the length of its target.
  const fs::path link = dir.path() / "link";
  // The relative target "f" is one byte long, hence " 1" rather than the file's 5. Only the suffix
  // is checked because the link's own time is whatever its creation set.
  fs::create_symlink("f", link);
  const std::string hash = modificationDateAndSizeHashForFile(link.string());
  EXPECT_TRUE(hash.ends_with(" 1")) << hash;
}

// Only http, in any case, is converted. The host must be the listed domain itself or end in a dot
// followed by it, ignoring case. Userinfo, port, path, query and fragment are kept, and the host
// keeps its case. Lookalike hosts, and the domain appearing only in userinfo, path or query, are
// not converted.
TEST(StringURLs, MakerURLsBecomeHttps) {
  const struct {
    std::string url;
    std::optional<std::string> converted;
  } cases[] = {
      {"http://vantel.invalid/feeds/", "https://vantel.invalid/feeds/"},
      {"http://vantel.invalid", "https://vantel.invalid"},
      {"HTTP://Updates.VANTEL.invalid/x?y#z", "https://Updates.VANTEL.invalid/x?y#z"},
      {"http://user@vantel.invalid:8080/x", "https://user@vantel.invalid:8080/x"},
      {"http://evilvantel.invalid/", std::nullopt},
      {"http://vantel.invalid.evil.example/", std::nullopt},
      {"http://vantel.invalid@evil.example/", std::nullopt},
      {"http://evil.example/vantel.invalid", std::nullopt},
      {"http://evil.example?vantel.invalid", std::nullopt},
      {"http://[::1]/", std::nullopt},
      {"https://vantel.invalid/", std::nullopt},
      {"ftp://vantel.invalid/", std::nullopt},
      {"vantel.invalid", std::nullopt},
  };
  // The nil-returning variant gives nullopt when nothing is converted; the other returns its input
  // unchanged, hence value_or.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(stringByConvertingMorvikHttpURLToHttpsReturningNil(c.url), c.converted);
    EXPECT_EQ(stringByConvertingMorvikHttpURLToHttps(c.url), c.converted.value_or(c.url));
  }

  // httpDomain cuts at the first '/' after an http scheme in any case, and returns https input
  // whole. URLByDeletingPathFragment drops only the last '#' part, including for custom schemes.
  // Text that does not parse as a URL comes back unchanged.
  const struct {
    std::string call, got, expected;
  } examples[] = {
      {"domain", httpDomain("http://vantel.invalid/a/b"), "http://vantel.invalid"},
      {"domain any case", httpDomain("HTTP://x.y/z"), "HTTP://x.y"},
      {"domain without path", httpDomain("http://x.y"), "http://x.y"},
      {"domain of https", httpDomain("https://x.y/z"), "https://x.y/z"},
      {"fragment", QVURL::URLByDeletingPathFragment("https://x.example/a#b#c"), "https://x.example/a#b"},
      {"fragment own scheme", QVURL::URLByDeletingPathFragment("quor-apple-api://load?k=v#top"),
       "quor-apple-api://load?k=v"},
      {"fragment none", QVURL::URLByDeletingPathFragment("https://x.example/a"), "https://x.example/a"},
      {"fragment of no URL", QVURL::URLByDeletingPathFragment("not a url#frag"), "not a url#frag"},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(e.call);
    EXPECT_EQ(e.got, e.expected);
  }
}

}  // namespace
