#pragma once
// Texts and raising by code for the core tables (TbnErr, TbnMessage, CondFmtError).
#include <initializer_list>
#include <string>

#include "engine/core/messages.h"
#include "engine/core/string_format.h"

namespace tabulon {

class TTbnMessages {
 public:
  // Without arguments the text is returned as it is (braces and all); with arguments it goes
  // through StringFormat.
  static std::u16string GetString(TbnErr code, TFormatArgs args);
  static std::u16string GetString(TbnErr code, std::initializer_list<TFormatArg> args = {}) {
    return GetString(code, TFormatArgs(args.begin(), args.size()));
  }
  static std::u16string GetString(TbnMessage code);
  static std::u16string GetString(CondFmtError code);

  // Raises ETabulonCoreException carrying the code.
  [[noreturn]] static void ThrowException(TbnErr code, TFormatArgs args);
  [[noreturn]] static void ThrowException(TbnErr code, std::initializer_list<TFormatArg> args = {}) {
    ThrowException(code, TFormatArgs(args.begin(), args.size()));
  }
  // Raises ETabulonException (no code field) with the validation text.
  [[noreturn]] static void ThrowException(CondFmtError code);
};

}  // namespace tabulon
