// The tag names read from `git for-each-ref` output: each a trimmed,
// non-empty text found after "refs/tags/" (any case) on its own line, cut at
// the line's last quote, listed once in the order of first appearance; and
// no such line is missed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "docset/QVSwiftPackageHelper.h"
#include "foundation/QVString.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The tag of one line by the rules alone, on ASCII case folding: "" when the
// line names none.
std::string tagOfLine(std::string_view line) {
  std::string folded(line);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const size_t at = folded.find("refs/tags/");
  if (at == std::string::npos) return "";
  std::string_view rest = line.substr(at + 10);
  rest = rest.substr(0, rest.rfind('\''));
  return QVString::trimWhitespace(rest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> tags = QVSwiftPackageHelper::tagsFromRefLines(output);

  std::set<std::string> seen;
  for (const std::string& tag : tags) {
    check(!tag.empty() && seen.insert(tag).second);
    check(tag.find('\n') == std::string::npos);
    check(QVString::trimWhitespace(tag) == tag);
  }
  // On ASCII text the case-insensitive search is plain folding, so the list
  // can be told line by line.
  const bool ascii =
      std::all_of(output.begin(), output.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return 0;
  std::vector<std::string> expected;
  std::set<std::string> expectedSeen;
  size_t start = 0;
  while (start < output.size()) {
    const size_t end = std::min(output.find('\n', start), output.size());
    std::string tag = tagOfLine(output.substr(start, end - start));
    if (!tag.empty() && expectedSeen.insert(tag).second) expected.push_back(std::move(tag));
    start = end + 1;
  }
  check(tags == expected);
  return 0;
}
