// Formula cells following edits of their sheet: the cell's own place, its tokens (skipped when
// their bounds show the edit cannot touch them), shared formulas, array records and names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/formula/array_record.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/formula_bounds.h"
#include "engine/formula/formula_cache.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/token_manipulator.h"
#include "engine/model/references.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/formula/parser_workbook.h"

namespace tabulon::testing {
namespace {

std::string AdjustText(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// 1-based, as the cases are written.
TXlsCellRange Block(int top, int left, int bottom, int right) {
  return TXlsCellRange::Create(top - 1, left - 1, bottom - 1, right - 1);
}
TXlsCellRange Rows(int top, int bottom) {
  return TXlsCellRange::Create(top - 1, 0, bottom - 1, TTbnConsts::Max_Columns());
}

}  // namespace

// Globals that hold only the external-sheet table 3-D references point into.
// Outside the unnamed namespace: the fixture holds one.
class TSheetTable : public TCoreWorkbookGlobals {
 public:
  TCopiedGen& CopiedGenStamp() override { return stamp_; }
  TReferences* References() override { return &Refs; }
  TNameRecordList* Names() override { return nullptr; }
  std::int32_t AddDXFCopyFrom(TCoreWorkbookGlobals&, std::int32_t index) override { return index; }
  TReferences Refs;

