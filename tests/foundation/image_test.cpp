// Images to and from Base64 text: PNG, JPEG and GIF read to RGBA, PNG written.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/FixtureImages.h"
#include "fixtures/ForkedRun.h"
#include "fixtures/FixtureStore.h"
#include "foundation/QVImage.h"
#include "foundation/QVStringMore.h"

using namespace vantel::test;
using QVImage::Image;

namespace {

std::string pixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), static_cast<char>(a)};
}

const std::string kRed = pixel(255, 0, 0, 255), kGreen = pixel(0, 255, 0, 255), kBlue = pixel(0, 0, 255, 255),
                  kClear = pixel(0, 0, 0, 0), kHalf = pixel(10, 20, 30, 128);

std::optional<Image> fromBase64(const std::string& bytes) {
  return QVImage::imageWithBase64Encoding(QVString::encode(bytes));
}

TEST(ImageRead, TheSmallFixtureImages) {
  const auto png = fromBase64(tinyPNG());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 1);
  EXPECT_EQ(png->height, 1);
  EXPECT_EQ(png->rgba.size(), 4u);

  const auto jpeg = fromBase64(tinyJPEG());
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width, 1);
  EXPECT_EQ(jpeg->height, 1);
  EXPECT_EQ(jpeg->rgba, pixel(255, 255, 255, 255));

  const auto gif = fromBase64(tinyGIF());
  ASSERT_TRUE(gif);
  EXPECT_EQ(*gif, (Image{1, 1, kClear}));  // its one pixel is the transparent colour
}

TEST(ImageRead, PNGPixelsExactly) {
  const std::string rgba = kRed + kGreen + kBlue + kHalf + kClear + kRed;
  const auto image = QVImage::imageWithData(pngFile(3, 2, rgba));
  ASSERT_TRUE(image);
  EXPECT_EQ(*image, (Image{3, 2, rgba}));
}

TEST(ImageRead, JPEGPixelsClosely) {
  // Left half red, right half blue, 16 × 8.
  std::string rgb;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) rgb += x < 8 ? std::string("\xFF\x00\x00", 3) : std::string("\x00\x00\xFF", 3);
  }
  const auto image = QVImage::imageWithData(jpegFile(16, 8, rgb));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 16);
  ASSERT_EQ(image->height, 8);
  ASSERT_EQ(image->rgba.size(), 16u * 8 * 4);
  for (int x : {0, 3, 12, 15}) {
    const auto* p = reinterpret_cast<const uint8_t*>(image->rgba.data()) + (4 * 16 + x) * 4;
    const int red = x < 8 ? 255 : 0, blue = x < 8 ? 0 : 255;
    EXPECT_NEAR(p[0], red, 12) << x;
    EXPECT_NEAR(p[1], 0, 12) << x;
    EXPECT_NEAR(p[2], blue, 12) << x;
    EXPECT_EQ(p[3], 255) << x;
  }
}

TEST(ImageRead, GIFFirstFrameOnItsScreen) {
  // A 4 × 3 screen; the first frame (2 × 2 at 1, 1) uses index 0 as
  // transparent; the second frame would paint everything blue.
  GIFFrame first = gifFrame(1, 1, 2, 2, {1, 0, 2, 1}, 0);
  GIFFrame second = gifFrame(0, 0, 4, 3, std::vector<uint8_t>(12, 3));
  const std::string gif = gifFile(4, 3, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}, {first, second});
  const auto image = QVImage::imageWithData(gif);
  ASSERT_TRUE(image);
  const std::string expected = kClear + kClear + kClear + kClear +  //
                               kClear + kRed + kClear + kClear +    //
                               kClear + kGreen + kRed + kClear;
  EXPECT_EQ(*image, (Image{4, 3, expected}));

  // Interlaced rows, a local colour table, and a frame reaching past the
  // screen (clipped).
  GIFFrame interlaced = gifFrame(0, 0, 1, 10, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1});
  interlaced.interlaced = true;
  interlaced.localColors = {0x00FF00, 0x0000FF};
  const auto rows = QVImage::imageWithData(gifFile(1, 9, {}, {interlaced}));
  ASSERT_TRUE(rows);
  std::string column;
  for (int y = 0; y < 9; ++y) column += y % 2 ? kBlue : kGreen;
  EXPECT_EQ(*rows, (Image{1, 9, column}));

  // Without any colour table there is nothing to draw with.
  EXPECT_FALSE(QVImage::imageWithData(gifFile(1, 1, {}, {gifFrame(0, 0, 1, 1, {0})})));
  // Without any frame there is no image.
  EXPECT_FALSE(QVImage::imageWithData(gifFile(1, 1, {0xFFFFFF}, {})));
}

