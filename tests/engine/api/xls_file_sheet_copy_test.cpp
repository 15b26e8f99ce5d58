// Copies of sheets within a workbook through the workbook object: what a copy carries, what it
// must not share with its source, and the copies it refuses before changing anything.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/name_record.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/data_validation.h"
#include "engine/model/formula_adjuster.h"
#include "engine/model/name_record_list.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/base_record.h"
#include "engine/records/carried_records.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/xls_file_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

double CopyNumberAt(TXlsFile& xls, int sheet, int row, int col) {
  const TCellValue v = xls.RecalcCell(sheet, row, col, true);
  return v.IsNumber() ? v.AsNumber() : -1;
}

std::string CopyFormulaAt(TXlsFile& xls, int sheet, int row, int col) {
  std::int32_t xf = -1;
  const TCellValue v = xls.GetCellValue(sheet, row, col, xf);
  return v.IsFormula() ? rtl::Utf16ToUtf8(v.AsFormula().Text) : "(no formula)";
}

TSheet& SheetAt(TXlsFile& xls, int index) { return *xls.Workbook().Sheets().Get_Item(index); }

// Data: A1 2, B1 =A1*3, B2 =Rate+1 with Rate a name of the sheet (=Data!$A$1), C1:D2 merged,
// column E wider, a code name.
void FillSourceSheet(TXlsFile& xls) {
  xls.NewFile(1);
  xls.Set_SheetName(u"Data");
  xls.SetCellValue(1, 1, 2.0, -1);
  xls.SetCellValue(1, 2, TCellValue(TFormula::Create(u"=A1*3")), -1);
  apitest::AddName(xls, u"Rate", u"=Data!$A$1", 0);
  xls.SetCellValue(2, 2, TCellValue(TFormula::Create(u"=Rate+1")), -1);
  SheetAt(xls, 0).MergeCells(0, 2, 1, 3);
  SheetAt(xls, 0).SetColWidth(4, 5000);
  SheetAt(xls, 0).Set_CodeName(u"DataCode");
  SheetAt(xls, 0).Window->Set_Selected(true);
}

TEST(XlsFileSheetCopy, ACopyCarriesCellsSettingsAndLocalNamesButNotTheSheetsIdentity) {
  TXlsFile xls;
  FillSourceSheet(xls);
  const TGuid sourceGuid = SheetAt(xls, 0).SheetGuid;
  xls.InsertAndCopySheets(1, 1, 1);
  ASSERT_EQ(xls.Get_SheetCount(), 2);
  // The copy went in front: the source, still active, is now sheet 2.
  EXPECT_EQ(xls.Get_ActiveSheet(), 2);
  EXPECT_EQ(xls.GetSheetName(2), u"Data");

  TSheet& copy = SheetAt(xls, 0);
  EXPECT_EQ(copy.Get_CodeName(), u"");
  EXPECT_EQ(SheetAt(xls, 1).Get_CodeName(), u"DataCode");
  EXPECT_FALSE(SameGuid(copy.SheetGuid, sourceGuid));
  EXPECT_TRUE(SameGuid(SheetAt(xls, 1).SheetGuid, sourceGuid));
  EXPECT_FALSE(copy.Window->Get_Selected());
  EXPECT_EQ(copy.CellMergedListCount(), 1);
  EXPECT_EQ(copy.GetColWidth(4, false), 5000);

  EXPECT_EQ(CopyFormulaAt(xls, 1, 1, 2), "=A1*3");
  EXPECT_EQ(CopyNumberAt(xls, 1, 1, 2), 6);
  // Each sheet has its own Rate, pointing at its own A1.
  TNameRecordList& names = xls.Workbook().Globals().Get_Names();
  EXPECT_EQ(names.Get_Count(), 2);
  EXPECT_NE(names.GetName(0, u"Rate"), nullptr);
  EXPECT_NE(names.GetName(1, u"Rate"), nullptr);
  xls.SetCellValue(1, 1, 1, 10.0, -1);
  EXPECT_EQ(CopyNumberAt(xls, 1, 2, 2), 11);
  EXPECT_EQ(CopyNumberAt(xls, 2, 2, 2), 3);
  EXPECT_EQ(CopyNumberAt(xls, 2, 1, 2), 6);

  // What the copy holds survives a save.
  const auto reopened = apitest::SavedAndReopened(xls, TFileFormats::Xls);
  EXPECT_EQ(reopened->Get_SheetCount(), 2);
  EXPECT_EQ(CopyNumberAt(*reopened, 1, 2, 2), 11);
  EXPECT_EQ(CopyNumberAt(*reopened, 2, 2, 2), 3);
}

