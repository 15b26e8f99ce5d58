// A table column renamed through its header text is renamed for every formula naming it: cells on
// the table's sheet and on others, the workbook's and a sheet's own names, rules, validations, the
// table's calculated column and totals, in a book made here as in one read from a package, calculated
// since or not, whatever the write that renames the header, and in a copy of its sheet made in another
// workbook. The save writes the new name.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/table_definition.h"
#include "engine/core/tbn_consts.h"
#include "platform/rtl/exception_count.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/package_edit.h"

namespace tabulon {
namespace {

using apitest::Bytes;

std::string U8(const std::u16string& text) { return rtl::Utf16ToUtf8(text); }

std::string FormulaText(TXlsFile& x, int sheet, int row, int col) {
  std::int32_t xf = -1;
  const TCellValue v = x.GetCellValue(sheet, row, col, xf);
  return v.IsFormula() ? U8(v.AsFormula().Text) : "not a formula: " + apitest::ValueText(v);
}

double Result(TXlsFile& x, int sheet, int row, int col) {
  std::int32_t xf = -1;
  const TCellValue v = x.GetCellValue(sheet, row, col, xf);
  if (!v.IsFormula()) return NAN;
  const TSingleFormulaValue r = v.AsFormula().Result;
  return r.IsNumber() ? r.AsNumber() : NAN;
}

// Sheet1: the table Tbl over A1:C4 (Name, column, Dbl), column holding 2 and 3, Dbl twice it, a
// totals row summing it; E2 sums the column, E3 the sheet's name LocAmt (Tbl[column]); a rule over
// B2:B3 and a validation of F2 that count it. Sheet2: A1 sums the column, A2 reads the workbook's
// name TotAmt, its sum, and so does A3, copied from another workbook.
void MakeBook(TXlsFile& x, const std::u16string& column) {
  const std::u16string ref = u"Tbl[" + column + u"]";
  x.NewFile(2);
  x.Set_ActiveSheet(1);
  x.SetCellValue(1, 1, std::u16string(u"Name"), -1);
  x.SetCellValue(1, 2, column, -1);
  x.SetCellValue(1, 3, std::u16string(u"Dbl"), -1);
  x.SetCellValue(2, 1, std::u16string(u"a"), -1);
  x.SetCellValue(3, 1, std::u16string(u"b"), -1);
  x.SetCellValue(2, 2, 2.0, -1);
  x.SetCellValue(3, 2, 3.0, -1);
  x.SetCellValue(4, 1, std::u16string(u"Total"), -1);
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = u"Tbl";
  d->Range = TXlsCellRange::Create(1, 1, 4, 3);
  d->HasHeaderRow = true;
  d->HasTotalsRow = true;
  x.AddTable(*d);
  for (int row : {2, 3}) x.SetCellValue(row, 3, TFormula::Create(u"=Tbl[@" + column + u"]*2"), -1);
  x.SetCellValue(4, 2, TFormula::Create(u"=SUM(" + ref + u")"), -1);
  x.SetCellValue(2, 5, TFormula::Create(u"=SUM(" + ref + u")"), -1);
  x.SetNamedRange(TXlsNamedRange::Create(u"TotAmt", 0, 0, u"SUM(" + ref + u")"));
  x.SetNamedRange(TXlsNamedRange::Create(u"LocAmt", 1, 0, ref));
  x.SetCellValue(3, 5, TFormula::Create(u"=SUM(LocAmt)"), -1);
  // The public model's rules are written for A1: A1 stands for the cell tested.
  auto rule = TConditionalExpressionRule::Create(1, false, u"=COUNTIF(" + ref + u",A1)>0");
  rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  x.AddConditionalFormat(TConditionalFormat::Create({TXlsCellRange::Create(2, 2, 3, 2)}, {rule}, false));
  TDataValidationInfo dv;
  dv.ValidationType = TDataValidationDataType::Custom;
  dv.FirstFormula = u"=COUNT(" + ref + u")>0";
  x.AddDataValidation(TXlsCellRange::Create(2, 6, 2, 6), dv);
  x.SetCellValue(2, 6, 1.0, -1);
  x.SetCellValue(2, 1, 1, TFormula::Create(u"=SUM(" + ref + u")"), -1);
  x.SetCellValue(2, 2, 1, TFormula::Create(u"=TotAmt"), -1);
  // A3 sums the column through a formula copied from a workbook whose table has the same names.
  TXlsFile outside(true);
  outside.NewFile(1);
  outside.SetCellValue(1, 1, column, -1);
  outside.SetCellValue(2, 1, 1.0, -1);
  d->Range = TXlsCellRange::Create(1, 1, 2, 1);
  d->HasTotalsRow = false;
  outside.AddTable(*d);
  outside.SetCellValue(1, 3, TFormula::Create(u"=SUM(" + ref + u")"), -1);
  x.Set_ActiveSheet(2);
  x.InsertAndCopyRange(TXlsCellRange::Create(1, 3, 1, 3), 3, 1, 1, TTbnInsertMode::NoneDown, 0, &outside, 1);
  x.Set_ActiveSheet(1);
}

// The book's package, Dbl's cells made a calculated column as another writer leaves them.
Bytes Package(const std::u16string& column) {
  TXlsFile x(true);
  MakeBook(x, column);
  const std::string from = "name=\"Dbl\" />";
  const std::string to = "name=\"Dbl\"><calculatedColumnFormula>Tbl[[#This Row],[" + U8(column) +
                         "]]*2</calculatedColumnFormula></tableColumn>";
  return apitest::PackageWithPartsChanged(apitest::SaveToBytes(x, TFileFormats::Xlsx),
                                          [&](const std::u16string& name, std::string& text) {
                                            if (name != u"xl/tables/table1.xml") return;
                                            const std::size_t at = text.find(from);
                                            if (at != std::string::npos) text.replace(at, from.size(), to);
                                          });
}

std::unique_ptr<TXlsFile> Open(const Bytes& bytes) {
  auto x = std::make_unique<TXlsFile>(true);
  auto stream = apitest::MemoryStream(bytes);
  x->Open(*stream);
  return x;
}

std::unique_ptr<TXlsFile> SavedAndReopened(TXlsFile& x) {
  return Open(apitest::SaveToBytes(x, TFileFormats::Xlsx));
}

// The text of the element of the table part an .xlsx save writes; "(none)" without one.
std::string TablePartElement(TXlsFile& x, const std::string& element) {
  const std::string part =
      apitest::PartText(apitest::SaveToBytes(x, TFileFormats::Xlsx), u"xl/tables/table1.xml");
  const std::size_t start = part.find("<" + element + ">");
  if (start == std::string::npos) return "(none)";
  const std::size_t from = start + element.size() + 2;
  return part.substr(from, part.find("</" + element + ">", from) - from);
}

// Every kind of formula that names the column: its text, what it gives once calculated and, for the
// table's own formulas, the element an .xlsx save writes for it.
struct TKind {
  const char* name;
  std::function<std::string(TXlsFile&)> text;
  std::function<double(TXlsFile&)> value;
  double expected;
  const char* partElement = nullptr;
};

const std::vector<TKind>& Kinds() {
  static const std::vector<TKind> kinds = {
      {"CellOnTheTablesSheet", [](TXlsFile& x) { return FormulaText(x, 1, 2, 5); },
       [](TXlsFile& x) { return Result(x, 1, 2, 5); }, 5},
      {"CellOnAnotherSheet", [](TXlsFile& x) { return FormulaText(x, 2, 1, 1); },
       [](TXlsFile& x) { return Result(x, 2, 1, 1); }, 5},
      {"CellCopiedFromAnotherWorkbook", [](TXlsFile& x) { return FormulaText(x, 2, 3, 1); },
       [](TXlsFile& x) { return Result(x, 2, 3, 1); }, 5},
      {"WorkbookName", [](TXlsFile& x) { return U8(x.GetNamedRange(u"TotAmt", 0).RangeFormula); },
       [](TXlsFile& x) { return Result(x, 2, 2, 1); }, 5},
      {"SheetName", [](TXlsFile& x) { return U8(x.GetNamedRange(u"LocAmt", 1).RangeFormula); },
       [](TXlsFile& x) { return Result(x, 1, 3, 5); }, 5},
      {"Rule",
       [](TXlsFile& x) {
         x.Set_ActiveSheet(1);
         const TConditionalFormat f = x.GetConditionalFormat(1);
         return U8(std::static_pointer_cast<TConditionalExpressionRule>(f.Rules.at(0))->Formula);
       },
       [](TXlsFile& x) {
         x.Set_ActiveSheet(1);
         // Bold where the rule holds for both cells.
         double bold = 0;
         for (int row : {2, 3})
           if (x.ConditionallyModifyFormat(x.GetFormat(0), row, 2).Font.Style ==
               static_cast<std::uint16_t>(TTbnFontStyles::Bold))
             ++bold;
         return bold;
       },
       2},
      {"Validation",
       [](TXlsFile& x) {
         x.Set_ActiveSheet(1);
         return U8(x.GetDataValidation(2, 6).FirstFormula);
       },
       [](TXlsFile& x) {
         // The cells it refuses.
         x.Set_ActiveSheet(1);
         return static_cast<double>(x.CheckDataValidation(1).size());
       },
       0},
      {"CalculatedColumn", [](TXlsFile& x) { return FormulaText(x, 1, 2, 3); },
       [](TXlsFile& x) { return Result(x, 1, 2, 3) + Result(x, 1, 3, 3); }, 10, "calculatedColumnFormula"},
      {"Totals", [](TXlsFile& x) { return FormulaText(x, 1, 4, 2); },
       [](TXlsFile& x) { return Result(x, 1, 4, 2); }, 5, "totalsRowFormula"},
  };
  return kinds;
}

// The book each case starts from, with the column named as given.
struct TBookCase {
  const char* name;
  std::function<std::unique_ptr<TXlsFile>(const std::u16string& column)> make;
};

const std::vector<TBookCase>& Books() {
  static const std::vector<TBookCase> books = {
      {"New",
       [](const std::u16string& column) {
         auto x = std::make_unique<TXlsFile>(true);
         MakeBook(*x, column);
         return x;
       }},
      {"ReadAndNotCalculated", [](const std::u16string& column) { return Open(Package(column)); }},
      {"ReadAndCalculated",
       [](const std::u16string& column) {
         auto x = Open(Package(column));
         x->Recalc();
         return x;
       }},
  };
  return books;
}

// The writes that give Sheet1!B1, the column's header, the text "Amt2".
struct TRenameCase {
  const char* name;
  std::function<void(TXlsFile& x)> rename;
};

void Import(TXlsFile& x, const std::string& text, int row, int col) {
  rtl::TMemoryStream stream;
  stream.Write(text.data(), static_cast<std::int32_t>(text.size()));
  stream.SetPosition(0);
  x.Import(stream, row, col, u'\t', {}, {}, nullptr, false);
}

const std::vector<TRenameCase>& Renames() {
  static const std::vector<TRenameCase> renames = {
      {"CellWritten", [](TXlsFile& x) { x.SetCellValue(1, 1, 2, std::u16string(u"Amt2"), -1); }},
      {"CopiedOnItsSheet",
       [](TXlsFile& x) {
         x.Set_ActiveSheet(1);
         x.SetCellValue(1, 8, std::u16string(u"Amt2"), -1);
         x.InsertAndCopyRange(TXlsCellRange::Create(1, 8, 1, 8), 1, 2, 1, TTbnInsertMode::NoneDown);
       }},
      {"CopiedFromAnotherWorkbook",
       [](TXlsFile& x) {
         TXlsFile outside(true);
         outside.NewFile(1);
         outside.SetCellValue(1, 1, std::u16string(u"Amt2"), -1);
         x.Set_ActiveSheet(1);
         x.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 2, 1, TTbnInsertMode::NoneDown, 0,
                              &outside, 1);
       }},
      {"Replaced",
       [](TXlsFile& x) {
         x.Set_ActiveSheet(1);
         x.Replace(TCellValue(std::u16string(u"Amt")), TCellValue(std::u16string(u"Amt2")),
                   TXlsCellRange::Create(1, 2, 1, 2), false, false, true, {});
       }},
      {"TextImported",
       [](TXlsFile& x) {
         x.Set_ActiveSheet(1);
         Import(x, "Amt2", 1, 2);
       }},
      {"TextPasted",
       [](TXlsFile& x) {
         x.Set_ActiveSheet(1);
         x.PasteFromTextClipboardFormat(1, 2, u"Amt2", TTbnInsertMode::NoneDown);
       }},
  };
  return renames;
}

// Each kind, by text and value, as in the same book made with the new name from the start.
void ExpectNamedAsIn(TXlsFile& renamed, TXlsFile& made) {
  renamed.Recalc();
  made.Recalc();
  for (const TKind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    const std::string text = kind.text(made);
    EXPECT_NE(text.find("Amt2"), std::string::npos) << text;
    EXPECT_EQ(kind.text(renamed), text);
    if (kind.partElement != nullptr)
      EXPECT_EQ(TablePartElement(renamed, kind.partElement), TablePartElement(made, kind.partElement));
    EXPECT_EQ(kind.value(made), kind.expected);
    EXPECT_EQ(kind.value(renamed), kind.expected);
  }
}

class RenamedColumn : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(RenamedColumn, IsRenamedForEveryFormulaNamingItAndSavedSo) {
  const TBookCase& book = Books()[std::get<0>(GetParam())];
  const TRenameCase& rename = Renames()[std::get<1>(GetParam())];
  std::unique_ptr<TXlsFile> x = book.make(u"Amt");
  std::unique_ptr<TXlsFile> made = book.make(u"Amt2");
  rename.rename(*x);
  ASSERT_EQ(U8(x->GetStringFromCell(1, 1, 2).Value()), "Amt2");
  {
    SCOPED_TRACE("renamed");
    ExpectNamedAsIn(*x, *made);
  }
  {
    SCOPED_TRACE("saved and read back");
    ExpectNamedAsIn(*SavedAndReopened(*x), *SavedAndReopened(*made));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RenamedColumn,
                         testing::Combine(testing::Range<std::size_t>(0, Books().size()),
                                          testing::Range<std::size_t>(0, Renames().size())),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
                           return std::string(Books()[std::get<0>(info.param)].name) + "_" +
                                  Renames()[std::get<1>(info.param)].name;
                         });

// Two tables on a sheet, In and Out, and a name summing Out's column: a book saved and read back,
// Out's header given In's header text by a copy, saved and read back again.
TEST(RenamedColumn, ANameSummingItReadsItsNewNameAfterASaveOfTheReadBook) {
  TXlsFile made(true);
  made.NewFile(1);
  const char16_t* cells[3][4] = {{u"Item", u"Rent", nullptr, u"Amount"},
                                 {u"a", nullptr, nullptr, nullptr},
                                 {u"b", nullptr, nullptr, nullptr}};
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 4; ++c)
      if (cells[r - 1][c - 1] != nullptr) made.SetCellValue(r, c, std::u16string(cells[r - 1][c - 1]), -1);
  for (int r = 2; r <= 3; ++r) {
    made.SetCellValue(r, 2, r * 100.0, -1);
    made.SetCellValue(r, 4, r * 10.0, -1);
  }
  for (const auto& [name, left, right] : {std::tuple{u"In", 1, 2}, std::tuple{u"Out", 4, 4}}) {
    std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
    d->Name = name;
    d->Range = TXlsCellRange::Create(1, left, 3, right);
    d->HasHeaderRow = true;
    made.AddTable(*d);
  }
  made.SetNamedRange(TXlsNamedRange::Create(u"TotOut", 0, 0, u"SUM(Out[Amount])"));
  made.SetCellValue(5, 1, TFormula::Create(u"=TotOut"), -1);
  std::unique_ptr<TXlsFile> x = SavedAndReopened(made);
  x->InsertAndCopyRange(TXlsCellRange::Create(1, 2, 1, 2), 1, 4, 1, TTbnInsertMode::NoneDown);
  std::unique_ptr<TXlsFile> back = SavedAndReopened(*x);
  EXPECT_EQ(U8(back->GetNamedRange(u"TotOut", 0).RangeFormula), "SUM(Out[Rent])");
  back->Recalc();
  EXPECT_EQ(Result(*back, 1, 5, 1), 50);
}

