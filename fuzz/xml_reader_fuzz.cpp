// Feeds arbitrary bytes to the XML reader and the Open XML part reader.
#include "fuzz/package_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_package::XmlSteps(data, size);
  return 0;
}
