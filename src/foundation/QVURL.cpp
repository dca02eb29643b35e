#include "foundation/QVURL.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "foundation/QVCurl.h"
#include "foundation/QVScratch.h"

namespace QVURL {
namespace {

// The URL in libcurl's normal form ("http://host" -> "http://host/"), or
// nullopt when it does not parse.
std::optional<std::string> normalized(const QVCurl::Library& curl, const std::string& text) {
  QVCurl::Url url(curl.url());
  if (!url || curl.url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* out = nullptr;
  if (curl.url_get(url.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return std::nullopt;
  QVCurl::String owned(out);
  return std::string(out);
}

// RFC 3986 character classes.
bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelimiter(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Whether every character is unreserved, a sub-delimiter, one of `extra`,
// or part of a "%" escape with two hex digits.
bool allOf(std::string_view text, std::string_view extra) {
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '%') {
      if (at + 2 >= text.size() || !isHexDigit(text[at + 1]) || !isHexDigit(text[at + 2])) return false;
      at += 2;
    } else if (!isUnreserved(c) && !isSubDelimiter(c) && extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// A path of segments of path characters. The first segment of a relative
// path may hold no ":", as it would read as a scheme.
bool isPath(std::string_view path, bool noColonInFirstSegment) {
  if (noColonInFirstSegment && path.substr(0, path.find('/')).find(':') != std::string_view::npos) return false;
  return allOf(path, ":@/");
}

bool isHost(std::string_view host) {
  if (host.starts_with('[')) {
    if (!host.ends_with(']') || host.size() < 3) return false;
    const std::string_view literal = host.substr(1, host.size() - 2);
    if (literal[0] == 'v' || literal[0] == 'V') {  // IPvFuture: "v" hex "." text
      const size_t dot = literal.find('.');
      if (dot == std::string_view::npos || dot < 2 || dot + 1 == literal.size()) return false;
      for (char c : literal.substr(1, dot - 1)) {
        if (!isHexDigit(c)) return false;
      }
      const std::string_view rest = literal.substr(dot + 1);
      return rest.find('%') == std::string_view::npos && allOf(rest, ":");
    }
    unsigned char address[16];
    return inet_pton(AF_INET6, std::string(literal).c_str(), address) == 1;
  }
  return allOf(host, "");  // a registered name, IPv4 addresses included
}

// "[userinfo@]host[:port]"
bool isAuthority(std::string_view authority) {
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    if (!allOf(authority.substr(0, at), ":")) return false;
    authority.remove_prefix(at + 1);
  }
  const size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    for (char c : authority.substr(colon + 1)) {
      if (!isDigit(c)) return false;
    }
    authority = authority.substr(0, colon);
  }
  return isHost(authority);
}

// Whether `text` is an RFC 3986 URI reference: an absolute URI with any
// scheme ("mailto:x@y.com"), or a relative reference ("page.html",
// "../a.html", "/a/b.html", "//host/a", "?q"), each with an optional query
// and fragment. The empty text counts as none, as for the platform's URLs.
bool isURIReference(std::string_view text) {
  if (text.empty()) return false;
  if (const size_t hash = text.find('#'); hash != std::string_view::npos) {
    if (!allOf(text.substr(hash + 1), ":@/?")) return false;
    text = text.substr(0, hash);
  }
  if (const size_t question = text.find('?'); question != std::string_view::npos) {
    if (!allOf(text.substr(question + 1), ":@/?")) return false;
    text = text.substr(0, question);
  }
  bool hasScheme = false;
  if (const size_t colon = text.find(':'); colon != std::string_view::npos && colon > 0 && isAlpha(text[0])) {
    const std::string_view scheme = text.substr(0, colon);
    hasScheme = scheme.find('/') == std::string_view::npos &&
                std::all_of(scheme.begin(), scheme.end(), [](char c) {
                  return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
                });
    if (hasScheme) text.remove_prefix(colon + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const size_t slash = text.find('/');
    if (!isAuthority(text.substr(0, slash))) return false;
    return slash == std::string_view::npos || isPath(text.substr(slash), false);
  }
  return isPath(text, !hasScheme);
}

long timeoutMilliseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 60'000;
  constexpr double longest = 24.0 * 3600 * 1000;  // a day is "never" for a probe
  return static_cast<long>(std::ceil(std::min(seconds * 1000, longest)));
}

// Called about once a second even while the server is silent: a probe the
// host stopped the run during ends there (a stop point, QVScratch), not at
// its time-out.
int onProbeTick(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return QVScratch::stopSignal() != 0 ? 1 : 0; }

}  // namespace

bool URLIsFound(std::string_view url, double timeoutInterval, bool checkForRedirect) {
  // Without libcurl nothing can be asked: the answer for no answer at all.
  const QVCurl::Library* lib = QVCurl::library();
  if (!lib) return !checkForRedirect;

  const std::string requested(url);
  std::optional<std::string> requestedNormalized = normalized(*lib, requested);
  if (!requestedNormalized) return true;

  QVCurl::Easy handle(lib->easy_init());
  if (!handle) return !checkForRedirect;
  CURL* curl = handle.get();
  lib->easy_setopt(curl, CURLOPT_URL, requested.c_str());
  lib->easy_setopt(curl, CURLOPT_NOBODY, 1L);
  lib->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  lib->easy_setopt(curl, CURLOPT_MAXREDIRS, 16L);
  // Only web URLs, also after a redirect: a server must not be able to point
  // the probe at a local file or another protocol.
  lib->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib->easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMilliseconds(timeoutInterval));
  lib->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProbeTick);
  // The anchors stay for the redirects of the same probe: a redirect from a
  // loopback server to any other host then fails to verify, which can only
  // make the probe answer as for no answer, never trust a host more.
  QVCurl::trustLoopbackCertificates(*lib, curl, requested);

  long status = 0;
  const CURLcode performed = lib->easy_perform(curl);
  QVScratch::stopIfSignalled();
  if (performed != CURLE_OK ||
      lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0) {
    return !checkForRedirect;  // no answer at all
  }
  if (!checkForRedirect) return status == 200 || status == 204 || status == 206;
  if (status != 200) return false;
  char* finalURL = nullptr;
  if (lib->easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &finalURL) != CURLE_OK || !finalURL) return false;
  return normalized(*lib, finalURL) == requestedNormalized;
}

std::string URLByDeletingPathFragment(std::string_view url) {
  const size_t hash = url.rfind('#');
  if (hash == std::string_view::npos) return std::string(url);
  const std::string_view rest = url.substr(0, hash);
  if (!isURIReference(rest)) return std::string(url);
  return std::string(rest);
}

std::optional<QVHTTP::HeaderFields> headRequestForURL(std::string_view url, double timeoutInterval) {
  std::optional<QVHTTP::HeadAnswer> answer = QVHTTP::headWithURL(url, timeoutInterval);
  if (!answer || answer->status != 200) return std::nullopt;
  return std::move(answer->fields);
}

std::optional<std::string> etagForURL(std::string_view url, double timeoutInterval) {
  const auto fields = headRequestForURL(url, timeoutInterval);
  if (!fields) return std::nullopt;
  return fields->value("Etag");
}

}  // namespace QVURL
