// The store's content fetch over a cache.db written from the input: blobs
// inline or in the fs folder (or missing), compressed or not, with LZFSE or
// brotli as the store's version says, and page rows pointing anywhere into
// them. Every page answers exactly the bytes a plain reading of the rows
// gives (its slice of the decoded blob, or nothing when the blob cannot be
// had or the slice leaves it), whichever order pages are asked in, with the
// blob index there or not, and after the cache is emptied.
#include <brotli/encode.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVData.h"
#include "foundation/QVDatabase.h"

namespace fs = std::filesystem;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// One store of each codec and layout, written again for every input.
struct Store {
  std::string xcodePath;
  std::string docsPath;
  std::unique_ptr<QVDatabase> writer;
};

Store makeStore(const fs::path& base, bool brotli, bool refsLayout) {
  const fs::path xcode = base / (std::string(brotli ? "brotli" : "lzfse") + (refsLayout ? "-refs" : "-response")) /
                         "Xcode.app";
  const fs::path root = QVXcodeHelper::storeRootForXcodePath(xcode.string());
  fs::create_directories(root / "external" / "fs");
  std::ofstream(root / "version.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>SourceVersion</key><string>1</string><key>BuildVersion</key><string>2</string>"
         "<key>CFBundleVersion</key><string>"
      << (brotli ? "20008" : "20000") << "</string></dict></plist>\n";
  Store store{xcode.string(), (root / "external").string(), nullptr};
  store.writer = QVDatabase::open((root / "external" / "cache.db").string(), QVDatabase::Mode::ReadWriteCreate);
  check(store.writer != nullptr);
  check(store.writer->executeStatements("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"));
  check(store.writer->executeStatements(
      refsLayout ? "CREATE TABLE refs (uuid TEXT, data_id INTEGER, offset INTEGER, length INTEGER);"
                   "CREATE TABLE data (row_id INTEGER PRIMARY KEY, is_compressed INTEGER, data BLOB);"
                 : "CREATE TABLE response (request_key TEXT, response_data BLOB, uncompressed_size INTEGER);"));
  return store;
}

Store& storeFor(bool brotli, bool refsLayout) {
  static Store* stores = [] {
    // Memory-backed when the machine has it: every input writes the store.
    std::string pattern = std::string(fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + "/fuzz_store_blobs.XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr);
    static std::string folder = pattern;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(folder, ec);
    });
    auto* made = new Store[4];
    for (int i = 0; i < 4; ++i) made[i] = makeStore(pattern, i & 1, i & 2);
    return made;
  }();
  return stores[(brotli ? 1 : 0) + (refsLayout ? 2 : 0)];
}

// A raw-block LZFSE stream, which every decoder reads.
std::string lzfseStream(const std::string& bytes) {
  std::string out = "bvx-";
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((bytes.size() >> shift) & 0xFF);
  return out + bytes + "bvx$";
}

