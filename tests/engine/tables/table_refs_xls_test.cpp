// Formulas with table references saved as .xls, where the format has no such references: a table
// becomes its cells, on another sheet through the sheet's extern-sheet entry; a table of a sheet
// without one stays #REF! with a report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/warning_listener.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/tables/table_test_support.h"
#include "tests/support/process_slots.h"

namespace tabletest {
namespace {

// Sales in B, with a totals row: B1 header, B2:B4 data, B5 totals.
void FillSalesTable(TTableBook& book, std::int32_t sheet) {
  book.Row(1, 1, {u"Region", u"Sales"}, sheet);
  const double sales[] = {10, 20, 30};
  for (std::int32_t i = 0; i < 3; ++i) {
    book.Xls.SetCellValue(sheet, 2 + i, 1, TCellValue(std::u16string(u"R") + char16_t(u'1' + i)), -1);
    book.Xls.SetCellValue(sheet, 2 + i, 2, TCellValue(sales[i]), -1);
  }
  book.Xls.SetCellValue(sheet, 5, 2, TCellValue(99.0), -1);
}

TCellValue CellOf(TXlsFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) {
  std::int32_t XF = 0;
  return xls.GetCellValue(sheet, row, col, XF);
}

std::string FormulaText(TXlsFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) {
  const TCellValue v = CellOf(xls, sheet, row, col);
  return v.IsFormula() ? rtl::Utf16ToUtf8(v.AsFormula().Text) : "not a formula";
}

TEST(TableRefsInXls, ReferencesToTablesOfTheSheetAreWrittenAsTheTablesCells) {
  TTableBook book(3);
  FillSalesTable(book, 1);
  book.Add(u"Sales", Range(1, 1, 5, 2), true, true, 1);
  FillSalesTable(book, 2);
  book.Add(u"Other", Range(1, 1, 5, 2), true, true, 2);
  FillSalesTable(book, 3);
  book.Add(u"Third", Range(1, 1, 5, 2), true, true, 3);
  const struct {
    std::int32_t Row;
    std::int32_t Col;
    const char16_t* Formula;
    const char* ReadBack;
    double Value;
  } cases[] = {
      {2, 4, u"=SUM(Sales[Sales])", "=SUM($B$2:$B$4)", 60},
      {3, 4, u"=Sales[[#Totals],[Sales]]", "=$B$5:$B$5", 99},
      {4, 4, u"=SUM(Sales[#All])", "=SUM($A$1:$B$5)", 159},
      {5, 4, u"=SUM(Sales[[#Headers],[#Data],[Region]:[Sales]])", "=SUM($A$1:$B$4)", 60},
      // This row: the row of the cell, or the #REF! area outside the data rows. One cell is an
      // area too: an area's size does not depend on the row the formula is measured at.
      {3, 3, u"=Sales[@Sales]*2", "=$B$3:$B$3*2", 40},
      {7, 3, u"=Sales[@Sales]", "=#REF!", 0},
      // Another sheet's table through the entry Sheet2!A1 gives the globals; Sheet3 has none.
      {9, 3, u"=Sheet2!A1", "=Sheet2!A1", 0},
      {8, 3, u"=SUM(Other[Sales])+1", "=SUM(Sheet2!$B$2:$B$4)+1", 61},
      {10, 3, u"=SUM(Third[Sales])", "=SUM(#REF!)", 0},
  };
  for (const auto& c : cases)
    book.Xls.SetCellValue(1, c.Row, c.Col, TCellValue(TFormula::Create(c.Formula)), -1);
  book.Xls.Recalc();

  std::vector<std::u16string> reports;
  rtl::TMemoryStream saved;
  {
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
      if (const auto* left = dynamic_cast<const TXlsxContentLeftOutError*>(&e);
          left && left->Kind == u"the table references")
        reports.push_back(e.Message());
    });
    book.Xls.Save(saved, TFileFormats::Xls);
  }
  // Once per formula written, not again for measuring the sheet.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(u"\"Third\""), std::u16string::npos);

  saved.SetPosition(0);
  TXlsFile read;
  read.Open(saved);
  read.Recalc();
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.Formula));
    EXPECT_EQ(FormulaText(read, 1, c.Row, c.Col), c.ReadBack);
    if (c.Value != 0) {
      EXPECT_EQ(CellOf(read, 1, c.Row, c.Col).AsFormula().Result.AsNumber(), c.Value);
    }
  }
  // The cells of the table itself and of the other sheet read back as written.
  EXPECT_EQ(CellOf(read, 1, 4, 2).AsNumber(), 30);
  EXPECT_EQ(CellOf(read, 2, 5, 2).AsNumber(), 99);
  // The workbook saved keeps its references for the next save.
  EXPECT_EQ(FormulaText(book.Xls, 1, 2, 4), "=SUM(Sales[Sales])");
}

}  // namespace
}  // namespace tabletest
