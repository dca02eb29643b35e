#pragma once
// Turns one DocC archive into a docset inside it: <archive>/<Name>.docset for
// an archive folder <Name>.doccarchive. Each render JSON page under
// data/documentation becomes one index row whose path names the page file,
// so the program copied into the docset renders it later with the archive as
// base path. Prints nothing on success; a data error ends the run with its
// line and status 1 and leaves the docset that was there before untouched.
//
//   QVDocCIndexer indexer;
//   indexer.setWorkingDir("/path/Kit.doccarchive");
//   indexer.startIndexing();
#include <optional>
#include <string>
#include <string_view>

class QVDocCIndexer {
 public:
  static constexpr std::string_view kMissingNameFormat = "Error: Missing bundleDisplayName at %@";

  // The archive folder (absolute).
  const std::string& workingDir() const { return workingDir_; }
  void setWorkingDir(std::string dir) { workingDir_ = std::move(dir); }
  // The Swift package the archive was built from, when it was.
  const std::optional<std::string>& packageName() const { return packageName_; }
  void setPackageName(std::optional<std::string> name) { packageName_ = std::move(name); }
  // The docset's display name (CFBundleName), known once indexing has read
  // the archive's metadata.
  const std::string& docsetName() const { return docsetName_; }

  // <workingDir>/<archive name without extension>.docset
  std::string docsetDir() const;

  // Builds the docset; returns when it is in place. Reads the host build
  // number and the program's own path from the run settings.
  void startIndexing();

  // The display name, prefixed "<package> : " when the package's name is not
  // already part of it (compared without regard to case).
  static std::string docsetNameFor(std::string_view displayName, const std::optional<std::string>& packageName);

 private:
  std::string workingDir_;
  std::optional<std::string> packageName_;
  std::string docsetName_;
};
