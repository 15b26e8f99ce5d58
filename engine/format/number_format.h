#pragma once
// The number-format renderer: a cell value and a number-format string give the text a cell shows
// and the colour a colour tag asks for. Stateless; the culture is read at every call.
#include <string>
#include <string_view>

#include "engine/core/cell_value.h"
#include "engine/core/rich_string.h"
#include "engine/graphics/ui_color.h"
#include "platform/rtl/format_settings.h"

namespace tabulon {

class TExcelFile;

class TTbnNumberFormat {
 public:
  // The plain text; the colour is discarded. workbook may be null.
  static std::u16string FormatValue(const TCellValue& value, std::u16string_view format,
                                    TExcelFile* workbook);
  // color is set only when the chosen section starts with a colour tag.
  static TRichString FormatValue(const TCellValue& value, std::u16string_view format, TUIColor& color,
                                 TExcelFile* workbook);
  static TRichString FormatValue(const TCellValue& value, std::u16string_view format, TUIColor& color,
                                 TExcelFile* workbook, bool& hasDate, bool& hasTime);

  // Whether the section that 0 selects shows a date or time part.
  static bool HasDateOrTime(std::u16string_view format);

  // The formats that stand for the built-in formats 14 (date) and 22 (date and time), made from the
  // current culture each time; the forms with settings make them from the settings given.
  static std::u16string Get_RegionalDateString();
  static std::u16string Get_RegionalDateTimeString();
  static std::u16string RegionalDateString(const rtl::TFormatSettings& settings);
  static std::u16string RegionalDateTimeString(const rtl::TFormatSettings& settings);
};

}  // namespace tabulon
