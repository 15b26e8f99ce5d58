// Feeds arbitrary bytes to the styles part reader and writes back what it read.
#include "fuzz/xlsx_styles_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_xlsx_styles::Run(data, size);
  return 0;
}
