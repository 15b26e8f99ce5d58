#pragma once
// Texts and raising by code for the file-adapter table (XlsErr).
#include <initializer_list>
#include <string>

#include "engine/core/messages.h"
#include "engine/core/string_format.h"

namespace tabulon {

class XlsMessages {
 public:
  // Without arguments the text is returned as it is; with arguments it goes through StringFormat. A
  // message that names the file speaks of the stream when the name is empty.
  static std::u16string GetString(XlsErr code, TFormatArgs args);
  static std::u16string GetString(XlsErr code, std::initializer_list<TFormatArg> args = {}) {
    return GetString(code, TFormatArgs(args.begin(), args.size()));
  }

  // Raises ETabulonXlsAdapterException carrying the code.
  [[noreturn]] static void ThrowException(XlsErr code, TFormatArgs args);
  [[noreturn]] static void ThrowException(XlsErr code, std::initializer_list<TFormatArg> args = {}) {
    ThrowException(code, TFormatArgs(args.begin(), args.size()));
  }
};

}  // namespace tabulon
