/*
 * Looks up message texts by code and raises them as exceptions. The TbnErr form fills in arguments
 * and passes the numeric code on to the exception, while the CondFmtError form carries the text
 * alone.
 */
#include "engine/core/tbn_messages.h"

#include "engine/core/tabulon_exception.h"

namespace tabulon {

std::u16string TTbnMessages::GetString(TbnErr code, TFormatArgs args) {
  std::u16string_view text = MessageText(code);
  if (args.empty()) return std::u16string(text);
  return StringFormat(text, args);
}

std::u16string TTbnMessages::GetString(TbnMessage code) { return std::u16string(MessageText(code)); }

std::u16string TTbnMessages::GetString(CondFmtError code) { return std::u16string(MessageText(code)); }

void TTbnMessages::ThrowException(TbnErr code, TFormatArgs args) {
  throw ETabulonCoreException(GetString(code, args), static_cast<std::int32_t>(code));
}

void TTbnMessages::ThrowException(CondFmtError code) { throw ETabulonException(GetString(code)); }

}  // namespace tabulon
