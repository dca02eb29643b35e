#include "maintenance/QVUpdateChecker.h"

#include <filesystem>
#include <utility>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVExit.h"
#include "foundation/QVHTTP.h"
#include "foundation/QVOutput.h"
#include "foundation/QVPlist.h"
#include "foundation/QVScratch.h"
#include "foundation/QVString.h"
#include "foundation/QVTask.h"
#include "foundation/QVToolVersions.h"
#include "maintenance/QVToolReplacement.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCurrent = 200;
constexpr int kOutdatedOrFailed = 1;

constexpr double kFeedTimeout = 90.0;
constexpr double kArchiveTimeout = 900.0;
constexpr std::string_view kFeedName = "Apple_API_Reference.xml";
constexpr std::string_view kArchiveName = "zzz/Vantel.tgz";

std::string orNull(const std::optional<std::string>& path) { return path.value_or("(null)"); }

bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error));
}

bool isRealDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error));
}

// Whether the unpacked program answers "--version" with `newVersion`, as the
// host will ask it.
bool answersWithVersion(const fs::path& program, const std::string& newVersion) {
  std::string output;  // trimmed by the runner
  int32_t status = QVTask::launchTaskWithLaunchPath(program.string(), {"--version"}, std::nullopt, &output);
  return status == 0 && QVString::contains(output, "Tool Viewer Version: " + newVersion);
}

// Replaces the program at `ownPath`, `bin/Vantel` and `Resources` beside it
// with the mirror's build announced as `newVersion`; true once the new files
// are in place.
bool replaceProgram(const std::string& mirror, const fs::path& ownPath, const std::string& newVersion) {
  const fs::path base = ownPath.parent_path();
  const fs::path trash = base / QVToolReplacement::kPreviousProgramName;
  const fs::path trash2 = base / QVToolReplacement::kPreviousBinProgramName;

  // What an earlier update left behind: its trash, and the download and
  // unpacking folder that earlier builds of the program used.
  for (const fs::path& leftover : {trash, trash2, fs::path(ownPath.string() + ".tgz"), base / "Helper"}) {
    std::error_code ignored;
    fs::remove_all(leftover, ignored);
  }

  // Removed when the replacement ends, however it ends. A name of its own,
  // so that an update check at the same time does not remove it.
  const QVScratch::Folder staging((base / QVUpdateChecker::stagingFolderName).string() + ".",
                                  QVScratch::Folder::Unique{});
  if (staging.path().empty()) return false;
  std::error_code error;
  const fs::path archive = fs::path(staging.path()) / "Vantel.tgz";
  std::string archiveURL = mirror;
  archiveURL += kArchiveName;
  if (!QVHTTP::downloadToFile(archiveURL, archive, kArchiveTimeout)) return false;

  // The archive's members land in the staging folder only; the extractor
  // refuses members that would reach outside it.
  const fs::path unpacked = fs::path(staging.path()) / "unpacked";
  if (!fs::create_directory(unpacked, error)) return false;
  if (QVTask::unarchiveFile(archive.string(), unpacked.string()) != 0) return false;

  const fs::path newProgram = unpacked / "Vantel" / "Vantel";
  const fs::path newBinProgram = unpacked / "Vantel" / "bin" / "Vantel";
  const fs::path newResources = unpacked / "Vantel" / "Resources";
  if (!isRegularFile(newProgram) || !isRegularFile(newBinProgram) || !isRealDirectory(newResources)) return false;
  if (!answersWithVersion(newProgram, newVersion)) return false;

  return QVToolReplacement::swapIn(ownPath, unpacked / "Vantel", staging.path());
}

}  // namespace

QVUpdateChecker& QVUpdateChecker::sharedUpdateChecker() {
  static QVUpdateChecker* checker = new QVUpdateChecker;  // kept to the end of the process
  return *checker;
}

std::optional<std::string> QVUpdateChecker::ownXcodeVersion() const {
  const fs::path ownPath = QVCommandLineParser::sharedParser().ownPath();
  const fs::path infoPlist = ownPath.parent_path().parent_path().parent_path() / "Info.plist";
  std::optional<nlohmann::json> info = QVPlist::readFile(infoPlist.string());
  if (!info || !info->is_object()) return std::nullopt;
  auto version = info->find("XcodeDocsVersion");
  if (version == info->end() || !version->is_string()) return std::nullopt;
  return version->get<std::string>();
}

void QVUpdateChecker::printVersions() const {
  auto print = [](std::string_view label, std::string_view value) {
    std::string line(label);
    line += value;
    QVOutput::printLine(line);
  };
  QVXcodeHelper& xcode = QVXcodeHelper::sharedXcodeHelper();
  print("Tool Generator Version: ", QVToolVersions::kGeneratorVersion);
  print("Tool Viewer Version: ", QVToolVersions::kViewerVersion);
  if (std::optional<std::string> docsVersion = ownXcodeVersion()) print("Installed Docs Version: ", *docsVersion);
  print("Docs path is: ", orNull(xcode.xcodePath()));
  print("Docs path is: ", orNull(xcode.xcodeDocsPath()));
  print("Tool path: ", QVCommandLineParser::sharedParser().ownPath());
}

void QVUpdateChecker::checkForUpdate() const {
  int status = kOutdatedOrFailed;
  try {
    status = updateStatus();
  } catch (...) {
    // Whatever was moved has been put back by the time we get here.
    status = kOutdatedOrFailed;
  }
  QVExit::exitWithStatus(status);
}

int QVUpdateChecker::updateStatus() const {
  std::optional<std::string> installed = QVXcodeHelper::sharedXcodeHelper().xcodeDocsVersion();
  std::optional<std::string> recorded = ownXcodeVersion();
  if (!installed || !recorded || installed->empty() || *installed != *recorded) return kOutdatedOrFailed;
  if (localOnly()) return kCurrent;

  const QVCommandLineParser& settings = QVCommandLineParser::sharedParser();
  const std::string mirror = settings.bestMirror();
  const std::string feedURL = mirror + std::string(kFeedName);
  // Without libcurl the feed cannot be read, as with the network down.
  if (!QVHTTP::isAvailable()) return kCurrent;
  if (!QVHTTP::isWellFormedURL(feedURL)) return kOutdatedOrFailed;
  std::optional<std::string> feed = QVHTTP::dataWithURL(feedURL, kFeedTimeout);
  // A feed that cannot be read, or read as text, says nothing against the docset.
  if (!feed || !QVString::isValidUTF8(*feed)) return kCurrent;

  std::optional<std::string> generator =
      QVString::substringBetweenString(*feed, "<tool_generator_version>", "</tool_generator_version>");
  if (generator && !generator->empty() && *generator != QVToolVersions::kGeneratorVersion) return kOutdatedOrFailed;
  std::optional<std::string> viewer =
      QVString::substringBetweenString(*feed, "<tool_viewer_version>", "</tool_viewer_version>");
  if (!viewer || viewer->empty() || *viewer == QVToolVersions::kViewerVersion) return kCurrent;

  const fs::path ownPath = fs::absolute(settings.ownPath());
  return replaceProgram(mirror, ownPath, *viewer) ? kCurrent : kOutdatedOrFailed;
}
