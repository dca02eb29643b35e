#pragma once
// Exports the pages of the store docset as files, one per request key, for
// use outside the host. No command reaches it (the command line accepts
// --dump, --dump-to-html and --dump-to-json and reads none of them); it is
// library code.
//
// Three kinds of run, chosen by the two flags:
//   neither      conversion: the docset holding the program is copied to
//                <workingDir>/Apple_API_Reference.docset and marked in its
//                Info.plist as made for iOS compatibility
//   HTML         a new docset is indexed (the store indexer's dump mode) and
//                every page is rendered by the classic renderer in dump
//                mode into Documents/<key>.html, with its table of contents
//                in Documents/<key>.html.quortoc, and the index pages
//                index.html and index1742.html beside them
//   JSON (also   every page's JSON with readable keys, pretty-printed, into
//   with both)   Documents/<key>.json
// A docset that was there before is replaced only by a finished one: the
// new one is built beside it and swapped in, and every run that ends with
// an error line (status 1) leaves the old one as it was and its own work
// removed.
//
// Lines on standard output:
//   Label: Preparing...                              (conversion)
//   Progress: <0..100>%. Label: Converting...        (conversion, 101 lines)
//   the store indexer's lines (export; its progress ends at 10 %)
//   Progress: <n/N*90+10, six decimals>%. Label: Generating files...   every 400 keys
//   Progress: 100.0%. Label: Generating files...
//
//   QVDocsetDump& dump = QVDocsetDump::sharedDump();
//   dump.setIsHTMLDump(true);
//   dump.setWorkingDir("/absolute/output");
//   dump.dump();
#include <cstdint>
#include <string>
#include <string_view>

class QVDocsetDump {
 public:
  static constexpr std::string_view kPreparingLine = "Label: Preparing...";
  static constexpr std::string_view kConvertingFormat = "Progress: %d%%. Label: Converting...";
  static constexpr std::string_view kGeneratingFormat = "Progress: %f%%. Label: Generating files...";
  static constexpr std::string_view kGeneratedLine = "Progress: 100.0%. Label: Generating files...";
  static constexpr std::string_view kCouldNotGenerateJSONLine = "Error: Couldn't generate JSON.";
  static constexpr std::string_view kCouldNotSaveJSONLine = "Error: Couldn't save JSON.";
  static constexpr std::string_view kCouldNotSaveFileLine = "Error: Couldn't save file. Check disk space and try again.";
  // The Info.plist key a converted docset gets (true).
  static constexpr std::string_view kCompatibilityKey = "QuorDocSetIsGeneratedForiOSCompatibility_v2";
  // Keys between two progress lines.
  static constexpr int64_t kProgressInterval = 400;

  static QVDocsetDump& sharedDump();

  bool isHTMLDump() const { return isHTMLDump_; }
  void setIsHTMLDump(bool isHTMLDump) { isHTMLDump_ = isHTMLDump; }
  bool isJSONDump() const { return isJSONDump_; }
  void setIsJSONDump(bool isJSONDump) { isJSONDump_ = isJSONDump; }
  // The output folder (absolute); the docset goes inside it.
  const std::string& workingDir() const { return workingDir_; }
  void setWorkingDir(std::string dir) { workingDir_ = std::move(dir); }

  // The run the flags choose. Returns once the docset is in place; every
  // failure ends the process with its line and status 1.
  void dump();

  // ---- pieces of the run, for tests ----
  // "Progress: <n/total*90+10>%. Label: Generating files..."
  static std::string progressLine(int64_t n, int64_t total);
  // Whether a request key may name files below Documents: not empty, not
  // absolute, no NUL, and no component that is empty, "." or "..".
  static bool isSafeRelativePath(std::string_view path);

  enum class FileWrite {
    Written,
    // Nothing was written: a component of the path is a symbolic link,
    // which may lead anywhere.
    Refused,
    // The file could not be written (whole): no space, no permission, a
    // name too long, a file where a folder must be.
    Failed,
  };
  // Writes `bytes` to `relativePath` (a safe path) below `folder`, creating
  // the folders in between, without following any symbolic link.
  static FileWrite writeFileBelow(const std::string& folder, std::string_view relativePath, std::string_view bytes);

 private:
  QVDocsetDump() = default;
  void convertInstalledDocset();
  void exportPages();

  bool isHTMLDump_ = false;
  bool isJSONDump_ = false;
  std::string workingDir_;
};