// ---------------------------------------------------------------- a sheet copied into another workbook

// Every part of the copy of Sheet1 (sheet 2 of the destination) that names the column, and with
// Sheet2 copied too (sheet 3), the parts of that copy.
std::vector<TKind> CopyKinds(bool withSheet2) {
  std::vector<TKind> kinds = {
      {"Cell", [](TXlsFile& x) { return FormulaText(x, 2, 2, 5); },
       [](TXlsFile& x) { return Result(x, 2, 2, 5); }, 5},
      {"SheetName", [](TXlsFile& x) { return U8(x.GetNamedRange(u"LocAmt", 2).RangeFormula); },
       [](TXlsFile& x) { return Result(x, 2, 3, 5); }, 5},
      {"Rule",
       [](TXlsFile& x) {
         x.Set_ActiveSheet(2);
         const TConditionalFormat f = x.GetConditionalFormat(1);
         return U8(std::static_pointer_cast<TConditionalExpressionRule>(f.Rules.at(0))->Formula);
       },
       [](TXlsFile& x) {
         x.Set_ActiveSheet(2);
         double bold = 0;
         for (int row : {2, 3})
           if (x.ConditionallyModifyFormat(x.GetFormat(0), row, 2).Font.Style ==
               static_cast<std::uint16_t>(TTbnFontStyles::Bold))
             ++bold;
         return bold;
       },
       2},
      {"Validation",
       [](TXlsFile& x) {
         x.Set_ActiveSheet(2);
         return U8(x.GetDataValidation(2, 6).FirstFormula);
       },
       [](TXlsFile& x) {
         x.Set_ActiveSheet(2);
         return static_cast<double>(x.CheckDataValidation(1).size());
       },
       0},
      {"ColumnFormula", [](TXlsFile& x) { return FormulaText(x, 2, 2, 3); },
       [](TXlsFile& x) { return Result(x, 2, 2, 3) + Result(x, 2, 3, 3); }, 10},
      {"Totals", [](TXlsFile& x) { return FormulaText(x, 2, 4, 2); },
       [](TXlsFile& x) { return Result(x, 2, 4, 2); }, 5},
  };
  if (withSheet2) {
    kinds.push_back({"CellOfSheet2", [](TXlsFile& x) { return FormulaText(x, 3, 1, 1); },
                     [](TXlsFile& x) { return Result(x, 3, 1, 1); }, 5});
    kinds.push_back({"NameSheet2Reads",
                     [](TXlsFile& x) { return U8(x.GetNamedRange(u"TotAmt", 3).RangeFormula); },
                     [](TXlsFile& x) { return Result(x, 3, 2, 1); }, 5});
    kinds.push_back({"CellOfSheet2FromAThirdWorkbook", [](TXlsFile& x) { return FormulaText(x, 3, 3, 1); },
                     [](TXlsFile& x) { return Result(x, 3, 3, 1); }, 5});
  }
  return kinds;
}

