// Feeds arbitrary bytes, read as UTF-8 text, through the readers of cell references.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/cell_address_fuzz_body.h"
#include "platform/rtl/ustring.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_cell_address::Run(rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
