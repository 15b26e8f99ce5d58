// Range edits that are refused, and edits that reach the grid's last row or column. A refused edit
// leaves the workbook as it found it: the repeatable save, every cell, merged range and rule range.
// A made one puts nothing past the grid: its .xlsx and .xls saves open again in our reader, and
// openpyxl and xlrd find nothing past the grid in them (once for the whole program).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/image_properties.h"
#include "engine/core/table_definition.h"
#include "engine/core/tabulon_exception.h"
#include "engine/graphics/image_utils.h"
#include "fuzz/range_edit_fuzz_body.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/range_edit_states.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

using apitest::Cells1;
using apitest::LastCol;
using apitest::LastRow;
using apitest::ObjectRefs;
using apitest::Outcome;
using apitest::Ref;
using apitest::StateOf;
using apitest::TBookState;

// Each sheet: A1:D6 hold row x 10 + column, F1 sums them, a note on A2, C8:D9 merged, a bold rule
// over C4:C6, a validation over J52 to the last row and, unless not asked, a height of its own on
// the last row.
void MakeBook(TXlsFile& xls, int sheets, bool lastRowRecord = true) {
  xls.NewFile(sheets);
  for (int s = 1; s <= sheets; ++s) {
    xls.Set_ActiveSheet(s);
    for (int r = 1; r <= 6; ++r)
      for (int c = 1; c <= 4; ++c) xls.SetCellValue(r, c, r * 10.0 + c, -1);
    xls.SetCellValue(1, 6, TFormula::Create(u"=SUM(A1:D6)"), -1);
    xls.SetComment(2, 1, TRichString(u"note"), u"Ann", nullptr);
    xls.MergeCells(8, 3, 9, 4);
    auto rule = TConditionalExpressionRule::Create(1, false, u"=C4>40");
    rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
    rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
    xls.AddConditionalFormat(TConditionalFormat::Create({Cells1(4, 3, 6, 3)}, {rule}, false));
    TDataValidationInfo below;
    below.ValidationType = TDataValidationDataType::Custom;
    below.FirstFormula = u"=J52<900";
    xls.AddDataValidation(Cells1(52, 10, LastRow(), 10), below);
    if (lastRowRecord) xls.SetRowHeight(LastRow(), 600);
  }
  xls.Set_ActiveSheet(1);
}

// A picture over the cells (1-based) of the active sheet.
void AddPicture(TXlsFile& xls, int top, int left, int bottom, int right,
                TTbnAnchorType type = TTbnAnchorType::MoveAndSize) {
  static const apitest::Bytes bytes =
      apitest::ReadFile(std::filesystem::path(MORVANE_FIXTURES) / "pictures" / "picture.png");
  TImageProperties picture;
  picture.Anchor = TClientAnchor::Create(type, top, 0, left, 0, bottom, 0, right, 0);
  xls.AddImage(bytes, TXlsImgType::Png, picture);
}

const TTbnInsertMode kDown = TTbnInsertMode::ShiftRangeDown;
const TTbnInsertMode kNone = TTbnInsertMode::NoneDown;

struct TRefusedCase {
  const char* Name;
  // Run on the active sheet: the first of one, then the second of two.
  std::function<void(TXlsFile&)> Edit;
  std::string Outcome;
  // Made before the state is taken.
  std::function<void(TXlsFile&)> Setup = nullptr;
};

void AddArray(TXlsFile& xls, int top, int left, int rows) {
  TFormula f = TFormula::Create(u"{=A1:A3*10}");
  f.Span = TFormulaSpan::Create(rows, 1, true);
  xls.SetCellValue(top, left, TCellValue(f), -1);
}

