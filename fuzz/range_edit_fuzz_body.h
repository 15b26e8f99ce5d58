#pragma once
// One fuzz input as a workbook opened through the workbook object, a few edits made on it, then saved
// as a package and as a binary file, and each copy opened again. The range edits (cells, rows or
// columns inserted, copied in or deleted with either shift, blocks moved) land mostly among the first
// rows and columns, where small workbooks keep their cells, merged blocks, tables, conditional formats
// and validations, so that an edit often covers a rule in part and splits it. The workbook edits write
// cells (often a table's header, or a cell a validation covers), replace texts, copy sheets within the
// book or between it and a copy of it opened again, copy ranges from that copy, check a cell against
// its validation, add, change or delete tables, sort, and insert or delete sheets.
// Only the engine's errors may come out of the open, an edit or a save; a file the writer made must
// open again; an edit refused must leave the workbook's repeatable save as it was, and so must a
// validation check that keeps no value and a Replace that found nothing; a package save must name no
// table the workbook does not hold, unless the input's own save already did. Shared by the fuzz target
// and its corpus replay test.
//
// The input: a byte that picks the form of the workbook and how many edits are made, MaxEdits edits
// of EditSize bytes (all there, used or not, so that the workbook's bytes keep their place), then
// the workbook. Bit 7 of the first byte: the workbook is the workbook stream of a binary file; else,
// as the package target reads it, bit 0 a raw ZIP archive and clear the package's entries as name
// NUL contents NUL ... Bits 1-2: the edits made, less one. Bits 3-6: edit 0-3 is a workbook edit
// rather than a range edit (inputs that leave these bits clear decode as they did before there were
// workbook edits).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/api/engine_install.h"
#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/cell_value.h"
#include "engine/core/formula_holders.h"
#include "engine/core/named_range.h"
#include "engine/core/rich_string.h"
#include "engine/core/table_definition.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_strings.h"
#include "engine/model/range_list.h"
#include "engine/package/zip.h"
#include "fuzz/workbook_stream_file.h"
#include "fuzz/xlsx_file_fuzz_body.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace fuzz_range_edit {

constexpr std::size_t MaxEdits = 4;
constexpr std::size_t EditSize = 7;
constexpr std::size_t HeaderSize = 1 + MaxEdits * EditSize;

// The range edits first, then the workbook edits.
enum class TKind : std::uint8_t {
  Insert,
  Copy,
  Delete,
  Move,
  WriteValue,
  WriteString,
  Replace,
  CopySheets,
  SheetBetweenBooks,
  RangeFromBook,
  CheckValidation,
  AddTable,
  SetTable,
  DeleteTable,
  Sort,
  InsertSheets,
  DeleteSheets
};
constexpr std::size_t KindCount = static_cast<std::size_t>(TKind::DeleteSheets) + 1;

inline const char* KindName(TKind kind) {
  static constexpr const char* names[KindCount] = {"insert",
                                                   "copy",
                                                   "delete",
                                                   "move",
                                                   "write-value",
                                                   "write-string",
                                                   "replace",
                                                   "copy-sheets",
                                                   "sheet-between-books",
                                                   "range-from-book",
                                                   "check-validation",
                                                   "add-table",
                                                   "set-table",
                                                   "delete-table",
                                                   "sort",
                                                   "insert-sheets",
                                                   "delete-sheets"};
  return names[static_cast<std::size_t>(kind)];
}

// Where a cell edit lands on the active sheet: the range's top-left cell, a table's header cell or a
// cell of its body (totals row included), or a cell a validation covers; the grid cell when the sheet
// has no table or validation.
enum class TTarget : std::uint8_t { Grid, TableHeader, TableBody, Validated };

// 1-based, as the workbook object takes them.
struct TRangeEdit {
  TKind Kind = TKind::Insert;
  tabulon::TTbnInsertMode Mode = tabulon::TTbnInsertMode::ShiftRangeDown;
  std::int32_t CopyMode = 0;
  // Taken modulo the sheet count.
  std::int32_t Sheet = 0;
  // A copy's source sheet, taken modulo the sheet count; 0 copies from the sheet edited.
  std::int32_t SourceSheet = 0;
  // Whether a move makes the other sheets' references follow.
  bool ArrangeAll = false;
  tabulon::TXlsCellRange Range;
  std::int32_t DestRow = 1;
  std::int32_t DestCol = 1;
  std::int32_t Count = 1;
  // The workbook edits' own: four flags whose meaning each kind gives (see Apply), the cell a cell
  // edit lands on, and the picks of the values it writes or looks for (see PickValue).
  std::uint8_t Flags = 0;
  TTarget Target = TTarget::Grid;
  std::uint8_t Value = 0;
  std::uint8_t NewValue = 0;

  bool Flag(int bit) const { return ((Flags >> bit) & 1) != 0; }
};

// Most rows fall among the first 40; one byte in 16 picks one of the grid's last rows.
inline std::int32_t RowOf(std::uint8_t b) {
  if (b >= 0xF0) return tabulon::TTbnConsts::Max_Rows() + 1 - (b & 0x0F);
  return b % 40 + 1;
}

inline std::int32_t ColOf(std::uint8_t b) {
  if (b >= 0xF0) return tabulon::TTbnConsts::Max_Columns() + 1 - (b & 0x0F);
  return b % 16 + 1;
}

