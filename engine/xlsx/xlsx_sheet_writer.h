#pragma once
// Writes one sheet as an Open XML worksheet part: its children in the order the format fixes, the
// rows and cells of its sheetData, the content later readers will model put back where it was
// read, and the parts related to the sheet.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/xlsx/xlsx_legacy_drawing.h"

namespace tabulon {

class IDrawingObjects;
class TCellList;
class TFutureStorage;
class ILegacyObjects;
class TExcelFile;
class THLinkList;
class TMergedCellsList;
class TOpenXmlWriter;
class TSheet;
class TXlsxDrawingWriter;
enum class TXlsxSheetSlot : std::int32_t;

// What a sheet save takes besides the sheet.
struct TXlsxSheetSaveContext {
  // Formula texts and the fonts of rich text; may be none for sheets without either.
  TExcelFile* Workbook = nullptr;
  bool Dates1904 = false;
  // No legacy drawings in strict files.
  bool Strict = false;
  // The sheet's own lists unless given.
  const TMergedCellsList* MergedCells = nullptr;
  const THLinkList* Hyperlinks = nullptr;
  // Told once per sheet of each kind of kept binary-file content a worksheet part cannot hold
  // ("drawing", "notes", "data validation", "header pictures").
  std::function<void(std::u16string_view kind)> LeftOut;
  // Told of content whose kind is reported once per save, not per sheet; LeftOut when not given.
  std::function<void(std::u16string_view kind)> LeftOutOfWorkbook;
  // Told when formulas of where ("cell formulas", "conditional format formulas", "data validation
  // formulas") got error values in place of parts the workbook cannot resolve.
  std::function<void(std::u16string_view where)> ErrorValues;
  // The save's one drawing writer, which numbers the loose pictures of every sheet; a writer of
  // its own per sheet writer when none is given.
  TXlsxDrawingWriter* Drawing = nullptr;
  // The GUIDs of conditional-format rule ids; random ones unless given.
  std::function<TGuid()> NewRuleId;
  // The objects of a sheet's drawing; none for a sheet without one. Notes are written from the
  // model only when their sheet has both a drawing and these.
  std::function<const ILegacyObjects*(const TSheet&)> LegacyObjects;
  // The sheet's autofilter range (0-based) when the sheet has one in the model; an autofilter kept
  // as read from a package is written as it came instead.
  TXlsCellRange AutoFilterRange;
};

// The sheetData element: a row element per row the cell store holds, a c element per cell.
class TXlsxCellWriter {
 public:
  // Always writes sheetData, also without rows. Rows whose height is defaultRowHeight (twentieths
  // of a point) get no ht.
  static void WriteSheetData(TOpenXmlWriter& writer, const TCellList& cells, std::int32_t defaultRowHeight,
                             TExcelFile* workbook, bool dates1904);
};

class TXlsxSheetWriter {
 public:
  TXlsxSheetWriter(TOpenXmlWriter& writer, const TXlsxSheetSaveContext& context);
  ~TXlsxSheetWriter();

  // The sheet's part, its relationship from workbookUri with the id number position (1-based),
  // then its related parts. A sheet of kind 4 writes nothing and gives an empty name; else the
  // part's name.
  std::u16string WriteSheet(TSheet& sheet, std::int32_t position, std::u16string_view workbookUri);
  // Into the current part, already created and related (as the workbook writer does): the root
  // element rootName and the sheet's children, then the related parts.
  void WriteSheetContent(TSheet& sheet, std::u16string_view rootName);

 private:
  void WriteActualSheet(TSheet& sheet, std::int32_t kind);
  void WriteRelatedParts(TSheet& sheet, const std::u16string& sheetUri);
  // Each pivot table with a cache, related to its cache's part.
  void WritePivotTableParts(TSheet& sheet, const std::u16string& sheetUri);
  void WriteProtectedRanges(const TSheet& sheet);
  void ReportLeftOut(const TSheet& sheet);
  // Runs write, then tells the context when the formulas it wrote got error values.
  void WriteFormulas(std::u16string_view where, const std::function<void()>& write);
  // The sheet's autofilter has a range the package can hold.
  bool AutoFilterWritten() const;
  // The sheet's legacy objects; none without a drawing.
  const ILegacyObjects* LegacyObjectsOf(const TSheet& sheet) const;
  // The sheet's objects when its notes are written from the model; none otherwise.
  const ILegacyObjects* ModelNotesObjects(const TSheet& sheet) const;
  // The VML parts and the comments part of the model's notes and objects.
  void WriteLegacyParts(const TSheet& sheet, const std::u16string& sheetUri);
  // Kept elements as read; one that names a relationship id no kept part has (its package lacked
  // the part) is left out, a page setup only loses the id, and each is reported.
  void WriteKept(const TSheet& sheet, TXlsxSheetSlot slot);
  void WriteKept(const TFutureStorage* kept);
  // Notes the legacy drawings the kept elements of the slot name, which then go back with them.
  void KeepLegacyParts(const TSheet& sheet, TXlsxSheetSlot slot);
  void WriteBackgroundPicture(const TSheet& sheet);
  bool WriteDrawingElement(TSheet& sheet);
  TXlsxDrawingWriter& Drawing();

  TOpenXmlWriter& w_;
  const TXlsxSheetSaveContext& context_;
  // The relationship numbers the sheet's own elements take: above every kept part's id.
  std::int32_t nextId_ = 0;
  // The relationship number of a chart sheet's drawing, 0 for none.
  std::int32_t chartDrawingId_ = 0;
  // The relationship numbers of the sheet's table parts, in table order.
  std::vector<std::int32_t> tableIds_;
  // The relationship numbers of the legacy drawings the sheet part names; 0 for none.
  std::int32_t legacyDrawingId_ = 0;
  std::int32_t legacyDrawingHFId_ = 0;
  // The relationship ids of the legacy drawings the kept elements written name.
  std::vector<std::u16string> keptLegacyParts_;
  // The relationship ids of the kept parts the save writes back.
  std::set<std::u16string> keptPartIds_;
  std::int32_t printerSettingsId_ = 0;
  std::vector<std::uint8_t> printerSettings_;
  // The form controls the sheet part named, for their control-properties parts.
  std::vector<TControlSaveInfo> controls_;
  // The relationship numbers of the sheet's slicer and timeline parts, in the order they are written.
  std::vector<std::int32_t> slicerIds_;
  std::unique_ptr<TXlsxDrawingWriter> ownDrawing_;
  // The drawing part to write after the sheet part, and its relationship number.
  std::unique_ptr<IDrawingObjects> drawingObjects_;
  std::int32_t drawingId_ = 0;
};

}  // namespace tabulon