const std::vector<TRefusedCase>& RefusedCases() {
  static const std::vector<TRefusedCase> cases = {
      // A value in the shifted column's last row leaves the grid.
      {"cells inserted down at A3 with a value in the last row",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(3, 1, 3, 1), 3, 1, 1, kDown, 2); }, "xls 49",
       [](TXlsFile& x) { x.SetCellValue(LastRow(), 1, 1.0, -1); }},
      {"A1:B2 moved to A3 shifting cells down with a value in the last row",
       [](TXlsFile& x) { x.MoveRange(Cells1(1, 1, 2, 2), 3, 1, kDown, true); }, "xls 49",
       [](TXlsFile& x) { x.SetCellValue(LastRow(), 2, 1.0, -1); }},
      // The room made at A2 pushes the block's rows 3:6 past the last column.
      {"the last columns but one of rows 3:7 moved to A2 shifting cells right, a value in their first",
       [](TXlsFile& x) {
         x.MoveRange(Cells1(3, LastCol() - 9, 7, LastCol() - 2), 2, 1, TTbnInsertMode::ShiftRangeRight, true);
       },
       "xls 70", [](TXlsFile& x) { x.SetCellValue(3, LastCol() - 9, 5.0, -1); }},
      {"a copy of A1:B3 without shift to the third row from the end",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(1, 1, 3, 2), LastRow() - 1, 1, 1, kNone, 0); },
       "xls 43"},
      {"a copy of A1:C2 without shift to the second column from the end",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(1, 1, 2, 3), 1, LastCol() - 1, 1, kNone, 0); },
       "xls 44"},
      {"a copy of A1:B3 shifting cells right at the last rows",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(Cells1(1, 1, 3, 2), LastRow() - 1, 1, 1, TTbnInsertMode::ShiftRangeRight, 0);
       },
       "xls 43"},
      {"whole columns E:J copied at I16 with a cell near the last row",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(Cells1(15, 5, 17, 10), 16, 9, 1, TTbnInsertMode::ShiftColRight, 0);
       },
       "xls 43", [](TXlsFile& x) { x.SetCellValue(LastRow() - 5, 6, 5.0, -1); }},
      {"whole rows 15:17 copied at I16 with a cell near the last column",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(Cells1(15, 5, 17, 10), 16, 9, 1, TTbnInsertMode::ShiftRowDown, 0);
       },
       "xls 44", [](TXlsFile& x) { x.SetCellValue(16, LastCol() - 3, 5.0, -1); }},
      // Pictures lying over the block's empty cells go with the copy.
      {"a copy of H11:I14 without shift to the second row from the end, a picture over H12:I13",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(11, 8, 14, 9), LastRow() - 1, 8, 1, kNone, 0); },
       "xls 43", [](TXlsFile& x) { AddPicture(x, 12, 8, 13, 9); }},
      {"a copy of G11:J14 without shift to the last column, a picture over H12:I13 kept in place",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(11, 7, 14, 10), 11, LastCol(), 1, kNone, 4); }, "xls 44",
       [](TXlsFile& x) { AddPicture(x, 12, 8, 13, 9, TTbnAnchorType::NoMoveNoSize); }},
      {"a copy of the first sheet's H11:I14 without shift to the last row, a picture over H12:I13",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(11, 8, 14, 9), LastRow(), 8, 1, kNone, 0, &x, 1); },
       "xls 43",
       [](TXlsFile& x) {
         const int active = x.Get_ActiveSheet();
         x.Set_ActiveSheet(1);
         AddPicture(x, 12, 8, 13, 9);
         x.Set_ActiveSheet(active);
       }},
      {"whole columns H:I copied at L1048566 with a picture over H40:I41",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(Cells1(11, 8, 14, 9), LastRow() - 10, 12, 1, TTbnInsertMode::ShiftColRight, 0);
       },
       "xls 43", [](TXlsFile& x) { AddPicture(x, 40, 8, 41, 9); }},
      {"whole rows 11:14 copied ten columns from the end with a picture over AN12:AO13",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(Cells1(11, 8, 14, 9), 20, LastCol() - 10, 1, TTbnInsertMode::ShiftRowDown, 0);
       },
       "xls 44", [](TXlsFile& x) { AddPicture(x, 12, 40, 13, 41); }},
      // An insertion would squeeze a picture at the grid's end.
      {"cells inserted down at H3 with a picture over the third and second rows from the end",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(3, 8, 5, 9), 3, 8, 1, kDown, 2); }, "xls 49",
       [](TXlsFile& x) { AddPicture(x, LastRow() - 2, 8, LastRow() - 1, 9, TTbnAnchorType::MoveNoSize); }},
      {"a picture from row 2 to the second row from the end, cells inserted down at H3",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(3, 8, 4, 9), 3, 8, 1, kDown, 2); }, "xls 49",
       [](TXlsFile& x) { AddPicture(x, 2, 8, LastRow() - 1, 9); }},
      {"whole columns inserted at H with a picture over the third and second columns from the end",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(Cells1(11, 8, 14, 10), 11, 8, 1, TTbnInsertMode::ShiftColRight, 2);
       },
       "xls 50", [](TXlsFile& x) { AddPicture(x, 12, LastCol() - 2, 13, LastCol() - 1); }},
      {"cells inserted right at H11 with a picture over the third and second columns from the end",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(Cells1(11, 8, 14, 10), 11, 8, 1, TTbnInsertMode::ShiftRangeRight, 2);
       },
       "xls 50", [](TXlsFile& x) { AddPicture(x, 12, LastCol() - 2, 13, LastCol() - 1); }},
      {"a copy with a count of -1",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(2, 2, 3, 3), 2, 2, -1, kDown, 0); }, "core 5"},
      {"a copy with a count of 0",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(1, 1, 2, 2), 12, 1, 0, kDown, 0); }, "core 5"},
      {"an insertion in mode 6",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(Cells1(1, 1, 2, 2), 12, 1, 1, static_cast<TTbnInsertMode>(6), 0);
       },
       "core 5"},
      {"a copy in copy mode 9",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(1, 1, 2, 2), 12, 1, 1, kDown, 9); }, "core 5"},
      {"a deletion over sheets 1 to 3 of two",
       [](TXlsFile& x) {
         x.DeleteRange(1, x.Get_SheetCount() + 1, Cells1(2, 1, 2, 2), TTbnInsertMode::ShiftRangeDown, true);
       },
       "xls 34"},
      {"a deletion over every sheet cutting the last sheet's array",
       [](TXlsFile& x) {
         x.DeleteRange(1, x.Get_SheetCount(), Cells1(12, 1, 12, 1), TTbnInsertMode::ShiftRangeDown, true);
       },
       "xls 69",
       [](TXlsFile& x) {
         // Below the deleted cell of every sheet, a value that would move up.
         for (int s = 1; s <= x.Get_SheetCount(); ++s) x.SetCellValue(s, 15, 1, 7.0, -1);
         x.Set_ActiveSheet(x.Get_SheetCount());
         AddArray(x, 11, 1, 3);
       }},
      {"a sort of B2:E4 cutting a table on B4:C6",
       [](TXlsFile& x) {
         const std::int32_t keys[] = {3};
         const TSortOrder orders[] = {TSortOrder::Descending};
         x.Sort(Cells1(2, 2, 4, 5), true, keys, orders, nullptr, 1);
       },
       "xls 68",
       [](TXlsFile& x) {
         x.SetCellValue(4, 2, u"Key", -1);
         x.SetCellValue(4, 3, u"Value", -1);
         std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
         d->Name = x.Get_ActiveSheet() == 1 ? u"Cut_One" : u"Cut_Two";
         d->Range = Cells1(4, 2, 6, 3);
         d->HasHeaderRow = true;
         x.AddTable(*d);
       }},
  };
  return cases;
}