// Byte 0: the kind (bits 0-1), the insert mode (bits 2-4) and the copy mode (bits 5-7; an even one
// clears the formats of cells a deletion empties); byte 1: the sheet (bits 0-3) and the source
// sheet or, for a move, whether all references follow (bits 4-7); bytes 2-3: the first row and
// column; byte 4: the rows (bits 0-2) and columns (bits 3-5) less one, and the count of copies
// less one (bits 6-7); bytes 5-6: the destination.
inline TRangeEdit DecodeEdit(const std::uint8_t* e) {
  TRangeEdit edit;
  edit.Kind = static_cast<TKind>(e[0] & 3);
  const std::int32_t mode = (e[0] >> 2) & 7;
  // Cells inserted in place shift something; copies, deletions and moves take every mode.
  edit.Mode = static_cast<tabulon::TTbnInsertMode>(edit.Kind == TKind::Insert ? 2 + mode % 4 : mode % 6);
  edit.CopyMode = (e[0] >> 5) % 6;
  edit.Sheet = e[1] & 0x0F;
  edit.SourceSheet = e[1] >> 4;
  edit.ArrangeAll = (e[1] & 0x10) != 0;
  const std::int32_t top = RowOf(e[2]);
  const std::int32_t left = ColOf(e[3]);
  edit.Range = tabulon::TXlsCellRange::Create(top, left, top + (e[4] & 7), left + ((e[4] >> 3) & 7));
  edit.Count = (e[4] >> 6) + 1;
  edit.DestRow = RowOf(e[5]);
  edit.DestCol = ColOf(e[6]);
  return edit;
}

// Byte 0: the kind (bits 0-3; cell writes and replaces take two values each) and the flags (bits
// 4-7); byte 1: the sheet and the source sheet, as a range edit's; bytes 2-4: the range, as a range
// edit's, and bits 6-7 of byte 4 the cell a cell edit lands on or, for a copy from the other book,
// the copy mode; bytes 5-6: the values picked, or a range copy's destination. A table picked, a
// validation, an insertion point or a sort key come from the same bytes, modulo what the sheet has.
inline TRangeEdit DecodeWorkbookEdit(const std::uint8_t* e) {
  static constexpr TKind kinds[16] = {TKind::WriteValue,    TKind::WriteValue,
                                      TKind::WriteString,   TKind::WriteString,
                                      TKind::Replace,       TKind::Replace,
                                      TKind::CopySheets,    TKind::SheetBetweenBooks,
                                      TKind::RangeFromBook, TKind::CheckValidation,
                                      TKind::AddTable,      TKind::SetTable,
                                      TKind::DeleteTable,   TKind::Sort,
                                      TKind::InsertSheets,  TKind::DeleteSheets};
  TRangeEdit edit;
  edit.Kind = kinds[e[0] & 0x0F];
  edit.Flags = static_cast<std::uint8_t>(e[0] >> 4);
  edit.Mode = static_cast<tabulon::TTbnInsertMode>((edit.Flags & 7) % 6);
  edit.Sheet = e[1] & 0x0F;
  edit.SourceSheet = e[1] >> 4;
  const std::int32_t top = RowOf(e[2]);
  const std::int32_t left = ColOf(e[3]);
  edit.Range = tabulon::TXlsCellRange::Create(top, left, top + (e[4] & 7), left + ((e[4] >> 3) & 7));
  edit.Target = static_cast<TTarget>(e[4] >> 6);
  edit.CopyMode = e[4] >> 6;
  edit.Count = 1;
  edit.DestRow = RowOf(e[5]);
  edit.DestCol = ColOf(e[6]);
  edit.Value = e[5];
  edit.NewValue = e[6];
  return edit;
}

inline std::vector<TRangeEdit> DecodeEdits(std::span<const std::uint8_t> input) {
  std::vector<TRangeEdit> edits;
  if (input.size() < HeaderSize) return edits;
  const std::size_t count = ((input[0] >> 1) & 3) + 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = input.data() + 1 + i * EditSize;
    edits.push_back(((input[0] >> (3 + i)) & 1) != 0 ? DecodeWorkbookEdit(e) : DecodeEdit(e));
  }
  return edits;
}

// A line that tells every field of an edit: range edits by the fields they had before there were
// workbook edits, workbook edits by all of them.
inline std::string Describe(const TRangeEdit& edit) {
  const auto n = [](std::int64_t v) { return std::to_string(v); };
  std::string line = std::string(KindName(edit.Kind)) + " mode " + n(static_cast<std::int32_t>(edit.Mode)) +
                     " copy-mode " + n(edit.CopyMode) + " sheet " + n(edit.Sheet) + " source " +
                     n(edit.SourceSheet) + " all " + n(edit.ArrangeAll ? 1 : 0) + " range " +
                     n(edit.Range.Top) + "," + n(edit.Range.Left) + ":" + n(edit.Range.Bottom) + "," +
                     n(edit.Range.Right) + " dest " + n(edit.DestRow) + "," + n(edit.DestCol) + " count " +
                     n(edit.Count);
  if (edit.Kind >= TKind::WriteValue)
    line += " flags " + n(edit.Flags) + " target " + n(static_cast<std::int32_t>(edit.Target)) + " values " +
            n(edit.Value) + "," + n(edit.NewValue);
  return line;
}

// Modulo the workbook's sheets (at least one), 1-based.
inline std::int32_t SheetOf(tabulon::TXlsFile& xls, std::int32_t n) { return n % xls.Get_SheetCount() + 1; }

// A table of the workbook: its sheet and its definition.
struct TTableAt {
  std::int32_t Sheet = 0;
  const tabulon::TTableDefinition* Definition = nullptr;
};

