// Recalculation and user-defined functions through the workbook object, and a saved binary
// workbook recalculated in full.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/workspace.h"
#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/xls_file_test_support.h"
#include "tests/engine/xls/hand_made_workbook.h"

namespace tabulon {
namespace {

// Answers a fixed number, so a test can tell which registration was called.
class TAnswer : public TUserDefinedFunction {
 public:
  TAnswer(std::u16string name, double answer) : TUserDefinedFunction(std::move(name)), answer_(answer) {}
  TFormulaValue Evaluate(const TUdfEventArgs&, std::span<const TFormulaValue>) override {
    return TFormulaValue(answer_);
  }

 private:
  double answer_;
};

double Called(TXlsFile& xls, const std::u16string& name) {
  const TUdfEventArgs args(&xls, 1, 1, 1);
  return xls.EvaluateUserDefinedFunction(name, args, {}).ToSingleValue().AsNumber();
}

class XlsFileRecalc : public ::testing::Test {
 protected:
  void SetUp() override { xls.NewFile(1); }
  rtl::FormatSettingsScope culture_{apitest::EnUs()};
  TXlsFile xls;
};

TEST_F(XlsFileRecalc, NothingPendingMeansNoCalculationButTheStackIsEmptied) {
  xls.SetCellValue(1, 1, 20.0, -1);
  xls.SetCellFromString(1, 2, u"=A1*2+2");
  EXPECT_TRUE(xls.Get_NeedsRecalc());
  xls.Set_NeedsRecalc(false);
  TCalcStack marker = TCalcStack::Create();
  xls.PushCalcState(nullptr, marker);
  xls.PushCalcState(reinterpret_cast<TCalcState*>(&marker), marker);
  ASSERT_NE(xls.CurrentCalcState().CalcState, nullptr);

  xls.Recalc(false);
  EXPECT_EQ(xls.CurrentCalcState().CalcState, nullptr);
  // The formula keeps the result a new formula is stored with.
  EXPECT_EQ(xls.RecalcCell(1, 1, 2, false).AsNumber(), 0);
  // A value that is no formula has no stored result either.
  EXPECT_TRUE(xls.RecalcCell(1, 1, 1, false).IsEmpty());

  xls.Recalc(true);
  EXPECT_EQ(xls.RecalcCell(1, 1, 2, false).AsNumber(), 42);
  EXPECT_FALSE(xls.Get_NeedsRecalc());
  EXPECT_FALSE(xls.Get_Recalculating());
}

TEST_F(XlsFileRecalc, APendingChangeIsCalculatedOnRequest) {
  xls.SetCellFromString(1, 1, u"=2^10");
  EXPECT_EQ(xls.RecalcCell(1, 1, 1, false).AsNumber(), 1024);
  xls.SetCellValue(2, 1, 5.0, -1);
  xls.SetCellFromString(3, 1, u"=A2+1");
  xls.Recalc(false);
  EXPECT_EQ(xls.RecalcCell(1, 3, 1, false).AsNumber(), 6);
}

TEST_F(XlsFileRecalc, FormulaTextsAreEvaluatedWithoutBeingStored) {
  xls.SetCellValue(1, 1, 2.0, -1);
  xls.SetCellValue(2, 1, 3.0, -1);
  xls.SetCellValue(3, 1, 5.0, -1);
  EXPECT_EQ(xls.RecalcExpression(u"=SUM(A1:A3)*2", false).AsNumber(), 20);
  EXPECT_EQ(xls.RecalcRelativeFormula(1, 5, 5, u"=A2^2").AsNumber(), 9);
  EXPECT_TRUE(xls.GetCellValue(5, 5).IsEmpty());

  const std::vector<TCellAddressRange> ranges = xls.RecalcRange(1, 1, 1, u"=A1:A2");
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].TopLeft().Row, 1);
  EXPECT_EQ(ranges[0].BottomRight().Row, 2);
  EXPECT_EQ(ranges[0].BottomRight().Col, 1);
  EXPECT_TRUE(xls.RecalcRange(1, 1, 1, u"=1+1").empty());

