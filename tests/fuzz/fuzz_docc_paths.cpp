// DocC archive paths: the lexical normaliser, the page path under an
// archive's data folder, the reading of files inside an archive, and the
// links a DocC page writes to other pages.
// - A normalised path is normal again, holds no "." or empty component and
//   keeps ".." only at the start of a relative path.
// - A path joined under a root stays inside that root unless its own
//   normal form climbs out with "..".
// - No path, however written, reads a file outside the archive, whether it
//   climbs out or goes through a symbolic link that points out.
// - A link's query has exactly its three parameters, and they read back as
//   the base path and the page path they were made from.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVHTML.h"
#include "foundation/QVPaths.h"
#include "foundation/QVString.h"
#include "foundation/QVStringCase.h"
#include "foundation/QVStringMore.h"
#include "render/nodes/QVDocCFiles.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace fs = std::filesystem;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::string_view kSecret = "outside the archive";

// A throw-away archive beside a file it must never give out, reached through
// a file link and a folder link that both point out of it.
const std::string& archiveFolder() {
  static const std::string* archive = [] {
    std::string pattern = std::string(fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + "/fuzz_docc_paths.XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr);
    static std::string folder = pattern;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(folder, ec);
    });
    const fs::path base(pattern), root = base / "Archive.doccarchive";
    fs::create_directories(root / "data" / "documentation" / "module");
    fs::create_directories(root / "images");
    std::ofstream(root / "data" / "documentation" / "module.json") << "{}";
    std::ofstream(root / "data" / "documentation" / "module" / "page.json") << "{}";
    std::ofstream(root / "images" / "a.png") << "inside";
    std::ofstream(base / "secret.png") << kSecret;
    std::ofstream(base / "secret.json") << kSecret;
    fs::create_symlink("../secret.png", root / "link.png");
    fs::create_symlink("..", root / "up");
    return new std::string(root.string());
  }();
  return *archive;
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = path.starts_with('/') ? 1 : 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void checkNormalForm(std::string_view path) {
  const std::string normal = QVDocCFiles::lexicallyNormal(path);
  check(QVDocCFiles::lexicallyNormal(normal) == normal);
  check(normal.starts_with('/') == path.starts_with('/'));
  if (normal == "." || normal == "/") return;
  bool climbing = !normal.starts_with('/');
  for (std::string_view part : components(normal)) {
    check(!part.empty() && part != ".");
    if (part != "..") climbing = false;
    check(part != ".." || climbing);
  }
}

