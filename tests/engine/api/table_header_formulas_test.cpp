// A formula written into a table's header cell, above all one that names that header's own column,
// is read, recalculated and saved without the column's name ever being read through the formula:
// such a header keeps the name the column showed before it. The .xlsx save refuses the header as not
// text, before it changes anything; an open that finds such a header says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/object_records.h"
#include "engine/core/table_definition.h"
#include "engine/core/warning_listener.h"
#include "engine/model/range_list.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/support/process_slots.h"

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

// ---------------------------------------------------------------- a renamed header taking a formula

// The names the table sheet's tables hold, "Tbl: Amount, Name, Number; Other: X, Y".
std::string StoredNames(TXlsFile& x) {
  const int active = x.Get_ActiveSheet();
  x.Set_ActiveSheet(kTableSheet);
  std::string names;
  for (int t = 1; t <= x.Get_TableCountInSheet(); ++t) {
    const std::shared_ptr<TTableDefinition> table = x.GetTable(t);
    names += (t > 1 ? "; " : "") + rtl::Utf16ToUtf8(table->Name) + ":";
    for (int c = 0; c < table->ColumnCount(); ++c)
      names += (c > 0 ? ", " : " ") + rtl::Utf16ToUtf8(table->ColumnFromPos(c).Name);
  }
  x.Set_ActiveSheet(active);
  return names;
}

// What names the column Amount: the formula of sheet 1's A1, the name "Amounts" and the validation of
// sheet 1's B1.
std::string WhatNamesAmount(TXlsFile& x) {
  const int active = x.Get_ActiveSheet();
  x.Set_ActiveSheet(1);
  const std::u16string rule = x.GetDataValidation(1, 2).FirstFormula;
  x.Set_ActiveSheet(active);
  return rtl::Utf16ToUtf8(FormulaText(x, 1, 1, 1) + u" | " + x.GetNamedRange(u"Amounts", 0).RangeFormula +
                          u" | " + rule);
}

void AddRuleNamingAmount(TXlsFile& x) {
  x.Set_ActiveSheet(1);
  TDataValidationInfo rule;
  rule.ValidationType = TDataValidationDataType::Custom;
  rule.FirstFormula = u"=COUNT(Tbl[Amount])>0";
  x.AddDataValidation(TXlsCellRange::Create(1, 2, 1, 2), rule);
}

TFormula ArrayOverTwoCells(const std::u16string& text) {
  TFormula f = TFormula::Create(text);
  f.Span = TFormulaSpan::Create(1, 2, true);
  return f;
}

struct TPathCase {
  const char* name;
  // Writes a formula into A1 of the table sheet, the header of Amount.
  std::function<void(TXlsFile& book, TXlsFile& outside)> write;
};

