// Property-set streams, FILEPASS and the decoding of the records after it over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/property_set_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 100000) return 0;
  fuzz_property_set::Run(std::span<const std::uint8_t>(data, size));
  return 0;
}