 private:
  TCopiedGen stamp_;
};

class FormulaAdjust : public ::testing::Test {
 protected:
  // A formula cell at 1-based (row, col) from its text.
  std::unique_ptr<TFormulaRecord> Cell(const std::string& text, int row, int col) {
    auto tokens =
        ParseFormulaText(&xls, 1, std::u16string(text.begin(), text.end()), false, row - 1, col - 1);
    return TFormulaRecord::Create(row - 1, col - 1, std::move(tokens), TSingleFormulaValue(), 0, false);
  }
  // The text without expanding shared tokens into the cell.
  std::string Text(const TFormulaRecord& r) {
    auto tokens = r.CloneData();
    return AdjustText(TFormulaConvertInternalToText::AsString(*tokens, r.Get_Row(), r.Get_Col(), &xls));
  }
  TSheetInfo OnSheet(int sheet, int formulaSheet = 0) {
    return TSheetInfo(sheet, formulaSheet, formulaSheet, &globals, &globals, nullptr, nullptr, false);
  }
  TParserWorkbook xls;
  TSheetTable globals;
};

TEST_F(FormulaAdjust, TheCellMovesWithInsertedBlocks) {
  auto cell = Cell("=A1+C30", 20, 2);
  // Two copies of a 3-row block at or above it, in its columns.
  cell->ArrangeInsertRange(cell->Get_Row(), Block(5, 1, 7, 3), 2, 0, OnSheet(0));
  EXPECT_EQ(cell->Get_Row(), 25);
  EXPECT_EQ(Text(*cell), "=A1+C36");
  // A block in other columns leaves it.
  cell->ArrangeInsertRange(cell->Get_Row(), Block(1, 4, 3, 5), 1, 0, OnSheet(0));
  EXPECT_EQ(cell->Get_Row(), 25);
  // Columns inserted to its left move it right.
  cell->ArrangeInsertRange(cell->Get_Row(), Block(1, 1, 40, 1), 0, 1, OnSheet(0));
  EXPECT_EQ(cell->Get_Col(), 2);
  EXPECT_EQ(Text(*cell), "=B1+D36");
  // On another sheet only the references could follow.
  cell->ArrangeInsertRange(cell->Get_Row(), Rows(1, 1), 1, 0, OnSheet(1));
  EXPECT_EQ(cell->Get_Row(), 25);
  EXPECT_EQ(Text(*cell), "=B1+D36");
}

TEST_F(FormulaAdjust, ACellPushedOffTheGridRaises) {
  const std::int32_t maxRow = TTbnConsts::Max_Rows();
  auto errorOf = [](auto&& edit) {
    try {
      edit();
    } catch (const ETabulonXlsAdapterException& e) {
      return e.ErrorCode();
    }
    return -1;
  };
  auto low = Cell("=A1", maxRow, 1);
  EXPECT_EQ(errorOf([&] { low->ArrangeInsertRange(low->Get_Row(), Rows(1, 2), 1, 0, OnSheet(0)); }), 49);
  // The block's second row, moved to start on the last row.
  auto moved = Cell("=A1", 11, 1);
  EXPECT_EQ(errorOf([&] { moved->ArrangeMoveRange(Block(10, 1, 11, 1), maxRow, 0, OnSheet(0)); }), 49);
  auto right = Cell("=A1", 1, TTbnConsts::Max_Columns());
  EXPECT_EQ(errorOf([&] { right->ArrangeInsertRange(0, Block(1, 1, 1, 2), 0, 1, OnSheet(0)); }), 50);
}

TEST_F(FormulaAdjust, MovedCellsAndCopies) {
  auto inside = Cell("=A1+B2+H1", 2, 2);
  inside->ArrangeMoveRange(Block(1, 1, 2, 2), 4, 3, OnSheet(0));
  EXPECT_EQ(inside->Get_Row(), 5);
  EXPECT_EQ(inside->Get_Col(), 4);
  EXPECT_EQ(Text(*inside), "=D5+E6+H1");
  auto copy = Cell("=A1+$A$1", 2, 2);
  copy->ArrangeCopyRange(TXlsCellRange::Null(), 6, 5, 1, nullptr);
  EXPECT_EQ(copy->Get_Row(), 6);
  EXPECT_EQ(copy->Get_Col(), 2);
  EXPECT_EQ(Text(*copy), "=B6+$A$1");
}

// Sheet 3 (index 2) through the workbook's external-sheet table; the formula lives on sheet 1.
TEST_F(FormulaAdjust, BoundsSkipFormulasTheEditCannotTouch) {
  globals.Refs.EnsureLocalSupBook(3);
  ASSERT_EQ(globals.Refs.AddSheet(3, 2), 0);
  xls.Entries = {TParserWorkbook::TEntry{u"", false, 2, 2, u"", u"", {}}};
  auto cell = Cell("=Sheet3!A5", 1, 1);
  const std::int64_t before = TTokenManipulator::Get_WalkCount();
  // The first edit always walks, and makes the bounds.
  cell->ArrangeInsertRange(0, Rows(10, 10), 1, 0, OnSheet(2));
  EXPECT_EQ(TTokenManipulator::Get_WalkCount(), before + 1);
  ASSERT_NE(cell->Get_Bounds(), nullptr);
  // Below the reference again: skipped. Above it: walked, and followed.
  cell->ArrangeInsertRange(0, Rows(10, 10), 1, 0, OnSheet(2));
  EXPECT_EQ(TTokenManipulator::Get_WalkCount(), before + 1);
  cell->ArrangeInsertRange(0, Rows(2, 2), 1, 0, OnSheet(2));
  EXPECT_EQ(TTokenManipulator::Get_WalkCount(), before + 2);
  EXPECT_EQ(Text(*cell), "=Sheet3!A6");
  // A sheet the reference does not point to: skipped.
  cell->ArrangeInsertRange(0, Rows(1, 1), 1, 0, OnSheet(1));
  EXPECT_EQ(TTokenManipulator::Get_WalkCount(), before + 2);

  // A sheet inserted before sheet 3 renumbers the table without a walk; the cache then drops
  // every bound, so rows inserted on the reference's new sheet reach it.
  globals.Refs.InsertSheets(1, 1);
  xls.Sheets.insert(xls.Sheets.begin() + 1, u"New");
  xls.Entries[0].Sheet1 = xls.Entries[0].Sheet2 = 3;
  TFormulaCache cache;
  cache.Add(cell.get());
  cache.ClearBounds();
  EXPECT_EQ(cell->Get_Bounds(), nullptr);
  cache.ArrangeInsertRangeRows(Rows(1, 1), 1, OnSheet(3));
  EXPECT_EQ(Text(*cell), "=Sheet3!A7");
  cache.Delete(cell.get());
}

// A move is walked only when its source or its destination meets the references.
TEST_F(FormulaAdjust, MovesFarFromTheReferencesAreSkipped) {
  auto cell = Cell("=SUM(A1:B5)", 1, 4);
  cell->ArrangeInsertRange(0, Rows(20, 20), 1, 0, OnSheet(0));
  const std::int64_t before = TTokenManipulator::Get_WalkCount();
  cell->ArrangeMoveRange(Block(30, 1, 31, 2), 40, 0, OnSheet(0));
  EXPECT_EQ(TTokenManipulator::Get_WalkCount(), before);
  // Onto the references from elsewhere: walked, and the area is lost.
  cell->ArrangeMoveRange(Block(30, 1, 34, 2), 0, 0, OnSheet(0));
  EXPECT_EQ(TTokenManipulator::Get_WalkCount(), before + 1);
  EXPECT_EQ(Text(*cell), "=SUM(#REF!)");
}

TEST_F(FormulaAdjust, ArrayAndTablePointersAreNeverSkipped) {
  std::vector<TTokenPtr> list;
  list.push_back(MakeToken<TExp_Token>(4, 0));
  auto member = TFormulaRecord::Create(5, 0, std::make_unique<TParsedTokenList>(std::move(list)),
                                       TSingleFormulaValue(), 0, false);
  member->ArrangeInsertRange(5, Rows(20, 20), 1, 0, OnSheet(0));
  ASSERT_NE(member->Get_Bounds(), nullptr);
  EXPECT_TRUE(member->Get_Bounds()->Unbounded());
  const std::int64_t before = TTokenManipulator::Get_WalkCount();
  member->ArrangeInsertRange(5, Rows(1, 1), 1, 0, OnSheet(0));
  EXPECT_EQ(TTokenManipulator::Get_WalkCount(), before + 1);
  EXPECT_EQ(static_cast<TExp_Token*>(member->GetData().GetToken(0))->Row, 5);
  EXPECT_EQ(member->Get_Row(), 6);
}

// The anchor's ARRAY tokens follow with the cell's own place before the edit.
TEST_F(FormulaAdjust, ArrayTokensFollowTheEdit) {
  auto arrayTokens = ParseFormulaText(&xls, 1, u"=A12*2", false, 0, 5);
  auto anchor = TFormulaRecord::Create(0, 5, Block(1, 6, 2, 6), std::make_unique<TParsedTokenList>(),
                                       std::move(arrayTokens), TSingleFormulaValue(), 0, 0, false);
  ASSERT_NE(anchor->Get_ArrayRecord(), nullptr);
  anchor->ArrangeInsertRange(0, Block(10, 1, 12, 3), 1, 0, OnSheet(0));
  EXPECT_EQ(AdjustText(
                TFormulaConvertInternalToText::AsString(anchor->Get_ArrayRecord()->Get_Tokens(), 0, 5, &xls)),
            "=A15*2");
}

// A name has no cell: its references follow edits; relative ones stay put in a copy.
TEST_F(FormulaAdjust, NameFormulasFollowTheEdit) {
  auto name =
      TNameRecord::Create(kNameRecordId, ParseFormulaText(&xls, 1, u"=$A$12+SUM($A$9:$A$12)", false, 0, 0), 0,
                          u"Total", {}, -1, {}, {}, {}, {}, {});
  name->ArrangeInsertRange(Block(10, 1, 12, 3), 1, 0, OnSheet(0));
  auto text = [&] {
    return AdjustText(TFormulaConvertInternalToText::AsString(*name->EvaluableTokens(), 0, 0, &xls));
  };
  EXPECT_EQ(text(), "=$A$15+SUM($A$9:$A$15)");
  name->ArrangeMoveRange(Block(15, 1, 15, 1), 0, 3, OnSheet(0));
  EXPECT_EQ(text(), "=$D$1+SUM($A$9:$A$15)");
  name->ArrangeInsertRange(Rows(1, 20), -1, 0, OnSheet(0));
  EXPECT_EQ(text(), "=#REF!+SUM(#REF!)");
}

// =A21 .. =A40 shared by B1:B20.
TEST_F(FormulaAdjust, SharedFormulaCellsKeepTheirTokensWhileTheOffsetsHold) {
  std::vector<TTokenPtr> list;
  list.push_back(MakeToken<TRefNToken>(0x2C, 20, -1, false, false, TGridSize::Current));
  auto shared = std::make_shared<TSharedTokens>(std::make_unique<TParsedTokenList>(std::move(list)),
                                                TGridSize::Current);
  std::vector<std::unique_ptr<TFormulaRecord>> cells;
  TFormulaCache cache;
  for (int row = 0; row < 20; ++row) {
    cells.push_back(TFormulaRecord::Create(row, 1, std::make_unique<TParsedTokenList>(),
                                           TSingleFormulaValue(), 0, false));
    cells.back()->ShareTokens(shared, row);
    cache.Add(cells.back().get());
  }
  cache.ArrangeInsertRangeRows(Rows(50, 50), 1, OnSheet(0));
  for (const auto& cell : cells) EXPECT_TRUE(cell->Get_SharesTokens());

  // A cell inserted at B5, in column B only: B5:B20 go to B6:B21 and share new tokens.
  cache.ArrangeInsertRangeRows(Block(5, 2, 5, 2), 1, OnSheet(0));
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const TFormulaRecord& cell = *cells[static_cast<std::size_t>(i)];
    EXPECT_EQ(cell.Get_Row(), i < 4 ? i : i + 1);
    EXPECT_TRUE(cell.Get_SharesTokens());
    EXPECT_EQ(Text(cell), "=A" + std::to_string(21 + i));
  }
  // One inserted at A25, in column A only, moves what B6 points to.
  cache.ArrangeInsertRangeRows(Block(25, 1, 25, 1), 1, OnSheet(0));
  EXPECT_EQ(Text(*cells[4]), "=A26");
  EXPECT_EQ(Text(*cells[3]), "=A24");
  EXPECT_TRUE(cells[3]->Get_SharesTokens());
  for (const auto& cell : cells) cache.Delete(cell.get());
  // A copy 100 rows down points 100 rows further and still shares.
  std::unique_ptr<TBaseRecord> copied = cells[0]->MemberwiseClone();
  auto& copy = static_cast<TFormulaRecord&>(*copied);
  ASSERT_TRUE(copy.Get_SharesTokens());
  copy.ArrangeCopyRange(TXlsCellRange::Null(), 100, 100, 0, nullptr);
  EXPECT_TRUE(copy.Get_SharesTokens());
  EXPECT_EQ(Text(copy), "=A121");
}

}  // namespace tabulon::testing

