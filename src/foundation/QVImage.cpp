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

#include "foundation/QVData.h"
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

// What the marker segments of a JPEG tell before anything is decoded.
struct JPEGLayout {
  bool arithmetic = false;  // arithmetic-coded frame (SOF9 to SOF15)
  bool adobe = false;       // an Adobe APP14 segment: CMYK stored inverted
  size_t scanBytes = 0;     // bytes from the first scan's data to the end
};

// Walks the segments up to the first scan header, skipping stray bytes as
// the decoder does; nullopt without a frame header before a scan.
std::optional<JPEGLayout> jpegLayout(std::string_view bytes) {
  const auto byte = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
  JPEGLayout layout;
  bool sawFrame = false;
  for (size_t at = 2; at + 4 <= bytes.size();) {
    if (byte(at) != 0xFF || byte(at + 1) == 0xFF) {
      ++at;
      continue;
    }
    const uint8_t marker = byte(at + 1);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    const size_t length = size_t{byte(at + 2)} << 8 | byte(at + 3);
    if (length < 2 || length > bytes.size() - at - 2) return std::nullopt;
    const std::string_view segment = bytes.substr(at + 4, length - 2);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      sawFrame = true;
      layout.arithmetic = marker >= 0xC9;
    } else if (marker == 0xEE && segment.starts_with("Adobe")) {
      layout.adobe = true;
    } else if (marker == 0xDA) {
      if (!sawFrame) return std::nullopt;
      layout.scanBytes = bytes.size() - at - 2 - length;
      return layout;
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// Huffman coding spends at least one bit on every 8 × 8 block of the fullest
// component in the first scan that reaches it, so fewer scan bytes than that
// cannot hold the image: such a file would only be decoded into made-up
// pixels, after the decoder took memory for all of them.
bool scanDataCanHold(uint64_t width, uint64_t height, size_t scanBytes) {
  const uint64_t blocks = ((width + 7) / 8) * ((height + 7) / 8);
  return blocks <= uint64_t{scanBytes} * 8;
}

// Arithmetic coding can describe any number of blocks in a few bytes, so
// their size tells nothing; they are held to this bound instead (the
// decoder's coefficient buffers for it stay well below 64 MB).
constexpr size_t kMaxArithmeticPixelBytes = size_t(16) << 20;

// CMYK or YCCK (decoded to CMYK) in place to opaque RGBA. Adobe's files, the
// only common source of such JPEGs, store the inks inverted.
void convertCMYKToRGBA(std::string& pixels, bool inverted) {
  auto* p = reinterpret_cast<uint8_t*>(pixels.data());
  for (size_t at = 0; at + 4 <= pixels.size(); at += 4) {
    unsigned c = p[at], m = p[at + 1], y = p[at + 2], k = p[at + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    p[at] = static_cast<uint8_t>((c * k + 127) / 255);
    p[at + 1] = static_cast<uint8_t>((m * k + 127) / 255);
    p[at + 2] = static_cast<uint8_t>((y * k + 127) / 255);
    p[at + 3] = 0xFF;
  }
}

// Rows a decode that stopped wrote whole, counted from the top: every pixel
// TurboJPEG writes is opaque, and the buffer started transparent.
int64_t opaqueRowsFromTop(const QVImage::Image& image) {
  const auto* pixels = reinterpret_cast<const uint8_t*>(image.rgba.data());
  int64_t rows = 0;
  while (rows < image.height && pixels[((rows + 1) * image.width - 1) * 4 + 3] == 0xFF) ++rows;
  return rows;
}

std::optional<QVImage::Image> decodeJPEG(std::string_view bytes, size_t maxPixelBytes) {
  const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), &tjDestroy);
  if (!handle) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data, bytes.size(), &width, &height, &subsampling, &colorspace) != 0) {
    return std::nullopt;
  }
  const std::optional<JPEGLayout> layout = jpegLayout(bytes);
  if (!layout || width <= 0 || height <= 0) return std::nullopt;
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  if (layout->arithmetic ? !fits(w, h, std::min(maxPixelBytes, kMaxArithmeticPixelBytes))
                         : !fits(w, h, maxPixelBytes) || !scanDataCanHold(w, h, layout->scanBytes)) {
    return std::nullopt;
  }
  // TurboJPEG converts neither CMYK nor YCCK to RGB, only YCCK to CMYK.
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  QVImage::Image image{width, height, {}};
  image.rgba.resize(static_cast<size_t>(w * h * 4));
  auto decode = [&](int flags) {
    // Progressive images with absurdly many scans are refused, not decoded
    // for minutes.
    return tjDecompress2(handle.get(), data, bytes.size(), reinterpret_cast<unsigned char*>(image.rgba.data()),
                         width, 0, height, cmyk ? TJPF_CMYK : TJPF_RGBA, TJFLAG_LIMITSCANS | flags) == 0;
  };
  // The first decode stops at the first warning, so that a file that ends
  // early shows how far its rows got: an image mostly made up by the
  // decoder is no image. One that got at least half way, or that warns of
  // anything else, is decoded again in full, as viewers show it. CMYK
  // pixels carry no opacity to tell the rows by, so such a file must be whole.
  if (!decode(TJFLAG_STOPONWARNING)) {
    if (tjGetErrorCode(handle.get()) != TJERR_WARNING) return std::nullopt;
    const std::string_view warning = tjGetErrorStr2(handle.get());
    if (warning.find("remature end") != std::string_view::npos &&
        (cmyk || opaqueRowsFromTop(image) * 2 < image.height)) {
      return std::nullopt;
    }
    if (!decode(0) && tjGetErrorCode(handle.get()) != TJERR_WARNING) return std::nullopt;
  }
  if (cmyk) convertCMYKToRGBA(image.rgba, layout->adobe);
  return image;
}

