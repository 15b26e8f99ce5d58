// Feeds arbitrary bytes as the workbook, shared-strings or property parts of a small package.
#include "fuzz/xlsx_workbook_parts_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_xlsx_workbook_parts::Run(data, size);
  return 0;
}