TEST(XlsFileSheetCopy, CopiesAfterTheSourceKeepItActive) {
  TXlsFile xls;
  FillSourceSheet(xls);
  xls.InsertAndCopySheets(1, 2, 2);
  ASSERT_EQ(xls.Get_SheetCount(), 3);
  EXPECT_EQ(xls.Get_ActiveSheet(), 1);
  for (int sheet = 1; sheet <= 3; ++sheet) {
    SCOPED_TRACE(sheet);
    EXPECT_EQ(CopyNumberAt(xls, sheet, 1, 2), 6);
    EXPECT_EQ(CopyNumberAt(xls, sheet, 2, 2), 3);
  }
  EXPECT_EQ(xls.Workbook().Globals().Get_Names().Get_Count(), 3);
}

// A workbook name that refers to the copied sheet goes with the copy as the copy's own name over its
// own cells; one that refers elsewhere, or whose text the copy already has, stays alone.
TEST(XlsFileSheetCopy, WorkbookNamesThatReferToTheCopiedSheetFollowTheCopy) {
  TXlsFile xls;
  xls.NewFile(2);
  xls.Set_ActiveSheet(1);
  xls.Set_SheetName(u"Data");
  xls.SetCellValue(1, 1, 1, 2.0, -1);
  xls.SetCellValue(1, 2, 1, 5.0, -1);
  xls.SetCellValue(2, 1, 1, 100.0, -1);
  apitest::AddName(xls, u"Total", u"=Data!$A$1:$A$2");
  apitest::AddName(xls, u"Elsewhere", u"=Sheet2!$A$1");
  apitest::AddName(xls, u"Rate", u"=Data!$A$1");
  apitest::AddName(xls, u"Rate", u"=Data!$A$2", 0);
  xls.SetCellValue(1, 3, 1, TCellValue(TFormula::Create(u"=SUM(Total)+Rate")), -1);

  xls.InsertAndCopySheets(1, 3, 1);
  ASSERT_EQ(xls.Get_SheetCount(), 3);
  TNameRecordList& names = xls.Workbook().Globals().Get_Names();
  const TNameRecord* copied = names.GetName(2, u"Total");
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->RefersToSheet(xls), 2);
  EXPECT_EQ(names.GetName(2, u"Elsewhere"), nullptr);
  // The copy's own Rate came with the sheet; the workbook Rate is not added next to it.
  EXPECT_EQ(names.Get_Count(), 6);
  EXPECT_EQ(names.GetName(-1, u"Total")->RefersToSheet(xls), 0);

  xls.SetCellValue(3, 1, 1, 20.0, -1);
  EXPECT_EQ(CopyNumberAt(xls, 3, 3, 1), 20 + 5 + 5);
  EXPECT_EQ(CopyNumberAt(xls, 1, 3, 1), 2 + 5 + 5);
}

// Adding a built-in name drops the workbook's COUNTRY record; other names leave it.
TEST(XlsFileSheetCopy, ABuiltInNameDropsTheCountryRecord) {
  TXlsFile xls;
  xls.NewFile(1);
  TWorkbookGlobals& globals = xls.Workbook().Globals();
  globals.Country = std::make_unique<TCountryRecord>(0x008C, std::vector<std::uint8_t>{1, 0, 34, 0});
  xls.SetNamedRange(TXlsNamedRange::Create(u"Plain", 0, 0, u"Sheet1!$A$1"));
  EXPECT_NE(globals.Country, nullptr);
  xls.SetNamedRange(TXlsNamedRange::Create(
      TXlsNamedRange::GetInternalName(static_cast<std::int32_t>(InternalNameRange::Print_Area)), 1, 0,
      u"Sheet1!$A$1:$B$2"));
  EXPECT_EQ(globals.Country, nullptr);
}

