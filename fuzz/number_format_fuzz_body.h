/*
 * Renders one arbitrary format string with fixed numbers, a text, a date and a boolean, then tests
 * it for date parts and splits it into sections. The results are dropped and Run catches nothing,
 * so a failure shows as a crash, a hang or an escaping exception.
 */
#pragma once
// One fuzz input, read as a number-format string, rendered with a few values of each kind under a
// pinned culture, with and without a workbook in the 1904 system. Shared by the fuzz target and its
// corpus replay test.
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "engine/format/format_sections.h"
#include "engine/format/number_format.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/support/fake_excel_file.h"

namespace fuzz_number_format {

class TBook1904 : public tabulon::testing::TFakeExcelFile {
 public:
  bool Get_HideZeroValues() override { return false; }
  bool Get_OptionsDates1904() override { return true; }
  tabulon::TUIColor GetColorPalette(std::int32_t index) override {
    // Opaque, with the index in the low bits: index 5 gives 0xFF000005, so different indexes stay
    // different colours.
    return tabulon::TUIColor::FromArgbConst(0xFF000000u + static_cast<std::uint32_t>(index));
  }
};

inline void Run(std::u16string_view format) {
  using namespace tabulon;
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.CurrencyString = u"$";
  // Stays in force until Run returns, so the outcome does not depend on the machine's locale.
  rtl::FormatSettingsScope culture(fs);
  TBook1904 book;
  // Zero, both signs, fractions, extreme magnitudes and infinity.
  const double numbers[] = {0,
                            1,
                            -1,
                            0.5,
                            -1234567.891,
                            45306.75,
                            1e300,
                            -1e-300,
                            2958465.99999,
                            1e20,
                            3.14159,
                            -0.0001,
                            std::numeric_limits<double>::infinity()};
  for (double v : numbers) {
    // Fresh for each value, but shared by the calls without and with the 1904 workbook.
    TUIColor color = TUIColor::Empty();
    bool hasDate = false, hasTime = false;
    TTbnNumberFormat::FormatValue(TCellValue(v), format, color, nullptr, hasDate, hasTime);
    TTbnNumberFormat::FormatValue(TCellValue(v), format, color, &book, hasDate, hasTime);
  }
  TUIColor color = TUIColor::Empty();
  TTbnNumberFormat::FormatValue(TCellValue(u"text"), format, color, nullptr);
  TTbnNumberFormat::FormatValue(TCellValue::CreateDateTime(45000.5), format, color, nullptr);
  TTbnNumberFormat::FormatValue(TCellValue(true), format, color, nullptr);
  TTbnNumberFormat::HasDateOrTime(format);
  // The braces matter: with parentheses this line would declare a function.
  TFormatSections sections{std::u16string(format)};
  sections.GetSection(-5);
}

}  // namespace fuzz_number_format
