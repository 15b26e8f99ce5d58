// Feeds arbitrary bytes through the binary formula reader and writer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/biff8_formula_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 20000) return 0;
  fuzz_biff8_formula::Run(std::span<const std::uint8_t>(data, size));
  return 0;
}