TEST(RangeEditsAtTheGridEdge, ARefusedEditChangesNothing) {
  for (const TRefusedCase& c : RefusedCases())
    for (const int sheets : {1, 2}) {
      SCOPED_TRACE(std::string(c.Name) + (sheets == 1 ? ", one sheet" : ", second of two sheets"));
      TXlsFile xls;
      MakeBook(xls, sheets);
      // The first sheet reads the one edited.
      if (sheets == 2) xls.SetCellValue(1, 1, 8, TFormula::Create(u"=Sheet2!A3+Sheet2!B5"), -1);
      xls.Set_ActiveSheet(sheets);
      if (c.Setup) c.Setup(xls);
      xls.Set_ActiveSheet(sheets);
      const TBookState before = StateOf(xls);
      EXPECT_EQ(Outcome([&] { c.Edit(xls); }), c.Outcome);
      xls.Set_ActiveSheet(sheets);
      const TBookState after = StateOf(xls);
      apitest::ExpectSameLines(after.Lines, before.Lines);
      EXPECT_FALSE(before.Saved.empty());
      EXPECT_TRUE(after.Saved == before.Saved);
    }
}

// ---------------------------------------------------------------- made edits at the edge

struct TMadeCase {
  const char* File;
  std::function<void(TXlsFile&)> Edit;
  // What the edit must leave on the edited sheet, beside nothing past the grid.
  std::function<void(TXlsFile&)> Expect;
  // Whether the book has the record on the last row and so holds rows a binary file cannot: its
  // binary save is the format's refusal.
  bool LastRowRecord = true;
};

void MakeBook(TXlsFile& xls, const TMadeCase& c) { MakeBook(xls, 1, c.LastRowRecord); }

