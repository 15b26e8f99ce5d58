// The remaining workbook and sheet settings and the protection operations of the workbook object:
// that each reaches what a save writes, their guards and the edges of their checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/excel_color.h"
#include "engine/core/excel_file_format.h"
#include "engine/core/protection_options.h"
#include "engine/core/sheet_records.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/stream_records.h"
#include "engine/storage/protection.h"
#include "engine/storage/protection_records.h"
#include "engine/styles/tbn_format.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

using apitest::CoreErrorOf;
using apitest::MemoryStream;
using apitest::SaveToBytes;

// One setting as a pair of actions: set applies a value and expect checks it through the getter,
// so the same check serves before and after a save. The name labels failures and is also what
// KeptByPackages looks up.
struct Setting {
  const char* name;
  std::function<void(TXlsFile&)> set;
  std::function<void(TXlsFile&)> expect;
};

// The package reader still keeps the sheet view, page setup and sheet properties as their XML, and
// the package writer leaves out write access, file sharing and workbook protection: only these come
// back from a package yet.
bool KeptByPackages(const std::string& name) {
  // These names must match those in Settings() exactly. An entry that is not found here is simply
  // not checked after an .xlsx save, so a setting the package code learns to keep has to be added
  // by hand.
  for (const char* kept :
       {"DefaultRowHeight", "DefaultColWidth", "OptionsBackup", "OptionsAutoCompressPictures",
        "OptionsCheckCompatibility", "OptionsMultithreadRecalc", "SetSheetProtection"})
    if (name == kept) return true;
  return false;
}

