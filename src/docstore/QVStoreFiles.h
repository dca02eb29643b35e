#pragma once
// The files of one documentation store. The databases, the blobs and the
// version.plist that tells how the blobs are compressed belong together:
// a run that reads one of them from a store reads the others from it too.
// So does the docset index the lookups consult: it names the pages of the
// store it was built from.
#include <string>
#include <utility>

struct QVStoreFiles {
  std::string mapDBPath;
  std::string cacheDBPath;
  std::string fsFolderPath;
  // version.plist: one folder above a store folder of Xcode, beside the
  // databases in a copy.
  std::string versionPlistPath;
  // docSet.dsidx of a docset built from this store; empty when no finished
  // index belongs to it (Xcode keeps none, and a docset being built has
  // none yet).
  std::string docsetIndexPath;

  // The files of a copy of a whole store in `folder` (a docset's Documents),
  // with the docset index that belongs to it, if any.
  static QVStoreFiles copyInFolder(const std::string& folder, std::string docsetIndexPath = {}) {
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    return {base + "map.db", base + "cache.db", base + "fs", base + "version.plist", std::move(docsetIndexPath)};
  }
};