double Number(TXlsFile& xls, int row, int col) {
  std::int32_t xf = -1;
  const TCellValue v = xls.GetCellValue(row, col, xf);
  return v.IsNumber() ? v.AsNumber() : -1;
}

std::vector<std::string> RuleRefs(TXlsFile& xls) {
  std::vector<std::string> refs;
  for (int i = 1; i <= xls.Get_ConditionalFormatCount(); ++i)
    for (const TXlsCellRange& r : xls.GetConditionalFormat(i).Ranges) refs.push_back("format " + Ref(r));
  for (int i = 1; i <= xls.Get_DataValidationCount(); ++i)
    for (const TXlsCellRange& r : xls.GetDataValidationRanges(i)) refs.push_back("validation " + Ref(r));
  return refs;
}

// Cells shifted down in some columns: the last row's height stays, cells beside the band too.
void ExpectShiftedColumnA(TXlsFile& xls) {
  EXPECT_EQ(Number(xls, 3, 4), 34);
  EXPECT_EQ(xls.GetRowHeight(LastRow()), 600);
  EXPECT_EQ(xls.Get_RowCount(), LastRow());
}

void ExpectObject(TXlsFile& xls, const TXlsCellRange& over) {
  const std::vector<std::string> refs = ObjectRefs(xls);
  EXPECT_EQ(std::count(refs.begin(), refs.end(), "object " + Ref(over)), 1) << Ref(over);
}

const std::vector<TMadeCase>& MadeCases() {
  static const std::vector<TMadeCase> cases = {
      {"cells_down_at_a3", [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(3, 1, 3, 1), 3, 1, 1, kDown, 2); },
       [](TXlsFile& x) {
         ExpectShiftedColumnA(x);
         EXPECT_EQ(Number(x, 4, 1), 31);
         EXPECT_EQ(Number(x, 3, 1), -1);
       }},
      {"moved_a1b2_down_to_a5", [](TXlsFile& x) { x.MoveRange(Cells1(1, 1, 2, 2), 5, 1, kDown, true); },
       [](TXlsFile& x) {
         ExpectShiftedColumnA(x);
         EXPECT_EQ(Number(x, 1, 1), 31);
         EXPECT_EQ(Number(x, 3, 1), 11);
         EXPECT_EQ(Number(x, 5, 1), 51);
       }},
      {"copy_down_at_a8", [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(1, 1, 2, 2), 8, 1, 1, kDown, 0); },
       [](TXlsFile& x) {
         ExpectShiftedColumnA(x);
         EXPECT_EQ(Number(x, 9, 2), 22);
       }},
      {"own_block_copy_down_at_a2",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(1, 1, 2, 2), 2, 1, 1, kDown, 0); },
       [](TXlsFile& x) {
         ExpectShiftedColumnA(x);
         EXPECT_EQ(Number(x, 3, 2), 22);
         EXPECT_EQ(Number(x, 5, 1), 31);
       }},
      {"cells_right_at_c1_beside_a_last_column_width",
       [](TXlsFile& x) {
         x.SetColWidth(LastCol(), 5000);
         x.InsertAndCopyRange(Cells1(1, 3, 2, 3), 1, 3, 1, TTbnInsertMode::ShiftRangeRight, 0);
       },
       [](TXlsFile& x) {
         EXPECT_EQ(Number(x, 1, 3), 13);
         EXPECT_EQ(Number(x, 1, 4), 13);
         EXPECT_EQ(Number(x, 1, 5), 14);
         EXPECT_EQ(Number(x, 3, 4), 34);
         EXPECT_EQ(x.GetColWidth(LastCol()), 5000);
       }},
      // The rule over J52 to the last row comes with the whole columns placed from row 16: it
      // ends at the last row.
      {"whole_columns_at_i16",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(Cells1(15, 5, 17, 10), 16, 9, 1, TTbnInsertMode::ShiftColRight, 0);
       },
       [](TXlsFile& x) {
         EXPECT_EQ(Number(x, 16, 9), -1);
         apitest::ExpectSameLines(RuleRefs(x),
                                  {"format C4:C6", "validation P52:P" + std::to_string(LastRow()),
                                   "validation N67:N" + std::to_string(LastRow())});
       },
       false},
      {"whole_rows_at_i16",
       [](TXlsFile& x) {
         TDataValidationInfo info;
         info.ValidationType = TDataValidationDataType::Custom;
         info.FirstFormula = u"=E16<900";
         x.AddDataValidation(Cells1(16, 5, 16, LastCol()), info);
         x.InsertAndCopyRange(Cells1(15, 5, 17, 10), 16, 9, 1, TTbnInsertMode::ShiftRowDown, 0);
       },
       [](TXlsFile& x) {
         const std::string last = apitest::CellName(apitest::TCell{1, LastCol()});
         const std::string lastCol = last.substr(0, last.size() - 1);
         apitest::ExpectSameLines(RuleRefs(x),
                                  {"format C4:C6", "validation J55:J" + std::to_string(LastRow()),
                                   "validation E19:" + lastCol + "19", "validation M17:" + lastCol + "17"});
       },
       false},
      // Only the empty rows of the block run past the grid.
      {"copy_with_an_empty_row_past_the_last_row",
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(5, 1, 7, 4), LastRow() - 1, 1, 1, kNone, 0); },
       [](TXlsFile& x) {
         EXPECT_EQ(Number(x, LastRow(), 4), 64);
         apitest::ExpectSameLines(
             RuleRefs(x),
             {"format C4:C6", "format C" + std::to_string(LastRow() - 1) + ":C" + std::to_string(LastRow()),
              "validation J52:J" + std::to_string(LastRow())});
       }},
      // The picture lands on the last rows, the block's empty rows below it past the grid.
      {"copy_with_a_picture_on_the_last_rows",
       [](TXlsFile& x) {
         AddPicture(x, 12, 8, 13, 9);
         x.InsertAndCopyRange(Cells1(11, 8, 16, 9), LastRow() - 2, 8, 1, kNone, 0);
       },
       [](TXlsFile& x) { ExpectObject(x, Cells1(LastRow() - 1, 8, LastRow(), 9)); }},
      // Pushed as far as the last row, and one fixed in place that the insertion leaves.
      {"cells_down_at_h3_pushing_a_picture_to_the_last_row",
       [](TXlsFile& x) {
         AddPicture(x, LastRow() - 2, 8, LastRow() - 1, 9);
         AddPicture(x, LastRow() - 2, 8, LastRow() - 1, 9, TTbnAnchorType::NoMoveNoSize);
         x.InsertAndCopyRange(Cells1(3, 8, 3, 9), 3, 8, 1, kDown, 2);
       },
       [](TXlsFile& x) {
         ExpectObject(x, Cells1(LastRow() - 1, 8, LastRow(), 9));
         ExpectObject(x, Cells1(LastRow() - 2, 8, LastRow() - 1, 9));
       }},
  };
  return cases;
}