// Every value differs from what a new workbook has, so a setting that never reaches the file fails.
std::vector<Setting> Settings() {
  // Contents switches the protection on. The lambdas below capture this by value, because they are
  // called after the function has returned.
  TSheetProtectionOptions sheetOptions;
  sheetOptions.Contents = true;
  sheetOptions.FormatCells = true;
  sheetOptions.SelectUnlockedCells = true;
  // The whole list is applied to one workbook in this order and checked only afterwards, so a
  // setter that disturbs an earlier entry fails too; the scale of 85, for instance, has to survive
  // the page counts set after it. Row heights are in 1/20 point and column widths in 1/256
  // character, so 400 is 20 points and 12 * 256 is twelve characters.
  return {
      {"PageHeader", [](TXlsFile& x) { x.Set_PageHeader(u"&LLeft&RRight"); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_PageHeader(), u"&LLeft&RRight"); }},
      {"PageFooter", [](TXlsFile& x) { x.Set_PageFooter(u"Page &P of &N"); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_PageFooter(), u"Page &P of &N"); }},
      {"PrintGridLines", [](TXlsFile& x) { x.Set_PrintGridLines(true); },
       [](TXlsFile& x) { EXPECT_TRUE(x.Get_PrintGridLines()); }},
      {"PrintHeadings", [](TXlsFile& x) { x.Set_PrintHeadings(true); },
       [](TXlsFile& x) { EXPECT_TRUE(x.Get_PrintHeadings()); }},
      {"PrintHCentered", [](TXlsFile& x) { x.Set_PrintHCentered(true); },
       [](TXlsFile& x) { EXPECT_TRUE(x.Get_PrintHCentered()); }},
      {"PrintVCentered", [](TXlsFile& x) { x.Set_PrintVCentered(true); },
       [](TXlsFile& x) { EXPECT_TRUE(x.Get_PrintVCentered()); }},
      {"PrintToFit", [](TXlsFile& x) { x.Set_PrintToFit(true); },
       [](TXlsFile& x) { EXPECT_TRUE(x.Get_PrintToFit()); }},
      {"PrintCopies", [](TXlsFile& x) { x.Set_PrintCopies(3); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_PrintCopies(), 3); }},
      {"PrintXResolution", [](TXlsFile& x) { x.Set_PrintXResolution(300); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_PrintXResolution(), 300); }},
      {"PrintYResolution", [](TXlsFile& x) { x.Set_PrintYResolution(150); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_PrintYResolution(), 150); }},
      {"PrintScale", [](TXlsFile& x) { x.Set_PrintScale(85); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_PrintScale(), 85); }},
      {"PrintFirstPageNumber", [](TXlsFile& x) { x.Set_PrintFirstPageNumber(7); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_PrintFirstPageNumber(), 7); }},
      {"PrintNumberOfHorizontalPages", [](TXlsFile& x) { x.Set_PrintNumberOfHorizontalPages(2); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_PrintNumberOfHorizontalPages(), 2); }},
      {"PrintNumberOfVerticalPages", [](TXlsFile& x) { x.Set_PrintNumberOfVerticalPages(4); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_PrintNumberOfVerticalPages(), 4); }},
      {"PrintLandscape", [](TXlsFile& x) { x.Set_PrintLandscape(true); },
       [](TXlsFile& x) { EXPECT_TRUE(x.Get_PrintLandscape()); }},
      {"SheetZoom", [](TXlsFile& x) { x.Set_SheetZoom(150); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_SheetZoom(), 150); }},
      {"SheetIsRightToLeft", [](TXlsFile& x) { x.Set_SheetIsRightToLeft(true); },
       [](TXlsFile& x) { EXPECT_TRUE(x.Get_SheetIsRightToLeft()); }},
      {"ShowGridHeadings", [](TXlsFile& x) { x.Set_ShowGridHeadings(false); },
       [](TXlsFile& x) { EXPECT_FALSE(x.Get_ShowGridHeadings()); }},
      {"ShowFormulaText", [](TXlsFile& x) { x.Set_ShowFormulaText(true); },
       [](TXlsFile& x) { EXPECT_TRUE(x.Get_ShowFormulaText()); }},
      {"GridLinesColor", [](TXlsFile& x) { x.Set_GridLinesColor(TExcelColor::FromIndex(10)); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_GridLinesColor(), TExcelColor::FromIndex(10)); }},
      {"SheetTabColor", [](TXlsFile& x) { x.Set_SheetTabColor(TExcelColor::FromArgb(0x33, 0x66, 0x99, 0)); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_SheetTabColor(), TExcelColor::FromArgb(0x33, 0x66, 0x99, 0)); }},
      {"DefaultRowHeight", [](TXlsFile& x) { x.Set_DefaultRowHeight(400); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_DefaultRowHeight(), 400); }},
      {"DefaultColWidth", [](TXlsFile& x) { x.Set_DefaultColWidth(12 * 256); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_DefaultColWidth(), 12 * 256); }},
      {"OutlineSummaryRowsBelowDetail", [](TXlsFile& x) { x.Set_OutlineSummaryRowsBelowDetail(false); },
       [](TXlsFile& x) { EXPECT_FALSE(x.Get_OutlineSummaryRowsBelowDetail()); }},
      {"OutlineSummaryColsRightToDetail", [](TXlsFile& x) { x.Set_OutlineSummaryColsRightToDetail(false); },
       [](TXlsFile& x) { EXPECT_FALSE(x.Get_OutlineSummaryColsRightToDetail()); }},
      {"OutlineAutomaticStyles", [](TXlsFile& x) { x.Set_OutlineAutomaticStyles(true); },
       [](TXlsFile& x) { EXPECT_TRUE(x.Get_OutlineAutomaticStyles()); }},
      {"OptionsBackup", [](TXlsFile& x) { x.Set_OptionsBackup(true); },
       [](TXlsFile& x) { EXPECT_TRUE(x.Get_OptionsBackup()); }},
      {"OptionsAutoCompressPictures", [](TXlsFile& x) { x.Set_OptionsAutoCompressPictures(false); },
       [](TXlsFile& x) { EXPECT_FALSE(x.Get_OptionsAutoCompressPictures()); }},
      {"OptionsCheckCompatibility", [](TXlsFile& x) { x.Set_OptionsCheckCompatibility(true); },
       [](TXlsFile& x) { EXPECT_TRUE(x.Get_OptionsCheckCompatibility()); }},
      {"OptionsMultithreadRecalc", [](TXlsFile& x) { x.Set_OptionsMultithreadRecalc(3); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_OptionsMultithreadRecalc(), 3); }},
      {"WriteAccess", [](TXlsFile& x) { x.Set_WriteAccess(u"Ada Bookkeeper"); },
       [](TXlsFile& x) { EXPECT_EQ(x.Get_WriteAccess(), u"Ada Bookkeeper"); }},
      {"SetModifyPassword", [](TXlsFile& x) { x.SetModifyPassword(u"modify", true, u"Ada"); },
       [](TXlsFile& x) {
         // One call stores both the password and the read-only recommendation, so both are
         // checked.
         EXPECT_TRUE(x.Get_HasModifyPassword());
         EXPECT_TRUE(x.Get_RecommendReadOnly());
       }},
      {"SetWorkbookProtection",
       [](TXlsFile& x) {
         // A single option switched on is enough for the password to count; with both off it would
         // read as absent.
         x.SetWorkbookProtection(u"book", TWorkbookProtectionOptions{false, true});
       },
       [](TXlsFile& x) {
         EXPECT_TRUE(x.Get_HasWorkbookPassword());
         EXPECT_EQ(x.Get_WorkbookProtectionOptions(), (TWorkbookProtectionOptions{false, true}));
       }},
      {"SetSheetProtection", [sheetOptions](TXlsFile& x) { x.SetSheetProtection(u"sheet", sheetOptions); },
       [sheetOptions](TXlsFile& x) {
         EXPECT_TRUE(x.Get_HasSheetPassword());
         EXPECT_EQ(x.Get_SheetProtectionOptions(), sheetOptions);
       }},
  };
}

