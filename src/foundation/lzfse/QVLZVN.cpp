// LZVN: a byte-oriented LZ code for small blocks. Each instruction starts
// with one opcode byte; most carry a literal count L, a match length M and a
// distance D (or reuse the previous D), and the L literal bytes follow the
// instruction's own bytes. The instruction forms, by opcode bit pattern:
//   LLMMMDDD DDDDDDDD             small distance, M + 3, D < 2048
//   LLMMM111 DDDDDDDD DDDDDDDD    large distance (16 bits)
//   LLMMM110                      previous distance (L > 0)
//   101LLMMM DDDDDDMM DDDDDDDD    medium distance (14 bits), M 5 bits + 3
//   1110LLLL / 11100000 LLLLLLLL  literals only, L or 16 + next byte
//   1111MMMM / 11110000 MMMMMMMM  match at the previous distance
//   00000110                      end of the payload, followed by 7 padding bytes
//   00001110, 00010110            no operation
// Every other opcode is invalid.
#include <array>

#include "foundation/lzfse/QVLZFSEInternal.h"

namespace QVLZFSE::detail {

namespace {

enum class Op : std::uint8_t {
  SmallDistance,
  LargeDistance,
  PreviousDistance,
  MediumDistance,
  SmallLiteral,
  LargeLiteral,
  SmallMatch,
  LargeMatch,
  Nop,
  End,
  Invalid,
};

constexpr std::array<Op, 256> makeOpTable() {
  std::array<Op, 256> table{};
  for (unsigned op = 0; op < 256; ++op) {
    Op kind;
    if (op >= 0xF0) {
      kind = op == 0xF0 ? Op::LargeMatch : Op::SmallMatch;
    } else if (op >= 0xE0) {
      kind = op == 0xE0 ? Op::LargeLiteral : Op::SmallLiteral;
    } else if (op >= 0xA0 && op < 0xC0) {
      kind = Op::MediumDistance;
    } else if (op >= 0x70 && op < 0x80) {
      kind = Op::Invalid;
    } else if ((op & 7) == 7) {
      kind = Op::LargeDistance;
    } else if ((op & 7) == 6) {
      // With no literals the previous-distance form is taken by the codes below.
      if (op == 0x06) {
        kind = Op::End;
      } else if (op == 0x0E || op == 0x16) {
        kind = Op::Nop;
      } else {
        kind = op < 0x40 ? Op::Invalid : Op::PreviousDistance;
      }
    } else {
      kind = Op::SmallDistance;
    }
    table[op] = kind;
  }
  return table;
}
constexpr std::array<Op, 256> kOps = makeOpTable();

constexpr std::size_t kEndLength = 8;

}  // namespace

bool decodeLZVN(const std::uint8_t* src, std::size_t size, const Output& out) {
  const std::uint8_t* const srcEnd = src + size;
  std::uint8_t* dst = out.pos;
  std::uint8_t* const dstEnd = out.end;
  std::size_t distance = 0;
  while (src < srcEnd) {
    const std::uint8_t op = *src;
    const std::size_t available = std::size_t(srcEnd - src);
    std::size_t opLength = 1;
    std::size_t literals = 0;
    std::size_t match = 0;
    switch (kOps[op]) {
      case Op::SmallDistance:
        opLength = 2;
        if (available < opLength) return false;
        literals = op >> 6;
        match = ((op >> 3) & 7) + 3;
        distance = std::size_t(op & 7) << 8 | src[1];
        break;
      case Op::LargeDistance:
        opLength = 3;
        if (available < opLength) return false;
        literals = op >> 6;
        match = ((op >> 3) & 7) + 3;
        distance = load16(src + 1);
        break;
      case Op::PreviousDistance:
        literals = op >> 6;
        match = ((op >> 3) & 7) + 3;
        break;
      case Op::MediumDistance: {
        opLength = 3;
        if (available < opLength) return false;
        const std::uint16_t word = load16(src + 1);
        literals = (op >> 3) & 3;
        match = (std::size_t(op & 7) << 2 | (word & 3)) + 3;
        distance = word >> 2;
        break;
      }
      case Op::SmallLiteral:
        literals = op & 15;
        break;
      case Op::LargeLiteral:
        opLength = 2;
        if (available < opLength) return false;
        literals = std::size_t(src[1]) + 16;
        break;
      case Op::SmallMatch:
        match = op & 15;
        break;
      case Op::LargeMatch:
        opLength = 2;
        if (available < opLength) return false;
        match = std::size_t(src[1]) + 16;
        break;
      case Op::Nop:
        break;
      case Op::End:
        // The end code must close the payload and the block must be complete.
        return available == kEndLength && dst == dstEnd;
      case Op::Invalid:
        return false;
    }
    if (available - opLength < literals || std::size_t(dstEnd - dst) < literals) return false;
    src += opLength;
    std::memcpy(dst, src, literals);
    src += literals;
    dst += literals;
    if (match != 0) {
      if (distance == 0 || distance > std::size_t(dst - out.begin) || std::size_t(dstEnd - dst) < match) return false;
      copyMatch(dst, distance, match);
      dst += match;
    }
  }
  return false;
}

}  // namespace QVLZFSE::detail