// Names are found by the sheet their formula refers to, whatever their scope.
TEST(XlsFileSheetCopy, NamesAreFoundByTheSheetTheyReferTo) {
  TXlsFile xls;
  xls.NewFile(3);
  apitest::AddName(xls, u"Area", u"=Sheet3!$B$2");
  apitest::AddName(xls, u"Area", u"=Sheet2!$A$1", 0);
  EXPECT_EQ(xls.GetNamedRange(u"Area", TXlsFile::TRefersToSheet{2}).NameSheetIndex, 1);
  EXPECT_EQ(xls.GetNamedRange(u"area", TXlsFile::TRefersToSheet{3}).NameSheetIndex, 0);
  EXPECT_TRUE(xls.GetNamedRange(u"Area", TXlsFile::TRefersToSheet{1}).Name.empty());
}

// Listed sheets are copied in their order in front of the destination; the workbook must be given.
TEST(XlsFileSheetCopy, ListedSheetsAreCopiedInTheirOrder) {
  TXlsFile xls;
  xls.NewFile(3);
  for (int sheet = 1; sheet <= 3; ++sheet) xls.SetCellValue(sheet, 1, 1, static_cast<double>(sheet), -1);
  const std::int32_t listed[] = {3, 1};
  xls.InsertAndCopySheets(listed, 2, &xls);
  ASSERT_EQ(xls.Get_SheetCount(), 5);
  const double expected[] = {1, 3, 1, 2, 3};
  for (int sheet = 1; sheet <= 5; ++sheet)
    EXPECT_EQ(CopyNumberAt(xls, sheet, 1, 1), expected[sheet - 1]) << sheet;
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.InsertAndCopySheets(listed, 1, nullptr); }), 59);
  const std::int32_t outside[] = {6};
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.InsertAndCopySheets(outside, 1, &xls); }), 5);
  EXPECT_EQ(xls.Get_SheetCount(), 5);
}