TEST(XlsFileProps, SettingsReachTheSavedFile) {
  for (TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(format == TFileFormats::Xls ? "xls" : "xlsx");
    TXlsFile xls;
    xls.NewFile(2);
    // The settings go to the second sheet, so that a setter writing to the first sheet by mistake
    // is caught by the checks of the defaults at the end.
    xls.Set_ActiveSheet(2);
    for (const Setting& s : Settings()) s.set(xls);
    // Read back before saving too: a setter writing one place and a getter reading another fails here.
    for (const Setting& s : Settings()) {
      SCOPED_TRACE(s.name);
      s.expect(xls);
    }
    auto in = MemoryStream(SaveToBytes(xls, format));
    TXlsFile back;
    back.Open(*in);
    // The sheet is selected explicitly, since the getters read whichever sheet is active.
    back.Set_ActiveSheet(2);
    for (const Setting& s : Settings()) {
      // The .xls pass checks each entry; the .xlsx pass checks only those the package code carries
      // through.
      if (format == TFileFormats::Xlsx && !KeptByPackages(s.name)) continue;
      SCOPED_TRACE(s.name);
      s.expect(back);
    }
    // The first sheet kept every default.
    back.Set_ActiveSheet(1);
    EXPECT_EQ(back.Get_PageHeader(), u"");
    EXPECT_FALSE(back.Get_SheetIsRightToLeft());
    EXPECT_FALSE(back.Get_HasSheetPassword());
  }
}

// Workbook-wide calls such as SetWorkbookProtection and Set_WriteAccess are held to the same guard
// as the sheet settings.
TEST(XlsFileProps, SheetSettingsAndProtectionNeedAnActiveSheet) {
  TXlsFile xls;
  // NewFile is not called, so each action must give core error 2. The values passed are ordinary
  // ones, such as a zoom of 120, so that the error can only come from the missing sheet and not
  // from a range check.
  const std::function<void()> actions[] = {
      [&] { xls.Set_SheetView(TSheetView{}); },  [&] { xls.Get_SheetView(); },
      [&] { xls.Set_SheetZoom(120); },           [&] { xls.Set_SheetIsRightToLeft(true); },
      [&] { xls.Get_SheetOptions(); },           [&] { xls.Set_GridLinesColor(TExcelColor::FromIndex(8)); },
      [&] { xls.Get_HPageBreakCount(); },        [&] { xls.Get_DefaultColWidth(); },
      [&] { xls.Set_DefaultRowHeight(300); },    [&] { xls.Get_ImageCount(); },
      [&] { xls.Set_PageHeader(u"x"); },         [&] { xls.Set_PrintCopies(2); },
      [&] { xls.Get_PrintFirstPageNumber(); },   [&] { xls.Set_OutlineAutomaticStyles(true); },
      [&] { xls.Set_OptionsBackup(true); },      [&] { xls.Get_SheetID(); },
      [&] { xls.Get_SheetWindowOptions(); },     [&] { xls.SetModifyPassword(u"p", false, u""); },
      [&] { xls.Set_RecommendReadOnly(true); },  [&] { xls.SetWorkbookProtection(u"p", {}); },
      [&] { xls.SetSheetProtection(u"p", {}); }, [&] { xls.GetProtectedRangeCount(); },
      [&] { xls.Set_WriteAccess(u"x"); },        [&] { xls.Get_ExcelFileFormat(); },
      [&] { xls.Get_ColFormatCount(); },
  };
  // The lambdas have no names, so the index in the message is what identifies a failing action.
  for (std::size_t i = 0; i < std::size(actions); ++i)
    EXPECT_EQ(CoreErrorOf(actions[i]), 2) << "action " << i;
}

TEST(XlsFileProps, RightToLeftChangesOnlyItsOwnBit) {
  TXlsFile xls;
  xls.NewFile(1);
  // Changing two neighbouring options first gives the option word a mixture of set and cleared
  // bits, so a setter that rewrites the whole word would be noticed.
  xls.Set_ShowFormulaText(true);
  xls.Set_ShowGridLines(false);
  const std::int32_t before = xls.Get_SheetOptions();
  xls.Set_SheetIsRightToLeft(true);
  // The right-to-left flag is bit 0x40 of the sheet options. The comparison with the whole earlier
  // word proves that no other bit moved, and the second one below proves that clearing it restores
  // the word exactly.
  EXPECT_EQ(xls.Get_SheetOptions(), before | 0x40);
  EXPECT_TRUE(xls.Get_ShowFormulaText());
  xls.Set_SheetIsRightToLeft(false);
  EXPECT_EQ(xls.Get_SheetOptions(), before);
  EXPECT_FALSE(xls.Get_SheetIsRightToLeft());
}

