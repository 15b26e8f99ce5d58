// Loads arbitrary bytes as a sheet's conditional-format records and saves them again.
#include "fuzz/cf_records_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_cf_records::Steps(data, size);
  return 0;
}
