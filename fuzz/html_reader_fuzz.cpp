// Feeds arbitrary bytes, the first a mode and the rest read as UTF-8 text, to the HTML subset
// reader, the HTML writer and the header and footer HTML.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/html_reader_fuzz_body.h"
#include "platform/rtl/ustring.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz_html_reader::Run(
      data[0], rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)));
  return 0;
}