namespace tabulon::testing {

// Cells sharing a formula's tokens end every edit as cells holding their own expanded copy do,
// whether the sharing cell is decided from the shared offsets or walked; bounds made either way
// must not skip a later edit that reaches the references.
TEST_F(FormulaAdjust, SharedCellsFollowEditsAsCellsWithTheirOwnTokens) {
  const std::int32_t lastRow = TTbnConsts::Max_Rows();
  const TXlsCellRange firstColumn = TXlsCellRange::Create(0, 0, lastRow, 0);
  struct TEdit {
    TXlsCellRange range;
    int rowCount;
    int colCount;
    int sheet;
  };
  const std::vector<TEdit> edits = {
      {Rows(50, 50), 1, 0, 0},         // below the cells, among some references
      {Rows(1, 1), 1, 0, 0},           // above everything
      {Block(30, 1, 30, 1), 1, 0, 0},  // the referenced column only, below the cells
      {Block(5, 2, 5, 2), 1, 0, 0},    // the cells' column only
      {firstColumn, 0, 1, 0},          // a column before everything
      {Block(26, 2, 26, 2), 1, 0, 0},  // the referenced column only
      {Rows(2, 2), 3, 0, 0},           // three rows at once
      {Block(3, 1, 12, 4), 0, 2, 0},   // a block shifted right over part of the rows
      {Rows(1, 1), 1, 0, 1},           // another sheet
      {Rows(30, 31), -1, 0, 0},        // deleted rows
      {Rows(1, 1), 1, 0, 0},
      {TXlsCellRange::Create(0, 1, lastRow, 1), 0, 1, 0},   // a column at B: the cells move, A stays
      {Block(3, 1, 4, 1), -1, 0, 0},                        // A3:A4 deleted, column A shifted up
      {Block(20, 1, 30, 1), -1, 0, 0},                      // cutting areas and whole references
      {TXlsCellRange::Create(0, 1, lastRow, 1), 0, -1, 0},  // column B deleted: the cells move back
      {Block(1, 1, 2, 1), -1, 0, 0},                        // the top of column A deleted
      {firstColumn, 0, -1, 0},                              // column A deleted
  };
  const std::vector<std::string> formulas = {
      "=A21",      "=SUM(A1:A3)*2", "=A$5+$C1",     "=IF(A1>B1,A1,C2)", "=SUM($A:$A)+A1", "=SUM(A1:A1048576)",
      "=A4:B6 A5", "=-A$1:A2",      "=SUM(A2:A40)", "=SUM($A$25:A26)",  "=$A$30",         "=SUM(A:B)+A1"};
  for (const std::string& formula : formulas) {
    SCOPED_TRACE(formula);
    TFormulaConvertTextToInternal parser(&xls, 1, std::u16string(formula.begin(), formula.end()), true, true);
    parser.SetStartForRelativeRefs(0, 1);
    parser.Parse();
    auto shared = std::make_shared<TSharedTokens>(parser.GetTokens(), TGridSize::Current);
    std::vector<std::unique_ptr<TFormulaRecord>> sharing;
    std::vector<std::unique_ptr<TFormulaRecord>> owning;
    TFormulaCache sharingCache;
    TFormulaCache owningCache;
    for (int row = 0; row < 20; ++row) {
      sharing.push_back(TFormulaRecord::Create(row, 1, std::make_unique<TParsedTokenList>(),
                                               TSingleFormulaValue(), 0, false));
      sharing.back()->ShareTokens(shared, row);
      owning.push_back(
          TFormulaRecord::Create(row, 1, sharing.back()->CloneData(), TSingleFormulaValue(), 0, false));
      sharingCache.Add(sharing.back().get());
      owningCache.Add(owning.back().get());
    }
    for (std::size_t e = 0; e < edits.size(); ++e) {
      SCOPED_TRACE(e);
      const TEdit& edit = edits[e];
      if (edit.rowCount != 0) {
        sharingCache.ArrangeInsertRangeRows(edit.range, edit.rowCount, OnSheet(edit.sheet));
        owningCache.ArrangeInsertRangeRows(edit.range, edit.rowCount, OnSheet(edit.sheet));
      } else {
        sharingCache.ArrangeInsertRangeCols(edit.range, edit.colCount, OnSheet(edit.sheet));
        owningCache.ArrangeInsertRangeCols(edit.range, edit.colCount, OnSheet(edit.sheet));
      }
      for (std::size_t i = 0; i < sharing.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sharing[i]->Get_Row(), owning[i]->Get_Row());
        EXPECT_EQ(sharing[i]->Get_Col(), owning[i]->Get_Col());
        EXPECT_EQ(Text(*sharing[i]), Text(*owning[i]));
        // Neither edit changes an offset of =A21 in any cell.
        if (formula == formulas[0] && e < 2) {
          EXPECT_TRUE(sharing[i]->Get_SharesTokens());
        }
        // Nor does either take the whole columns' first row away from them.
        if (formula == formulas.back() && e < 2) {
          EXPECT_EQ(Text(*sharing[i]).substr(0, 10), "=SUM(A:B)+");
        }
      }
    }
    for (const auto& cell : sharing) sharingCache.Delete(cell.get());
    for (const auto& cell : owning) owningCache.Delete(cell.get());
  }
}