// Identifiers are read through the active sheet, but the lookup searches the whole workbook and
// gives a one-based index.
TEST(XlsFileProps, ASheetIsFoundAgainByItsIdentifier) {
  TXlsFile xls;
  xls.NewFile(3);
  std::vector<TGuid> ids;
  for (std::int32_t sheet = 1; sheet <= 3; ++sheet) {
    xls.Set_ActiveSheet(sheet);
    ids.push_back(xls.Get_SheetID());
  }
  EXPECT_FALSE(SameGuid(ids[0], ids[1]));
  EXPECT_FALSE(SameGuid(ids[1], ids[2]));
  // The vector counts from zero and sheets from one, hence the subtraction: ids[0] must lead back
  // to sheet 1.
  for (std::int32_t sheet = 1; sheet <= 3; ++sheet) EXPECT_EQ(xls.GetSheetIndexFromID(ids[sheet - 1]), sheet);
  // An identifier that no sheet has gives 0, which cannot be mistaken for a sheet because their
  // numbers start at 1.
  EXPECT_EQ(xls.GetSheetIndexFromID(TGuid{}), 0);
}

TEST(XlsFileProps, PageSetupReadsItsDefaultsUntilSetAndChecksItsRanges) {
  TXlsFile xls;
  xls.NewFile(1);
  EXPECT_EQ(xls.Get_PrintScale(), 100);
  EXPECT_EQ(xls.Get_PrintCopies(), 1);
  // No value means that no first page number was set, which is different from any number. Negative
  // numbers are accepted, so none of them could serve as the marker for "not set".
  EXPECT_EQ(xls.Get_PrintFirstPageNumber(), std::nullopt);
  EXPECT_EQ(xls.Get_HPageBreakCount(), 0);
  EXPECT_EQ(xls.Get_ImageCount(), 0);
  EXPECT_EQ(xls.Get_ObjectCount(), 0);
  xls.Set_PrintFirstPageNumber(-3);
  EXPECT_EQ(xls.Get_PrintFirstPageNumber(), -3);
  xls.Set_PrintFirstPageNumber(std::nullopt);
  EXPECT_EQ(xls.Get_PrintFirstPageNumber(), std::nullopt);
  // Values a page setup cannot hold are refused and leave the old one.
  xls.Set_PrintScale(90);
  // 70000 is above 65535, the largest value 16 bits can hold. MessageOf gives an empty text when
  // nothing is raised, so a non-empty one shows that the value was refused.
  EXPECT_NE(apitest::MessageOf([&] { xls.Set_PrintScale(70000); }), "");
  EXPECT_NE(apitest::MessageOf([&] { xls.Set_PrintOptions(-1); }), "");
  // The refused 70000 must not have been stored in part, for instance cut to its low 16 bits: the
  // earlier 90 is still there.
  EXPECT_EQ(xls.Get_PrintScale(), 90);
  // Writing the header replaces the even-page and first-page ones.
  TSheet& sheet = *xls.Workbook().Sheets().Get_Item(0);
  sheet.PageSetup->HeaderFooter.DifferentFirst = true;
  sheet.PageSetup->HeaderFooter.FirstHeader = u"first";
  xls.Set_PageHeader(u"all");
  EXPECT_FALSE(sheet.PageSetup->HeaderFooter.DifferentFirst);
  EXPECT_EQ(xls.Get_PageHeader(), u"all");
}

TEST(XlsFileProps, TheModifyPasswordAndTheReadOnlyRecommendationGoTogether) {
  TXlsFile xls;
  xls.NewFile(1);
  EXPECT_FALSE(xls.Get_HasModifyPassword());
  // A recommendation alone makes a sharing record but no modify password.
  xls.Set_RecommendReadOnly(true);
  EXPECT_TRUE(xls.Get_RecommendReadOnly());
  EXPECT_FALSE(xls.Get_HasModifyPassword());
  // The second argument replaces the recommendation made above, so passing false switches it off
  // while the password is set.
  xls.SetModifyPassword(u"secret", false, u"Ada");
  EXPECT_TRUE(xls.Get_HasModifyPassword());
  EXPECT_FALSE(xls.Get_RecommendReadOnly());
  // The user name is kept in the file sharing record together with the password.
  EXPECT_EQ(xls.Workbook().Globals().Get_FileEncryption().FileSharing()->Get_User(), u"Ada");
  // This call leaves neither a password nor a recommendation, although it passes true: without a
  // password the recommendation is dropped as well. Only Set_RecommendReadOnly makes a
  // recommendation that stands alone.
  xls.SetModifyPassword(u"", true, u"Ada");
  EXPECT_FALSE(xls.Get_HasModifyPassword());
  EXPECT_FALSE(xls.Get_RecommendReadOnly());
}