// Nothing of the sheet lies past the grid: rows, merged ranges, rule ranges and objects.
void ExpectInsideTheGrid(TXlsFile& xls) {
  EXPECT_LE(xls.Get_RowCount(), LastRow());
  EXPECT_LE(xls.Get_ColCount(), LastCol());
  const auto inside = [](const TXlsCellRange& r) {
    EXPECT_TRUE(r.Top >= 1 && r.Left >= 1 && r.Bottom <= LastRow() && r.Right <= LastCol()) << Ref(r);
  };
  for (int i = 1; i <= xls.Get_CellMergedListCount(); ++i) inside(xls.CellMergedList(i));
  for (int i = 1; i <= xls.Get_ConditionalFormatCount(); ++i)
    for (const TXlsCellRange& r : xls.GetConditionalFormat(i).Ranges) inside(r);
  for (int i = 1; i <= xls.Get_DataValidationCount(); ++i)
    for (const TXlsCellRange& r : xls.GetDataValidationRanges(i)) inside(r);
  for (int i = 1; i <= xls.Get_ObjectCount(); ++i) {
    const TClientAnchor a = xls.GetObjectAnchor(i, u"");
    inside(Cells1(a.Row1, a.Col1, a.Row2, a.Col2));
  }
}

TEST(RangeEditsAtTheGridEdge, AMadeEditPutsNothingPastTheGridAndReopens) {
  for (const TMadeCase& c : MadeCases()) {
    SCOPED_TRACE(c.File);
    TXlsFile xls;
    MakeBook(xls, c);
    ASSERT_EQ(Outcome([&] { c.Edit(xls); }), "made");
    c.Expect(xls);
    ExpectInsideTheGrid(xls);
    std::unique_ptr<TXlsFile> again;
    ASSERT_EQ(Outcome([&] { again = apitest::SavedAndReopened(xls, TFileFormats::Xlsx); }), "made");
    ExpectInsideTheGrid(*again);
    c.Expect(*again);
    if (c.LastRowRecord) {
      EXPECT_EQ(Outcome([&] { apitest::SaveToBytes(xls, TFileFormats::Xls); }), "xls 49");
      continue;
    }
    ASSERT_EQ(Outcome([&] { again = apitest::SavedAndReopened(xls, TFileFormats::Xls); }), "made");
    ExpectInsideTheGrid(*again);
  }
}