  EXPECT_EQ(xls.OffsetRelativeFormula(1, 3, 2, u"=A1+$A$1"), u"=B3+$A$1");
  try {
    xls.RecalcRange(2, 1, 1, u"=A1");
    FAIL() << "sheet 2 of 1";
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 34);
  }
}

// Spreadsheets write intersections whose second reference is absolute; typed, they are calculated
// and read back as typed. A1:C2 holds 1 to 6, row by row.
TEST_F(XlsFileRecalc, AnIntersectionWithAnAbsoluteSecondReferenceIsTypedAndCalculated) {
  for (std::int32_t k = 0; k < 6; ++k) xls.SetCellValue(1 + k / 3, 1 + k % 3, TCellValue(k + 1.0), -1);
  const struct {
    const char16_t* Formula;
    double Value;
  } cases[] = {
      {u"=SUM($A$1:$B$2 $B$1:$C$2)", 7},
      {u"=SUM($A$1:$C$1 $B:$B)", 2},
      {u"=SUM($A$1:$B$2 $B$1)", 2},
      {u"=SUM(A1:B2 $B1:C2)", 7},
      {u"=SUM(Sheet1!$A$1:$B$2 $B$1:$C$2)", 7},
      {u"=SUM($A$1:$B$2 Sheet1!$B$1:$C$2 $B$2)", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.Formula));
    ASSERT_NO_THROW(xls.SetCellValue(4, 1, TCellValue(TFormula::Create(c.Formula)), -1));
    xls.Recalc(true);
    const TCellValue v = xls.GetCellValue(4, 1);
    ASSERT_TRUE(v.IsFormula());
    EXPECT_EQ(rtl::Utf16ToUtf8(v.AsFormula().Text), rtl::Utf16ToUtf8(c.Formula));
    EXPECT_EQ(xls.RecalcCell(1, 4, 1, false).AsNumber(), c.Value);
  }
}

TEST_F(XlsFileRecalc, SubtotalsLeaveOutHiddenRowsWhenAsked) {
  xls.SetCellValue(1, 1, 1.0, -1);
  xls.SetCellValue(2, 1, 10.0, -1);
  xls.SetCellValue(3, 1, 100.0, -1);
  TSheet& sheet = *xls.Workbook().Sheets().Get_Item(0);
  sheet.SetRowHeight(1, 600);
  sheet.SetRowHidden(1, true);
  xls.SetCellFromString(1, 3, u"=SUBTOTAL(109,A1:A3)");
  xls.SetCellFromString(2, 3, u"=SUBTOTAL(9,A1:A3)");
  xls.Recalc();
  EXPECT_EQ(xls.RecalcCell(1, 1, 3, false).AsNumber(), 101);
  EXPECT_EQ(xls.RecalcCell(1, 2, 3, false).AsNumber(), 111);

  // The height the formula layer reads: 0 for the hidden row only when asked.
  EXPECT_EQ(xls.GetRowHeight(1, 2, true), 0);
  EXPECT_EQ(xls.GetRowHeight(1, 2, false), 600);
  EXPECT_GT(xls.GetRowHeight(1, 1, true), 0);
  std::int32_t code = 0;
  try {
    xls.GetRowHeight(0, 1, false);
  } catch (const ETabulonXlsAdapterException& e) {
    code = e.ErrorCode();
  }
  EXPECT_EQ(code, 34);
  code = 0;
  try {
    xls.GetRowHeight(1, 0, false);
  } catch (const ETabulonCoreException& e) {
    code = e.ErrorCode();
  }
  EXPECT_EQ(code, 3);
}

