#include "engine/core/xls_messages.h"

#include "engine/core/tabulon_exception.h"

namespace tabulon {

std::u16string XlsMessages::GetString(XlsErr code, TFormatArgs args) {
  std::u16string_view text = MessageText(code);
  if (args.empty()) return std::u16string(text);
  return StringFormat(text, args);
}

void XlsMessages::ThrowException(XlsErr code, TFormatArgs args) {
  throw ETabulonXlsAdapterException(GetString(code, args), static_cast<std::int32_t>(code));
}

}  // namespace tabulon
