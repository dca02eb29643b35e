#pragma once
// Images to and from Base64 text.
//
// Decided for Linux: an image is its width, its height and the 8-bit RGBA
// pixels (not premultiplied, rows top to bottom) of its first frame, read
// from PNG through libpng's simplified API, from JPEG through TurboJPEG and
// from GIF through giflib; no other format is read. Images come from
// outside, so the header's size is checked before any pixel memory is taken
// (at most QVData::kMaxDecodedBytes by default), and nothing is ever printed.
// A PNG or GIF that ends early or is damaged gives no image; a JPEG that
// TurboJPEG decodes with only a warning (one that ends early, say) is taken
// as decoded, as image viewers show it. A GIF's image has the size of its
// logical screen, the first frame drawn at its place, transparent around it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/QVData.h"

namespace QVImage {

struct Image {
  int64_t width = 0;
  int64_t height = 0;
  std::string rgba;  // width * height * 4 bytes

  bool operator==(const Image&) const = default;
};

// The image in PNG form, as Base64 text; nullopt for an image without pixels
// or whose pixel bytes do not fit its size.
std::optional<std::string> base64Encoding(const Image& image);

// The image in Base64 text (characters outside the alphabet skipped);
// nullopt for anything but a readable PNG, JPEG or GIF.
std::optional<Image> imageWithBase64Encoding(std::string_view text);

// The image of PNG, JPEG or GIF bytes, refusing any whose pixels would take
// more than `maxPixelBytes`.
std::optional<Image> imageWithData(std::string_view bytes, size_t maxPixelBytes = QVData::kMaxDecodedBytes);

// The PNG bytes of the image; nullopt as for base64Encoding.
std::optional<std::string> pngRepresentation(const Image& image);

}  // namespace QVImage
