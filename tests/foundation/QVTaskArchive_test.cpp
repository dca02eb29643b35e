#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures/StdoutCapture.h"
#include "fixtures/TarWriter.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVTask.h"

namespace fs = std::filesystem;
using vantel::test::readFile;
using vantel::test::runProgram;
using vantel::test::TarMember;
using vantel::test::TempDir;
using vantel::test::writeFile;
using Type = vantel::test::TarMember::Type;

namespace {

bool isEmptyFolder(const fs::path& path) { return fs::is_directory(path) && fs::is_empty(path); }

// Compresses `file` with gzip or bzip2 next to itself and answers the new path.
fs::path compressed(const fs::path& file, const std::string& compressor) {
  // -k keeps the input and -f overwrites an earlier result, as the hostile-archive loop compresses
  // the same file name once per case.
  EXPECT_EQ(runProgram("/usr/bin/" + compressor, {"-k", "-f", file.string()}).status, 0);
  return file.string() + (compressor == "gzip" ? ".gz" : ".bz2");
}

// Each test runs against both tools the program may find.
class QVTaskArchiveTest : public testing::TestWithParam<std::string> {
 protected:
  // GetParam() is the tool path from the instantiation below, /usr/bin/bsdtar or /usr/bin/tar.
  int32_t unarchive(const fs::path& archive, const fs::path& target) {
    return QVTask::unarchiveFile(archive.string(), target.string(), GetParam());
  }

  // A tree with a nested folder, a name beyond ASCII, an empty file and a
  // link inside the tree, and archives of it made by GNU tar.
  void makeTree() {
    writeFile(source_ / "top.txt", "top\n");
    writeFile(source_ / "sub" / "inner.json", "{\"a\": 1}");
    writeFile(source_ / "sub" / "café ünïcode.txt", "é");
    writeFile(source_ / "empty", "");
    fs::create_symlink("sub/inner.json", source_ / "link");
    // Gives the owner the execute bit, which expectTree requires after extraction.
    fs::permissions(source_ / "top.txt", fs::perms(0755));
  }

