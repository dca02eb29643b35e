#pragma once
// Ownership of libcurl's handles and its one-time set-up, for every caller
// of the library.
#include <curl/curl.h>
#include <memory>
#include <string>

namespace QVCurl {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct StringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;
using String = std::unique_ptr<char, StringDeleter>;

// Sets the library up once per process; call before making a handle.
void initialize();

// Whether `url` names a loopback address literally (127.0.0.0/8 or [::1]).
// Host names are never taken for loopback: a resolver could answer anything
// for them.
bool isLoopbackURL(const std::string& url);
// The same for a host as libcurl's URL parser answers it ("127.0.0.1",
// "[::1]").
bool isLoopbackHost(const std::string& host);

// For a request to a loopback address only: verifies the peer against the
// certificates of the file VANTEL_LOOPBACK_CA_FILE names, when it names one.
// Tests reach a server with a certificate made on the spot this way; no
// other host is affected, and verification is never switched off.
void trustLoopbackCertificates(CURL* handle, const std::string& url);

}  // namespace QVCurl