TEST(ImageRead, TextForms) {
  const std::string text = QVString::encode(pngFile(1, 1, kHalf));
  std::string noisy;
  for (size_t i = 0; i < text.size(); ++i) noisy += (i % 7 == 0 ? "\n*~ " : "") + std::string(1, text[i]);
  EXPECT_EQ(QVImage::imageWithBase64Encoding(noisy), (Image{1, 1, kHalf}));
  EXPECT_EQ(QVImage::imageWithBase64Encoding(""), std::nullopt);
  EXPECT_EQ(QVImage::imageWithBase64Encoding("not an image at all"), std::nullopt);
  EXPECT_EQ(QVImage::imageWithBase64Encoding(QVString::encode("<svg xmlns='http://www.w3.org/2000/svg'/>")),
            std::nullopt);
  EXPECT_EQ(QVImage::imageWithBase64Encoding(QVString::encode("BM" + std::string(60, '\0'))), std::nullopt);
}

TEST(ImageRead, DamagedOrHostileImagesGiveNothing) {
  const std::string png = pngFile(16, 16, std::string(16 * 16 * 4, '\x7F'));
  for (size_t keep : {png.size() - 13, png.size() / 2, size_t{40}, size_t{8}}) {
    EXPECT_EQ(QVImage::imageWithData(png.substr(0, keep)), std::nullopt) << keep;
  }
  std::string badChecksum = png;
  badChecksum[60] ^= 0x10;  // inside the image data
  EXPECT_EQ(QVImage::imageWithData(badChecksum), std::nullopt);

  // Sizes beyond the limit are refused before any pixel memory is taken.
  EXPECT_EQ(QVImage::imageWithData(pngHeaderClaiming(100000, 100000)), std::nullopt);
  EXPECT_EQ(QVImage::imageWithData(pngHeaderClaiming(16000, 16000)), std::nullopt);  // far too little data for its size
  EXPECT_EQ(QVImage::imageWithData(jpegClaiming(tinyJPEG(), 65535, 65535)), std::nullopt);
  EXPECT_EQ(QVImage::imageWithData(gifFile(65535, 65535, {0xFFFFFF}, {gifFrame(0, 0, 1, 1, {0})})), std::nullopt);
  EXPECT_EQ(QVImage::imageWithData(gifFile(1, 1, {0xFFFFFF}, {gifFrame(0, 0, 65535, 65535, {})})), std::nullopt);
  EXPECT_EQ(QVImage::imageWithData(png, 16 * 16 * 4 - 1), std::nullopt);
  EXPECT_TRUE(QVImage::imageWithData(png, 16 * 16 * 4));

  const std::string gif = gifFile(2, 2, {0xFFFFFF, 0}, {gifFrame(0, 0, 2, 2, {0, 1, 1, 0})});
  EXPECT_TRUE(QVImage::imageWithData(gif));
  EXPECT_EQ(QVImage::imageWithData(gif.substr(0, gif.size() - 6)), std::nullopt);
  EXPECT_EQ(QVImage::imageWithData(gifFile(0, 0, {0xFFFFFF}, {gifFrame(0, 0, 1, 1, {0})})), std::nullopt);

}

std::string noise(size_t count) {
  std::string bytes;
  uint32_t state = 1;
  for (size_t i = 0; i < count; ++i) {
    state = state * 1664525 + 1013904223;
    bytes += static_cast<char>(state >> 24);
  }
  return bytes;
}

// Files whose header claims far more than their bytes hold, and files cut
// short: none gives an image, with the default bound or a much larger one.
struct Refused {
  const char* name;
  std::string bytes;
};

