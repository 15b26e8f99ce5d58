// Feeds arbitrary bytes, cut into binary records, through the binary-format string reader and the
// record byte reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tests/engine/records/support/record_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tabulon::fuzzing::RunRecordInput(std::span<const std::uint8_t>(data, size));
  return 0;
}
