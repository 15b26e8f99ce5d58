// Feeds arbitrary bytes to the ZIP reader as an archive and reads every entry to its end.
#include "fuzz/package_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_package::ZipSteps(data, size);
  return 0;
}
