#pragma once
// Formula-language texts by token text number. The formula subsystem owns the full table
// (39 texts); until it lands here, only the entries the engine core reads are filled.
#include <array>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace tabulon {

class TFormulaMessages {
 public:
  static constexpr int kTokenTextCount = 39;

  // Range-checked: an index outside the table raises rtl::ERangeError.
  static std::u16string_view TokenString(int index) {
    if (index < 0 || index >= kTokenTextCount) throw rtl::ERangeError(rtl::msg::kRangeError);
    return kTokenTexts[index];
  }

 private:
  static constexpr std::array<std::u16string_view, kTokenTextCount> kTokenTexts = {u"", u"TRUE", u"FALSE"};
};

}  // namespace tabulon
