// Identifier lookups as a program inside a docset makes them: a store of
// 300,000 pages copied beside the program with the lookup indexes added, and
// the docset index with a row for every page. Every page the renderers
// write asks several of these, and the self-test asks them for every page.
//
//   Uncached/<kind>  hits on new keys, each a query (goal: 100,000 a second)
//   Miss/<kind>      keys that are nowhere; queries_per_second counts the
//                    queries they take (a name tries the alternate
//                    spellings, a reference path the numbered-name fallback)
//   Cached/<kind>    the same keys again, answered from the caches
//
// VANTEL_BENCH_SMALL=1 builds a small store for a smoke run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "docstore/QVXcodeHelper.h"
#include "fixtures/FixtureDocset.h"
#include "fixtures/FixtureStore.h"
#include "fixtures/TestPaths.h"
#include "foundation/QVCommandLineParser.h"

namespace fs = std::filesystem;
using namespace vantel::test;

namespace {

bool small() {
  const char* value = std::getenv("VANTEL_BENCH_SMALL");
  return value && *value && std::string(value) != "0";
}

struct Fixture {
  TempDir dir;
  DocsetLayout docset;
  std::optional<FixtureStore> store;
  std::vector<StoreRecord> pages;
  std::vector<DocsetCacheRow> rows;  // rows[i] belongs to pages[i]
  std::vector<size_t> usrs;          // one page of each symbol
  std::vector<size_t> topics;        // one page of each topic

  Fixture() {
    docset.dir = dir.path() / "Apple_API_Reference.docset";
    StoreOptions options;
    options.topics = small() ? 1000 : 150000;  // both languages: twice as many pages
    options.compression = StoreCompression::None;  // no lookup reads a blob
    options.pagesPerBlob = 64;
    options.blobs = BlobPlacement::Files;
    options.images = 0;
    options.fileImage = false;
    options.keepBytes = false;
    store = writeStoreFolder(docset.documentsDir(), options);
    for (const StoreRecord& record : store->records()) {
      if (!record.isImage()) pages.push_back(record);
    }
    rows = docsetRowsForStore(*store);
    writeDocsetIndex(docset.indexPath(), rows);
    QVCommandLineParser::sharedParser().setOwnPath(docset.programPath().string());
    QVXcodeHelper().addIndexesToDatabasesAtPath(docset.documentsDir().string());
    // Both languages of a topic share its topic id and USR.
    for (size_t i = 0; i < pages.size(); ++i) {
      if (i > 0 && pages[i].topicId == pages[i - 1].topicId) continue;
      topics.push_back(i);
      if (rows[i].usr) usrs.push_back(i);
    }
    std::printf("Store of %zu pages and its docset index, built in %.2f s\n", pages.size(), store->buildSeconds());
  }
};

// Built on first use, removed at the end of the program.
Fixture& fixture() {
  static Fixture built;
  return built;
}

// `subjects` in an order of their own, so that neighbouring lookups do not
// share pages of the files.
std::vector<size_t> shuffled(std::vector<size_t> subjects) {
  std::shuffle(subjects.begin(), subjects.end(), std::mt19937(20260101));
  return subjects;
}

std::vector<size_t> allPages() {
  std::vector<size_t> all(fixture().pages.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

// Statements run by the helper's connections.
struct QueryCounter {
  int64_t count = 0;
  static int onStatement(unsigned, void* context, void*, void*) {
    ++static_cast<QueryCounter*>(context)->count;
    return 0;
  }
  void watch(QVDatabase* db) {
    if (db) sqlite3_trace_v2(db->handle(), SQLITE_TRACE_STMT, &QueryCounter::onStatement, this);
  }
};

// A helper of a new run with its databases open and its flags probed, so
// that the timed lookups pay for nothing but themselves; `counter` counts
// its queries from then on.
std::unique_ptr<QVXcodeHelper> newRun(QueryCounter& counter) {
  auto helper = std::make_unique<QVXcodeHelper>();
  helper->initDocsetDB();
  helper->isXcode9();
  helper->requestKeyForUSR("");
  helper->requestKeyForRequestKeyAlias("");
  counter.watch(helper->docsetDB());
  counter.watch(helper->mapDB());
  counter.watch(helper->cacheDB());
  return helper;
}

// One lookup for page i (or, for misses, for the i-th absent key); true when found.
using Lookup = std::function<bool(QVXcodeHelper&, size_t)>;

struct Kind {
  const char* name;
  std::function<std::vector<size_t>()> subjects;  // the pages the hits ask for
  Lookup hit;
  Lookup miss;
};

std::string absent(const char* prefix, size_t i) { return prefix + std::to_string(i); }

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"Name", allPages,
       [](QVXcodeHelper& h, size_t i) { return h.nameForRequestKey(*fixture().rows[i].requestKey).has_value(); },
       [](QVXcodeHelper& h, size_t i) { return h.nameForRequestKey(absent("ls/documentation/absent/", i)).has_value(); }},
      {"Inheritance", allPages,
       [](QVXcodeHelper& h, size_t i) { return h.inheritancesForRequestKey(*fixture().rows[i].requestKey) != nullptr; },
       [](QVXcodeHelper& h, size_t i) { return h.inheritancesForRequestKey(absent("ls/absent/", i)) != nullptr; }},
      {"USR", [] { return fixture().usrs; },
       [](QVXcodeHelper& h, size_t i) { return h.requestKeyForUSR(*fixture().rows[i].usr).has_value(); },
       [](QVXcodeHelper& h, size_t i) { return h.requestKeyForUSR(absent("s:absent", i)).has_value(); }},
      {"AliasOfKey", allPages,
       [](QVXcodeHelper& h, size_t i) { return h.aliasRequestKeyForRequestKey(*fixture().rows[i].requestKey).has_value(); },
       [](QVXcodeHelper& h, size_t i) { return h.aliasRequestKeyForRequestKey(absent("ls/absent/", i)).has_value(); }},
      {"KeyOfAlias", allPages,  // never cached: every lookup queries
       [](QVXcodeHelper& h, size_t i) { return h.requestKeyForRequestKeyAlias(fixture().pages[i].key).has_value(); },
       [](QVXcodeHelper& h, size_t i) { return h.requestKeyForRequestKeyAlias(absent("absent", i)).has_value(); }},
      {"TopicId", allPages,
       [](QVXcodeHelper& h, size_t i) {
         const StoreRecord& page = fixture().pages[i];
         return h.requestKeyForTopicId(page.topicId, page.language).has_value();
       },
       [](QVXcodeHelper& h, size_t i) { return h.requestKeyForTopicId(absent("9", i), "swift").has_value(); }},
      {"TopicIdAny", [] { return fixture().topics; },
       [](QVXcodeHelper& h, size_t i) { return h.requestKeyForTopicId(fixture().pages[i].topicId, "any").has_value(); },
       [](QVXcodeHelper& h, size_t i) { return h.requestKeyForTopicId(absent("9", i), "any").has_value(); }},
      {"ReferencePath", allPages,
       [](QVXcodeHelper& h, size_t i) {
         const StoreRecord& page = fixture().pages[i];
         return h.requestKeyForReferencePath(page.referencePath, page.language).has_value();
       },
       [](QVXcodeHelper& h, size_t i) { return h.requestKeyForReferencePath(absent("absent/x", i), "swift").has_value(); }},
  };
  return all;
}