std::string brotliStream(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  size_t size = out.size();
  check(BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                              reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

struct Blob {
  int64_t id = 0;
  bool compressed = false;
  enum Where { Inline, File, Missing } where = Inline;
  std::string stored;
};

struct Ref {
  std::string key;
  int64_t dataId = 0, offset = 0, length = 0;
  std::string stored;        // response layout: the row's own data
  bool compressed = false;   // response layout
};

int64_t someOffset(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: return input.ConsumeIntegralInRange<int64_t>(0, 64);
    case 1: return input.ConsumeIntegralInRange<int64_t>(-2, 2);
    case 2: return input.ConsumeIntegral<int64_t>();
    default: return INT64_MAX - input.ConsumeIntegralInRange<int64_t>(0, 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool brotli = input.ConsumeBool();
  const bool refsLayout = input.ConsumeBool();
  const bool blobIndex = input.ConsumeBool();
  Store& store = storeFor(brotli, refsLayout);
  auto encode = [&](const std::string& bytes) { return brotli ? brotliStream(bytes) : lzfseStream(bytes); };
  auto decode = [&](const std::string& bytes) {
    return brotli ? QVData::decompressBrotli(bytes) : QVData::dataByDecompressingLZFSE(bytes);
  };
  // What the fuzzer writes is mostly well-formed, so that slices are tried
  // on real blobs; the rest is left as the input has it.
  auto content = [&](bool compressed) {
    std::string bytes = input.ConsumeRandomLengthString(96);
    return compressed && input.ConsumeIntegralInRange(0, 3) != 0 ? encode(bytes) : bytes;
  };

  QVDatabase& db = *store.writer;
  check(db.beginExclusiveTransaction());
  const fs::path blobFolder = fs::path(store.docsPath) / "fs";
  for (int64_t id = 1; id <= 6; ++id) unlink((blobFolder / std::to_string(id)).c_str());

  std::map<int64_t, Blob> blobs;
  std::vector<Ref> refs;
  if (refsLayout) {
    check(db.executeStatements("DELETE FROM refs; DELETE FROM data; DROP INDEX IF EXISTS refs_data_id;"));
    if (blobIndex) check(db.executeStatements("CREATE INDEX refs_data_id ON refs (data_id);"));
    const int blobCount = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < blobCount; ++i) {
      Blob blob;
      blob.id = input.ConsumeIntegralInRange<int64_t>(1, 6);
      blob.compressed = input.ConsumeBool();
      blob.where = static_cast<Blob::Where>(input.ConsumeIntegralInRange(0, 2));
      blob.stored = content(blob.compressed);
      if (blobs.contains(blob.id)) continue;
      if (blob.where == Blob::File) {
        std::ofstream(blobFolder / std::to_string(blob.id), std::ios::binary) << blob.stored;
      }
      // A blob in the fs folder has no bytes in its row; one that is
      // missing has neither.
      const std::string inlineBytes = blob.where == Blob::Inline ? blob.stored : "";
      check(db.executeUpdate("INSERT INTO data (row_id, is_compressed, data) VALUES (?, ?, ?)",
                             {blob.id, int64_t{blob.compressed}, QVBlob{inlineBytes}}));
      blobs.emplace(blob.id, std::move(blob));
    }
    const int refCount = input.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < refCount; ++i) {
      Ref ref{"k" + std::to_string(i), input.ConsumeIntegralInRange<int64_t>(0, 7), someOffset(input),
              someOffset(input), "", false};
      check(db.executeUpdate("INSERT INTO refs (uuid, data_id, offset, length) VALUES (?, ?, ?, ?)",
                             {std::string_view(ref.key), ref.dataId, ref.offset, ref.length}));
      refs.push_back(std::move(ref));
    }
  } else {
    check(db.executeStatements("DELETE FROM response;"));
    const int refCount = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < refCount; ++i) {
      Ref ref;
      ref.key = "k" + std::to_string(i);
      ref.compressed = input.ConsumeBool();
      ref.stored = content(ref.compressed);
      check(db.executeUpdate(
          "INSERT INTO response (request_key, response_data, uncompressed_size) VALUES (?, ?, ?)",
          {std::string_view(ref.key), QVBlob{ref.stored},
           ref.compressed ? QVSQLArgument{int64_t{1234}} : QVSQLArgument{nullptr}}));
      refs.push_back(std::move(ref));
    }
  }
  check(db.commit());

  // The bytes of each key by the rows alone.
  auto expected = [&](const std::string& key) -> std::optional<std::string> {
    const Ref* ref = nullptr;
    for (const Ref& candidate : refs) {
      if (candidate.key == key) ref = &candidate;
    }
    if (!ref) return std::nullopt;
    if (!refsLayout) return ref->compressed ? decode(ref->stored) : std::optional<std::string>(ref->stored);
    const auto found = blobs.find(ref->dataId);
    if (found == blobs.end()) return std::nullopt;
    const Blob& blob = found->second;
    // An empty inline blob is looked for in the fs folder, where it is not.
    if (blob.where == Blob::Missing || (blob.where == Blob::Inline && blob.stored.empty())) return std::nullopt;
    std::optional<std::string> bytes = blob.compressed ? decode(blob.stored) : std::optional<std::string>(blob.stored);
    if (!bytes) return std::nullopt;
    if (ref->offset < 0 || ref->length < 0 || static_cast<uint64_t>(ref->offset) > bytes->size() ||
        static_cast<uint64_t>(ref->length) > bytes->size() - static_cast<uint64_t>(ref->offset)) {
      return std::nullopt;
    }
    return bytes->substr(static_cast<size_t>(ref->offset), static_cast<size_t>(ref->length));
  };

  QVXcodeHelper helper;
  helper.setXcodePath(store.xcodePath);
  helper.setXcodeDocsPath(store.docsPath);
  check(helper.isXcode9() == refsLayout && helper.isXcode133() == brotli);
  const int asks = input.ConsumeIntegralInRange(0, 16);
  for (int i = 0; i < asks && input.remaining_bytes() > 0; ++i) {
    const std::string key = "k" + std::to_string(input.ConsumeIntegralInRange(0, 8));
    switch (input.ConsumeIntegralInRange(0, 5)) {
      case 0: helper.emptyDataCache(); break;
      case 1: helper.emptyDataCacheKeepingBlobOf(key); break;
      default: break;
    }
    const std::optional<QVPageBytes> answer = helper.cacheDataForHref(key);
    const std::optional<std::string> wanted = expected(key);
    check(answer.has_value() == wanted.has_value());
    if (answer) check(*answer == *wanted);
  }
  const QVFetchStatistics& statistics = helper.fetchStatistics();
  check(statistics.blobFilesRead <= statistics.pageQueries && statistics.failedFetches <= statistics.pageQueries);
  return 0;
}