  void expectTree(const fs::path& target) {
    EXPECT_EQ(readFile(target / "top.txt"), "top\n");
    EXPECT_EQ(readFile(target / "sub" / "inner.json"), "{\"a\": 1}");
    EXPECT_EQ(readFile(target / "sub" / "café ünïcode.txt"), "é");
    EXPECT_EQ(readFile(target / "empty"), "");
    ASSERT_TRUE(fs::is_symlink(target / "link"));
    EXPECT_EQ(fs::read_symlink(target / "link"), "sub/inner.json");
    EXPECT_EQ(fs::status(target / "top.txt").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  }

  // Declared before source_ so it is constructed first; source_'s initializer reads its path, and
  // swapping the two would read an unconstructed TempDir.
  TempDir scratch_;
  fs::path source_ = scratch_.path() / "source";
};

TEST_P(QVTaskArchiveTest, ExtractsGzipBzip2AndPlainArchives) {
  makeTree();
  // z, j and no letter select gzip, bzip2 and no compression; the flags also name the files, e.g.
  // archive-czf and target-czf.
  for (const std::string flags : {"-czf", "-cjf", "-cf"}) {
    SCOPED_TRACE(flags);
    const fs::path archive = scratch_.path() / ("archive" + flags);
    ASSERT_EQ(runProgram("/usr/bin/tar", {flags, archive.string(), "-C", source_.string(), "."}).status, 0);
    const fs::path target = scratch_.path() / ("target" + flags);
    fs::create_directory(target);
    EXPECT_EQ(unarchive(archive, target), 0);
    expectTree(target);
  }
}

TEST_P(QVTaskArchiveTest, RefusesBrokenArchivesWithoutExtractingAnything) {
  makeTree();
  const fs::path good = scratch_.path() / "good.tgz";
  ASSERT_EQ(runProgram("/usr/bin/tar", {"-czf", good.string(), "-C", source_.string(), "."}).status, 0);
  const std::string bytes = readFile(good);
  std::string flipped = bytes;
  // Flips bits in every seventh byte from offset 20 on, leaving the opening bytes so the file
  // still starts like gzip and the damage sits in the compressed data.
  for (size_t i = 20; i < flipped.size(); i += 7) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
  struct Case {
    std::string name;
    std::string bytes;
    bool failsWithEveryTool;
  };
  // Only the empty file has no required status, yet in every case the target must stay empty.
  const Case cases[] = {
      {"truncated", bytes.substr(0, bytes.size() / 2), true},
      {"corrupt", flipped, true},
      {"not an archive", "This is only text, nothing tar could read.\n", true},
      // bsdtar reads an empty file as an archive without members.
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = scratch_.path() / "broken";
    writeFile(archive, c.bytes);
    const fs::path target = scratch_.path() / "target";
    // Cleared each round so files from an earlier case cannot hide or fake a result.
    fs::remove_all(target);
    fs::create_directory(target);
    const int32_t status = unarchive(archive, target);
    if (c.failsWithEveryTool) {
      EXPECT_NE(status, 0);
    }
    // Even a failing archive leaves nothing behind, so nothing may be written before the archive
    // has proved readable.
    EXPECT_TRUE(isEmptyFolder(target));
  }
  const fs::path target = scratch_.path() / "target";
  // The target still exists from the loop, so this failure comes from the missing archive and not
  // from a missing target.
  EXPECT_NE(unarchive(scratch_.path() / "missing.tgz", target), 0);
}

TEST_P(QVTaskArchiveTest, RefusesMembersThatLeaveTheTarget) {
  const fs::path outside = scratch_.path() / "outside";
  // Two folders deep, so "../../outside" from the target reaches scratch/outside while
  // "../outside" lands in deep/outside, which each round also checks.
  const fs::path target = scratch_.path() / "deep" / "target";
  const TarMember ok{"ok.txt", Type::file, "fine"};
  struct Case {
    std::string name;
    std::vector<TarMember> members;
  };
  // In "link through a link", a/up points at the target itself, so b's a/up/../outside resolves to
  // deep/outside although as text it names the inside path a/outside; likewise d/e sits in the
  // target through d, and its ../outside leaves it.
  const std::vector<Case> cases = {
      {"parent path", {ok, {"../../outside", Type::file, "escaped"}}},
      {"parent inside a path", {ok, {"sub/../../../outside", Type::file, "escaped"}}},
      {"absolute path", {ok, {outside.string(), Type::file, "escaped"}}},
      {"absolute link", {{"evil", Type::symbolicLink, "", outside.string()}, ok}},
      {"climbing link", {{"sub/evil", Type::symbolicLink, "", "../../../outside"}, ok}},
      {"write through a link", {{"evil", Type::symbolicLink, "", "../../outside"}, {"evil/file", Type::file, "x"}}},
      // Each link alone stays inside; followed together they lead out.
      {"link through a link", {{"a/up", Type::symbolicLink, "", ".."}, {"b", Type::symbolicLink, "", "a/up/../outside"}}},
      {"link beneath a link", {{"d", Type::symbolicLink, "", "."}, {"d/e", Type::symbolicLink, "", "../outside"}}},
      {"climbing hard link", {{"h", Type::hardLink, "", "../../outside"}}},
      {"absolute hard link", {{"h", Type::hardLink, "", outside.string()}}},
      // A hard link to a symbolic link is that link again, in another folder.
      {"hard link to a link", {{"a/b/s", Type::symbolicLink, "", "../../outside"}, {"h", Type::hardLink, "", "a/b/s"}}},
      {"device", {{"null", Type::characterDevice}}},
  };
  // A known content, so any member written through to the outside file shows up as a change.
  writeFile(outside, "original");
  for (const Case& c : cases) {
    // Each case runs plain and gzipped, since the tool is called with different options per
    // compression.
    for (const std::string compressor : {"", "gzip"}) {
      SCOPED_TRACE(c.name + " " + compressor);
      fs::path archive = scratch_.path() / "hostile.tar";
      writeFile(archive, vantel::test::tarArchive(c.members));
      if (!compressor.empty()) archive = compressed(archive, compressor);
      // Removing deep wipes both the target and any deep/outside left by the previous round.
      fs::remove_all(scratch_.path() / "deep");
      fs::create_directories(target);
      EXPECT_EQ(unarchive(archive, target), QVTask::kArchiveRefused);
      EXPECT_TRUE(isEmptyFolder(target));
      EXPECT_EQ(readFile(outside), "original");
      EXPECT_FALSE(fs::exists(scratch_.path() / "deep" / "outside"));
    }
  }
}

TEST_P(QVTaskArchiveTest, AcceptsLinksAndNamesThatStayInside) {
  // sub/up points at ../..hidden, which from target/sub is target/..hidden, a file whose name
  // merely starts with two dots; names holding " -> ", the separator verbose tar listings print
  // between a link and its target, must pass too.
  const std::vector<TarMember> members = {
      {"./", Type::folder, "", "", 0755},
      {"./sub/", Type::folder, "", "", 0755},
      {"./sub/file", Type::file, "content"},
      {"./..hidden", Type::file, "dots"},
      {"sub/...", Type::file, "three dots"},
      {"a -> b", Type::file, "arrow in a name"},
      {"sub/up", Type::symbolicLink, "", "../..hidden"},
      {"down", Type::symbolicLink, "", "./sub/../sub/file"},
      {"here", Type::symbolicLink, "", "."},
      {"x -> y", Type::symbolicLink, "", "z -> w"},
      {"same", Type::hardLink, "", "./sub/file"},
      {"sub/again", Type::hardLink, "", "sub/up"},  // the link again, in a folder where it still leads inside
  };
  const fs::path archive = scratch_.path() / "fine.tar";
  writeFile(archive, vantel::test::tarArchive(members));
  const fs::path target = scratch_.path() / "target";
  fs::create_directory(target);
  ASSERT_EQ(unarchive(archive, target), 0);
  EXPECT_EQ(readFile(target / "sub" / "up"), "dots");
  EXPECT_EQ(readFile(target / "down"), "content");
  EXPECT_EQ(readFile(target / "same"), "content");
  EXPECT_EQ(readFile(target / "sub" / "again"), "dots");
  EXPECT_EQ(readFile(target / "sub" / "..."), "three dots");
  EXPECT_EQ(readFile(target / "a -> b"), "arrow in a name");
  EXPECT_EQ(fs::read_symlink(target / "x -> y"), "z -> w");
}

TEST_P(QVTaskArchiveTest, NeverRestoresOwnersOrSetIdModes) {
  // 06755 carries setuid and setgid, 07777 adds the sticky bit, and both claim owner 4321.
  const std::vector<TarMember> members = {
      {"setid", Type::file, "x", "", 06755, 4321},
      {"folder/", Type::folder, "", "", 07777, 4321},
  };
  const fs::path archive = scratch_.path() / "modes.tar";
  writeFile(archive, vantel::test::tarArchive(members));
  const fs::path target = scratch_.path() / "target";
  fs::create_directory(target);
  ASSERT_EQ(unarchive(archive, target), 0);
  for (const char* name : {"setid", "folder"}) {
    SCOPED_TRACE(name);
    struct stat info {};
    ASSERT_EQ(stat((target / name).c_str(), &info), 0);
    // No setuid, setgid or sticky bit may survive, and the owner must be the user running the
    // test, not 4321.
    EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID | S_ISVTX), 0u);
    EXPECT_EQ(info.st_uid, geteuid());
  }
}