TEST(XlsFileProps, ProtectionPasswordsCountOnlyWithProtectionOn) {
  TXlsFile xls;
  xls.NewFile(1);
  // Both options are off, so the stored password does not count yet.
  xls.SetWorkbookProtection(u"book", TWorkbookProtectionOptions{});
  EXPECT_FALSE(xls.Get_HasWorkbookPassword());
  // Switching an option on without giving the password again makes it count, which shows that the
  // first call did keep it.
  xls.Set_WorkbookProtectionOptions(TWorkbookProtectionOptions{true, false});
  EXPECT_TRUE(xls.Get_HasWorkbookPassword());
  xls.SetWorkbookProtection(u"", TWorkbookProtectionOptions{true, true});
  EXPECT_FALSE(xls.Get_HasWorkbookPassword());

  xls.SetSharedWorkbookProtection(u"share", TSharedWorkbookProtectionOptions{true});
  EXPECT_TRUE(xls.Get_HasSharedWorkbookPassword());
  EXPECT_TRUE(xls.Get_SharedWorkbookProtectionOptions().SharingWithTrackChanges);
  // For a shared workbook the same rule is tested in the other direction: the password counts at
  // first and stops counting once the option is switched off.
  xls.Set_SharedWorkbookProtectionOptions(TSharedWorkbookProtectionOptions{false});
  EXPECT_FALSE(xls.Get_HasSharedWorkbookPassword());

  xls.SetSheetProtection(u"", TSheetProtectionOptions{});
  EXPECT_FALSE(xls.Get_HasSheetPassword());
}

TEST(XlsFileProps, ProtectedRangesAreGivenOneBasedAndKeptZeroBased) {
  TXlsFile xls;
  xls.NewFile(1);
  TProtectedRange range;
  range.Name = u"Totals";
  // Rows 2 to 4 and columns 3 to 5, counted from one as callers do.
  const TXlsCellRange cells[] = {TXlsCellRange::Create(2, 3, 4, 5)};
  range.Set_Ranges(cells);
  xls.AddProtectedRange(range);
  EXPECT_EQ(xls.GetProtectedRangeCount(), 1);
  // This looks into the model's own list, past the conversion that the workbook object makes.
  const TProtectedRangeList& kept = *xls.Workbook().Sheets().Get_Item(0)->SheetProtection->ProtectedRanges;
  // Each of the four bounds is one lower than the one given: (2, 3, 4, 5) is kept as (1, 2, 3, 4).
  // GetProtectedRange adds the one back, so callers never see the kept form.
  EXPECT_EQ(kept.Get_Item(0).Get_Ranges()[0], TXlsCellRange::Create(1, 2, 3, 4));
  EXPECT_EQ(xls.GetProtectedRange(1).Get_Ranges()[0], cells[0]);
  // The caller's range is a copy: changing it later leaves the stored one.
  range.Name = u"Changed";
  EXPECT_EQ(xls.GetProtectedRange(1).Name, u"Totals");
  // With one range stored, 0 and 2 are the nearest numbers outside the valid 1 to 1. Reading and
  // deleting refuse both with core error 5.
  for (std::int32_t bad : {0, 2}) {
    EXPECT_EQ(CoreErrorOf([&] { xls.GetProtectedRange(bad); }), 5);
    EXPECT_EQ(CoreErrorOf([&] { xls.DeleteProtectedRange(bad); }), 5);
  }
  // A second range of the same name is refused (names are unique without regard to case).
  TProtectedRange same = xls.GetProtectedRange(1);
  same.Name = u"TOTALS";
  EXPECT_EQ(CoreErrorOf([&] { xls.AddProtectedRange(same); }), 169);
  xls.DeleteProtectedRange(1);
  EXPECT_EQ(xls.GetProtectedRangeCount(), 0);
  // The list is empty again after the deletion, so the range can be added once more and gives
  // ClearProtectedRanges something to remove.
  xls.AddProtectedRange(range);
  xls.ClearProtectedRanges();
  EXPECT_EQ(xls.GetProtectedRangeCount(), 0);
}

