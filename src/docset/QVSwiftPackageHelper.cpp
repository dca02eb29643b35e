#include "docset/QVSwiftPackageHelper.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "docset/QVDocCIndexer.h"
#include "docset/QVDocsetWriter.h"
#include "foundation/QVData.h"
#include "foundation/QVExit.h"
#include "foundation/QVFormat.h"
#include "foundation/QVHTTP.h"
#include "foundation/QVHosts.h"
#include "foundation/QVJSON.h"
#include "foundation/QVOutput.h"
#include "foundation/QVPaths.h"
#include "foundation/QVScratch.h"
#include "foundation/QVString.h"
#include "foundation/QVStringCase.h"
#include "foundation/QVURL.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSwiftFallback = "/usr/bin/swift";

// Every occurrence of `marker` removed.
std::string removingAll(std::string text, std::string_view marker) {
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    text.erase(at, marker.size());
  }
  return text;
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A folder's entries, sorted by name, with their types as lstat tells them
// (a link is a link, never what it leads to).
std::vector<std::pair<std::string, mode_t>> sortedEntries(int dir) {
  std::vector<std::pair<std::string, mode_t>> entries;
  int listingFd = ::dup(dir);
  if (listingFd < 0) return entries;
  DIR* listing = ::fdopendir(listingFd);
  if (listing == nullptr) {
    ::close(listingFd);
    return entries;
  }
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.emplace_back(name, info.st_mode);
  }
  ::closedir(listing);
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Adds every folder with the extension "docc" (any case) below the folder
// open as `dir` to `catalogs` (folder name -> absolute path), the first found
// under a name winning. Links are never followed: the clone is untrusted and
// a catalog must lie inside it.
void collectCatalogs(int dir, const std::string& path, std::map<std::string, std::string>& catalogs) {
  for (const auto& [name, mode] : sortedEntries(dir)) {
    if (!S_ISDIR(mode)) continue;
    const std::string childPath = path + "/" + name;
    if (QVString::isCaseInsensitiveEqual(QVPaths::pathExtension(name), "docc")) catalogs.emplace(name, childPath);
    int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    collectCatalogs(child, childPath, catalogs);
    ::close(child);
  }
}

// The DocC catalogs of a clone: folders "<name>.docc" whose path in the clone
// begins with "docs/" or "Documentation/" (any case), in sorted order.
std::map<std::string, std::string> catalogsIn(const std::string& repo) {
  std::map<std::string, std::string> catalogs;
  int root = ::open(repo.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return catalogs;
  for (const auto& [name, mode] : sortedEntries(root)) {
    // Only below these two folders can a path begin with their names.
    if (!S_ISDIR(mode) || !(QVString::isCaseInsensitiveEqual(name, "docs") ||
                            QVString::isCaseInsensitiveEqual(name, "Documentation"))) {
      continue;
    }
    int top = ::openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top < 0) continue;
    collectCatalogs(top, repo + "/" + name, catalogs);
    ::close(top);
  }
  ::close(root);
  return catalogs;
}

