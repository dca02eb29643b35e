/*
 * run renders one internal page for the view command. It first decides the dark setting from the
 * host build number and the host's preferences file, then trims and checks the URL, picks a
 * renderer and prints that renderer's HTML. hostWantsDark reads the plist only for builds from
 * kFirstBuildWithTheme on, and integerPreference reduces whatever the theme key holds to an
 * integer. DocC pages, or a store the helper reports as the newer layout, get the shared
 * render-node viewer; every other page gets the shared classic viewer.
 */
#include "app/QVViewCommand.h"

#include <cmath>
#include <limits>

#include "docstore/QVXcodeHelper.h"
#include "foundation/GBCommandLineParser.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVExit.h"
#include "foundation/QVOutput.h"
#include "foundation/QVPaths.h"
#include "foundation/QVPlist.h"
#include "foundation/QVString.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace QVViewCommand {
namespace {

constexpr int64_t kFirstBuildWithTheme = 961;
constexpr int64_t kDarkTheme = 2;
constexpr int64_t kSystemTheme = 0;
constexpr std::string_view kScheme = "quor-apple-api://";

// A preference read as an integer, the way the host's preferences store
// answers for any value: numbers truncated, booleans 0 or 1, texts by their
// integer reading, anything else 0.
int64_t integerPreference(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    double number = value.get<double>();
    if (std::isnan(number)) return 0;
    // A value the cast could not hold is clamped to the ends of the int64 range instead of being
    // converted out of range.
    if (number >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (number <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(number);
  }
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) return GBCommandLineParser::integerValue(value.get_ref<const std::string&>());
  return 0;
}

// Linux offers no system-wide appearance that is cheap and reliable to ask,
// so "follow the system" renders light.
bool systemAppearanceIsDark() { return false; }

}  // namespace

std::string hostPreferencesPath() {
  return QVPaths::homeDirectory() + "/Library/Preferences/com.morvik.quordoc.plist";
}

bool hostWantsDark(int64_t buildNumber) {
  // Older hosts skip the file read entirely, and build 0, stored when no build number was given,
  // ends here.
  if (buildNumber < kFirstBuildWithTheme) return false;
  int64_t theme = 0;
  if (std::optional<nlohmann::json> preferences = QVPlist::readFile(hostPreferencesPath());
      preferences && preferences->is_object()) {
    // A missing file, a root that is not a dictionary or a missing theme key leaves theme 0, which
    // follows the system and so renders light; theme 2.7 truncates to 2 and renders dark.
    if (auto found = preferences->find("theme"); found != preferences->end()) theme = integerPreference(*found);
  }
  if (theme == kDarkTheme) return true;
  if (theme == kSystemTheme) return systemAppearanceIsDark();
  // Any other theme value, such as 1, renders light.
  return false;
}

std::optional<std::string> pageURL(const std::optional<std::string>& urlOption) {
  if (!urlOption) return std::nullopt;
  std::string url = QVString::substringToString(*urlOption, "#");
  if (!url.starts_with(kScheme)) return std::nullopt;
  return url;
}

bool namesDocCFile(std::string_view pageURL) { return QVString::contains(pageURL, "docc_file="); }

void run(QVCommandLineParser& settings, const std::optional<std::string>& urlOption) {
  if (hostWantsDark(settings.quorBuildNumber())) settings.setIsDark(true);

  std::optional<std::string> url = pageURL(urlOption);
  if (!url) QVExit::exitWithLine("Error: Missing --url quor-apple-api:// URL!", 1);

  // The store search runs for every page, DocC pages included.
  QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
  QVPageRenderer* renderer = nullptr;
  if (namesDocCFile(*url) || store.checkIfXcode12AtPath(store.xcodePath())) {
    QVXcode12Viewer& nodes = QVXcode12Viewer::sharedViewer();
    // The classic viewer is pointed at the node viewer as well before the node viewer renders.
    QVViewer::sharedClassicViewer().setXcode12Viewer(&nodes);
    renderer = &nodes;
  } else {
    renderer = &QVViewer::sharedViewer();
  }
  renderer->setUrl(*url);
  QVOutput::printLine(QVPageRenderer::pageTextForOutput(renderer->htmlOutput()));
}

}  // namespace QVViewCommand
