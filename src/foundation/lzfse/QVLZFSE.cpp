#include "foundation/lzfse/QVLZFSE.h"

#include <cstdint>
#include <memory>

#include "foundation/lzfse/QVLZFSEInternal.h"

namespace QVLZFSE {

using namespace detail;

namespace {

constexpr std::uint32_t magic(const char (&text)[5]) {
  return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8 |
         std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}
constexpr std::uint32_t kEndMagic = magic("bvx$");
constexpr std::uint32_t kRawMagic = magic("bvx-");
constexpr std::uint32_t kLZVNMagic = magic("bvxn");
constexpr std::uint32_t kFSEPlainMagic = magic("bvx1");
constexpr std::uint32_t kFSEPackedMagic = magic("bvx2");

constexpr std::size_t kFSEPlainHeaderSize = 772;
constexpr std::size_t kFSEPackedFixedSize = 32;
// The most an LZVN payload byte can stand for: a two-byte long repeat of 271.
constexpr std::uint64_t kLZVNMaxExpansion = 136;

struct Extent {
  std::uint32_t magic;
  std::uint64_t rawSize;  // bytes the block decodes to
  std::uint64_t length;   // bytes the block occupies in the stream
};

// Reads the header of the block at `p` far enough to know its kind, its
// decoded size and its length; nullopt when the header is cut short, the
// block runs past the input, its kind is unknown, or its decoded size is more
// than its payload could ever stand for (so a corrupt length cannot make the
// caller reserve memory for nothing).
std::optional<Extent> blockExtent(const std::uint8_t* p, std::size_t available) {
  if (available < 4) return std::nullopt;
  Extent e{load32(p), 0, 0};
  std::uint64_t literals = 0, matches = 0;  // of an LZFSE block
  switch (e.magic) {
    case kEndMagic:
      e.length = 4;
      break;
    case kRawMagic:
      if (available < 8) return std::nullopt;
      e.rawSize = load32(p + 4);
      e.length = 8 + e.rawSize;
      break;
    case kLZVNMagic: {
      if (available < 12) return std::nullopt;
      e.rawSize = load32(p + 4);
      const std::uint64_t payload = load32(p + 8);
      e.length = 12 + payload;
      if (e.rawSize > payload * kLZVNMaxExpansion) return std::nullopt;
      break;
    }
    case kFSEPlainMagic:
      if (available < kFSEPlainHeaderSize) return std::nullopt;
      e.rawSize = load32(p + 4);
      e.length = kFSEPlainHeaderSize + std::uint64_t(load32(p + 20)) + load32(p + 24);
      literals = load32(p + 12);
      matches = load32(p + 16);
      break;
    case kFSEPackedMagic: {
      if (available < kFSEPackedFixedSize) return std::nullopt;
      e.rawSize = load32(p + 4);
      literals = load64(p + 8) & 0xFFFFF;
      matches = (load64(p + 8) >> 40) & 0xFFFFF;
      const std::uint64_t literalPayload = (load64(p + 8) >> 20) & 0xFFFFF;
      const std::uint64_t lmdPayload = (load64(p + 16) >> 40) & 0xFFFFF;
      const std::uint64_t headerSize = load64(p + 24) & 0xFFFFFFFF;
      if (headerSize < kFSEPackedFixedSize) return std::nullopt;
      e.length = headerSize + literalPayload + lmdPayload;
      break;
    }
    default:
      return std::nullopt;
  }
  if (e.magic == kFSEPlainMagic || e.magic == kFSEPackedMagic) {
    // Each byte comes from a literal or a match.
    if (literals > kMaxLiteralsPerBlock || matches > kMaxMatchesPerBlock ||
        e.rawSize > literals + matches * kMaxMatchLength)
      return std::nullopt;
  }
  if (e.length > available) return std::nullopt;
  return e;
}

}  // namespace

std::optional<std::string> decode(std::string_view stream, std::size_t limit) {
  const auto* const start = reinterpret_cast<const std::uint8_t*>(stream.data());
  const std::size_t size = stream.size();

  // Walk the headers first: a stream that is cut short, lacks its end marker
  // or announces more than the limit is refused before any memory is spent.
  std::uint64_t total = 0;
  for (std::size_t offset = 0;;) {
    const auto extent = blockExtent(start + offset, size - offset);
    if (!extent || extent->rawSize > limit - total) return std::nullopt;
    total += extent->rawSize;
    offset += extent->length;
    if (extent->magic == kEndMagic) break;
  }

  std::string out;
  out.reserve(total + kOutputSlack);
  std::unique_ptr<FSEScratch> scratch;
  std::uint32_t distance = 0;
  std::size_t produced = 0;
  for (std::size_t offset = 0;;) {
    const Extent extent = *blockExtent(start + offset, size - offset);
    const std::uint8_t* const block = start + offset;
    offset += extent.length;
    if (extent.magic == kEndMagic) break;

    // Growing block by block keeps a block whose payload turns out corrupt
    // from costing more than its own size; the reserve keeps data() stable.
    out.resize(produced + extent.rawSize + kOutputSlack);
    auto* const begin = reinterpret_cast<std::uint8_t*>(out.data());
    const Output target{begin, begin + produced, begin + produced + extent.rawSize};
    bool ok = true;
    switch (extent.magic) {
      case kRawMagic:
        std::memcpy(target.pos, block + 8, extent.rawSize);
        break;
      case kLZVNMagic:
        ok = decodeLZVN(block + 12, extent.length - 12, target);
        break;
      default:
        if (!scratch) scratch = std::make_unique_for_overwrite<FSEScratch>();
        ok = decodeFSEBlock(block, extent.length, target, *scratch, distance);
        break;
    }
    if (!ok) return std::nullopt;
    produced += extent.rawSize;
  }
  out.resize(produced);
  return out;
}

}  // namespace QVLZFSE