void finish(benchmark::State& state, int64_t wrong, const QueryCounter& counter) {
  state.SetItemsProcessed(state.iterations());
  state.counters["queries_per_second"] =
      benchmark::Counter(static_cast<double>(counter.count), benchmark::Counter::kIsRate);
  if (wrong) state.SkipWithError((std::to_string(wrong) + " lookups gave the wrong answer").c_str());
}

// Each subject once per run, in shuffled order; a new run when all are asked.
void uncached(benchmark::State& state, const Kind& kind) {
  const std::vector<size_t> order = shuffled(kind.subjects());
  QueryCounter counter;
  auto helper = newRun(counter);
  size_t next = 0;
  int64_t wrong = 0;
  for (auto _ : state) {
    if (next == order.size()) {
      state.PauseTiming();
      helper = newRun(counter);
      next = 0;
      state.ResumeTiming();
    }
    if (!kind.hit(*helper, order[next++])) ++wrong;
  }
  finish(state, wrong, counter);
}

void misses(benchmark::State& state, const Kind& kind) {
  fixture();
  QueryCounter counter;
  auto helper = newRun(counter);
  size_t next = 0;
  int64_t wrong = 0;
  for (auto _ : state) {
    if (kind.miss(*helper, next++)) ++wrong;
  }
  finish(state, wrong, counter);
}

// The first 10,000 subjects of the shuffled order, asked once before timing.
void cached(benchmark::State& state, const Kind& kind) {
  const std::vector<size_t> order = shuffled(kind.subjects());
  QueryCounter counter;
  auto helper = newRun(counter);
  const size_t warm = std::min<size_t>(10000, order.size());
  for (size_t i = 0; i < warm; ++i) kind.hit(*helper, order[i]);
  counter.count = 0;  // the warming queries
  size_t next = 0;
  int64_t wrong = 0;
  for (auto _ : state) {
    if (!kind.hit(*helper, order[next])) ++wrong;
    if (++next == warm) next = 0;
  }
  // Only the one lookup that is never cached may query.
  finish(state, wrong, counter);
}

const bool registered = [] {
  for (const Kind& kind : kinds()) {
    benchmark::RegisterBenchmark((std::string("Uncached/") + kind.name).c_str(),
                                 [&kind](benchmark::State& state) { uncached(state, kind); });
  }
  for (const Kind& kind : kinds()) {
    benchmark::RegisterBenchmark((std::string("Miss/") + kind.name).c_str(),
                                 [&kind](benchmark::State& state) { misses(state, kind); });
  }
  for (const Kind& kind : kinds()) {
    benchmark::RegisterBenchmark((std::string("Cached/") + kind.name).c_str(),
                                 [&kind](benchmark::State& state) { cached(state, kind); });
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
