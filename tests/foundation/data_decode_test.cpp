// LZFSE and brotli decoding of store page data: hand-assembled LZFSE streams
// (stored, LZVN and LZFSE blocks, end markers), refused headers, the output
// cap against crafted bombs, and brotli round trips and damaged streams.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/QVData.h"

namespace {

using QVData::dataByDecompressingLZFSE;
using QVData::decompressBrotli;

// Little-endian byte strings, low byte first: le32(6) gives the bytes 06 00 00 00.
std::string le16(std::uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(std::uint16_t(v)) + le16(std::uint16_t(v >> 16)); }
std::string le64(std::uint64_t v) { return le32(std::uint32_t(v)) + le32(std::uint32_t(v >> 32)); }

// Marks the end of the stream; the decoder stops here and ignores whatever follows.
const std::string kEnd = "bvx$";
// A stored block: magic, the byte count as 32 bits, then the bytes themselves, uncompressed.
std::string rawBlock(std::string_view bytes) { return "bvx-" + le32(std::uint32_t(bytes.size())) + std::string(bytes); }
// An LZVN block: magic, the size it must decode to, the payload size, then the payload; the
// decoder checks its output against rawSize.
std::string lzvnBlock(std::uint32_t rawSize, std::string_view payload) {
  return "bvxn" + le32(rawSize) + le32(std::uint32_t(payload.size())) + std::string(payload);
}
// The LZVN end code and its seven padding bytes.
const std::string kLZVNEnd = std::string("\x06", 1) + std::string(7, '\0');

// ---- stored blocks, end markers, LZVN ----

TEST(LZFSEDecode, StoredBlocksAndEndMarkers) {
  struct Case {
    const char* what;
    std::string stream;
    std::optional<std::string> expected;
  };
  // In the row claiming 6 bytes, only 5 follow, so the sixth is taken from the end marker and the
  // remaining "vx$" starts no valid block.
  const std::vector<Case> cases = {
      {"end marker only", kEnd, ""},
      {"empty stored block", rawBlock("") + kEnd, ""},
      {"stored block", rawBlock("hello") + kEnd, "hello"},
      {"stored blocks in a row", rawBlock("ab") + rawBlock("") + rawBlock("cd") + kEnd, "abcd"},
      {"bytes after the end marker are not read", rawBlock("ab") + kEnd + "junk", "ab"},
      {"no end marker", rawBlock("hello"), std::nullopt},
      {"stored block cut short", "bvx-" + le32(6) + "hello" + kEnd, std::nullopt},
      {"stored block claims 4 GiB", "bvx-" + le32(0xFFFFFFFF) + "x" + kEnd, std::nullopt},
      {"end marker cut short", rawBlock("ab") + "bvx", std::nullopt},
      {"unknown block kind", "bvx?" + le32(1) + "a" + kEnd, std::nullopt},
      {"not a stream", "hello, world", std::nullopt},
      {"empty input", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dataByDecompressingLZFSE(c.stream), c.expected);
  }
}

TEST(LZFSEDecode, LZVNInstructions) {
  struct Case {
    const char* what;
    std::string payload;
    std::string expected;
  };
  using namespace std::string_literals;
  const std::vector<Case> cases = {
      // 1110LLLL: three literals; LLMMMDDD DDDDDDDD: 0 literals, 3 + 3 bytes from 3 back
      {"small literal run and small distance", "\xE3" "abc" "\x18\x03"s, "abcabcabc"},
      // 1111MMMM: 2 more bytes from the same distance
      {"repeat at the previous distance", "\xE3" "abc" "\x18\x03" "\xF2"s, "abcabcabcab"},
      // LLMMMDDD with L = 2: the literals come before the match
      {"literals inside a distance instruction", "\x80\x02" "xy"s, "xyxyx"},
      // 11100000 LLLLLLLL: 16 + 4 literals
      {"long literal run", "\xE0\x04" "abcdefghijklmnopqrst"s, "abcdefghijklmnopqrst"},
      // 11110000 MMMMMMMM: 16 + 1 bytes from 1 back after one literal
      {"long repeat", "\xE1" "z" "\x00\x01" "\xF0\x01"s, std::string(1 + 3 + 17, 'z')},
      // LLMMM111 DDDDDDDD DDDDDDDD: distance 4, 3 bytes
      {"large distance", "\xE4" "wxyz" "\x07\x04\x00"s, "wxyzwxy"},
      // 101LLMMM DDDDDDMM DDDDDDDD: M = (1 << 2 | 2) + 3 = 9, D = 2
      {"medium distance", "\xE2" "pq" "\xA1\x0A\x00"s, "pqpqpqpqpqp"},
      // LLMMM110 with L = 1: one literal then 3 bytes at the previous distance
      {"previous distance with a literal", "\xE2" "ab" "\x00\x02" "\x46" "c"s, "ababacaca"},
      {"no-operation codes", "\x0E\xE1" "a" "\x16"s, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The announced size comes from the expected output, so every row also checks that the
    // instructions produce exactly that many bytes.
    const std::string stream = lzvnBlock(std::uint32_t(c.expected.size()), c.payload + kLZVNEnd) + kEnd;
    EXPECT_EQ(dataByDecompressingLZFSE(stream), c.expected);
  }
}

TEST(LZFSEDecode, LZVNFaultsAreRefused) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::uint32_t rawSize;
    std::string payload;
  };
  // Where the fault is not a size mismatch, rawSize matches what the payload would give, such as 3
  // for the literals "abc", so the named fault is what is refused.
  const std::vector<Case> cases = {
      {"undefined opcode", 1, "\xE1" "a" "\x1E"s + kLZVNEnd},
      {"undefined opcode range", 1, "\xE1" "a" "\x70"s + kLZVNEnd},
      {"distance zero", 4, "\xE1" "a" "\xF3"s + kLZVNEnd},
      {"distance before the output", 4, "\xE1" "a" "\x00\x02"s + kLZVNEnd},
      {"produces less than announced", 5, "\xE3" "abc"s + kLZVNEnd},
      {"produces more than announced", 2, "\xE3" "abc"s + kLZVNEnd},
      {"literals run past the payload", 3, "\xE5" "abc"s},
      {"no end code", 3, "\xE3" "abc"s},
      {"end code without its padding", 3, "\xE3" "abc\x06"s},
      {"end code before the payload ends", 3, "\xE3" "abc"s + kLZVNEnd + "\x0E"},
      {"instruction cut short", 3, "\xE3" "abc\xA0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dataByDecompressingLZFSE(lzvnBlock(c.rawSize, c.payload) + kEnd), std::nullopt);
  }
}

TEST(LZFSEDecode, MatchesReachIntoEarlierBlocks) {
  using namespace std::string_literals;
  // Ten stored digits, then an LZVN block of 12 bytes whose match reaches 10 back. The decoder
  // must keep earlier blocks' output as history, so the copy starts at "0".
  const std::string stream = rawBlock("0123456789") + lzvnBlock(12, "\x38\x0A" "\xF2"s + kLZVNEnd) + kEnd;
  EXPECT_EQ(dataByDecompressingLZFSE(stream), "0123456789" "0123456789" "01");
}

// ---- LZFSE blocks ----

// One LZFSE block, with its fields as the decoder reads them; written either
// with plain 16-bit frequencies ("bvx1") or packed ones ("bvx2").
struct FSEBlock {
  std::uint32_t rawSize = 0;
  std::uint32_t literals = 0;
  std::uint32_t matches = 0;
  std::string literalPayload;
  std::string lmdPayload;
  // Bit counts as the header stores them; packed() adds 7, so values from -7 up to 8 fit its 4-bit
  // fields.
  int literalBits = 0;
  int lmdBits = 0;
  // Initial decoder states, four for the literal stream and one each for the L, M and D tables;
  // packed() gives each 10 bits.
  std::array<std::uint16_t, 4> literalState{};
  std::uint16_t lState = 0, mState = 0, dState = 0;
  // Frequency tables for the 20 L, 20 M and 64 D symbols and the 256 literal bytes, written in
  // this order by both header forms.
  std::array<std::uint16_t, 20> lFreq{};
  std::array<std::uint16_t, 20> mFreq{};
  std::array<std::uint16_t, 64> dFreq{};
  std::array<std::uint16_t, 256> literalFreq{};

