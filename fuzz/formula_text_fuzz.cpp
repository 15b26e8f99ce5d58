// Feeds arbitrary bytes, read as UTF-8 text, through the formula text reader and writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/formula_text_fuzz_body.h"
#include "platform/rtl/ustring.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 20000) return 0;
  fuzz_formula_text::Run(rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
