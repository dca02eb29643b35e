// Corpus tests on a copy of the third-party data that lacks one piece: every
// test that needs the piece fails, naming its path, rather than passing over
// less data; so does every test when VANTEL_SHARED_DATA names no folder. The
// copy is a folder of symbolic links to the data's pieces; the corpus test
// programs (this one and those beside it) run as children with
// VANTEL_SHARED_DATA naming it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/CorpusData.h"
#include "fixtures/TestPaths.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

// Mirrors `from` into `to` as links to its entries, leaving out `missing`
// (relative to `from`); the folders on the way to it are made, not linked.
void linkAllBut(const fs::path& from, const fs::path& to, const fs::path& missing) {
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const fs::path name = entry.path().filename();
    if (name == *missing.begin()) {
      const fs::path rest = missing.lexically_relative(name);
      if (rest != ".") linkAllBut(entry.path(), to / name, rest);
      continue;
    }
    fs::create_symlink(entry.path(), to / name);
  }
}

// The corpus test programs are built side by side.
fs::path corpusProgram(const std::string& name) { return fs::read_symlink("/proc/self/exe").parent_path() / name; }

// The tests a program ran, each with what it printed from its start line on.
std::vector<std::pair<std::string, std::string>> testsRun(const std::string& out) {
  constexpr std::string_view kRun = "[ RUN      ] ";
  std::vector<std::pair<std::string, std::string>> tests;
  for (size_t at = out.find(kRun); at != std::string::npos;) {
    const size_t nameEnd = out.find('\n', at);
    const size_t next = out.find(kRun, nameEnd);
    tests.emplace_back(out.substr(at + kRun.size(), nameEnd - at - kRun.size()), out.substr(at, next - at));
    at = next;
  }
  return tests;
}

struct Needing {
  const char* program;
  const char* tests;  // a filter of the program's tests that need the piece
};

// The corpus programs' tests that need a piece of the data, run where it lacks.
class PartialCorpusData : public testing::Test {
 protected:
  // Without the data the tests are skipped here.
  void SetUp() override {
    if (const std::optional<fs::path> found = corpusData()) data_ = *found;
  }

  // A copy of the data without `missing` (relative to the data folder), and
  // the failure that names it.
  fs::path copyWithout(const fs::path& missing, std::string& lacking) const {
    const fs::path copy = temp_.path() / "data";
    linkAllBut(data_, copy, missing);
    lacking = "the third-party data lacks " + (fs::canonical(copy) / missing).string();
    return copy;
  }

  // Runs the tests of each entry with VANTEL_SHARED_DATA=`data`: each one
  // runs, fails, and prints `problem`.
  static void expectEachFailsSaying(const fs::path& data, const std::string& problem,
                                    const std::vector<Needing>& needing) {
    for (const Needing& entry : needing) {
      SCOPED_TRACE(std::string(entry.program) + " " + entry.tests);
      const RunResult run = runProgram(corpusProgram(entry.program).string(),
                                       {std::string("--gtest_filter=") + entry.tests, "--gtest_color=no"},
                                       {"VANTEL_SHARED_DATA=" + data.string()});
      EXPECT_EQ(run.status, 1) << run.out;
      const auto tests = testsRun(run.out);
      EXPECT_FALSE(tests.empty()) << run.out;
      for (const auto& [test, printed] : tests) {
        EXPECT_NE(printed.find("[  FAILED  ] " + test), std::string::npos) << printed;
        EXPECT_NE(printed.find(problem), std::string::npos) << printed;
      }
    }
  }

  fs::path data_;
  TempDir temp_;
};

TEST_F(PartialCorpusData, WithoutOneArchiveEveryTestOfItFailsNamingIt) {
  std::string lacking;
  const fs::path copy = copyWithout("docc/deeplink", lacking);
  // Tests of every archive, and tests of that one by name.
  expectEachFailsSaying(
      copy, lacking,
      {{"test_foundation_corpus", "ImageCorpus.*:TitleCorpus.*:PageJSONCorpus.*"},
       {"test_docstore_corpus", "PageJSONCorpus.*"},
       {"test_render_corpus",
        "ClassicRenderJSONCorpus.*:RenderNodeCorpus.*:RenderNodeMediaCorpus.*:RenderNodePageCorpus.EveryPage*:"
        "SharedArchives/EveryDocCPage.*/deeplink"},
       {"test_docset_corpus", "DocCArchivesCorpus.*:StoreIndexerCorpus.*:PackageFromGitCorpus.*"},
       {"test_maintenance_corpus", "TesterCorpus.*"}});
  // The copy itself serves a test that does not need the archive.
  const RunResult other =
      runProgram(corpusProgram("test_render_corpus").string(),
                 {"--gtest_filter=RenderNodePageCorpus.AClassOfBothLanguagesLinksEachToTheOther"},
                 {"VANTEL_SHARED_DATA=" + copy.string()});
  EXPECT_EQ(other.status, 0) << other.out;
  EXPECT_NE(other.out.find("[  PASSED  ] 1 test"), std::string::npos) << other.out;
}

TEST_F(PartialCorpusData, WithoutTheCompressionVectorsTheirTestsFailNamingThem) {
  std::string lacking;
  const fs::path copy = copyWithout("lzfse", lacking);
  expectEachFailsSaying(copy, lacking, {{"test_foundation_corpus", "LZFSECorpus.*"}});
}

TEST_F(PartialCorpusData, ASharedDataVariableThatNamesNoFolderFailsNamingIt) {
  const fs::path absent = temp_.path() / "no-such-data";
  expectEachFailsSaying(absent, "VANTEL_SHARED_DATA names no folder: " + absent.string(),
                        {{"test_foundation_corpus", "LZFSECorpus.*:ImageCorpus.*"}});
}

}  // namespace
