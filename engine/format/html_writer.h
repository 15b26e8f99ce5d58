#pragma once
// Writing rich text as HTML: each run is written as its difference from the cell's font, as HTML
// elements or as CSS in SPAN elements. The closing tags of the current run are kept as one text,
// newest first, and written before the next run's tags and at the end.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/tbn_font.h"

namespace tabulon {

class TExcelFile;

// Any value but Tags writes CSS for the runs; only Css writes the span of the leading text.
enum class THtmlStyle : std::int32_t { Tags = 0, Css = 1 };

struct THtmlFontEventArgs {
  TExcelFile* Workbook = nullptr;
  // A copy of the font whose family is written.
  TTbnFont Font;
  // The family text to write; a handler may replace it.
  std::u16string FontFamily;
};

// Optional wherever it is taken; it may change the family written into CSS.
using HtmlFontEventHandler = std::function<void(THtmlFontEventArgs&)>;

struct THtmlTagCreator {
  // The text that closes the previous run's tags and opens this run's.
  static std::u16string DiffFont(TExcelFile* workbook, const TTbnFont& baseFont, const TTbnFont& runFont,
                                 THtmlStyle style, std::u16string& closing,
                                 const HtmlFontEventHandler& onFont, bool sizesInTwentieths, double scale);
  // A FONT start tag when size, name or colour differ.
  static void DoFont(TExcelFile* workbook, const TTbnFont& baseFont, const TTbnFont& runFont,
                     std::u16string& closing, bool sizesInTwentieths, std::u16string& output, double scale);
  static void DoSubAndSuperscript(const TTbnFont& runFont, std::u16string& closing, std::u16string& output);
  static void DiffFontCss(TExcelFile* workbook, const TTbnFont& baseFont, const TTbnFont& runFont,
                          const HtmlFontEventHandler& onFont, std::u16string& css, double scale);
  static std::u16string CloseDiffFont(const std::u16string& closing) { return closing; }
  // The family written for a font name: in double quotes when it holds a space, then as the
  // handler leaves it.
  static std::u16string FontFamily(TExcelFile* workbook, const TTbnFont& font, std::u16string name,
                                   const HtmlFontEventHandler& onFont);
  static std::u16string StartFontColor(std::u16string_view color, THtmlStyle style);
  static std::u16string EndFontColor(THtmlStyle style);
};

}  // namespace tabulon