struct TSheetCopyCase {
  const char* name;
  std::function<void(TXlsFile& dest)> makeDest;
  std::function<void(TXlsFile& dest, TXlsFile& source)> copy;
  // Sheet2 copied too.
  bool withSheet2 = false;
};

void CopySheet1(TXlsFile& dest, TXlsFile& source) { dest.InsertAndCopySheets(1, 2, 1, &source); }

const std::vector<TSheetCopyCase>& SheetCopies() {
  static const std::vector<TSheetCopyCase> copies = {
      {"IntoANewWorkbook", [](TXlsFile& dest) { dest.NewFile(1); }, CopySheet1},
      // Its own Tbl (Amt, Other) numbers Amt otherwise than the copied one (Name, Amt, Dbl) does.
      {"IntoOneHoldingATblOfItsOwn",
       [](TXlsFile& dest) {
         dest.NewFile(1);
         dest.SetCellValue(1, 1, std::u16string(u"Amt"), -1);
         dest.SetCellValue(1, 2, std::u16string(u"Other"), -1);
         dest.SetCellValue(2, 1, 100.0, -1);
         dest.SetCellValue(2, 2, 200.0, -1);
         std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
         d->Name = u"Tbl";
         d->Range = TXlsCellRange::Create(1, 1, 2, 2);
         d->HasHeaderRow = true;
         dest.AddTable(*d);
       },
       CopySheet1},
      {"WithTheSheetReadingItFromAnother", [](TXlsFile& dest) { dest.NewFile(1); },
       [](TXlsFile& dest, TXlsFile& source) {
         const std::int32_t sheets[] = {1, 2};
         dest.InsertAndCopySheets(sheets, 2, &source);
       },
       true},
      // The whole of Sheet1 copied as a range onto sheet 2, whose header cells say otherwise until the
      // copy's cells arrive.
      {"AsAWholeSheetRangeOntoAnother",
       [](TXlsFile& dest) {
         dest.NewFile(2);
         dest.Set_ActiveSheet(2);
         dest.SetCellValue(1, 2, std::u16string(u"Name"), -1);
         dest.SetCellValue(1, 1, std::u16string(u"Amt"), -1);
       },
       [](TXlsFile& dest, TXlsFile& source) {
         dest.InsertAndCopyRange(
             TXlsCellRange::Create(1, 1, TTbnConsts::Max_Rows() + 1, TTbnConsts::Max_Columns() + 1), 1, 1, 1,
             TTbnInsertMode::NoneDown, 0, &source, 1);
       }},
  };
  return copies;
}

