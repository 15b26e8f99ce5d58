#include <gtest/gtest.h>

#include <typeinfo>

#include "engine/core/core_errors.h"
#include "engine/core/tbn_consts.h"
#include "tests/engine/formula/formula_workbook.h"

namespace tabulon::testing {
namespace {

using E = TTbnFormulaErrorValue;

class ReferenceTokens : public ::testing::Test {
 protected:
  ReferenceTokens() {
    for (int r = 1; r <= 6; ++r) xls.Set(1, r, 1, r * 10.0);  // A1:A6 = 10..60
    xls.Set(1, 1, 2, 7.0);                                    // B1
    xls.Set(2, 1, 1, 200.0);                                  // Sheet2!A1
    xls.Set(2, 3, 2, 230.0);                                  // Sheet2!B3
    xls.Set(4, 1, 1, 400.0);                                  // Sheet4!A1
    xls.SheetCount = 4;
    xls.ExternSheets[0] = {1, 1, u""};  // Sheet2
    xls.ExternSheets[1] = {1, 3, u""};  // Sheet2:Sheet4
    xls.ExternSheets[2] = {0, 0, u""};  // Sheet1
    xls.ExternSheets[3] = {0, 0, u"Other.xlsx"};
  }

  TFormulaValue Value(TTokenPtr token, int row = 0, int col = 0, int rowOffset = 0, int colOffset = 0) {
    auto list = List({TTok(std::move(token))});
    TWorkbookInfo context(&xls, 1, row, col, rowOffset, colOffset, false);
    auto state = TCalcState::Create();
    return list->EvaluateAll(context, *state, TCalcStack::Create());
  }
  TFormulaValue Reference(TTokenPtr token, int row = 0, int col = 0) {
    auto list = List({TTok(std::move(token))});
    TWorkbookInfo context(&xls, 1, row, col, 0, 0, false);
    auto state = TCalcState::Create();
    return list->EvaluateAllRef(context, *state, TCalcStack::Create());
  }

