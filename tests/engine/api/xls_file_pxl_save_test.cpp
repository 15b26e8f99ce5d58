// Workbooks saved as Pocket Excel files: the record bytes, a three-sheet book that reopens as it was
// saved, and what the format cannot hold, left out or cut and reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/model/merged_cells.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook.h"
#include "engine/records/window_records.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/xls_file_test_support.h"
#include "tests/engine/xls/expected_workbooks.h"
#include "tests/support/process_slots.h"

namespace apitest {
namespace {

using namespace tabulon;

// The vector is sized from the stream before the read, and the position goes back to 0 so that the
// read starts at the first record. The tests that count reports listen around this call, since the
// save is what raises them.
std::vector<std::uint8_t> PsSavedBytes(TXlsFile& xls) {
  rtl::TMemoryStream saved;
  xls.Save(saved, TFileFormats::Pxl);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(saved.Size()));
  saved.SetPosition(0);
  saved.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// The format is left to Automatic, so each reopening also needs the saved bytes to be recognised
// for what they are. The stream ends with this function while the workbook lives on in the caller.
std::unique_ptr<TXlsFile> PsReopened(const std::vector<std::uint8_t>& bytes) {
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  auto xls = std::make_unique<TXlsFile>();
  xls->Open(in, TFileFormats::Automatic, u',', 1, 1, {});
  return xls;
}

// A match may start at any offset, not just where a record begins, so the part looked for should
// be long enough to be distinctive.
bool PsContains(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// A formula is replaced by the result stored with it, without a recalculation. The caller can then
// compare kinds and numbers alike for plain and formula cells, but must check IsFormula on the
// cell itself.
TCellValue PsValue(TXlsFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) {
  std::int32_t xf = 0;
  const TCellValue v = xls.GetCellValue(sheet, row, col, xf);
  return v.IsFormula() ? TCellValue::FromFormulaValue(v.FormulaResult) : v;
}

TEST(XlsFilePxlSave, ANumberIsItsNumberRecord) {
  TXlsFile xls;
  xls.NewFile(1, TExcelFileFormat::v2003);
  xls.SetCellValue(1, 3, 2, 1.5, 0);
  const std::vector<std::uint8_t> bytes = PsSavedBytes(xls);
  // A version 2 workbook BOF first.
  ASSERT_GE(bytes.size(), 5u);
  // The record id 0x09, then two 16-bit words, low byte first: 0x010F and 5.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 5),
            (std::vector<std::uint8_t>{0x09, 0x0F, 0x01, 0x05, 0x00}));
  // Rows and columns count from 0 in the file, so row 3, column 2 is written as 02 00 and 01. Two
  // bytes of format 0 follow, then the eight bytes of the double 1.5, which end in F8 3F.
  EXPECT_TRUE(PsContains(bytes, {0x03, 0x02, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  // The end record is its id alone, with no body after it.
  EXPECT_EQ(bytes.back(), 0x0A);
}

// Three sheets with every kind of value, 3-D references, names of both scopes, a whole-column sum,
// two fonts, a number format, widths, a hidden row and frozen panes.
void PsFillBook(TXlsFile& xls) {
  xls.NewFile(3, TExcelFileFormat::v2003);
  TTbnFormat percent = xls.GetFormat(0);
  percent.Format = u"0.00%";
  percent.Font.Style = 1;  // bold
  percent.Font.Size20 = 280;
  const std::int32_t percentXF = xls.AddFormat(percent);
  xls.SetCellValue(1, 1, 1, 1.5, percentXF);
  xls.SetCellValue(1, 2, 1, 2.0, -1);
  // It needs 30 significant bits, 27 for the whole part and 3 for the .125, so a number narrowed
  // to a 24-bit float would not compare equal.
  xls.SetCellValue(1, 3, 1, 123456789.125, -1);
  // The last letter does not fit in one byte, so it is lost if the text is saved as 8-bit
  // characters.
  xls.SetCellValue(1, 1, 2, TCellValue(u"text é ü \u0100"), -1);
  xls.SetCellValue(1, 2, 2, TCellValue(true), -1);
  xls.SetCellValue(1, 3, 2, TCellValue(TTbnFormulaErrorValue::ErrDiv0), -1);
  xls.SetCellValue(1, 4, 2, TCellValue(), percentXF);  // a formatted blank
  AddName(xls, u"Rate", u"=3");
  // The 2 is the owning sheet counted from 0, the third one.
  AddName(xls, u"Local", u"=Sheet3!$A$1", 2);
  xls.SetCellValue(1, 1, 3, TCellValue(TFormula{{}, u"=SUM(A:A)", {}}), -1);
  xls.SetCellValue(1, 2, 3, TCellValue(TFormula{{}, u"=\"a\"&\"b\"", {}}), -1);
  xls.SetCellValue(1, 3, 3, TCellValue(TFormula{{}, u"=A1>1", {}}), -1);
  xls.SetCellValue(2, 1, 1, TCellValue(TFormula{{}, u"=Sheet1!A1*Rate", {}}), -1);
  // The range spans the sheet the formula is on and takes in the formula above it: 1.5 + 4.5 + 7 =
  // 13 once recalculated.
  xls.SetCellValue(2, 2, 1, TCellValue(TFormula{{}, u"=SUM(Sheet1:Sheet3!A1)", {}}), -1);
  xls.SetCellValue(3, 1, 1, 7.0, -1);
  // A name of a sheet's own is found from that sheet.
  xls.Set_ActiveSheet(3);
  xls.SetCellValue(3, 2, 1, TCellValue(TFormula{{}, u"=Local*2", {}}), -1);
  xls.Set_ActiveSheet(1);
  // From here the calls go to the model, which counts sheets, rows and columns from 0, unlike the
  // workbook calls above. Item 0 is sheet 1, and hidden row 4 below is the row 5 that the test
  // asks for.
  TSheet& one = *xls.Workbook().Sheets().Get_Item(0);
  one.SetColWidth(0, 3000);
  one.SetColWidth(2, 4, 5000);
  one.SetRowHidden(4, true);
  one.Window->FreezePanes(2, 1);
  xls.Workbook().Sheets().Get_Item(1)->SetRowHidden(0, true);
  // The results have to be computed before the save, as they are what the reopened book is
  // compared with.
  xls.Recalc(true);
}

TEST(XlsFilePxlSave, AThreeSheetBookReopensAsSaved) {
  TXlsFile xls;
  PsFillBook(xls);
  std::unique_ptr<TXlsFile> again = PsReopened(PsSavedBytes(xls));
  ASSERT_EQ(again->Get_FileFormatWhenOpened(), TFileFormats::Pxl);
  ASSERT_EQ(again->Get_SheetCount(), 3);
  for (std::int32_t s = 1; s <= 3; ++s) {
    EXPECT_EQ(again->GetSheetName(s), xls.GetSheetName(s));
    // Six rows and columns reach past the filled cells, so blanks are compared too, and so is
    // hidden row 5, which holds no cell.
    for (std::int32_t r = 1; r <= 6; ++r) {
      EXPECT_EQ(again->GetRowHidden(s, r), xls.GetRowHidden(s, r)) << s << "," << r;
      for (std::int32_t c = 1; c <= 6; ++c) {
        SCOPED_TRACE(std::to_string(s) + ":" + std::to_string(r) + "," + std::to_string(c));
        std::int32_t xf1 = 0, xf2 = 0;
        const TCellValue before = xls.GetCellValue(s, r, c, xf1);
        const TCellValue after = again->GetCellValue(s, r, c, xf2);
        // PsValue drops the difference between a formula and its result, so a formula saved as a
        // mere value would show only here.
        EXPECT_EQ(after.IsFormula(), before.IsFormula());
        const TCellValue b = PsValue(xls, s, r, c), a = PsValue(*again, s, r, c);
        EXPECT_EQ(a.Kind, b.Kind);
        EXPECT_EQ(a.NumberValue, b.NumberValue);
        EXPECT_EQ(rtl::Utf16ToUtf8(again->GetStringFromCell(s, r, c).Value()),
                  rtl::Utf16ToUtf8(xls.GetStringFromCell(s, r, c).Value()));
        // The two books may number their formats differently, so the formats are compared by
        // content and xf1 is never set against xf2.
        const TTbnFormat fb = xls.GetFormat(xf1), fa = again->GetFormat(xf2);
        EXPECT_EQ(fa.Format, fb.Format);
        EXPECT_EQ(fa.Font.Style, fb.Font.Style);
        EXPECT_EQ(fa.Font.Size20, fb.Font.Size20);
      }
    }
    for (std::int32_t c = 1; c <= 6; ++c)
      EXPECT_EQ(again->GetColWidth(s, c, false), xls.GetColWidth(s, c, false));
  }
  // A fixed text, because the loop above only shows that both books agree: 1.5 under 0.00% reads
  // 150.00%.
  EXPECT_EQ(rtl::Utf16ToUtf8(again->GetStringFromCell(1, 1, 1).Value()), "150.00%");
  // A hidden row without a format of its own stays hidden.
  EXPECT_TRUE(again->GetRowHidden(1, 5));
  EXPECT_TRUE(again->GetRowHidden(2, 1));
  // Column 1 was given a width and column 2 was not. If widths were ignored in both books, the
  // comparisons in the loop would still pass.
  EXPECT_NE(again->GetColWidth(1, 1, false), again->GetColWidth(1, 2, false));
  EXPECT_EQ(again->Get_NamedRangeCount(), 2);
  const TPaneRecord* pane = again->Workbook().Sheets().Get_Item(0)->Window->Pane.get();
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->FirstRow, 2);
  EXPECT_EQ(pane->FirstCol, 1);
  // The formulas are formulas still: they follow their inputs.
  again->SetCellValue(1, 2, 1, 10.0, -1);
  again->SetCellValue(3, 1, 1, 8.0, -1);
  again->Recalc(true);
  // The column sum takes the new 10 in place of 2. Sheet 2 then gives 1.5 * 3 = 4.5 and 1.5 + 4.5
  // + 8 = 14, and sheet 3 gives 8 * 2 = 16. These are exact in binary, so plain equality will do.
  EXPECT_EQ(PsValue(*again, 1, 1, 3).NumberValue, 1.5 + 10 + 123456789.125);
  EXPECT_EQ(PsValue(*again, 2, 1, 1).NumberValue, 4.5);
  EXPECT_EQ(PsValue(*again, 2, 2, 1).NumberValue, 1.5 + 4.5 + 8);
  EXPECT_EQ(PsValue(*again, 3, 2, 1).NumberValue, 16.0);
}

TEST(XlsFilePxlSave, SharedWorkbooksKeepTheirValuesAndTexts) {
  if (!std::filesystem::exists(xlstest::kFolder / "testEXCEL_95.xls")) GTEST_SKIP() << "no shared workbooks";
  // Displayed texts depend on the culture, so it is fixed for as long as this object lives, which
  // covers both opens and the comparisons.
  rtl::FormatSettingsScope culture(EnUs());
  for (const char* file : {"testEXCEL_95.xls", "testEXCEL_5.xls"}) {
    SCOPED_TRACE(file);
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16((xlstest::kFolder / file).string()));
    std::unique_ptr<TXlsFile> again = PsReopened(PsSavedBytes(xls));
    ASSERT_EQ(again->Get_SheetCount(), xls.Get_SheetCount());
    for (std::int32_t s = 1; s <= xls.Get_SheetCount(); ++s) {
      // The window is fixed at 60 rows by 30 columns; cells beyond it are not compared.
      for (std::int32_t r = 1; r <= 60; ++r) {
        for (std::int32_t c = 1; c <= 30; ++c) {
          SCOPED_TRACE(std::to_string(s) + ":" + std::to_string(r) + "," + std::to_string(c));
          std::int32_t xf = 0;
          EXPECT_EQ(again->GetCellValue(s, r, c, xf).IsFormula(), xls.GetCellValue(s, r, c, xf).IsFormula());
          const TCellValue b = PsValue(xls, s, r, c), a = PsValue(*again, s, r, c);
          EXPECT_EQ(a.Kind, b.Kind);
          EXPECT_EQ(a.NumberValue, b.NumberValue);
          EXPECT_EQ(rtl::Utf16ToUtf8(again->GetStringFromCell(s, r, c).Value()),
                    rtl::Utf16ToUtf8(xls.GetStringFromCell(s, r, c).Value()));
        }
      }
    }
  }
}

// Holds copies, as the error object is only at hand during the callback. Sheet stays empty for
// errors other than left-out content, and What then carries the message.
struct TPsReport {
  TabulonError Kind;
  std::u16string Sheet;
  std::u16string What;
};

TEST(XlsFilePxlSave, WhatTheFormatCannotHoldIsReported) {
  TXlsFile xls;
  xls.NewFile(1, TExcelFileFormat::v2003);
  // 45 characters more than the 255 that come back below.
  xls.SetCellValue(1, 1, 1, TCellValue(std::u16string(300, u'x')), -1);
  // A row past the older formats' last one: saved as its value.
  xls.SetCellValue(1, 1, 2, TCellValue(TFormula{{}, u"=A20000+2", {}}), -1);
  // A name has no stored result to fall back on as a formula cell has, so it is dropped whole and
  // the reopened book has none.
  AddName(xls, u"Far", u"=Sheet1!$A$20000");
  // Two merged ranges, reported once for the sheet.
  TSheet& sheet = *xls.Workbook().Sheets().Get_Item(0);
  ASSERT_NE(sheet.MergedCells, nullptr);
  sheet.MergedCells->MergeCells(3, 0, 4, 1);
  sheet.MergedCells->MergeCells(6, 0, 6, 2);
  // B1 needs its result before the save, since that value takes the formula's place: the empty
  // A20000 counts as 0, and 0 + 2 = 2.
  xls.Recalc(true);
  std::vector<TPsReport> reports;
  // Held in an optional so that listening can end before the function does. The handler writes to
  // reports by reference, so reports is declared first and outlives it.
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& info) {
        // The kind has to be tested first, because the static_cast below checks nothing itself.
        if (info.ErrorKind() == TabulonError::XlsxContentLeftOut) {
          const auto& e = static_cast<const TXlsxContentLeftOutError&>(info);
          reports.push_back({info.ErrorKind(), e.SheetName, e.Kind});
        } else {
          reports.push_back({info.ErrorKind(), {}, info.Message()});
        }
      });
  std::vector<std::uint8_t> bytes;
  bytes = PsSavedBytes(xls);
  // Listening stops here so that reopening the file cannot add to the four reports of the save.
  listening.reset();
  // The order is checked as well: the workbook's name first, then the cells A1 and B1, then the
  // sheet's merged ranges. A wrong count stops the test before the indexing below.
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].Kind, TabulonError::XlsxContentLeftOut);
  EXPECT_EQ(reports[0].What, u"the name \"Far\"");
  EXPECT_EQ(reports[1].Kind, TabulonError::XlsTextCut);
  EXPECT_EQ(reports[2].Kind, TabulonError::XlsxContentLeftOut);
  EXPECT_EQ(reports[2].Sheet, u"Sheet1");
  EXPECT_EQ(reports[2].What, u"the formula at B1");
  EXPECT_EQ(reports[3].Sheet, u"Sheet1");
  EXPECT_EQ(reports[3].What, u"merged cells");

  std::unique_ptr<TXlsFile> again = PsReopened(bytes);
  EXPECT_EQ(again->GetStringFromCell(1, 1, 1).Value(), std::u16string(255, u'x'));
  std::int32_t xf = 0;
  const TCellValue b1 = again->GetCellValue(1, 1, 2, xf);
  EXPECT_FALSE(b1.IsFormula());
  EXPECT_EQ(b1.NumberValue, 2.0);
  EXPECT_EQ(again->Get_NamedRangeCount(), 0);
}

