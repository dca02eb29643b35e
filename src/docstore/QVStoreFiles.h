#pragma once
// The files of one documentation store. The databases, the blobs and the
// version.plist that tells how the blobs are compressed belong together:
// a run that reads one of them from a store reads the others from it too.
#include <string>

struct QVStoreFiles {
  std::string mapDBPath;
  std::string cacheDBPath;
  std::string fsFolderPath;
  // version.plist: one folder above a store folder of Xcode, beside the
  // databases in a copy.
  std::string versionPlistPath;

  // The files of a copy of a whole store in `folder` (a docset's Documents).
  static QVStoreFiles copyInFolder(const std::string& folder) {
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    return {base + "map.db", base + "cache.db", base + "fs", base + "version.plist"};
  }
};
