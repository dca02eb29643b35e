// Character sets, trimming, regular expressions, the download progress text,
// URL escaping, Mac OS Roman decoding and the call stack of diagnostics.
#include <execinfo.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uregex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/QVOutput.h"
#include "foundation/QVString.h"
#include "foundation/QVStringDetail.h"

using namespace QVStringDetail;

// ---- character sets ----

QVCharacterSet QVCharacterSet::decimalDigits() { return QVCharacterSet(Kind::decimalDigits); }
QVCharacterSet QVCharacterSet::whitespace() { return QVCharacterSet(Kind::whitespace); }
QVCharacterSet QVCharacterSet::newlines() { return QVCharacterSet(Kind::newlines); }
QVCharacterSet QVCharacterSet::whitespaceAndNewlines() { return QVCharacterSet(Kind::whitespaceAndNewlines); }
QVCharacterSet QVCharacterSet::alphanumerics() { return QVCharacterSet(Kind::alphanumerics); }

// Each character goes in, with a malformed byte as U+FFFD. The list is then sorted and
// deduplicated so that contains can binary-search it. For example, "cab a" holds ' ', 'a', 'b' and
// 'c'.
QVCharacterSet QVCharacterSet::withCharacters(std::string_view characters) {
  QVCharacterSet set(Kind::listed);
  for (size_t i = 0; i < characters.size();) {
    const Char c = decodeAt(characters, i);
    set.listed_.push_back(visible(c.value));
    i += c.bytes;
  }
  std::sort(set.listed_.begin(), set.listed_.end());
  set.listed_.erase(std::unique(set.listed_.begin(), set.listed_.end()), set.listed_.end());
  return set;
}

namespace {

// Covers U+000A–U+000D, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isWhiteSpaceOrNewline(char32_t c) {
  // ASCII is answered without ICU: space and U+0009–U+000D.
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

}  // namespace

bool QVCharacterSet::contains(char32_t c) const {
  // Values above U+10FFFF, which include the malformed-byte codes, are in no set. Callers here
  // pass visible() values, so a stray byte is tested as U+FFFD.
  if (c > 0x10FFFF) return false;
  const auto cp = static_cast<UChar32>(c);
  switch (kind_) {
    case Kind::decimalDigits:
      return c < 0x80 ? (c >= '0' && c <= '9') : u_charType(cp) == U_DECIMAL_DIGIT_NUMBER;
    case Kind::whitespace:
      // Tab plus the space separators (Zs), so no line break is a member.
      return c == '\t' || (c < 0x80 ? c == ' ' : u_charType(cp) == U_SPACE_SEPARATOR);
    case Kind::newlines:
      return isNewline(c);
    case Kind::whitespaceAndNewlines:
      return isWhiteSpaceOrNewline(c);
    case Kind::alphanumerics:
      // For ASCII, or-ing 0x20 folds upper case onto lower case for the letter test. Beyond ASCII,
      // every letter, mark and number category counts.
      if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
      return (U_GET_GC_MASK(cp) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    case Kind::listed:
      return std::binary_search(listed_.begin(), listed_.end(), c);
  }
  return false;
}

namespace QVString {

// A malformed byte counts, or not, as U+FFFD.
int64_t countOfCharactersInSet(std::string_view text, const QVCharacterSet& set) {
  int64_t count = 0;
  for (size_t i = 0; i < text.size();) {
    const Char c = decodeAt(text, i);
    if (set.contains(visible(c.value))) ++count;
    i += c.bytes;
  }
  return count;
}

// Drops white space and line breaks at both ends only. Inner ones stay.
std::string trimWhitespace(std::string_view text) { return std::string(trimmedBy(text, isWhiteSpaceOrNewline)); }

// ---- regular expressions ----

std::string callStackDescription() {
  void* frames[128];
  // Captures at most 128 frames. backtrace_symbols returns one malloc'd block, which the
  // unique_ptr frees. If that call fails, each frame shows "?".
  const int count = backtrace(frames, 128);
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
  // Builds "(", then each frame quoted on its own indented line with commas between frames, then
  // "\n)".
  std::string out = "(";
  // Frame 0 is this function; the stack is the caller's.
  for (int i = 1; i < count; ++i) {
    out += i == 1 ? "\n    \"" : ",\n    \"";
    out += symbols ? symbols.get()[i] : "?";
    out += '"';
  }
  out += "\n)";
  return out;
}

namespace {

using RegexHandle = std::unique_ptr<URegularExpression, decltype(&uregex_close)>;
using UTextHandle = std::unique_ptr<UText, decltype(&utext_close)>;

// The compiled pattern, or null after printing the diagnostic of a pattern
// that does not compile.
RegexHandle compileRegex(std::string_view pattern, uint32_t flags) {
  const std::u16string pattern16 = toUTF16(pattern);
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  RegexHandle regex(nullptr, &uregex_close);
  // ICU takes int32_t lengths, so a longer pattern is reported as an index error without calling
  // uregex_open.
  if (pattern16.size() > INT32_MAX) {
    status = U_INDEX_OUTOFBOUNDS_ERROR;
  } else {
    regex.reset(uregex_open(reinterpret_cast<const UChar*>(pattern16.data()), static_cast<int32_t>(pattern16.size()),
                            flags, &parseError, &status));
  }
  // On failure, one line is printed with the ICU error name, the pattern and the caller's stack,
  // and a null handle is returned.
  if (U_FAILURE(status)) {
    std::string line = "Error building regex: ";
    line += u_errorName(status);
    line += " in pattern \"";
    line += pattern;
    line += "\". Call stack: ";
    line += callStackDescription();
    QVOutput::printLine(line);
    regex.reset();
  }
  return regex;
}

// Sets `text16` (which must outlive the search) as the text to search.
UTextHandle setRegexText(URegularExpression* regex, const std::u16string& text16, UErrorCode& status) {
  // The handle is returned so the UText stays open as long as the caller keeps it. Any error is
  // left in status for the caller to check.
  UTextHandle utext(utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text16.data()),
                                     static_cast<int64_t>(text16.size()), &status),
                    &utext_close);
  uregex_setUText(regex, utext.get(), &status);
  return utext;
}

}  // namespace

