#pragma once
// The last step of a self-update: moving a checked, unpacked build into the
// tool folder in place of the running one, all or nothing.
#include <filesystem>
#include <functional>
#include <system_error>

namespace QVToolReplacement {

// Where the previous program and bin copy stay until the next update.
inline constexpr const char* kPreviousProgramName = ".trash";
inline constexpr const char* kPreviousBinProgramName = ".trash2";

// Renames `from` to `to`; answers the failure, if any.
using RenameFunction = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
std::error_code systemRename(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces the program `ownPath`, `bin` and `Resources` beside it with
// `newTool`/Vantel, `newTool`/bin/Vantel and `newTool`/Resources. The old
// program and bin copy go to ".trash" and ".trash2"; the rest of the old bin
// folder, the old Resources and whatever else `newTool` holds end up in
// `staging` (a folder on the same file system, for the caller to remove).
// The new bin folder holds the program copy only. When any rename fails,
// every rename done is undone, newest first, and the answer is false.
bool swapIn(const std::filesystem::path& ownPath, const std::filesystem::path& newTool,
            const std::filesystem::path& staging, const RenameFunction& rename = systemRename);

}  // namespace QVToolReplacement
