// Feeds arbitrary bytes, read as UTF-8 text lines, through the OFX-family reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/statement/ofx_reader.h"
#include "app/statement/parsed_account.h"
#include "app/statement/security.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  TOFXParser::ParseStrings(rtl::SplitLines(text), u"fuzz.ofx", nullptr, nullptr);
  FreeRegisteredAccounts();
  FreeSecurities();
  return 0;
}