  std::vector<std::uint16_t> allFrequencies() const {
    std::vector<std::uint16_t> all(lFreq.begin(), lFreq.end());
    all.insert(all.end(), mFreq.begin(), mFreq.end());
    all.insert(all.end(), dFreq.begin(), dFreq.end());
    all.insert(all.end(), literalFreq.begin(), literalFreq.end());
    return all;
  }

  // Magic, seven 32-bit fields, four 16-bit literal states, the 32-bit lmdBits, three 16-bit
  // states and 360 16-bit frequencies: 4 + 28 + 8 + 4 + 6 + 720 = 770 bytes, padded to 772, with
  // the payloads after them.
  std::string plain() const {
    std::string s = "bvx1" + le32(rawSize) + le32(std::uint32_t(literalPayload.size() + lmdPayload.size())) +
                    le32(literals) + le32(matches) + le32(std::uint32_t(literalPayload.size())) +
                    le32(std::uint32_t(lmdPayload.size())) + le32(std::uint32_t(literalBits));
    for (auto state : literalState) s += le16(state);
    s += le32(std::uint32_t(lmdBits)) + le16(lState) + le16(mState) + le16(dState);
    for (auto f : allFrequencies()) s += le16(f);
    s += std::string(2, '\0');  // the header is 772 bytes
    return s + literalPayload + lmdPayload;
  }