TEST_P(QVTaskArchiveTest, RelativeArchivePathCountsFromTheCallersFolder) {
  makeTree();
  ASSERT_EQ(runProgram("/usr/bin/tar", {"-czf", (scratch_.path() / "a.tgz").string(), "-C", source_.string(), "."})
                .status,
            0);
  const fs::path target = scratch_.path() / "target";
  fs::create_directory(target);
  const fs::path previous = fs::current_path();
  fs::current_path(scratch_.path());
  // "a.tgz" exists only relative to scratch_, so success shows the path was resolved from the
  // caller's working folder.
  int32_t status = unarchive("a.tgz", target);
  // Restored before any check, so a failed expectation cannot leave later tests in this scratch
  // folder.
  fs::current_path(previous);
  EXPECT_EQ(status, 0);
  expectTree(target);
}

TEST_P(QVTaskArchiveTest, AMissingTargetFolderFails) {
  makeTree();
  const fs::path archive = scratch_.path() / "a.tgz";
  ASSERT_EQ(runProgram("/usr/bin/tar", {"-czf", archive.string(), "-C", source_.string(), "."}).status, 0);
  int32_t status = 0;
  std::string printed = vantel::test::captureStdout([&] { status = unarchive(archive, scratch_.path() / "none"); });
  EXPECT_EQ(status, QVTask::kLaunchFailed);
  // A failed call must not create the target folder either.
  EXPECT_FALSE(fs::exists(scratch_.path() / "none"));
}

