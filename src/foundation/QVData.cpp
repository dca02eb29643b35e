/*
 * Decodes and encodes byte buffers: LZFSE and brotli decompression, brotli compression, Base64
 * decoding, and a byte search. Each coder works on a whole buffer in memory and answers nullopt
 * instead of throwing, catching std::bad_alloc around any growth. The decoders stop at
 * kMaxDecodedBytes. The brotli coders hold their library state in unique_ptr deleters, so every
 * return path frees it.
 */
#include "foundation/QVData.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <new>

#include "foundation/QVOutput.h"
#include "foundation/lzfse/QVLZFSE.h"

namespace QVData {

std::optional<std::string> dataByDecompressingLZFSE(std::string_view data) {
  // Empty input is refused here, before the decoder sees it.
  if (data.empty()) return std::nullopt;
  try {
    return QVLZFSE::decode(data, kMaxDecodedBytes);
  } catch (const std::bad_alloc&) {
    QVOutput::printLine("HMM");
    return std::nullopt;
  }
}

std::optional<std::string> decompressBrotli(std::string_view data) {
  struct Destroy {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
  };
  const std::unique_ptr<BrotliDecoderState, Destroy> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  try {
    std::size_t availableIn = data.size();
    const auto* nextIn = reinterpret_cast<const std::uint8_t*>(data.data());
    // Render JSON shrinks about tenfold; start there and double as needed.
    std::string out;
    // Example: a 10 KB input starts with 120 KB, while a 1 KB input gets 12 KB, which is raised to
    // the 64 KiB floor.
    out.resize(std::clamp<std::size_t>(data.size() * 12, 64 * 1024, kMaxDecodedBytes));
    std::size_t produced = 0;
    for (;;) {
      std::size_t availableOut = out.size() - produced;
      auto* nextOut = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
      const BrotliDecoderResult result =
          BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
      // availableOut counts what is left of the offered slice, so the bytes written so far are the
      // size minus it; the next round resumes there after any resize.
      produced = out.size() - availableOut;
      switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
          // Bytes after the end of the stream mean it was not one brotli stream.
          if (availableIn != 0) return std::nullopt;
          out.resize(produced);
          return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
          // The buffer is already at the cap and still not big enough, so the output would exceed
          // kMaxDecodedBytes.
          if (out.size() >= kMaxDecodedBytes) return std::nullopt;
          // The buffer doubles, with the last step clipped to the cap; resize keeps the bytes
          // already produced.
          out.resize(std::min(out.size() * 2, kMaxDecodedBytes));
          break;
        default:  // corrupt, or cut short (it wants more input than there is)
          return std::nullopt;
      }
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

QVRange rangeOfData_dd(std::string_view data, std::string_view needle) {
  // A needle longer than the data cannot occur, so the search is skipped.
  if (needle.empty() || needle.size() > data.size()) return {};
  // Needles of fewer than 4 bytes use a plain search; longer ones are worth the table that
  // Boyer-Moore-Horspool builds.
  const auto at = needle.size() < 4
                      ? std::search(data.begin(), data.end(), needle.begin(), needle.end())
                      : std::search(data.begin(), data.end(),
                                    std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
  if (at == data.end()) return {};
  return {static_cast<int64_t>(at - data.begin()), static_cast<int64_t>(needle.size())};
}

std::optional<std::string> compressBrotli(std::string_view data) {
  struct Destroy {
    void operator()(BrotliEncoderState* state) const { BrotliEncoderDestroyInstance(state); }
  };
  const std::unique_ptr<BrotliEncoderState, Destroy> encoder(BrotliEncoderCreateInstance(nullptr, nullptr, nullptr));
  if (!encoder) return std::nullopt;
  try {
    std::size_t availableIn = data.size();
    const auto* nextIn = reinterpret_cast<const std::uint8_t*>(data.data());
    std::string out;
    // A quarter of the input, but at least 1024 bytes, is the first guess; the loop grows it as
    // needed.
    out.resize(std::max<std::size_t>(1024, data.size() / 4));
    std::size_t produced = 0;
    while (true) {
      std::size_t availableOut = out.size() - produced;
      auto* nextOut = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
      // All input is passed with FINISH, so later calls only drain output; a false return is an
      // encoder failure.
      if (!BrotliEncoderCompressStream(encoder.get(), BROTLI_OPERATION_FINISH, &availableIn, &nextIn, &availableOut,
                                       &nextOut, nullptr)) {
        return std::nullopt;
      }
      produced = out.size() - availableOut;
      if (BrotliEncoderIsFinished(encoder.get())) break;
      // The buffer doubles only when the slice filled up; otherwise the next call continues in the
      // space left.
      if (availableOut == 0) out.resize(out.size() * 2);
    }
    out.resize(produced);
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::string dataWithBase64EncodedString(std::string_view text) {
  static const auto values = [] {
    std::array<int8_t, 256> table{};
    // Characters outside the alphabet map to -1, which the loop skips.
    table.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return table;
  }();
  std::string out;
  // Every 4 characters yield 3 bytes; the extra 3 cover a trailing partial group.
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t group = 0;
  int count = 0;
  for (const char c : text) {
    const int8_t value = values[static_cast<unsigned char>(c)];
    if (value < 0) continue;
    group = group << 6 | static_cast<uint32_t>(value);
    if (++count == 4) {
      // Each cast keeps the low 8 bits, splitting the 24-bit group into three bytes.
      out += static_cast<char>(group >> 16);
      out += static_cast<char>(group >> 8);
      out += static_cast<char>(group);
      group = 0;
      count = 0;
    }
  }
  // Two leftover characters hold 12 bits; the top 8 make one byte and the low 4 are padding.
  if (count == 2) out += static_cast<char>(group >> 4);
  // Three leftover characters hold 18 bits; shifts of 10 and 2 give two bytes, and the low 2 bits
  // are dropped.
  if (count == 3) {
    out += static_cast<char>(group >> 10);
    out += static_cast<char>(group >> 2);
  }
  return out;
}

}  // namespace QVData