// The book copied as the case says, before anything is calculated.
std::unique_ptr<TXlsFile> CopiedInto(const TSheetCopyCase& c, TXlsFile& source) {
  auto dest = std::make_unique<TXlsFile>(true);
  c.makeDest(*dest);
  c.copy(*dest, source);
  return dest;
}

class CopiedSheet : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

// Each part of the copy, by text and value, after the copy's header was renamed before any
// calculation, as in the same copy of the book made with the new name from the start.
TEST_P(CopiedSheet, ItsFormulasFollowAHeaderRenamedBeforeAnyCalculation) {
  const TBookCase& book = Books()[std::get<0>(GetParam())];
  const TSheetCopyCase& c = SheetCopies()[std::get<1>(GetParam())];
  std::unique_ptr<TXlsFile> source = book.make(u"Amt");
  std::unique_ptr<TXlsFile> madeSource = book.make(u"Amt2");
  const std::int64_t raisedBefore = rtl::ExceptionsMade();
  std::unique_ptr<TXlsFile> x = CopiedInto(c, *source);
  EXPECT_EQ(rtl::ExceptionsMade() - raisedBefore, 0) << "exceptions raised by a copy that succeeds";
  std::unique_ptr<TXlsFile> made = CopiedInto(c, *madeSource);
  x->SetCellValue(2, 1, 2, std::u16string(u"Amt2"), -1);
  const auto expectNamedAsIn = [&](TXlsFile& renamed, TXlsFile& madeSo) {
    renamed.Recalc();
    madeSo.Recalc();
    for (const TKind& kind : CopyKinds(c.withSheet2)) {
      SCOPED_TRACE(kind.name);
      const std::string text = kind.text(madeSo);
      EXPECT_NE(text.find("Amt2"), std::string::npos) << text;
      EXPECT_EQ(kind.text(renamed), text);
      EXPECT_EQ(kind.value(madeSo), kind.expected);
      EXPECT_EQ(kind.value(renamed), kind.expected);
    }
  };
  {
    SCOPED_TRACE("renamed");
    expectNamedAsIn(*x, *made);
  }
  {
    SCOPED_TRACE("saved and read back");
    expectNamedAsIn(*SavedAndReopened(*x), *SavedAndReopened(*made));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CopiedSheet,
                         testing::Combine(testing::Range<std::size_t>(0, 2),
                                          testing::Range<std::size_t>(0, SheetCopies().size())),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
                           return std::string(Books()[std::get<0>(info.param)].name) + "_" +
                                  SheetCopies()[std::get<1>(info.param)].name;
                         });