INSTANTIATE_TEST_SUITE_P(Tools, QVTaskArchiveTest, testing::Values("/usr/bin/bsdtar", "/usr/bin/tar"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return fs::path(info.param).filename().string();
                         });

// A stand-in tool that records each call and lists an empty archive; each
// extraction answers the status written for its option.
class StandInTar {
 public:
  // The script appends its third argument, the option, to a calls file beside itself; options
  // starting with -t exit 0 with no output, like an empty archive, and any other exits with the
  // number stored in status<option>, or 0 if that file is absent.
  StandInTar() {
    writeFile(tool(), "#!/bin/sh\n"
                      "echo \"$3\" >> \"$(dirname \"$0\")/calls\"\n"
                      "case \"$3\" in -t*) exit 0;; esac\n"
                      "status=\"$(dirname \"$0\")/status$3\"\n"
                      "[ -f \"$status\" ] && exit \"$(cat \"$status\")\"\n"
                      "exit 0\n");
    fs::permissions(tool(), fs::perms::owner_all);
  }
  fs::path tool() const { return folder_.path() / "tar"; }
  // E.g. setStatus("-xzf", 2) writes status-xzf holding 2, which the script returns for -xzf.
  void setStatus(const std::string& option, int status) {
    writeFile(folder_.path() / ("status" + option), std::to_string(status));
  }
  std::string calls() const {
    return fs::exists(folder_.path() / "calls") ? readFile(folder_.path() / "calls") : "";
  }
  int32_t unarchive() const {
    return QVTask::unarchiveFile((folder_.path() / "a.tgz").string(), folder_.path().string(), tool().string());
  }

 private:
  TempDir folder_;
};

// Each compression gets a listing, a verbose listing and an extraction in that order; the next is
// tried only when extraction fails, and when all three fail the last status, 7 from -xf, is the
// answer.
TEST(QVTaskArchiveOrderTest, TriesGzipThenBzip2ThenPlainUntilOneSucceeds) {
  {
    StandInTar tar;
    EXPECT_EQ(tar.unarchive(), 0);
    EXPECT_EQ(tar.calls(), "-tzf\n-tvzf\n-xzf\n");
  }
  {
    StandInTar tar;
    tar.setStatus("-xzf", 2);
    EXPECT_EQ(tar.unarchive(), 0);
    EXPECT_EQ(tar.calls(), "-tzf\n-tvzf\n-xzf\n-tjf\n-tvjf\n-xjf\n");
  }
  {
    StandInTar tar;
    tar.setStatus("-xzf", 2);
    tar.setStatus("-xjf", 3);
    tar.setStatus("-xf", 7);
    EXPECT_EQ(tar.unarchive(), 7);
    EXPECT_EQ(tar.calls(), "-tzf\n-tvzf\n-xzf\n-tjf\n-tvjf\n-xjf\n-tf\n-tvf\n-xf\n");
  }
}

TEST(QVTaskArchiveOrderTest, AMissingToolAnswersMinus31) {
  TempDir folder;
  int32_t status = 0;
  vantel::test::captureStdout([&] {
    // The tool path names a file that does not exist, so nothing can be started.
    status = QVTask::unarchiveFile((folder.path() / "a.tgz").string(), folder.path().string(),
                                   (folder.path() / "no-tar").string());
  });
  EXPECT_EQ(status, QVTask::kLaunchFailed);
}

TEST(QVTaskArchiveOrderTest, TheSystemToolExtracts) {
  TempDir folder;
  writeFile(folder.path() / "a.tar", vantel::test::tarArchive({{"hello.txt", Type::file, "hello"}}));
  fs::create_directory(folder.path() / "out");
  // Without a tool argument, the default tool must extract a real plain archive.
  EXPECT_EQ(QVTask::unarchiveFile((folder.path() / "a.tar").string(), (folder.path() / "out").string()), 0);
  EXPECT_EQ(readFile(folder.path() / "out" / "hello.txt"), "hello");
}

}  // namespace
