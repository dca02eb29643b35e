#pragma once
// Helpers on byte buffers: reading files, searching bytes, Base64 text, and
// the two compressed forms of documentation-store page data. Each answers
// the bytes, or nullopt when they cannot be had; none raises.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/QVString.h"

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
// The same for `name` in the folder open as the descriptor `folder`, where a
// symbolic link at `name` is never followed (nullopt), and a file of more
// than `maxBytes` is not read (nullopt, whatever its size costs nothing).
std::optional<std::string> contentsOfRegularFileAt(int folder, const std::string& name,
                                                   std::size_t maxBytes = SIZE_MAX);

// A file read whole unless it holds more than a bound.
struct BoundedContents {
  // nullopt when the file cannot be read as contentsOfRegularFile says, or
  // is too large.
  std::optional<std::string> bytes;
  // The file held more than the bound, and none of it was read.
  bool tooLarge = false;
};
// The bytes of a regular file as contentsOfRegularFile reads them, when it
// holds at most `maxBytes`. The size is the open file's, so a larger file
// costs no memory, and one that grows while it is read is read no further
// than that size.
BoundedContents contentsOfRegularFile(const std::string& path, std::size_t maxBytes);

// Writes all of `bytes` to the open descriptor, going on after interrupted
// and partial writes; false when a write fails or makes no progress.
bool writeAll(int fd, std::string_view bytes);

// Up to `size` bytes of the regular file at `path` from byte `offset` (fewer
// at the end of the file, none past it); nullopt when the file cannot be
// opened, is no regular file, or a negative offset or size is asked for.
std::optional<std::string> dataWithContentsOfFile(const std::string& path, int64_t offset, int64_t size);

// The first occurrence of `needle` (any length) in `data`, as a byte range;
// the not-found range for an empty needle or none.
QVRange rangeOfData_dd(std::string_view data, std::string_view needle);

// Brotli compression with the library's defaults (quality 11, window 22);
// every input, the empty one too, comes back whole through decompressBrotli.
// nullopt only when the encoder cannot be had.
std::optional<std::string> compressBrotli(std::string_view data);

// The bytes of Base64 text (standard alphabet), characters outside the
// alphabet skipped, "=" included, so line breaks and padding anywhere do no
// harm; a last group of a single character, which holds no whole byte, is
// dropped.
std::string dataWithBase64EncodedString(std::string_view text);

}  // namespace QVData
