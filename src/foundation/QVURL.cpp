#include "foundation/QVURL.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "foundation/QVCurl.h"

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

long timeoutMilliseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 60'000;
  constexpr double longest = 24.0 * 3600 * 1000;  // a day is "never" for a probe
  return static_cast<long>(std::ceil(std::min(seconds * 1000, longest)));
}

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
  // The anchors stay for the redirects of the same probe: a redirect from a
  // loopback server to any other host then fails to verify, which can only
  // make the probe answer as for no answer, never trust a host more.
  QVCurl::trustLoopbackCertificates(*lib, curl, requested);

  long status = 0;
  if (lib->easy_perform(curl) != CURLE_OK ||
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
  if (!QVHTTP::isWellFormedURL(rest)) return std::string(url);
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