constexpr uint64_t kLZWPixelsPerByte = 4096;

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
    // LZW turns a byte into at most a few thousand pixels (a 12-bit code
    // names a string of at most 4096): a frame larger than the bytes left
    // can hold is refused before its indexes are given memory.
    const uint64_t framePixels = uint64_t(frame.Width) * uint64_t(frame.Height);
    if (framePixels / kLZWPixelsPerByte > reader.bytes.size() - reader.at) return std::nullopt;
    // The frame's indexes are read whole before the canvas is taken, so a
    // file that ends early never costs a canvas the size of its screen.
    const auto stride = static_cast<size_t>(frame.Width);
    std::string indexes(static_cast<size_t>(framePixels), '\0');
    auto readRow = [&](int row) {
      auto* line = reinterpret_cast<GifPixelType*>(indexes.data() + static_cast<size_t>(row) * stride);
      return DGifGetLine(gif, line, frame.Width) != GIF_ERROR;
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

    QVImage::Image image{gif->SWidth, gif->SHeight, {}};
    image.rgba.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4, '\0');
    for (int row = 0; row < frame.Height; ++row) {
      const int64_t y = int64_t{frame.Top} + row;
      if (y < 0 || y >= image.height) continue;
      for (int x = 0; x < frame.Width; ++x) {
        const int64_t cx = int64_t{frame.Left} + x;
        const auto at = static_cast<size_t>(row) * stride + static_cast<size_t>(x);
        const auto index = static_cast<unsigned char>(indexes[at]);
        if (cx < 0 || cx >= image.width || index == transparent || index >= colors->ColorCount) continue;
        const GifColorType& color = colors->Colors[index];
        char* pixel = image.rgba.data() + (y * image.width + cx) * 4;
        pixel[0] = static_cast<char>(color.Red);
        pixel[1] = static_cast<char>(color.Green);
        pixel[2] = static_cast<char>(color.Blue);
        pixel[3] = static_cast<char>(0xFF);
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
