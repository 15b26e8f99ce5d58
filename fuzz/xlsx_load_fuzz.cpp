// Feeds arbitrary bytes as a whole package through the workbook load, then a save.
#include "fuzz/xlsx_load_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_xlsx_load::Run(data, size);
  return 0;
}
