// LZFSE blocks ("bvx1", "bvx2"). A block holds its literals and its
// (literal length, match length, distance) triples, each entropy-coded with
// finite-state (tANS) codes whose symbol frequencies the header carries:
// plainly as 16-bit counts ("bvx1") or packed in a variable-length bit code
// ("bvx2"). Both payloads are bit streams written forward and read backward,
// from their last byte towards their first. The literals are decoded first,
// four interleaved states at a time, into a buffer the triples then draw on.
#include <bit>

#include "foundation/lzfse/QVLZFSEInternal.h"

namespace QVLZFSE::detail {

namespace {

constexpr int kLiteralStates = 1024;
constexpr int kLStates = 64;
constexpr int kMStates = 64;
constexpr int kDStates = 256;
constexpr int kLiteralSymbols = 256;
constexpr int kLSymbols = 20;
constexpr int kMSymbols = 20;
constexpr int kDSymbols = 64;
constexpr int kAllSymbols = kLSymbols + kMSymbols + kDSymbols + kLiteralSymbols;

// Extra bits of each length and distance symbol; a symbol's base value is the
// sum of the ranges of the symbols before it.
constexpr std::uint8_t kLExtraBits[kLSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr std::uint8_t kMExtraBits[kMSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
struct SymbolValues {
  std::uint8_t extraBits[kDSymbols];
  std::int32_t base[kDSymbols];
};
constexpr SymbolValues makeValues(const std::uint8_t* extraBits, int symbols) {
  SymbolValues v{};
  std::int32_t base = 0;
  for (int i = 0; i < symbols; ++i) {
    v.extraBits[i] = extraBits ? extraBits[i] : std::uint8_t(i / 4);
    v.base[i] = base;
    base += std::int32_t(1) << v.extraBits[i];
  }
  return v;
}
constexpr SymbolValues kLValues = makeValues(kLExtraBits, kLSymbols);
constexpr SymbolValues kMValues = makeValues(kMExtraBits, kMSymbols);
constexpr SymbolValues kDValues = makeValues(nullptr, kDSymbols);
static_assert(kMValues.base[kMSymbols - 1] + (1 << kMExtraBits[kMSymbols - 1]) - 1 == kMaxMatchLength);
static_assert(kDValues.base[kDSymbols - 1] == 229372);

struct Header {
  std::uint32_t rawSize;
  std::uint32_t literals;
  std::uint32_t matches;
  std::uint32_t literalPayload;
  std::uint32_t lmdPayload;
  std::uint32_t headerSize;
  int literalBits;  // -7..0: minus the padding bits at the top of the last byte
  int lmdBits;
  std::uint32_t literalState[4];
  std::uint32_t lState, mState, dState;
  // Frequencies in the order L, M, D, literal.
  std::uint16_t freq[kAllSymbols];
};

constexpr std::size_t kPlainHeaderSize = 772;
constexpr std::size_t kPackedFixedSize = 32;

Header readPlainHeader(const std::uint8_t* p) {
  Header h{};
  h.rawSize = load32(p + 4);
  h.literals = load32(p + 12);
  h.matches = load32(p + 16);
  h.literalPayload = load32(p + 20);
  h.lmdPayload = load32(p + 24);
  h.literalBits = std::int32_t(load32(p + 28));
  for (int i = 0; i < 4; ++i) h.literalState[i] = load16(p + 32 + 2 * i);
  h.lmdBits = std::int32_t(load32(p + 40));
  h.lState = load16(p + 44);
  h.mState = load16(p + 46);
  h.dState = load16(p + 48);
  for (int i = 0; i < kAllSymbols; ++i) h.freq[i] = load16(p + 50 + 2 * i);
  h.headerSize = kPlainHeaderSize;
  return h;
}

// A frequency in the packed header: a prefix code read from the low bits,
// 0-1 in 2 bits, 2-3 in 3, 4-7 in 5, 8-23 in 8 and 24-1047 in 14.
inline int packedFrequency(std::uint32_t bits, int& length) {
  if ((bits & 1) == 0) {
    length = 2;
    return (bits >> 1) & 1;
  }
  if ((bits & 3) == 1) {
    length = 3;
    return 2 + ((bits >> 2) & 1);
  }
  if ((bits & 7) == 3) {
    length = 5;
    return 4 + ((bits >> 3) & 3);
  }
  if ((bits & 15) == 7) {
    length = 8;
    return 8 + ((bits >> 4) & 15);
  }
  length = 14;
  return 24 + ((bits >> 4) & 0x3FF);
}

bool readPackedHeader(const std::uint8_t* p, Header& h) {
  const std::uint64_t w0 = load64(p + 8);
  const std::uint64_t w1 = load64(p + 16);
  const std::uint64_t w2 = load64(p + 24);
  h.rawSize = load32(p + 4);
  h.literals = std::uint32_t(w0 & 0xFFFFF);
  h.literalPayload = std::uint32_t((w0 >> 20) & 0xFFFFF);
  h.matches = std::uint32_t((w0 >> 40) & 0xFFFFF);
  h.literalBits = int((w0 >> 60) & 7) - 7;
  for (int i = 0; i < 4; ++i) h.literalState[i] = std::uint32_t((w1 >> (10 * i)) & 0x3FF);
  h.lmdPayload = std::uint32_t((w1 >> 40) & 0xFFFFF);
  h.lmdBits = int((w1 >> 60) & 7) - 7;
  h.headerSize = std::uint32_t(w2 & 0xFFFFFFFF);
  h.lState = std::uint32_t((w2 >> 32) & 0x3FF);
  h.mState = std::uint32_t((w2 >> 42) & 0x3FF);
  h.dState = std::uint32_t((w2 >> 52) & 0x3FF);

  // The frequencies, one code after another from the low bits of each byte;
  // they must end in the header's last byte.
  const std::uint8_t* src = p + kPackedFixedSize;
  const std::uint8_t* const end = p + h.headerSize;
  if (src == end) {
    for (auto& f : h.freq) f = 0;
    return true;
  }
  std::uint32_t accum = 0;
  int accumBits = 0;
  for (auto& f : h.freq) {
    while (src < end && accumBits <= 24) {
      accum |= std::uint32_t(*src++) << accumBits;
      accumBits += 8;
    }
    int length = 0;
    f = std::uint16_t(packedFrequency(accum, length));
    if (length > accumBits) return false;
    accum >>= length;
    accumBits -= length;
  }
  return src == end && accumBits < 8;
}

// Lays out the states of a decoding table: each symbol owns a run of as many
// states as its frequency, in symbol order; within a run the first states
// read one bit more than the rest. Calls place(state, symbol, stateBits,
// delta) for each, where the next state is delta plus the bits read. States
// no symbol owns cannot be reached from a valid stream and are left to the
// caller. False when the frequencies add up to more than the states.
template <class Place>
bool layOutStates(const std::uint16_t* freq, int symbols, int states, Place place) {
  const int statesZeros = std::countl_zero(std::uint32_t(states));
  int used = 0;
  for (int symbol = 0; symbol < symbols; ++symbol) {
    const int f = freq[symbol];
    if (f == 0) continue;
    if (f > states - used) return false;
    const int k = std::countl_zero(std::uint32_t(f)) - statesZeros;
    const int wide = ((2 * states) >> k) - f;
    for (int j = 0; j < f; ++j) {
      if (j < wide) {
        place(used + j, symbol, k, ((f + j) << k) - states);
      } else {
        place(used + j, symbol, k - 1, (j - wide) << (k - 1));
      }
    }
    used += f;
  }
  return true;
}

// Unowned states lead back to state 0, so that a corrupt stream stays
// inside the table.
bool buildLiteralTable(const std::uint16_t* freq, LiteralEntry* table) {
  for (int s = 0; s < kLiteralStates; ++s) table[s] = LiteralEntry{0, 0, 0};
  return layOutStates(freq, kLiteralSymbols, kLiteralStates, [table](int state, int symbol, int bits, int delta) {
    table[state] = LiteralEntry{std::int8_t(bits), std::uint8_t(symbol), std::int16_t(delta)};
  });
}

bool buildValueTable(const std::uint16_t* freq, int symbols, int states, const SymbolValues& values,
                     ValueEntry* table) {
  for (int s = 0; s < states; ++s) table[s] = ValueEntry{0, 0, 0, 0};
  return layOutStates(freq, symbols, states, [table, &values](int state, int symbol, int bits, int delta) {
    const std::uint8_t valueBits = values.extraBits[symbol];
    table[state] = ValueEntry{std::uint8_t(bits + valueBits), valueBits, std::int16_t(delta), values.base[symbol]};
  });
}

// A bit stream read backward: the container holds the 8 bytes that end at
// `p`, the next bits are its highest `64 - consumed`. Refilling moves `p`
// back by whole bytes, so after a refill at least 57 bits are ready. Near the
// start of the payload the bytes before it read as zeros; `finish` tells
// whether any such bit was used.
class BackwardBits {
 public:
  // The stream is [start, end); `lastBits` (-7..0) is minus the number of
  // unused high bits of its last byte, which must be zero.
  bool open(const std::uint8_t* start, const std::uint8_t* end, int lastBits) {
    start_ = start;
    p_ = end;
    if (end - start < (lastBits ? 8 : 7)) return false;
    consumed_ = unsigned(-lastBits);
    if (end - start >= 8) {
      container_ = load64(end - 8);
    } else {
      loadPartial();
    }
    return consumed_ == 0 || container_ >> (64 - consumed_) == 0;
  }

  void refill() {
    const std::size_t bytes = consumed_ >> 3;
    if (std::size_t(p_ - start_) >= bytes + 8) {
      p_ -= bytes;
      consumed_ &= 7;
      container_ = load64(p_ - 8);
    } else {
      refillNearStart(bytes);
    }
  }

  // The next `n` (0..56) bits as a number.
  std::uint64_t take(unsigned n) {
    const std::uint64_t v = ((container_ << consumed_) >> 1) >> (63 - n);
    consumed_ += n;
    return v;
  }

  // True when every bit taken was a bit of the stream.
  bool finish() const { return !overrun_ && consumed_ <= 8 * std::size_t(p_ - start_); }

 private:
  void refillNearStart(std::size_t bytes) {
    if (bytes > std::size_t(p_ - start_)) {
      // Taken past the start already: read zeros from here on.
      overrun_ = true;
      p_ = start_;
      consumed_ = 0;
      container_ = 0;
      return;
    }
    p_ -= bytes;
    consumed_ &= 7;
    loadPartial();
  }

  // The container from the fewer than 8 bytes before p_, zeros below them.
  void loadPartial() {
    const std::size_t available = std::size_t(p_ - start_);
    container_ = 0;
    for (std::size_t i = 0; i < available && i < 8; ++i)
      container_ |= std::uint64_t(p_[-1 - std::ptrdiff_t(i)]) << (56 - 8 * i);
  }

  const std::uint8_t* start_ = nullptr;
  const std::uint8_t* p_ = nullptr;
  std::uint64_t container_ = 0;
  unsigned consumed_ = 0;
  bool overrun_ = false;
};

inline std::uint8_t decodeLiteral(std::uint32_t& state, const LiteralEntry* table, BackwardBits& bits) {
  const LiteralEntry e = table[state];
  state = std::uint32_t(e.delta + std::int32_t(bits.take(std::uint8_t(e.bits))));
  return e.symbol;
}

inline std::uint32_t decodeValue(std::uint32_t& state, const ValueEntry* table, BackwardBits& bits) {
  const ValueEntry e = table[state];
  const std::uint64_t v = bits.take(e.totalBits);
  state = std::uint32_t(e.delta + std::int32_t(v >> e.valueBits));
  return std::uint32_t(e.base) + std::uint32_t(v & ((std::uint64_t(1) << e.valueBits) - 1));
}

}  // namespace

bool decodeFSEBlock(const std::uint8_t* block, std::size_t size, const Output& out, FSEScratch& scratch,
                    std::uint32_t& distance) {
  Header h;
  if (load32(block) == 0x31787662) {  // "bvx1"
    h = readPlainHeader(block);
  } else if (!readPackedHeader(block, h)) {
    return false;
  }
  if (std::uint64_t(h.headerSize) + h.literalPayload + h.lmdPayload != size) return false;
  if (h.rawSize != std::size_t(out.end - out.pos)) return false;
  if (h.literals > kMaxLiteralsPerBlock || h.matches > kMaxMatchesPerBlock) return false;
  if (h.literalBits < -7 || h.literalBits > 0 || h.lmdBits < -7 || h.lmdBits > 0) return false;
  for (std::uint32_t s : h.literalState)
    if (s >= std::uint32_t(kLiteralStates)) return false;
  if (h.lState >= std::uint32_t(kLStates) || h.mState >= std::uint32_t(kMStates) || h.dState >= std::uint32_t(kDStates))
    return false;

  const std::uint16_t* const lFreq = h.freq;
  const std::uint16_t* const mFreq = lFreq + kLSymbols;
  const std::uint16_t* const dFreq = mFreq + kMSymbols;
  const std::uint16_t* const literalFreq = dFreq + kDSymbols;
  if (!buildLiteralTable(literalFreq, scratch.literalTable) ||
      !buildValueTable(lFreq, kLSymbols, kLStates, kLValues, scratch.lTable) ||
      !buildValueTable(mFreq, kMSymbols, kMStates, kMValues, scratch.mTable) ||
      !buildValueTable(dFreq, kDSymbols, kDStates, kDValues, scratch.dTable))
    return false;

  const std::uint8_t* const literalStart = block + h.headerSize;
  const std::uint8_t* const lmdStart = literalStart + h.literalPayload;
  const std::uint8_t* const lmdEnd = lmdStart + h.lmdPayload;

  // Literals, four states in turn; the count is padded to a multiple of four.
  std::uint8_t* const literals = scratch.literals;
  if (h.literals != 0) {
    BackwardBits bits;
    if (!bits.open(literalStart, lmdStart, h.literalBits)) return false;
    std::uint32_t s0 = h.literalState[0], s1 = h.literalState[1], s2 = h.literalState[2], s3 = h.literalState[3];
    const LiteralEntry* const table = scratch.literalTable;
    for (std::uint32_t i = 0; i < h.literals; i += 4) {
      bits.refill();
      literals[i + 0] = decodeLiteral(s0, table, bits);
      literals[i + 1] = decodeLiteral(s1, table, bits);
      literals[i + 2] = decodeLiteral(s2, table, bits);
      literals[i + 3] = decodeLiteral(s3, table, bits);
    }
    if (!bits.finish()) return false;
  }

  // The triples: each copies L literals, then M bytes from D back (D = 0
  // repeats the previous distance, also across blocks).
  BackwardBits bits;
  if (!bits.open(lmdStart, lmdEnd, h.lmdBits)) return false;
  std::uint32_t l = h.lState, m = h.mState, d = h.dState;
  const ValueEntry* const lTable = scratch.lTable;
  const ValueEntry* const mTable = scratch.mTable;
  const ValueEntry* const dTable = scratch.dTable;
  const std::uint8_t* lit = literals;
  const std::uint8_t* const litEnd = literals + h.literals;
  std::uint8_t* dst = out.pos;
  std::uint8_t* const dstEnd = out.end;
  std::uint32_t D = distance;
  for (std::uint32_t i = 0; i < h.matches; ++i) {
    bits.refill();
    const std::uint32_t L = decodeValue(l, lTable, bits);
    const std::uint32_t M = decodeValue(m, mTable, bits);
    const std::uint32_t newD = decodeValue(d, dTable, bits);
    if (newD != 0) D = newD;
    if (L > std::size_t(litEnd - lit) || std::size_t(L) + M > std::size_t(dstEnd - dst)) return false;
    // The literal buffer and the output both have room for 16-byte steps.
    std::memcpy(dst, lit, 16);
    for (std::uint32_t j = 16; j < L; j += 16) std::memcpy(dst + j, lit + j, 16);
    lit += L;
    dst += L;
    if (M != 0) {
      if (D == 0 || D > std::size_t(dst - out.begin)) return false;
      copyMatch(dst, D, M);
      dst += M;
    }
  }
  distance = D;
  return dst == dstEnd && bits.finish();
}

}  // namespace QVLZFSE::detail
