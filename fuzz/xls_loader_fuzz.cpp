// Feeds arbitrary bytes through the workbook stream loader as a workbook stream in memory.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/xls_loader_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_xls_loader::Run(std::span<const std::uint8_t>(data, size));
  return 0;
}