// The workbook's tables, sheet by sheet; the definitions stay valid while the file is open.
inline std::vector<TTableAt> TablesOf(tabulon::TXlsFile& xls) {
  std::vector<TTableAt> tables;
  const std::int32_t active = xls.Get_ActiveSheet();
  for (std::int32_t s = 1; s <= xls.Get_SheetCount(); ++s) {
    xls.Set_ActiveSheet(s);
    for (std::int32_t i = 1; i <= xls.Get_TableCountInSheet(); ++i) {
      const tabulon::TTableDefinition* table = xls.GetTable(xls.GetTableName(s, i));
      if (table != nullptr) tables.push_back({s, table});
    }
  }
  xls.Set_ActiveSheet(active);
  return tables;
}

// The text of a cell as a user would type it again: a formula's text, else the value's.
inline std::u16string CellTextOf(tabulon::TXlsFile& xls, std::int32_t row, std::int32_t col) {
  std::int32_t xf = -1;
  const tabulon::TCellValue v = xls.GetCellValue(row, col, xf);
  if (v.IsFormula()) return v.AsFormula().Text;
  return v.ToStringInvariant().Value();
}

// A picked value: a number, or a text (a formula's when it starts with "=").
struct TPicked {
  bool IsNumber = false;
  double Number = 0;
  std::u16string Text;

  tabulon::TCellValue AsCellValue() const {
    if (IsNumber) return tabulon::TCellValue(Number);
    if (!Text.empty() && Text[0] == u'=') return tabulon::TCellValue(tabulon::TFormula::Create(Text));
    return tabulon::TCellValue(Text);
  }
  tabulon::TCellValue AsSearched() const {
    return IsNumber ? tabulon::TCellValue(Number) : tabulon::TCellValue(Text);
  }
  std::u16string AsText() const;
};

inline std::u16string NumberText(double v) {
  std::string s = std::to_string(v);
  while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
    const bool dot = s.back() == '.';
    s.pop_back();
    if (dot) break;
  }
  return std::u16string(s.begin(), s.end());
}

inline std::u16string TPicked::AsText() const { return IsNumber ? NumberText(Number) : Text; }

// Bits 0-2 of the pick: where the value comes from; bits 3-5: which one; bits 6-7: as it is, upper
// cased, its first half (a part of a cell's text, or a formula cut short) or with "x" after it (a
// column renamed). The texts are mostly the workbook's own: its tables' names and columns, its sheets'
// and names' names, formulas naming them, the text of the cell edited.
inline TPicked PickValue(tabulon::TXlsFile& xls, std::uint8_t pick, std::int32_t row, std::int32_t col) {
  static constexpr double numbers[8] = {0, 1, -1, 2.5, 100, 45000, 1e15, 0.1};
  static constexpr const char16_t* texts[8] = {u"Amount", u"Tax", u"Jan", u"Ums\u00e4tze",
                                               u"Total",  u"x",   u"",    u"Sheet1"};
  static constexpr const char16_t* formulas[8] = {
      u"=A1",    u"=SUM(A1:B3)", u"=1/0",          u"=Jan!A1",
      u"=#REF!", u"=A1&\"x\"",   u"=Tax[@Amount]", u"=SUM(Jan[#Totals])"};
  const std::int32_t which = (pick >> 3) & 7;
  TPicked picked;
  const auto columnOf = [&](std::u16string& table, std::u16string& column) {
    std::vector<std::pair<std::u16string, std::u16string>> columns;
    for (const TTableAt& t : TablesOf(xls))
      for (std::int32_t c = 0; c < t.Definition->ColumnCount(); ++c)
        columns.emplace_back(t.Definition->Name, t.Definition->ColumnFromPos(c).Name);
    if (columns.empty()) return false;
    table = columns[static_cast<std::size_t>(which) % columns.size()].first;
    column = columns[static_cast<std::size_t>(which) % columns.size()].second;
    return true;
  };
  std::u16string table;
  std::u16string column;
  switch (pick & 7) {
    case 0:
      picked.IsNumber = true;
      picked.Number = numbers[which];
      break;
    case 1:
      picked.Text = texts[which];
      break;
    case 2:
      picked.Text = formulas[which];
      break;
    case 3:
      picked.Text = columnOf(table, column) ? column : texts[which];
      break;
    case 4:
      if (!columnOf(table, column)) {
        picked.Text = formulas[which];
        break;
      }
      switch (which % 4) {
        case 0:
          picked.Text = u"=SUM(" + table + u"[" + column + u"])";
          break;
        case 1:
          picked.Text = u"=" + table + u"[@" + column + u"]";
          break;
        case 2:
          picked.Text = u"=SUM(" + table + u"[[#Totals],[" + column + u"]])";
          break;
        default:
          picked.Text = u"=COUNTA(" + table + u"[#All])";
          break;
      }
      break;
    case 5: {
      std::vector<std::u16string> names;
      for (const TTableAt& t : TablesOf(xls)) names.push_back(t.Definition->Name);
      for (std::int32_t s = 1; s <= xls.Get_SheetCount(); ++s) names.push_back(xls.GetSheetName(s));
      for (std::int32_t i = 1; i <= xls.Get_NamedRangeCount(); ++i)
        names.push_back(xls.GetNamedRange(i).Name);
      picked.Text = names.empty() ? texts[which] : names[static_cast<std::size_t>(which) % names.size()];
      break;
    }
    case 6:
      if (which % 2 == 1 && xls.Get_NamedRangeCount() > 0) {
        picked.Text = u"=" + xls.GetNamedRange(which / 2 % xls.Get_NamedRangeCount() + 1).Name;
      } else {
        const std::u16string sheet = xls.GetSheetName((which / 2) % xls.Get_SheetCount() + 1);
        picked.Text = u"='" + sheet + u"'!B" + std::u16string(1, static_cast<char16_t>(u'1' + which));
      }
      break;
    default:
      picked.Text = CellTextOf(xls, row, col);
      break;
  }
  switch (pick >> 6) {
    case 1:
      picked.Text = tabulon::String_ToUpperInvariant(picked.Text);
      break;
    case 2:
      if (picked.IsNumber) {
        picked.IsNumber = false;
        picked.Text = NumberText(picked.Number);
      }
      picked.Text.resize((picked.Text.size() + 1) / 2);
      break;
    case 3:
      picked.Text += u"x";
      break;
    default:
      break;
  }
  return picked;
}