// ---------------------------------------------------------------- a column a copy inserts

struct TInsertedColumnCase {
  const char* name;
  TTbnInsertMode mode;
  std::int32_t copyMode;
  bool fromAnotherWorkbook;
  // The copied column's header: a text, or the number 5 where null.
  const char16_t* copiedHeader;
  // The header the new column shows: the copied text, or the name made for it where the copy
  // brings no text.
  const char* header;
};

const TInsertedColumnCase kInsertedColumns[] = {
    {"CellsRightOnItsSheet", TTbnInsertMode::ShiftRangeRight, 0, false, u"Qty", "Qty"},
    {"ColumnsRightOnItsSheet", TTbnInsertMode::ShiftColRight, 0, false, u"Qty", "Qty"},
    {"CellsRightFromAnotherWorkbook", TTbnInsertMode::ShiftRangeRight, 0, true, u"Qty", "Qty"},
    {"FormatsOnly", TTbnInsertMode::ShiftRangeRight, 5, false, u"Qty", "Column3"},
    // A header the table cannot keep gives way to a name of the column's own.
    {"RepeatingAHeaderOnItsSheet", TTbnInsertMode::ShiftRangeRight, 0, false, u"amt", "Column3"},
    {"ANumberOnItsSheet", TTbnInsertMode::ShiftColRight, 0, false, nullptr, "Column3"},
};