  TFormulaWorkbook xls;
};

TEST_F(ReferenceTokens, RelativeCoordinatesFollowTheContextOffsets) {
  EXPECT_EQ(Value(Ref(0, 0), 0, 0, 2, 0), TFormulaValue(30.0));
  EXPECT_EQ(Value(Ref(0, 0, true, true), 0, 0, 2, 0), TFormulaValue(10.0));
  EXPECT_EQ(Value(Ref(0, 0, false, false), 0, 0, 0, 1), TFormulaValue(7.0));
  // As a reference the resolved cell is handed on, 1-based.
  EXPECT_EQ(Reference(Ref(1, 0)).AsCellAddress(), (TAddressArray{TAddress::Create(&xls, 1, 2, 1)}));
}

TEST_F(ReferenceTokens, ErrorFormsAndCellsOutsideTheGridGiveRef) {
  auto error = MakeToken<TRefToken>(0x2A, 3, 4, false, false);
  auto* kept = static_cast<TRefToken*>(error.get());
  auto list = List({TTok(std::move(error))});
  EXPECT_EQ(EvalIn(xls, *list, 0, 0), Err(E::ErrRef));
  EXPECT_EQ(kept->Row, 3);
  EXPECT_EQ(kept->Col, 4);

  EXPECT_EQ(Value(Ref(0, 0), 0, 0, -1, 0), Err(E::ErrRef));
  EXPECT_EQ(Value(Ref(TTbnConsts::Max_Rows(), 0), 0, 0, 1, 0), Err(E::ErrRef));
  EXPECT_EQ(Reference(Area(0, 0, 2, TTbnConsts::Max_Columns() + 1)), Err(E::ErrRef));
  // A sheet the workbook does not have.
  auto onSheet9 = List({Ref(0, 0)});
  EXPECT_EQ(EvalIn(xls, *onSheet9, 0, 0, 9), Err(E::ErrRef));
}

TEST_F(ReferenceTokens, CreateInvalidRefIds) {
  const struct {
    TTokenPtr token;
    int expected;
  } cases[] = {
      {Ref(0, 0, false, false, 0x44), 0x4A},
      {Area(0, 0, 1, 1, 0x65), 0x6B},
      {MakeToken<TRefNToken>(0x2C, 0, 0, false, false, TGridSize::Current), 0x2A},
      {MakeToken<TAreaNToken>(0x4D, 0, 0, false, false, 1, 1, false, false, TGridSize::Current), 0x4B},
      {MakeToken<TRef3dToken>(0x5A, 0, 0, 0, false, false), 0x5C},
      {MakeToken<TArea3dToken>(0x3B, 0, 0, 0, false, false, 1, 1, false, false), 0x3D},
      {MakeToken<TArea3dNToken>(0x7B, 0, 0, 0, false, false, 1, 1, false, false, TGridSize::Current), 0x7D},
  };
  for (const auto& c : cases) {
    auto* ref = static_cast<TBaseRefToken*>(c.token.get());
    EXPECT_FALSE(ref->IsErr());
    ref->CreateInvalidRef();
    EXPECT_EQ(ref->GetId(), c.expected);
    EXPECT_TRUE(ref->IsErr());
    ref->CreateInvalidRef();
    EXPECT_EQ(ref->GetId(), c.expected) << "a second call changes nothing";
  }
}

TEST_F(ReferenceTokens, Wrapping) {
  EXPECT_EQ(TBaseRefToken::WrapRowSigned(40000, false, TGridSize::Rows64K), -25536);
  EXPECT_EQ(TBaseRefToken::WrapRowSigned(40000, true, TGridSize::Rows64K), 40000);
  EXPECT_EQ(TBaseRefToken::WrapRowSigned(-32769, false, TGridSize::Rows64K), 32767);
  EXPECT_EQ(TBaseRefToken::WrapColumnSigned(128, false, TGridSize::Rows64K), -128);
  EXPECT_EQ(TBaseRefToken::WrapRow(-1, TGridSize::Rows64K), 65535);
  EXPECT_EQ(TBaseRefToken::WrapRow(16384, TGridSize::Rows16K), 0);
  EXPECT_EQ(TBaseRefToken::WrapColumn(-1, TGridSize::Current), TTbnConsts::Max_Columns());
  // The N forms keep relative offsets inside half the grid they were read for.
  TRefNToken n(0x2C, 40000, 3, false, true, TGridSize::Rows64K);
  EXPECT_EQ(n.Row, -25536);
  EXPECT_EQ(n.Col, 3);
}

TEST_F(ReferenceTokens, NFormsResolveAgainstTheCalculatedCell) {
  // One row up and one column right of the formula's cell; B5 reads C4.
  xls.Set(1, 4, 3, 99.0);
  EXPECT_EQ(Value(RefN(-1, 1), 4, 1), TFormulaValue(99.0));
  // Offsets wrap around the grid: one row up from row 1 is the last row.
  EXPECT_EQ(Reference(RefN(-1, 0), 0, 0).AsCellAddress(),
            (TAddressArray{TAddress::Create(&xls, 1, TTbnConsts::MaxRowCount(), 1)}));
  // An absolute coordinate of an N form is a plain row.
  auto mixed = MakeToken<TRefNToken>(0x4C, 2, 0, true, false, TGridSize::Current);
  EXPECT_EQ(Value(std::move(mixed), 4, 0), TFormulaValue(30.0));
  // Context offsets move the relative coordinates too.
  EXPECT_EQ(Value(RefN(0, 0), 0, 0, 5, 0), TFormulaValue(60.0));
}

TEST_F(ReferenceTokens, UnShareMakesPlainReferences) {
  TRefNToken up(0x2C, -1, 5, false, true, TGridSize::Current);
  TTokenPtr plain = up.UnShare(0, 2, TGridSize::Rows64K);
  auto* ref = dynamic_cast<TRefToken*>(plain.get());
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(typeid(*ref), typeid(TRefToken));
  EXPECT_EQ(ref->GetId(), 0x24);
  EXPECT_EQ(ref->Row, 65535);
  EXPECT_EQ(ref->Col, 5);
  EXPECT_TRUE(ref->ColAbs);

  TAreaNToken area(0x6D, 1, -1, false, false, 3, 2, true, false, TGridSize::Current);
  TTokenPtr plainArea = area.UnShare(10, 10, TGridSize::Current);
  auto* a = static_cast<TAreaToken*>(plainArea.get());
  EXPECT_EQ(a->GetId(), 0x65);
  EXPECT_EQ(std::tuple(a->Row1, a->Col1, a->Row2, a->Col2), std::tuple(11, 9, 3, 12));

  // A reference already made #REF! keeps the error id.
  TRefNToken broken(0x4C, 0, 0, false, false, TGridSize::Current);
  broken.CreateInvalidRef();
  EXPECT_EQ(broken.UnShare(0, 0, TGridSize::Current)->GetId(), 0x4A);

  try {
    TRefToken(0x24, 0, 0, false, false).UnShare(0, 0, TGridSize::Current);
    ADD_FAILURE();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 0);
  }
}

TEST_F(ReferenceTokens, ListEditingOperations) {
  auto list = List({RefN(-1, 0), 2, TMulToken::Instance()});
  list->MoveTo(0);
  list->ArrangeRelativeRefs(3, 1, TGridSize::Current);
  auto* n = static_cast<TRefNToken*>(list->GetToken(0));
  EXPECT_EQ(std::pair(n->Row, n->Col), std::pair(2, 1));
  list->UnShare(4, 0, TGridSize::Current);
  EXPECT_EQ(typeid(*list->GetToken(0)), typeid(TRefToken));
  EXPECT_EQ(static_cast<TRefToken*>(list->GetToken(0))->Row, 6);
  xls.Set(1, 7, 2, 50.0);
  EXPECT_EQ(EvalIn(xls, *list, 0, 0), TFormulaValue(100.0)) << "B7 times 2";

  list->MoveTo(1);
  EXPECT_THROW(list->UnShare(0, 0, TGridSize::Current), std::bad_cast);
  EXPECT_THROW(list->ArrangeRelativeRefs(0, 0, TGridSize::Current), std::bad_cast);
  list->MoveTo(0);
  list->ConvertTokenToErrRef();
  EXPECT_EQ(list->GetToken(0)->GetId(), 0x2A);
  EXPECT_EQ(EvalIn(xls, *list, 0, 0), Err(E::ErrRef));
  list->MoveTo(3);
  EXPECT_THROW(list->ConvertTokenToErrRef(), rtl::EArgumentOutOfRangeException);
}

TEST_F(ReferenceTokens, ImplicitIntersectionAsFormulas) {
  // =A1:A3*2
  auto formula = [] { return List({Area(0, 0, 2, 0), 2, TMulToken::Instance()}); };
  auto inB2 = formula();
  EXPECT_EQ(EvalIn(xls, *inB2, 1, 1), TFormulaValue(40.0));
  auto inB5 = formula();
  EXPECT_EQ(EvalIn(xls, *inB5, 4, 1), Err(E::ErrValue));
  // In an array formula the whole column is multiplied.
  auto asArray = formula();
  const TFormulaValue column = EvalIn(xls, *asArray, 4, 1, 1, true);
  ASSERT_TRUE(column.IsArray());
  EXPECT_EQ(column.GetLength(0), 3);
  EXPECT_EQ(column.GetItems(2, 0), TSingleFormulaValue(60.0));
}

TEST_F(ReferenceTokens, AreaReferenceKeepsCornersAsStored) {
  EXPECT_EQ(Reference(Area(2, 1, 0, 0)).AsCellAddress(),
            (TAddressArray{TAddress::Create(&xls, 1, 3, 2), TAddress::Create(&xls, 1, 1, 1)}));
}

TEST_F(ReferenceTokens, ThreeDimensionalReferences) {
  // Sheet2:Sheet4!A1 as a reference: the same cell on the first and the last sheet.
  auto span = MakeToken<TRef3dToken>(0x3A, 1, 0, 0, false, false);
  EXPECT_EQ(Reference(std::move(span)).AsCellAddress(),
            (TAddressArray{TAddress::Create(&xls, 2, 1, 1), TAddress::Create(&xls, 4, 1, 1)}));
  // Sheet2!B3 as a value; a relative coordinate on another sheet does not follow the offsets.
  EXPECT_EQ(Value(MakeToken<TRef3dToken>(0x5A, 0, 2, 1, false, false), 0, 0, 5, 5), TFormulaValue(230.0));
  // On the context's own sheet it does.
  EXPECT_EQ(Value(MakeToken<TRef3dToken>(0x5A, 2, 0, 0, false, false), 0, 0, 2, 0), TFormulaValue(30.0));
  // An area over several sheets: first sheet with the first corner, last with the second.
  auto area = MakeToken<TArea3dToken>(0x3B, 1, 0, 0, false, false, 2, 1, false, false);
  EXPECT_EQ(Reference(std::move(area)).AsCellAddress(),
            (TAddressArray{TAddress::Create(&xls, 2, 1, 1), TAddress::Create(&xls, 4, 3, 2)}));
  // Implicit intersection has no single value over several sheets.
  EXPECT_EQ(Value(MakeToken<TRef3dToken>(0x5A, 1, 0, 0, false, false)), Err(E::ErrValue));
  // A 3-D N form resolves its offsets against the calculated cell.
  EXPECT_EQ(Value(MakeToken<TRef3dNToken>(0x5A, 0, -2, 1, false, false, TGridSize::Current), 4, 0),
            TFormulaValue(230.0));
  // Sheets outside the workbook.
  xls.SheetCount = 3;
  EXPECT_EQ(Value(MakeToken<TRef3dToken>(0x5A, 1, 0, 0, false, false)), Err(E::ErrRef));
}

TEST_F(ReferenceTokens, ReferencesIntoOtherWorkbooks) {
  // Not loaded: #N/A, reported once as a name failure with the book's name.
  EXPECT_EQ(Value(MakeToken<TRef3dToken>(0x5A, 3, 0, 0, false, false)), Err(E::ErrNA));
  ASSERT_EQ(xls.Unsupported.size(), 1u);
  EXPECT_EQ(xls.Unsupported[0], std::pair(4, std::u16string(u"Other.xlsx")));

  TFormulaWorkbook other;
  other.Set(1, 2, 1, 5.0);
  xls.Linked[u"Other.xlsx"] = &other;
  EXPECT_EQ(Value(MakeToken<TRef3dToken>(0x5A, 3, 1, 0, false, false), 7, 7, 3, 3), TFormulaValue(5.0));
  const TFormulaValue ref = Reference(MakeToken<TRef3dToken>(0x3A, 3, 1, 0, false, false));
  EXPECT_EQ(ref.AsCellAddress(), (TAddressArray{TAddress::Create(&other, u"Other.xlsx", 1, 2, 1)}));

  std::u16string book;
  int sheet1 = 0, sheet2 = 0;
  EXPECT_EQ(TBaseParsedToken::ParseExternSheet(xls, 1, book, sheet1, sheet2), kNoError);
  EXPECT_EQ(std::tuple(book, sheet1, sheet2), std::tuple(std::u16string(), 2, 4));
  EXPECT_EQ(TBaseParsedToken::ParseExternSheet(xls, 3, book, sheet1, sheet2), kNoError);
  EXPECT_EQ(book, u"Other.xlsx");
}

TEST_F(ReferenceTokens, SameAndClone) {
  TRef3dToken a(0x5A, 1, 2, 3, true, false);
  TRef3dToken b(0x5A, 2, 2, 3, true, false);
  EXPECT_TRUE(a.Same(&a));
  EXPECT_FALSE(a.Same(&b));
  TRefToken plain(0x5A, 2, 3, true, false);
  EXPECT_FALSE(plain.Same(&a));
  TTokenPtr copy = a.Clone();
  EXPECT_TRUE(copy->Same(&a));
  EXPECT_NE(copy.get(), &a);
  TAreaNToken n(0x2D, -3, 1, false, false, 4, 2, false, true, TGridSize::Current);
  TTokenPtr nCopy = n.Clone();
  EXPECT_EQ(typeid(*nCopy), typeid(TAreaNToken));
  EXPECT_TRUE(nCopy->Same(&n));
  EXPECT_EQ(n.SetId(0x4D, nullptr), &n);
  EXPECT_EQ(n.GetId(), 0x4D);
}

TEST_F(ReferenceTokens, DeletingRowsMovesAreas) {
  // Rows 5 to 7 deleted (0-based top 4, three rows).
  const TXlsCellRange deleted = TXlsCellRange::Create(4, 0, 6, TTbnConsts::Max_Columns());
  const int last = TTbnConsts::Max_Rows();
  const struct {
    int row1, row2;
    bool invalid;
    int newRow1, newRow2;
  } cases[] = {
      {0, 9, false, 0, 6},        // A1:A10 -> A1:A7
      {4, 5, true, 4, 5},         // A5:A6 -> #REF!
      {5, 19, false, 4, 16},      // A6:A20 -> A5:A17
      {0, last, false, 0, last},  // the whole column keeps reaching the last row
      {0, 2, false, 0, 2},        // above the deleted rows
      {10, 12, false, 7, 9},      // below them
      {2, 5, false, 2, 3},        // cut back to end just above the block
  };
  for (const auto& c : cases) {
    TAreaToken area(0x25, c.row1, 0, true, true, c.row2, 0, true, true);
    area.DeleteRowsArea(0, -1, deleted);
    EXPECT_EQ(area.IsErr(), c.invalid) << c.row1 << ":" << c.row2;
    if (!c.invalid) {
      EXPECT_EQ(std::pair(area.Row1, area.Row2), std::pair(c.newRow1, c.newRow2)) << c.row1;
    }
  }
  // A shared-formula area with a relative row is left to the caller.
  TAreaNToken relative(0x2D, 5, 0, false, true, 19, 0, true, true, TGridSize::Current);
  relative.DeleteRowsArea(0, -1, deleted);
  EXPECT_EQ(std::pair(relative.Row1, relative.Row2), std::pair(5, 19));
  // Columns C:D deleted from A1:F1 give A1:D1.
  TAreaToken cols(0x25, 0, 0, false, false, 0, 5, false, false);
  cols.DeleteColsArea(0, -1, TXlsCellRange::Create(0, 2, 0, 3));
  EXPECT_EQ(std::pair(cols.Col1, cols.Col2), std::pair(0, 3));
}

TEST_F(ReferenceTokens, IncRowColInvalidatesInsideTheRemovedBlockOrOutsideTheGrid) {
  TAreaToken area(0x25, 5, 0, false, false, 8, 0, false, false);
  area.IncRow2(10, -2, 100, true);
  EXPECT_EQ(area.Row2, 6);
  area.IncRow1(5, -2, 100, true);  // row 5 lies in the removed rows 5..6
  EXPECT_TRUE(area.IsErr());
  EXPECT_EQ(area.Row1, 5);
  TAreaToken edge(0x25, 1, 0, false, false, 8, 0, false, false);
  edge.IncCol2(0, 101, 100, false);
  EXPECT_TRUE(edge.IsErr());
  EXPECT_EQ(edge.Col2, 0);
}

}  // namespace
}  // namespace tabulon::testing