// One line a file: "<file> ok" or "<file> <what lies past the grid>" / "<file> failed <error>".
constexpr char kGridReader[] = R"py(import os, re, zipfile
import openpyxl, xlrd
out = open('read.txt', 'w', encoding='utf-8')
def bad_ref(ref, rows, cols):
    from openpyxl.utils.cell import range_boundaries
    for part in str(ref).split():
        c1, r1, c2, r2 = range_boundaries(part)
        if r2 > rows or c2 > cols:
            return part
    return None
for name in sorted(os.listdir('.')):
    try:
        if name.endswith('.xlsx'):
            wb = shared_load('openpyxl', name)
            past = []
            for ws in wb.worksheets:
                if ws.max_row > 1048576 or ws.max_column > 16384:
                    past.append('cells %d,%d' % (ws.max_row, ws.max_column))
                refs = [str(m) for m in ws.merged_cells.ranges]
                refs += [str(cf.sqref) for cf in ws.conditional_formatting]
                refs += [str(dv.sqref) for dv in ws.data_validations.dataValidation]
                for ref in refs:
                    b = bad_ref(ref, 1048576, 16384)
                    if b:
                        past.append(b)
            with zipfile.ZipFile(name) as z:
                for part in z.namelist():
                    if part.startswith('xl/drawings/') and part.endswith('.xml'):
                        xml = z.read(part).decode('utf-8')
                        for tag, last in (('row', 1048575), ('col', 16383)):
                            for v in re.findall(r'<(?:\w+:)?%s>(\d+)</' % tag, xml):
                                if int(v) > last:
                                    past.append('drawing %s %s' % (tag, v))
        elif name.endswith('.xls'):
            wb = shared_load('xlrd', name, formatting_info=True)
            past = ['cells %d,%d' % (s.nrows, s.ncols) for s in wb.sheets() if s.nrows > 65536 or s.ncols > 256]
            for s in wb.sheets():
                past += ['merged %r' % (m,) for m in s.merged_cells if m[1] > 65536 or m[3] > 256]
        else:
            continue
        print(name, ' '.join(past) if past else 'ok', file=out)
    except Exception as e:
        print(name, 'failed', repr(e).replace('\n', ' '), file=out)
)py";

void ProduceEdgeFiles(const std::filesystem::path& dir) {
  for (const TMadeCase& c : MadeCases()) {
    TXlsFile xls;
    MakeBook(xls, c);
    c.Edit(xls);
    xls.Save(rtl::Utf8ToUtf16((dir / (std::string(c.File) + ".xlsx")).string()));
    if (!c.LastRowRecord) xls.Save(rtl::Utf8ToUtf16((dir / (std::string(c.File) + ".xls")).string()));
  }
}

const apitest::TReaderBatchProducer kEdgeProducer("gridedge", kGridReader, ProduceEdgeFiles);

TEST(RangeEditsAtTheGridEdge, OutsideReadersFindNothingPastTheGrid) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("gridedge");
  if (!batch.Ran) GTEST_SKIP() << "python3 not run";
  ASSERT_EQ(batch.ProduceError, "");
  if (std::filesystem::exists(batch.Dir / "reader.err")) {
    const std::vector<std::string> err = apitest::ReadLines(batch.Dir / "reader.err");
    if (!err.empty() && err.back().find("No module named") != std::string::npos) GTEST_SKIP() << err.back();
    std::string text;
    for (const std::string& line : err) text += line + "\n";
    FAIL() << text;
  }
  std::vector<std::string> expected;
  for (const TMadeCase& c : MadeCases())
    for (const char* ext : {".xls", ".xlsx"})
      if (!c.LastRowRecord || ext == std::string(".xlsx"))
        expected.push_back(std::string(c.File) + ext + " ok");
  apitest::ExpectSameLines(apitest::ReadLines(batch.Dir / "read.txt"), expected);
}

}  // namespace
}  // namespace tabulon
