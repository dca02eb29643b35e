#include "foundation/QVCurl.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <cstdlib>
#include <optional>

#include "foundation/QVHTTP.h"

namespace QVCurl {
namespace {

// The soname of libcurl's ABI that Debian's libcurl4 package installs.
constexpr const char* kSoname = "libcurl.so.4";

const char* libraryName() {
#ifdef VANTEL_TEST_HOOKS
  // Test builds only: lets a test run the program as on a system without
  // libcurl by naming a library that does not exist.
  if (const char* name = std::getenv("VANTEL_CURL_LIBRARY"); name && *name) return name;
#endif
  return kSoname;
}

template <typename Function>
bool resolve(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

std::optional<Library> load() {
  // Bound at once: a symbol missing from an odd build must fail here, not
  // abort the process in the middle of a transfer.
  void* handle = dlopen(libraryName(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::nullopt;
  Library curl{};
  decltype(&::curl_global_init) globalInit = nullptr;
  const bool complete = resolve(handle, "curl_global_init", globalInit) &&
                        resolve(handle, "curl_easy_init", curl.easy_init) &&
                        resolve(handle, "curl_easy_cleanup", curl.easy_cleanup) &&
                        resolve(handle, "curl_easy_setopt", curl.easy_setopt) &&
                        resolve(handle, "curl_easy_perform", curl.easy_perform) &&
                        resolve(handle, "curl_easy_getinfo", curl.easy_getinfo) &&
                        resolve(handle, "curl_url", curl.url) &&
                        resolve(handle, "curl_url_cleanup", curl.url_cleanup) &&
                        resolve(handle, "curl_url_set", curl.url_set) &&
                        resolve(handle, "curl_url_get", curl.url_get) &&
                        resolve(handle, "curl_free", curl.free);
  if (!complete || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    dlclose(handle);
    return std::nullopt;
  }
  // The library stays for the rest of the process: handles may live until exit.
  return curl;
}

}  // namespace

const Library* library() {
  static const std::optional<Library> loaded = load();
  return loaded ? &*loaded : nullptr;
}

bool isLoopbackURL(const std::string& url) {
  const Library* curl = library();
  if (!curl) return false;
  Url parsed(curl->url());
  if (!parsed || curl->url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* hostText = nullptr;
  if (curl->url_get(parsed.get(), CURLUPART_HOST, &hostText, 0) != CURLUE_OK || !hostText) return false;
  String owned(hostText);
  return isLoopbackHost(hostText);
}

bool isLoopbackHost(const std::string& host) {
  if (host == "[::1]") return true;
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

void trustLoopbackCertificates([[maybe_unused]] const Library& curl, [[maybe_unused]] CURL* handle,
                               [[maybe_unused]] const std::string& url) {
#ifdef VANTEL_TEST_HOOKS
  const char* caFile = std::getenv(QVHTTP::kLoopbackCAFileVariable);
  if (caFile && *caFile && isLoopbackURL(url)) curl.easy_setopt(handle, CURLOPT_CAINFO, caFile);
#endif
  // Programs built for users trust the system's store alone.
}

}  // namespace QVCurl