// A sheet of another workbook: its formats (with their style), texts and rich runs are made again
// in the destination, its own names come along, and the source is left as it was.
TEST(XlsFileSheetCopy, ASheetOfAnotherWorkbookBringsItsFormatsTextsAndNames) {
  TXlsFile source;
  FillSourceSheet(source);
  TTbnFormat style = source.GetFormat(0);
  style.Font.Style = 1;
  source.SetStyle(u"Totals", style);
  TTbnFormat percent = style;
  percent.ParentStyle = u"Totals";
  percent.Format = u"0.00%";
  const std::int32_t percentXf = source.AddFormat(percent);
  TTbnFormat named = source.GetFormat(0);
  named.Font.Name = u"Courier New";
  const std::int32_t namedXf = source.AddFormat(named);
  source.SetCellFormat(1, 1, percentXf);
  TRTFRun run;
  run.FirstChar = 2;
  run.Font = source.GetFormat(0).Font;
  run.Font.Style = 1;
  source.SetCellValue(3, 1, TCellValue(TRichString(u"Hello", std::span<const TRTFRun>(&run, 1))), -1);
  source.SetCellValue(4, 1, TCellValue(u"Plain"), namedXf);
  source.SetRowFormat(5, percentXf, false);
  source.SetColFormat(5, namedXf, false);
  const std::int32_t sourceFormats = source.Get_FormatCount();
  const std::int32_t sourceStrings = source.Workbook().Globals().Get_SST().Get_Count();

  TXlsFile xls;
  xls.NewFile(1);
  // Formats and texts of its own, so that nothing lands at the source's index by chance.
  TTbnFormat own = xls.GetFormat(0);
  own.Format = u"0.000";
  xls.SetCellValue(1, 1, TCellValue(u"Plain"), xls.AddFormat(own));
  xls.InsertAndCopySheets(1, 2, 1, &source);

  ASSERT_EQ(xls.Get_SheetCount(), 2);
  EXPECT_EQ(xls.GetSheetName(2), u"Data");
  EXPECT_EQ(xls.Get_ActiveSheet(), 1);
  const auto check = [](TXlsFile& book) {
    const TTbnFormat a1 = book.GetFormat(book.GetCellFormat(2, 1, 1));
    EXPECT_EQ(a1.Format, u"0.00%");
    EXPECT_EQ(a1.ParentStyle, u"Totals");
    EXPECT_EQ(a1.Font.Style, 1);
    EXPECT_EQ(book.GetStyle(u"Totals").Font.Style, 1);
    EXPECT_EQ(CopyNumberAt(book, 2, 1, 2), 6);
    EXPECT_EQ(CopyNumberAt(book, 2, 2, 2), 3);
    std::int32_t xf = -1;
    const TCellValue rich = book.GetCellValue(2, 3, 1, xf);
    ASSERT_TRUE(rich.IsString());
    EXPECT_EQ(rich.Text.Value(), u"Hello");
    ASSERT_EQ(rich.Text.Get_RTFRunCount(), 1);
    EXPECT_EQ(rich.Text.RTFRun(0).FirstChar, 2);
    EXPECT_EQ(rich.Text.RTFRun(0).Font.Style, 1);
    const TCellValue plain = book.GetCellValue(2, 4, 1, xf);
    EXPECT_EQ(plain.ToString().Value(), u"Plain");
    EXPECT_EQ(book.GetFormat(xf).Font.Name, u"Courier New");
    EXPECT_EQ(book.GetFormat(book.GetRowFormat(2, 5)).Format, u"0.00%");
    book.Set_ActiveSheet(2);
    EXPECT_EQ(book.GetFormat(book.GetColFormat(5)).Font.Name, u"Courier New");
    EXPECT_EQ(book.GetColWidth(5), 5000);
    book.Set_ActiveSheet(1);
    EXPECT_EQ(SheetAt(book, 1).CellMergedListCount(), 1);
    // The copy's Rate is its own, over its own A1.
    const TNameRecord* rate = book.Workbook().Globals().Get_Names().GetName(1, u"Rate");
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->RefersToSheet(book), 1);
  };
  {
    SCOPED_TRACE("copied");
    check(xls);
  }
  // The copy answers to its own workbook: changing the source changes nothing here.
  source.SetCellValue(1, 1, 20.0, -1);
  EXPECT_EQ(CopyNumberAt(xls, 2, 1, 2), 6);
  EXPECT_EQ(source.Get_FormatCount(), sourceFormats);
  EXPECT_EQ(source.Workbook().Globals().Get_SST().Get_Count(), sourceStrings);
  EXPECT_EQ(source.Workbook().Globals().Get_Names().Get_Count(), 1);
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(static_cast<int>(format));
    const auto reopened = apitest::SavedAndReopened(xls, format);
    check(*reopened);
  }
}

TEST(XlsFileSheetCopy, CopyingSheetZeroOfAnotherWorkbookInsertsEmptySheets) {
  TXlsFile source;
  source.NewFile(1);
  source.SetCellValue(1, 1, TCellValue(u"source"), -1);
  TXlsFile xls;
  xls.NewFile(1);
  xls.SetCellValue(1, 1, TCellValue(u"own"), -1);
  xls.InsertAndCopySheets(0, 1, 2, &source);
  ASSERT_EQ(xls.Get_SheetCount(), 3);
  EXPECT_EQ(xls.Get_ActiveSheet(), 3);
  for (const std::int32_t sheet : {1, 2}) EXPECT_EQ(xls.GetRowCount(sheet), 0) << sheet;
  EXPECT_EQ(CopyFormulaAt(xls, 3, 1, 1), "(no formula)");
  std::int32_t xf = -1;
  EXPECT_EQ(xls.GetCellValue(3, 1, 1, xf).Text.Value(), u"own");
}

TEST(XlsFileSheetCopy, TheKindOfAnySheetIsAnswered) {
  TXlsFile xls;
  xls.NewFile(3);
  TWorkbook& book = xls.Workbook();
  book.Sheets().Set_Item(1, std::make_unique<TMacroSheet>(&book.Globals(), TGuid()));
  EXPECT_EQ(xls.Get_ActiveSheet(), 1);
  EXPECT_EQ(xls.GetSheetType(1), kWorksheetKind);
  EXPECT_EQ(xls.GetSheetType(2), kMacroSheetKind);
  EXPECT_EQ(xls.GetSheetType(3), kWorksheetKind);
  xls.Set_ActiveSheet(2);
  EXPECT_EQ(xls.Get_SheetType(), kMacroSheetKind);
  EXPECT_THROW(xls.GetSheetType(4), ETabulonException);
}

