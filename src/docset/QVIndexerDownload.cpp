#include "docset/QVIndexerDownload.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "docset/QVDocsetWriter.h"
#include "foundation/QVFormat.h"
#include "foundation/QVHTTP.h"
#include "foundation/QVOutput.h"
#include "foundation/QVScratch.h"
#include "foundation/QVString.h"
#include "foundation/QVTask.h"
#include "foundation/QVURL.h"

namespace fs = std::filesystem;

namespace {

constexpr double kLabelLifetime = 0.4;  // seconds a byte label is shown before a new one is made
constexpr double kLabelSpan = 5.0;      // points the percentage may move under one label
constexpr double kSmallestStep = 0.01;  // points the percentage must move for a line

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

QVDownloadProgress::QVDownloadProgress(Clock now) : now_(now ? std::move(now) : Clock(steadySeconds)) {}

std::optional<std::string> QVDownloadProgress::lineFor(int64_t totalRead, int64_t totalExpected) {
  if (totalExpected < 0) return std::nullopt;
  if (totalRead == totalExpected) return std::string(kCompleteLine);
  const double percentage = static_cast<double>(totalRead) / static_cast<double>(totalExpected) * 100.0;
  const double now = now_();
  if (label_ && labelTime_ && now - *labelTime_ <= kLabelLifetime &&
      std::fabs(percentage - percentageAtLabel_) <= kLabelSpan) {
    if (std::fabs(percentage - lastPrinted_) <= kSmallestStep) return std::nullopt;
    lastPrinted_ = percentage;
  } else {
    labelTime_ = now;
    lastPrinted_ = percentage;
    percentageAtLabel_ = percentage;
    label_ = QVString::stringByFormattingDownloadProgress(totalRead, totalExpected);
  }
  return QVFormat::format("Progress: %f%%. Label: %@", {percentage, *label_});
}

namespace QVPrebuiltIndex {

bool adopt(const std::string& url, QVDocsetWriter& writer) {
  // Only an archive the mirror itself answers for; a redirect may lead anywhere.
  if (!QVURL::URLIsFound(url, kProbeTimeout, /*checkForRedirect=*/true)) return false;

  // Nothing of the archive touches the docset until its index has passed the
  // test: a partial or hostile archive must not mix its members into the
  // index the walk then fills, nor place the program the host runs.
  // Removed however the adoption ends.
  const QVScratch::Folder side((fs::path(writer.stagingDir()) / kSideFolderName).string());
  const fs::path archive = fs::path(side.path()) / "docSet.tgz";
  const fs::path unpacked = fs::path(side.path()) / "unpacked";
  std::error_code error;
  if (!fs::create_directories(unpacked, error)) return false;

  QVDownloadProgress progress;
  const bool downloaded = QVHTTP::downloadToFile(
      url, archive, kTransferTimeout, [&progress](int64_t, int64_t totalRead, int64_t totalExpected) {
        if (std::optional<std::string> line = progress.lineFor(totalRead, totalExpected)) QVOutput::printLine(*line);
      });
  if (!downloaded) return false;
  if (QVTask::unarchiveFile(archive.string(), unpacked.string()) != 0) return false;

  const fs::path index = unpacked / "docSet.dsidx";
  if (!fs::is_regular_file(fs::symlink_status(index, error))) return false;
  if (!QVDocsetWriter::testCachedDBAtPath(index.string())) return false;
  return std::rename(index.c_str(), writer.indexPath().c_str()) == 0;
}

}  // namespace QVPrebuiltIndex
