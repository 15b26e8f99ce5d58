// Formulas that name other sheets, other files, defined names and add-in functions, typed through
// the workbook object, read back as text, calculated and kept through a save.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/workspace.h"
#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/name_record.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

// Answers twice its one argument, so a call shows it reached this function.
class TTwice : public TUserDefinedFunction {
 public:
  explicit TTwice(std::u16string name) : TUserDefinedFunction(std::move(name)) {}
  TFormulaValue Evaluate(const TUdfEventArgs&, std::span<const TFormulaValue> parameters) override {
    return TFormulaValue(parameters.empty() ? 0.0 : parameters[0].ToSingleValue().AsNumber() * 2);
  }
};

// Three sheets, the second with a blank in its name: Sheet1!A1 1, 'My Sheet'!A1:A2 10 and 20,
// Sheet3!A1 100.
void FillBook(TXlsFile& xls) {
  xls.NewFile(3);
  xls.Set_ActiveSheet(2);
  xls.Set_SheetName(u"My Sheet");
  xls.SetCellValue(1, 1, 10.0, -1);
  xls.SetCellValue(2, 1, 20.0, -1);
  xls.Set_ActiveSheet(3);
  xls.SetCellValue(1, 1, 100.0, -1);
  xls.Set_ActiveSheet(1);
  xls.SetCellValue(1, 1, 1.0, -1);
}

std::u16string FormulaText(TXlsFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) {
  std::int32_t xf = -1;
  const TCellValue v = xls.GetCellValue(sheet, row, col, xf);
  return v.IsFormula() ? v.AsFormula().Text : u"(no formula)";
}

struct TTypedFormula {
  const char16_t* Typed;
  // What the workbook reads back; null: the typed text.
  const char16_t* ReadBack;
  double Value;
};

const TTypedFormula kSheetFormulas[] = {
    {u"=Sheet3!A1*2", nullptr, 200},
    {u"=SUM('My Sheet'!A1:A2)", nullptr, 30},
    {u"='My Sheet'!$A$2-Sheet1!A1", nullptr, 19},
    {u"=SUM(Sheet1:Sheet3!A1)", nullptr, 111},
    // A span typed backwards covers the same sheets.
    {u"=SUM(Sheet3:Sheet1!A1)", u"=SUM(Sheet1:Sheet3!A1)", 111},
    {u"=DEC2BIN(5)+0", nullptr, 101},
    {u"=TWICE(21)", nullptr, 42},
};

TEST(XlsFileRefs, SheetReferencesAndAddInCallsParseCalculateAndSurviveSaving) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile xls;
  FillBook(xls);
  xls.AddUserDefinedFunction(TXlsFile::TUserDefinedFunctionScope::Local,
                             TUserDefinedFunctionLocation::External, std::make_unique<TTwice>(u"TWICE"));
  std::int32_t row = 1;
  for (const TTypedFormula& f : kSheetFormulas)
    xls.SetCellValue(row++, 3, TCellValue(TFormula::Create(f.Typed)), -1);
  xls.Recalc(true);

  const auto check = [&](TXlsFile& book, const char* stage) {
    std::int32_t r = 1;
    for (const TTypedFormula& f : kSheetFormulas) {
      SCOPED_TRACE(std::string(stage) + " " + rtl::Utf16ToUtf8(f.Typed));
      EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(book, 1, r, 3)),
                rtl::Utf16ToUtf8(f.ReadBack ? f.ReadBack : f.Typed));
      EXPECT_DOUBLE_EQ(book.RecalcCell(1, r, 3, true).AsNumber(), f.Value);
      ++r;
    }
  };
  check(xls, "typed");

  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    const auto reopenedBook = apitest::SavedAndReopened(xls, format);
    TXlsFile& reopened = *reopenedBook;
    reopened.AddUserDefinedFunction(TXlsFile::TUserDefinedFunctionScope::Local,
                                    TUserDefinedFunctionLocation::External,
                                    std::make_unique<TTwice>(u"TWICE"));
    check(reopened, format == TFileFormats::Xls ? "xls" : "xlsx");
  }
}

