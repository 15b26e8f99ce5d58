#pragma once
// Windows locale identifiers to culture names, for the locale codes inside number formats.
#include <cstdint>
#include <string>

namespace tabulon {

// The culture name of an identifier ("en-US" for 0x0409); empty for one not in the table.
std::u16string GetLocaleNameFromLCID(std::int32_t lcid);

}  // namespace tabulon
