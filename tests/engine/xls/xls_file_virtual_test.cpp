// Virtual mode through the workbook object's open, which reads strings into a table of its own: on
// the shared workbooks the events report exactly the cells a normal open keeps, and the sheets keep
// none; handlers pick the sheets, leave a sheet or end the read, and the read's errors pass out of
// the open.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_streams.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/xls/expected_workbooks.h"
#include "tests/engine/xls/hand_made_workbook.h"

namespace xlstest {
namespace {

using namespace tabulon;

// A value and its format, written out whole so that two opens compare exactly.
std::string Written(const TCellValue& v, std::int32_t xf) {
  std::ostringstream s;
  s.precision(17);
  s << static_cast<int>(v.Kind) << ' ' << v.NumberValue << " '" << rtl::Utf16ToUtf8(v.Text.Value()) << "' "
    << v.Text.Get_RTFRunCount() << " xf " << xf;
  if (v.IsFormula()) {
    const TSingleFormulaValue& r = v.FormulaResult;
    s << " = " << static_cast<int>(r.Kind) << ' ' << r.Num << " '" << rtl::Utf16ToUtf8(r.Text) << "'";
  }
  return s.str();
}

using TCellMap = std::map<std::tuple<int, int, int>, std::string>;

// Every cell the sheets keep, by 1-based sheet, row and column.
TCellMap KeptCells(TXlsFile& xls) {
  TCellMap out;
  for (std::int32_t sheet = 1; sheet <= xls.Get_SheetCount(); ++sheet) {
    for (std::int32_t row = 1; row <= xls.GetRowCount(sheet); ++row) {
      for (std::int32_t index = 1;; ++index) {
        const std::int32_t col = xls.ColFromIndex(sheet, row, index);
        if (col == 0) break;
        std::int32_t xf = -1;
        const TCellValue v = xls.GetCellValueIndexed(sheet, row, index, xf);
        out[{sheet, row, col}] = Written(v, xf);
      }
    }
  }
  return out;
}

std::vector<std::u16string> SheetNames(TXlsFile& xls) {
  std::vector<std::u16string> names;
  for (std::int32_t s = 1; s <= xls.Get_SheetCount(); ++s) names.push_back(xls.GetSheetName(s));
  return names;
}

// Every pairing of a format with a case, formats outermost.
template <typename TCase, std::size_t N>
std::vector<std::pair<TFileFormats, const TCase&>> Cross(std::initializer_list<TFileFormats> formats,
                                                         const TCase (&cases)[N]) {
  std::vector<std::pair<TFileFormats, const TCase&>> out;
  for (TFileFormats f : formats)
    for (const TCase& c : cases) out.emplace_back(f, c);
  return out;
}

// Opens in virtual mode and keeps what the events carried.
struct TVirtualOpen {
  TXlsFile xls;
  int starts = 0, ends = 0;
  std::vector<std::u16string> offered;
  std::u16string offeredFirst;
  std::u16string startChoice = u"-";  // "-" keeps the first sheet
  std::function<void(TVirtualCellReadEventArgs&)> onRead;
  // sheet, row, column, the value written out and NextSheet, in event order.
  std::vector<std::tuple<int, int, int, std::string, std::u16string>> events;
  std::string message;  // of the error the open raised

  TVirtualOpen() {
    xls.VirtualMode = true;
    xls.VirtualCellStartReading = [this](TExcelFile&, TVirtualCellStartReadingEventArgs& e) {
      ++starts;
      offered = e.SheetNames;
      offeredFirst = e.NextSheet;
      if (startChoice != u"-") e.NextSheet = startChoice;
    };
    xls.VirtualCellRead = [this](TExcelFile&, TVirtualCellReadEventArgs& e) {
      events.emplace_back(e.Cell.SheetIndex, e.Cell.Row, e.Cell.Col, Written(e.Cell.Value, e.Cell.XF),
                          e.NextSheet);
      if (onRead) onRead(e);
    };
    xls.VirtualCellEndReading = [this](TExcelFile&, TVirtualCellEndReadingEventArgs&) { ++ends; };
  }

