// Archive extraction through the system's tar tool. Archives come from the
// network and the program runs with full rights, so each archive is listed
// first, by the same tool with the same decompression as the extraction that
// follows (no second parser that could read it differently), and refused when
// any member would land outside the target folder.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>
#include <unistd.h>

#include "foundation/QVTask.h"

namespace QVTask {
namespace {

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// Path components, without empty and "." ones ("./a//b/" -> a, b).
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string_view part = path.substr(start, i - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = i + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string_view>& parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) path.push_back('/');
    path.append(parts[i]);
  }
  return path;
}

// A path inside the archive that stays inside the target: relative, without
// "..". The listings escape only unprintable bytes and backslashes, so "/"
// and "." read here are the real ones.
bool isContainedPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  for (std::string_view part : components(path)) {
    if (part == "..") return false;
  }
  return true;
}

struct Member {
  char type;                  // '-' file, 'd' folder, 'l' symbolic link, 'h' hard link
  std::string_view name;
  std::string_view linkTarget;
};

// Pairs each name of the plain listing with its line of the verbose one
// ("<mode> <owner> <size> <date> <name>[ -> <target> | link to <target>]"),
// whose columns differ between the tools; the known name marks where the
// link target starts. Nullopt for anything unexpected.
std::optional<std::vector<Member>> parseListing(std::string_view names, std::string_view verbose) {
  std::vector<std::string_view> nameLines = splitLines(names);
  std::vector<std::string_view> verboseLines = splitLines(verbose);
  if (nameLines.size() != verboseLines.size()) return std::nullopt;
  std::vector<Member> members;
  for (size_t i = 0; i < nameLines.size(); ++i) {
    std::string_view name = nameLines[i];
    std::string_view line = verboseLines[i];
    if (name.empty() || line.empty()) return std::nullopt;
    Member member{line.front(), name, {}};
    std::string needle(" ");
    needle += name;
    if (member.type == '-' || member.type == 'd') {
      if (!line.ends_with(needle)) return std::nullopt;
    } else if (member.type == 'l' || member.type == 'h') {
      needle += member.type == 'l' ? " -> " : " link to ";
      size_t at = line.find(needle);
      if (at == std::string_view::npos) return std::nullopt;
      member.linkTarget = line.substr(at + needle.size());
    } else {
      return std::nullopt;  // devices, FIFOs and tool-specific records
    }
    members.push_back(member);
  }
  return members;
}

bool isSafeToExtract(const std::vector<Member>& members) {
  // Every symbolic link the extraction makes, by its path, with its target.
  // A hard link to one of them makes that same link again in its own folder,
  // where the target may lead elsewhere.
  std::map<std::string, std::string_view, std::less<>> symbolicLinks;
  auto normalized = [](std::string_view path) {
    std::vector<std::string_view> parts = components(path);
    return joined(parts, parts.size());
  };
  for (const Member& member : members) {
    if (!isContainedPath(member.name)) return false;
    if (member.type == 'h' && !isContainedPath(member.linkTarget)) return false;
    if (member.type == 'l') {
      symbolicLinks[normalized(member.name)] = member.linkTarget;
    } else if (member.type == 'h') {
      if (auto linked = symbolicLinks.find(normalized(member.linkTarget)); linked != symbolicLinks.end()) {
        const std::string_view target = linked->second;
        symbolicLinks[normalized(member.name)] = target;
      }
    }
  }
  // Nothing may be written through a link of the archive: a path beneath one
  // would land wherever the link points.
  auto passesThroughLink = [&](std::string_view path) {
    std::vector<std::string_view> parts = components(path);
    for (size_t count = 1; count < parts.size(); ++count) {
      if (symbolicLinks.contains(joined(parts, count))) return true;
    }
    return false;
  };
  for (const Member& member : members) {
    if (passesThroughLink(member.name)) return false;
    if (member.type == 'h' && passesThroughLink(member.linkTarget)) return false;
  }
  // A symbolic link's target counts from the link's own folder and must not
  // climb above the target folder, nor pass through another link (whose own
  // target would change where the rest of the path leads).
  for (const auto& [path, target] : symbolicLinks) {
    if (target.empty() || target.front() == '/') return false;
    std::vector<std::string_view> place = components(path);
    if (place.empty()) return false;  // a link in place of the target folder itself
    place.pop_back();
    std::vector<std::string_view> steps = components(target);
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i] == "..") {
        if (place.empty()) return false;
        place.pop_back();
        continue;
      }
      place.push_back(steps[i]);
      if (i + 1 < steps.size() && symbolicLinks.contains(joined(place, place.size()))) return false;
    }
  }
  return true;
}

// Lists the archive with the tool as it would be read with `flag` ("z", "j"
// or ""): 0 and sets `safe` when it could be listed.
int32_t listArchive(const std::string& tool, const std::string& flag, const std::string& archive, bool& safe) {
  std::string names, verbose;
  // -P shows absolute names as they are stored instead of trimmed.
  int32_t status = launchTaskWithLaunchPath(tool, {"--numeric-owner", "-P", "-t" + flag + "f", archive},
                                            std::nullopt, &names, nullptr);
  if (status != 0) return status;
  status = launchTaskWithLaunchPath(tool, {"--numeric-owner", "-P", "-tv" + flag + "f", archive}, std::nullopt,
                                    &verbose, nullptr);
  if (status != 0) return status;
  std::optional<std::vector<Member>> members = parseListing(names, verbose);
  safe = members && isSafeToExtract(*members);
  return 0;
}

}  // namespace

int32_t unarchiveFile(const std::string& archivePath, const std::string& targetPath, const std::string& tarTool) {
  // The tool runs in the target folder; a relative archive path names a file
  // in the caller's folder. An absolute path also keeps GNU tar from reading
  // "host:file" as a remote archive.
  std::error_code ec;
  std::string archive = std::filesystem::absolute(archivePath, ec).string();
  if (ec || archivePath.empty()) return kArchiveRefused;
  int32_t status = kArchiveRefused;
  for (const std::string flag : {"z", "j", ""}) {
    bool safe = false;
    status = listArchive(tarTool, flag, archive, safe);
    if (status != 0) continue;
    if (!safe) return kArchiveRefused;
    status = launchTaskWithLaunchPath(tarTool, {"--no-same-owner", "--no-same-permissions", "-x" + flag + "f", archive},
                                      targetPath, nullptr);
    if (status == 0) return 0;
  }
  return status;
}

int32_t unarchiveFile(const std::string& archivePath, const std::string& targetPath) {
  const std::string tool = access("/usr/bin/bsdtar", F_OK) == 0 ? "/usr/bin/bsdtar" : "/usr/bin/tar";
  return unarchiveFile(archivePath, targetPath, tool);
}

}  // namespace QVTask