// Two round trips: sheet visibility, built-in formats the file's own table lacks (and one it has),
// and the number of cell formats, which a second trip must not grow.
TEST(XlsFilePxlSave, RoundTripsKeepVisibilityBuiltInFormatsAndTheFormatCount) {
  const TXlsSheetVisible visibility[] = {TXlsSheetVisible::Visible, TXlsSheetVisible::Hidden,
                                         TXlsSheetVisible::VeryHidden};
  const std::u16string formats[] = {u"[h]:mm:ss", u"mm:ss", u"##0.0E+0", u"0.00%"};
  TXlsFile xls;
  xls.NewFile(3, TExcelFileFormat::v2003);
  for (std::int32_t s = 1; s <= 3; ++s) {
    xls.Set_ActiveSheet(s);
    // This setter takes no sheet number and acts on the active sheet, hence the call before it.
    xls.Set_SheetVisible(visibility[s - 1]);
  }
  // The loop leaves the very hidden third sheet active, so the visible first one is made active
  // again before saving.
  xls.Set_ActiveSheet(1);
  for (std::int32_t i = 0; i < 4; ++i) {
    TTbnFormat format = xls.GetFormat(0);
    format.Format = formats[i];
    xls.SetCellValue(1, i + 1, 1, 1.25, xls.AddFormat(format));
  }
  std::unique_ptr<TXlsFile> once = PsReopened(PsSavedBytes(xls));
  std::unique_ptr<TXlsFile> twice = PsReopened(PsSavedBytes(*once));
  for (TXlsFile* again : {once.get(), twice.get()}) {
    SCOPED_TRACE(again == once.get() ? "once" : "twice");
    for (std::int32_t s = 1; s <= 3; ++s) EXPECT_EQ(again->GetSheetVisible(s), visibility[s - 1]) << s;
    for (std::int32_t i = 0; i < 4; ++i) {
      std::int32_t xf = 0;
      again->GetCellValue(1, i + 1, 1, xf);
      EXPECT_EQ(rtl::Utf16ToUtf8(again->GetFormat(xf).Format), rtl::Utf16ToUtf8(formats[i]));
    }
  }
  // Equal counts show that the second trip found its formats again instead of adding copies. The
  // first trip may drop formats, so the next check only sets an upper limit.
  EXPECT_EQ(twice->Get_FormatCount(), once->Get_FormatCount());
  EXPECT_LE(once->Get_FormatCount(), xls.Get_FormatCount());
}

