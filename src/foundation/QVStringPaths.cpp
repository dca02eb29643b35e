// Paths, docsets, files and URLs as text.
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/QVData.h"
#include "foundation/QVFormat.h"
#include "foundation/QVHTML.h"
#include "foundation/QVHTTP.h"
#include "foundation/QVHosts.h"
#include "foundation/QVPaths.h"
#include "foundation/QVPlist.h"
#include "foundation/QVStringMore.h"

namespace {

// Matched case-insensitively by the callers, and the caller's own spelling of the scheme is kept
// in results.
constexpr std::string_view kFileScheme = "file://";

// The home folder without a trailing "/"; empty when it is the root (every
// absolute path would begin with it) or unknown.
std::string homeFolder() {
  std::string home = QVPaths::homeDirectory();
  while (!home.empty() && home.back() == '/') home.pop_back();
  return home;
}

// `path` with `home` at its start replaced by "~", when it is there as a
// whole leading path.
std::optional<std::string> tildeForHome(std::string_view path, std::string_view home) {
  // The check after the prefix match rejects a home of "/home/al" for "/home/alex/x", where the
  // remainder does not start with "/".
  if (home.empty() || !path.starts_with(home)) return std::nullopt;
  const std::string_view rest = path.substr(home.size());
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  std::string tilde = "~";
  tilde += rest;
  return tilde;
}

// `path` with a leading "~" (alone or before "/") replaced by `home`.
std::optional<std::string> homeForTilde(std::string_view path, std::string_view home) {
  // Only "~" and "~/..." are expanded; "~name" is left alone and gives nullopt. When the home is
  // empty, "~/x" becomes "/x".
  if (path.empty() || path.front() != '~' || (path.size() > 1 && path[1] != '/')) return std::nullopt;
  return std::string(home) + std::string(path.substr(1));
}

// Empty and "." pieces are dropped, so "/a//./b/" gives "a", "b". The leading "/" leaves no trace,
// which is why callers check absoluteness themselves. ".." is kept and compared literally. The
// `<=` bound lets the piece after the last slash be read.
std::vector<std::string_view> pathComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  return parts;
}

// Only ASCII letters change; every other byte, including UTF-8 bytes, is copied as is.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return out;
}

// Whether `host` is the maker's domain or one of its subdomains.
bool isMakerHost(std::string_view host) {
  // A longer host must have a "." just before the domain, so a host that merely ends in the same
  // letters is not taken for a subdomain.
  const std::string lower = asciiLower(host);
  const std::string_view domain = QVHosts::kMakerDomain;
  if (lower == domain) return true;
  return lower.size() > domain.size() && lower.ends_with(domain) && lower[lower.size() - domain.size() - 1] == '.';
}

}  // namespace

namespace QVString {

// ---- paths, docsets and files ----

std::string stringByDeletingPathFragment(std::string_view text) {
  // Without a "#", rfind gives npos, which min clamps to the full length, so the whole text is
  // kept.
  return std::string(text.substr(0, std::min(text.rfind('#'), text.size())));
}

std::optional<std::string> pathFragment(std::string_view text) {
  const size_t hash = text.rfind('#');
  // A trailing "#" with nothing after it counts as no fragment.
  if (hash == std::string_view::npos || hash + 1 == text.size()) return std::nullopt;
  return std::string(text.substr(hash + 1));
}

std::optional<std::string> docsetPath(std::string_view text) {
  // Cuts at the first match and keeps the ".docset" part. For example,
  // "/x/A.docset/Contents/Resources/Documents/i.html" gives "/x/A.docset".
  const size_t at = text.find(".docset/Contents/Resources/Documents/");
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(0, at + std::string_view(".docset").size()));
}

std::string docsetPlatform(std::string_view text) {
  std::string folder(text);
  // For a file URL, the scheme is removed and percent escapes are decoded. Removing only
  // "localhost" from "localhost/" keeps the leading "/" of the path. An unreadable Info.plist, a
  // missing key or any other family value gives "Unknown Platform".
  if (hasCaseInsensitivePrefix(text, kFileScheme)) {
    folder = stringByReplacingPercentEscapes(text.substr(kFileScheme.size()));
    if (folder.starts_with("localhost/")) folder.erase(0, std::string_view("localhost").size());
  }
  const auto plist = QVPlist::readFile(QVPaths::appendingPathComponent(folder, "Contents/Info.plist"));
  if (plist && plist->is_object()) {
    const auto family = plist->find("DocSetPlatformFamily");
    if (family != plist->end() && family->is_string()) {
      const std::string& value = family->get_ref<const std::string&>();
      if (value == "iphoneos" || value == "ios") return "iOS";
      if (value == "macosx" || value == "osx") return "Mac";
    }
  }
  return "Unknown Platform";
}

std::optional<std::string> stringByDeletingPathToDocset(std::string_view text) {
  const auto parts = pathComponents(text);
  for (size_t i = 0; i < parts.size(); ++i) {
    // The first component containing ".docset" starts the result, which is relative and has no
    // leading "/". For example, "/a/B.docset/Contents/x" gives "B.docset/Contents/x". A docset
    // component with nothing after it gives nullopt.
    if (parts[i].find(".docset") == std::string_view::npos) continue;
    if (parts.size() - i < 2) return std::nullopt;
    std::string out;
    for (size_t k = i; k < parts.size(); ++k) {
      if (k > i) out += '/';
      out += parts[k];
    }
    return out;
  }
  return std::nullopt;
}

