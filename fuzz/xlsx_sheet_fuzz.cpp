// Feeds arbitrary bytes to the worksheet part reader as a sheet's part.
#include "fuzz/xlsx_sheet_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_xlsx_sheet::Steps(data, size);
  return 0;
}
