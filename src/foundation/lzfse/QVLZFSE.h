#pragma once
// LZFSE stream decoding. A stream is a sequence of blocks, each opened by a
// four-byte magic: "bvx-" (stored bytes), "bvxn" (LZVN), "bvx1" and "bvx2"
// (LZFSE with plain or packed frequency tables), and "bvx$", which ends the
// stream. Matches of a block may reach back into the output of earlier ones.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace QVLZFSE {

// The decoded bytes of a whole stream; nullopt when the stream is malformed,
// truncated, lacks its end marker, or would decode to more than `limit` bytes.
// Bytes after the end marker are ignored. Never reads outside `stream`.
std::optional<std::string> decode(std::string_view stream, std::size_t limit);

}  // namespace QVLZFSE
