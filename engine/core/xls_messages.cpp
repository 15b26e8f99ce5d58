#include "engine/core/xls_messages.h"

#include <utility>

#include "engine/core/tabulon_exception.h"

namespace tabulon {

namespace {

// The messages whose first argument is the file's name, as they read for a stream, which has none.
constexpr std::pair<std::int32_t, std::u16string_view> kStreamTexts[] = {
    {5, u"The stream is password protected"},
    {86, u"The stream doesn't contain the part \"{1}\"."},
};

}  // namespace

std::u16string XlsMessages::GetString(XlsErr code, TFormatArgs args) {
  std::u16string_view text = MessageText(code);
  if (args.empty()) return std::u16string(text);
  if (args[0].GetKind() == TFormatArg::Kind::Text && args[0].AsText().empty())
    for (const auto& [number, streamText] : kStreamTexts)
      if (number == static_cast<std::int32_t>(code)) text = streamText;
  return StringFormat(text, args);
}

void XlsMessages::ThrowException(XlsErr code, TFormatArgs args) {
  throw ETabulonXlsAdapterException(GetString(code, args), static_cast<std::int32_t>(code));
}

}  // namespace tabulon