  // -1 when the open succeeds; the adapter error code; 1000 + a core error's code; -2 otherwise.
  int Open(const Bytes& file) {
    auto in = TMemoryStream_Create(file);
    try {
      xls.Open(*in);
    } catch (const ETabulonXlsAdapterException& e) {
      message = e.what();
      return e.ErrorCode();
    } catch (const ETabulonCoreException& e) {
      message = e.what();
      return 1000 + e.ErrorCode();
    } catch (const std::exception& e) {
      message = e.what();
      return -2;
    }
    return -1;
  }

  TCellMap Reported() const {
    TCellMap out;
    for (const auto& [sheet, row, col, value, next] : events) out[{sheet, row, col}] = value;
    return out;
  }
};

TEST(XlsFileVirtualMode, SharedWorkbooksReportTheCellsOfANormalOpen) {
  if (!std::filesystem::exists(kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  int files = 0;
  std::size_t cells = 0;
  for (const auto& [file, expected] : Expected()) {
    if (!IsPlainBiff8(file, expected)) continue;
    SCOPED_TRACE(file);
    ++files;
    const Bytes bytes = ReadBytes(kFolder / file);
    TXlsFile normal;
    auto in = TMemoryStream_Create(bytes);
    normal.Open(*in);
    const TCellMap kept = KeptCells(normal);

    TVirtualOpen virt;
    ASSERT_EQ(virt.Open(bytes), -1) << virt.message;
    EXPECT_EQ(virt.starts, 1);
    EXPECT_EQ(virt.ends, 1);
    // Each cell once, and every cell of the normal open with the same value and format.
    const TCellMap reported = virt.Reported();
    EXPECT_EQ(reported.size(), virt.events.size());
    EXPECT_EQ(reported, kept);
    cells += kept.size();
    // The rest of the workbook is there, the cells are not.
    EXPECT_EQ(SheetNames(virt.xls), SheetNames(normal));
    EXPECT_EQ(virt.offered, SheetNames(normal));
    for (std::int32_t s = 1; s <= virt.xls.Get_SheetCount(); ++s) EXPECT_EQ(virt.xls.GetRowCount(s), 0) << s;
  }
  EXPECT_EQ(files, 46);
  EXPECT_GT(cells, 10000u);
}

TEST(XlsFileVirtualMode, Excel95WorkbooksReportTheCellsOfANormalOpen) {
  if (!std::filesystem::exists(kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  for (const char* file : {"testEXCEL_5.xls", "testEXCEL_95.xls"}) {
    SCOPED_TRACE(file);
    const Bytes bytes = ReadBytes(kFolder / file);
    TXlsFile normal;
    auto in = TMemoryStream_Create(bytes);
    normal.Open(*in);
    const TCellMap kept = KeptCells(normal);
    TVirtualOpen virt;
    ASSERT_EQ(virt.Open(bytes), -1) << virt.message;
    EXPECT_EQ(virt.Reported(), kept);
    EXPECT_GT(kept.size(), 40u);
    for (std::int32_t s = 1; s <= virt.xls.Get_SheetCount(); ++s) EXPECT_EQ(virt.xls.GetRowCount(s), 0) << s;
  }
}

TEST(XlsFileVirtualMode, OldWorksheetFilesReportTheCellsOfANormalOpen) {
  if (!std::filesystem::exists(kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  for (const char* file : {"testEXCEL_3.xls", "testEXCEL_4.xls"}) {
    SCOPED_TRACE(file);
    const Bytes bytes = ReadBytes(kFolder / file);
    TXlsFile normal;
    auto in = TMemoryStream_Create(bytes);
    normal.Open(*in);
    const TCellMap kept = KeptCells(normal);
    TVirtualOpen virt;
    ASSERT_EQ(virt.Open(bytes), -1) << virt.message;
    EXPECT_EQ(virt.starts, 1);
    EXPECT_EQ(virt.ends, 1);
    EXPECT_EQ(virt.offered, (std::vector<std::u16string>{u"Sheet"}));
    EXPECT_EQ(virt.Reported(), kept);
    EXPECT_GT(kept.size(), 150u);
    EXPECT_EQ(virt.xls.GetRowCount(1), 0);
  }
}

TEST(XlsFileVirtualMode, SharedPackagesReportTheCellsOfANormalOpen) {
  if (!std::filesystem::exists(kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  int files = 0;
  std::size_t cells = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kFolder)) {
    if (entry.path().extension() != ".xlsx") continue;
    const Bytes bytes = ReadBytes(entry.path());
    TXlsFile normal;
    auto in = TMemoryStream_Create(bytes);
    try {
      normal.Open(*in);
    } catch (const ETabulonException&) {
      continue;  // packages a normal open refuses are not this test's concern
    }
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    const TCellMap kept = KeptCells(normal);
    TVirtualOpen virt;
    ASSERT_EQ(virt.Open(bytes), -1) << virt.message;
    EXPECT_EQ(virt.starts, 1);
    EXPECT_EQ(virt.ends, 1);
    const TCellMap reported = virt.Reported();
    EXPECT_EQ(reported.size(), virt.events.size());
    EXPECT_EQ(reported, kept);
    cells += kept.size();
    EXPECT_EQ(SheetNames(virt.xls), SheetNames(normal));
    for (std::int32_t s = 1; s <= virt.xls.Get_SheetCount(); ++s) EXPECT_EQ(virt.xls.GetRowCount(s), 0) << s;
  }
  EXPECT_GT(files, 40);
  EXPECT_GT(cells, 10000u);
}

// Three sheets "Sheet1".."Sheet3", sheet s holding the number s at A1 and the text "t<s>" at B2,
// saved by the workbook object in the format given.
const Bytes& ThreeSheets(TFileFormats format = TFileFormats::Xls) {
  static std::map<TFileFormats, Bytes> saved;
  if (const auto it = saved.find(format); it != saved.end()) return it->second;
  Bytes& bytes = saved[format];
  bytes = [format] {
    TXlsFile xls;
    xls.NewFile(3);
    for (std::int32_t s = 1; s <= 3; ++s) {
      xls.SetCellValue(s, 1, 1, TCellValue(static_cast<double>(s)), -1);
      xls.SetCellValue(s, 2, 2, TCellValue(u"t" + std::u16string(1, static_cast<char16_t>(u'0' + s))), -1);
    }
    rtl::TMemoryStream out;
    xls.Save(out, format);
    return Bytes(out.Bytes().begin(), out.Bytes().end());
  }();
  return bytes;
}

TEST(XlsFileVirtualMode, HandlersPickTheSheetsOfAnOpenedFile) {
  // An event as compared: sheet, row, column and NextSheet.
  using TEvent = std::tuple<int, int, int, std::u16string>;
  struct {
    const char* what;
    std::u16string start;
    std::function<void(TVirtualCellReadEventArgs&)> onRead;
    int error;
    std::vector<TEvent> events;
  } cases[] = {
      {"every cell, A1 as row 1 and column 1; a sheet's last cell names the sheet that follows",
       u"-",
       nullptr,
       -1,
       {{1, 1, 1, u"Sheet1"},
        {1, 2, 2, u"Sheet2"},
        {2, 1, 1, u"Sheet2"},
        {2, 2, 2, u"Sheet3"},
        {3, 1, 1, u"Sheet3"},
        {3, 2, 2, u""}}},
      {"the third sheet chosen at the start", u"Sheet3", nullptr, -1, {{3, 1, 1, u"Sheet3"}, {3, 2, 2, u""}}},
      {"StopReading on sheet 1's first cell, naming sheet 2, leaves sheet 1",
       u"-",
       [](TVirtualCellReadEventArgs& e) {
         if (e.Cell.SheetIndex != 1) return;
         e.StopReading = true;
         e.NextSheet = u"Sheet2";
       },
       -1,
       {{1, 1, 1, u"Sheet1"},
        {2, 1, 1, u"Sheet2"},
        {2, 2, 2, u"Sheet3"},
        {3, 1, 1, u"Sheet3"},
        {3, 2, 2, u""}}},
      // During a sheet NextSheet names that sheet: stopping without naming another goes back to it.
      {"StopReading alone on sheet 1's first cell",
       u"-",
       [](TVirtualCellReadEventArgs& e) { e.StopReading = true; },
       88,
       {{1, 1, 1, u"Sheet1"}}},
      {"StopReading with NextSheet cleared ends the read",
       u"-",
       [](TVirtualCellReadEventArgs& e) {
         e.StopReading = true;
         e.NextSheet.clear();
       },
       -1,
       {{1, 1, 1, u"Sheet1"}}},
      {"no sheet chosen at the start", u"", nullptr, -1, {}},
      {"a sheet already read named again",
       u"-",
       [](TVirtualCellReadEventArgs& e) {
         if (e.Cell.SheetIndex == 2 && e.Cell.Row == 2) e.NextSheet = u"Sheet1";
       },
       88,
       {{1, 1, 1, u"Sheet1"}, {1, 2, 2, u"Sheet2"}, {2, 1, 1, u"Sheet2"}, {2, 2, 2, u"Sheet3"}}},
      {"a sheet that does not exist", u"Sheet9", nullptr, 1009, {}},
  };
  for (const auto& [format, c] : Cross({TFileFormats::Xls, TFileFormats::Xlsx}, cases)) {
    SCOPED_TRACE(std::string(c.what) + (format == TFileFormats::Xls ? " (xls)" : " (xlsx)"));
    TVirtualOpen virt;
    virt.startChoice = c.start;
    virt.onRead = c.onRead;
    ASSERT_EQ(virt.Open(ThreeSheets(format)), c.error) << virt.message;
    std::vector<TEvent> seen;
    for (const auto& [sheet, row, col, value, next] : virt.events) seen.emplace_back(sheet, row, col, next);
    EXPECT_EQ(seen, c.events);
    EXPECT_EQ(virt.starts, 1);
    EXPECT_EQ(virt.offered, (std::vector<std::u16string>{u"Sheet1", u"Sheet2", u"Sheet3"}));
    EXPECT_EQ(virt.offeredFirst, u"Sheet1");
    if (c.error != -1) continue;
    EXPECT_EQ(virt.ends, 1);
    // Sheets not read exist, and no sheet keeps a cell.
    ASSERT_EQ(virt.xls.Get_SheetCount(), 3);
    for (std::int32_t s = 1; s <= 3; ++s) EXPECT_EQ(virt.xls.GetRowCount(s), 0) << s;
  }
  // The values themselves; texts come from the workbook object's own string table.
  TVirtualOpen all;
  ASSERT_EQ(all.Open(ThreeSheets()), -1);
  ASSERT_EQ(all.events.size(), 6u);
  const auto value = [&](std::size_t i) {
    const std::string& v = std::get<3>(all.events[i]);
    return v.substr(0, v.rfind(" xf"));
  };
  EXPECT_EQ(value(2), "1 2 '' 0");
  EXPECT_EQ(value(3), "3 0 't2' 0");
}

TEST(XlsFileVirtualMode, AWorkbookWithoutSheetsReadsNothingAndStillEnds) {
  TVirtualOpen virt;
  virt.onRead = [](TVirtualCellReadEventArgs&) { ADD_FAILURE() << "a cell event"; };
  ASSERT_EQ(virt.Open(SmallWorkbook(nullptr)), -1);
  EXPECT_EQ(virt.starts, 1);
  EXPECT_TRUE(virt.offered.empty());
  EXPECT_EQ(virt.offeredFirst, u"");
  EXPECT_EQ(virt.ends, 1);
  EXPECT_EQ(virt.xls.Get_SheetCount(), 0);
}

}  // namespace
}  // namespace xlstest