class InsertedColumn : public testing::TestWithParam<TInsertedColumnCase> {};

// Tbl (Name, Amt) over A1:B3 and a column (7, 8) at E1:E3 copied into it at B: the table grows a
// column whose header is the one the copy brought where a table may keep it, and a formula naming
// it reads it, also once saved and read back.
TEST_P(InsertedColumn, TakesTheHeaderTheCopyBrings) {
  const TInsertedColumnCase& c = GetParam();
  TXlsFile x(true);
  x.NewFile(1);
  x.SetCellValue(1, 1, std::u16string(u"Name"), -1);
  x.SetCellValue(1, 2, std::u16string(u"Amt"), -1);
  for (int row : {2, 3}) {
    x.SetCellValue(row, 1, std::u16string(row == 2 ? u"a" : u"b"), -1);
    x.SetCellValue(row, 2, row * 1.0, -1);
  }
  std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
  d->Name = u"Tbl";
  d->Range = TXlsCellRange::Create(1, 1, 3, 2);
  d->HasHeaderRow = true;
  x.AddTable(*d);
  TXlsFile outside(true);
  outside.NewFile(1);
  TXlsFile& source = c.fromAnotherWorkbook ? outside : x;
  if (c.copiedHeader != nullptr) {
    source.SetCellValue(1, 5, std::u16string(c.copiedHeader), -1);
  } else {
    source.SetCellValue(1, 5, 5.0, -1);
  }
  source.SetCellValue(2, 5, 7.0, -1);
  source.SetCellValue(3, 5, 8.0, -1);
  x.InsertAndCopyRange(TXlsCellRange::Create(1, 5, 3, 5), 1, 2, 1, c.mode, c.copyMode,
                       c.fromAnotherWorkbook ? &outside : nullptr, 1);
  ASSERT_EQ(U8(x.GetStringFromCell(1, 1, 2).Value()), c.header);
  const std::u16string header = x.GetStringFromCell(1, 1, 2).Value();
  x.SetCellValue(1, 9, TFormula::Create(u"=COUNTA(Tbl[" + header + u"])"), -1);
  x.Recalc();
  const double count = c.copyMode == 0 ? 2 : 0;
  EXPECT_EQ(Result(x, 1, 1, 9), count);
  std::unique_ptr<TXlsFile> back = SavedAndReopened(x);
  EXPECT_EQ(FormulaText(*back, 1, 1, 9), "=COUNTA(Tbl[" + std::string(c.header) + "])");
  back->Recalc();
  EXPECT_EQ(Result(*back, 1, 1, 9), count);
  const std::shared_ptr<TTableDefinition> table = back->GetTable(1);
  ASSERT_EQ(table->ColumnCount(), 3);
  EXPECT_EQ(U8(table->ColumnFromPos(1).Name), c.header);
}

