#pragma once
// Ownership of libcurl's handles and its one-time set-up, for every caller
// of the library.
#include <curl/curl.h>
#include <memory>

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

}  // namespace QVCurl