QVRange rangeOfRegex(std::string_view text, std::string_view pattern) {
  // The search is case-insensitive, '.' matches line ends, and ^ and $ match at each line. The
  // first match comes back in UTF-16 units. A default range means no match, and {0, 0} means the
  // pattern did not compile, which looks the same as an empty match at 0.
  RegexHandle regex = compileRegex(pattern, UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL | UREGEX_MULTILINE);
  if (!regex) return {0, 0};
  UErrorCode status = U_ZERO_ERROR;
  const std::u16string text16 = toUTF16(text);
  UTextHandle utext = setRegexText(regex.get(), text16, status);
  if (U_FAILURE(status) || !uregex_find64(regex.get(), 0, &status)) return {};
  const int64_t begin = uregex_start64(regex.get(), 0, &status);
  const int64_t end = uregex_end64(regex.get(), 0, &status);
  if (U_FAILURE(status)) return {};
  return {begin, end - begin};
}

std::optional<std::string> firstRegexCapture(std::string_view text, std::string_view pattern) {
  RegexHandle regex = compileRegex(pattern, UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE);
  if (!regex) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // A pattern with no capture group never yields a capture.
  if (uregex_groupCount(regex.get(), &status) < 1 || U_FAILURE(status)) return std::nullopt;
  const std::u16string text16 = toUTF16(text);
  UTextHandle utext = setRegexText(regex.get(), text16, status);
  if (U_FAILURE(status) || !uregex_find64(regex.get(), 0, &status)) return std::nullopt;
  const int64_t begin = uregex_start64(regex.get(), 1, &status);
  const int64_t end = uregex_end64(regex.get(), 1, &status);
  if (U_FAILURE(status) || begin < 0 || end < begin) return std::nullopt;  // the group took no part
  // The group's bounds are UTF-16 indexes into text16, so they slice that copy before converting
  // back to UTF-8.
  return fromUTF16(std::u16string_view(text16).substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

// ---- other ----

std::string stringByFormattingDownloadProgress(int64_t doneBytes, int64_t totalBytes) {
  // Both values are divided by the divisor chosen for the total, so they share one unit, which
  // stops at TB. For example, 1536 of 3145728 bytes is 3072 KB, above 1024, so the divisor is
  // 1048576 and the text is "0.00/3.00 MB". A zero or negative total gives "0/0 KB".
  static const char* const units[] = {"KB", "MB", "GB", "TB"};
  double total = static_cast<double>(totalBytes) / 1024;
  if (total <= 0) return "0/0 KB";
  int unit = 0;
  double divisor = 1024;
  while (total > 1024.0 && unit < 3) {
    total /= 1024;
    divisor *= 1024;
    ++unit;
  }
  const double done = static_cast<double>(doneBytes) / divisor;
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%4.2f/%4.2f %s", done, total, units[unit]);
  return buffer;
}

namespace {

// Every byte of the UTF-8 text becomes %XX (upper-case hex) unless it is an
// ASCII letter or digit or one of `kept`.
std::string percentEscapedKeeping(std::string_view text, std::string_view kept) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // The letter and digit tests work on single bytes. Bytes from 0x80 are never kept, so every
    // byte of a multi-byte character is escaped; for example, "é" gives "%C3%A9".
    const bool plain = (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') ||
                       (b < 0x80 && kept.find(ch) != std::string_view::npos);
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 0xF]);
    }
  }
  return out;
}

}  // namespace

