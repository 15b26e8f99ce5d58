#pragma once
// A page header or footer section as HTML: the codes of the text ("&B", "&12", "&K", "&P", ...)
// become spans with CSS, and each field its text.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/excel_color.h"
#include "engine/format/html_entities.h"
#include "engine/format/html_writer.h"

namespace tabulon {

class TEncoding;
class TExcelFile;

// The text attributes in force while a header or footer text is walked.
struct TPageHeaderFooterState {
  bool Underline = false;
  bool DoubleUnderline = false;
  bool Subscript = false;
  bool Superscript = false;
  bool Italic = false;
  bool Bold = false;
  bool StrikeOut = false;
  std::int32_t FontSize = 10;
  TExcelColor FontColor = TExcelColor::Automatic();
  std::u16string FontName;

  // Nothing set, 10 points, the automatic colour, no font name.
  void Init() { *this = TPageHeaderFooterState(); }
};

struct TPageHeaderFooterHtml {
  // The workbook gives the sheet name, the file name and colours; imageTag is HTML put in for
  // "&G" as it is. onFont may change the font families written.
  static std::u16string AsHtml(TExcelFile* workbook, std::u16string_view text, std::u16string_view imageTag,
                               std::int32_t pageNumber, std::int32_t pageCount, THtmlVersion version,
                               const TEncoding* encoding, const HtmlFontEventHandler& onFont = {});
};

}  // namespace tabulon