TEST(XlsFileRefs, SheetTextsThatNameNoSheetOrTooManyAreRefused) {
  TXlsFile xls;
  FillBook(xls);
  std::int32_t first = 0, last = 0;
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetExternSheetIndexes(u"Sheet1:Sheet2:Sheet3", first, last); }),
            26);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetExternSheetIndexes(u"Sheet1:Nope", first, last); }), 9);
  xls.GetExternSheetIndexes(u"My Sheet:Sheet3", first, last);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 3);
  EXPECT_EQ(apitest::CoreErrorOf(
                [&] { xls.SetCellValue(1, 2, TCellValue(TFormula::Create(u"=SUM(Sheet1:Nope!A1)")), -1); }),
            9);
  // A sheet that does not exist gives a reference error, not a reference to some other sheet.
  xls.SetCellFromString(1, 2, u"=Nope!A1");
  EXPECT_EQ(xls.RecalcCell(1, 1, 2, true).AsError(), TTbnFormulaErrorValue::ErrRef);
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(xls, 1, 1, 2)), "=#REF!A1");
}

TEST(XlsFileRefs, ReferencesToAnotherFileKeepTheFileAndItsSheets) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile xls;
  FillBook(xls);
  xls.SetCellFromString(1, 2, u"='C:\\data\\[Other Book.xls]Rates'!B2*2");
  xls.SetCellFromString(2, 2, u"=SUM([Other.xls]Data!A1:A3)");
  EXPECT_EQ(xls.Get_LinkCount(), 2);
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetLink(1)), "C:\\data\\Other Book.xls");
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetLink(2)), "Other.xls");
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetLink(3); }), 5);

  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(xls, 1, 1, 2)), "='[C:\\data\\Other Book.xls]Rates'!B2*2");
  const auto reopenedBook = apitest::SavedAndReopened(xls, TFileFormats::Xls);
  TXlsFile& reopened = *reopenedBook;
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(reopened, 1, 1, 2)), "='[C:\\data\\Other Book.xls]Rates'!B2*2");
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(reopened, 1, 2, 2)), "=SUM([Other.xls]Data!A1:A3)");
  reopened.SetLink(2, u"Moved.xls");
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(reopened, 1, 2, 2)), "=SUM([Moved.xls]Data!A1:A3)");
  // A package carries the links too, each formula naming its file by link number.
  const auto package = apitest::SavedAndReopened(reopened, TFileFormats::Xlsx);
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(*package, 1, 1, 2)), "='[C:\\data\\Other Book.xls]Rates'!B2*2");
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(*package, 1, 2, 2)), "=SUM([Moved.xls]Data!A1:A3)");
}

TEST(XlsFileRefs, AnotherWorkbookOfTheWorkspaceAnswersItsCellsAndNames) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile book;
  TXlsFile other;
  FillBook(book);
  other.NewFile(1);
  other.Set_SheetName(u"Data");
  other.SetCellValue(2, 2, 7.0, -1);
  {
    TFormulaConvertTextToInternal parser(&other, 1, u"=Data!$B$2*3", true);
    parser.Parse();
    other.Workbook().Globals().Get_Names().Add(
        TNameRecord::Create(kNameRecordId, parser.GetTokens(), 0, u"Total", {}, -1, {}, {}, {}, {}, {}));
  }
  TWorkspace workspace;
  workspace.Add(u"book.xls", &book);
  workspace.Add(u"other.xls", &other);
  // Formulas keep file names in the case they were typed in; the workspace finds them in any.
  EXPECT_EQ(book.GetSupportingFile(u"C:\\files\\OTHER.XLS"), &other);
  book.SetCellValue(1, 2, TCellValue(TFormula::Create(u"=[other.xls]Data!B2*2")), -1);
  // A name of the other workbook, by its book and by one of its sheets.
  book.SetCellValue(2, 2, TCellValue(TFormula::Create(u"=other.xls!Total+1")), -1);
  book.SetCellValue(3, 2, TCellValue(TFormula::Create(u"=[other.xls]Data!Total")), -1);
  book.Recalc(true);
  EXPECT_DOUBLE_EQ(book.RecalcCell(1, 1, 2, false).AsNumber(), 14);
  EXPECT_DOUBLE_EQ(book.RecalcCell(1, 2, 2, false).AsNumber(), 22);
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(book, 1, 3, 2)), "=[other.xls]Data!TOTAL");
  // The sheet-level name is looked up on that sheet of the other book, where there is none.
  EXPECT_EQ(book.RecalcCell(1, 3, 2, false).AsError(), TTbnFormulaErrorValue::ErrRef);
}

