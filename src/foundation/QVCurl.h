#pragma once
// The one door to libcurl. Only the commands that reach the network need it,
// and its dependencies (TLS, Kerberos, LDAP, SSH, IDN, ...) are most of the
// libraries the program would otherwise map at every start, page views
// included. So the library is loaded on first use, by its soname, and only
// the functions below are looked up; curl/curl.h is read for types alone.
#include <curl/curl.h>
#include <memory>
#include <string>

namespace QVCurl {

// The functions this program calls, as libcurl declares them.
struct Library {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
};

// The library, loaded and set up once per process; nullptr when it cannot be
// loaded or set up. Callers then answer as when the network is unreachable.
const Library* library();

struct EasyDeleter {
  void operator()(CURL* handle) const { library()->easy_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { library()->url_cleanup(url); }
};
struct StringDeleter {
  void operator()(char* text) const { library()->free(text); }
};
// Handles are only ever made through a loaded library, so their deleters find it.
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;
using String = std::unique_ptr<char, StringDeleter>;

// Whether `url` names a loopback address literally (127.0.0.0/8 or [::1]).
// Host names are never taken for loopback: a resolver could answer anything
// for them. False when the library is missing.
bool isLoopbackURL(const std::string& url);
// The same for a host as libcurl's URL parser answers it ("127.0.0.1",
// "[::1]").
bool isLoopbackHost(const std::string& host);

// For a request to a loopback address only: verifies the peer against the
// certificates of the file VANTEL_LOOPBACK_CA_FILE names, when it names one.
// Tests reach a server with a certificate made on the spot this way; no
// other host is affected, and verification is never switched off. Test
// builds only: in programs built for users it does nothing.
void trustLoopbackCertificates(const Library& curl, CURL* handle, const std::string& url);

}  // namespace QVCurl
