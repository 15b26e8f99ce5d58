// Workbook and sheet settings through the workbook object: their checks and guards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/object_records.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/excel_metrics.h"
#include "engine/model/page_setup.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/xls_file_test_support.h"
#include "tests/engine/graphics/test_graphics_factory.h"

namespace tabulon {
namespace {

// Two failures are told apart by code: 2 while no workbook is open, even for an argument that
// would fit one, and 5 once a workbook is open and the argument is out of range. Sheet numbers
// start at 1, so with three sheets 0 and 4 are the nearest wrong values. The getter does not throw
// without a workbook but returns 0.
TEST(XlsFileSettings, TheActiveSheetMustBeASheetOfTheWorkbook) {
  TXlsFile xls;
  EXPECT_EQ(xls.Get_ActiveSheet(), 0);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.Set_ActiveSheet(1); }), 2);
  xls.NewFile(3);
  std::string message;
  for (std::int32_t bad : {0, 4}) {
    EXPECT_EQ(apitest::CoreErrorOf([&] { xls.Set_ActiveSheet(bad); }, &message), 5);
    EXPECT_NE(message.find("ActiveSheet"), std::string::npos) << message;
  }
  xls.Set_ActiveSheet(2);
  EXPECT_EQ(xls.Get_ActiveSheet(), 2);
  // This call takes no sheet number and writes to the active sheet. Reading back with explicit
  // sheet numbers shows that the 7 went to sheet 2 and that sheet 1 stayed empty.
  xls.SetCellValue(1, 1, 7.0, -1);
  std::int32_t xf = -1;
  EXPECT_EQ(xls.GetCellValue(2, 1, 1, xf).AsNumber(), 7);
  EXPECT_TRUE(xls.GetCellValue(1, 1, 1, xf).IsEmpty());
  xls.Set_ActiveSheetByName(xls.GetSheetName(3));
  EXPECT_EQ(xls.Get_ActiveSheet(), 3);
}

TEST(XlsFileSettings, CorrectionsOutsideTheOpenRangeAreIgnored) {
  struct Case {
    double value;
    double kept;
  } cases[] = {{1.5, 1.5}, {2.0, 1.5}, {0.0, 1.5}, {-1.0, 1.5}, {1.999, 1.999}, {0.01, 0.01}};
  // One object serves all the cases, so their order matters: 2.0, 0.0 and -1.0 are dropped without
  // an exception and leave the 1.5 of the first case, until 1.999 replaces it. Both ends, 0 and 2,
  // lie outside the range.
  TXlsFile xls;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    xls.Set_WidthCorrection(c.value);
    xls.Set_HeightCorrection(c.value);
    EXPECT_EQ(xls.Get_WidthCorrection(), c.kept);
    EXPECT_EQ(xls.Get_HeightCorrection(), c.kept);
  }
}

TEST(XlsFileSettings, ScreenScalingLiesBetween100And500) {
  TXlsFile xls;
  std::string message;
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.Set_ScreenScaling(99); }, &message), 5);
  EXPECT_NE(message.find("ScreenScaling"), std::string::npos) << message;
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.Set_ScreenScaling(501); }), 5);
  // The two refused calls changed nothing, so the starting value of 100 is still there. The upper
  // end, 500, is itself accepted below.
  EXPECT_EQ(xls.Get_ScreenScaling(), 100);
  xls.Set_ScreenScaling(500);
  EXPECT_EQ(xls.Get_ScreenScaling(), 500);
}

TEST(XlsFileSettings, TheCachedDigitWidthIsTheOneTheSheetsMeasureInto) {
  TXlsFile xls;
  TCachedFontWidth cache;
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetCachedFont0(cache); }), 2);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetCachedFont0(cache); }), 2);

  // The counters are declared before the scope that receives their address, so they outlive it.
  tabulon::testing::TTestFactoryCounters counters;
  tabulon::testing::TTestFactoryScope scope(&counters);
  xls.NewFile(2);
  // Font 0 is given a known name, size and style, because a cached width counts only for the font
  // it was made for. Size20 is in twentieths of a point: 200 is 10 pt.
  TTbnFont verdana = xls.GetFont(0);
  verdana.Name = u"Verdana";
  verdana.Size20 = 200;
  verdana.Style = 0;
  xls.SetFont(0, verdana);
  // Changing the font measures nothing by itself, so the entry is still empty, with a width of 0.
  xls.GetCachedFont0(cache);
  EXPECT_EQ(cache.Font0Width, 0);
  EXPECT_TRUE(cache.FontName.empty());

  // An entry set through the workbook answers the second sheet's metrics without measuring.
  xls.SetCachedFont0(TCachedFontWidth::Create(verdana, 100, 11, 11));
  // Get_Item counts from 0, so this is the second sheet. ColMult is 256 divided by the digit
  // width: about 23.27 for the 11 set above and 28.44 for a measured 9, so the result tells where
  // the width came from.
  RowColSize second(100, 1.0, 1.0, *xls.Workbook().Sheets().Get_Item(1));
  EXPECT_NEAR(TExcelMetrics::ColMult(second), 256.0 / 11, 1e-12);
  EXPECT_EQ(counters.fonts, 0);

  // A font the entry is not for is measured (11 pt at 96 dpi: 9 pixels) and read back.
  verdana.Size20 = 220;
  xls.SetFont(0, verdana);
  // The same size object is used again without being rebuilt, so the font change is noticed when
  // the multiplier is asked for.
  EXPECT_NEAR(TExcelMetrics::ColMult(second), 256.0 / 9, 1e-12);
  EXPECT_EQ(counters.fonts, 1);
  xls.GetCachedFont0(cache);
  EXPECT_EQ(cache.FontName, u"Verdana");
  EXPECT_EQ(cache.FontSize20, 220);
  EXPECT_EQ(cache.Font0Width, 9);

  // A new workbook starts without one.
  xls.NewFile(1);
  xls.GetCachedFont0(cache);
  EXPECT_EQ(cache.Font0Width, 0);
  EXPECT_TRUE(cache.FontName.empty());
}