// The cell a cell edit lands on, on the active sheet.
inline std::pair<std::int32_t, std::int32_t> TargetCell(tabulon::TXlsFile& xls, const TRangeEdit& edit) {
  const std::int32_t rowPick = edit.Range.Bottom - edit.Range.Top;
  const std::int32_t colPick = edit.Range.Right - edit.Range.Left;
  if ((edit.Target == TTarget::TableHeader || edit.Target == TTarget::TableBody) &&
      xls.Get_TableCountInSheet() > 0) {
    const std::int32_t count = xls.Get_TableCountInSheet();
    const std::shared_ptr<tabulon::TTableDefinition> table =
        xls.GetTable(static_cast<std::int32_t>(edit.Range.Top % count) + 1);
    const tabulon::TXlsCellRange& r = table->Range;
    const std::int32_t col = r.Left + (edit.Range.Left + colPick) % (r.Right - r.Left + 1);
    if (edit.Target == TTarget::TableHeader) return {r.Top, col};
    return {r.Top + (rowPick + 1) % (r.Bottom - r.Top + 1), col};
  }
  if (edit.Target == TTarget::Validated && xls.Get_DataValidationCount() > 0) {
    const std::vector<tabulon::TXlsCellRange> ranges =
        xls.GetDataValidationRanges(edit.Range.Top % xls.Get_DataValidationCount() + 1);
    if (!ranges.empty()) {
      const tabulon::TXlsCellRange& r = ranges[static_cast<std::size_t>(edit.Range.Left) % ranges.size()];
      return {r.Top + rowPick % (r.Bottom - r.Top + 1), r.Left + colPick % (r.Right - r.Left + 1)};
    }
  }
  return {edit.Range.Top, edit.Range.Left};
}

// Whether an edit made must have left its workbook as it was.
enum class TOutcome : std::uint8_t { Made, Unchanged };

// Where sheets copied in go: before one of the sheets, or after the last.
inline std::int32_t InsertionPoint(tabulon::TXlsFile& xls, const TRangeEdit& edit) {
  return (edit.Range.Top - 1) % (xls.Get_SheetCount() + 1) + 1;
}

