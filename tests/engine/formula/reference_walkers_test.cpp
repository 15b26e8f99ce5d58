// References following inserted, deleted, copied and moved cells, token by token, and the plain
// ranges that tables and pivot tables keep.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/formula_bounds.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/name_record.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/reference_walkers.h"
#include "engine/formula/token_manipulator.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "tests/engine/formula/parser_workbook.h"

namespace tabulon::testing {
namespace {

// Narrows one code unit at a time, which keeps the text intact just for characters that fit in a
// char. The formulas compared here are plain ASCII.
std::string WalkText(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// 1-based rows and columns, as the cases are written.
TXlsCellRange Cells(int top, int left, int bottom, int right) {
  return TXlsCellRange::Create(top - 1, left - 1, bottom - 1, right - 1);
}
// Both ends are inclusive and Max_Columns() is the last 0-based column, so WholeRows(10, 12) spans
// rows 9 to 11 and columns 0 to Max_Columns().
TXlsCellRange WholeRows(int top, int bottom) {
  return TXlsCellRange::Create(top - 1, 0, bottom - 1, TTbnConsts::Max_Columns());
}

// There is no separate kind for deleting: an Insert with a negative count removes the rows of the
// range instead.
enum class TEdit { Insert, Copy, Move };

// The cases fill this aggregate by position, so a field added or moved here shifts the values in
// the table below. Formula and Expected are bare pointers, and any string they point into has to
// outlive the case.
struct TWalkCase {
  const char* What;
  const char* Formula;
  int Row, Col;  // the formula's cell, 1-based
  TEdit Edit;
  TXlsCellRange Range;
  // These count repetitions of Range, not single rows or columns. With rows 10 to 12 as Range, 1
  // inserts three rows and -1 deletes those three.
  int RowCount = 0, ColCount = 0;    // Insert
  // Copy reads these as a distance, so 5 means five rows down. Move reads them as a target cell,
  // so 5 and 4 mean D5.
  int RowOffset = 0, ColOffset = 0;  // Copy; Move: the new top-left, 1-based
  // Picks withOption instead of onSheet. Only the Copy branch of the test looks at it, as is the
  // case for ProtectAbsolute; the Insert branch passes true for the latter.
  bool Option = false;
  bool ProtectAbsolute = true;
  const char* Expected = "";
};

}  // namespace

class ReferenceWalkers : public ::testing::Test {
 protected:
  // Row and column are 1-based like the case table and are turned into the 0-based cell the parser
  // takes.
  std::unique_ptr<TParsedTokenList> Parse(const std::string& text, int row, int col) {
    return ParseFormulaText(&xls, 1, std::u16string(text.begin(), text.end()), false, row - 1, col - 1);
  }
  // Takes the cell the formula occupies after the edit, again 1-based, so a caller has to work out
  // where the formula went before asking for its text.
  std::string Text(TParsedTokenList& tokens, int row, int col) {
    return WalkText(TFormulaConvertInternalToText::AsString(tokens, row - 1, col - 1, &xls));
  }
  TParserWorkbook xls;
  // The formula lives on the sheet where the change happens.
  TSheetInfo onSheet{0, 0, 0, nullptr, nullptr, nullptr, nullptr, false};
  // Differs from onSheet just in the last flag. With it set, a copy also moves absolute references
  // that point inside the copied block: $A$1 becomes $A$6 when A1:B1 is copied five rows down, but
  // stays $A$1 when the block is B1 alone.
  TSheetInfo withOption{0, 0, 0, nullptr, nullptr, nullptr, nullptr, true};
};

// Each case parses a formula, applies one edit to its tokens and prints them again from the cell
// where the formula then stands. Comparing texts rather than tokens also covers how a lost
// reference and a whole column are written.
TEST_F(ReferenceWalkers, FormulaTextsFollowTheEdit) {
  // Max_Rows() is the last 0-based row, while formula text counts from 1, hence the added one.
  const int maxRow = TTbnConsts::Max_Rows() + 1;
  // The three strings are named variables because the cases keep their c_str() pointers;
  // temporaries would be gone before the loop reads them. This one comes back as A:A, since an
  // area over all rows is printed as a whole column.
  const std::string wholeColumn = "=SUM(A1:A" + std::to_string(maxRow) + ")";
  const std::string fromRow2 = "=SUM(A2:A" + std::to_string(maxRow) + ")";
  const std::string fromRow5 = "=SUM(A5:A" + std::to_string(maxRow) + ")";
  const std::vector<TWalkCase> cases = {
      // 3 rows inserted at row 10 in A:C
      {"a cell below moves", "=A12", 1, 6, TEdit::Insert, Cells(10, 1, 12, 3), 1, 0, 0, 0, false, true,
       "=A15"},
      {"a cell outside the columns stays", "=D12", 1, 6, TEdit::Insert, Cells(10, 1, 12, 3), 1, 0, 0, 0,
       false, true, "=D12"},
      {"a cell above stays", "=A5", 1, 6, TEdit::Insert, Cells(10, 1, 12, 3), 1, 0, 0, 0, false, true, "=A5"},
      {"an area across grows", "=SUM(A9:A12)", 1, 6, TEdit::Insert, Cells(10, 1, 12, 3), 1, 0, 0, 0, false,
       true, "=SUM(A9:A15)"},
      {"an area wider than the columns stays", "=SUM(A5:D12)", 1, 6, TEdit::Insert, Cells(10, 1, 12, 3), 1, 0,
       0, 0, false, true, "=SUM(A5:D12)"},
      {"the whole column keeps its last row", wholeColumn.c_str(), 1, 6, TEdit::Insert, WholeRows(5, 7), 1, 0,
       0, 0, false, true, "=SUM(A:A)"},
      {"an area down to the last row moves its first row alone", fromRow2.c_str(), 1, 6, TEdit::Insert,
       WholeRows(1, 3), 1, 0, 0, 0, false, true, fromRow5.c_str()},
      {"the whole column stays whole with rows at its first row", wholeColumn.c_str(), 1, 6, TEdit::Insert,
       WholeRows(1, 3), 1, 0, 0, 0, false, true, "=SUM(A:A)"},
      {"columns inserted move a cell right", "=B2+$D$2", 1, 8, TEdit::Insert, Cells(1, 2, 10, 3), 0, 1, 0, 0,
       false, true, "=D2+$F$2"},
      // rows 10-12 deleted
      {"a deleted cell", "=A11", 1, 6, TEdit::Insert, WholeRows(10, 12), -1, 0, 0, 0, false, true, "=#REF!"},
      {"a cell below moves up", "=A20", 1, 6, TEdit::Insert, WholeRows(10, 12), -1, 0, 0, 0, false, true,
       "=A17"},
      {"an area across shrinks", "=SUM(A5:A20)", 1, 6, TEdit::Insert, WholeRows(10, 12), -1, 0, 0, 0, false,
       true, "=SUM(A5:A17)"},
      {"an area inside the band", "=SUM(A10:A12)", 1, 6, TEdit::Insert, WholeRows(10, 12), -1, 0, 0, 0, false,
       true, "=SUM(#REF!)"},
      {"the formula itself moves up", "=A5+A30", 40, 2, TEdit::Insert, WholeRows(10, 12), -1, 0, 0, 0, false,
       true, "=A5+A27"},
      // =$A$1+A1 copied 5 rows down
      {"absolute references are protected", "=$A$1+A1", 1, 2, TEdit::Copy, Cells(1, 1, 1, 2), 0, 0, 5, 0,
       false, true, "=$A$1+A6"},
      {"the option moves absolute ones inside the block", "=$A$1+A1", 1, 2, TEdit::Copy, Cells(1, 1, 1, 2), 0,
       0, 5, 0, true, true, "=$A$6+A6"},
      {"the option leaves absolute ones outside the block", "=$A$1+A1", 1, 2, TEdit::Copy, Cells(1, 2, 1, 2),
       0, 0, 5, 0, true, true, "=$A$1+A6"},
      {"unprotected absolute references move", "=$A$1+A1", 1, 2, TEdit::Copy, Cells(1, 2, 1, 2), 0, 0, 5, 0,
       false, false, "=$A$6+A6"},
      {"a copy pushed off the grid", "=A1", 3, 2, TEdit::Copy, Cells(3, 2, 3, 2), 0, 0, -2, 0, false, true,
       "=#REF!"},
      // A1:B2 moved to D5
      {"a reference into the block follows it", "=A1", 20, 8, TEdit::Move, Cells(1, 1, 2, 2), 0, 0, 5, 4,
       false, true, "=D5"},
      {"a reference to the destination is lost", "=E6", 20, 8, TEdit::Move, Cells(1, 1, 2, 2), 0, 0, 5, 4,
       false, true, "=#REF!"},
      {"an area in the block follows it", "=SUM(A1:B2)", 20, 8, TEdit::Move, Cells(1, 1, 2, 2), 0, 0, 5, 4,
       false, true, "=SUM(D5:E6)"},
      {"an area partly in the block stays", "=SUM(A1:C3)", 20, 8, TEdit::Move, Cells(1, 1, 2, 2), 0, 0, 5, 4,
       false, true, "=SUM(A1:C3)"},
  };
  for (const TWalkCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The walkers change the token list in place, so every case needs a freshly parsed one.
    auto tokens = Parse(c.Formula, c.Row, c.Col);
    int row = c.Row, col = c.Col;
    switch (c.Edit) {
      case TEdit::Insert:
        TTokenManipulator::ArrangeInsertAndCopyRange(*tokens, c.Range, c.Row - 1, c.Col - 1, c.RowCount,
                                                     c.ColCount, 0, 0, onSheet, true, nullptr);
        // The formula's own cell shifts when the edited columns include it and it is not above the
        // range. For the formula in row 40 with rows 10 to 12 deleted, 40 + 3 * -1 gives row 37.
        if (c.Range.HasCol(c.Col - 1) && c.Row - 1 >= c.Range.Top) row += c.Range.RowCount() * c.RowCount;
        break;
      case TEdit::Copy:
        // Copying goes through the same call as inserting: the two counts are zero and the offsets
        // carry the distance.
        TTokenManipulator::ArrangeInsertAndCopyRange(
            *tokens, c.Range, c.Row - 1, c.Col - 1, 0, 0, c.RowOffset, c.ColOffset,
            c.Option ? withOption : onSheet, c.ProtectAbsolute, nullptr);
        row += c.RowOffset;
        col += c.ColOffset;
        break;
      case TEdit::Move:
        // The target becomes 0-based here. The formulas of the Move cases stand in H20, outside
        // both the block and its destination, so row and col are left as they are.
        TTokenManipulator::ArrangeMoveRange(*tokens, c.Range, c.Row - 1, c.Col - 1, c.RowOffset - 1,
                                            c.ColOffset - 1, onSheet, nullptr);
        break;
    }
    EXPECT_EQ(Text(*tokens, row, col), c.Expected);
  }
}

// The same insertion on the formula's own sheet would turn A12 into A15 and A9:A12 into A9:A15, as
// the first table shows. Here the sheet info carries 1 instead of 0 as its first value, and the
// text must come back unchanged.
TEST_F(ReferenceWalkers, AChangeOnAnotherSheetLeavesPlainReferencesAlone) {
  TSheetInfo elsewhere{1, 0, 0, nullptr, nullptr, nullptr, nullptr, false};
  auto tokens = Parse("=A12+SUM(A9:A12)", 1, 6);
  TTokenManipulator::ArrangeInsertAndCopyRange(*tokens, Cells(10, 1, 12, 3), 0, 5, 1, 0, 0, 0, elsewhere,
                                               true, nullptr);
  EXPECT_EQ(Text(*tokens, 1, 6), "=A12+SUM(A9:A12)");
}

// A shared formula's reference two rows up from its cell at row 20.
TEST_F(ReferenceWalkers, RelativeOffsetsFollowTheFormulaAndTheTarget) {
  // InsertAt is a 1-based row and Count is 1 to insert it or -1 to delete it. Offset is the row
  // offset the token must hold afterwards.
  struct TCase {
    const char* What;
    int InsertAt;
    int Count;
    std::int32_t Offset;
  };
  // The formula is in row 20 and its target in row 18. A row inserted at 19 moves just the formula
  // to 21, so the offset becomes 18 - 21 = -3. With row 19 deleted the formula is in row 19 and
  // the offset is 18 - 19 = -1.
  const std::vector<TCase> cases = {
      {"only the formula moves", 19, 1, -3},
      {"both move", 10, 1, -2},
      {"neither moves", 30, 1, -2},
      {"a row deleted between them", 19, -1, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<TTokenPtr> list;
    list.push_back(MakeToken<TRefNToken>(0x2C, -2, 0, false, false, TGridSize::Current));
    TParsedTokenList tokens(std::move(list));
    // A new object per case, because the walk records in it where the references lie, as 0-based
    // absolute rows rather than offsets. Row 18 is recorded as 17, or as 18 once a row went in at
    // row 10.
    TFormulaBounds bounds;
    TTokenManipulator::ArrangeInsertAndCopyRange(tokens, WholeRows(c.InsertAt, c.InsertAt), 19, 1, c.Count, 0,
                                                 0, 0, onSheet, true, &bounds);
    // For this token Row holds the signed distance from the formula's cell, not a row of the
    // sheet.
    EXPECT_EQ(static_cast<TRefToken*>(tokens.GetToken(0))->Row, c.Offset);
    // Where it points after the edit: row 18 stays row 18 unless rows went in above it.
    EXPECT_EQ(bounds.FirstRow, c.InsertAt <= 18 ? 17 + c.Count : 17);
  }
}

// The same reference into another sheet: rows inserted here move only the formula, wherever they
// go in above it.
TEST_F(ReferenceWalkers, OffsetsIntoAnotherSheetFollowTheFormula) {
  // Row 19 lies between the formula and its offset's row, row 10 above both. On one sheet the
  // second would leave the offset at -2; here the target row 18 is on another sheet and stays, so
  // the formula's move to row 21 gives -3 both times.
  for (const int insertAt : {19, 10}) {
    SCOPED_TRACE(insertAt);
    std::vector<TTokenPtr> list;
    list.push_back(MakeToken<TRef3dNToken>(0x3A, 0, -2, 0, false, false, TGridSize::Current));
    TParsedTokenList tokens(std::move(list));
    TTokenManipulator::ArrangeInsertAndCopyRange(tokens, WholeRows(insertAt, insertAt), 19, 1, 1, 0, 0, 0,
                                                 onSheet, true, nullptr);
    EXPECT_EQ(static_cast<TRefToken*>(tokens.GetToken(0))->Row, -3);
  }
}

// These tokens hold the row and column of an anchor cell. When an edit would lose that anchor the
// walkers throw, where an ordinary reference would turn into #REF!.
TEST_F(ReferenceWalkers, ArrayAndTablePointersRaiseRatherThanBreak) {
  const std::int32_t maxRow = TTbnConsts::Max_Rows();
  // Builds a list of one token. The token is moved in, so the list owns it and the tests fetch it
  // back with GetToken(0).
  auto pointer = [](TTokenPtr token) {
    std::vector<TTokenPtr> list;
    list.push_back(std::move(token));
    return std::make_unique<TParsedTokenList>(std::move(list));
  };
  // An anchor pushed past the last row.
  auto pushed = pointer(MakeToken<TExp_Token>(maxRow - 1, 0));
  // Written as a try block because the error code is checked too, which EXPECT_THROW cannot do.
  // The anchor one row above the last is pushed three rows down, two rows past the grid.
  try {
    TTokenManipulator::ArrangeInsertAndCopyRange(*pushed, WholeRows(10, 12), maxRow - 1, 0, 1, 0, 0, 0,
                                                 onSheet, true, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 69);
  }
  // An anchor inside deleted rows.
  auto deleted = pointer(MakeToken<TExp_Token>(10, 0));
  // The anchor's 0-based row 10 is row 11 of the sheet, the middle one of the deleted rows 10 to
  // 12.
  EXPECT_THROW(TTokenManipulator::ArrangeInsertAndCopyRange(*deleted, WholeRows(10, 12), 10, 0, -1, 0, 0, 0,
                                                            onSheet, true, nullptr),
               ETabulonXlsAdapterException);
  // An anchor the inserted rows push down, never skipped by bounds.
  auto moved = pointer(MakeToken<TExp_Token>(20, 0));
  TFormulaBounds bounds;
  // Three rows go in above the anchor, so its row becomes 20 + 3 = 23.
  TTokenManipulator::ArrangeInsertAndCopyRange(*moved, WholeRows(10, 12), 20, 0, 1, 0, 0, 0, onSheet, true,
                                               &bounds);
  EXPECT_EQ(static_cast<TExp_Token*>(moved->GetToken(0))->Row, 23);
  // Unbounded makes OutBounds answer false for any edit, so a caller that skips formulas by their
  // bounds still visits this one.
  EXPECT_TRUE(bounds.Unbounded());
  // A move onto an anchor that stays.
  auto landed = pointer(MakeToken<TExp_Token>(5, 4));
  try {
    // A1:B2 lands on D5:E6, which in 0-based terms is rows 4 to 5 and columns 3 to 4. The anchor
    // at (5, 4) is the last cell of that destination and does not travel with the block.
    TTokenManipulator::ArrangeMoveRange(*landed, Cells(1, 1, 2, 2), 5, 4, 4, 3, onSheet, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 0);
  }
  // A moved anchor follows its block.
  auto carried = pointer(MakeToken<TExp_Token>(1, 1));
  // The block goes from (0, 0) to (4, 3), so the anchor at (1, 1) shifts by the same distance to
  // (5, 4).
  TTokenManipulator::ArrangeMoveRange(*carried, Cells(1, 1, 2, 2), 1, 1, 4, 3, onSheet, nullptr);
  EXPECT_EQ(static_cast<TExp_Token*>(carried->GetToken(0))->Row, 5);
  EXPECT_EQ(static_cast<TExp_Token*>(carried->GetToken(0))->Col, 4);
}

TEST_F(ReferenceWalkers, CopyOffsetsKeepTheirOldMeaning) {
  // Relative references move, absolute ones stay, and off the grid is #REF!.
  auto tokens = Parse("=A1+$B$2+C$3", 5, 5);
  // Two rows down and one column right. C$3 shows that each coordinate is treated on its own: its
  // column moves to D while its row stays 3.
  TTokenManipulator::ArrangeCopyOffsets(*tokens, 2, 1);
  EXPECT_EQ(Text(*tokens, 7, 6), "=B3+$B$2+D$3");
  // Works on the result of the first call. B3 would land two rows above row 1 and is lost, while
  // the references with absolute rows are not affected by a row offset.
  TTokenManipulator::ArrangeCopyOffsets(*tokens, -5, 0);
  EXPECT_EQ(Text(*tokens, 2, 6), "=#REF!+$B$2+D$3");
}

TEST_F(ReferenceWalkers, BoundsHoldWhereTheReferencesLie) {
  auto tokens = Parse("=B3+SUM(D10:E12)", 1, 1);
  TFormulaBounds bounds;
  // The bounds are gathered during this walk and describe the references after the edit: B3 and
  // D11:E13, which is rows 2 to 12 and columns 1 to 4 counted from 0.
  TTokenManipulator::ArrangeInsertAndCopyRange(*tokens, WholeRows(5, 5), 0, 0, 1, 0, 0, 0, onSheet, true,
                                               &bounds);
  EXPECT_EQ(Text(*tokens, 1, 1), "=B3+SUM(D11:E13)");
  EXPECT_EQ(bounds.FirstRow, 2);
  EXPECT_EQ(bounds.LastRow, 12);
  EXPECT_EQ(bounds.FirstCol, 1);
  EXPECT_EQ(bounds.LastCol, 4);
  // Rows inserted below every reference cannot touch them; at the last one they can.
  EXPECT_TRUE(bounds.OutBounds(WholeRows(14, 14), onSheet, 1, 0));
  // Row 13 has the 0-based index 12, equal to LastRow, so the limit itself counts as inside.
  EXPECT_FALSE(bounds.OutBounds(WholeRows(13, 13), onSheet, 1, 0));
  // Columns right of them neither, nor rows inserted only in columns left of them.
  EXPECT_TRUE(bounds.OutBounds(Cells(1, 6, 5, 6), onSheet, 0, 1));
  EXPECT_TRUE(bounds.OutBounds(Cells(1, 1, 1, 1), onSheet, 1, 0));
  // On another sheet, nothing recorded there means nothing to touch.
  TSheetInfo elsewhere{2, 0, 0, nullptr, nullptr, nullptr, nullptr, false};
  EXPECT_TRUE(bounds.OutBounds(WholeRows(1, 1), elsewhere, 1, 0));
  // The same edit on the same other sheet as just above, where nothing is recorded, must still not
  // be skipped once the bounds are marked unbounded.
  TFormulaBounds never;
  never.SetUnbounded();
  EXPECT_FALSE(never.OutBounds(WholeRows(1, 1), elsewhere, 1, 0));
}

// A workbook's external-sheet table and names, as a sheet copy reads them.
class TCopyGlobals : public TCoreWorkbookGlobals {
 public:
  TCopyGlobals() : NameTable(nullptr) {}
  TCopiedGen& CopiedGenStamp() override { return stamp_; }
  TReferences* References() override { return &Refs; }
  TNameRecordList* Names() override { return &NameTable; }
  // Hands back the index it was given, so format indexes stay the same in this test workbook.
  std::int32_t AddDXFCopyFrom(TCoreWorkbookGlobals&, std::int32_t index) override { return index; }
  TReferences Refs;
  TNameRecordList NameTable;

 private:
  // CopiedGenStamp returns a reference to this, so it has to live as long as the object.
  TCopiedGen stamp_;
};

// Sheet 1 copied as sheet 4: its own sheet's references and the workbook name that the new sheet
// has a local name for go to the new sheet; references to other sheets stay.
TEST(SheetCopy, ReferencesAndNamesGoToTheNewSheet) {
  TCopyGlobals globals;
  globals.Refs.EnsureLocalSupBook(4);
  // AddSheet returns an index into the external-sheet table. The 3-D tokens below store that
  // index, not the sheet number passed here.
  const std::int32_t own = globals.Refs.AddSheet(4, 0);
  const std::int32_t other = globals.Refs.AddSheet(4, 1);
  // Adds three names in a fixed order, because tokens refer to them by 1-based position: 1 is the
  // workbook's Rate, 2 is Rate local to sheet index 3, and 3 is the workbook's Other. The value -1
  // stands for workbook scope.
  for (const std::int32_t sheet : {-1, 3, -1}) {
    const char16_t* text = sheet == 3 || globals.NameTable.Get_Count() == 0 ? u"Rate" : u"Other";
    globals.NameTable.Add(TNameRecord::Create(kNameRecordId, std::make_unique<TParsedTokenList>(), 0, text,
                                              {}, sheet, {}, {}, {}, {}, {}));
  }
  std::vector<TTokenPtr> list;
  list.push_back(MakeToken<TRef3dToken>(0x3A, own, 0, 0, false, false));
  list.push_back(MakeToken<TRef3dToken>(0x3A, other, 0, 0, false, false));
  list.push_back(MakeToken<TNameToken>(0x23, 1));
  list.push_back(MakeToken<TNameToken>(0x23, 3));
  TParsedTokenList tokens(std::move(list));
  // The copied sheet has index 0 and the new one index 3. The same globals are passed twice
  // because source and destination are one workbook.
  TSheetInfo copy(3, 0, 3, &globals, &globals, nullptr, nullptr, false);
  TTokenManipulator::ArrangeInsertSheets(tokens, copy);
  // Resolves the token's table index to a sheet before comparing, so the test does not depend on
  // which position the entry for the new sheet has.
  EXPECT_EQ(globals.Refs.GetJustOneSheet(tokens.GetToken(0)->Get_ExternSheet()), 3);
  EXPECT_EQ(tokens.GetToken(1)->Get_ExternSheet(), other);
  // Name 1 is replaced by name 2, the local name with the same text. Name 3 has no local
  // counterpart on the new sheet and keeps its index.
  EXPECT_EQ(static_cast<TNameToken*>(tokens.GetToken(2))->NameIndex, 2);
  EXPECT_EQ(static_cast<TNameToken*>(tokens.GetToken(3))->NameIndex, 3);
}

// A table's range A1:C10 following rows of the whole sheet.
TEST(RangeManipulator, TableRangeFollowsRows) {
  // Count repeats the Inserted block, as in the formula cases: a one-row block with 3 adds three
  // rows, and -1 deletes the block.
  struct TCase {
    const char* What;
    TXlsCellRange Inserted;
    int Count;
    TXlsCellRange Expected;
  };
  // Inserting at the table's last row still makes it grow, while inserting one row further down
  // does not. Deleting rows 1 to 2 keeps the top at row 1 and shortens the table to 8 rows;
  // deleting 9 to 11 takes away just the two rows that overlap it.
  const std::vector<TCase> cases = {
      {"rows 5-7 inserted", WholeRows(5, 7), 1, Cells(1, 1, 13, 3)},
      {"rows 10-12 inserted at the last row", WholeRows(10, 12), 1, Cells(1, 1, 13, 3)},
      {"three 1-row copies at the last row", WholeRows(10, 10), 3, Cells(1, 1, 13, 3)},
      {"rows inserted below", WholeRows(11, 12), 1, Cells(1, 1, 10, 3)},
      {"rows 3-5 deleted", WholeRows(3, 5), -1, Cells(1, 1, 7, 3)},
      {"rows 1-2 deleted", WholeRows(1, 2), -1, Cells(1, 1, 8, 3)},
      {"rows 9-11 deleted over the last row", WholeRows(9, 11), -1, Cells(1, 1, 8, 3)},
      {"rows inserted in other columns", Cells(5, 4, 7, 6), 1, Cells(1, 1, 10, 3)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Set up again for every case, since the call below changes the range in place.
    TXlsCellRange range = Cells(1, 1, 10, 3);
    TRangeManipulator::ArrangeInsertRange(range, c.Inserted, c.Count, 0, 0);
    EXPECT_EQ(range, c.Expected);
  }
}

TEST(RangeManipulator, ColumnsAndTheGridsEdges) {
  const std::int32_t maxRow = TTbnConsts::Max_Rows();
  const std::int32_t maxCol = TTbnConsts::Max_Columns();
  TXlsCellRange columns = Cells(1, 2, 10, 4);
  // Inserts the two columns A:B over all rows, so B1:D10 moves two columns right to D1:F10.
  TRangeManipulator::ArrangeInsertRange(columns, TXlsCellRange::Create(0, 0, maxRow, 1), 0, 1, 0);
  EXPECT_EQ(columns, Cells(1, 4, 10, 6));
  // A range reaching the last row keeps it while rows go in.
  TXlsCellRange toEnd = TXlsCellRange::Create(5, 0, maxRow, 2);
  // Only the top moves, from index 5 to 7. The bottom is already the last row and stays there
  // instead of running off the grid.
  TRangeManipulator::ArrangeInsertRange(toEnd, WholeRows(1, 2), 1, 0, 0);
  EXPECT_EQ(toEnd, TXlsCellRange::Create(7, 0, maxRow, 2));
  // A top pushed past the grid.
  auto raised = [](TXlsCellRange range, const TXlsCellRange& inserted, int rows, int cols) {
    // Returns the error code, or -1 when nothing was thrown. The range is taken by value so that
    // the callers can pass temporaries to a function that modifies its argument.
    try {
      TRangeManipulator::ArrangeInsertRange(range, inserted, rows, cols, 0);
    } catch (const ETabulonXlsAdapterException& e) {
      return e.ErrorCode();
    }
    return -1;
  };
  // The top at maxRow - 1 would move three rows down, past the last one. Rows and columns report
  // different codes, 49 and 50.
  EXPECT_EQ(raised(TXlsCellRange::Create(maxRow - 1, 0, maxRow, 2), WholeRows(1, 3), 1, 0), 49);
  EXPECT_EQ(
      raised(TXlsCellRange::Create(0, maxCol - 1, 5, maxCol), TXlsCellRange::Create(0, 0, maxRow, 2), 0, 1),
      50);
  // A pivot table's location keeps a row below its first.
  TXlsCellRange pivot = Cells(5, 1, 8, 3);
  // All four rows of the range are deleted. The last argument, 1 here and 0 in the other calls, is
  // the number of rows kept below the first, which leaves rows 5 to 6.
  TRangeManipulator::ArrangeInsertRange(pivot, WholeRows(5, 8), -1, 0, 1);
  EXPECT_EQ(pivot, Cells(5, 1, 6, 3));
}

TEST(RangeManipulator, MovedRangeFollowsOnlyFromInsideTheBlock) {
  TXlsCellRange inside = Cells(2, 2, 3, 3);
  // The target is a 0-based cell. The block moves from (0, 0) to (10, 10), so B2:C3 shifts by ten
  // to rows 12 to 13 and columns 12 to 13.
  TRangeManipulator::ArrangeMoveRange(inside, Cells(1, 1, 5, 5), 10, 10);
  EXPECT_EQ(inside, Cells(12, 12, 13, 13));
  TXlsCellRange across = Cells(2, 2, 8, 3);
  // The range reaches row 8 but the block ends at row 5, so it is only partly inside and keeps its
  // place.
  TRangeManipulator::ArrangeMoveRange(across, Cells(1, 1, 5, 5), 10, 10);
  EXPECT_EQ(across, Cells(2, 2, 8, 3));
  TXlsCellRange offGrid = Cells(1, 1, 2, 2);
  // The block's first row would still fit on the last row of the grid, but the range's second row
  // would fall beyond it.
  EXPECT_THROW(TRangeManipulator::ArrangeMoveRange(offGrid, Cells(1, 1, 2, 2), TTbnConsts::Max_Rows(), 0),
               ETabulonXlsAdapterException);
}

}  // namespace tabulon::testing
