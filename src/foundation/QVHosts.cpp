#include "foundation/QVHosts.h"

#include <cstdlib>

#include "foundation/QVCurl.h"

namespace QVHosts {

std::optional<std::string> loopbackPackageHost(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string authority = value;
  const std::string url = "https://" + authority;
  const QVCurl::Library* curl = QVCurl::library();
  if (!curl) return std::nullopt;
  QVCurl::Url parsed(curl->url());
  if (!parsed || curl->url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* host = nullptr;
  if (curl->url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return std::nullopt;
  QVCurl::String ownedHost(host);
  if (!QVCurl::isLoopbackHost(host)) return std::nullopt;
  // Only a host and a port: the URL rebuilt from its parsed host and port
  // must give the value back unchanged, so no user name, path, query or
  // other spelling of the address slips through.
  std::string rebuilt = host;
  char* port = nullptr;
  if (curl->url_get(parsed.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK && port) {
    QVCurl::String ownedPort(port);
    rebuilt += ':';
    rebuilt += port;
  }
  char* user = nullptr;
  if (curl->url_get(parsed.get(), CURLUPART_USER, &user, 0) == CURLUE_OK && user) {
    curl->free(user);
    return std::nullopt;
  }
  if (rebuilt != authority) return std::nullopt;
  return authority;
}

PackageHosts packageHosts() {
#ifdef VANTEL_TEST_HOOKS
  if (std::optional<std::string> loopback = loopbackPackageHost(std::getenv(kLoopbackPackageHostVariable))) {
    return {"https://" + *loopback + std::string(kPackageSearchPath), *loopback, "https://" + *loopback};
  }
#endif
  // Programs built for users always name the real services.
  return {std::string(kMakerSiteRoot) + std::string(kPackageSearchPath), std::string(kGitHostDomain),
          std::string(kGitHostRoot)};
}

}  // namespace QVHosts
