// LZFSE streams made by the public reference encoder, listed with the
// digests of their originals in MANIFEST.tsv: every stream marked "ok" must
// decode to exactly its original, every one marked "failure" must be refused,
// and no cut-short copy of a good stream may be taken for a stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "fixtures/Sha256.h"
#include "fixtures/CorpusData.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVData.h"

namespace {

namespace fs = std::filesystem;

struct Vector {
  std::string name;
  std::string originalSize;
  std::string sha256;
  bool ok = false;
};

std::vector<Vector> readManifest(const fs::path& dir) {
  std::ifstream in(dir / "MANIFEST.tsv");
  std::vector<Vector> rows;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream cellStream(line);
    for (std::string cell; std::getline(cellStream, cell, '\t');) cells.push_back(cell);
    if (cells.size() < 9) continue;
    rows.push_back({cells[0], cells[2], cells[4], cells[8] == "ok"});
  }
  return rows;
}

class LZFSECorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto manifest = vantel::test::corpusData("lzfse/MANIFEST.tsv");
    if (!manifest) return;
    dir_ = manifest->parent_path();
    rows_ = readManifest(dir_);
    ASSERT_FALSE(rows_.empty());
  }
  fs::path dir_;
  std::vector<Vector> rows_;
};

TEST_F(LZFSECorpus, EveryVectorDecodesToItsOriginalOrIsRefused) {
  int good = 0, bad = 0;
  for (const Vector& row : rows_) {
    SCOPED_TRACE(row.name);
    const std::string stream = vantel::test::readFile(dir_ / row.name);
    const auto decoded = QVData::dataByDecompressingLZFSE(stream);
    if (row.ok) {
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(std::to_string(decoded->size()), row.originalSize);
      EXPECT_EQ(vantel::test::sha256Hex(*decoded), row.sha256);
      ++good;
    } else {
      EXPECT_FALSE(decoded.has_value());
      ++bad;
    }
  }
  EXPECT_GT(good, 0);
  EXPECT_GT(bad, 0);
}

// Every proper prefix of a good stream lacks at least its end marker; a
// stream with one byte flipped may still decode (a flipped literal) but must
// never make the decoder read or write out of bounds.
TEST_F(LZFSECorpus, CutShortAndDamagedStreamsNeverPass) {
  for (const char* name : {"text-3k.lzfse", "json-10k.lzfse", "json-100k.v1.lzfse", "multi-block.lzfse"}) {
    SCOPED_TRACE(name);
    const std::string stream = vantel::test::readFile(dir_ / name);
    ASSERT_TRUE(QVData::dataByDecompressingLZFSE(stream).has_value());
    const std::size_t step = stream.size() > 4000 ? 7 : 1;
    for (std::size_t cut = 0; cut < stream.size(); cut += step)
      EXPECT_FALSE(QVData::dataByDecompressingLZFSE(std::string_view(stream).substr(0, cut)).has_value()) << cut;
    for (std::size_t at = 0; at < stream.size(); at += step) {
      std::string damaged = stream;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
      (void)QVData::dataByDecompressingLZFSE(damaged);
    }
  }
}

}  // namespace
