// Functions over whole columns of a sheet whose rows are far apart, the last on the grid's last
// row: each answers as a walk over every row would, also where a value range reads rows its
// criteria range has no cells in, and again after the sheet is saved as a package and reopened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tbn_consts.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace {

using namespace tabulon;

// Data: A1:A3 1, 2, 3 beside B1:B3 10, 20, 30; B50 500 alone; A100 "x" beside B100 1,000; A and B
// of the last row 7 and 70,000; D1 -100 and D of the last row 110.
void FillData(TXlsFile& xls) {
  const std::int32_t last = TTbnConsts::Max_Rows() + 1;
  for (int r = 1; r <= 3; ++r) {
    xls.SetCellValue(r, 1, static_cast<double>(r), -1);
    xls.SetCellValue(r, 2, r * 10.0, -1);
  }
  xls.SetCellValue(50, 2, 500.0, -1);
  xls.SetCellValue(100, 1, std::u16string(u"x"), -1);
  xls.SetCellValue(100, 2, 1000.0, -1);
  xls.SetCellValue(last, 1, 7.0, -1);
  xls.SetCellValue(last, 2, 70000.0, -1);
  xls.SetCellValue(1, 4, -100.0, -1);
  xls.SetCellValue(last, 4, 110.0, -1);
}

struct TCase {
  const char16_t* Formula;
  double Value;
};

TEST(WholeColumnWalks, FunctionsOverRowsFarApartAnswerAsEveryRowWereRead) {
  const std::vector<TCase> cases = {
      {u"=SUMIF(Data!A:A,\">0\",Data!B:B)", 70060},
      // Missing criteria cells select their value cells: B50 only.
      {u"=SUMIF(Data!A:A,\"\",Data!B:B)", 500},
      // Value cells one row below criteria rows that hold nothing: B50, B100 and the last row's.
      {u"=SUMIF(Data!A1:A1048575,\"\",Data!B2:B1048576)", 71500},
      {u"=COUNTIF(Data!A:A,\"\")", 1048571},
      {u"=COUNTIFS(Data!A:A,\"\",Data!B:B,\"\")", 1048570},
      {u"=SUMIFS(Data!B:B,Data!A:A,\"\")", 500},
      {u"=SUMIFS(Data!B2:B1048576,Data!A1:A1048575,\"\")", 71500},
      {u"=AVERAGEIFS(Data!B:B,Data!A:A,\">=2\")", 23350},
      {u"=MAXIFS(Data!B:B,Data!A:A,\"<>x\")", 70000},
      {u"=MINIFS(Data!B2:B1048576,Data!A1:A1048575,\"\")", 500},
      {u"=SUM(Data!A:A)", 13},
      {u"=COUNT(Data!A:B)", 10},
      {u"=COUNTA(Data!A:A)", 5},
      {u"=MAX(Data!B:B)", 70000},
      {u"=IF(AND(Data!A:A),1,0)", 1},
      {u"=IRR(Data!D:D)", 0.1},
  };
  TXlsFile xls(true);
  xls.NewFile(2);
  xls.Set_ActiveSheet(1);
  xls.Set_SheetName(u"Data");
  FillData(xls);
  xls.Set_ActiveSheet(2);
  for (std::size_t i = 0; i < cases.size(); ++i)
    xls.SetCellValue(static_cast<std::int32_t>(i) + 1, 1, TFormula::Create(cases[i].Formula), -1);
  const auto expectAll = [&](TXlsFile& book, const char* where) {
    SCOPED_TRACE(where);
    book.Recalc(true);
    book.Set_ActiveSheet(2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const TCellValue cell = book.GetCellValue(static_cast<std::int32_t>(i) + 1, 1);
      ASSERT_TRUE(cell.IsFormula());
      const TCellValue value = TCellValue::FromFormulaValue(cell.FormulaResult);
      ASSERT_TRUE(value.IsNumber()) << rtl::Utf16ToUtf8(cases[i].Formula);
      EXPECT_NEAR(value.NumberValue, cases[i].Value, 1e-9) << rtl::Utf16ToUtf8(cases[i].Formula);
    }
  };
  expectAll(xls, "the workbook");
  rtl::TMemoryStream saved;
  xls.Save(saved, TFileFormats::Xlsx);
  saved.SetPosition(0);
  TXlsFile again(true);
  again.Open(saved, TFileFormats::Xlsx, u',', 1, 1, {});
  expectAll(again, "the package reopened");
}

}  // namespace
