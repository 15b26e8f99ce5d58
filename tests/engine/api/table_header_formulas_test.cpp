// A formula written into a table's header cell, above all one that names that header's own column,
// is read, recalculated and saved without the column's name ever being read through the formula:
// such a header keeps the name the table holds. The .xlsx save refuses the header as not text.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/table_definition.h"
#include "engine/model/range_list.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"

namespace tabulon {
namespace {

using apitest::Bytes;

constexpr int kTableSheet = 2;

void AddTableOver(TXlsFile& x, const std::u16string& name, int top, int left, int bottom, int right) {
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = name;
  d->Range = TXlsCellRange::Create(top, left, bottom, right);
  d->HasHeaderRow = true;
  x.AddTable(*d);
}

// Sheet 2: "Tbl" over A1:C4 (Amount, Name, Number) and "Other" over E1:F4 (X, Y), with r*10+c
// below the headers. Sheet 1 reads Tbl[Amount] in A1; the name "Amounts" is Tbl[Amount].
void MakeBook(TXlsFile& x) {
  x.NewFile(2);
  x.Set_ActiveSheet(kTableSheet);
  const char16_t* headers[] = {u"Amount", u"Name", u"Number", nullptr, u"X", u"Y"};
  for (int c = 1; c <= 6; ++c) {
    if (headers[c - 1] == nullptr) continue;
    x.SetCellValue(1, c, std::u16string(headers[c - 1]), -1);
    for (int r = 2; r <= 4; ++r) x.SetCellValue(r, c, r * 10.0 + c, -1);
  }
  AddTableOver(x, u"Tbl", 1, 1, 4, 3);
  AddTableOver(x, u"Other", 1, 5, 4, 6);
  x.SetNamedRange(TXlsNamedRange::Create(u"Amounts", 0, 0, u"Tbl[Amount]"));
  x.Set_ActiveSheet(1);
  x.SetCellValue(1, 1, TFormula::Create(u"=SUM(Tbl[Amount])"), -1);
}

// A workbook of its own whose table "Tbl" has the same headers, and whose B7 sums its Amount.
void MakeOutsideBook(TXlsFile& x) {
  x.NewFile(1);
  const char16_t* headers[] = {u"Amount", u"Name", u"Number"};
  for (int c = 1; c <= 3; ++c) {
    x.SetCellValue(1, c, std::u16string(headers[c - 1]), -1);
    for (int r = 2; r <= 4; ++r) x.SetCellValue(r, c, 1.0, -1);
  }
  AddTableOver(x, u"Tbl", 1, 1, 4, 3);
  x.SetCellValue(7, 2, TFormula::Create(u"=SUM(Tbl[Amount])"), -1);
}

void WriteOnTableSheet(TXlsFile& x, int row, int col, const std::u16string& formula) {
  x.Set_ActiveSheet(kTableSheet);
  x.SetCellValue(row, col, TFormula::Create(formula), -1);
}

std::u16string FormulaText(TXlsFile& x, int sheet, int row, int col) {
  std::int32_t xf = -1;
  const TCellValue v = x.GetCellValue(sheet, row, col, xf);
  return v.IsFormula() ? v.AsFormula().Text : u"(not a formula)";
}

double Result(TXlsFile& x, int sheet, int row, int col) {
  std::int32_t xf = -1;
  const TCellValue v = x.GetCellValue(sheet, row, col, xf);
  if (!v.IsFormula()) return NAN;
  const TSingleFormulaValue r = v.AsFormula().Result;
  return r.IsNumber() ? r.AsNumber() : NAN;
}

struct THeaderCase {
  const char* name;
  std::function<void(TXlsFile& book, TXlsFile& outside)> write;
  // The formula text A1 of the table sheet reads, and its result once recalculated.
  std::u16string text;
  double value;
};

// Sum of Amount (A2:A4) in the book: 21 + 31 + 41.
constexpr double kAmountSum = 93;

const std::vector<THeaderCase>& Cases() {
  static const std::vector<THeaderCase> cases = {
      {"OwnColumn", [](TXlsFile& x, TXlsFile&) { WriteOnTableSheet(x, 1, 1, u"=SUM(Tbl[Amount])"); },
       u"=SUM(Tbl[Amount])", kAmountSum},
      {"HeaderItem",
       [](TXlsFile& x, TXlsFile&) { WriteOnTableSheet(x, 1, 1, u"=LEN(Tbl[[#Headers],[Amount]])"); },
       u"=LEN(Tbl[[#Headers],[Amount]])", NAN},
      {"CopiedFromAnotherSheet",
       [](TXlsFile& x, TXlsFile&) {
         x.Set_ActiveSheet(kTableSheet);
         x.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::NoneDown, 0, &x, 1);
       },
       u"=SUM(Tbl[Amount])", kAmountSum},
      {"CopiedFromAnOutsideWorkbook",
       [](TXlsFile& x, TXlsFile& outside) {
         x.Set_ActiveSheet(kTableSheet);
         x.InsertAndCopyRange(TXlsCellRange::Create(7, 2, 7, 2), 1, 1, 1, TTbnInsertMode::NoneDown, 0,
                              &outside, 1);
       },
       u"=SUM(Tbl[Amount])", kAmountSum},
      {"CycleOverTwoTables",
       [](TXlsFile& x, TXlsFile&) {
         WriteOnTableSheet(x, 1, 1, u"=COUNT(Other[X])");
         WriteOnTableSheet(x, 1, 5, u"=COUNT(Tbl[Amount])");
       },
       u"=COUNT(Other[X])", 3},
      {"DefinedNameInBetween", [](TXlsFile& x, TXlsFile&) { WriteOnTableSheet(x, 1, 1, u"=SUM(Amounts)"); },
       u"=SUM(Amounts)", kAmountSum},
      {"IndirectThroughTheName",
       [](TXlsFile& x, TXlsFile&) { WriteOnTableSheet(x, 1, 1, u"=SUM(INDIRECT(\"Amounts\"))"); },
       u"=SUM(INDIRECT(\"Amounts\"))", kAmountSum},
      // Control: the formula names another column of its table.
      {"AnotherColumn", [](TXlsFile& x, TXlsFile&) { WriteOnTableSheet(x, 1, 1, u"=SUM(Tbl[Name])"); },
       u"=SUM(Tbl[Name])", 96},
  };
  return cases;
}

class HeaderFormulas : public testing::TestWithParam<std::size_t> {};

TEST_P(HeaderFormulas, AreReadRecalculatedAndSavedWhileTheColumnKeepsItsName) {
  const THeaderCase& c = Cases()[GetParam()];
  TXlsFile x(true);
  MakeBook(x);
  TXlsFile outside(true);
  MakeOutsideBook(outside);
  c.write(x, outside);

  // Every cell of both tables' headers and bodies reads as value and as text.
  for (int r = 1; r <= 4; ++r) {
    for (int col = 1; col <= 6; ++col) {
      std::int32_t xf = -1;
      EXPECT_NO_THROW(x.GetCellValue(kTableSheet, r, col, xf)) << r << "," << col;
      EXPECT_NO_THROW(x.GetStringFromCell(kTableSheet, r, col)) << r << "," << col;
    }
  }
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(x, kTableSheet, 1, 1)), rtl::Utf16ToUtf8(c.text));
  // What else names the column still names it by the name the table holds.
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(x, 1, 1, 1)), "=SUM(Tbl[Amount])");
  EXPECT_EQ(rtl::Utf16ToUtf8(x.GetNamedRange(u"Amounts", 0).RangeFormula), "Tbl[Amount]");

  x.Recalc();
  if (std::isnan(c.value)) {
    EXPECT_TRUE(std::isnan(Result(x, kTableSheet, 1, 1)));
  } else {
    EXPECT_EQ(Result(x, kTableSheet, 1, 1), c.value);
  }
  EXPECT_EQ(Result(x, 1, 1, 1), kAmountSum);

  // The .xlsx save refuses the header as not text; the refusal changes nothing.
  std::string message;
  EXPECT_EQ(apitest::XlsErrorOf([&] { apitest::SaveToBytes(x, TFileFormats::Xlsx); }), 94);
  EXPECT_NE(apitest::MessageOf([&] { apitest::SaveToBytes(x, TFileFormats::Xlsx); }).find("\"A1\""),
            std::string::npos)
      << apitest::MessageOf([&] { apitest::SaveToBytes(x, TFileFormats::Xlsx); });
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(x, kTableSheet, 1, 1)), rtl::Utf16ToUtf8(c.text));

  // Setting the table again reads its headers as the .xlsx save does, and is refused the same way.
  x.Set_ActiveSheet(kTableSheet);
  EXPECT_EQ(apitest::XlsErrorOf([&] { x.SetTable(*x.GetTable(1)); }), 94);
  EXPECT_EQ(rtl::Utf16ToUtf8(x.GetTable(1)->ColumnFromPos(0).Name), "Amount");

  // The .xls save keeps the formulas' results.
  const Bytes xls = apitest::SaveToBytes(x, TFileFormats::Xls);
  TXlsFile back(true);
  auto stream = apitest::MemoryStream(xls);
  back.Open(*stream);
  EXPECT_EQ(back.Get_SheetCount(), 2);
  if (!std::isnan(c.value)) EXPECT_EQ(Result(back, kTableSheet, 1, 1), c.value);
  EXPECT_EQ(Result(back, 1, 1, 1), kAmountSum);

  // Range edits rewrite the references: a row above the tables and a column inside Tbl.
  x.Set_ActiveSheet(kTableSheet);
  x.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, TTbnConsts::Max_Columns() + 1), 1, 1, 1,
                       TTbnInsertMode::ShiftRowDown, kCopyModeNoContents);
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(x, kTableSheet, 2, 1)), rtl::Utf16ToUtf8(c.text));
  x.InsertAndCopyRange(TXlsCellRange::Create(1, 2, TTbnConsts::Max_Rows() + 1, 2), 1, 2, 1,
                       TTbnInsertMode::ShiftColRight, kCopyModeNoContents);
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(x, kTableSheet, 2, 1)), rtl::Utf16ToUtf8(c.text));
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(x, 1, 1, 1)), "=SUM(Tbl[Amount])");
  EXPECT_EQ(rtl::Utf16ToUtf8(x.GetNamedRange(u"Amounts", 0).RangeFormula), "Tbl[Amount]");
  x.Recalc();
  EXPECT_EQ(Result(x, 1, 1, 1), kAmountSum);
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderFormulas, testing::Range<std::size_t>(0, Cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::string(Cases()[info.param].name);
                         });

}  // namespace
}  // namespace tabulon
