#pragma once
// Images to and from Base64 text.
//
// Decided for Linux: an image is its width, its height and the 8-bit RGBA
// pixels (not premultiplied, rows top to bottom) of its first frame, read
// from PNG through libpng's simplified API, from JPEG through TurboJPEG and
// from GIF through giflib; no other format is read. Images come from
// outside, so before any pixel memory is taken the stated size is checked
// against the bound (kMaxPixelBytes by default) and against what the bytes
// can hold: a few hundred bytes never make a decoder take more than 64 MB,
// whatever size their header claims. Nothing is ever printed.
// A PNG or GIF that ends early or is damaged gives no image. A JPEG that
// TurboJPEG decodes with a warning is taken as decoded, as image viewers
// show it, unless it ends before half of its rows, which the decoder would
// make up (a progressive or CMYK one that ends early gives none). CMYK and
// YCCK JPEGs are converted to RGB, the inks read as inverted when the file
// carries Adobe's marker, as Adobe's own files store them. A GIF's image
// has the size of its logical screen, the first frame drawn at its place,
// transparent around it; the screen is given memory only once the frame's
// data has been read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace QVImage {

// The default bound on an image's pixel bytes: 12.5 million pixels (4096 ×
// 3072), ten times the largest image of the documentation archives at hand.
inline constexpr size_t kMaxPixelBytes = size_t(48) << 20;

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
std::optional<Image> imageWithData(std::string_view bytes, size_t maxPixelBytes = kMaxPixelBytes);

// The PNG bytes of the image; nullopt as for base64Encoding.
std::optional<std::string> pngRepresentation(const Image& image);

}  // namespace QVImage
