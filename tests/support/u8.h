#pragma once
// Assertion messages print UTF-8; the engine's text is UTF-16.
#include <string>
#include <string_view>

#include "platform/rtl/ustring.h"

namespace tabulon {

inline std::string U8(std::u16string_view s) { return rtl::Utf16ToUtf8(s); }

}  // namespace tabulon