TEST(XlsFileSheetCopy, ContentACopyCannotCarryIsRefusedBeforeAnyChange) {
  TXlsFile xls;
  FillSourceSheet(xls);
  // Notes whose sheet drawing was taken away.
  SheetAt(xls, 0).Notes.Set_Shapes(nullptr);
  SheetAt(xls, 0).Notes.AddRecord(0, 0, std::make_unique<TNoteRecord>(0, 1, u""));
  std::string message;
  try {
    xls.InsertAndCopySheets(1, 1, 1);
    ADD_FAILURE() << "the copy was made";
  } catch (const ETabulonException& e) {
    message = rtl::Utf16ToUtf8(e.Message());
  }
  EXPECT_NE(message.find("notes"), std::string::npos) << message;
  EXPECT_EQ(xls.Get_SheetCount(), 1);
  EXPECT_EQ(xls.Workbook().Globals().Get_Names().Get_Count(), 1);
  EXPECT_EQ(xls.Workbook().Globals().Get_BoundSheets().Get_Count(), 1);
}

// Refuses every formula it is asked to adjust.
class TRefusingAdjuster : public IFormulaAdjuster {
 public:
  void ArrangeInsertAndCopyRange(TParsedTokenList&, const TXlsCellRange&, std::int32_t, std::int32_t,
                                 std::int32_t, std::int32_t, std::int32_t, std::int32_t, const TSheetInfo*,
                                 bool, TFormulaBounds*) override {
    Refuse();
  }
  void ArrangeMoveRange(TParsedTokenList&, const TXlsCellRange&, std::int32_t, std::int32_t, std::int32_t,
                        std::int32_t, const TSheetInfo*, TFormulaBounds*) override {
    Refuse();
  }
  void ArrangeInsertSheets(TParsedTokenList&, const TSheetInfo*) override { Refuse(); }
  std::unique_ptr<TParsedTokenList> CopyTokens(const TParsedTokenList&, const TSheetInfo*) override {
    Refuse();
  }
  void UpdateDeletedRanges(TParsedTokenList&, TDeletedRanges&) override { Refuse(); }

 private:
  [[noreturn]] static void Refuse() { throw ETabulonException(u"refused by the test"); }
};

// A copy failing after the new sheets' places were made takes every new sheet and name away again.
TEST(XlsFileSheetCopy, ACopyThatFailsPartWayLeavesTheWorkbookAsItWas) {
  TXlsFile xls;
  FillSourceSheet(xls);
  TDataValidationInfo info;
  info.ValidationType = TDataValidationDataType::WholeNumber;
  info.Condition = TDataValidationConditionType::Between;
  info.FirstFormula = u"=1";
  info.SecondFormula = u"=10";
  SheetAt(xls, 0).DataValidation->AddRange(TXlsCellRange::Create(1, 1, 4, 1), info, &xls, true, false, false,
                                           1, 1);
  std::string message;
  try {
    const morvane::testing::TFormulaAdjusterScope refusing(std::make_unique<TRefusingAdjuster>());
    xls.InsertAndCopySheets(1, 2, 2);
  } catch (const ETabulonException& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "refused by the test");
  EXPECT_EQ(xls.Get_SheetCount(), 1);
  EXPECT_EQ(xls.Workbook().Globals().Get_BoundSheets().Get_Count(), 1);
  EXPECT_EQ(xls.Workbook().Globals().Get_Names().Get_Count(), 1);
  EXPECT_EQ(CopyNumberAt(xls, 1, 2, 2), 3);
  // The workbook still copies once the formulas can follow.
  xls.InsertAndCopySheets(1, 2, 1);
  EXPECT_EQ(xls.Get_SheetCount(), 2);
}

}  // namespace
}  // namespace tabulon