// Makes the edit on the workbook's sheet it names (made the active one). other is the second
// workbook that copies take from; none: this one.
inline TOutcome Apply(tabulon::TXlsFile& xls, const TRangeEdit& edit, tabulon::TXlsFile* other = nullptr) {
  using namespace tabulon;
  TXlsFile& source = other == nullptr ? xls : *other;
  xls.Set_ActiveSheet(SheetOf(xls, edit.Sheet));
  switch (edit.Kind) {
    case TKind::Insert:
      xls.InsertAndCopyRange(edit.Range, edit.Range.Top, edit.Range.Left, edit.Count, edit.Mode,
                             kCopyModeNoContents);
      break;
    case TKind::Copy:
      if (edit.SourceSheet == 0) {
        xls.InsertAndCopyRange(edit.Range, edit.DestRow, edit.DestCol, edit.Count, edit.Mode, edit.CopyMode);
      } else {
        xls.InsertAndCopyRange(edit.Range, edit.DestRow, edit.DestCol, edit.Count, edit.Mode, edit.CopyMode,
                               &xls, SheetOf(xls, edit.SourceSheet - 1));
      }
      break;
    case TKind::Delete:
      xls.DeleteRange(xls.Get_ActiveSheet(), xls.Get_ActiveSheet(), edit.Range, edit.Mode,
                      edit.CopyMode % 2 == 0);
      break;
    case TKind::Move:
      xls.MoveRange(edit.Range, edit.DestRow, edit.DestCol, edit.Mode, edit.ArrangeAll);
      break;
    // Flag 0: through the overload that names the sheet.
    case TKind::WriteValue: {
      const auto [row, col] = TargetCell(xls, edit);
      const TCellValue value = PickValue(xls, edit.Value, row, col).AsCellValue();
      if (edit.Flag(0))
        xls.SetCellValue(xls.Get_ActiveSheet(), row, col, value, -1);
      else
        xls.SetCellValue(row, col, value, -1);
      break;
    }
    // Flag 0: with a date format of its own.
    case TKind::WriteString: {
      const auto [row, col] = TargetCell(xls, edit);
      static const std::u16string dates[1] = {u"dd/mm/yyyy"};
      xls.SetCellFromString(
          row, col, TRichString(PickValue(xls, edit.Value, row, col).AsText()), -1,
          edit.Flag(0) ? std::span<const std::u16string>(dates) : std::span<const std::u16string>());
      break;
    }
    // Flags: case ignored, in formulas too, whole cells only, in the whole sheet rather than the range.
    // The texts picked are those of the range's top-left cell.
    case TKind::Replace: {
      const TCellValue from = PickValue(xls, edit.Value, edit.Range.Top, edit.Range.Left).AsSearched();
      const TCellValue to = PickValue(xls, edit.NewValue, edit.Range.Top, edit.Range.Left).AsSearched();
      const std::int32_t replaced = xls.Replace(from, to, edit.Flag(3) ? TXlsCellRange::Null() : edit.Range,
                                                edit.Flag(0), edit.Flag(1), edit.Flag(2), {});
      return replaced == 0 ? TOutcome::Unchanged : TOutcome::Made;
    }
    // The source sheet, or with flag 1 it and the active one, copied before the sheet the range's top
    // row picks; flag 0 names this workbook as the source.
    case TKind::CopySheets: {
      const std::int32_t from = SheetOf(xls, edit.SourceSheet);
      if (edit.Flag(1)) {
        const std::int32_t sheets[2] = {from, xls.Get_ActiveSheet()};
        xls.InsertAndCopySheets(std::span<const std::int32_t>(sheets), InsertionPoint(xls, edit),
                                edit.Flag(0) ? &xls : nullptr);
      } else {
        xls.InsertAndCopySheets(from, InsertionPoint(xls, edit), 1, edit.Flag(0) ? &xls : nullptr);
      }
      break;
    }
    // One sheet of the other workbook, or with flag 1 two, copied in (the caller picks which book is
    // edited: see Run).
    case TKind::SheetBetweenBooks:
      xls.InsertAndCopySheets(SheetOf(source, edit.SourceSheet), InsertionPoint(xls, edit),
                              edit.Flag(1) && source.Get_SheetCount() > 1 ? 2 : 1, &source);
      break;
    // The range, or with flag 3 the whole sheet onto the whole sheet, flags 0-2 the insert mode.
    case TKind::RangeFromBook:
      if (edit.Flag(3)) {
        const TXlsCellRange sheet =
            TXlsCellRange::Create(1, 1, TTbnConsts::Max_Rows() + 1, TTbnConsts::Max_Columns() + 1);
        xls.InsertAndCopyRange(sheet, 1, 1, 1, edit.Mode, edit.CopyMode, &source,
                               SheetOf(source, edit.SourceSheet));
      } else {
        xls.InsertAndCopyRange(edit.Range, edit.DestRow, edit.DestCol, 1, edit.Mode, edit.CopyMode, &source,
                               SheetOf(source, edit.SourceSheet));
      }
      break;
    // Flag 0: a valid value is kept. Checked without keeping, or refused, the cell stays as it was.
    case TKind::CheckValidation: {
      const auto [row, col] = TargetCell(xls, edit);
      const TCellValue value = PickValue(xls, edit.Value, row, col).AsCellValue();
      const std::int32_t refusing = xls.CheckDataValidation(row, col, value, edit.Flag(0));
      return edit.Flag(0) && refusing == -1 ? TOutcome::Made : TOutcome::Unchanged;
    }
    // Over the range, named by the first value picked; flags: no header row, a totals row, an
    // autofilter.
    case TKind::AddTable: {
      std::shared_ptr<TTableDefinition> table = TTableDefinition_Create();
      table->Name = PickValue(xls, edit.Value, edit.Range.Top, edit.Range.Left).AsText();
      table->Range = edit.Range;
      table->HasHeaderRow = !edit.Flag(0);
      table->HasTotalsRow = edit.Flag(1);
      table->HasAutofilter = edit.Flag(2);
      xls.AddTable(*table);
      break;
    }
    // The table the range's top row picks, its totals row (flag 0) or header row (flag 1) shown or
    // hidden, moved to the range (flag 2), a column renamed to the second value picked (flag 3).
    case TKind::SetTable: {
      const std::vector<TTableAt> tables = TablesOf(xls);
      if (tables.empty()) break;
      const TTableAt& at = tables[static_cast<std::size_t>(edit.Range.Top) % tables.size()];
      const std::shared_ptr<TTableDefinition> made = TTableDefinition_Create();
      TTableDefinition& changed = *made;
      changed.Name = at.Definition->Name;
      changed.Range = edit.Flag(2) ? edit.Range : at.Definition->Range;
      changed.Comment = at.Definition->Comment;
      changed.Style = at.Definition->Style;
      changed.HasHeaderRow = at.Definition->HasHeaderRow != edit.Flag(1);
      changed.HasTotalsRow = at.Definition->HasTotalsRow != edit.Flag(0);
      changed.HasAutofilter = at.Definition->HasAutofilter;
      const std::int32_t columns = at.Definition->ColumnCount();
      for (std::int32_t c = 0; c < columns; ++c) {
        TTableColumnDefinition column = at.Definition->ColumnFromPos(c);
        if (edit.Flag(3) && c == edit.NewValue % columns)
          column.Name = PickValue(xls, edit.Value, edit.Range.Top, edit.Range.Left).AsText();
        changed.AddColumn(column);
      }
      xls.SetTable(changed);
      break;
    }
    // The table the first value picks; with flag 0, the name the value picks (no table's, often).
    case TKind::DeleteTable: {
      const std::vector<TTableAt> tables = TablesOf(xls);
      if (!edit.Flag(0) && !tables.empty())
        xls.DeleteTable(tables[edit.Value % tables.size()].Definition->Name);
      else
        xls.DeleteTable(PickValue(xls, edit.Value, edit.Range.Top, edit.Range.Left).AsText());
      break;
    }
    // Flags: by rows (keys are columns), one key (else the range's first ones), descending, other
    // sheets' references left as they are.
    case TKind::Sort: {
      const std::int32_t key = edit.Flag(0)
                                   ? edit.Range.Left + edit.Value % (edit.Range.Right - edit.Range.Left + 1)
                                   : edit.Range.Top + edit.Value % (edit.Range.Bottom - edit.Range.Top + 1);
      const TSortOrder order = edit.Flag(2) ? TSortOrder::Descending : TSortOrder::Ascending;
      xls.Sort(edit.Range, edit.Flag(0),
               edit.Flag(1) ? std::span<const std::int32_t>(&key, 1) : std::span<const std::int32_t>(),
               edit.Flag(1) ? std::span<const TSortOrder>(&order, 1) : std::span<const TSortOrder>(), nullptr,
               edit.Flag(3) ? 1 : 0);
      break;
    }
    // One empty sheet, or with flag 0 two.
    case TKind::InsertSheets:
      xls.InsertAndCopySheets(0, InsertionPoint(xls, edit), edit.Flag(0) ? 2 : 1, nullptr);
      break;
    // The active sheet, or with flag 0 it and the next.
    case TKind::DeleteSheets:
      xls.DeleteSheet(edit.Flag(0) ? 2 : 1);
      break;
  }
  return TOutcome::Made;
}