// Every way a formula reaches a cell, the paths the workbook object takes differing.
const std::vector<TPathCase>& Paths() {
  static const std::vector<TPathCase> paths = {
      {"Formula", [](TXlsFile& x, TXlsFile&) { WriteOnTableSheet(x, 1, 1, u"=SUM(Tbl[Name])"); }},
      {"FormulaNamingItsOwnColumn",
       [](TXlsFile& x, TXlsFile&) { WriteOnTableSheet(x, 1, 1, u"=COUNT(Tbl[Amount2])"); }},
      {"Tokens",
       [](TXlsFile& x, TXlsFile&) { x.SetFormulaTokens(kTableSheet, 1, 1, *x.GetFormulaTokens(1, 1, 1)); }},
      {"TextTurnedIntoAFormula",
       [](TXlsFile& x, TXlsFile&) {
         x.Set_ActiveSheet(kTableSheet);
         x.SetCellFromString(1, 1, TRichString(u"=SUM(Tbl[Name])"), -1, {});
       }},
      {"ArrayFormula",
       [](TXlsFile& x, TXlsFile&) {
         TFormula f = TFormula::Create(u"{=LEN(\"abc\")}");
         f.Span = TFormulaSpan::Create(1, 1, true);
         x.SetCellValue(kTableSheet, 1, 1, TCellValue(f), -1);
       }},
      {"DataTable",
       [](TXlsFile& x, TXlsFile&) {
         x.Set_ActiveSheet(kTableSheet);
         x.SetWhatIfTable(TXlsCellRange::Create(1, 1, 1, 1), TCellAddress(), TCellAddress::Create(1, 8));
       }},
      {"CopiedOnItsSheet",
       [](TXlsFile& x, TXlsFile&) {
         WriteOnTableSheet(x, 1, 8, u"=1+1");
         x.InsertAndCopyRange(TXlsCellRange::Create(1, 8, 1, 8), 1, 1, 1, TTbnInsertMode::NoneDown);
       }},
      {"CopiedFromAnotherSheet",
       [](TXlsFile& x, TXlsFile&) {
         x.Set_ActiveSheet(kTableSheet);
         x.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::NoneRight, 0, &x,
                              1);
       }},
      {"CopiedFromAnOutsideWorkbook",
       [](TXlsFile& x, TXlsFile& outside) {
         x.Set_ActiveSheet(kTableSheet);
         x.InsertAndCopyRange(TXlsCellRange::Create(7, 2, 7, 2), 1, 1, 1, TTbnInsertMode::NoneDown, 0,
                              &outside, 1);
       }},
      {"OneCellCopied", [](TXlsFile& x, TXlsFile&) { x.CopyCell(&x, 1, kTableSheet, 1, 1, 1, 1, 0); }},
      {"TextPasted",
       [](TXlsFile& x, TXlsFile&) {
         x.Set_ActiveSheet(kTableSheet);
         x.PasteFromTextClipboardFormat(1, 1, u"=1+1", TTbnInsertMode::NoneDown);
       }},
      {"Replaced",
       [](TXlsFile& x, TXlsFile&) {
         x.Set_ActiveSheet(kTableSheet);
         x.Replace(TCellValue(u"Amount2"), TCellValue(u"=1+1"), TXlsCellRange::Create(1, 1, 1, 1), false,
                   false, true, {});
       }},
      {"TextImported",
       [](TXlsFile& x, TXlsFile&) {
         x.Set_ActiveSheet(kTableSheet);
         const std::string text = "=1+1";
         rtl::TMemoryStream stream;
         stream.Write(text.data(), static_cast<std::int32_t>(text.size()));
         stream.SetPosition(0);
         x.Import(stream, 1, 1, u'\t', {}, {}, nullptr, false);
       }},
  };
  return paths;
}

class RenamedHeaderTakingAFormula : public testing::TestWithParam<std::size_t> {};

TEST_P(RenamedHeaderTakingAFormula, KeepsTheNameItShowed) {
  const TPathCase& path = Paths()[GetParam()];
  TXlsFile x(true);
  MakeBook(x);
  AddRuleNamingAmount(x);
  TXlsFile outside(true);
  MakeOutsideBook(outside);
  x.SetCellValue(kTableSheet, 1, 1, std::u16string(u"Amount2"), -1);
  const std::string renamed = "=SUM(Tbl[Amount2]) | Tbl[Amount2] | =COUNT(Tbl[Amount2])>0";
  ASSERT_EQ(WhatNamesAmount(x), renamed);

  // Writes onto the header that are refused change no name: a formula that does not parse, a copy
  // of part of an array formula.
  EXPECT_NE(apitest::XlsErrorOf([&] { WriteOnTableSheet(x, 1, 1, u"=SUM(Tbl[Amount2]"); }), -1);
  x.SetCellValue(kTableSheet, 6, 8, TCellValue(ArrayOverTwoCells(u"{=1}")), -1);
  EXPECT_EQ(apitest::XlsErrorOf([&] {
              x.InsertAndCopyRange(TXlsCellRange::Create(6, 8, 6, 8), 1, 1, 1, TTbnInsertMode::NoneDown);
            }),
            69);
  EXPECT_EQ(StoredNames(x), "Tbl: Amount, Name, Number; Other: X, Y");

  path.write(x, outside);
  std::int32_t xf = -1;
  ASSERT_TRUE(x.GetCellValue(kTableSheet, 1, 1, xf).IsFormula());
  EXPECT_EQ(WhatNamesAmount(x), renamed);
  EXPECT_EQ(StoredNames(x).substr(0, 27), "Tbl: Amount2, Name, Number;");
  x.Recalc();
  EXPECT_EQ(Result(x, 1, 1, 1), kAmountSum);

  // A text in the header names the column again.
  x.SetCellValue(kTableSheet, 1, 1, std::u16string(u"Amount3"), -1);
  EXPECT_EQ(WhatNamesAmount(x), "=SUM(Tbl[Amount3]) | Tbl[Amount3] | =COUNT(Tbl[Amount3])>0");
}

