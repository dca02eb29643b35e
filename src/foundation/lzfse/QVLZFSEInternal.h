#pragma once
// Pieces shared by the block decoders of the LZFSE stream decoder.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QVLZFSE::detail {

static_assert(std::endian::native == std::endian::little, "the block decoders read little-endian words");

inline std::uint16_t load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The block decoders copy in 16-byte steps and may write this many bytes past
// the end of the block they fill; the output buffer always has this room.
inline constexpr std::size_t kOutputSlack = 64;

// Where a block writes. The output decoded so far (earlier blocks included,
// which matches may reach into) is [begin, pos); the block must fill
// [pos, end) exactly.
struct Output {
  std::uint8_t* begin;
  std::uint8_t* pos;
  std::uint8_t* end;
};

// Copies `length` bytes from `distance` bytes back in the output to `dst`.
// The caller has checked that distance is 1..(dst - begin) and that dst +
// length stays inside the block; up to 32 bytes past dst + length may be
// written (the slack). Most matches are short and far enough back for one
// unconditional pair of 16-byte moves.
inline void copyMatch(std::uint8_t* dst, std::size_t distance, std::size_t length) {
  const std::uint8_t* src = dst - distance;
  if (distance >= 16) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + 16, src + 16, 16);
    for (std::size_t i = 32; i < length; i += 16) std::memcpy(dst + i, src + i, 16);
  } else if (distance >= 8) {
    for (std::size_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
  } else {
    for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
  }
}

// Decodes one LZVN payload of `size` bytes into out.pos..out.end; true when
// it produced exactly that many bytes and ended with its end-of-stream code
// at the end of the payload.
bool decodeLZVN(const std::uint8_t* src, std::size_t size, const Output& out);

// Limits of one LZFSE block, part of the format: its literals and matches
// never exceed these, so their buffers have a fixed size.
inline constexpr std::uint32_t kMaxLiteralsPerBlock = 40000;
inline constexpr std::uint32_t kMaxMatchesPerBlock = 10000;
inline constexpr std::uint32_t kMaxMatchLength = 2359;

// Decoding tables and the literal buffer of one LZFSE block, reused from
// block to block.
struct LiteralEntry {
  std::int8_t bits;     // state bits to read
  std::uint8_t symbol;  // the literal byte
  std::int16_t delta;   // next state = delta + those bits
};
struct ValueEntry {
  std::uint8_t totalBits;  // state bits followed by value bits
  std::uint8_t valueBits;
  std::int16_t delta;      // next state = delta + the state bits
  std::int32_t base;       // value = base + the value bits
};
struct FSEScratch {
  LiteralEntry literalTable[1024];
  ValueEntry lTable[64];
  ValueEntry mTable[64];
  ValueEntry dTable[256];
  // Four literals are decoded at a time and copied in 16-byte steps.
  std::uint8_t literals[kMaxLiteralsPerBlock + 64];
};

// One LZFSE block: `block` points at its magic ("bvx1" or "bvx2"), `size` is
// the block's whole length (header and payloads) as the stream walk found it.
// `distance` carries the last match distance from block to block.
bool decodeFSEBlock(const std::uint8_t* block, std::size_t size, const Output& out, FSEScratch& scratch,
                    std::uint32_t& distance);

}  // namespace QVLZFSE::detail
