// Any byte string: the LZFSE decoder answers bytes or nothing, never reads or
// writes out of bounds, never hangs, and decodes the same input alike twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/QVData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = QVData::dataByDecompressingLZFSE(input);
  if (first && first->size() < 4096 && QVData::dataByDecompressingLZFSE(input) != first) std::abort();
  return 0;
}