// An edit that changes every sharing cell's references alike (a column inserted before the cells,
// the referenced cells shifted up) leaves the cells sharing new tokens; one that points a cell into
// deleted cells gives it tokens of its own.
TEST_F(FormulaAdjust, SharedCellsChangedAlikeShareNewTokens) {
  const std::int32_t lastRow = TTbnConsts::Max_Rows();
  struct TCase {
    const char* formula;
    TXlsCellRange range;
    int rowCount;
    int colCount;
    const char* firstText;
    const char* lastText;
    bool firstShares;
    bool lastShares;
  };
  const TCase cases[] = {
      {"=A21+B$1", TXlsCellRange::Create(0, 1, lastRow, 1), 0, 1, "=A21+C$1", "=A30+C$1", true, true},
      {"=SUM(A21:A30)", Block(1, 1, 3, 1), -1, 0, "=SUM(A18:A27)", "=SUM(A27:A36)", true, true},
      {"=$A$1:A21", Block(1, 1, 3, 1), -1, 0, "=$A$1:A18", "=$A$1:A27", false, false},
      {"=A1", Block(1, 1, 3, 1), -1, 0, "=#REF!", "=A7", false, true},
      {"=A21", TXlsCellRange::Create(0, 0, lastRow, 0), 0, -1, "=#REF!", "=#REF!", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.formula);
    const std::string text = c.formula;
    TFormulaConvertTextToInternal parser(&xls, 1, std::u16string(text.begin(), text.end()), true, true);
    parser.SetStartForRelativeRefs(0, 1);
    parser.Parse();
    auto shared = std::make_shared<TSharedTokens>(parser.GetTokens(), TGridSize::Current);
    std::vector<std::unique_ptr<TFormulaRecord>> cells;
    TFormulaCache cache;
    for (int row = 0; row < 10; ++row) {
      cells.push_back(TFormulaRecord::Create(row, 1, std::make_unique<TParsedTokenList>(),
                                             TSingleFormulaValue(), 0, false));
      cells.back()->ShareTokens(shared, row);
      cache.Add(cells.back().get());
    }
    if (c.rowCount != 0)
      cache.ArrangeInsertRangeRows(c.range, c.rowCount, OnSheet(0));
    else
      cache.ArrangeInsertRangeCols(c.range, c.colCount, OnSheet(0));
    EXPECT_EQ(Text(*cells.front()), c.firstText);
    EXPECT_EQ(Text(*cells.back()), c.lastText);
    EXPECT_EQ(cells.front()->Get_SharesTokens(), c.firstShares);
    EXPECT_EQ(cells.back()->Get_SharesTokens(), c.lastShares);
    for (const auto& cell : cells) cache.Delete(cell.get());
  }
}

}  // namespace tabulon::testing

