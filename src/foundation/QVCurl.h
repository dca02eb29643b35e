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

// Environment variable naming a PEM file of extra trust anchors for loopback
// hosts, so that tests can reach a local server whose certificate they make.
inline constexpr const char* kLoopbackCAFileVariable = "VANTEL_LOOPBACK_CA_FILE";

// Whether `url` names a loopback address literally (127.0.0.0/8, [::1]). Host
// names are never taken for loopback: a resolver could answer anything.
bool isLoopbackURL(const std::string& url);

// Lets `handle` verify its peer against the file that kLoopbackCAFileVariable
// names, when it is set and `url` is a loopback URL. True when it did; the
// caller must then keep the transfer from following redirects on its own, so
// that no other host is ever checked against that file.
bool useLoopbackTrust(CURL* handle, const std::string& url);

}  // namespace QVCurl
