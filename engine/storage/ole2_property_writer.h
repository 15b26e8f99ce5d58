#pragma once
// Changing text properties of a property-set stream (the compound file's summary streams): the
// first section gets the new values, everything else of the stream stays as it was read.
#include <cstdint>
#include <string>
#include <vector>

namespace tabulon {

struct TOle2PropertyText {
  std::uint32_t Id = 0;
  // Empty removes the property.
  std::u16string Text;
};

// The stream with each property of texts set in its first section: replaced in place of the old
// value, or added after the others. Text that is not plain ASCII is written as wide text, so it
// needs no code page. A stream whose header this cannot follow raises adapter error 65.
std::vector<std::uint8_t> SetOle2PropertyTexts(const std::vector<std::uint8_t>& stream,
                                               const std::vector<TOle2PropertyText>& texts);

}  // namespace tabulon