INSTANTIATE_TEST_SUITE_P(Table, RenamedHeaderTakingAFormula, testing::Range<std::size_t>(0, Paths().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::string(Paths()[info.param].name);
                         });

// The control: a header never renamed keeps its name through a formula, as before.
TEST(HeaderTakingAFormula, KeepsTheNameItWasGiven) {
  TXlsFile x(true);
  MakeBook(x);
  AddRuleNamingAmount(x);
  WriteOnTableSheet(x, 1, 1, u"=SUM(Tbl[Name])");
  EXPECT_EQ(WhatNamesAmount(x), "=SUM(Tbl[Amount]) | Tbl[Amount] | =COUNT(Tbl[Amount])>0");
  EXPECT_EQ(StoredNames(x), "Tbl: Amount, Name, Number; Other: X, Y");
}

// A formula's tokens name its columns as its text does: by what the headers show now, not by the names
// it was written with, which may since name another column.
TEST(FormulaTokens, NameTheColumnsByWhatTheHeadersShowNow) {
  TXlsFile x(true);
  MakeBook(x);
  x.SetCellValue(kTableSheet, 1, 1, std::u16string(u"Name"), -1);
  x.SetCellValue(kTableSheet, 1, 2, std::u16string(u"Amount"), -1);
  ASSERT_EQ(rtl::Utf16ToUtf8(FormulaText(x, 1, 1, 1)), "=SUM(Tbl[Name])");
  x.SetFormulaTokens(1, 2, 1, *x.GetFormulaTokens(1, 1, 1));
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(x, 1, 2, 1)), "=SUM(Tbl[Name])");
  x.Recalc();
  EXPECT_EQ(Result(x, 1, 2, 1), kAmountSum);
}

// ---------------------------------------------------------------- refused saves

// What a refused save must leave as it was: the repeatable save (or what refuses it), and the sheets'
// names with the names each sheet's tables hold.
struct TBookState {
  std::string Saved;
  std::string Names;
};

TBookState StateOf(TXlsFile& x) {
  TBookState state;
  const int active = x.Get_ActiveSheet();
  x.Recalc();
  try {
    rtl::TMemoryStream saved;
    x.SaveForHashing(saved, 0);
    state.Saved = std::string(saved.Bytes().begin(), saved.Bytes().end());
  } catch (const rtl::Exception& e) {
    state.Saved = "refused: " + rtl::Utf16ToUtf8(e.Message());
  }
  for (int s = 1; s <= x.Get_SheetCount(); ++s) {
    x.Set_ActiveSheet(s);
    state.Names += (s > 1 ? " | " : "") + rtl::Utf16ToUtf8(x.Get_SheetName());
    for (int t = 1; t <= x.Get_TableCountInSheet(); ++t) {
      const std::shared_ptr<TTableDefinition> table = x.GetTable(t);
      for (int c = 0; c < table->ColumnCount(); ++c)
        state.Names += " " + rtl::Utf16ToUtf8(table->ColumnFromPos(c).Name);
    }
  }
  x.Set_ActiveSheet(active);
  return state;
}

void ReplaceAll(apitest::Bytes& bytes, const std::string& from, const std::string& to) {
  for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end()); at != bytes.end();
       at = std::search(at, bytes.end(), from.begin(), from.end()))
    at = std::copy(to.begin(), to.end(), at);
}