// Appends the plug-in line to every manifest directly inside the clone:
// regular files whose name begins with "Package" and ends in ".swift" (any
// case) and that hold UTF-8 text. A link is passed over, since it could
// lead out of the clone.
void addPluginToManifests(const std::string& repo) {
  int root = ::open(repo.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return;
  for (const auto& [name, mode] : sortedEntries(root)) {
    if (!S_ISREG(mode) || !QVString::hasCaseInsensitivePrefix(name, "Package") ||
        !QVString::isCaseInsensitiveEqual(QVPaths::pathExtension(name), "swift")) {
      continue;
    }
    std::optional<std::string> text = QVData::contentsOfRegularFileAt(root, name);
    if (!text || !QVString::isValidUTF8(*text)) continue;
    int fd = ::openat(root, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      const std::string line = QVSwiftPackageHelper::pluginLine(QVSwiftPackageHelper::packageVariable(*text));
      // A write error is passed over: the build then shows what is missing.
      QVData::writeAll(fd, line);
    }
    ::close(fd);
  }
  ::close(root);
}

bool dependsOnPlugin(const nlohmann::json& description) {
  const nlohmann::json* dependencies = QVJSON::find(description, "dependencies");
  if (dependencies == nullptr || !dependencies->is_array()) return false;
  return std::any_of(dependencies->begin(), dependencies->end(), [](const nlohmann::json& dependency) {
    return QVString::contains(dependency.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                              "swift-docc-plugin");
  });
}

// A fresh folder for one tag listing below `parent`, named by a random
// number drawn again while the name is taken; nullopt when none can be made.
std::optional<std::string> makeTagFolder(const std::string& parent) {
  std::error_code ec;
  fs::create_directories(parent, ec);
  std::random_device seed;
  std::mt19937 draw(seed());
  std::uniform_int_distribution<unsigned> number(0, 9'999'999);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string folder = parent + "/" + QVFormat::format("%ld", {static_cast<int64_t>(number(draw))});
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool userChoseSSHCommand() {
  for (const char* name : {"GIT_SSH_COMMAND", "GIT_SSH"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  if (!isExecutableFile(QVSwiftPackageHelper::gitPath())) return false;
  // The user's and the system's git settings, read outside any repository.
  std::string command;
  const int32_t status = QVTask::launchTaskWithLaunchPath(
      QVSwiftPackageHelper::gitPath(), {"config", "--get", "core.sshCommand"}, "/", &command,
      QVTask::Options{{{"GIT_TERMINAL_PROMPT", "0"}}, true});
  return status == 0 && !command.empty();
}

}  // namespace

QVSwiftPackageHelper& QVSwiftPackageHelper::sharedPackageHelper() {
  static QVSwiftPackageHelper* shared = new QVSwiftPackageHelper;  // kept to the end of the process
  return *shared;
}

std::string QVSwiftPackageHelper::gitPath() { return "/usr/bin/git"; }

std::string QVSwiftPackageHelper::swiftPath(const char* path) {
  if (isExecutableFile(kSwiftFallback)) return kSwiftFallback;
  std::string_view folders = path ? path : "";
  while (!folders.empty()) {
    const size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    // A relative entry would be looked up from the current folder, which
    // holds the clone of a package nobody vetted.
    if (!folder.starts_with('/')) continue;
    std::string candidate = QVPaths::appendingPathComponent(folder, "swift");
    if (isExecutableFile(candidate)) return candidate;
  }
  return kSwiftFallback;
}

QVTask::Options QVSwiftPackageHelper::childOptions() {
  static const bool chosen = userChoseSSHCommand();
  QVTask::Options options;
  options.newSession = true;
  options.environment.emplace_back("GIT_TERMINAL_PROMPT", "0");
  if (!chosen) options.environment.emplace_back("GIT_SSH_COMMAND", "ssh -o BatchMode=yes");
  return options;
}

std::vector<std::string> QVSwiftPackageHelper::tagsFromRefLines(std::string_view output) {
  std::vector<std::string> tags;
  std::set<std::string> seen;
  while (!output.empty()) {
    const size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    std::optional<std::string> rest = QVString::caseInsensitiveSubstringFromStringReturningNil(line, "refs/tags/");
    if (!rest) continue;
    // The format wraps each name in quotes, and a name may hold quotes of
    // its own: the name ends at the line's last one.
    std::string tag = QVString::trimWhitespace(std::string_view(*rest).substr(0, rest->rfind('\'')));
    if (!tag.empty() && seen.insert(tag).second) tags.push_back(std::move(tag));
  }
  return tags;
}

std::string QVSwiftPackageHelper::pluginLine(std::string_view variable) {
  return QVFormat::format("\n%@.dependencies.insert(.package(url: \"%@\", from: \"%@\"), at: 0);",
                          {variable, QVHosts::kDocCPluginURL, QVHosts::kDocCPluginVersion});
}

std::string QVSwiftPackageHelper::packageVariable(std::string_view manifest) {
  return QVString::firstRegexCapture(manifest, "let (.*?) = Package").value_or("package");
}

bool QVSwiftPackageHelper::isDocumentedTarget(const nlohmann::json& target) {
  const nlohmann::json* name = QVJSON::find(target, "name");
  if (name == nullptr || !name->is_string()) return false;
  const std::string& text = name->get_ref<const std::string&>();
  const nlohmann::json* type = QVJSON::find(target, "type");
  if (type && type->is_string() && QVString::isCaseInsensitiveEqual(type->get_ref<const std::string&>(), "test")) {
    return false;
  }
  if (text.starts_with('_') || QVString::contains(text, "TestSupport")) return false;
  // The name becomes a folder name beside the clone: nothing that could
  // name another folder.
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
         text.find('\0') == std::string::npos;
}

void QVSwiftPackageHelper::searchWithQuery(const std::string& query) {
  const QVHosts::PackageHosts hosts = QVHosts::packageHosts();
  const std::string q = QVString::trimWhitespace(query);
  // Escaping leaves only characters a URL may hold, so only text that is
  // not UTF-8 gives no URL; nothing is probed for it.
  if (!QVString::isValidUTF8(q)) QVExit::exitWithLine(kIllegalQueryLine, 1);
  const std::string searchURL = hosts.searchEndpoint + "?query=" + QVString::stringByAddingQueryValueEscapes(QVString::lowercaseString(q));

  nlohmann::json results = nlohmann::json::array();
  auto addHit = [&results](const std::string& name, const std::string& url) {
    results.push_back({{"name", name}, {"url", url}});
  };
  if (q.find('/') != std::string::npos) {
    if (q.find("://") != std::string::npos && q.ends_with(".git")) {
      addHit(q, q);
    } else if (QVString::contains(q, hosts.gitHostDomain)) {
      const std::string candidate = q.find("://") != std::string::npos ? q : "https://" + q;
      if (QVURL::URLIsFound(candidate, kProbeTimeout, false)) addHit(q, candidate);
    } else if (std::count(q.begin(), q.end(), '/') == 1) {
      const std::string candidate = hosts.gitHostRoot + "/" + q;
      if (QVURL::URLIsFound(candidate, kProbeTimeout, false)) addHit(q, candidate);
    }
  }

  std::optional<std::string> data = QVHTTP::dataWithURL(searchURL, kSearchIdleTimeout);
  if (!data) QVExit::exitWithLine(QVFormat::format(kConnectFormat, {QVHosts::kPackageIndexHost}), 1);
  std::optional<nlohmann::json> answer = QVJSON::parse(*data);
  if (!answer || !answer->is_object()) QVExit::exitWithLine(kReinstallLine, 1);

  if (const nlohmann::json* found = QVJSON::find(*answer, "results"); found && found->is_array()) {
    for (const nlohmann::json& element : *found) {
      const nlohmann::json* package = QVJSON::find(element, "package");
      const nlohmann::json* first = package ? QVJSON::find(*package, "_0") : nullptr;
      const nlohmann::json* packageURL = first ? QVJSON::find(*first, "packageURL") : nullptr;
      if (packageURL == nullptr || !packageURL->is_string()) continue;
      const std::string& path = packageURL->get_ref<const std::string&>();
      addHit(path.starts_with('/') ? path.substr(1) : path, hosts.gitHostRoot + path);
    }
  }
  if (results.empty()) QVExit::exitWithLine(kNothingFoundLine, 1);
  QVExit::exitWithLine(QVJSON::prettyPrinted(results), 0);
}

void QVSwiftPackageHelper::versionsForPackageURL(const std::string& packageURL) {
  const std::string url =
      QVString::substringFromStringReturningNil(packageURL, "://").value_or(packageURL);
  std::optional<std::string> host, path;
  if (const size_t slash = url.find('/'); slash != std::string::npos) {
    host = url.substr(0, slash);
    path = url.substr(slash + 1);
  }

  const std::string parent =
      QVPaths::appendingPathComponent(QVPaths::homeDirectory(), "Library/Application Support/Quor/.git_tmp");
  std::optional<std::string> folder = makeTagFolder(parent);
  if (!folder) QVExit::exitWithLine(kLoadVersionsLine, 1);
  // Gone however the listing ends, a stop by the host included (git's runs
  // are stop points).
  const QVScratch::Folder scratch(*folder, QVScratch::Folder::Start::Adopted);

  const QVTask::Options options = childOptions();
  const std::vector<std::vector<std::string>> preparation = {
      {"init"},
      {"config", "extensions.partialClone", "true"},
      {"remote", "add", "origin", QVFormat::format("git@%@:%@", {host, path})},
      {"fetch", "--filter=blob:none", "--tags", "--depth=1", "origin"},
  };
  for (const std::vector<std::string>& arguments : preparation) {
    // A failure here shows as an empty or failing listing.
    QVTask::launchTaskWithLaunchPath(gitPath(), arguments, *folder, nullptr, options);
  }
  std::string output;
  const int32_t status = QVTask::launchTaskWithLaunchPath(
      gitPath(), {"for-each-ref", "--sort=creatordate", "--format", "'%(refname)'", "refs/tags"}, *folder, &output,
      options);
  if (status != 0) QVExit::exitWithLine(kLoadVersionsLine, 1);

  std::vector<std::string> tags = tagsFromRefLines(output);
  if (tags.empty()) tags.push_back("main");
  nlohmann::json versions = nlohmann::json::array();
  for (auto tag = tags.rbegin(); tag != tags.rend(); ++tag) versions.push_back({{"version", *tag}});
  QVExit::exitWithLine(QVJSON::prettyPrinted(versions), 0);
}

void QVSwiftPackageHelper::generateFromGit(const std::string& gitURL, const std::optional<GBOptionValue>& version) {
  // git would read a URL beginning with "-" as an option, and some options
  // run commands ("--upload-pack=...").
  if (gitURL.starts_with('-')) QVExit::exitWithLine(QVFormat::format(kCloneFormat, {"", ""}), 1);

  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  if (ec) QVExit::exitWithLine(QVFormat::format(kCloneFormat, {"", ""}), 1);
  const std::string work = current.string();
  fs::create_directories(work, ec);
  const std::string repo = QVPaths::appendingPathComponent(work, "repo");
  fs::remove_all(repo, ec);

  const QVTask::Options options = childOptions();
  std::vector<std::string> cloneArguments = {"clone", "--recurse-submodules", "--depth=1", gitURL, "repo"};
  const std::string* versionText = version ? std::get_if<std::string>(&*version) : nullptr;
  if (versionText && !QVString::isCaseInsensitiveEqual(*versionText, "main")) {
    cloneArguments.insert(cloneArguments.end(), {"--branch", *versionText});
  }
  std::string output, error;
  if (QVTask::launchTaskWithLaunchPath(gitPath(), cloneArguments, work, &output, &error, options) != 0) {
    QVExit::exitWithLine(QVFormat::format(kCloneFormat, {output, error}), 1);
  }

  const std::string swift = swiftPath(std::getenv("PATH"));
  output.clear();
  error.clear();
  if (QVTask::launchTaskWithLaunchPath(swift, {"package", "dump-package"}, repo, &output, &error, options) != 0) {
    QVExit::exitWithLine(QVFormat::format(kReadManifestFormat, {removingAll(error.empty() ? output : error, "error: ")}),
                         1);
  }
  std::optional<nlohmann::json> description = QVJSON::parse(output);
  const nlohmann::json* targets = description ? QVJSON::find(*description, "targets") : nullptr;
  if (targets == nullptr || !targets->is_array()) QVExit::exitWithLine(kNoTargetsLine, 1);
  std::vector<std::string> documented;
  for (const nlohmann::json& target : *targets) {
    if (isDocumentedTarget(target)) documented.push_back(target["name"].get<std::string>());
  }
  if (documented.empty()) QVExit::exitWithLine(kNoNonTestTargetsLine, 1);
  std::optional<std::string> packageName;
  if (const nlohmann::json* name = QVJSON::find(*description, "name"); name && name->is_string()) {
    packageName = name->get<std::string>();
  }

  if (!dependsOnPlugin(*description)) addPluginToManifests(repo);
  const std::map<std::string, std::string> catalogs = catalogsIn(repo);

  // The clone may bring anything under this name, a link out of it
  // included: the tool's output folder is always a fresh one.
  const std::string outputFolder = QVPaths::appendingPathComponent(repo, ".quor_docs");
  fs::remove_all(outputFolder, ec);
  fs::create_directory(outputFolder, ec);

  std::vector<std::string> keptLines;
  bool built = false;
  for (const std::string& target : documented) {
    const std::string archive = QVPaths::appendingPathComponent(outputFolder, target + ".doccarchive");
    std::vector<std::string> arguments = {"package", "--allow-writing-to-directory", archive,
                                          "generate-documentation"};
    if (auto catalog = catalogs.find(target + ".docc"); catalog != catalogs.end()) {
      arguments.push_back(catalog->second);
    }
    arguments.insert(arguments.end(), {"--target", target, "--output-path", archive});
    output.clear();
    error.clear();
    if (QVTask::launchTaskWithLaunchPath(swift, arguments, repo, &output, &error, options) != 0) {
      if (QVString::contains(error, "not a Swift source module")) {
        keptLines.push_back(QVFormat::format(kNotSwiftModuleFormat, {target}));
      }
      continue;
    }
    QVDocCIndexer indexer;
    indexer.setPackageName(packageName);
    indexer.setWorkingDir(archive);
    indexer.startIndexing();
    // An archive of an earlier run is replaced; one that cannot take its
    // place would go with the clone, so it does not count as built.
    const std::string destination = QVPaths::appendingPathComponent(work, target + ".doccarchive");
    if (QVDocsetWriter::replaceFolder(archive, destination)) built = true;
  }

  if (built) {
    fs::remove_all(repo, ec);
    return;
  }
  std::string message = std::string(kNoArchiveLine) + "\n";
  for (const std::string& line : keptLines) message += "\n" + line;
  QVExit::exitWithLine(message, 1);
}
