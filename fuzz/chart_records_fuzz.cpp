// Loads arbitrary bytes as a chart's record tree, reads its records, copies, edits and saves it.
#include "fuzz/chart_records_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_chart_records::Steps(data, size);
  return 0;
}