// The book read back from a binary save whose sheets' names were "QQQQQQ" and "WWWWWW" (the latter
// holding the tables), as characters a code page could not hold come out of older files: a package
// cannot hold "??????" and "?*????", so an .xlsx save renames them. Tables are not in binary files:
// they are added again.
void MakeBookWithInvalidSheetNames(TXlsFile& x) {
  TXlsFile made(true);
  MakeBook(made);
  made.Set_ActiveSheet(1);
  made.Set_SheetName(u"QQQQQQ");
  made.Set_ActiveSheet(kTableSheet);
  made.Set_SheetName(u"WWWWWW");
  apitest::Bytes bytes = apitest::SaveToBytes(made, TFileFormats::Xls);
  ReplaceAll(bytes, "QQQQQQ", "??????");
  ReplaceAll(bytes, "WWWWWW", "?*????");
  auto stream = apitest::MemoryStream(bytes);
  x.Open(*stream);
  x.Set_ActiveSheet(kTableSheet);
  AddTableOver(x, u"Tbl", 1, 1, 4, 3);
  AddTableOver(x, u"Other", 1, 5, 4, 6);
}

struct TRefusedSave {
  const char* name;
  std::function<void(TXlsFile& book)> make;
  int error;
};

const std::vector<TRefusedSave>& RefusedSaves() {
  static const std::vector<TRefusedSave> saves = {
      // Tbl's header is renamed; the next table's header refuses the save.
      {"HeaderFormulaOfALaterTable",
       [](TXlsFile& x) {
         MakeBook(x);
         x.SetCellValue(kTableSheet, 1, 2, std::u16string(u"Name2"), -1);
         WriteOnTableSheet(x, 1, 5, u"=1+1");
       },
       94},
      {"TwoHeadersAlike",
       [](TXlsFile& x) {
         MakeBook(x);
         x.SetCellValue(kTableSheet, 1, 2, std::u16string(u"Name2"), -1);
         x.SetCellValue(kTableSheet, 1, 6, std::u16string(u"x"), -1);
       },
       95},
      // A sheet after the tables' holds more page breaks than the save takes.
      {"TooManyPageBreaksLater",
       [](TXlsFile& x) {
         MakeBook(x);
         x.SetCellValue(kTableSheet, 1, 2, std::u16string(u"Name2"), -1);
         x.InsertAndCopySheets(1, kTableSheet + 1, 1);
         x.Set_ActiveSheet(kTableSheet + 1);
         for (int row = 2; row <= 1100; ++row) x.InsertHPageBreak(row);
         x.ErrorActions |= 1;
       },
       36},
      {"HeaderFormulaOnARenamedSheet",
       [](TXlsFile& x) {
         MakeBookWithInvalidSheetNames(x);
         WriteOnTableSheet(x, 1, 5, u"=1+1");
       },
       94},
      {"HiddenActiveSheetAndARenamedSheet",
       [](TXlsFile& x) {
         MakeBookWithInvalidSheetNames(x);
         for (int s = x.Get_SheetCount(); s >= 1; --s) {
           x.Set_ActiveSheet(s);
           x.Set_SheetVisible(TXlsSheetVisible::Hidden);
         }
       },
       41},
  };
  return saves;
}

class RefusedXlsxSave : public testing::TestWithParam<std::size_t> {};

TEST_P(RefusedXlsxSave, ChangesNothing) {
  const TRefusedSave& c = RefusedSaves()[GetParam()];
  TXlsFile x(true);
  c.make(x);
  const TBookState before = StateOf(x);
  EXPECT_EQ(apitest::XlsErrorOf([&] { apitest::SaveToBytes(x, TFileFormats::Xlsx); }), c.error);
  const TBookState after = StateOf(x);
  EXPECT_EQ(after.Names, before.Names);
  EXPECT_TRUE(after.Saved == before.Saved) << "the repeatable save differs";
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedXlsxSave, testing::Range<std::size_t>(0, RefusedSaves().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::string(RefusedSaves()[info.param].name);
                         });

