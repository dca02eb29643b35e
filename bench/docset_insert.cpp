// Index rows inserted through the docset writer (name rules, the store run's
// duplicate set, the wrapper's cached statement) next to the floor: the same
// rows through one prepared statement in one transaction by a bare sqlite3
// loop. Prints writer time / floor time; the goal is 1.3 or less.
// Both write to a memory file system when there is one: the bytes that reach
// the disk are the same for both, and a shared disk's flush times would only
// drown the difference being measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "docset/QVDocsetFormat.h"
#include "docset/QVDocsetWriter.h"
#include "fixtures/TestPaths.h"

namespace {

struct Row {
  std::string name, type, path;
};

size_t rowCount() {
  const char* small = std::getenv("VANTEL_BENCH_SMALL");
  return small && *small && *small != '0' ? 3000 : 300000;
}

// Names, types and entry paths shaped like a store run's: a few thousand
// types with their members, Swift and Objective-C rows.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = [] {
    static const char* types[] = {"Method", "Property", "Class", "Struct", "Enum", "Constant", "Function", "Protocol"};
    std::vector<Row> result;
    size_t count = rowCount();
    result.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      std::string parent = "Type" + std::to_string(i / 40);
      std::string name = (i % 3 == 0 ? "init(frame:options:)" : "memberNamed") + std::to_string(i);
      std::string key = "ls/documentation/framework" + std::to_string(i % 97) + "/" + parent + "/" + name;
      std::string path = QVDocsetFormat::entryPath(QVDocsetFormat::requestKeyEntryBase(key), i % 2 == 0,
                                                   "Framework." + parent, name);
      result.push_back({std::move(name), types[i % 8], std::move(path)});
    }
    return result;
  }();
  return table;
}

double writerBest = std::numeric_limits<double>::infinity();
double floorBest = std::numeric_limits<double>::infinity();

using Clock = std::chrono::steady_clock;

void BM_WriterInsert(benchmark::State& state) {
  const std::vector<Row>& table = rows();
  for (auto _ : state) {
    vantel::test::TempDir dir;
    QVDocsetWriter writer(QVDocsetWriter::Kind::Store, (dir.path() / "Bench.docset").string());
    writer.prepareFolder((dir.path() / "no-tool" / "Vantel").string());
    writer.initDB();
    auto start = Clock::now();
    for (const Row& row : table) writer.insertName(row.name, row.type, row.path);
    writer.closeDB();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    writerBest = std::min(writerBest, seconds);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * table.size()));
}

void BM_BareSqliteInsert(benchmark::State& state) {
  const std::vector<Row>& table = rows();
  for (auto _ : state) {
    vantel::test::TempDir dir;
    std::string path = (dir.path() / "docSet.dsidx").string();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr);
    for (std::string_view statement : QVDocsetFormat::kSchemaStatements) {
      sqlite3_exec(db, std::string(statement).c_str(), nullptr, nullptr, nullptr);
    }
    auto start = Clock::now();
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, QVDocsetFormat::kInsertSearchIndexSQL.data(),
                       static_cast<int>(QVDocsetFormat::kInsertSearchIndexSQL.size()), &insert, nullptr);
    for (const Row& row : table) {
      sqlite3_bind_text(insert, 1, row.name.data(), static_cast<int>(row.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, row.type.data(), static_cast<int>(row.type.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, row.path.data(), static_cast<int>(row.path.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    floorBest = std::min(floorBest, seconds);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * table.size()));
}

BENCHMARK(BM_BareSqliteInsert)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterInsert)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) setenv("TMPDIR", "/dev/shm", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  rows();  // built once, outside every timing
  benchmark::RunSpecifiedBenchmarks();
  if (writerBest < std::numeric_limits<double>::infinity() && floorBest < std::numeric_limits<double>::infinity()) {
    std::printf("insert of %zu rows: writer %.1f ms, floor %.1f ms, ratio %.2fx (goal 1.30x or less)\n", rows().size(),
                writerBest * 1e3, floorBest * 1e3, writerBest / floorBest);
  }
  benchmark::Shutdown();
  return 0;
}