TEST(XlsFileRefs, ExternalNamesAreMadeOnlyForAnotherFilesBookOrSheet) {
  TXlsFile xls;
  FillBook(xls);
  const std::int32_t local = xls.GetExternSheet(u"Sheet1", false, false, false);
  const std::int32_t span = xls.GetExternSheet(u"[Other.xls]A:B", false, false, false);
  const std::int32_t sheet = xls.GetExternSheet(u"[Other.xls]A", false, false, false);
  std::int32_t addinSheet = -1, addinName = -1;
  xls.EnsureAddInExternalName(u"MYADDIN", addinSheet, addinName);
  EXPECT_EQ(addinName, 0);
  for (const std::int32_t refused : {local, span, addinSheet, -1, 99}) {
    SCOPED_TRACE(refused);
    EXPECT_LT(xls.EnsureExternName(refused, u"Total"), 0);
  }
  EXPECT_EQ(xls.EnsureExternName(sheet, u"Total"), 0);
  EXPECT_EQ(xls.EnsureExternName(sheet, u"total"), 0);
  EXPECT_EQ(xls.EnsureExternName(sheet, u"Other"), 1);
  // The same text finds the same entry again.
  EXPECT_EQ(xls.GetExternSheet(u"[Other.xls]A", false, false, false), sheet);
  EXPECT_EQ(xls.AddSheetRef(1), local);
  EXPECT_NE(xls.AddSheetRef(0xFFFF), local);
  EXPECT_THROW(xls.AddSheetRef(4), ETabulonException);
  // A name on a sheet that does not exist cannot be resolved.
  bool isLocal = true;
  std::int32_t localSheet = 5;
  EXPECT_LT(xls.GetExternSheet(u"Nope", true, false, false, false, isLocal, localSheet), 0);
  EXPECT_FALSE(isLocal);
}

TEST(XlsFileRefs, UnknownFunctionsAndNamesBecomePlaceholdersWhenAllowed) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile xls;
  FillBook(xls);
  const TCellValue call(TFormula::Create(u"=LATER(1)+Pending"));
  EXPECT_THROW(xls.SetCellValue(1, 2, call, -1), ETabulonException);
  xls.Set_AllowEnteringUnknownFunctionsAndNames(true);
  xls.SetCellValue(1, 2, call, -1);
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(xls, 1, 1, 2)), "=LATER(1)+Pending");
  // Both are names of the workbook now: an add-in name for the function, an empty one for the name.
  EXPECT_EQ(xls.Get_NamedRangeCount(), 2);
  EXPECT_EQ(xls.RecalcCell(1, 1, 2, true).AsError(), TTbnFormulaErrorValue::ErrName);
  // Registered later, the function is found under the name the formula keeps.
  xls.AddUserDefinedFunction(TXlsFile::TUserDefinedFunctionScope::Local,
                             TUserDefinedFunctionLocation::Internal, std::make_unique<TTwice>(u"LATER"));
  xls.SetCellValue(2, 2, TCellValue(TFormula::Create(u"=LATER(4)")), -1);
  EXPECT_DOUBLE_EQ(xls.RecalcCell(1, 2, 2, true).AsNumber(), 8);

  const auto reopenedBook = apitest::SavedAndReopened(xls, TFileFormats::Xls);
  TXlsFile& reopened = *reopenedBook;
  reopened.AddUserDefinedFunction(TXlsFile::TUserDefinedFunctionScope::Local,
                                  TUserDefinedFunctionLocation::Internal, std::make_unique<TTwice>(u"LATER"));
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(reopened, 1, 1, 2)), "=LATER(1)+Pending");
  EXPECT_DOUBLE_EQ(reopened.RecalcCell(1, 2, 2, true).AsNumber(), 8);
}

