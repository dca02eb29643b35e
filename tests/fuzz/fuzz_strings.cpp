// Checks the string helpers' UTF-8 stepping against plain UTF-16 and UTF-32
// reference searches built on ICU, and the invariants of cutting and trimming
// for arbitrary bytes.
#include <fuzzer/FuzzedDataProvider.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/QVString.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::u16string icuUTF16(const std::string& text) {
  std::u16string out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
  check(U_SUCCESS(status));
  out.resize(static_cast<size_t>(length));
  return out;
}

// Code points (folded or not) with the UTF-16 offset of each, plus the end.
struct Points {
  std::u32string values;
  std::vector<int64_t> offsets;
};

// Walks the text one code point at a time with U16_NEXT and records the UTF-16 offset where each
// point starts, then appends the end offset so that offsets[i + m] exists for a match ending at
// the last point; for "aé𝄞" the offsets are 0, 1, 2, 4.
Points points(const std::u16string& text, bool foldCase) {
  Points p;
  for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
    p.offsets.push_back(i);
    UChar32 c;
    U16_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    // u_foldCase maps one code point to one code point, so folding never changes how many points
    // there are or where they sit.
    p.values.push_back(static_cast<char32_t>(foldCase ? u_foldCase(c, U_FOLD_CASE_DEFAULT) : c));
  }
  p.offsets.push_back(static_cast<int64_t>(text.size()));
  return p;
}

// Answers the UTF-16 range of the first match over whole code points in the order chosen, or an
// empty range for an empty or too-long needle; for text "abcabc" and needle "bc" searched
// backwards, the starts run 4, 3, …, 0, and the first match gives {4, 2}.
QVRange referenceSearch(const std::u16string& text, const std::u16string& needle, unsigned options) {
  if (needle.empty()) return {};
  const bool foldCase = options & QVSearchCaseInsensitive;
  const Points t = points(text, foldCase), n = points(needle, foldCase);
  const size_t m = n.values.size();
  if (m > t.values.size()) return {};
  auto matchesAt = [&](size_t i) { return t.values.compare(i, m, n.values) == 0; };
  std::vector<size_t> starts;
  const size_t last = t.values.size() - m;
  // An anchored search tries a single start: 0 forwards, or the last possible start backwards.
  if (options & QVSearchAnchored) {
    starts.push_back(options & QVSearchBackwards ? last : 0);
  } else if (options & QVSearchBackwards) {
    // Counting down from last + 1 with a post-decrement stops at 0 without wrapping the unsigned
    // index.
    for (size_t i = last + 1; i-- > 0;) starts.push_back(i);
  } else {
    for (size_t i = 0; i <= last; ++i) starts.push_back(i);
  }
  for (size_t i : starts) {
    if (matchesAt(i)) return {t.offsets[i], t.offsets[i + m] - t.offsets[i]};
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // Only the four search flags survive the mask, so no other bits reach rangeOfString.
  const unsigned options = input.ConsumeIntegral<uint8_t>() &
                           (QVSearchCaseInsensitive | QVSearchBackwards | QVSearchAnchored | QVSearchLiteral);
  // The index and length ranges take in negative values and values past the text's end.
  const int64_t index = input.ConsumeIntegralInRange<int64_t>(-2, 40);
  const int64_t length = input.ConsumeIntegralInRange<int64_t>(-1, 40);
  const std::string needle = input.ConsumeRandomLengthString(16);
  const std::string text = input.ConsumeRemainingBytesAsString();

  // Cutting: both halves at one index give the whole text back, and a cut of
  // well-formed text stays well-formed.
  const int64_t units = QVString::length(text);
  check(units == static_cast<int64_t>(QVString::toUTF16(text).size()));
  check(QVString::substringToQuorIndex(text, index) + QVString::substringFromQuorIndex(text, index) == text);
  const std::string part = QVString::substringWithQuorRange(text, {index, length});
  check(text.find(part) != std::string::npos);
  const bool valid = QVString::isValidUTF8(text);
  if (valid) check(QVString::isValidUTF8(part));

  const std::string trimmed = QVString::trimWhitespace(text);
  check(QVString::trimWhitespace(trimmed) == trimmed);
  check(text.find(trimmed) != std::string::npos);
  check(QVString::isValidUTF8(QVString::decodeUTF8OrMacRoman(text)));

  const auto options16 = static_cast<QVSearchOptions>(options);
  const QVRange found = QVString::rangeOfString(text, needle, options16);
  // A found range always lies within the text's UTF-16 length.
  if (found.found()) check(found.location >= 0 && found.location + found.length <= units);
  // The ICU comparisons run only on valid UTF-8, because icuUTF16 aborts on anything else.
  if (valid && QVString::isValidUTF8(needle)) {
    const std::u16string text16 = icuUTF16(text);
    check(QVString::toUTF16(text) == text16);
    check(QVString::fromUTF16(text16) == text);
    check(found == referenceSearch(text16, icuUTF16(needle), options));
    // Case-insensitive equality holds exactly when both strings fold to the same sequence of code
    // points.
    const bool equal = points(text16, true).values == points(icuUTF16(needle), true).values;
    check(QVString::isCaseInsensitiveEqual(text, needle) == equal);
  }
  return 0;
}
