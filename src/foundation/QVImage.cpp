// PNG, JPEG and GIF decoding to RGBA, and PNG encoding. None of the three
// libraries is asked to print anything or jump out of its own frames.
#include "foundation/QVImage.h"

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/QVString.h"
#include "foundation/QVStringMore.h"

namespace {

constexpr std::string_view kPNGSignature = "\x89PNG\r\n\x1A\n";
constexpr std::string_view kJPEGSignature = "\xFF\xD8\xFF";

// Whether a width × height image of 4-byte pixels fits the limit.
bool fits(uint64_t width, uint64_t height, size_t maxPixelBytes) {
  if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX) return false;
  return width * height <= maxPixelBytes / 4;
}

struct PNGImage {
  png_image image{};
  PNGImage() { image.version = PNG_IMAGE_VERSION; }
  ~PNGImage() { png_image_free(&image); }
  PNGImage(const PNGImage&) = delete;
  PNGImage& operator=(const PNGImage&) = delete;
};

std::optional<QVImage::Image> decodePNG(std::string_view bytes, size_t maxPixelBytes) {
  PNGImage png;
  if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size())) return std::nullopt;
  const uint64_t width = png.image.width, height = png.image.height;
  if (!fits(width, height, maxPixelBytes) || width * 4 > INT32_MAX) return std::nullopt;
  // Deflate expands at most about 1032-fold and every row holds a filter byte
  // and at least one bit per pixel: fewer bytes than that cannot hold the
  // image, so the pixels are not even allocated.
  const uint64_t leastRawBytes = height * (1 + (width + 7) / 8);
  if (leastRawBytes / 1032 > bytes.size()) return std::nullopt;
  png.image.format = PNG_FORMAT_RGBA;
  QVImage::Image image{static_cast<int64_t>(width), static_cast<int64_t>(height), {}};
  image.rgba.resize(PNG_IMAGE_SIZE(png.image));
  if (!png_image_finish_read(&png.image, nullptr, image.rgba.data(), 0, nullptr) ||
      (png.image.warning_or_error & PNG_IMAGE_ERROR)) {
    return std::nullopt;
  }
  return image;
}

std::optional<QVImage::Image> decodeJPEG(std::string_view bytes, size_t maxPixelBytes) {
  const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), &tjDestroy);
  if (!handle) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data, bytes.size(), &width, &height, &subsampling, &colorspace) != 0) {
    return std::nullopt;
  }
  if (width <= 0 || height <= 0 || !fits(static_cast<uint64_t>(width), static_cast<uint64_t>(height), maxPixelBytes)) {
    return std::nullopt;
  }
  QVImage::Image image{width, height, {}};
  image.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // Progressive images with absurdly many scans are refused, not decoded for
  // minutes.
  if (tjDecompress2(handle.get(), data, bytes.size(), reinterpret_cast<unsigned char*>(image.rgba.data()), width, 0,
                    height, TJPF_RGBA, TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING) {
    return std::nullopt;
  }
  return image;
}

struct GIFReader {
  std::string_view bytes;
  size_t at = 0;
};

int readGIF(GifFileType* gif, GifByteType* out, int wanted) {
  auto* reader = static_cast<GIFReader*>(gif->UserData);
  const size_t count = std::min(static_cast<size_t>(std::max(wanted, 0)), reader->bytes.size() - reader->at);
  std::memcpy(out, reader->bytes.data() + reader->at, count);
  reader->at += count;
  return static_cast<int>(count);
}