std::vector<Refused> refusedFiles() {
  const std::string jpeg = jpegFile(64, 64, noise(64 * 64 * 3));
  const std::string progressive = jpegFileWith(64, 64, noise(64 * 64 * 3), {.progressive = true});
  const std::string arithmetic = jpegFileWith(8, 8, std::string(8 * 8 * 3, '\x40'), {.arithmetic = true});
  const std::string tiny = jpegFile(8, 8, std::string(8 * 8 * 3, '\x40'));
  const std::string gif =
      gifFile(600, 600, {0, 0xFFFFFF}, {gifFrame(0, 0, 600, 600, std::vector<uint8_t>(600 * 600, 1))});
  return {
      {"GIF screen of 16384 x 16384 and no frame", gifFile(16384, 16384, {0xFFFFFF}, {})},
      {"GIF screen of 16384 x 16384 whose frame ends at once",
       gifFile(16384, 16384, {0xFFFFFF}, {gifFrame(0, 0, 16384, 16384, {})})},
      {"GIF screen of 4000 x 3000 whose frame ends at once",
       gifFile(4000, 3000, {0xFFFFFF}, {gifFrame(0, 0, 4000, 3000, {})})},
      {"GIF cut in its frame data", gif.substr(0, gif.size() / 2)},
      {"JPEG of 8 x 8 claiming 16384 x 16384", jpegClaiming(tiny, 16384, 16384)},
      {"JPEG of 8 x 8 claiming 4000 x 3000", jpegClaiming(tiny, 4000, 3000)},
      {"arithmetic JPEG of 8 x 8 claiming 4000 x 3000", jpegClaiming(arithmetic, 4000, 3000)},
      {"JPEG cut at a quarter", jpeg.substr(0, jpeg.size() / 4)},
      {"JPEG cut inside its tables", jpeg.substr(0, 100)},
      {"progressive JPEG cut at three quarters", progressive.substr(0, progressive.size() * 3 / 4)},
      {"PNG claiming 16000 x 16000", pngHeaderClaiming(16000, 16000)},
  };
}

TEST(ImageRead, ClaimsTheBytesCannotHoldAndFilesCutShortGiveNothing) {
  for (const Refused& file : refusedFiles()) {
    EXPECT_EQ(QVImage::imageWithData(file.bytes), std::nullopt) << file.name;
    EXPECT_EQ(QVImage::imageWithData(file.bytes, size_t(1) << 30), std::nullopt) << file.name;
  }
  EXPECT_LT(refusedFiles()[0].bytes.size(), 40u);  // the 37-byte GIF

  // A JPEG cut late decodes with a warning, as viewers show it; so do the
  // files the refused ones were cut from.
  const std::string jpeg = jpegFile(64, 64, noise(64 * 64 * 3));
  for (const std::string& whole : {jpeg.substr(0, jpeg.size() * 3 / 4), jpeg,
                                   jpegFileWith(64, 64, noise(64 * 64 * 3), {.progressive = true})}) {
    const auto image = QVImage::imageWithData(whole);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(image->height, 64);
  }
  const auto arithmetic =
      QVImage::imageWithData(jpegFileWith(8, 8, std::string(8 * 8 * 3, '\x40'), {.arithmetic = true}));
  ASSERT_TRUE(arithmetic);
  EXPECT_NEAR(static_cast<uint8_t>(arithmetic->rgba[0]), 0x40, 2);

  // The default bound takes images far larger than documentation holds
  // (here a small frame on a large screen).
  const auto big = QVImage::imageWithData(gifFile(4096, 3072, {0xFFFFFF}, {gifFrame(0, 0, 1, 1, {0})}));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 4096);
  EXPECT_EQ(QVImage::imageWithData(gifFile(4096, 3073, {0xFFFFFF}, {gifFrame(0, 0, 1, 1, {0})})), std::nullopt);
}

