// Any byte string: the brotli wrapper answers bytes or nothing, never reads or
// writes out of bounds and never hangs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/QVData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)QVData::decompressBrotli(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