// Opens the workbook part of the input; false when there is none or the engine refuses it.
inline bool Open(tabulon::TXlsFile& xls, std::span<const std::uint8_t> input) {
  if (input.size() <= HeaderSize) return false;
  const std::uint8_t mode = input[0];
  const std::span<const std::uint8_t> body = input.subspan(HeaderSize);
  try {
    rtl::TMemoryStream file;
    if ((mode & 0x80) != 0) {
      fuzz_support::WorkbookStreamFile(body, file);
    } else if ((mode & 1) != 0) {
      file.Write(body.data(), static_cast<std::int32_t>(body.size()));
    } else {
      fuzz_xlsx_file::Pack(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), file);
    }
    file.SetPosition(0);
    xls.Open(file, (mode & 0x80) != 0 ? tabulon::TFileFormats::Xls : tabulon::TFileFormats::Xlsx, u',', 1, 1,
             {});
  } catch (const rtl::Exception&) {
    return false;
  }
  return true;
}

// How a book's refused edits were compared: by the repeatable save, by the package's parts, or not at
// all (no save the engine makes, or saves that differ each time, as volatile functions make them).
enum class TSaveKind : std::uint8_t { Binary, Parts };

struct TRepeatable {
  std::vector<std::uint8_t> Bytes;
  TSaveKind Kind = TSaveKind::Binary;
};

// The books of the process: those whose refused edits were all compared, by the kind of save, those
// it could not compare, and the edits compared (refused, or made but bound to change nothing).
struct TTally {
  std::uint64_t Binary = 0;
  std::uint64_t Parts = 0;
  std::uint64_t NotCompared = 0;
  std::uint64_t Refused = 0;
};

inline TTally& Tally() {
  static TTally tally;
  return tally;
}

// Sets aside what a package save writes anew each time: the ids of the newer conditional-format rules
// (id="{...}" and x14:id) and the document's times. The bytes keep their length.
inline void MaskChangingIds(std::vector<std::uint8_t>& part) {
  const auto at = [&part](std::size_t i, std::string_view text) {
    return i + text.size() <= part.size() && std::equal(text.begin(), text.end(), part.begin() + i);
  };
  constexpr std::size_t kGuid = 38;  // {8-4-4-4-12}
  for (std::size_t i = 0; i < part.size(); ++i) {
    std::size_t from = std::string_view::npos;
    if (at(i, " id=\"{"))
      from = i + 5;
    else if (at(i, "<x14:id>{"))
      from = i + 8;
    if (from != std::string_view::npos && from + kGuid <= part.size() && part[from + kGuid - 1] == '}') {
      std::fill(part.begin() + static_cast<std::ptrdiff_t>(from + 1),
                part.begin() + static_cast<std::ptrdiff_t>(from + kGuid - 1), '0');
      i = from + kGuid - 1;
      continue;
    }
    for (const std::string_view time : {"<dcterms:created", "<dcterms:modified"}) {
      if (!at(i, time)) continue;
      std::size_t j = i + time.size();
      while (j < part.size() && part[j] != '>') ++j;
      for (++j; j < part.size() && part[j] != '<'; ++j) part[j] = '0';
      i = j - 1;
      break;
    }
  }
}

// The repeatable save once the workbook is recalculated, so that a recalculation alone makes no
// difference. It is a binary file's image: a workbook with rows or columns past that grid has the
// names and contents of its package's parts instead, with the ids and times that each save writes
// anew set aside. None when the engine refuses them.
inline std::optional<TRepeatable> RepeatableSave(tabulon::TXlsFile& xls) {
  try {
    xls.Recalc();
  } catch (const rtl::Exception&) {
    return std::nullopt;
  }
  try {
    rtl::TMemoryStream saved;
    xls.SaveForHashing(saved, 0);
    return TRepeatable{std::vector<std::uint8_t>(saved.Bytes().begin(), saved.Bytes().end()),
                       TSaveKind::Binary};
  } catch (const rtl::Exception&) {
  }
  try {
    rtl::TMemoryStream package;
    xls.Save(package, tabulon::TFileFormats::Xlsx);
    package.SetPosition(0);
    tabulon::TZippyReader zip;
    zip.Open(package, false);
    std::vector<std::uint8_t> bytes;
    for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
      const std::u16string& name = zip.Files().Item(i).Name;
      for (const char16_t c : name) bytes.push_back(static_cast<std::uint8_t>(c));
      bytes.push_back(0);
      std::unique_ptr<rtl::TStream> stream = zip.GetFile(name);
      std::vector<std::uint8_t> part(static_cast<std::size_t>(stream->Size()));
      stream->SetPosition(0);
      if (!part.empty()) stream->Read(part.data(), static_cast<std::int32_t>(part.size()));
      MaskChangingIds(part);
      bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return TRepeatable{std::move(bytes), TSaveKind::Parts};
  } catch (const rtl::Exception&) {
    return std::nullopt;
  }
}

