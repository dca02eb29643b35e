#pragma once
// The view command: one page, named by an internal URL, printed as HTML.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QVCommandLineParser;

namespace QVViewCommand {

// The host application's preferences file under the home folder.
std::string hostPreferencesPath();

// Whether pages render dark for a host of `buildNumber`: hosts before build
// 961 never say; later ones choose with their "theme" preference (2 dark).
bool hostWantsDark(int64_t buildNumber);

// The page URL: the url option before its first "#"; nullopt when the option
// is missing or the page URL is not in the internal scheme.
std::optional<std::string> pageURL(const std::optional<std::string>& urlOption);

// DocC pages go to the render-node renderer without asking the store which
// renderer the installed documentation needs.
bool namesDocCFile(std::string_view pageURL);

// The whole command: sets `isDark`, checks the URL (ending the process with
// its error line and status 1 when it is unusable) and prints the page.
void run(QVCommandLineParser& settings, const std::optional<std::string>& urlOption);

}  // namespace QVViewCommand
