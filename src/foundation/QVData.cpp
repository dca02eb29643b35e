#include "foundation/QVData.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <new>

#include "foundation/QVOutput.h"
#include "foundation/lzfse/QVLZFSE.h"

namespace QVData {

std::optional<std::string> dataByDecompressingLZFSE(std::string_view data) {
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
    out.resize(std::clamp<std::size_t>(data.size() * 12, 64 * 1024, kMaxDecodedBytes));
    std::size_t produced = 0;
    for (;;) {
      std::size_t availableOut = out.size() - produced;
      auto* nextOut = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
      const BrotliDecoderResult result =
          BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
      produced = out.size() - availableOut;
      switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
          // Bytes after the end of the stream mean it was not one brotli stream.
          if (availableIn != 0) return std::nullopt;
          out.resize(produced);
          return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
          if (out.size() >= kMaxDecodedBytes) return std::nullopt;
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

}  // namespace QVData