TEST(XlsFilePxlSave, The1904DateSystemIsReportedLeftOut) {
  // The false case is the control: the same book without the option must give no such report.
  for (const bool dates1904 : {false, true}) {
    TXlsFile xls;
    xls.NewFile(1, TExcelFileFormat::v2003);
    xls.Set_OptionsDates1904(dates1904);
    xls.SetCellValue(1, 1, 1, 100.0, -1);
    std::vector<std::u16string> left;
    {
      const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& info) {
        if (const auto* e = dynamic_cast<const TXlsxContentLeftOutError*>(&info)) left.push_back(e->Kind);
      });
      // The bytes are not needed; the save is run for what it reports.
      PsSavedBytes(xls);
    }
    EXPECT_EQ(left, dates1904 ? std::vector<std::u16string>{u"the 1904 date system"}
                              : std::vector<std::u16string>{});
  }
}

TEST(XlsFilePxlSave, AFormulaNamingAnotherWorkbookIsRefused) {
  TXlsFile xls;
  xls.NewFile(1, TExcelFileFormat::v2003);
  // Set outside the try, so that only an exception from the save can satisfy the test. Unlike a
  // formula with a row out of range, this one is not replaced by its value.
  xls.SetCellValue(1, 1, 1, TCellValue(TFormula{{}, u"='C:\\[Other.xls]Sheet1'!A1", {}}), -1);
  try {
    PsSavedBytes(xls);
    // Reached only if the save returns normally.
    ADD_FAILURE();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 64);
  }
}

}  // namespace
}  // namespace apitest
