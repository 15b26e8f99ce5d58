#pragma once
// Reads one Open XML sheet part into a sheet: the sheet's own settings, its rows and cells with
// shared formulas, array formulas and data tables expanded, and what later readers will model,
// kept whole at its place to be written back.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/uri_base64_guid.h"

namespace tabulon {

class IVirtualCellReader;
class TExcelFile;
class THLinkList;
class TMergedCellsList;
class TOpenXmlReader;
class TRichString;
class TRichStringXmlLoader;
class TSSTEntry;
class TSheet;
class TXlsCellRange;
class TWorkbookGlobals;
struct TXlsxDrawingObject;
class TXlsxTableNames;

// The workbook's shared strings as the cell reader uses them.
// An ISO 8601 date, time or date-time as a serial number of the date system; adapter error 4 for
// text that is none.
double IsoToSerial(const std::u16string& text, bool dates1904);

class IXlsxCellStrings {
 public:
  virtual ~IXlsxCellStrings() = default;
  // The entry at a position of the shared-strings part, with one reference for the cell; a
  // position the part does not have raises an adapter error.
  virtual TSSTEntry* Attach(std::int64_t index) = 0;
  // A cell's own text as a shared entry, with one reference for the cell.
  virtual TSSTEntry* Add(const TRichString& text) = 0;
};

// What reading a sheet takes besides the part.
struct TXlsxSheetLoadContext {
  // Formulas are parsed against it; needed only for sheets with formulas.
  TExcelFile* Workbook = nullptr;
  // 1-based position of the sheet, for formula references.
  std::int32_t SheetIndex = 1;
  bool Dates1904 = false;
  IXlsxCellStrings* Strings = nullptr;
  // Reads the runs of inline strings with their fonts; without it only their text is read.
  TRichStringXmlLoader* RichText = nullptr;
  // Filled instead of the sheet's own lists when given.
  TMergedCellsList* MergedCells = nullptr;
  THLinkList* Hyperlinks = nullptr;
  // Widest digit of the normal font in pixels and its default row height in twentieths of a
  // point: the defaults of sheetFormatPr.
  double DigitWidth = 7;
  std::int32_t DefaultRowHeight = 300;
  // Cell format indexes at or past it read as 0; negative for no check.
  std::int32_t CellXFCount = -1;
  // Differential format indexes at or past it (the styles part's count) read as none; negative for
  // no check.
  std::int32_t DxfCount = -1;
  // A hyperlink without its relationship raises adapter error 77 instead of being read as a
  // link inside the workbook.
  bool InvalidHyperlinkRaises = false;
  // Virtual mode: cells go to it instead of the store.
  IVirtualCellReader* Virtual = nullptr;
  // Called with each sheet made, before its content is read. Notes of comments parts are read
  // into the model only for sheets whose notes then have a drawing for their boxes; the others
  // keep those parts as read.
  std::function<void(TSheet&)> SheetMade;
  // Where the sheet part's reader notes the comments parts a strict sheet's drawing was read with
  // (their boxes are its shapes); without it strict comments all get the standard box.
  std::vector<std::u16string>* StrictCommentsRead = nullptr;
  // Receives the range (0-based) of the sheet's autofilter, null when it has none: the workbook
  // gives the filter its _FilterDatabase name once the sheet is in place.
  TXlsCellRange* AutoFilterRange = nullptr;
  // Where the drawing part's camera pictures wait while it is not known whether the legacy
  // drawing builds them; without it they are left to the legacy drawing.
  std::vector<std::unique_ptr<TXlsxDrawingObject>>* CameraCopies = nullptr;
  // The names the open gives the tables it renames; none when it renames none.
  const TXlsxTableNames* TableNames = nullptr;
};

class TXlsxCellReader {
 public:
  // The reader stands on sheetData; it is left after its end.
  static void ReadSheetData(TOpenXmlReader& reader, TSheet& sheet, const TXlsxSheetLoadContext& context);
};

class TXlsxSheetReader {
 public:
  // Opens the part of the relationship and makes the sheet its root names: a worksheet, a dialog
  // sheet, a macro sheet, or for anything else an unsupported sheet keeping the root's XML.
  static std::unique_ptr<TSheet> ReadSheetPart(TOpenXmlReader& reader, const std::u16string& relId,
                                               TWorkbookGlobals* globals, const TGuid& guid,
                                               const TXlsxSheetLoadContext& context);
  // The reader stands on the root element; its children go into sheet.
  static void ReadSheet(TOpenXmlReader& reader, TSheet& sheet, const TXlsxSheetLoadContext& context);
  // The same, giving back the relationship id of the background picture read into the sheet
  // (empty for none), whose part is then not kept. With tableIds, the relationship ids of the
  // sheet's table parts are given back too, for the caller to read; without, the tableParts
  // element is kept as it came.
  static void ReadSheet(TOpenXmlReader& reader, TSheet& sheet, const TXlsxSheetLoadContext& context,
                        std::u16string& pictureId, std::vector<std::u16string>* tableIds = nullptr);
};

}  // namespace tabulon