// A table its header cells refuse takes no number from the workbook's tables.
TEST(RefusedTable, TakesNoNumber) {
  TXlsFile x(true);
  MakeBook(x);
  x.Set_ActiveSheet(kTableSheet);
  x.DeleteAllTablesInSheet();
  WriteOnTableSheet(x, 1, 1, u"=1+1");
  EXPECT_EQ(apitest::XlsErrorOf([&] { AddTableOver(x, u"Refused", 1, 1, 4, 3); }), 94);
  // The two tables deleted had the numbers 1 and 2.
  AddTableOver(x, u"Other", 1, 5, 4, 6);
  const apitest::Bytes saved = apitest::SaveToBytes(x, TFileFormats::Xlsx);
  const std::string part = apitest::PartText(saved, u"xl/tables/table1.xml");
  EXPECT_NE(part.find("id=\"3\" name=\"Other\""), std::string::npos) << part;
}

// ---------------------------------------------------------------- opening a package

// Collects the header-formula reports an open makes while it lives.
class THeaderReports {
 public:
  std::vector<std::string> Seen;

 private:
  const morvane::testing::TErrorHandlerScope listening_{[this](const TTabulonErrorInfo& e) {
    if (e.ErrorKind() != TabulonError::XlsxTableHeaderFormula) return;
    const auto& r = static_cast<const TXlsxTableHeaderFormulaError&>(e);
    Seen.push_back(rtl::Utf16ToUtf8(r.TableName + u" " + r.Cell) + " " + std::to_string(r.Count) + ": " +
                   rtl::Utf16ToUtf8(r.Message()));
  }};
};

// The package of the book, as another program writes it: the header cells A1 and C1 of Tbl and E1
// of Other hold formulas whose results are the headers' texts.
apitest::Bytes PackageWithHeaderFormulas() {
  TXlsFile x(true);
  MakeBook(x);
  x.Set_ActiveSheet(kTableSheet);
  x.Set_SheetName(u"Data");
  const auto formula = [](const std::string& cell, const std::string& text) {
    return "<c r=\"" + cell + "\" t=\"str\"><f>\"" + text + "\"&amp;\"\"</f><v>" + text + "</v></c>";
  };
  return apitest::PackageWithPartsChanged(
      apitest::SaveToBytes(x, TFileFormats::Xlsx), [&](const std::u16string& name, std::string& text) {
        if (name != u"xl/worksheets/sheet2.xml") return;
        for (const auto& [cell, header] :
             {std::pair<std::string, std::string>{"A1", "Amount"}, {"C1", "Number"}, {"E1", "X"}})
          text = std::regex_replace(text, std::regex("<c r=\"" + cell + "\"[^>]*>.*?</c>"),
                                    formula(cell, header));
      });
}

TEST(PackageWithHeaderFormulas, IsReportedOncePerTableAndOpens) {
  const apitest::Bytes package = PackageWithHeaderFormulas();
  TXlsFile x(true);
  {
    THeaderReports reports;
    auto stream = apitest::MemoryStream(package);
    x.Open(*stream);
    ASSERT_EQ(reports.Seen.size(), 2u);
    EXPECT_EQ(
        reports.Seen[0],
        "Tbl A1 2: The header cell A1 of the table \"Tbl\" on the sheet \"Data\" holds a formula, and so "
        "do 1 more of its header cells: the columns keep the names the file gives them, and a save as "
        ".xlsx needs a text there.");
    EXPECT_EQ(
        reports.Seen[1],
        "Other E1 1: The header cell E1 of the table \"Other\" on the sheet \"Data\" holds a formula: the "
        "column keeps the name the file gives it, and a save as .xlsx needs a text there.");
  }
  std::int32_t xf = -1;
  ASSERT_TRUE(x.GetCellValue(kTableSheet, 1, 1, xf).IsFormula());
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(x, 1, 1, 1)), "=SUM(Tbl[Amount])");
  EXPECT_EQ(StoredNames(x), "Tbl: Amount, Name, Number; Other: X, Y");
  x.Recalc();
  EXPECT_EQ(Result(x, 1, 1, 1), kAmountSum);
  EXPECT_EQ(apitest::XlsErrorOf([&] { apitest::SaveToBytes(x, TFileFormats::Xlsx); }), 94);
}

}  // namespace
}  // namespace tabulon