// Protected ranges cross both formats in the sheet's list: .xlsx to .xls and back.
TEST(XlsFileProps, ProtectedRangesSurviveBothFormats) {
  TXlsFile xls;
  xls.NewFile(1);
  TProtectedRange range;
  range.Name = u"Totals";
  // Two areas, the second a single cell, show that a range keeps its whole list of areas and not
  // just the first.
  const TXlsCellRange cells[] = {TXlsCellRange::Create(2, 3, 4, 5), TXlsCellRange::Create(7, 1, 7, 1)};
  range.Set_Ranges(cells);
  // The hash is given as four hexadecimal digits and has to come back as the same text from both
  // formats.
  range.Set_PasswordHash(u"CC1A");
  xls.AddProtectedRange(range);
  // Each save starts from the file reopened before it, not from the first workbook, so whatever
  // one format loses stays lost in the later ones. The first copy in the loop below that fails
  // therefore points to the step at fault.
  const auto asXlsx = apitest::SavedAndReopened(xls, TFileFormats::Xlsx);
  const auto asXls = apitest::SavedAndReopened(*asXlsx, TFileFormats::Xls);
  const auto back = apitest::SavedAndReopened(*asXls, TFileFormats::Xlsx);
  for (TXlsFile* file : {asXlsx.get(), asXls.get(), back.get()}) {
    // Checked with ASSERT because GetProtectedRange(1) raises an error when the list is empty.
    ASSERT_EQ(file->GetProtectedRangeCount(), 1);
    const TProtectedRange read = file->GetProtectedRange(1);
    EXPECT_EQ(read.Name, u"Totals");
    EXPECT_EQ(read.Get_PasswordHash(), u"CC1A");
    EXPECT_TRUE(TProtectedRange::SameRanges(read.Get_Ranges(), cells));
  }
}

TEST(XlsFileProps, TheWriteAccessNameIsCutToWhatTheRecordHolds) {
  TXlsFile xls;
  xls.NewFile(1);
  // Forty characters go in and 31 come back: a name that is too long is shortened without an
  // error. A shorter one set afterwards replaces it completely, with nothing left of the longer
  // name.
  xls.Set_WriteAccess(std::u16string(40, u'n'));
  EXPECT_EQ(xls.Get_WriteAccess(), std::u16string(31, u'n'));
  xls.Set_WriteAccess(u"short");
  EXPECT_EQ(xls.Get_WriteAccess(), u"short");
}

// These factors belong to the workbook object and not to a sheet, so they can be read and set
// before NewFile. There is no range check: a negative line spacing and a margin factor of 0 are
// stored as given.
TEST(XlsFileProps, RenderingFactorsStartAtTheirDefaultsAndTakeAnyValue) {
  TXlsFile xls;
  EXPECT_EQ(xls.Get_Linespacing(), 1.0);
  EXPECT_EQ(xls.Get_CellMarginFactor(), 1.0);
  EXPECT_EQ(xls.Get_HeadingColWidth(), 0.0);
  EXPECT_EQ(xls.Get_HeadingRowHeight(), 0.0);
  xls.Set_Linespacing(-2.5);
  xls.Set_CellMarginFactor(0);
  xls.Set_HeadingColWidth(30);
  xls.Set_HeadingRowHeight(3000);
  EXPECT_EQ(xls.Get_Linespacing(), -2.5);
  EXPECT_EQ(xls.Get_CellMarginFactor(), 0);
  EXPECT_EQ(xls.Get_HeadingColWidth(), 30);
  EXPECT_EQ(xls.Get_HeadingRowHeight(), 3000);
}

