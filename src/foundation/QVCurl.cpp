#include "foundation/QVCurl.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <mutex>

#include "foundation/QVHTTP.h"

namespace QVCurl {

void initialize() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isLoopbackURL(const std::string& url) {
  Url parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* hostText = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &hostText, 0) != CURLUE_OK || !hostText) return false;
  String owned(hostText);
  return isLoopbackHost(hostText);
}

bool isLoopbackHost(const std::string& host) {
  if (host == "[::1]") return true;
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

void trustLoopbackCertificates(CURL* handle, const std::string& url) {
  const char* caFile = std::getenv(QVHTTP::kLoopbackCAFileVariable);
  if (caFile && *caFile && isLoopbackURL(url)) curl_easy_setopt(handle, CURLOPT_CAINFO, caFile);
}

}  // namespace QVCurl