namespace tabulon::testing {

namespace {

// The office suite makes each edit on a sheet of its own through its scripting bridge and writes
// the formula's text where the cell ends: name, text.
constexpr char kOfficeEditsScript[] = R"(def edits(desktop):
    import uno
    hidden = prop('Hidden', True)
    def block(top, left, bottom, right):
        r = uno.createUnoStruct('com.sun.star.table.CellRangeAddress')
        r.Sheet, r.StartRow, r.StartColumn, r.EndRow, r.EndColumn = 0, top - 1, left - 1, bottom - 1, right - 1
        return r
    def cell(row, col):
        a = uno.createUnoStruct('com.sun.star.table.CellAddress')
        a.Sheet, a.Row, a.Column = 0, row - 1, col - 1
        return a
    out = open('results.tsv', 'w', encoding='utf-8')
    for line in open('cases.tsv', encoding='utf-8'):
        name, edit, row, col, endRow, endCol, formula = line.rstrip('\n').split('\t')
        doc = desktop.loadComponentFromURL('private:factory/scalc', '_blank', 0, (hidden,))
        sheet = doc.Sheets.getByIndex(0)
        sheet.getCellByPosition(int(col) - 1, int(row) - 1).Formula = formula
        if edit == 'cells':
            sheet.insertCells(block(10, 1, 12, 3), uno.Enum('com.sun.star.sheet.CellInsertMode', 'DOWN'))
        elif edit == 'delete':
            sheet.Rows.removeByIndex(9, 3)
        elif edit == 'row19':
            sheet.Rows.insertByIndex(18, 1)
        elif edit == 'move':
            sheet.moveRange(cell(5, 4), block(1, 1, 2, 2))
        elif edit == 'copy':
            sheet.copyRange(cell(int(endRow), int(endCol)), block(int(row), int(col), int(row), int(col)))
        out.write(name + '\t' + sheet.getCellByPosition(int(endCol) - 1, int(endRow) - 1).Formula + '\n')
        doc.close(True)
    out.close()
desktop = office_desktop()
if desktop is None:
    open('skip.txt', 'w').write('soffice')
else:
    edits(desktop)
)";

struct TOfficeEditCase {
  std::string name;
  std::string edit;  // cells: A10:C12 inserted, down; delete: rows 10-12; row19: one row inserted
                     // at 19; move: A1:B2 to D5; copy: the cell copied to its end cell
  int row, col, endRow, endCol;
  std::string formula;
};

const std::vector<TOfficeEditCase> kOfficeEditCases = {
    {"cells A12", "cells", 1, 8, 1, 8, "=A12"},
    {"cells D12", "cells", 1, 8, 1, 8, "=D12"},
    {"cells A5", "cells", 1, 8, 1, 8, "=A5"},
    {"cells A9:A12", "cells", 1, 8, 1, 8, "=SUM(A9:A12)"},
    {"cells A5:D12", "cells", 1, 8, 1, 8, "=SUM(A5:D12)"},
    {"cells below", "cells", 20, 2, 23, 2, "=A21+B5"},
    {"delete A11", "delete", 1, 8, 1, 8, "=A11"},
    {"delete A20", "delete", 1, 8, 1, 8, "=A20"},
    {"delete A5:A20", "delete", 1, 8, 1, 8, "=SUM(A5:A20)"},
    {"delete A10:A12", "delete", 1, 8, 1, 8, "=SUM(A10:A12)"},
    {"delete below", "delete", 20, 8, 17, 8, "=A18+A1"},
    {"row19 whole column", "row19", 1, 8, 1, 8, "=SUM(A1:A1048576)"},
    {"row19 offset", "row19", 20, 2, 21, 2, "=A18+A10"},
    {"move A1", "move", 1, 8, 1, 8, "=A1"},
    {"move B2", "move", 1, 8, 1, 8, "=B2*2"},
    {"move A1:B2", "move", 1, 8, 1, 8, "=SUM(A1:B2)"},
    {"move E6", "move", 1, 8, 1, 8, "=E6"},
    {"copy", "copy", 1, 8, 6, 8, "=$A$1+A1"},
};

void ProduceOfficeEditCases(const std::filesystem::path& dir) {
  std::ofstream list(dir / "cases.tsv");
  for (const TOfficeEditCase& c : kOfficeEditCases)
    list << c.name << '\t' << c.edit << '\t' << c.row << '\t' << c.col << '\t' << c.endRow << '\t' << c.endCol
         << '\t' << c.formula << '\n';
}

const apitest::TReaderBatchProducer kOfficeEditsProducer("formula adjust", kOfficeEditsScript,
                                                         ProduceOfficeEditCases);

}  // namespace