// Inside `root` (a normal absolute path): the root itself or below it.
bool inside(std::string_view path, std::string_view root) {
  if (root == "/") return path.starts_with('/');
  return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

void checkJoinedUnder(std::string_view root, std::string_view path) {
  const std::string joined = QVDocCFiles::lexicallyNormal(QVPaths::appendingPathComponent(root, path));
  std::string_view relative = path;
  while (relative.starts_with('/')) relative.remove_prefix(1);
  const std::string own = QVDocCFiles::lexicallyNormal(relative);
  if (own == ".." || own.starts_with("../")) return;
  check(inside(joined, root));
  if (own != ".") check(joined == QVPaths::appendingPathComponent(root, own));
  else check(joined == root);
}

void checkNothingOutside(std::string_view path) {
  const std::string& archive = archiveFolder();
  const std::string full = QVPaths::appendingPathComponent(archive, path);
  if (const auto bytes = QVDocCFiles::contentsOfFileInsideFolder(archive, full, QVDocCFiles::kMaxPageFileBytes).bytes) {
    check(*bytes != kSecret);
  }
  if (const auto uri = QVDocCFiles::imageDataURI(archive, path)) {
    check(!uri->ends_with(QVString::encode(kSecret)));
  }
}

// The parameters of a link's query, split at every "&": name and value.
std::vector<std::pair<std::string, std::string>> parameters(std::string_view link) {
  std::string_view query = link.substr(link.find('?') + 1);
  query = query.substr(0, query.find('#'));
  std::vector<std::pair<std::string, std::string>> pairs;
  while (true) {
    const size_t ampersand = query.find('&');
    const std::string_view pair = query.substr(0, ampersand);
    const size_t equals = pair.find('=');
    check(equals != std::string_view::npos);
    pairs.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    if (ampersand == std::string_view::npos) return pairs;
    query.remove_prefix(ampersand + 1);
  }
}

void checkLink(std::string_view basePath, std::string_view identifier, bool swift) {
  QVXcode12Viewer viewer;
  viewer.setBasePath(std::string(basePath));
  viewer.setDocCFile("module.json");
  viewer.setCurrentLanguage(swift ? "swift" : "occ");
  const std::string link = viewer.hrefForIdentifier(identifier);
  check(link.starts_with("quor-apple-api://load?base_path="));
  const auto pairs = parameters(link);
  check(pairs.size() == 3 && pairs[0].first == "base_path" && pairs[1].first == "docc_file" &&
        pairs[2] == std::pair<std::string, std::string>{"language", swift ? "swift" : "occ"});
  check(pairs[1].second.ends_with(".json"));
  if (!QVString::isValidUTF8(basePath) || !QVString::isValidUTF8(identifier)) return;
  check(QVString::stringByReplacingPercentEscapes(pairs[0].second) == basePath);

  // The page path the link names: the identifier below "documentation/",
  // without its fragment, the three entities the renderer escaped undone.
  std::string path(identifier);
  const bool documentationPage = QVString::hasCaseInsensitivePrefix(path, "documentation/");
  if (documentationPage) path = QVString::substringFromString(path, "documentation/");
  if (const size_t fragment = std::min(path.find('#'), path.find("%23")); fragment != std::string::npos) {
    path.erase(fragment);
  }
  // Tutorials ("tutorials/x", "/tutorials/x", "doc://Bundle/tutorials/x")
  // live beside the documentation folder, named in lower case; no archive
  // is there, so no shorter part of the path names a file.
  std::string_view rest = path;
  if (rest.starts_with("doc://")) {
    rest.remove_prefix(6);
    rest = rest.find('/') == std::string_view::npos ? std::string_view() : rest.substr(rest.find('/') + 1);
  } else if (rest.starts_with('/')) {
    rest.remove_prefix(1);
  }
  const bool tutorial = !documentationPage && rest.starts_with("tutorials/") && rest.size() > 10;
  if (tutorial) path = "../tutorials/" + QVString::lowercaseString(rest.substr(10));
  // Only then is the path free of other escapes, which the page's reader
  // decodes too.
  if (path.find('%') != std::string::npos || path.find("&amp;") != std::string::npos ||
      path.find("&lt;") != std::string::npos || path.find("&gt;") != std::string::npos) {
    return;
  }
  const std::string file = QVString::stringByReplacingPercentEscapes(pairs[1].second);
  check(file == path + ".json");
  if (tutorial) return;  // the page's reader keeps the file inside the archive
  checkJoinedUnder(QVDocCFiles::lexicallyNormal(
                       QVPaths::appendingPathComponent(QVDocCFiles::archivePath(basePath), "data/documentation")),
                   file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool swift = input.ConsumeBool();
  const std::string basePath = input.ConsumeRandomLengthString(64);
  const std::string path = input.ConsumeRemainingBytesAsString();

  checkNormalForm(path);
  checkJoinedUnder("/archive/data/documentation", path);
  checkJoinedUnder("/", path);
  if (path.find('\0') == std::string::npos) checkNothingOutside(path);
  if (basePath.starts_with('/')) {
    const std::string root = QVDocCFiles::lexicallyNormal(QVDocCFiles::archivePath(basePath));
    checkJoinedUnder(root, path);
  }
  checkLink(basePath, path, swift);
  return 0;
}
