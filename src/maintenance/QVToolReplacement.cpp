/*
 * Replaces the tool's program, bin folder and Resources in one all-or-nothing sequence of renames.
 * swapIn fills a new bin folder inside staging, moves the old pieces aside, then renames the new
 * ones into place. RenameJournal records each rename that succeeds and, unless committed, reverses
 * them newest first when it is destroyed. The rename itself is passed in, by default systemRename,
 * which reports a failure as an error code.
 */
#include "maintenance/QVToolReplacement.h"

#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace QVToolReplacement {
namespace {

// The renames done so far, undone newest first unless the swap completes.
class RenameJournal {
 public:
  explicit RenameJournal(const RenameFunction& rename) : rename_(rename) {}
  RenameJournal(const RenameJournal&) = delete;
  RenameJournal& operator=(const RenameJournal&) = delete;
  ~RenameJournal() {
    if (committed_) return;
    // Undo renames each entry's `to` back to its `from`; their results are not checked.
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) rename_(it->second, it->first);
  }

  bool move(const fs::path& from, const fs::path& to) {
    // A non-empty error code means failure, so the pair is not recorded and the next step never
    // runs.
    if (rename_(from, to)) return false;
    done_.emplace_back(from, to);
    return true;
  }

  // A missing `from` is nothing to move and counts as done.
  bool moveIfPresent(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // symlink_status makes a dangling symlink count as present, so it is moved as well.
    if (!fs::exists(fs::symlink_status(from, error))) return true;
    return move(from, to);
  }

  void commit() { committed_ = true; }

 private:
  // Held by reference, so the caller's function must outlive the journal.
  const RenameFunction& rename_;
  std::vector<std::pair<fs::path, fs::path>> done_;
  bool committed_ = false;
};

}  // namespace

std::error_code systemRename(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return error;
}

bool swapIn(const fs::path& ownPath, const fs::path& newTool, const fs::path& staging, const RenameFunction& rename) {
  const fs::path base = ownPath.parent_path();
  const fs::path newBin = staging / "bin";
  std::error_code error;
  // create_directory answers false when `staging`/bin already exists, which ends the swap before
  // any rename.
  if (!fs::create_directory(newBin, error)) return false;

  RenameJournal journal(rename);
  // The && chain stops at the first failed step; if moving the new program to `ownPath` fails, the
  // five earlier renames are undone by the journal's destructor.
  const bool swapped = journal.move(newTool / "bin" / "Vantel", newBin / "Vantel") &&
                       journal.moveIfPresent(ownPath, base / kPreviousProgramName) &&
                       journal.moveIfPresent(base / "bin" / "Vantel", base / kPreviousBinProgramName) &&
                       journal.moveIfPresent(base / "bin", staging / "previous-bin") &&
                       journal.moveIfPresent(base / "Resources", staging / "previous-Resources") &&
                       journal.move(newTool / "Vantel", ownPath) &&
                       journal.move(newBin, base / "bin") &&
                       journal.move(newTool / "Resources", base / "Resources");
  // Without commit the destructor would reverse a completed swap.
  if (swapped) journal.commit();
  return swapped;
}

}  // namespace QVToolReplacement
