#pragma once
// Helpers on byte buffers: reading a file whole, and decoding the two
// compressed forms of documentation-store page data. Each answers the bytes,
// or nullopt when they cannot be had; none raises.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace QVData {

// No single decode answers more than this: a corrupt length or a
// decompression bomb is refused instead of exhausting memory.
inline constexpr std::size_t kMaxDecodedBytes = std::size_t(1) << 30;

// The LZFSE-decoded bytes; nullopt for empty input, a malformed or truncated
// stream, or one that would decode to more than kMaxDecodedBytes. Prints
// "HMM" when the memory to decode into cannot be had.
std::optional<std::string> dataByDecompressingLZFSE(std::string_view data);

// The brotli-decoded bytes; nullopt unless `data` is exactly one complete,
// valid brotli stream that decodes to at most kMaxDecodedBytes.
std::optional<std::string> decompressBrotli(std::string_view data);

// The bytes of a regular file, read in one go; nullopt for a missing or
// unreadable path and for anything but a regular file. Opened without
// blocking, so that a named pipe in a damaged store or settings folder is
// passed over instead of waited on.
std::optional<std::string> contentsOfRegularFile(const std::string& path);

}  // namespace QVData
