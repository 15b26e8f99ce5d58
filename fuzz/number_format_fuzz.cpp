// Feeds arbitrary bytes, read as UTF-8 text, to the number-format renderer as a format string.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/number_format_fuzz_body.h"
#include "platform/rtl/ustring.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_number_format::Run(rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