struct GIFFile {
  GifFileType* gif = nullptr;
  ~GIFFile() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

// Draws the first frame onto a transparent canvas the size of the logical
// screen.
std::optional<QVImage::Image> decodeGIF(std::string_view bytes, size_t maxPixelBytes) {
  GIFReader reader{bytes};
  GIFFile file;
  int error = 0;
  file.gif = DGifOpen(&reader, readGIF, &error);
  if (!file.gif) return std::nullopt;
  GifFileType* gif = file.gif;
  if (gif->SWidth <= 0 || gif->SHeight <= 0 ||
      !fits(static_cast<uint64_t>(gif->SWidth), static_cast<uint64_t>(gif->SHeight), maxPixelBytes)) {
    return std::nullopt;
  }
  int transparent = -1;
  while (true) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::nullopt;
    if (type == TERMINATE_RECORD_TYPE) return std::nullopt;  // no frame at all
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return std::nullopt;
      // Graphic control: flags, delay (2 bytes), transparent colour index.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
      while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return std::nullopt;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) return std::nullopt;
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colors = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colors || frame.Width <= 0 || frame.Height <= 0 ||
        !fits(static_cast<uint64_t>(frame.Width), static_cast<uint64_t>(frame.Height), maxPixelBytes)) {
      return std::nullopt;
    }
    QVImage::Image image{gif->SWidth, gif->SHeight, {}};
    image.rgba.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4, '\0');
    std::string line(static_cast<size_t>(frame.Width), '\0');
    auto drawRow = [&](int row) {
      const int64_t y = int64_t{frame.Top} + row;
      if (y < 0 || y >= image.height) return;
      for (int x = 0; x < frame.Width; ++x) {
        const int64_t cx = int64_t{frame.Left} + x;
        const auto index = static_cast<unsigned char>(line[static_cast<size_t>(x)]);
        if (cx < 0 || cx >= image.width || index == transparent || index >= colors->ColorCount) continue;
        const GifColorType& color = colors->Colors[index];
        char* pixel = image.rgba.data() + (y * image.width + cx) * 4;
        pixel[0] = static_cast<char>(color.Red);
        pixel[1] = static_cast<char>(color.Green);
        pixel[2] = static_cast<char>(color.Blue);
        pixel[3] = static_cast<char>(0xFF);
      }
    };
    auto readRow = [&](int row) {
      if (DGifGetLine(gif, reinterpret_cast<GifPixelType*>(line.data()), frame.Width) == GIF_ERROR) return false;
      drawRow(row);
      return true;
    };
    if (frame.Interlace) {
      static constexpr int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int row = starts[pass]; row < frame.Height; row += steps[pass]) {
          if (!readRow(row)) return std::nullopt;
        }
      }
    } else {
      for (int row = 0; row < frame.Height; ++row) {
        if (!readRow(row)) return std::nullopt;
      }
    }
    return image;
  }
}

}  // namespace

namespace QVImage {

std::optional<Image> imageWithData(std::string_view bytes, size_t maxPixelBytes) {
  try {
    if (bytes.starts_with(kPNGSignature)) return decodePNG(bytes, maxPixelBytes);
    if (bytes.starts_with(kJPEGSignature)) return decodeJPEG(bytes, maxPixelBytes);
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return decodeGIF(bytes, maxPixelBytes);
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

std::optional<Image> imageWithBase64Encoding(std::string_view text) {
  return imageWithData(QVData::dataWithBase64EncodedString(text));
}

std::optional<std::string> pngRepresentation(const Image& image) {
  if (image.width <= 0 || image.height <= 0 || image.width > INT32_MAX / 4 || image.height > INT32_MAX ||
      image.rgba.size() != static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height) * 4) {
    return std::nullopt;
  }
  PNGImage png;
  png.image.width = static_cast<png_uint_32>(image.width);
  png.image.height = static_cast<png_uint_32>(image.height);
  png.image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, image.rgba.data(), 0, nullptr)) return std::nullopt;
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png.image, out.data(), &size, 0, image.rgba.data(), 0, nullptr)) return std::nullopt;
  out.resize(size);
  return out;
}

std::optional<std::string> base64Encoding(const Image& image) {
  std::optional<std::string> png = pngRepresentation(image);
  if (!png) return std::nullopt;
  return QVString::encode(*png);
}

}  // namespace QVImage