TEST(XlsFileSettings, TheRecalculationModeIsFixedOnceAFileIsOpen) {
  TXlsFile xls;
  xls.Set_RecalcMode(2);
  EXPECT_EQ(xls.Get_RecalcMode(), 2);
  // Going back to 0 leaves a value that differs from the refused 3, so the last check can tell
  // that the refused call stored nothing.
  xls.Set_RecalcMode(0);
  xls.NewFile(1);
  std::string message;
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.Set_RecalcMode(3); }, &message), 58);
  EXPECT_NE(message.find("RecalcMode"), std::string::npos) << message;
  EXPECT_EQ(xls.Get_RecalcMode(), 0);

  // Opening a file fixes it just as a new file does.
  rtl::TMemoryStream saved;
  xls.Save(saved, TFileFormats::Xls);
  saved.SetPosition(0);
  TXlsFile opened;
  opened.Set_RecalcMode(1);
  opened.Open(saved);
  EXPECT_EQ(apitest::CoreErrorOf([&] { opened.Set_RecalcMode(2); }), 58);
  // The mode chosen before opening survives the open, although the file was saved from a workbook
  // whose mode was 0.
  EXPECT_EQ(opened.Get_RecalcMode(), 1);
}

TEST(XlsFileSettings, AnImmediateRecalculationModeCalculatesEveryChange) {
  TXlsFile xls;
  xls.Set_RecalcMode(3);
  xls.NewFile(1);
  xls.SetCellValue(1, 1, 4.0, -1);
  xls.SetCellFromString(1, 2, u"=A1*A1");
  // The flag is read before RecalcCell is called, so the two cell changes alone must have left
  // nothing to calculate. The formula gives 4 * 4 = 16.
  EXPECT_FALSE(xls.Get_NeedsRecalc());
  EXPECT_EQ(xls.RecalcCell(1, 1, 2, false).AsNumber(), 16);
}

TEST(XlsFileSettings, SheetSettingsNeedAnActiveSheet) {
  TXlsFile xls;
  const std::function<void()> actions[] = {
      [&] { xls.Set_HideZeroValues(true); },        [&] { xls.Set_DefaultRowHeightAutomatic(false); },
      [&] { xls.Get_DefaultRowHeightAutomatic(); }, [&] { xls.Set_DefaultRowHidden(true); },
      [&] { xls.Get_DefaultRowHidden(); },          [&] { xls.Set_ShowGridLines(false); },
      [&] { xls.Get_PrintPaperDimensions(); },      [&] { xls.Get_RowCount(); },
      [&] { xls.Set_OptionsDates1904(true); },
  };
  for (const auto& action : actions) EXPECT_EQ(apitest::CoreErrorOf(action), 2);
  // This getter is the exception: without a workbook it answers false, while its setter fails with
  // code 2 like the other actions.
  EXPECT_FALSE(xls.Get_HideZeroValues());
}

TEST(XlsFileSettings, SheetFlagsChangeOnlyTheirOwnBit) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.Set_DefaultRowHidden(true);
  EXPECT_TRUE(xls.Get_DefaultRowHidden());
  EXPECT_TRUE(xls.Get_DefaultRowHeightAutomatic());
  xls.Set_DefaultRowHeightAutomatic(false);
  EXPECT_FALSE(xls.Get_DefaultRowHeightAutomatic());
  EXPECT_TRUE(xls.Get_DefaultRowHidden());
  // Showing the rows again must not bring back the automatic height, which was switched off while
  // they were hidden.
  xls.Set_DefaultRowHidden(false);
  EXPECT_FALSE(xls.Get_DefaultRowHidden());
  EXPECT_FALSE(xls.Get_DefaultRowHeightAutomatic());

  xls.Set_HideZeroValues(true);
  EXPECT_TRUE(xls.Get_HideZeroValues());
  EXPECT_TRUE(xls.Get_ShowGridLines());
  xls.Set_ShowGridLines(false);
  EXPECT_FALSE(xls.Get_ShowGridLines());
  EXPECT_TRUE(xls.Get_HideZeroValues());
}

