// Internal page URLs: reading a query value, the three percent escapers with
// their round trip through the decoder, and cutting a URL's fragment.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVHTML.h"
#include "foundation/QVString.h"
#include "foundation/QVStringMore.h"
#include "foundation/QVURL.h"
#include "render/QVPageRenderer.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Every byte is one of `kept` or begins a "%XX" escape with upper-case digits.
bool onlyKeptOrEscaped(std::string_view text, std::string_view kept) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() || !isUpperHex(text[i + 1]) || !isUpperHex(text[i + 2])) return false;
      i += 2;
    } else if (kept.find(text[i]) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

constexpr std::string_view kAlphanumerics = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

void checkQueryValue(std::string_view url, std::string_view key) {
  const std::string marker = std::string(key) + "=";
  const size_t at = url.find(marker);
  const std::optional<std::string> value = QVPageURL::queryValue(url, key);
  if (at == std::string_view::npos) {
    check(!value);
    return;
  }
  check(value.has_value());
  const std::string_view rest = url.substr(at + marker.size());
  check(rest.starts_with(*value) && value->find('&') == std::string::npos);
  check(value->size() == rest.size() || rest[value->size()] == '&');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string key = input.ConsumeRandomLengthString(12);
  std::vector<std::string> values;
  for (int i = 0; i < 3; ++i) values.push_back(input.ConsumeRandomLengthString(64));
  const std::string text = input.ConsumeRemainingBytesAsString();

  // Reading a value out of any text.
  checkQueryValue(text, key);
  checkQueryValue(text, "request_key");

  // Escaping: only the kept characters and escapes come out, and the decoder
  // gives back what went in whenever that was UTF-8 (the decoder answers the
  // fallback form only for bytes that are not).
  const bool utf8 = QVString::isValidUTF8(text);
  const std::string legacy = QVString::stringByAddingPercentEscapes(text);
  check(onlyKeptOrEscaped(legacy, std::string(kAlphanumerics) + "!$&'()*+,-./:;=?@_~"));
  const std::string alphanumeric = QVString::stringByAddingPercentEncodingKeepingAlphanumerics(text);
  const std::string form = QVString::URLEncodedString_ch(text);
  check(onlyKeptOrEscaped(form, std::string(kAlphanumerics) + "-._~+"));
  std::string formDecodable = form;
  for (char& c : formDecodable) {
    if (c == '+') c = ' ';
  }
  if (utf8) {
    check(QVString::isValidUTF8(alphanumeric));
    check(QVString::stringByReplacingPercentEscapes(legacy) == text);
    check(QVString::stringByReplacingPercentEscapes(alphanumeric) == text);
    check(QVString::stringByReplacingPercentEscapes(formDecodable) == text);
  }
  (void)QVString::stringByReplacingPercentEscapes(text);

  // A URL built from form-encoded values gives each value back under its
  // key: the encoding leaves no "&" or "=" for the reader to stop at.
  static constexpr std::string_view keys[] = {"base_path", "docc_file", "language"};
  std::string url(QVPageURL::kLoadPrefix);
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) url += '&';
    url += std::string(keys[i]) + "=" + QVString::URLEncodedString_ch(values[i]);
  }
  for (size_t i = 0; i < values.size(); ++i) {
    std::optional<std::string> read = QVPageURL::queryValue(url, keys[i]);
    check(read.has_value());
    for (char& c : *read) {
      if (c == '+') c = ' ';
    }
    if (QVString::isValidUTF8(values[i])) check(QVString::stringByReplacingPercentEscapes(*read) == values[i]);
  }

  // Cutting the fragment: the text before its last "#", or the text itself.
  const std::string cut = QVURL::URLByDeletingPathFragment(text);
  const size_t hash = text.rfind('#');
  check(cut == text || (hash != std::string::npos && cut == text.substr(0, hash)));
  if (hash == std::string::npos) check(cut == text);
  return 0;
}
