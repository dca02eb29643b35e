#pragma once
// Child programs and archive extraction. Every call blocks until the child has
// ended and answers its status; none raises. A child is started directly from
// an argument vector (never through a shell), with standard input from the
// null device and the program's own environment (plus what its options add).
// The wait is a stop point (QVScratch): when the host stops the run, the
// child is ended (with its session, when it has one of its own), then the run.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace QVTask {

// How a child is started beyond its program, arguments and folder.
struct Options {
  // Variables set for the child on top of the program's own environment,
  // replacing any of the same name: {"NAME", "value"}.
  std::vector<std::pair<std::string, std::string>> environment;
  // Starts the child in a session of its own (setsid): it has no controlling
  // terminal, so neither it nor anything it starts can ask on the user's
  // terminal and wait there, and the terminal's signals do not reach it.
  bool newSession = false;
};

// The status of a child that could not be run at all (missing or
// non-executable program, missing working folder). The runner has then printed
// one line: the reason and the current call stack.
inline constexpr int32_t kLaunchFailed = -31;

// The status of an archive that was refused before anything was extracted:
// one that neither tool can list, or whose members would land outside the
// target folder.
inline constexpr int32_t kArchiveRefused = 2;

// Runs `launchPath` with `arguments` (argument 0 is the launch path) in
// `currentDirectory` (nullopt: the caller's). With `output`, the child's
// standard output is stored there, trimmed of white space and line breaks at
// both ends, and its standard error is discarded; without, all its output is
// discarded. A relative launch path is taken from the caller's folder.
// Answers the exit status, 128 + the signal number for a child killed by a
// signal, or kLaunchFailed (then `output` is left as it was).
int32_t launchTaskWithLaunchPath(const std::string& launchPath, const std::vector<std::string>& arguments,
                                 const std::optional<std::string>& currentDirectory, std::string* output,
                                 const Options& options = {});

// The same, capturing standard output and standard error each into its own
// place (either may be null), untrimmed. Both streams are drained together,
// so a child filling one of them never stalls.
int32_t launchTaskWithLaunchPath(const std::string& launchPath, const std::vector<std::string>& arguments,
                                 const std::optional<std::string>& currentDirectory, std::string* output,
                                 std::string* error, const Options& options = {});

// Extracts the archive at `archivePath` into the existing folder `targetPath`
// with /usr/bin/bsdtar, or /usr/bin/tar when that is missing, trying it as a
// gzip, then a bzip2, then a plain tar archive. Each try first lists the
// members with the same tool and refuses the archive (kArchiveRefused) when
// one is absolute, has a ".." component, is a device, lies beneath a
// symbolic link of the archive, or is a link that leads outside the target.
// Owners and set-id modes are never restored. Answers 0 as soon as one try
// succeeds, else the status of the last try.
int32_t unarchiveFile(const std::string& archivePath, const std::string& targetPath);

// The same with a given tar program (both tools take the same options).
int32_t unarchiveFile(const std::string& archivePath, const std::string& targetPath, const std::string& tarTool);

// Runs `command` through "/bin/bash" "-l" "-c", the program's only use of a
// shell (nothing calls it in production): prints "You shouldn't use
// stringOutputByRunningCommand in production. Use launchTaskWithLaunchPath
// instead" first, then "stringOutputByRunningCommand Error: " and the error
// text when the command wrote to standard error. Answers its standard output,
// untrimmed, decoded as all child output is; empty when bash could not run.
std::string stringOutputByRunningCommand(const std::string& command);

}  // namespace QVTask
