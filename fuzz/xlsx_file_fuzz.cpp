// Feeds arbitrary bytes as a package through the workbook object's open, then its saves.
#include "fuzz/xlsx_file_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_xlsx_file::Run(data, size);
  return 0;
}
