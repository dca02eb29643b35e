// Any byte string, bombs included: the brotli wrapper answers exactly what
// the library's own streaming decoder makes of the input when that is one
// whole stream of at most kMaxDecodedBytes, and nothing otherwise. The
// seeds hold streams that decode to the bound and one byte past it, so the
// limit itself is fuzzed; scripts/test gives this fuzzer a memory limit
// above what a decode up to the bound needs. A decode that passed the bound
// would answer bytes the reference refuses.
#include <brotli/decode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "foundation/QVData.h"

namespace {

// FNV-1a over 8-byte words, enough to tell two decodings apart without
// keeping the first; the words keep a gigabyte quick. Bytes may come in
// slices of any size.
class Hash {
 public:
  void add(const std::uint8_t* bytes, std::size_t size) {
    std::size_t i = 0;
    for (; filled_ == 0 && i + 8 <= size; i += 8) {
      std::memcpy(&word_, bytes + i, 8);
      mix();
    }
    for (; i < size; ++i) {
      word_ |= std::uint64_t{bytes[i]} << (8 * filled_);
      if (++filled_ == 8) mix();
    }
  }
  std::uint64_t value() {
    if (filled_) mix();
    return value_;
  }

 private:
  void mix() {
    value_ = (value_ ^ word_) * 1099511628211ull;
    word_ = 0;
    filled_ = 0;
  }
  std::uint64_t value_ = 14695981039346656037ull, word_ = 0;
  unsigned filled_ = 0;
};

struct Reference {
  bool accepted = false;
  std::size_t size = 0;
  Hash hash;
};

// The library's decoder in small slices of output, so that a bomb costs no
// memory here; it stops once the output passes the bound.
Reference referenceDecode(std::string_view input) {
  struct Destroy {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
  };
  const std::unique_ptr<BrotliDecoderState, Destroy> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) std::abort();
  Reference reference;
  std::size_t availableIn = input.size();
  const auto* nextIn = reinterpret_cast<const std::uint8_t*>(input.data());
  static std::uint8_t slice[1 << 16];
  for (;;) {
    std::size_t availableOut = sizeof slice;
    std::uint8_t* nextOut = slice;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    const std::size_t produced = sizeof slice - availableOut;
    reference.size += produced;
    reference.hash.add(slice, produced);
    if (reference.size > QVData::kMaxDecodedBytes) return reference;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    reference.accepted = result == BROTLI_DECODER_RESULT_SUCCESS && availableIn == 0 && !input.empty();
    return reference;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto decoded = QVData::decompressBrotli(input);
  Reference reference = referenceDecode(input);
  if (decoded.has_value() != reference.accepted) std::abort();
  if (decoded) {
    Hash hash;
    hash.add(reinterpret_cast<const std::uint8_t*>(decoded->data()), decoded->size());
    if (decoded->size() != reference.size || hash.value() != reference.hash.value()) std::abort();
  }
  return 0;
}