TEST_F(XlsFileRecalc, ADataTableIsListedFoundAgainAndCalculated) {
  // A1 is the input; B2 the formula; A3:A4 the values put in; B3:B4 the table.
  xls.SetCellValue(1, 1, 1.0, -1);
  xls.SetCellFromString(2, 2, u"=A1*10");
  xls.SetCellValue(3, 1, 2.0, -1);
  xls.SetCellValue(4, 1, 3.0, -1);
  xls.SetWhatIfTable(TXlsCellRange::Create(3, 2, 4, 2), TCellAddress(), TCellAddress::Create(1, 1));
  xls.Recalc();
  EXPECT_EQ(xls.RecalcCell(1, 3, 2, false).AsNumber(), 20);
  EXPECT_EQ(xls.RecalcCell(1, 4, 2, false).AsNumber(), 30);
  EXPECT_EQ(xls.RecalcCell(1, 2, 2, false).AsNumber(), 10);

  EXPECT_EQ(xls.GetWhatIfTableList(), std::vector<TCellAddress>{TCellAddress::Create(3, 2)});
  TCellAddress rowInput, colInput;
  EXPECT_EQ(xls.GetWhatIfTable(1, 3, 2, rowInput, colInput), TXlsCellRange::Create(3, 2, 4, 2));
  EXPECT_TRUE(rowInput.IsNull());
  EXPECT_EQ(colInput, TCellAddress::Create(1, 1));
  // Only the top-left cell answers.
  EXPECT_TRUE(xls.GetWhatIfTable(1, 4, 2, rowInput, colInput).IsNull());

  TXlsFile closed;
  try {
    closed.GetWhatIfTableList();
    FAIL() << "no workbook";
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 2);
  }
}

// A binary workbook with a one-input data table B2:B3 (values A2:A3 put into A1, formula B1 =A1*10,
// A1 holding 2), whose formula records carry reserved bytes as the spreadsheet writes them.
apitest::Bytes DataTableBook() {
  using xlstest::H;
  const auto formula = [](std::uint16_t row, std::uint16_t col, const char* value, const char* tokens) {
    apitest::Bytes body = xlstest::CellBody(row, col, 15, H(value));
    const apitest::Bytes rest = H("0000 fe0000c0"), rgce = H(tokens);
    body.insert(body.end(), rest.begin(), rest.end());
    body.push_back(static_cast<std::uint8_t>(rgce.size()));
    body.push_back(0);
    body.insert(body.end(), rgce.begin(), rgce.end());
    return std::pair<std::uint16_t, apitest::Bytes>{0x0006, body};
  };
  const xlstest::TRecords sheet = {
      {0x0809, H("00061000fe1ccd07c940000006010000")},
      {0x0200, H("00000000 03000000 0000 0200 0000")},
      {0x0203, xlstest::CellBody(0, 0, 15, H("0000000000000040"))},
      formula(0, 1, "0000000000003440", "24 0000 00c0 1e0a00 05"),
      {0x0203, xlstest::CellBody(1, 0, 15, H("0000000000001440"))},
      formula(1, 1, "0000000000004940", "02 0100 0100"),
      {0x0236, H("0100 0200 01 01 0000 0000 0000 0000 0000")},
      {0x0203, xlstest::CellBody(2, 0, 15, H("0000000000001840"))},
      formula(2, 1, "0000000000004e40", "02 0100 0100"),
      {0x023E, H("b60600000000400000000000000000000000")},
      {0x000A, {}},
  };
  return xlstest::OneSheetWorkbook(sheet);
}

TEST(XlsFileRecalcDataTables, RecalculatingAgainKeepsTheRepeatableSaveAndFollowsTheInputs) {
  rtl::FormatSettingsScope culture{apitest::EnUs()};
  TXlsFile xls(true);
  auto in = apitest::MemoryStream(DataTableBook());
  xls.Open(*in);
  std::vector<apitest::Bytes> saves;
  for (int i = 0; i < 3; ++i) {
    xls.Recalc();
    rtl::TMemoryStream out;
    xls.SaveForHashing(out, 0);
    saves.emplace_back(out.Bytes().begin(), out.Bytes().end());
  }
  EXPECT_TRUE(saves[1] == saves[0]) << "the second recalculation changed the save";
  EXPECT_TRUE(saves[2] == saves[0]) << "the third recalculation changed the save";

  // The formula the table evaluates gives its own result again once its input changes.
  xls.SetCellValue(1, 1, 9.0, -1);
  xls.Recalc();
  std::int32_t xf = -1;
  EXPECT_EQ(xls.GetCellValue(1, 2, xf).FormulaResult.AsNumber(), 90);
  EXPECT_EQ(xls.GetCellValue(2, 2, xf).FormulaResult.AsNumber(), 50);
  EXPECT_EQ(xls.GetCellValue(3, 2, xf).FormulaResult.AsNumber(), 60);
}