// The edits of the reference adjustment cases, made by the office suite too: the same texts, bar
// the differences reviewed below.
TEST_F(FormulaAdjust, AnIndependentOfficeSuiteGivesTheSameTexts) {
  namespace fs = std::filesystem;
  // Reviewed: the case, the office suite's text, and why it differs.
  const std::map<std::string, std::string> reviewed = {
      // A deleted reference keeps its column in the other program's text; ours is the plain error.
      {"delete A11", "=A#REF!"},
      {"delete A10:A12", "=SUM(A#REF!:A#REF!)"},
      // A reference into the destination that does not come from the moved block is #REF! for us;
      // the other program keeps it.
      {"move E6", "=E6"},
  };

  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("formula adjust");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  if (fs::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "no soffice or its python bridge";
  {
    std::ifstream err(batch.Dir / "reader.err");
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    ASSERT_EQ(text, "");
  }
  std::map<std::string, std::string> theirs;
  std::ifstream in(batch.Dir / "results.tsv");
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.find('\t');
    theirs[line.substr(0, tab)] = line.substr(tab + 1);
  }

  for (const TOfficeEditCase& c : kOfficeEditCases) {
    SCOPED_TRACE(c.name);
    auto cell = Cell(c.formula, c.row, c.col);
    if (c.edit == "cells")
      cell->ArrangeInsertRange(cell->Get_Row(), Block(10, 1, 12, 3), 1, 0, OnSheet(0));
    else if (c.edit == "delete")
      cell->ArrangeInsertRange(cell->Get_Row(), Rows(10, 12), -1, 0, OnSheet(0));
    else if (c.edit == "row19")
      cell->ArrangeInsertRange(cell->Get_Row(), Rows(19, 19), 1, 0, OnSheet(0));
    else if (c.edit == "move")
      cell->ArrangeMoveRange(Block(1, 1, 2, 2), 4, 3, OnSheet(0));
    else
      cell->ArrangeCopyRange(Block(c.row, c.col, c.row, c.col), c.endRow - 1, c.endRow - c.row,
                             c.endCol - c.col, nullptr);
    EXPECT_EQ(cell->Get_Row() + 1, c.endRow);
    EXPECT_EQ(cell->Get_Col() + 1, c.endCol);
    ASSERT_TRUE(theirs.count(c.name) != 0);
    const auto known = reviewed.find(c.name);
    if (known != reviewed.end())
      EXPECT_EQ(theirs[c.name], known->second);
    else
      EXPECT_EQ(Text(*cell), theirs[c.name]);
  }
}

}  // namespace tabulon::testing
