#pragma once
// The colour, font, fill and border elements of spreadsheetML in both directions, one vocabulary
// for writing and reading, so that what the styles writer writes the styles reader reads back.
// Every writer may run in differential mode, with a selection of the parts a partial format sets
// (a selected part is written even when it holds the default); readers mark in a given selection
// every part the XML sets.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/package/xlsx_rich_string_writer.h"
#include "engine/styles/apply_format.h"

namespace tabulon {

class TOpenXmlReader;
class TOpenXmlWriter;

// Value names; the writer's fallbacks ("none") for values outside the lists.
std::u16string_view XlsxPatternName(TTbnPatternStyle pattern);
// Every name of the list to its value; any other name is "none".
TTbnPatternStyle XlsxPatternFromName(std::u16string_view name);
std::u16string_view XlsxBorderStyleName(TTbnBorderStyle style);
// Unknown names are "none".
TTbnBorderStyle XlsxBorderStyleFromName(std::u16string_view name);

struct TXlsxColorReaderWriter {
  // The colour the attributes of the current element describe; automatic colours of that kind.
  static TExcelColor GetColor(const TOpenXmlReader& reader, TAutomaticColor automatic);
  // The colour as attributes of the element being written.
  static void WriteColor(TOpenXmlWriter& writer, const TExcelColor& color);
};

// Also the font writer of rich-text runs ("rFont" for the name there).
class TXlsxFontReaderWriter : public TXlsxFontWriter {
 public:
  // Reads the children of the font (or run-properties) element the reader stands on into font,
  // which is not reset, and leaves after its end. A size that is not a number or out of the font
  // height's range raises adapter error 4.
  static void ReadFont(TOpenXmlReader& reader, TTbnFont& font, TTbnApplyFont& apply);
  // The children of a font inside the element the caller started; a null apply is ordinary mode.
  static void WriteFont(TOpenXmlWriter& writer, const TTbnFont& font, bool inStylesPart,
                        const TTbnApplyFont& apply);
  void WriteFont(TOpenXmlWriter& writer, const TTbnFont& font) override {
    WriteFont(writer, font, false, TTbnApplyFont::Null());
  }
};

struct TXlsxFillReaderWriter {
  // The reader stands on a fill element and leaves after its end. The fill restarts from the
  // model's default, apply from nothing.
  static void LoadFromXml(TOpenXmlReader& reader, bool differential, TCondFmtApplyFill& apply,
                          TTbnFillPattern& fill);
  // Inside the fill element the caller started.
  static void SaveToXml(TOpenXmlWriter& writer, const TTbnFillPattern& fill, bool differential,
                        const TCondFmtApplyFill& apply);
};

struct TXlsxBorderReaderWriter {
  // The reader stands on a border element (anything else is an internal error) and leaves after
  // its end. Inner sides, when given, take the vertical and horizontal elements; without, they are
  // read over.
  static void LoadFromXml(TOpenXmlReader& reader, TTbnBorders& borders, TTbnApplyBorders& apply,
                          TTbnOutsideBorders* innerSides);
  // Attributes and sides of the border element the caller started; inner sides as given.
  static void SaveToXml(TOpenXmlWriter& writer, const TTbnBorders& borders, const TTbnApplyBorders& apply,
                        bool differential, const TTbnOutsideBorders* innerSides);
};

}  // namespace tabulon
