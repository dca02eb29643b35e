// Delimited package names ("com.example.Type", "Module::Type") and Java
// method signatures.
#include <algorithm>

#include "foundation/QVStringDetail.h"
#include "foundation/QVStringMore.h"

namespace {

// A name and the argument list that ends it: the "(" matching the final ")"
// through the end. Without one (or unbalanced), all of it is the name.
struct SplitName {
  std::string_view name;
  std::string_view arguments;
};

// Scans backwards from the final ")", counting each ")" as one level deeper and each "(" as one
// level out, and splits at the "(" that closes the last level. For example, "f(a(b))" gives the
// name "f" and the arguments "(a(b))". Text such as "a)" never returns to level zero, so all of it
// stays the name.
SplitName splitArguments(std::string_view text) {
  if (text.empty() || text.back() != ')') return {text, {}};
  int depth = 0;
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] == ')') ++depth;
    if (text[i] == '(' && --depth == 0) return {text.substr(0, i), text.substr(i)};
  }
  return {text, {}};
}

// Splits at every occurrence of the delimiter and keeps empty pieces, so "a..b" with "." gives
// "a", "", "b". The result always has at least one element, which later pop_back calls rely on.
std::vector<std::string_view> components(std::string_view name, std::string_view delimiter) {
  std::vector<std::string_view> parts;
  if (delimiter.empty()) {
    parts.push_back(name);
    return parts;
  }
  size_t start = 0;
  for (size_t at = name.find(delimiter); at != std::string_view::npos; at = name.find(delimiter, start)) {
    parts.push_back(name.substr(start, at - start));
    start = at + delimiter.size();
  }
  parts.push_back(name.substr(start));
  return parts;
}

// Only the first `count` parts are joined, and `count` must not exceed parts.size().
std::string join(const std::vector<std::string_view>& parts, size_t count, std::string_view delimiter) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += delimiter;
    out += parts[i];
  }
  return out;
}

// The arguments are split off first, so delimiters inside them are never counted. For example,
// "com.example.Type(a.B)" with "." and 2 gives "example.Type(a.B)". A name with fewer than
// `wanted` components comes back unchanged, arguments included.
std::string lastComponents(std::string_view text, std::string_view delimiter, size_t wanted) {
  const SplitName split = splitArguments(text);
  const auto parts = components(split.name, delimiter);
  if (parts.size() < wanted) return std::string(text);
  std::string out;
  for (size_t i = parts.size() - wanted; i < parts.size(); ++i) {
    // The first kept component has i == parts.size() - wanted and gets no delimiter before it.
    if (i > parts.size() - wanted) out += delimiter;
    out += parts[i];
  }
  out += split.arguments;
  return out;
}

// The text without anything between "<" and the matching ">" (nested).
std::string withoutGenericArguments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int depth = 0;
  for (const char c : text) {
    // Every "<" opens a level, even an unmatched one, so "a<b" gives "a". A ">" with no level open
    // falls through to the last branch and is kept, so "a>b" stays as it is.
    if (c == '<') {
      ++depth;
    } else if (c == '>' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      out += c;
    }
  }
  return out;
}

}  // namespace

namespace QVString {

bool isPackageType(std::string_view text) {
  return text == "Category" || text == "Library" || text == "Package" || text == "Module" || text == "File" ||
         text == "Namespace";
}

bool isClassType(std::string_view text) {
  return text == "Class" || text == "Element" || text == "Tag" || text == "Trait" || text == "Object";
}

std::string lastPackageComponent(std::string_view text, std::string_view delimiter) {
  return lastComponents(text, delimiter, 1);
}

std::string lastTwoPackageComponents(std::string_view text, std::string_view delimiter) {
  return lastComponents(text, delimiter, 2);
}

// Applies only when `package` matches at the start of `text`, ignoring case. Then the match and
// the single character after it (normally the delimiter) are dropped, so "Foo.Bar" with "foo"
// gives "Bar". Text that does not start with the package is returned whole. A match reaching the
// end gives an empty string.
std::string packageComponentsDependingOnPackage(std::string_view text, std::string_view package) {
  const auto prefix = QVStringDetail::findInBytes(text, package, QVSearchCaseInsensitive | QVSearchAnchored, 0,
                                                  text.size());
  if (!prefix) return std::string(text);
  if (prefix->end >= text.size()) return {};
  // decodeAt supplies the byte length of the character after the match, so a multi-byte delimiter
  // is skipped whole.
  return std::string(text.substr(prefix->end + QVStringDetail::decodeAt(text, prefix->end).bytes));
}

// The arguments are dropped. For example, "a.b.c(x)" gives "a.b", and a name with a single
// component gives nullopt.
std::optional<std::string> stringByDeletingLastPackageComponent(std::string_view text, std::string_view delimiter) {
  const auto parts = components(splitArguments(text).name, delimiter);
  if (parts.size() < 2) return std::nullopt;
  return join(parts, parts.size() - 1, delimiter);
}

// Each name loses its last component, and the shared leading components are narrowed name by name.
// For example, "a.b.X" and "a.c.Y" give "a". The first name is compared with itself, which leaves
// the list as it is.
std::string commonPackageInStringArray(const std::vector<std::string>& names, std::string_view delimiter) {
  if (names.empty()) return {};
  std::vector<std::string_view> common = components(splitArguments(names.front()).name, delimiter);
  common.pop_back();
  for (const std::string& name : names) {
    auto parts = components(splitArguments(name).name, delimiter);
    parts.pop_back();
    // The four-iterator form stops at the end of the shorter range, so a shorter name cuts the
    // common list down to its own length.
    const auto mismatch = std::mismatch(common.begin(), common.end(), parts.begin(), parts.end());
    common.erase(mismatch.first, common.end());
  }
  return join(common, common.size(), delimiter);
}

// Generic arguments are removed first. Then each parameter's type is cut to its last "."
// component, while its leading blanks, array or varargs suffix and name are kept. For example,
// "void m(java.util.List<String> a, java.lang.String... b)" gives "void m(List a, String... b)".
// Text before "(" is not shortened.
std::string shortenJavaMethod(std::string_view text) {
  const std::string plain = withoutGenericArguments(text);
  const size_t open = plain.find('(');
  const size_t close = plain.rfind(')');
  // Text with no "(", no ")" or a ")" before the "(" is returned with only its generic arguments
  // removed.
  if (open == std::string::npos || close == std::string::npos || close < open) return plain;
  std::string out = plain.substr(0, open + 1);
  const std::string_view parameters = std::string_view(plain).substr(open + 1, close - open - 1);
  const auto list = components(parameters, ",");
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    // Leading blanks, the type, array brackets or "..." after it, the rest.
    const std::string_view parameter = list[i];
    const size_t lead = std::min(parameter.find_first_not_of(" \t\n"), parameter.size());
    const size_t typeEnd = std::min(parameter.find_first_of(" \t\n", lead), parameter.size());
    // The suffix walks back over "[", "]" and ".". Without this, "String..." would be split at its
    // own dots and its last component would be empty.
    size_t suffix = typeEnd;
    while (suffix > lead && std::string_view("[].").find(parameter[suffix - 1]) != std::string_view::npos) --suffix;
    out += parameter.substr(0, lead);
    out += lastPackageComponent(parameter.substr(lead, suffix - lead), ".");
    out += parameter.substr(suffix);
  }
  // Everything from the last ")" on, such as a throws clause, is copied unshortened.
  out += plain.substr(close);
  return out;
}

}  // namespace QVString