TEST(ImageRead, CMYKAndYCCKJPEGsTurnIntoRGB) {
  // Four stripes of 4 x 8 pixels, as inks (cyan, magenta, yellow, black)
  // and the colour each gives.
  struct Stripe {
    uint8_t ink[4];
    uint8_t rgb[3];
  };
  const Stripe stripes[] = {
      {{0, 0, 0, 0}, {255, 255, 255}},
      {{0, 255, 255, 0}, {255, 0, 0}},
      {{255, 128, 0, 0}, {0, 127, 255}},
      {{0, 0, 0, 128}, {127, 127, 127}},
  };
  auto pixels = [&](bool inverted) {
    std::string cmyk;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) {
        for (uint8_t ink : stripes[x / 4].ink) cmyk += static_cast<char>(inverted ? 255 - ink : ink);
      }
    }
    return cmyk;
  };
  struct Kind {
    const char* name;
    JPEGOptions options;
  };
  const Kind kinds[] = {
      {"CMYK of Adobe (inverted inks)", {.colors = JPEGColors::CMYK}},
      {"CMYK without Adobe's marker", {.colors = JPEGColors::CMYK, .adobeMarker = false}},
      {"YCCK of Adobe", {.colors = JPEGColors::YCCK}},
      {"progressive YCCK", {.colors = JPEGColors::YCCK, .progressive = true}},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const auto image = QVImage::imageWithData(jpegFileWith(16, 8, pixels(kind.options.adobeMarker), kind.options));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 16);
    ASSERT_EQ(image->height, 8);
    for (int stripe = 0; stripe < 4; ++stripe) {
      const auto* p = reinterpret_cast<const uint8_t*>(image->rgba.data()) + (4 * 16 + stripe * 4 + 1) * 4;
      for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(p[channel], stripes[stripe].rgb[channel], 6) << stripe;
      EXPECT_EQ(p[3], 255);
    }
  }
  // A CMYK file cut short gives nothing: its rows cannot be told apart.
  const std::string cmyk = jpegFileWith(64, 64, noise(64 * 64 * 4), {.colors = JPEGColors::CMYK});
  EXPECT_TRUE(QVImage::imageWithData(cmyk));
  EXPECT_EQ(QVImage::imageWithData(cmyk.substr(0, cmyk.size() * 3 / 4)), std::nullopt);
}

// Peak resident memory of a child decoding every refused file, with the
// default bound and with 1 GiB: before the checks acted ahead of the pixel
// buffer, the first GIF and JPEG alone took 1 GiB each.
TEST(ImageMemory, RefusedFilesTakeNoPixelMemory) {
  const std::vector<Refused> files = refusedFiles();
  const ForkedRun run = runForked([&] {
    auto peakKilobytes = [] {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      return static_cast<long>(usage.ru_maxrss);
    };
    const long before = peakKilobytes();
    for (const Refused& file : files) {
      if (QVImage::imageWithData(file.bytes) || QVImage::imageWithData(file.bytes, size_t(1) << 30)) {
        std::printf("decoded ");
      }
    }
    const long afterRefused = peakKilobytes();
    // The measure itself: 32 MB really touched show up in it.
    std::string touched(size_t(32) << 20, '\x01');
    const long afterTouched = peakKilobytes();
    std::printf("%ld %ld %c", afterRefused - before, afterTouched - afterRefused, touched[touched.size() / 2]);
  });
  ASSERT_EQ(run.status, 0);
  long refusedGrowth = -1, touchedGrowth = -1;
  ASSERT_EQ(std::sscanf(run.out.c_str(), "%ld %ld", &refusedGrowth, &touchedGrowth), 2) << run.out;
  EXPECT_LT(refusedGrowth, 16 * 1024) << "kilobytes";
  EXPECT_GT(touchedGrowth, 24 * 1024) << "kilobytes";
}

TEST(ImageWrite, PNGRoundTrips) {
  const Image image{3, 2, kRed + kGreen + kBlue + kHalf + kClear + kRed};
  const auto text = QVImage::base64Encoding(image);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("iVBORw0KGgo"));
  EXPECT_EQ(QVImage::imageWithBase64Encoding(*text), image);

  EXPECT_EQ(QVImage::base64Encoding(Image{}), std::nullopt);
  EXPECT_EQ(QVImage::base64Encoding(Image{2, 2, kRed}), std::nullopt);
  EXPECT_EQ(QVImage::base64Encoding(Image{1, -1, kRed}), std::nullopt);
  EXPECT_EQ(QVImage::pngRepresentation(Image{1, 1, kRed + kRed}), std::nullopt);
}

}  // namespace
