#pragma once
// The mirror's prebuilt index for a store's docs version: a tar archive
// (gzip, bzip2 or plain) holding docSet.dsidx with filled `searchIndex` and
// `cache` tables. Adopting it spares the store indexer its walk over every
// page; any failure (nothing published, a redirect, a broken or hostile
// archive, an index without rows) silently leaves the walk to do the work.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QVDocsetWriter;

// Which progress lines a download prints. Lines come at most about every
// 0.4 s with a byte label made then, in between only when the percentage
// moved by more than 0.01 points, and a new label at once after a jump of
// more than 5 points.
class QVDownloadProgress {
 public:
  // Seconds on a steady clock.
  using Clock = std::function<double()>;
  static constexpr std::string_view kCompleteLine = "Progress: 101%. Label: Indexing...";

  // `now` defaults to the process's steady clock.
  explicit QVDownloadProgress(Clock now = {});

  // The line for a report of `totalRead` bytes of `totalExpected`, or
  // nullopt. An unknown length (negative) prints nothing: there is no
  // percentage to tell.
  std::optional<std::string> lineFor(int64_t totalRead, int64_t totalExpected);

 private:
  Clock now_;
  std::optional<std::string> label_;
  std::optional<double> labelTime_;
  double percentageAtLabel_ = 0;
  double lastPrinted_ = 0;
};

namespace QVPrebuiltIndex {

// The probe's and the transfer's time-outs in seconds (the transfer's is an
// idle time-out: a download that keeps moving is never cut off).
inline constexpr double kProbeTimeout = 10.0;
inline constexpr double kTransferTimeout = 20.0;
// The side folder in the staging docset that the download and its unpacking
// use; it is gone again when `adopt` returns.
inline constexpr std::string_view kSideFolderName = ".prebuilt";

// Downloads the archive at `url` when the probe finds it there (status 200
// from the URL itself), unpacks it in a side folder of the writer's staging
// docset and, when its docSet.dsidx is a regular file whose two tables hold
// rows, moves that one file into Contents/Resources. True when the docset's
// index is now the prebuilt one. Prints the download's progress lines.
bool adopt(const std::string& url, QVDocsetWriter& writer);

}  // namespace QVPrebuiltIndex
