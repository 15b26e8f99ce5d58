// Feeds arbitrary bytes as a workbook and a few range edits through the workbook object, then its
// saves and the opens of what they wrote.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/range_edit_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_range_edit::Run(std::span<const std::uint8_t>(data, size));
  return 0;
}