TEST(XlsFileWorkspace, AMemberRecalculatesTheWholeWorkspaceAndFindsTheOthers) {
  rtl::FormatSettingsScope culture{apitest::EnUs()};
  TXlsFile first;
  TXlsFile second;
  first.NewFile(1);
  second.NewFile(1);
  first.SetCellFromString(1, 1, u"=6*7");
  second.SetCellFromString(1, 1, u"=SUM(1,2)");
  TWorkspace workspace;
  workspace.Add(u"first.xlsx", &first);
  workspace.Add(u"second.xlsx", &second);
  first.Recalc(false);
  EXPECT_EQ(first.RecalcCell(1, 1, 1, false).AsNumber(), 42);
  EXPECT_EQ(second.RecalcCell(1, 1, 1, false).AsNumber(), 3);
  EXPECT_FALSE(second.Get_Recalculating());
  EXPECT_EQ(first.GetSupportingFile(u"/some/folder/second.xlsx"), &second);
  TXlsFile alone;
  EXPECT_EQ(alone.GetSupportingFile(u"second.xlsx"), nullptr);
}

TEST(XlsFileUdf, AnUnknownNameGivesNameError) {
  TXlsFile xls;
  const TUdfEventArgs args(&xls, 1, 1, 1);
  const TFormulaValue v = xls.EvaluateUserDefinedFunction(u"NOSUCHFUNCTION", args, {});
  EXPECT_EQ(v.ToSingleValue().AsError(), TTbnFormulaErrorValue::ErrName);
  EXPECT_FALSE(xls.IsDefinedFunction(u"NOSUCHFUNCTION"));
}

TEST(XlsFileUdf, TheWorkbooksOwnWinsOverTheProcesssAndABuiltInAddInOverBoth) {
  using Scope = TXlsFile::TUserDefinedFunctionScope;
  const auto internal = TUserDefinedFunctionLocation::Internal;
  TXlsFile xls;
  TXlsFile other;
  xls.AddUserDefinedFunction(Scope::Global, internal, std::make_unique<TAnswer>(u"MYUDFTEST", 1));
  EXPECT_EQ(Called(xls, u"MYUDFTEST"), 1);
  EXPECT_EQ(Called(other, u"myudftest"), 1);
  xls.AddUserDefinedFunction(Scope::Local, internal, std::make_unique<TAnswer>(u"MYUDFTEST", 2));
  EXPECT_EQ(Called(xls, u"MYUDFTEST"), 2);
  EXPECT_EQ(Called(other, u"MYUDFTEST"), 1);

  xls.AddUserDefinedFunction(Scope::Local, internal, std::make_unique<TAnswer>(u"EOMONTH", 3));
  xls.AddUserDefinedFunction(Scope::Global, internal, std::make_unique<TAnswer>(u"EOMONTH", 4));
  ASSERT_NE(xls.GetUserDefinedFunction(u"EOMONTH"), nullptr);
  EXPECT_EQ(dynamic_cast<TAnswer*>(xls.GetUserDefinedFunction(u"EOMONTH")), nullptr);

  EXPECT_TRUE(xls.RemoveUserDefinedFunction(u"MYUDFTEST"));
  EXPECT_EQ(Called(xls, u"MYUDFTEST"), 1);
  EXPECT_TRUE(xls.RemoveUserDefinedFunction(Scope::Global, u"MYUDFTEST"));
  EXPECT_FALSE(xls.IsDefinedFunction(u"MYUDFTEST"));
  EXPECT_TRUE(xls.RemoveUserDefinedFunction(Scope::Global, u"EOMONTH"));
}

TEST(XlsFileRecalcClosed, SubtotalsNeedAnOpenWorkbook) {
  TXlsFile xls;
  const std::int32_t summary[] = {2};
  try {
    xls.Subtotal(TXlsCellRange::Null(), 1, 9, summary, u"Grand Total");
    FAIL() << "no error";
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 2);
  }
}

