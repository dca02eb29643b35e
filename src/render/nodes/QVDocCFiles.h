#pragma once
// Files of a DocC archive as the render-node renderer reads them: the render
// JSON of a page and the images pages show. Archives come from anyone, so a
// file is read only when it lies inside its archive once "." and "..", and
// symbolic links, are resolved.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/QVData.h"

namespace QVDocCFiles {

// The archive a base_path names: the folder holding the docset it points at.
std::string archivePath(std::string_view basePath);

// "." and ".." resolved within the text, runs of "/" collapsed; ".." above
// the root of an absolute path stays at the root. No file is consulted.
std::string lexicallyNormal(std::string_view path);

// A render JSON file larger than this is not read, and the page is shown as
// one whose file is missing: real pages hold a few megabytes at most, and
// parsed, a file of hostile shape takes some forty times its size.
inline constexpr size_t kMaxPageFileBytes = size_t(16) << 20;

// The bytes of the regular file at `path` when it lies inside the folder
// `root` once both are resolved (symbolic links included) and holds at most
// `maxBytes` (QVData::contentsOfRegularFile); no bytes otherwise.
QVData::BoundedContents contentsOfFileInsideFolder(const std::string& root, const std::string& path,
                                                   size_t maxBytes);
// Whether `path` names a regular file inside the folder `root`, resolved the
// same way.
bool isRegularFileInsideFolder(const std::string& root, const std::string& path);

// Whether an image url of a page names a file of its own archive: it has no
// scheme ("https:", "data:") and names no other host ("//host/x.png").
bool isArchiveRelativeURL(std::string_view url);

// The image at `url` (percent escapes decoded, taken from the archive's
// root, so "/images/a.png" and "images/a.png" are the same file) as a
// "data:image/<png|jpg|gif>;base64,..." URI; nullopt for a url with a scheme
// or a host, a file outside the archive or missing, any other type, and
// once the page being written has used its image budget (QVEmbeddedImages);
// a file larger than the budget has room for is never read.
std::optional<std::string> imageDataURI(const std::string& archive, std::string_view url);

}  // namespace QVDocCFiles