TEST(XlsFileProps, TheFileFormatIsTheOneTheBofTells) {
  struct Case {
    const char* name;
    std::function<void(TXlsFile&)> make;
    TExcelFileFormat expected;
  };
  // Gives an action that makes a workbook and then replaces its BOF record. The inner lambda
  // copies version and build, because the parameters are gone by the time the case runs.
  const auto withBof = [](std::int32_t version, std::int32_t build) {
    return [=](TXlsFile& x) {
      x.NewFile(1);
      x.Workbook().Globals().SetBOF(TBOFRecord::CreateEmptyWorkbook(version, build));
    };
  };
  // The answer depends on the version and, within version 6, on the build number: build 100 gives
  // v2013 and build 14420 gives v2016. The template asked for does not decide it by name either: a
  // workbook made from the v2007 template reports v2010.
  const Case cases[] = {
      {"new workbook", [](TXlsFile& x) { x.NewFile(1); }, TExcelFileFormat::v2007},
      {"new workbook of the 2007 template", [](TXlsFile& x) { x.NewFile(1, TExcelFileFormat::v2007); },
       TExcelFileFormat::v2010},
      // A package has no BOF of its own: the loaded workbook gets the default one.
      {"package",
       [](TXlsFile& x) {
         // The saved workbook and the stream both end with this lambda, while the format is asked
         // for later, so the opened workbook has to hold what it needs by then.
         TXlsFile saved;
         saved.NewFile(1);
         auto in = MemoryStream(SaveToBytes(saved, TFileFormats::Xlsx));
         x.Open(*in);
       },
       TExcelFileFormat::v2007},
      {"lowest version 6", withBof(5, -1), TExcelFileFormat::v2010},
      {"lowest version 7", withBof(6, 100), TExcelFileFormat::v2013},
      {"lowest version 8", withBof(6, 14420), TExcelFileFormat::v2016},
      // A binary save names this writer in the BOF, so reopening tells the writer's version.
      {"saved and reopened",
       [](TXlsFile& x) {
         TXlsFile saved;
         saved.NewFile(1);
         auto in = MemoryStream(SaveToBytes(saved, TFileFormats::Xls));
         x.Open(*in);
       },
       TExcelFileFormat::v2007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile xls;
    // Each case starts with a fresh object, so no BOF is carried over from the case before.
    c.make(xls);
    EXPECT_EQ(xls.Get_ExcelFileFormat(), c.expected);
  }
}

TEST(XlsFileProps, UsedPaletteColorsAreTheEntriesTheCellFormatsUse) {
  TXlsFile xls;
  xls.NewFile(1);
  const std::vector<bool> before = xls.Get_GetUsedPaletteColors();
  // The result is indexed by palette entry. Entries run from 1 to 56, so there are 57 places and
  // place 0 stays false.
  ASSERT_EQ(before.size(), 57u);
  // The entries used below must be unused at the start, or finding them used later would prove
  // nothing.
  for (std::int32_t entry : {20, 30, 40, 56}) EXPECT_FALSE(before[entry]) << entry;
  // Starting from the workbook's format 0 leaves the other colours as they were, so the test adds
  // only the font, fill and border entries named below.
  TTbnFormat f = xls.GetFormat(0);
  f.Font.Color = TExcelColor::FromIndex(56);
  f.FillPattern.Pattern = TTbnPatternStyle::Solid;
  f.FillPattern.FgColor = TExcelColor::FromIndex(20);
  f.Borders.Left = TTbnOneBorder::Create(TTbnBorderStyle::Thin, TExcelColor::FromIndex(30));
  // An unstyled side's colour is not drawn, so it uses no entry.
  f.Borders.Right = TTbnOneBorder::Create(TTbnBorderStyle::None, TExcelColor::FromIndex(40));
  // One cell with this format brings in entry 56 through its font, 20 through its solid fill and
  // 30 through its left border.
  xls.SetCellValue(1, 1, 1.0, xls.AddFormat(f));
  const std::vector<bool> after = xls.Get_GetUsedPaletteColors();
  ASSERT_EQ(after.size(), 57u);
  EXPECT_FALSE(after[0]);
  for (std::int32_t entry : {20, 30, 56}) EXPECT_TRUE(after[entry]) << entry;
  EXPECT_FALSE(after[40]);
}

TEST(XlsFileProps, ColFormatCountFollowsTheColumnSettingsNotTheCells) {
  TXlsFile xls;
  xls.NewFile(1);
  EXPECT_EQ(xls.Get_ColFormatCount(), 0);
  // The model counts columns from zero, so column 4 is the fifth one and the count becomes 5. The
  // count is the highest column with settings, not how many have them.
  xls.Workbook().Sheets().Get_Item(0)->SetColFormat(4, xls.AddFormat(xls.GetFormat(0)), false);
  // A cell in column 8 raises the two column counts that look at data but leaves the format count
  // at 5. Get_ColCount gives the larger of the two extents, here 8.
  xls.SetCellValue(1, 8, 1.0, 0);
  EXPECT_EQ(xls.Get_ColFormatCount(), 5);
  EXPECT_EQ(xls.Get_ColCountOnlyData(), 8);
  EXPECT_EQ(xls.Get_ColCount(), 8);
}

// The switch is kept by the workbook object itself, so it can be set before there is any workbook
// to apply it to.
TEST(XlsFileProps, ExtraPackageCompatibilityNeedsNoOpenFile) {
  TXlsFile xls;
  EXPECT_FALSE(xls.Get_XlsxExtraCompatibility());
  xls.Set_XlsxExtraCompatibility(true);
  EXPECT_TRUE(xls.Get_XlsxExtraCompatibility());
}

// --- what other programs read of the saved settings (one batched outside-reader run) ---

// The first sheet's window and default sizes in a binary file; sheet protection in a package.
void FillOutsideSettings(TXlsFile& xls) {
  // Both formats are filled the same way, but the script checks a different part in each: the
  // window and the default sizes in the .xls file, the protection and the row height in the .xlsx
  // file.
  xls.NewFile(1);
  xls.Set_SheetZoom(150);
  xls.Set_SheetIsRightToLeft(true);
  xls.Set_ShowFormulaText(true);
  xls.Set_ShowGridHeadings(false);
  xls.Set_GridLinesColor(TExcelColor::FromIndex(10));
  xls.Set_DefaultRowHeight(400);
  xls.Set_DefaultColWidth(12 * 256);
  TSheetProtectionOptions options;
  // Contents switches the protection on, and the other three are what a user may still do.
  // Formatting columns is left out on purpose, so the reader sees one action allowed and one
  // locked.
  options.Contents = true;
  options.SelectLockedCells = true;
  options.SelectUnlockedCells = true;
  options.FormatCells = true;
  xls.SetSheetProtection(u"sheet", options);
}

void ProduceOutsideSettings(const std::filesystem::path& dir) {
  for (TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    TXlsFile xls(true);
    FillOutsideSettings(xls);
    // The file names must be those the script opens.
    xls.Save(apitest::U16(dir / (format == TFileFormats::Xls ? "settings.xls" : "settings.xlsx")), format);
  }
}

// Each library has its own try block, so one that is missing does not stop the other. A line holds
// exactly three words, the library, the key and the value, because the test splits at blanks; a
// value with a blank in it would put the following entries out of step.
constexpr char kSettingsReaders[] = R"(out = open('settings.txt', 'w')
try:
    import xlrd
    sh = xlrd.open_workbook('settings.xls', formatting_info=True).sheet_by_index(0)
    for key in ('scl_mag_factor', 'columns_from_right_to_left', 'show_formulas', 'show_sheet_headers',
                'gridline_colour_index', 'default_row_height', 'standardwidth'):
        out.write('xlrd %s %s\n' % (key, getattr(sh, key, None)))
except ImportError:
    pass
try:
    import openpyxl
    ws = openpyxl.load_workbook('settings.xlsx').worksheets[0]
    p = ws.protection
    for key in ('sheet', 'formatCells', 'formatColumns'):
        out.write('openpyxl %s %s\n' % (key, bool(getattr(p, key))))
    out.write('openpyxl defaultRowHeight %s\n' % ws.sheet_format.defaultRowHeight)
except ImportError:
    pass
)";

