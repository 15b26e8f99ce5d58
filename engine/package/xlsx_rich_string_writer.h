#pragma once
// Strings with formatting runs as the r / rPr / t elements of SpreadsheetML, and the run record
// the shared-string reader collects.
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/tbn_font.h"

namespace tabulon {

class TExcelFile;
class TOpenXmlWriter;
class TRichString;
struct TExcelString;

// One formatting run: the font from character FirstChar (0-based) on.
struct TRichTextRun {
  std::int32_t FirstChar = 0;
  TTbnFont Font;
  static TRichTextRun Create() { return {}; }
};

// Writes a font's properties inside an rPr element, as the style writer writes fonts.
class TXlsxFontWriter {
 public:
  virtual ~TXlsxFontWriter() = default;
  virtual void WriteFont(TOpenXmlWriter& writer, const TTbnFont& font) = 0;
};

struct TXlsxRichStringWriter {
  // With runs through WriteRichText, else one t element.
  static void WriteRichOrPlainText(TOpenXmlWriter& writer, TExcelFile& workbook, const TExcelString& text);
  static void WriteRichOrPlainText(TOpenXmlWriter& writer, TExcelFile& workbook, const TRichString& text);
  // Runs from the string's run bytes: per four bytes the first character and the font index.
  static void WriteRichText(TOpenXmlWriter& writer, TExcelFile& workbook, const TExcelString& text);
  // Runs in ascending order; text before the first run is a run without properties; a run with no
  // characters is left out.
  static void WriteRichText(TOpenXmlWriter& writer, std::span<const TRichTextRun> runs,
                            std::u16string_view text);
  static void WriteT(TOpenXmlWriter& writer, std::u16string_view text);
  static void WriteRPr(TOpenXmlWriter& writer, const TTbnFont& font);
};

}  // namespace tabulon