TEST(XlsFileSettings, AnUnknownPaperPrintsOnA4) {
  TXlsFile xls;
  xls.NewFile(1);
  xls.Set_PrintPaperSize(9);
  const TPaperDimensions a4 = xls.Get_PrintPaperDimensions();
  EXPECT_NEAR(a4.Width, TPaperDimensions::mm(210), 0.5);
  EXPECT_NEAR(a4.Height, TPaperDimensions::mm(297), 0.5);
  // A code with no known paper gets the A4 measurements but an empty name, so the name is what
  // distinguishes it from a real A4.
  xls.Set_PrintPaperSize(250);
  const TPaperDimensions unknown = xls.Get_PrintPaperDimensions();
  EXPECT_EQ(unknown.Width, a4.Width);
  EXPECT_EQ(unknown.Height, a4.Height);
  EXPECT_EQ(unknown.PaperName, u"");
  xls.Set_PrintPaperSize(1);
  // The unit is a hundredth of an inch: 850 is the 8.5 inch width of Letter.
  EXPECT_NEAR(xls.Get_PrintPaperDimensions().Width, 850, 0.5);
}

// Printer settings whose device-mode block names a paper code, or its length and width in tenths of
// a millimetre, by its field mask.
TPrinterDriverSettings DeviceMode(std::uint32_t fields, std::int16_t paper, std::int16_t length,
                                  std::int16_t width) {
  // The values are stored low byte first, so a width of 1000 (0x03E8) puts E8 at 84 and 03 at 85.
  // The 32-bit mask is written as two halves, at 74 and 76. Each offset is two more than that of
  // the same field in a Windows DEVMODEW.
  std::vector<std::uint8_t> data(120, 0);
  const auto put16 = [&](std::size_t at, std::int32_t v) {
    data[at] = static_cast<std::uint8_t>(v);
    data[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put16(74, static_cast<std::int32_t>(fields & 0xFFFF));
  put16(76, static_cast<std::int32_t>(fields >> 16));
  put16(80, paper);
  put16(82, length);
  put16(84, width);
  return TPrinterDriverSettings::Create(data);
}

TEST(XlsFileSettings, AnUnknownPaperIsReadFromThePrinterSettings) {
  TXlsFile xls;
  xls.NewFile(1);
  TPageSetup& setup = *xls.Workbook().Sheets().Get_Item(0)->PageSetup;
  const TPaperDimensions a3 = TPaperDimensions::Create(TPaperSize::A3);
  const TPaperDimensions a4 = TPaperDimensions::Create(TPaperSize::A4);
  // In the mask, 2 announces the paper code, 4 the length and 8 the width. With all three, the
  // size wins over the unknown code 250: width 1000 is 100 mm and length 2000 is 200 mm. Values
  // without their bit are ignored, so "no field" does not become A3 despite its code 8. A width
  // alone is not enough and gives A4 without a name, whereas an unknown code alone gives A4 with
  // its name.
  struct Case {
    const char* what;
    std::uint32_t fields;
    std::int16_t paper, length, width;
    std::u16string name;
    double w, h;
  } cases[] = {
      {"a known paper code", 2, 8, 0, 0, a3.PaperName, a3.Width, a3.Height},
      {"an unknown paper code", 2, 250, 0, 0, a4.PaperName, a4.Width, a4.Height},
      {"a custom size", 2 | 4 | 8, 250, 2000, 1000, u"Custom", TPaperDimensions::mm(100),
       TPaperDimensions::mm(200)},
      {"no field", 0, 8, 2000, 1000, u"", a4.Width, a4.Height},
      {"only a width", 8, 0, 0, 1000, u"", a4.Width, a4.Height},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setup.Set_PrinterDriverSettings(DeviceMode(c.fields, c.paper, c.length, c.width), false);
    // A paper size of 0 names no paper, which makes the lookup turn to the printer settings stored
    // just before.
    xls.Set_PrintPaperSize(0);
    const TPaperDimensions d = xls.Get_PrintPaperDimensions();
    EXPECT_EQ(rtl::Utf16ToUtf8(d.PaperName), rtl::Utf16ToUtf8(c.name));
    EXPECT_NEAR(d.Width, c.w, 0.01);
    EXPECT_NEAR(d.Height, c.h, 0.01);
  }
}

TEST(XlsFileSettings, TheFirstVisibleTabIsASheetOfTheWorkbook) {
  TXlsFile xls;
  xls.NewFile(2);
  // Tabs count from 1, so with two sheets 3 is the first number past the end and 2 is still
  // accepted.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.Set_FirstSheetVisible(3); }), 5);
  xls.Set_FirstSheetVisible(2);
  EXPECT_EQ(xls.Get_FirstSheetVisible(), 2);
}

}  // namespace
}  // namespace tabulon