inline std::optional<std::vector<std::uint8_t>> RepeatableBytes(tabulon::TXlsFile& xls) {
  std::optional<TRepeatable> saved = RepeatableSave(xls);
  if (!saved) return std::nullopt;
  return std::move(saved->Bytes);
}

// One book's refused edits held against its repeatable save. The reference is taken before an edit
// when none is held, the first time after one save that lets the first recalculation settle what
// later ones keep; a refused edit, or one made that must leave the book as it was, must leave it as
// it was, and an edit made otherwise, or one on another sheet than the last, drops it.
class TBookCheck {
 public:
  explicit TBookCheck(tabulon::TXlsFile& xls) : xls_(xls) {}
  ~TBookCheck() {
    if (!refusals_) return;
    if (!comparable_)
      ++Tally().NotCompared;
    else if (kind_ == TSaveKind::Parts)
      ++Tally().Parts;
    else
      ++Tally().Binary;
  }
  TBookCheck(const TBookCheck&) = delete;
  TBookCheck& operator=(const TBookCheck&) = delete;

  // Raises std::logic_error, the target's finding, when an edit that had to leave the workbook as it
  // was changed it. other: the second workbook of the edits that copy from one.
  void ApplyOrKeep(const TRangeEdit& edit, tabulon::TXlsFile* other = nullptr) {
    // Choosing the sheet is no part of the edit; but the save records the active sheet, so a
    // reference taken with another one active no longer stands.
    const std::int32_t sheet = SheetOf(xls_, edit.Sheet);
    xls_.Set_ActiveSheet(sheet);
    if (sheet != referenceSheet_) reference_.reset();
    if (comparable_ && !reference_) {
      if (!settled_) static_cast<void>(RepeatableSave(xls_));
      settled_ = true;
      reference_ = RepeatableSave(xls_);
      referenceSheet_ = sheet;
      if (reference_) kind_ = std::max(kind_, reference_->Kind);
    }
    try {
      if (Apply(xls_, edit, other) == TOutcome::Made) {
        reference_.reset();
        return;
      }
    } catch (const rtl::Exception&) {
    }
    refusals_ = true;
    if (!comparable_) return;
    if (!reference_) {
      comparable_ = false;
      return;
    }
    const std::optional<TRepeatable> after = RepeatableSave(xls_);
    if (after && after->Bytes == reference_->Bytes) {
      ++Tally().Refused;
      return;
    }
    // Saves that differ each time (volatile functions) cannot tell.
    const std::optional<TRepeatable> again = RepeatableSave(xls_);
    if (after && again && again->Bytes == after->Bytes)
      throw std::logic_error(std::string("a refused or checking ") + KindName(edit.Kind) +
                             " edit changed the workbook");
    comparable_ = false;
  }

  // Another book's edit that took from this one: this one's reference no longer stands for certain.
  void Forget() { reference_.reset(); }

 private:
  tabulon::TXlsFile& xls_;
  std::optional<TRepeatable> reference_;
  std::int32_t referenceSheet_ = 0;
  TSaveKind kind_ = TSaveKind::Binary;
  bool settled_ = false;
  bool comparable_ = true;
  bool refusals_ = false;
};

