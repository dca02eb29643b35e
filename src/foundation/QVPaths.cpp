/*
 * Joins and cuts "/"-separated path text without touching the file system, and finds the home
 * folder. appendingPathComponent and deletingLastPathComponent pass their text through
 * standardSlashes, so runs of "/" collapse and a trailing "/" goes.
 */
#include "foundation/QVPaths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace QVPaths {
namespace {

// Collapses runs of "/" and drops a trailing "/" (but keeps a lone root).
std::string standardSlashes(std::string_view path) {
  std::string result;
  result.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result.push_back(c);
  }
  // Checked only after collapsing: "a//" has become "a/" and loses its slash, while "//" has
  // become "/", which size > 1 keeps as the root.
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

}  // namespace

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  // With neither $HOME nor a password entry, the root is the answer.
  return "/";
}

std::string appendingPathComponent(std::string_view path, std::string_view component) {
  if (path.empty()) return standardSlashes(component);
  if (component.empty()) return standardSlashes(path);
  std::string joined(path);
  joined.push_back('/');
  joined.append(component);
  return standardSlashes(joined);
}

std::string deletingLastPathComponent(std::string_view path) {
  std::string trimmed = standardSlashes(path);
  if (trimmed == "/") return trimmed;
  size_t slash = trimmed.rfind('/');
  // No slash means a single relative component, whose parent is empty text.
  if (slash == std::string::npos) return "";
  // A lone leading slash, as in "/x", leaves the root.
  if (slash == 0) return "/";
  return trimmed.substr(0, slash);
}

std::string_view lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  // A size of 1 keeps a lone "/" whole; "//" was already trimmed to "/" above.
  return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

std::string_view pathExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A name ending in "." gives an empty extension: for "a." the dot is at 1 and substr(2) is "".
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace QVPaths
