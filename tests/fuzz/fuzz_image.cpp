// Feeds arbitrary bytes to the image reader (PNG, JPEG and GIF) with a small
// pixel limit, and checks that whatever it reads is whole and survives a
// round trip through PNG; and that Base64 text round-trips.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/QVData.h"
#include "foundation/QVImage.h"
#include "foundation/QVStringMore.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr size_t kPixelLimit = size_t(16) << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  if (const auto image = QVImage::imageWithData(bytes, kPixelLimit)) {
    check(image->width > 0 && image->height > 0);
    check(static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height) * 4 <= kPixelLimit);
    check(image->rgba.size() == static_cast<size_t>(image->width * image->height * 4));
    const auto png = QVImage::pngRepresentation(*image);
    check(png.has_value());
    check(QVImage::imageWithData(*png, kPixelLimit) == image);
  }

  check(QVData::dataWithBase64EncodedString(QVString::encode(bytes)) == bytes);
  const std::string decoded = QVData::dataWithBase64EncodedString(bytes);
  check(decoded.size() <= size / 4 * 3 + 2);
  return 0;
}