// The key "settings" is what the test below passes to ReaderBatch.
const apitest::TReaderBatchProducer kSettingsProducer("settings", kSettingsReaders, ProduceOutsideSettings);

TEST(XlsFileProps, OtherProgramsReadTheSavedSettings) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("settings");
  ASSERT_EQ(batch.ProduceError, "");
  // A machine without Python skips the test, while a script that ran and left an error file fails
  // it.
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << apitest::ReadFile(batch.Dir / "reader.err").data();
  std::map<std::string, std::string> seen;
  std::ifstream in(batch.Dir / "settings.txt");
  for (std::string reader, key, value; in >> reader >> key >> value;) seen[reader + " " + key] = value;
  // The script creates settings.txt before it tries either import, so an empty file, and not a
  // missing one, is the sign that neither library is there.
  if (seen.empty()) GTEST_SKIP() << "neither python3-xlrd nor python3-openpyxl is installed";
  // The binary file numbers palette entry 10 as colour 17 and keeps the width in 1/256 characters.
  const std::map<std::string, std::string> want = {
      {"xlrd scl_mag_factor", "150"},
      {"xlrd columns_from_right_to_left", "1"},
      {"xlrd show_formulas", "1"},
      {"xlrd show_sheet_headers", "0"},
      {"xlrd gridline_colour_index", "17"},
      {"xlrd default_row_height", "400"},
      {"xlrd standardwidth", "3072"},
      {"openpyxl sheet", "True"},
      // Open XML stores what a user may still do: formatting cells is allowed, columns are not.
      {"openpyxl formatCells", "False"},
      {"openpyxl formatColumns", "True"},
      {"openpyxl defaultRowHeight", "20.0"},
  };
  std::set<std::string> readers;
  // The key starts with the library's name, so "xlrd show_formulas" gives "xlrd". A library counts
  // as installed as soon as it wrote one line.
  for (const auto& entry : seen) readers.insert(entry.first.substr(0, entry.first.find(' ')));
  for (const auto& [key, value] : want) {
    if (!readers.contains(key.substr(0, key.find(' ')))) continue;  // that reader is not installed
    // The placeholder makes a key that an installed library did not report fail with a readable
    // message, where at() alone would throw.
    EXPECT_EQ(seen.contains(key) ? seen.at(key) : "(none)", value) << key;
  }
}

}  // namespace
}  // namespace tabulon