INSTANTIATE_TEST_SUITE_P(Copy, InsertedColumn, testing::ValuesIn(kInsertedColumns),
                         [](const testing::TestParamInfo<TInsertedColumnCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- the trial write of a check

// All a trial write may change: the repeatable save, the used range of each sheet, the names each
// table's columns hold (which an .xlsx save would refresh from the headers) and the text of every
// formula naming the column.
std::string Dump(TXlsFile& x) {
  x.Recalc();
  rtl::TMemoryStream saved;
  x.SaveForHashing(saved, 0);
  std::string dump(saved.Bytes().begin(), saved.Bytes().end());
  for (int s = 1; s <= x.Get_SheetCount(); ++s) {
    x.Set_ActiveSheet(s);
    dump += "\nsheet " + std::to_string(s) + ": " + std::to_string(x.Get_RowCount()) + " rows, " +
            std::to_string(x.Get_ColCount()) + " columns;";
    for (int t = 1; t <= x.Get_TableCountInSheet(); ++t) {
      const std::shared_ptr<TTableDefinition> table = x.GetTable(t);
      for (int c = 0; c < table->ColumnCount(); ++c) dump += " " + U8(table->ColumnFromPos(c).Name);
    }
  }
  for (const TKind& kind : Kinds()) dump += "\n" + std::string(kind.name) + ": " + kind.text(x);
  x.Set_ActiveSheet(1);
  return dump;
}

struct TCheckCase {
  const char* name;
  std::function<void(TXlsFile& x)> prepare;
  int row;
  int col;
  // Checked one after the other.
  std::vector<TCellValue> values;
};

const std::vector<TCheckCase>& Checks() {
  static const std::vector<TCheckCase> checks = {
      {"NumbersOnAHeaderHoldingAFormula",
       [](TXlsFile& x) { x.SetCellValue(1, 1, 2, TFormula::Create(u"=\"Amt\""), -1); },
       1,
       2,
       {TCellValue(5.0), TCellValue(100.0)}},
      {"AFormulaOnAHeaderRenamedByItsText",
       [](TXlsFile& x) { x.SetCellValue(1, 1, 2, std::u16string(u"Amt2"), -1); },
       1,
       2,
       {TCellValue(TFormula::Create(u"=\"x\""))}},
      {"NumbersOnAnEmptyCellBelowTheData", [](TXlsFile&) {}, 10, 2, {TCellValue(5.0), TCellValue(100.0)}},
  };
  return checks;
}

class TrialWrite : public testing::TestWithParam<std::size_t> {};

TEST_P(TrialWrite, OfACheckNotKeptLeavesTheBookAsItWas) {
  const TCheckCase& c = Checks()[GetParam()];
  TXlsFile x(true);
  MakeBook(x, u"Amt");
  c.prepare(x);
  const std::string before = Dump(x);
  for (const TCellValue& value : c.values) {
    x.Set_ActiveSheet(1);
    x.CheckDataValidation(c.row, c.col, value, false);
  }
  const std::string after = Dump(x);
  EXPECT_TRUE(after == before) << "before:" << before.substr(before.find("\nsheet"))
                               << "\nafter:" << after.substr(after.find("\nsheet"));
}

INSTANTIATE_TEST_SUITE_P(Check, TrialWrite, testing::Range<std::size_t>(0, Checks().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::string(Checks()[info.param].name);
                         });

}  // namespace
}  // namespace tabulon