  // `extraHeaderByte` appends a stray byte after the frequency codes.
  std::string packed(bool extraHeaderByte = false) const {
    // Each frequency becomes a prefix code written from the lowest bit up: under 2 takes 2 bits,
    // under 4 takes 3, under 8 takes 5, under 24 takes 8 and the rest 14. For example 64 gives (64
    // - 24) << 4 | 15 in 14 bits.
    std::string codes;
    std::uint32_t accum = 0;
    int bits = 0;
    for (std::uint32_t f : allFrequencies()) {
      std::uint32_t code, length;
      if (f < 2) code = f << 1, length = 2;
      else if (f < 4) code = (f - 2) << 2 | 1, length = 3;
      else if (f < 8) code = (f - 4) << 3 | 3, length = 5;
      else if (f < 24) code = (f - 8) << 4 | 7, length = 8;
      else code = (f - 24) << 4 | 15, length = 14;
      accum |= code << bits;
      bits += int(length);
      while (bits >= 8) {
        codes += char(accum & 0xFF);
        accum >>= 8;
        bits -= 8;
      }
    }
    // The last partial byte is flushed with zero high bits.
    if (bits > 0) codes += char(accum & 0xFF);
    if (extraHeaderByte) codes += '\0';
    // Literal count in bits 0 to 19, literal payload size from bit 20, match count from bit 40,
    // literal bits plus 7 from bit 60.
    const std::uint64_t w0 = std::uint64_t(literals) | std::uint64_t(literalPayload.size()) << 20 |
                             std::uint64_t(matches) << 40 | std::uint64_t(literalBits + 7) << 60;
    // Four 10-bit literal states, then the LMD payload size at bit 40 and LMD bits plus 7 at bit
    // 60.
    const std::uint64_t w1 = std::uint64_t(literalState[0]) | std::uint64_t(literalState[1]) << 10 |
                             std::uint64_t(literalState[2]) << 20 | std::uint64_t(literalState[3]) << 30 |
                             std::uint64_t(lmdPayload.size()) << 40 | std::uint64_t(lmdBits + 7) << 60;
    // Starts with the header size: 32 fixed bytes (magic, raw size and the three words) plus the
    // code bytes, with the states after it in 10-bit fields. For bombBlock the codes take 357 × 2
    // + 3 × 14 = 756 bits, which is 95 bytes, so the size is 127.
    const std::uint64_t w2 = std::uint64_t(32 + codes.size()) | std::uint64_t(lState) << 32 |
                             std::uint64_t(mState) << 42 | std::uint64_t(dState) << 52;
    return "bvx2" + le32(rawSize) + le64(w0) + le64(w1) + le64(w2) + codes + literalPayload + lmdPayload;
  }
};

// A bit stream as the decoder reads it: bits in reading order, stored so
// that the first one read is the highest bit of the last byte.
std::string backwardBits(const std::vector<bool>& bits) {
  // Bit i goes into byte i / 8 from its top bit down, and reversing the bytes puts bit 0 at the
  // top of the last byte. With 13 bits, the byte holding bits 8 to 12 ends up first, its 3 low
  // bits zero.
  std::string bytes((bits.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) bytes[i / 8] = char(std::uint8_t(bytes[i / 8]) | (0x80 >> (i % 8)));
  return std::string(bytes.rbegin(), bytes.rend());
}

constexpr std::uint32_t kLongestMatch = 2359;
constexpr std::uint32_t kMostMatches = 10000;
// 23,590,000 bytes, the output of one full bomb block.
constexpr std::uint32_t kBombBlockSize = kLongestMatch * kMostMatches;

// The largest output one block can legitimately make: no literals, 10000
// matches of 2359 bytes each 16 back. Each code table has one symbol, so each
// triple costs only its value bits: 11 ones (M = 312 + 2047) and 2 zeros
// (D = 16 + 0). Preceded by 16 stored bytes to copy from.
FSEBlock bombBlock() {
  FSEBlock b;
  b.rawSize = kBombBlockSize;
  b.matches = kMostMatches;
  // The sums 64, 64 and 256 are the full state counts that the bad-header rows exceed by one.
  b.lFreq[0] = 64;    // L = 0
  b.mFreq[19] = 64;   // M = 312 + 11 bits
  b.dFreq[9] = 256;   // D = 16 + 2 bits
  // 10000 triples of 13 bits make 130,000 bits, exactly 16,250 bytes, so no padding is needed and
  // lmdBits stays 0.
  std::vector<bool> bits;
  for (std::uint32_t i = 0; i < kMostMatches; ++i) {
    bits.insert(bits.end(), 11, true);
    bits.insert(bits.end(), 2, false);
  }
  b.lmdPayload = backwardBits(bits);
  return b;
}

// Sixteen bytes, one full match distance: with every match copying from 16 back, the output keeps
// repeating this seed.
const std::string kSeed = "0123456789abcdef";

// Cycles kSeed and cuts it to size, giving the expected output of the seed block followed by bomb
// blocks.
std::string repeated(std::size_t size) {
  std::string s;
  while (s.size() < size) s += kSeed;
  s.resize(size);
  return s;
}

TEST(LZFSEDecode, PlainAndPackedTablesDecodeAlike) {
  const FSEBlock block = bombBlock();
  // One plain block after the seed gives 16 + 23,590,000 bytes, and the packed form of the same
  // block must continue the pattern for another 23,590,000.
  EXPECT_EQ(dataByDecompressingLZFSE(rawBlock(kSeed) + block.plain() + kEnd), repeated(kSeed.size() + kBombBlockSize));
  EXPECT_EQ(dataByDecompressingLZFSE(rawBlock(kSeed) + block.plain() + block.packed() + kEnd),
            repeated(kSeed.size() + 2 * kBombBlockSize));
}

TEST(LZFSEDecode, OutputBeyondOneGiBIsRefused) {
  // Each block really decodes to 23.59 MB; 46 of them pass 1 GiB.
  const std::string block = bombBlock().packed();
  std::string stream = rawBlock(kSeed);
  for (int i = 0; i < 46; ++i) stream += block;
  stream += kEnd;
  EXPECT_LT(stream.size(), 1024 * 1024u);
  EXPECT_EQ(dataByDecompressingLZFSE(stream), std::nullopt);

  // Headers that claim more than their payload can hold.
  EXPECT_EQ(dataByDecompressingLZFSE(lzvnBlock(1u << 30, kLZVNEnd) + kEnd), std::nullopt);
  // 4096 no-operation codes still produce nothing, far short of the announced size.
  EXPECT_EQ(dataByDecompressingLZFSE(lzvnBlock(0xFFFFFFFF, std::string(4096, '\x0E') + kLZVNEnd) + kEnd),
            std::nullopt);
  FSEBlock liar = bombBlock();
  // One byte more than its 10000 matches can produce, so the block ends short of its own header.
  liar.rawSize = kBombBlockSize + 1;
  EXPECT_EQ(dataByDecompressingLZFSE(rawBlock(kSeed) + liar.packed() + kEnd), std::nullopt);
}

TEST(LZFSEDecode, BadLZFSEHeadersAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(FSEBlock&);
  };
  // Each row spoils one field of a good block. The sums exceed their tables by one (65 of 64, 257
  // of 256, 1025 of 1024), and each state equal to its state count is one past the last valid
  // state.
  const std::vector<Case> cases = {
      {"L frequencies above 64 states", [](FSEBlock& b) { b.lFreq[1] = 1; }},
      {"D frequencies above 256 states", [](FSEBlock& b) { b.dFreq[0] = 1; }},
      {"literal frequencies above 1024 states",
       [](FSEBlock& b) { b.literalFreq[0] = 1000, b.literalFreq[1] = 25; }},
      {"L state out of range", [](FSEBlock& b) { b.lState = 64; }},
      {"D state out of range", [](FSEBlock& b) { b.dState = 256; }},
      {"literal state out of range", [](FSEBlock& b) { b.literalState[2] = 1024; }},
      {"more matches than a block holds", [](FSEBlock& b) { b.matches = kMostMatches + 1; }},
      {"more literals than a block holds", [](FSEBlock& b) { b.literals = 40001; }},
      {"padding bits out of range", [](FSEBlock& b) { b.lmdBits = -8; }},
      {"padding bits that are not zero", [](FSEBlock& b) { b.lmdBits = -3; }},
      {"payload cut short", [](FSEBlock& b) { b.lmdPayload.resize(b.lmdPayload.size() - 1); }},
      {"payload short of the bits the matches need", [](FSEBlock& b) { b.lmdPayload.erase(0, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FSEBlock block = bombBlock();
    c.spoil(block);
    // plain() writes the shortened payload sizes into the header, so the two payload rows agree in
    // size and are refused for the 8 bits they lack.
    EXPECT_EQ(dataByDecompressingLZFSE(rawBlock(kSeed) + block.plain() + kEnd), std::nullopt);
  }
  const FSEBlock good = bombBlock();
  // Without the seed block, the first match, 16 back, has nothing to copy.
  EXPECT_EQ(dataByDecompressingLZFSE(good.plain() + kEnd), std::nullopt) << "a match before any output";
  EXPECT_EQ(dataByDecompressingLZFSE(rawBlock(kSeed) + good.packed(true) + kEnd), std::nullopt)
      << "frequency codes must end with the header";
  std::string shortHeader = good.packed();
  // Byte 24 is the low byte of w2, after 4 + 4 + 8 + 8 bytes; it holds the header size 127, and 31
  // is one below the 32 fixed bytes.
  shortHeader[24] = 31;  // header size below its fixed part
  EXPECT_EQ(dataByDecompressingLZFSE(rawBlock(kSeed) + shortHeader + kEnd), std::nullopt);
  // Every 13th prefix of the 772-byte plain header, with no end marker, must be refused rather
  // than read past the input.
  for (std::size_t cut = 0; cut < 772; cut += 13)
    EXPECT_EQ(dataByDecompressingLZFSE(rawBlock(kSeed) + good.plain().substr(0, cut)), std::nullopt) << cut;
}

// ---- brotli ----

std::string brotliEncode(std::string_view text, int quality, int window = BROTLI_DEFAULT_WINDOW) {
  // Starts from the largest size the encoder may need and shrinks the string to what it wrote; a
  // failed encode fails the calling test through the EXPECT.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(quality, window, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

std::string randomBytes(std::size_t size, unsigned seed) {
  // A fixed seed makes the bytes the same on every run.
  std::mt19937 generator(seed);
  std::string s(size, '\0');
  for (char& c : s) c = char(generator());
  return s;
}

std::string jsonLike(std::size_t size) {
  std::string s;
  // Multiplying by 7919 and keeping the remainder by 1000 varies the numbers from item to item: 0,
  // 919, 838, 757 and so on.
  for (int i = 0; s.size() < size; ++i)
    s += R"({"type":"text","text":"item )" + std::to_string(i * 7919 % 1000) + R"("},)";
  s.resize(size);
  return s;
}

TEST(BrotliDecode, RoundTrips) {
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"empty", ""},
      {"one byte", "x"},
      {"text", jsonLike(100 * 1000)},
      {"random bytes", randomBytes(70 * 1000, 1)},
      // Far more than the first guess at the output size: the buffer grows.
      {"highly repetitive", std::string(5 * 1024 * 1024, 'a')},
  };
  for (const auto& [what, text] : inputs) {
    // Qualities 0, 5 and 11 span the encoder's range from lowest to highest.
    for (int quality : {0, 5, 11}) {
      SCOPED_TRACE(std::string(what) + " at quality " + std::to_string(quality));
      EXPECT_EQ(decompressBrotli(brotliEncode(text, quality)), text);
    }
  }
  const std::string text = jsonLike(300 * 1000);
  EXPECT_EQ(decompressBrotli(brotliEncode(text, 5, 10)), text) << "smallest window";
  EXPECT_EQ(decompressBrotli(brotliEncode(text, 5, 24)), text) << "largest window";
}

TEST(BrotliDecode, IncompleteOrDamagedStreamsAnswerNothing) {
  const std::string text = jsonLike(20 * 1000);
  const std::string stream = brotliEncode(text, 5);
  EXPECT_EQ(decompressBrotli(""), std::nullopt);
  // Every proper prefix, from empty up to one byte short, must give nothing rather than partial
  // output.
  for (std::size_t cut = 0; cut < stream.size(); ++cut)
    EXPECT_EQ(decompressBrotli(std::string_view(stream).substr(0, cut)), std::nullopt) << cut;
  // The input must end exactly where the stream ends, so a stray byte or a second stream is
  // refused.
  EXPECT_EQ(decompressBrotli(stream + "x"), std::nullopt) << "bytes after the stream";
  EXPECT_EQ(decompressBrotli(stream + stream), std::nullopt) << "two streams";
  EXPECT_EQ(decompressBrotli("not brotli at all"), std::nullopt);
  // Each byte in turn is flipped with 0x21, and the result is ignored because a flipped byte can
  // still form a valid stream.
  for (std::size_t at = 0; at < stream.size(); ++at) {
    std::string damaged = stream;
    damaged[at] = char(damaged[at] ^ 0x21);
    (void)decompressBrotli(damaged);  // may decode to something else; must not misbehave
  }
}

TEST(BrotliDecode, OutputBeyondOneGiBIsRefused) {
  // 1 GiB + 1 MiB of zeros, encoded piece by piece: about 1 MB of stream.
  BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  ASSERT_NE(encoder, nullptr);
  // Quality 1 with the input fed one 1 MiB piece at a time, so the full input is never held at
  // once.
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, 1);
  const std::string zeros(1024 * 1024, '\0');
  std::string bomb;
  std::array<std::uint8_t, 1 << 16> buffer;
  // 1025 pieces of 1 MiB, one MiB more than the 1 GiB cap.
  const int pieces = 1024 + 1;
  for (int piece = 0; piece < pieces; ++piece) {
    const bool last = piece == pieces - 1;
    std::size_t availableIn = zeros.size();
    const auto* nextIn = reinterpret_cast<const std::uint8_t*>(zeros.data());
    do {
      std::size_t availableOut = buffer.size();
      std::uint8_t* nextOut = buffer.data();
      // PROCESS for every piece but the last and FINISH for the last. The loop runs on while input
      // remains, output is pending, or the final piece has not yet closed the stream.
      ASSERT_TRUE(BrotliEncoderCompressStream(encoder, last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS,
                                              &availableIn, &nextIn, &availableOut, &nextOut, nullptr));
      bomb.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - availableOut);
    } while (availableIn > 0 || BrotliEncoderHasMoreOutput(encoder) || (last && !BrotliEncoderIsFinished(encoder)));
  }
  BrotliEncoderDestroyInstance(encoder);
  // The stream stays below 4 MiB yet would expand past 1 GiB, so only the output cap can refuse
  // it.
  EXPECT_LT(bomb.size(), 4 * 1024 * 1024u);
  EXPECT_EQ(decompressBrotli(bomb), std::nullopt);
}

}  // namespace
