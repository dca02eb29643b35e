#pragma once
// The developer's self-test (the test command): renders every page of the
// installed documentation store with the renderer of its kind, and audits
// the short-key page JSON of older stores for keys the renderer does not
// know. It leaves the store untouched: the pages are read from copies of the
// store databases in a scratch folder under ~/Library, which is removed when
// the run ends: at its end, after an error line, and when the host stops it
// with SIGTERM, SIGINT or SIGHUP (the run then ends by that signal). Only a
// run killed outright (SIGKILL) leaves it, for the next run to remove.
//
// A run resumes where the last one stopped: ~/Library/.quor_apple_vantel.plist
// maps each request key tested to the docs version it was tested with, and
// is written every 1000 keys (so a run stopped between two writes tests the
// keys since the last one again). The host never runs it.
//
// Lines on standard output:
//   If you get error use "po self" to get the json content and "po self.url" to get the URL
//   <left> left[ - skipped]. Max parse time: <s> for <key>. Max inherit count: <n> for <key>
//                                                     (every 1000 keys, at 0 the last)
//   audit findings (String JSON, operator fixity, interesting and unknown keys)
//   Max parse time was <s> for <key>
//   Max inherit count was <n> for <key>
// A key unknown to the audit ends the run after its line with status 1, and
// so do two request keys that differ only in letter case (before anything is
// copied); the page data errors of the store end it with their own lines.
//
//   QVTester::sharedTester().test();
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

class QVTester {
 public:
  static constexpr std::string_view kFirstLine =
      "If you get error use \"po self\" to get the json content and \"po self.url\" to get the URL";
  static constexpr std::string_view kCaseDuplicateFormat =
      "Case-sensitive request key detected: %@. While dumping docset to files, you're assuming request keys are "
      "case-insensitive unique. You need to adjust to this now!";
  static constexpr std::string_view kProgressFormat =
      "%ld left%@. Max parse time: %f for %@. Max inherit count: %ld for %@";
  static constexpr std::string_view kMaxTimeFormat = "Max parse time was %f for %@";
  static constexpr std::string_view kMaxInheritFormat = "Max inherit count was %ld for %@";
  static constexpr std::string_view kStringJSONFormat =
      "String JSON encountered for %@: %@. The JSON string in Xcode's database is: %@";
  static constexpr std::string_view kOperatorFormat =
      "Found operator with non-prefix fixity JSON key: %@ at %@. Value: %@. Page title: %@";
  static constexpr std::string_view kUnknownKeyFormat =
      "Found previously unknown JSON key: %@ at %@. Value: %@. Page title: %@";
  static constexpr std::string_view kInterestingKeyFormat =
      "Found interesting JSON key: %@ at %@. Value: %@. Page title: %@";

  // Keys between two progress lines and two writes of the resume file.
  static constexpr int64_t kProgressInterval = 1000;

  static QVTester& sharedTester();

  // Would test the store databases beside the program instead of Xcode's;
  // nothing sets it.
  bool isIOS() const { return isIOS_; }
  void setIsIOS(bool isIOS) { isIOS_ = isIOS; }

  // The whole run. Returns at its end; every failure ends the process.
  void test();

  // The audit of a page's JSON, as the active renderer (QVViewer::
  // sharedViewer()) holds it: prints what it finds, and after the line of a
  // key that is neither known nor one of the page's reference ids throws
  // QVRenderingError, which ends the run.
  void checkForJSONAdditions(const nlohmann::json& value);

  // ---- pieces of the run, for tests ----
  // The store's docs version followed by " - checkVersion 105".
  static std::string checkVersion(const std::optional<std::string>& docsVersion);
  // ~/Library/.quor_apple_vantel.plist
  static std::string resumeFilePath();
  // ~/Library/.quor_test_apple_databases. : the scratch folder of a run is
  // this followed by six characters of its own, so that two runs at once do
  // not share (and remove) one folder.
  static std::string scratchFolderPrefix();
  // Whether the audit knows a key of short-key page JSON (compared with case).
  static bool isKnownKey(std::string_view key);
  // A value as the audit's lines show it: a text as it stands, a number or
  // boolean in decimal (true as 1), anything else as compact JSON.
  static std::string describeValue(const nlohmann::json& value);

 private:
  QVTester() = default;

  bool isIOS_ = false;
};