std::string stringByMakingRelativeToHomeDirectory(std::string_view text) {
  const std::string home = homeFolder();
  if (hasCaseInsensitivePrefix(text, kFileScheme)) {
    const std::string_view path = text.substr(kFileScheme.size());
    auto relative = tildeForHome(path, stringByAddingPercentEscapes(home));
    if (!relative) relative = tildeForHome(path, home);
    return relative ? std::string(text.substr(0, kFileScheme.size())) + *relative : std::string(text);
  }
  return tildeForHome(text, home).value_or(std::string(text));
}

std::string stringByExpandingTildeInURL(std::string_view text) {
  const std::string home = homeFolder();
  if (hasCaseInsensitivePrefix(text, kFileScheme)) {
    // Only the escaped home is put back, matching how the rest of a URL is spelled.
    const auto expanded = homeForTilde(text.substr(kFileScheme.size()), stringByAddingPercentEscapes(home));
    return expanded ? std::string(text.substr(0, kFileScheme.size())) + *expanded : std::string(text);
  }
  return homeForTilde(text, home).value_or(std::string(text));
}

// Relates the path to the folder of `basePath`, adding one ".." for each base component past the
// shared start. For example, path "/a/b/c.html" with base "/a/d/e.html" compares [a,d] with
// [a,b,c.html] and gives "../b/c.html". If only one of the two is absolute, the path is returned
// unchanged. Identical folders give ".".
std::string stringByMakingPath(std::string_view path, std::string_view basePath) {
  const std::string folder = QVPaths::deletingLastPathComponent(basePath);
  const bool absolute = path.starts_with('/');
  if (absolute != folder.starts_with('/')) return std::string(path);
  const auto target = pathComponents(path);
  const auto base = pathComponents(folder);
  const auto mismatch = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  std::string out;
  auto add = [&out](std::string_view part) {
    if (!out.empty()) out += '/';
    out += part;
  };
  for (auto it = mismatch.first; it != base.end(); ++it) add("..");
  for (auto it = mismatch.second; it != target.end(); ++it) add(*it);
  return out.empty() ? "." : out;
}

bool writeAppendToFile(std::string_view text, std::string_view path) {
  const std::string expanded = homeForTilde(path, homeFolder()).value_or(std::string(path));
  // A NUL inside the path would cut it short at c_str(), so such paths are refused, as are empty
  // ones.
  if (expanded.empty() || expanded.find('\0') != std::string::npos) return false;
  // Never created, never waited on: a named pipe without a reader fails to
  // open instead of blocking, and anything but a regular file is refused.
  const int fd = ::open(expanded.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) ok = QVData::writeAll(fd, text);
  // A failing close can be the only report of a lost write, so it also turns the result false.
  if (::close(fd) != 0) ok = false;
  return ok;
}

std::string modificationDateAndSizeHashForFile(const std::string& path) {
  struct stat info {};
  // lstat gives a symbolic link's own time and size, not its target's. An empty path or a failed
  // lstat gives an empty string.
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return {};
  // Nanoseconds are folded in as a fraction, so a change within the same second still changes the
  // text.
  const double seconds = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  return QVFormat::format("%f %ld", {seconds, static_cast<int64_t>(info.st_size)});
}

// ---- URLs ----

std::optional<std::string> stringByConvertingMorvikHttpURLToHttpsReturningNil(std::string_view text) {
  constexpr std::string_view scheme = "http://";
  if (!hasCaseInsensitivePrefix(text, scheme)) return std::nullopt;
  const std::string_view rest = text.substr(scheme.size());
  const std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  // Without an "@", rfind's npos plus one wraps to 0, so the whole authority is kept.
  std::string_view host = authority.substr(std::min(authority.rfind('@') + 1, authority.size()));
  if (host.starts_with('[')) return std::nullopt;  // an IPv6 address is no domain
  host = host.substr(0, std::min(host.find(':'), host.size()));
  if (!isMakerHost(host)) return std::nullopt;
  return "https://" + std::string(rest);
}

// Any text the conversion refuses comes back as given.
std::string stringByConvertingMorvikHttpURLToHttps(std::string_view text) {
  return stringByConvertingMorvikHttpURLToHttpsReturningNil(text).value_or(std::string(text));
}

std::string httpDomain(std::string_view text) {
  constexpr std::string_view scheme = "http://";
  if (!hasCaseInsensitivePrefix(text, scheme)) return std::string(text);
  const size_t slash = text.find('/', scheme.size());
  if (slash == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, slash));
}

std::optional<std::string> stringWithContentsOfURLString(std::string_view url) {
  std::optional<std::string> body = QVHTTP::dataWithURL(url, 90);
  // A body that is not valid UTF-8 gives nullopt, just as a failed fetch does.
  if (!body || !isValidUTF8(*body)) return std::nullopt;
  return body;
}

}  // namespace QVString
