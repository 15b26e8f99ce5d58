#pragma once
// The styles part of a workbook package, written from and read into the workbook's formatting
// lists. Cells and other parts refer to these lists by position, so every list is written whole
// and in order, and read back without merging duplicates.
#include <cstdint>
#include <memory>

#include "engine/styles/apply_format.h"

namespace tabulon {

class TBuiltinTableStyle;
class TDXFRecord;
class TDXFRecordList;
class TFutureStorage;
class TOpenXmlReader;
class TOpenXmlWriter;
class TPaletteRecord;
class TStyleGlobals;
class TXFRecord;
class TXlsxTableStyleRecord;
class TXlsxTableStyleRecordList;

// The workbook lists the styles part is made of. The globals give fonts, number formats, fills,
// borders, XFs, named styles and the palette setter.
struct TXlsxStyleLists {
  TStyleGlobals& Globals;
  TDXFRecordList& Dxfs;
  TXlsxTableStyleRecordList& TableStyles;
  // The workbook's palette record, or null; read only by the writer.
  const TPaletteRecord* Palette;
  // Kept mruColors (and other unknown colors children) and kept styles children.
  std::unique_ptr<TFutureStorage>& MruColors;
  std::unique_ptr<TFutureStorage>& StylesFutureStorage;
};

class TXlsxStylesPartWriter {
 public:
  TXlsxStylesPartWriter(TOpenXmlWriter& writer, const TXlsxStyleLists& lists) : w_(writer), lists_(lists) {}

  // The part "/xl/styles.xml", related from the workbook part as number sheetCount + 2.
  void WriteStyles(std::int32_t sheetCount);
  void WriteActualStyles();
  // A differential format, in the main namespace whatever element prefix is current.
  void WriteDXF(const TDXFRecord& dxf);
  void WriteXF(const TXFRecord& xf, bool isStyle);
  void WriteAlignment(const TTbnCellAlignment& alignment, const TTbnApplyCellAlignment& apply);
  void WriteProtection(const TTbnProtection& protection, const TTbnProtection& apply);
  // The binary font number as the position in the written font list; 0 when past it.
  static std::int32_t FixFont4(std::int32_t fontIndex, std::int32_t fontCount);

 private:
  void WriteNumFmts();
  void WriteFonts();
  void WriteFills();
  void WriteBorders();
  void WriteXFS(bool isStyle);
  void WriteCellStyles();
  void WriteDxfs();
  void WriteTableStyles();
  void WriteTableStyle(const TXlsxTableStyleRecord& style);
  void WriteColors();

  TOpenXmlWriter& w_;
  TXlsxStyleLists lists_;
};

class TXlsxStylesPartReader {
 public:
  TXlsxStylesPartReader(TOpenXmlReader& reader, TXlsxStyleLists& lists) : r_(reader), lists_(lists) {}

  // Selects the styles part and reads its styleSheet root into the lists. Indexes an XF holds
  // past the lists read (font, fill, border, parent style) become 0.
  void ReadStyles();
  // The reader stands on the styleSheet element.
  void ReadActualStyles();
  // The reader stands on a dxfs element; each dxf is appended to the list.
  void ReadDxfs(TDXFRecordList& list);
  // The reader stands on a tableStyles element; element dxfIds are offset by firstDxf.
  void ReadTableStyles(TXlsxTableStyleRecordList& list, std::int32_t firstDxf);
  // The reader stands on a dxf element.
  void ReadDxf(TDXFRecord& dxf);
  std::unique_ptr<TXFRecord> ReadXF(bool isStyle);

 private:
  void ReadNumFmts();
  void ReadFonts();
  void ReadFills();
  void ReadBorders();
  void ReadXfs(bool isStyle);
  void ReadCellStyles();
  void ReadColors();
  void ReadAlignment(TTbnCellAlignment& alignment, TTbnApplyCellAlignment* apply);
  void ReadProtection(TTbnProtection& protection, TTbnProtection* apply);
  void FixIndexes();

  TOpenXmlReader& r_;
  TXlsxStyleLists& lists_;
};

// The Open XML layer's reader of a built-in table style (InstallBuiltinTableStyleReader).
void ReadBuiltinTableStyle(TOpenXmlReader& r, TBuiltinTableStyle& style);

}  // namespace tabulon
