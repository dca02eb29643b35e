// The generate command over the 300,000-page BenchStore (2,000 pages with
// VANTEL_BENCH_SMALL=1), run as the host runs it: the built program as a
// child process, `--generate --output DIR --quor-build-number 1012` (no
// prebuilt index is asked for). Next to it the floor, measured in the same
// run: the walk floor of the store (every refs row read once, every blob read
// and decoded once) plus a bare sqlite3 loop inserting the very `searchIndex`
// and `cache` rows the program wrote into the same schema, through prepared
// statements in one transaction.
//
// Prints the child's processor time (user and system) over the floor's
// (goal 2.0 or less), the child's peak resident size (goal 400 MB or less),
// the index's bytes per page key (goal 1.5 KB or less) and keys per second.
// The two take turns; ratios compare medians. Both write to a memory file
// system when there is one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <sqlite3.h>

#include "docset/QVDocsetFormat.h"
#include "fixtures/BenchStore.h"
#include "fixtures/TestPaths.h"

namespace fs = std::filesystem;
using vantel::test::BenchStore;

namespace {

struct IndexRows {
  std::vector<std::array<std::string, 3>> searchIndex;  // name, type, path
  struct Cache {
    std::string name, requestKey;
    std::optional<std::string> inheritance, usr;
    std::string alias;
  };
  std::vector<Cache> cache;
  uintmax_t indexBytes = 0;
};

// Sent between processes as it stands.
struct ChildRun {
  double cpuSeconds = 0;
  double wallSeconds = 0;
  long maxResidentKB = 0;
  int status = -1;
};

BenchStore& store() {
  static BenchStore made;
  return made;
}

std::vector<double> generateTimes, floorTimes;
std::vector<double> wallTimes;
long peakResidentKB = 0;
IndexRows written;

double wallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string lastLineOf(const fs::path& file) {
  std::string text = vantel::test::readFile(file);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
}

// The program in a child process, with this home folder, its output to a
// file.
ChildRun generate(const fs::path& output, const std::string& home) {
  const fs::path log = output.parent_path() / "generate.out";
  std::vector<std::string> args = {vantel::test::plainToolProgram().string(), "--generate", "--output", output.string(),
                                   "--quor-build-number", "1012"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = {"HOME=" + home};
  for (char** variable = environ; *variable; ++variable) {
    const std::string_view entry = *variable;
    if (!entry.starts_with("HOME=") && !entry.starts_with("DEVELOPER_DIR=")) environment.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ChildRun run;
  const double started = wallSeconds();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.wallSeconds = wallSeconds() - started;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  run.maxResidentKB = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Starts the program on behalf of this process. A child's peak resident
// size counts the memory of the process it was started from, up to its exec,
// so the program is started from a process forked before this one grew (the
// bench store and the rows read back take a gigabyte).
class Spawner {
 public:
  Spawner() {
    int requests[2], replies[2];
    if (pipe(requests) != 0 || pipe(replies) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(requests[1]);
      close(replies[0]);
      serve(requests[0], replies[1]);
      _exit(0);
    }
    close(requests[0]);
    close(replies[1]);
    requests_ = requests[1];
    replies_ = replies[0];
  }
  ~Spawner() {
    close(requests_);
    close(replies_);
    waitpid(pid_, nullptr, 0);
  }

  ChildRun run(const fs::path& output, const std::string& home) {
    const std::string request = output.string() + '\0' + home + '\n';
    if (write(requests_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return {};
    ChildRun reply;
    char* bytes = reinterpret_cast<char*>(&reply);
    for (size_t done = 0; done < sizeof reply;) {
      const ssize_t n = read(replies_, bytes + done, sizeof reply - done);
      if (n <= 0) return {};
      done += static_cast<size_t>(n);
    }
    return reply;
  }

 private:
  static void serve(int requests, int replies) {
    std::string pending;
    char chunk[4096];
    for (;;) {
      const size_t end = pending.find('\n');
      if (end == std::string::npos) {
        const ssize_t n = read(requests, chunk, sizeof chunk);
        if (n <= 0) return;
        pending.append(chunk, static_cast<size_t>(n));
        continue;
      }
      const std::string request = pending.substr(0, end);
      pending.erase(0, end + 1);
      const size_t separator = request.find('\0');
      const ChildRun reply = generate(request.substr(0, separator), request.substr(separator + 1));
      if (write(replies, &reply, sizeof reply) != static_cast<ssize_t>(sizeof reply)) return;
    }
  }

  pid_t pid_ = -1;
  int requests_ = -1;
  int replies_ = -1;
};

Spawner* spawner = nullptr;

std::optional<std::string> columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (!text) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

IndexRows readIndex(const fs::path& index) {
  IndexRows rows;
  rows.indexBytes = fs::file_size(index);
  sqlite3* db = nullptr;
  sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, type, path FROM searchIndex ORDER BY id", -1, &select, nullptr);
  while (sqlite3_step(select) == SQLITE_ROW) {
    rows.searchIndex.push_back(
        {columnText(select, 0).value_or(""), columnText(select, 1).value_or(""), columnText(select, 2).value_or("")});
  }
  sqlite3_finalize(select);
  sqlite3_prepare_v2(db, "SELECT name, request_key, inheritance, usr, request_key_alias FROM cache ORDER BY id", -1,
                     &select, nullptr);
  while (sqlite3_step(select) == SQLITE_ROW) {
    rows.cache.push_back({columnText(select, 0).value_or(""), columnText(select, 1).value_or(""),
                          columnText(select, 2), columnText(select, 3), columnText(select, 4).value_or("")});
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return rows;
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// The least a writer of the same index can do.
void bareInsert(const fs::path& index, const IndexRows& rows) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr);
  for (std::string_view statement : QVDocsetFormat::kSchemaStatements) {
    sqlite3_exec(db, std::string(statement).c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_stmt* cache = nullptr;
  sqlite3_prepare_v2(db, QVDocsetFormat::kInsertCacheSQL.data(), static_cast<int>(QVDocsetFormat::kInsertCacheSQL.size()),
                     &cache, nullptr);
  for (const IndexRows::Cache& row : rows.cache) {
    bindText(cache, 1, row.name);
    bindText(cache, 2, row.requestKey);
    if (row.inheritance) {
      sqlite3_bind_blob(cache, 3, row.inheritance->data(), static_cast<int>(row.inheritance->size()), SQLITE_STATIC);
    } else {
      sqlite3_bind_null(cache, 3);
    }
    if (row.usr) {
      bindText(cache, 4, *row.usr);
    } else {
      sqlite3_bind_null(cache, 4);
    }
    bindText(cache, 5, row.alias);
    sqlite3_step(cache);
    sqlite3_reset(cache);
  }
  sqlite3_finalize(cache);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, QVDocsetFormat::kInsertSearchIndexSQL.data(),
                     static_cast<int>(QVDocsetFormat::kInsertSearchIndexSQL.size()), &insert, nullptr);
  for (const auto& row : rows.searchIndex) {
    for (int i = 0; i < 3; ++i) bindText(insert, i + 1, row[static_cast<size_t>(i)]);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

void BM_Generate(benchmark::State& state) {
  for (auto _ : state) {
    vantel::test::TempDir dir;
    const ChildRun run = spawner->run(dir.path() / "out", std::getenv("HOME"));
    const std::string lastLine = lastLineOf(dir.path() / "generate.out");
    if (run.status != 0 || lastLine != "Progress: 100.0%. Label: Indexing...") {
      state.SkipWithError(("generate ended with status " + std::to_string(run.status) + ": " + lastLine).c_str());
      break;
    }
    state.SetIterationTime(run.cpuSeconds);
    generateTimes.push_back(run.cpuSeconds);
    wallTimes.push_back(run.wallSeconds);
    peakResidentKB = std::max(peakResidentKB, run.maxResidentKB);
    if (written.cache.empty()) {
      written = readIndex(dir.path() / "out/Apple_API_Reference.docset/Contents/Resources/docSet.dsidx");
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * store().pageCount()));
}

void BM_WalkAndBareInsert(benchmark::State& state) {
  for (auto _ : state) {
    vantel::test::TempDir dir;
    const double started = vantel::test::processCPUSeconds();
    size_t bytes = 0;
    store().forEachPage([&bytes](std::string_view, std::string_view page) { bytes += page.size(); });
    benchmark::DoNotOptimize(bytes);
    bareInsert(dir.path() / "docSet.dsidx", written);
    const double seconds = vantel::test::processCPUSeconds() - started;
    state.SetIterationTime(seconds);
    floorTimes.push_back(seconds);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * store().pageCount()));
}

// Program and floor take turns, so that a change in the machine's load
// between them shows in one pair only; the program comes first, since the
// floor inserts what it wrote.
constexpr int kPairs = 5;

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) setenv("TMPDIR", "/dev/shm", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Spawner programs;
  spawner = &programs;
  store();  // built once, outside every timing, after the spawner
  for (int pair = 0; pair < kPairs; ++pair) {
    benchmark::RegisterBenchmark("BM_Generate", BM_Generate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WalkAndBareInsert", BM_WalkAndBareInsert)
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  if (!generateTimes.empty() && generateTimes.size() == floorTimes.size()) {
    const double program = median(generateTimes), floor = median(floorTimes);
    std::vector<double> ratios;
    for (size_t i = 0; i < generateTimes.size(); ++i) ratios.push_back(generateTimes[i] / floorTimes[i]);
    const double keys = static_cast<double>(store().pageCount());
    std::printf("generate over %zu page keys (%zu searchIndex rows, %zu cache rows), median processor time: "
                "program %.2f s, floor %.2f s; ratio %.2fx, median of the %zu pairs' ratios %.2fx "
                "(goal 2.00x or less)\n",
                store().pageCount(), written.searchIndex.size(), written.cache.size(), program, floor,
                program / floor, ratios.size(), median(ratios));
    std::printf("peak resident size of the program %.1f MB (goal 400 MB or less); docSet.dsidx %.0f bytes per key "
                "(goal 1536 or less); %.0f keys per second (%.0f per processor second)\n",
                static_cast<double>(peakResidentKB) / 1024.0, static_cast<double>(written.indexBytes) / keys,
                keys / median(wallTimes), keys / program);
  }
  benchmark::Shutdown();
  return 0;
}