TEST(XlsFileRefs, FormulasBecomeTheirResultsWithTheirFormats) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile xls;
  FillBook(xls);
  TTbnFormat twoDecimals = xls.GetFormat(0);
  twoDecimals.Format = u"0.00";
  const std::int32_t xf = xls.AddFormat(twoDecimals);
  xls.SetCellValue(1, 2, TCellValue(TFormula::Create(u"=Sheet3!A1*2")), xf);
  xls.SetCellValue(2, 2, TCellValue(TFormula::Create(u"=[Other.xls]Data!A1+5")), xf);
  xls.SetCellValue(3, 2, TCellValue(TFormula::Create(u"=A1+1")), -1);
  // Only what refers to another file: a 3-D reference into this workbook stays a formula.
  xls.ConvertFormulasToValues(true);
  std::int32_t cellXf = -1;
  EXPECT_TRUE(xls.GetCellValue(1, 1, 2, cellXf).IsFormula());
  const TCellValue external = xls.GetCellValue(1, 2, 2, cellXf);
  EXPECT_FALSE(external.IsFormula());
  EXPECT_EQ(cellXf, xf);
  EXPECT_TRUE(xls.GetCellValue(1, 3, 2, cellXf).IsFormula());

  // Pending results are calculated before they are kept, never the 0 of a formula not yet calculated.
  xls.ConvertFormulasToValues(false);
  EXPECT_DOUBLE_EQ(xls.GetCellValue(1, 1, 2, cellXf).AsNumber(), 200);
  EXPECT_EQ(cellXf, xf);
  EXPECT_DOUBLE_EQ(xls.GetCellValue(1, 3, 2, cellXf).AsNumber(), 2);
}

TEST(XlsFileRefs, NamesOfTheWorkbookModelParseAndEvaluate) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile xls;
  FillBook(xls);
  TNameRecordList& names = xls.Workbook().Globals().Get_Names();
  const auto addName = [&](const std::u16string& name, std::int32_t sheet, const std::u16string& text) {
    TFormulaConvertTextToInternal parser(&xls, 1, text, true);
    parser.Parse();
    names.Add(TNameRecord::Create(kNameRecordId, parser.GetTokens(), 0, name, {}, sheet, {}, {}, {}, {}, {}));
  };
  addName(u"Rates", -1, u"='My Sheet'!$A$1:$A$2");
  addName(u"Local", 2, u"=Sheet3!$A$1");
  xls.SetCellValue(1, 2, TCellValue(TFormula::Create(u"=SUM(Rates)*2")), -1);
  xls.SetCellValue(2, 2, TCellValue(TFormula::Create(u"=Sheet3!Local+1")), -1);
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(xls, 1, 1, 2)), "=SUM(Rates)*2");
  EXPECT_DOUBLE_EQ(xls.RecalcCell(1, 1, 2, true).AsNumber(), 60);
  EXPECT_DOUBLE_EQ(xls.RecalcCell(1, 2, 2, true).AsNumber(), 101);
  EXPECT_EQ(xls.FindNamedRange(u"rates", 0), 1);
  EXPECT_EQ(xls.FindNamedRange(u"Local", 3), 2);
  EXPECT_EQ(xls.FindNamedRange(u"Local", 0), -1);
  EXPECT_DOUBLE_EQ(xls.EvaluateNamedRange(2, 3, nullptr, nullptr, TCalcStack::Create()).AsNumber(), 100);

  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(format == TFileFormats::Xls ? "xls" : "xlsx");
    const auto reopenedBook = apitest::SavedAndReopened(xls, format);
    TXlsFile& reopened = *reopenedBook;
    EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(reopened, 1, 2, 2)), "=Sheet3!Local+1");
    EXPECT_DOUBLE_EQ(reopened.RecalcCell(1, 1, 2, true).AsNumber(), 60);
    EXPECT_DOUBLE_EQ(reopened.RecalcCell(1, 2, 2, true).AsNumber(), 101);
    // Typed again after the reopening, the names still parse.
    reopened.SetCellValue(3, 2, TCellValue(TFormula::Create(u"=SUM(Rates)*Sheet3!Local")), -1);
    EXPECT_DOUBLE_EQ(reopened.RecalcCell(1, 3, 2, true).AsNumber(), 3000);
  }
}

}  // namespace
}  // namespace tabulon
