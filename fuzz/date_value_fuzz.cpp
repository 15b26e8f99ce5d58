// Feeds arbitrary bytes, read as UTF-8 text, through the date and time parser and the number text
// conversions.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/date_value_fuzz_body.h"
#include "platform/rtl/ustring.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_date_value::Run(rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
