#pragma once
// The shared-strings part: the workbook's string table written as sst/si items and read back into
// the table, item positions kept for the cells that refer to them.
#include <cstdint>

#include "engine/core/tbn_font.h"
#include "engine/package/open_xml_reader.h"

namespace tabulon {

class TExcelFile;
class TOpenXmlWriter;
class TSST;

inline constexpr char16_t kSharedStringsContentType[] =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
// The longest text an item may hold.
inline constexpr std::int32_t kMaxSharedStringLength = 32767;

// Writes "/xl/sharedStrings.xml" and its workbook relationship (number sheetCount + 1); nothing for
// an empty table. Items are numbered in the table's order, which is what the cells then write. A
// text longer than 32,767 characters raises adapter error 60 before its item is started.
void WriteSST(TOpenXmlWriter& writer, TExcelFile& workbook, TSST& sst, std::int32_t sheetCount);

// Reads the run properties (rPr) of a rich-text run into a font; the styles reader implements it.
class TXlsxRunFontReader {
 public:
  virtual ~TXlsxRunFontReader() = default;
  // The reader stands on rPr and is moved past it. font starts as the workbook's default font;
  // false when the element set nothing.
  virtual bool ReadRunFont(TOpenXmlReader& reader, TTbnFont& font) = 0;
};

// Run properties read as a font through the styles part's font reader.
class TXlsxStylesRunFontReader final : public TXlsxRunFontReader {
 public:
  bool ReadRunFont(TOpenXmlReader& reader, TTbnFont& font) override;
};

// Reads si items: text of t elements, runs of r elements; phonetic readings and anything else are
// read over.
class TXlsxSharedStringsReader final : public TRichStringXmlLoader {
 public:
  // Neither is owned. defaultFont is where every run's font starts.
  TXlsxSharedStringsReader(TXlsxRunFontReader& fonts, TTbnFont defaultFont)
      : fonts_(fonts), default_font_(std::move(defaultFont)) {}

  // The reader stands on an si (or any element of the same content); moves past it.
  void LoadRichStringFromXml(TOpenXmlReader& reader, TRichString& result) override;

  // The workbook's shared-strings part, when it has one, into the table: every item keeps its
  // position for the cells; unknown children of sst are kept on the table.
  void ReadSST(TOpenXmlReader& reader, TSST& sst, TExcelFile* workbook);

 private:
  TXlsxRunFontReader& fonts_;
  TTbnFont default_font_;
};

}  // namespace tabulon
