// The DocC indexer over a copy of the largest real archive (auth0-swift, 825
// pages) next to the floor measured in the same run: every page file read
// and parsed once, plus a bare sqlite3 loop inserting the same rows into the
// same schema through one prepared statement in one transaction. Prints
// indexer time / floor time; the goal is 1.5 or less.
//
// The indexer runs as generate-docc runs it, except that the program it
// would copy into the docset is left out (the settings name a program that
// is not there): that copy is the same few megabytes whatever the archive
// holds, and it would only drown the indexing being measured. Times are
// processor time of the indexing thread; the ratio compares the medians.
// Both write to a memory file system when there is one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "docset/QVDocCIndexer.h"
#include "docset/QVDocsetFormat.h"
#include "fixtures/BenchStore.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVCommandLineParser.h"

namespace fs = std::filesystem;

namespace {

struct Row {
  std::string name, type, path;
};

struct Corpus {
  vantel::test::TempDir dir;
  fs::path archive;
  std::vector<fs::path> pageFiles;
  std::vector<Row> rows;  // what the indexer writes, read back once
};

// auth0-swift, or the bundled sample for the smoke run and where the
// third-party data is missing.
fs::path sourceArchive() {
  const char* small = std::getenv("VANTEL_BENCH_SMALL");
  std::optional<fs::path> shared = vantel::test::sharedDataDir();
  if ((small && *small && *small != '0') || !shared || !fs::is_directory(*shared / "docc/auth0-swift")) {
    return vantel::test::sourceDir() / "samples/Shapes.doccarchive";
  }
  return *shared / "docc/auth0-swift";
}

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void runIndexer(const Corpus& corpus) {
  QVDocCIndexer indexer;
  indexer.setWorkingDir(corpus.archive.string());
  indexer.startIndexing();
}

Corpus& corpus() {
  static Corpus made;
  static bool ready = [](Corpus* c) {
    c->archive = c->dir.path() / "Bench.doccarchive";
    fs::copy(sourceArchive(), c->archive, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(c->archive / "data/documentation")) {
      if (entry.is_regular_file() && entry.path().extension() == ".json") c->pageFiles.push_back(entry.path());
    }
    std::sort(c->pageFiles.begin(), c->pageFiles.end());
    QVCommandLineParser& settings = QVCommandLineParser::sharedParser();
    settings.setOwnPath((c->dir.path() / "no-program" / "Vantel").string());
    settings.setQuorBuildNumber(1107);
    runIndexer(*c);
    sqlite3* db = nullptr;
    std::string index = (c->archive / "Bench.docset/Contents/Resources/docSet.dsidx").string();
    sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, type, path FROM searchIndex ORDER BY id", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
      auto text = [select](int column) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, column))); };
      c->rows.push_back({text(0), text(1), text(2)});
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return true;
  }(&made);
  (void)ready;
  return made;
}

std::vector<double> indexerTimes, floorTimes;

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  size_t n = times.size();
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

void BM_DocCIndexer(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    double start = cpuSeconds();
    runIndexer(c);
    double seconds = cpuSeconds() - start;
    state.SetIterationTime(seconds);
    indexerTimes.push_back(seconds);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.pageFiles.size()));
}

void BM_ParseAndBareInsert(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    vantel::test::TempDir dir;
    std::string path = (dir.path() / "docSet.dsidx").string();
    double start = cpuSeconds();
    size_t parsed = 0;
    for (const fs::path& file : c.pageFiles) {
      nlohmann::json page = nlohmann::json::parse(vantel::test::wholeFile(file), nullptr, false);
      parsed += page.is_object();
    }
    benchmark::DoNotOptimize(parsed);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr);
    for (std::string_view statement : QVDocsetFormat::kSchemaStatements) {
      sqlite3_exec(db, std::string(statement).c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, QVDocsetFormat::kInsertSearchIndexSQL.data(),
                       static_cast<int>(QVDocsetFormat::kInsertSearchIndexSQL.size()), &insert, nullptr);
    for (const Row& row : c.rows) {
      sqlite3_bind_text(insert, 1, row.name.data(), static_cast<int>(row.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, row.type.data(), static_cast<int>(row.type.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, row.path.data(), static_cast<int>(row.path.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    double seconds = cpuSeconds() - start;
    state.SetIterationTime(seconds);
    floorTimes.push_back(seconds);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.pageFiles.size()));
}

BENCHMARK(BM_ParseAndBareInsert)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocCIndexer)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) setenv("TMPDIR", "/dev/shm", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corpus();  // copied and indexed once, outside every timing
  benchmark::RunSpecifiedBenchmarks();
  if (!indexerTimes.empty() && !floorTimes.empty()) {
    double indexer = median(indexerTimes), floor = median(floorTimes);
    std::printf("DocC archive of %zu pages, %zu rows, median processor time: indexer %.1f ms, floor %.1f ms, "
                "ratio %.2fx (goal 1.50x or less)\n",
                corpus().pageFiles.size(), corpus().rows.size(), indexer * 1e3, floor * 1e3, indexer / floor);
  }
  benchmark::Shutdown();
  return 0;
}
