// Index rows inserted through the docset writer (name rules, the store run's
// duplicate set, the wrapper's cached statement) next to the floor: the same
// rows through one prepared statement in one transaction by a bare sqlite3
// loop. Prints writer time / floor time; the goal is 1.3 or less.
// Times are processor time of the inserting thread, and the ratio compares
// the medians. Both write to a memory file system when there is one: the bytes that reach
// the disk are the same for both, and a shared disk's flush times would only
// drown the difference being measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// Seconds of this thread's processor time: the insert work alone, without
// the waits of a machine that other jobs share.
double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<double> writerTimes, floorTimes;

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  size_t n = times.size();
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

void BM_WriterInsert(benchmark::State& state) {
  const std::vector<Row>& table = rows();
  for (auto _ : state) {
    vantel::test::TempDir dir;
    QVDocsetWriter writer(QVDocsetWriter::Kind::Store, (dir.path() / "Bench.docset").string());
    writer.prepareFolder((dir.path() / "no-tool" / "Vantel").string());
    writer.initDB();
    double start = cpuSeconds();
    for (const Row& row : table) writer.insertName(row.name, row.type, row.path);
    writer.closeDB();
    double seconds = cpuSeconds() - start;
    state.SetIterationTime(seconds);
    writerTimes.push_back(seconds);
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
    double start = cpuSeconds();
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
    double seconds = cpuSeconds() - start;
    state.SetIterationTime(seconds);
    floorTimes.push_back(seconds);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * table.size()));
}

BENCHMARK(BM_BareSqliteInsert)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterInsert)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) setenv("TMPDIR", "/dev/shm", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  rows();  // built once, outside every timing
  benchmark::RunSpecifiedBenchmarks();
  if (!writerTimes.empty() && !floorTimes.empty()) {
    double writer = median(writerTimes), floor = median(floorTimes);
    std::printf("insert of %zu rows, median processor time: writer %.1f ms, floor %.1f ms, ratio %.2fx (goal 1.30x or less)\n",
                rows().size(), writer * 1e3, floor * 1e3, writer / floor);
  }
  benchmark::Shutdown();
  return 0;
}