// The names that the formulas of a package name as tables (a name right before "[", outside texts,
// quoted sheet names and brackets) and that none of its table parts bears, upper-cased: in cells,
// defined names, rules, validations and the tables' own column and totals formulas.
inline std::vector<std::u16string> TablesNamedButMissing(rtl::TMemoryStream& package) {
  tabulon::TZippyReader zip;
  package.SetPosition(0);
  zip.Open(package, false);
  std::vector<std::u16string> tables;
  std::vector<std::u16string> named;
  const auto unescape = [](std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      static constexpr std::pair<std::string_view, char> entities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool replaced = false;
      for (const auto& [entity, c] : entities) {
        if (text.substr(i, entity.size()) == entity) {
          out += c;
          i += entity.size() - 1;
          replaced = true;
          break;
        }
      }
      if (!replaced) out += text[i];
    }
    return out;
  };
  const auto word = [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '\\';
  };
  const auto scanFormula = [&](const std::string& f) {
    std::int32_t depth = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
      const char c = f[i];
      if (c == '"' || c == '\'') {
        const std::size_t end = f.find(c, i + 1);
        if (end == std::string::npos) return;
        i = end;
      } else if (c == '[') {
        if (depth == 0 && i > 0 && word(f[i - 1])) {
          std::size_t from = i;
          while (from > 0 && word(f[from - 1])) --from;
          if (!(f[from] >= '0' && f[from] <= '9'))
            named.push_back(
                tabulon::String_FoldCase(rtl::Utf8ToUtf16(std::string_view(f).substr(from, i - from))));
        }
        ++depth;
      } else if (c == ']') {
        --depth;
      }
    }
  };
  static constexpr std::string_view formulaTags[] = {"f",
                                                     "xm:f",
                                                     "formula",
                                                     "formula1",
                                                     "formula2",
                                                     "definedName",
                                                     "calculatedColumnFormula",
                                                     "totalsRowFormula"};
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
    const std::u16string& name = zip.Files().Item(i).Name;
    if (name.size() < 4 || name.substr(name.size() - 4) != u".xml") continue;
    std::unique_ptr<rtl::TStream> stream = zip.GetFile(name);
    std::string part(static_cast<std::size_t>(stream->Size()), '\0');
    stream->SetPosition(0);
    if (!part.empty()) stream->Read(part.data(), static_cast<std::int32_t>(part.size()));
    if (name.find(u"tables/") != std::u16string::npos) {
      const std::size_t at = part.find(" displayName=\"");
      if (at != std::string::npos) {
        const std::size_t from = at + 14;
        tables.push_back(tabulon::String_FoldCase(
            rtl::Utf8ToUtf16(unescape(part.substr(from, part.find('"', from) - from)))));
      }
    }
    for (std::size_t at = part.find('<'); at != std::string::npos; at = part.find('<', at + 1)) {
      for (const std::string_view tag : formulaTags) {
        if (part.compare(at + 1, tag.size(), tag) != 0) continue;
        const std::size_t after = at + 1 + tag.size();
        if (after >= part.size() || (part[after] != '>' && part[after] != ' ')) continue;
        const std::size_t open = part.find('>', after);
        if (open == std::string::npos || part[open - 1] == '/') break;
        const std::size_t close = part.find('<', open);
        if (close == std::string::npos) break;
        scanFormula(unescape(std::string_view(part).substr(open + 1, close - open - 1)));
        break;
      }
    }
  }
  std::vector<std::u16string> missing;
  for (const std::u16string& n : named)
    if (std::find(tables.begin(), tables.end(), n) == tables.end() &&
        std::find(missing.begin(), missing.end(), n) == missing.end())
      missing.push_back(n);
  return missing;
}

// Saves the workbook in both formats and opens each copy again. True when the package save names a
// table the workbook does not hold.
inline bool SaveAndOpenAgain(tabulon::TXlsFile& xls) {
  bool namesMissingTables = false;
  for (const tabulon::TFileFormats format : {tabulon::TFileFormats::Xlsx, tabulon::TFileFormats::Xls}) {
    rtl::TMemoryStream saved;
    try {
      xls.Save(saved, format);
    } catch (const rtl::Exception&) {
      // What a file may hold but a format refuses (too many rows for the binary one, say).
      continue;
    }
    if (format == tabulon::TFileFormats::Xlsx) namesMissingTables = !TablesNamedButMissing(saved).empty();
    saved.SetPosition(0);
    tabulon::TXlsFile again;
    again.Open(saved, format, u',', 1, 1, {});
  }
  return namesMissingTables;
}

// Whether the input's own package save, with no edit made, names a table the workbook does not hold,
// or cannot tell: no such save is made (a table the save refuses until an edit mends it, say).
inline bool InputNamesMissingTables(std::span<const std::uint8_t> input) {
  tabulon::TXlsFile xls;
  if (!Open(xls, input)) return true;
  rtl::TMemoryStream saved;
  try {
    xls.Save(saved, tabulon::TFileFormats::Xlsx);
  } catch (const rtl::Exception&) {
    return true;
  }
  return !TablesNamedButMissing(saved).empty();
}

inline void Run(std::span<const std::uint8_t> input) {
  tabulon::InstallTabulon();
  tabulon::TXlsFile xls;
  if (!Open(xls, input)) return;
  // The second workbook, the input opened again, for the copies that take from another book or
  // copy sheets into one; opened when an edit first needs it.
  std::unique_ptr<tabulon::TXlsFile> other;
  // A refused edit leaves the workbook as the program would find it after catching the error. A
  // workbook may open without sheets: nothing to edit then, but it is saved.
  {
    TBookCheck check(xls);
    std::unique_ptr<TBookCheck> otherCheck;
    for (const TRangeEdit& edit : DecodeEdits(input)) {
      const bool twoBooks = edit.Kind == TKind::SheetBetweenBooks || edit.Kind == TKind::RangeFromBook;
      if (twoBooks && !other) {
        other = std::make_unique<tabulon::TXlsFile>();
        if (!Open(*other, input)) {
          other.reset();
          continue;
        }
        otherCheck = std::make_unique<TBookCheck>(*other);
      }
      // Flag 0 of a sheet copy between the books: into the second one, from the workbook edited.
      const bool intoOther = edit.Kind == TKind::SheetBetweenBooks && edit.Flag(0);
      tabulon::TXlsFile& edited = intoOther ? *other : xls;
      if (edited.Get_SheetCount() == 0 || (twoBooks && (intoOther ? xls : *other).Get_SheetCount() == 0))
        continue;
      if (intoOther) {
        otherCheck->ApplyOrKeep(edit, &xls);
        check.Forget();
      } else {
        check.ApplyOrKeep(edit, other.get());
        if (twoBooks) otherCheck->Forget();
      }
    }
  }
  bool namesMissingTables = SaveAndOpenAgain(xls);
  if (other && SaveAndOpenAgain(*other)) namesMissingTables = true;
  if (namesMissingTables && !InputNamesMissingTables(input))
    throw std::logic_error("the edits left a package save naming a table the workbook does not hold");
}

inline void Run(const std::string& bytes) {
  Run(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace fuzz_range_edit
