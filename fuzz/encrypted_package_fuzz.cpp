// Feeds arbitrary descriptors and package streams through the opening of an encrypted package.
#include <cstddef>
#include <cstdint>

#include "fuzz/encrypted_package_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_encrypted::Steps(data, size);
  return 0;
}