TEST(XlsFileRecalcClosed, RecalculatingNeedsAnOpenWorkbook) {
  TXlsFile xls;
  try {
    xls.Recalc(true);
    FAIL() << "no error";
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 2);
  }
  EXPECT_FALSE(xls.Get_Recalculating());
}

TEST_F(XlsFileRecalc, PrecisionAsDisplayedRoundsResultsToTheFormatTheCellShows) {
  xls.Set_OptionsPrecisionAsDisplayed(true);
  TTbnFormat oneDecimal = xls.GetFormat(0);
  oneDecimal.Format = u"0.0";
  xls.SetCellFromString(1, 1, u"=1/3");
  xls.SetCellFromString(2, 1, u"=1/3");
  xls.SetCellFormat(1, 1, xls.AddFormat(oneDecimal));
  xls.Recalc();
  EXPECT_DOUBLE_EQ(xls.GetCellValue(1, 1).AsFormula().Result.AsNumber(), 0.3);
  EXPECT_DOUBLE_EQ(xls.GetCellValue(2, 1).AsFormula().Result.AsNumber(), 1.0 / 3);
}

// A FORMULA record at the 0-based cell: the stored result, flags, then the tokens.
std::pair<std::uint16_t, apitest::Bytes> FormulaRecord(std::uint16_t row, std::uint16_t col,
                                                       const char* value, const char* tokens,
                                                       const char* flags = "0000") {
  using xlstest::H;
  apitest::Bytes body = xlstest::CellBody(row, col, 15, H(value));
  const apitest::Bytes rest = H(flags), rgce = H(tokens);
  body.insert(body.end(), rest.begin(), rest.end());
  body.insert(body.end(), 4, 0);
  body.push_back(static_cast<std::uint8_t>(rgce.size()));
  body.push_back(0);
  body.insert(body.end(), rgce.begin(), rgce.end());
  return {0x0006, body};
}

// The row of a workbook the spreadsheet saved: L7 a number, M7 and N7 texts, H12 a number, J1392 a
// text under an empty J1391, and formulas with the results it stored. T's areas are in the
// reference class, as it writes them; N's is in the value class, as LEN's.
apitest::Bytes SavedTAndNRow() {
  using xlstest::H;
  const auto label = [](std::uint16_t row, std::uint16_t col, const std::string& text) {
    apitest::Bytes rest = {static_cast<std::uint8_t>(text.size()), 0, 0};
    rest.insert(rest.end(), text.begin(), text.end());
    return std::pair<std::uint16_t, apitest::Bytes>{0x0204, xlstest::CellBody(row, col, 15, rest)};
  };
  const auto formula = [](std::uint16_t row, std::uint16_t col, const char* value, const char* tokens) {
    return FormulaRecord(row, col, value, tokens);
  };
  const char* emptyText = "030000000000ffff";
  return xlstest::OneSheetWorkbook({
      {0x0809, H("00061000fe1ccd07c940000006010000")},
      {0x0200, H("06000000 70050000 0700 0f00 0000")},
      {0x0203, xlstest::CellBody(6, 11, 15, H("0000000000001440"))},
      label(6, 12, "alphanum"),
      label(6, 13, "blanksIncl"),
      formula(7, 13, emptyText, "25 0600 0600 0bc0 0dc0 41 8200"),
      formula(8, 13, "0000000000001440", "45 0600 0600 0bc0 0dc0 41 8300"),
      formula(9, 13, "0000000000002440", "45 0600 0600 0bc0 0dc0 41 2000"),
      {0x0203, xlstest::CellBody(11, 7, 15, H("0000000000000840"))},
      formula(11, 12, emptyText, "25 0b00 0b00 07c0 09c0 41 8200"),
      label(1391, 9, "non-numeric"),
      formula(1391, 14, emptyText, "25 6e05 7005 09c0 09c0 41 8200"),
      {0x023E, H("b60600000000400000000000000000000000")},
      {0x000A, {}},
  });
}

