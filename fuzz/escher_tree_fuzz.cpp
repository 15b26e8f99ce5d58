// Loads arbitrary bytes as OfficeArt record trees and saves them again.
#include "fuzz/escher_tree_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_escher_tree::Steps(data, size);
  return 0;
}