std::string stringByAddingPercentEscapes(std::string_view text) {
  // Keeps the listed ASCII marks along with letters and digits. A space and any other byte become
  // %XX.
  return percentEscapedKeeping(text, "!$&'()*+,-./:;=?@_~");
}

// Keeps only "-", ".", "_" and "~" besides letters and digits, so '&', '=' and '+' inside a value
// are escaped.
std::string stringByAddingQueryValueEscapes(std::string_view text) { return percentEscapedKeeping(text, "-._~"); }

std::string stringByEscapingQueryDelimiters(std::string_view path, bool escapingPercent) {
  const std::string_view marks = escapingPercent ? std::string_view("&#%") : std::string_view("&#");
  // When no mark occurs, the path is returned as it is. Otherwise '&' becomes %26 and '#' becomes
  // %23, and '%' becomes %25 only when escapingPercent is set.
  if (path.find_first_of(marks) == std::string_view::npos) return std::string(path);
  std::string escaped;
  escaped.reserve(path.size() + 16);
  for (const char ch : path) {
    if (ch == '&') {
      escaped += "%26";
    } else if (ch == '#') {
      escaped += "%23";
    } else if (ch == '%' && escapingPercent) {
      escaped += "%25";
    } else {
      escaped.push_back(ch);
    }
  }
  return escaped;
}

// Works on code points. Letters, marks and numbers of any script keep their UTF-8 bytes, and
// everything else is escaped byte by byte. A malformed byte becomes the escape of U+FFFD, which is
// %EF%BF%BD.
std::string stringByAddingPercentEncodingKeepingAlphanumerics(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  static const QVCharacterSet kept = QVCharacterSet::alphanumerics();
  std::string out;
  out.reserve(text.size());
  auto escape = [&](std::string_view bytes) {
    for (const char ch : bytes) {
      const auto b = static_cast<unsigned char>(ch);
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 0xF]);
    }
  };
  for (size_t at = 0; at < text.size();) {
    const QVStringDetail::Char c = QVStringDetail::decodeAt(text, at);
    if (c.value >= QVStringDetail::kMalformed) {
      escape("\xEF\xBF\xBD");  // a stray byte stands for U+FFFD
    } else if (kept.contains(c.value)) {
      out.append(text.substr(at, c.bytes));
    } else {
      escape(text.substr(at, c.bytes));
    }
    at += c.bytes;
  }
  return out;
}

std::string decodeUTF8OrMacRoman(std::string_view bytes) {
  // Valid UTF-8 is returned as it is. Other bytes are decoded with ICU's "macintosh" converter and
  // then re-encoded as UTF-8.
  if (isValidUTF8(bytes)) return std::string(bytes);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("macintosh", &status), &ucnv_close);
  // One character per byte, and room for the terminator ICU writes.
  std::u16string text(bytes.size() + 1, u'\0');
  if (U_SUCCESS(status) && bytes.size() < INT32_MAX) {
    const int32_t n = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()),
                                    static_cast<int32_t>(text.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &status);
    if (U_SUCCESS(status)) {
      text.resize(static_cast<size_t>(n));
      return fromUTF16(text);
    }
  }
  // Without the converter, keep what is certain: ASCII.
  text.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // ASCII bytes keep their value and every other byte becomes U+FFFD.
    text[i] = b < 0x80 ? b : u'\uFFFD';
  }
  return fromUTF16(text);
}

}  // namespace QVString