std::string ShownResult(const TCellValue& v) {
  if (v.IsError()) return "e:" + std::to_string(static_cast<int>(v.AsError()));
  if (v.IsNumber()) return std::to_string(static_cast<int>(v.AsNumber()));
  if (v.IsString()) return "s:" + rtl::Utf16ToUtf8(v.AsPlainString());
  return v.IsEmpty() ? "(empty)" : "other";
}

// T and N take a reference: a full recalculation of the saved row keeps the results the
// spreadsheet stored, the top-left cells of the ranges, where an intersection would take N7 or
// J1392; LEN, whose argument is a value, still meets N7. A multi-cell array formula gives every
// cell the top-left cell too, as it always did.
TEST(XlsFileRecalcReferenceArguments, TAndNKeepTheTopLeftCellsTheSpreadsheetStored) {
  TXlsFile xls(true);
  auto in = apitest::MemoryStream(SavedTAndNRow());
  xls.Open(*in);
  TFormula spread = TFormula::Create(u"{=T(L7:N7)}");
  spread.Span = TFormulaSpan::Create(1, 3, true);
  xls.SetCellValue(20, 13, TCellValue(spread), -1);
  xls.Recalc(true);
  const struct {
    const char* Cell;
    std::int32_t Row, Col;
    const char* Value;
  } cases[] = {
      {"N8 =T(L7:N7)", 8, 14, "s:"},
      {"N9 =N(L7:N7)", 9, 14, "5"},
      {"N10 =LEN(L7:N7)", 10, 14, "10"},
      {"M12 =T(H12:J12)", 12, 13, "s:"},
      {"O1392 =T(J1391:J1393)", 1392, 15, "s:"},
      {"M20 {=T(L7:N7)}", 20, 13, "s:"},
      {"N20 {=T(L7:N7)}", 20, 14, "s:"},
      {"O20 {=T(L7:N7)}", 20, 15, "s:"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShownResult(xls.RecalcCell(1, c.Row, c.Col, false)), c.Value) << c.Cell;
}

// Sheets A and B hold 1, 0 / 0, 1 and 2, 3 / 5, 4 in B2:C3, named A and B as A!$B$2:$C$3 and
// B!$B$2:$C$3; sheet C holds =A+B in B2:C3 with the results the spreadsheet stored, row 2 as
// formulas of their own and row 3 as one shared formula, as it saves them.
apitest::Bytes TwoNamedBlocks() {
  using xlstest::H;
  const auto sheet = [](const char* b2, const char* c2, const char* b3, const char* c3) {
    xlstest::TRecords records = {{0x0809, H("00061000fe1ccd07c940000006010000")},
                                 {0x0200, H("01000000 03000000 0100 0300 0000")}};
    const char* values[] = {b2, c2, b3, c3};
    for (std::uint16_t k = 0; k < 4; ++k)
      records.push_back({0x0203, xlstest::CellBody(1 + k / 2, 1 + k % 2, 15, H(values[k]))});
    records.push_back({0x000A, {}});
    return records;
  };
  const char* zero = "0000000000000000";
  const char* one = "000000000000f03f";
  const char* three = "0000000000000840";
  const char* five = "0000000000001440";
  const char* aPlusB = "43 0100 0000 43 0200 0000 03";
  const char* sharedFromB3 = "01 0200 0100";
  xlstest::TRecords formulas = {
      {0x0809, H("00061000fe1ccd07c940000006010000")},
      {0x0200, H("01000000 03000000 0100 0300 0000")},
      FormulaRecord(1, 1, three, aPlusB),
      FormulaRecord(1, 2, three, aPlusB),
      FormulaRecord(2, 1, five, sharedFromB3, "0800"),
      {0x04BC, H("0200 0200 01 02 00 02 0b00 43 0100 0000 43 0200 0000 03")},
      FormulaRecord(2, 2, five, sharedFromB3, "0800"),
      {0x023E, H("b60600000000400000000000000000000000")},
      {0x000A, {}},
  };
  // Names A (41) and B (42): the block B2:C3, absolute, of the sheet behind their link.
  const auto name = [](const std::string& letter, const std::string& link) {
    const std::string body =
        "0000 00 01 0b00 0000 0000 00000000 00" + letter + "3b" + link + "0100 0200 0100 0200";
    return std::pair<std::uint16_t, apitest::Bytes>{0x0018, H(body.c_str())};
  };
  return xlstest::SmallWorkbook({{"A", sheet(one, zero, zero, one)},
                                 {"B", sheet("0000000000000040", three, five, "0000000000001040")},
                                 {"C", formulas}},
                                {{0x01AE, H("0300 0104")},
                                 {0x0017, H("0200 0000 0000 0000 0000 0100 0100")},
                                 name("41", "0000"),
                                 name("42", "0100")});
}

// An ordinary formula reading a range of several rows and columns takes the cell its own row and
// column cross, whether the range is typed or named and on whichever sheet it stands. A formula
// outside the range's rows or columns, a range over several sheets and a union have no such cell;
// an array formula, and N, which takes a reference, read the range as they did.
TEST(XlsFileRecalcImplicitIntersection, ARangeOfRowsAndColumnsGivesTheCellInTheFormulasRowAndColumn) {
  rtl::FormatSettingsScope culture{apitest::EnUs()};
  TXlsFile xls(true);
  auto in = apitest::MemoryStream(TwoNamedBlocks());
  xls.Open(*in);
  ASSERT_EQ(xls.Get_SheetCount(), 3);
  xls.Recalc(true);
  const char* cells[] = {"B2", "C2", "B3", "C3"};
  const char* fromFile[] = {"3", "3", "5", "5"};
  for (std::int32_t k = 0; k < 4; ++k)
    EXPECT_EQ(ShownResult(xls.RecalcCell(3, 2 + k / 2, 2 + k % 2, false)), fromFile[k]) << cells[k];

  const std::string valueError = "e:" + std::to_string(static_cast<int>(TTbnFormulaErrorValue::ErrValue));
  const struct {
    const char* Cell;
    std::int32_t Row, Col;
    const char16_t* Formula;
    std::string Value;
  } cases[] = {
      {"B2", 2, 2, u"=A+B", "3"},
      {"C2", 2, 3, u"=A+B", "3"},
      {"B3", 3, 2, u"=A+B", "5"},
      {"C3", 3, 3, u"=A+B", "5"},
      {"B2", 2, 2, u"=A!$B$2:$C$3*10", "10"},
      {"C2", 2, 3, u"=A!$B$2:$C$3*10", "0"},
      {"C2", 2, 3, u"=B!B2:C3+0", "3"},
      {"B3", 3, 2, u"=B!B2:C3+0", "5"},
      // Outside the rows, outside the columns.
      {"C1", 1, 3, u"=A+B", valueError},
      {"B4", 4, 2, u"=A!$B$2:$C$3*10", valueError},
      {"A3", 3, 1, u"=B!B2:C3+0", valueError},
      {"D2", 2, 4, u"=A+B", valueError},
      // Over two sheets; a union.
      {"C3", 3, 3, u"=A:B!$B$2:$C$3*1", valueError},
      {"C3", 3, 3, u"=(B!$B$2:$C$3,B!$B$2)*1", valueError},
      // The top-left cell for N; the first element of the array for an array formula.
      {"C3", 3, 3, u"=N(B)", "2"},
      {"C3", 3, 3, u"{=A+B}", "3"},
  };
  for (const auto& c : cases) {
    xls.SetCellValue(3, c.Row, c.Col, TCellValue(TFormula::Create(c.Formula)), -1);
    xls.Recalc(true);
    EXPECT_EQ(ShownResult(xls.RecalcCell(3, c.Row, c.Col, false)), c.Value)
        << c.Cell << " " << rtl::Utf16ToUtf8(c.Formula);
  }
  // On the range's own sheet, a formula evaluated at C3 without being stored there.
  EXPECT_EQ(ShownResult(xls.RecalcRelativeFormula(2, 3, 3, u"=$B$2:$C$3*1")), "4");
}

}  // namespace
}  // namespace tabulon
