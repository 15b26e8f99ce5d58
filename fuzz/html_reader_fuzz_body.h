#pragma once
// One fuzz input through the HTML subset reader, the HTML writer of what it read, and the header
// and footer HTML. Shared by the fuzz target and its corpus replay test.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/rich_string.h"
#include "engine/format/header_footer_html.h"
#include "engine/format/html_reader.h"
#include "engine/format/rich_string_html.h"
#include "engine/styles/tbn_format.h"
#include "tests/engine/support/fake_excel_file.h"

namespace fuzz_html_reader {

// Answers what reading and writing ask: palette and theme colours, the sheet and file names.
class TFuzzWorkbook : public tabulon::testing::TFakeExcelFile {
 public:
  tabulon::TUIColor GetColorPalette(std::int32_t index) override {
    return tabulon::TUIColor::FromArgb(index * 4, 255 - index, index);
  }
  tabulon::TDrawingColor GetColorTheme(tabulon::TThemeColor) override {
    return tabulon::TDrawingColor::FromRgb(1, 2, 3);
  }
  std::u16string Get_SheetName() override { return u"Sheet1"; }
  std::u16string Get_ActiveFileName() override { return u"/tmp/book.xls"; }
};

// The first byte chooses the size reading, the markup written and the cell font.
inline void Run(std::uint8_t mode, std::u16string_view html) {
  using namespace tabulon;
  TFuzzWorkbook workbook;
  TTbnFormat format = TTbnFormat::Create();
  format.Font = TTbnFont::Create();
  format.Font.Size20 = 100 + 20 * (mode >> 4);
  if (mode & 8) format.Font.Style = TTbnFontStyles::Subscript | TTbnFontStyles::StrikeOut;
  if (mode & 4) format.Font.Underline = TTbnUnderline::Double;
  TRichString rs;
  TRichStringHtml::SetFromHtml(rs, html, format, &workbook, (mode & 1) != 0);
  const THtmlStyle style = (mode & 2) != 0 ? THtmlStyle::Css : THtmlStyle::Tags;
  const std::u16string written = TRichStringHtml::ToHtml(rs, &workbook, format, THtmlVersion::XHtml, style,
                                                         nullptr, {}, (mode & 1) != 0, TEnterStyle::Vml, 1.0);
  TRichStringHtml::FromHtml(written, format, &workbook);
  TPageHeaderFooterHtml::AsHtml(&workbook, html, u"<img>", 1, 2, THtmlVersion::Html, nullptr);
}

}  // namespace fuzz_html_reader
