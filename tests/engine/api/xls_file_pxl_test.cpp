// Pocket Excel files opened through the workbook object: sheets, cells, formats, names and formulas
// with 3-D references as the file holds them, recalculated.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_address.h"
#include "engine/core/cell_value.h"
#include "engine/core/tabulon_exception.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace apitest {
namespace {

using namespace tabulon;
using PxlBytes = std::vector<std::uint8_t>;

// The parts are joined in the order given, with nothing between them, and an empty part adds
// nothing.
PxlBytes PxlJoin(std::initializer_list<PxlBytes> parts) {
  PxlBytes out;
  for (const PxlBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Low byte first, so 0x010F becomes 0F 01.
PxlBytes P16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

// Two bytes for each UTF-16 unit, low byte first: "hi" becomes 68 00 69 00. No length or
// terminator is written, so the caller puts the count in front where the record needs one.
PxlBytes PUtf16(const std::u16string& text) {
  PxlBytes out;
  for (char16_t c : text)
    out.insert(out.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
  return out;
}

// No length is stored between the id and the body. A body with a byte too many or too few would
// therefore shift every record after it.
PxlBytes PRecord(std::uint8_t id, const PxlBytes& body) { return PxlJoin({{id}, body}); }

// Row, column and format of a cell.
PxlBytes Head(std::uint16_t row, std::uint8_t col) { return PxlJoin({P16(row), {col}, P16(0)}); }

// The double is copied as it lies in memory, which gives the file's byte order on a little-endian
// machine.
PxlBytes Number(double value) {
  PxlBytes out(8);
  std::memcpy(out.data(), &value, 8);
  return out;
}

// The cached value is written as given, not worked out from the tokens, and it is what the cell
// shows until a recalculation. The 16-bit number before the tokens is their length in bytes, 11
// for the column sum below.
PxlBytes Formula(std::uint16_t row, std::uint8_t col, double cached, const PxlBytes& tokens) {
  return PRecord(
      0x06,
      PxlJoin({Head(row, col), Number(cached), {0}, P16(static_cast<std::uint16_t>(tokens.size())), tokens}));
}

// Two sheets: One holds 1.5 and 2 in A1:A2, =SUM(A:A) in B3, "hi" in C1; Two holds =One!A1*Rate, the
// workbook name Rate being 2.
PxlBytes TwoSheetBook() {
  const PxlBytes sumA = {0x25, 0, 0, 0xFF, 0x3F, 0, 0, 0x42, 1, 4, 0};
  // Put together piece by piece: 3 + 8 + 7 + 3 + 12 + 1 = 34 bytes, which is the token length that
  // Formula writes.
  PxlBytes oneTimesRate = {0x3A, 0xFF, 0xFF};
  oneTimesRate.insert(oneTimesRate.end(), 8, 0);
  oneTimesRate.insert(oneTimesRate.end(), {0, 0, 0, 0, 0, 0, 0});
  oneTimesRate.insert(oneTimesRate.end(), {0x43, 1, 0});
  oneTimesRate.insert(oneTimesRate.end(), 12, 0);
  oneTimesRate.push_back(0x05);
  PxlBytes font = PxlJoin({P16(200), P16(0), {0, 0}, P16(400), P16(0), {0, 0, 0, 0, 5}});
  PxlBytes xf(22, 0);
  xf[14] = 0xFF;
  // The workbook part comes first and ends with 0x0A, then one part per sheet in the order of the
  // names, each with its own 0x09 and 0x0A. Texts have their length in characters ahead of them: 3
  // for One and Two, 4 for Rate, 2 for hi. Rows and columns count from 0, so the formula at 2, 1
  // is B3.
  return PxlJoin({
      PRecord(0x09, PxlJoin({P16(0x010F), P16(5)})),
      PRecord(0x31, PxlJoin({font, PUtf16(u"Arial")})),
      PRecord(0xE0, xf),
      PRecord(0x85, PxlJoin({{0, 3}, PUtf16(u"One")})),
      PRecord(0x85, PxlJoin({{0, 3}, PUtf16(u"Two")})),
      PRecord(0x18, PxlJoin({P16(0), {4}, P16(3), P16(0xFFFF), PUtf16(u"Rate"), {0x1E, 2, 0}})),
      PRecord(0x0A, {}),
      PRecord(0x09, PxlJoin({P16(0x010F), P16(0x10)})),
      PRecord(0x03, PxlJoin({Head(0, 0), Number(1.5)})),
      PRecord(0x03, PxlJoin({Head(1, 0), Number(2)})),
      Formula(2, 1, 3.5, sumA),
      PRecord(0x04, PxlJoin({Head(0, 2), P16(2), PUtf16(u"hi")})),
      PRecord(0x0A, {}),
      PRecord(0x09, PxlJoin({P16(0x010F), P16(0x10)})),
      Formula(0, 0, 3, oneTimesRate),
      PRecord(0x0A, {}),
  });
}

// For a formula this is the result stored last, so it changes only after Recalc.
double NumberAt(TXlsFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) {
  std::int32_t xf = 0;
  const TCellValue v = xls.GetCellValue(sheet, row, col, xf);
  return (v.IsFormula() ? TCellValue::FromFormulaValue(v.FormulaResult) : v).NumberValue;
}

TEST(XlsFilePxl, OpensSheetsCellsNamesAndFormulas) {
  const PxlBytes file = TwoSheetBook();
  // The same bytes are opened twice, once with the format named and once with it recognised from
  // the content. Each pass uses a new stream and a new workbook, as the body edits cells.
  for (TFileFormats format : {TFileFormats::Pxl, TFileFormats::Automatic}) {
    rtl::TMemoryStream in;
    in.Write(file.data(), static_cast<std::int32_t>(file.size()));
    in.SetPosition(0);
    TXlsFile xls;
    xls.Open(in, format, u',', 1, 1, {});
    EXPECT_EQ(xls.Get_FileFormatWhenOpened(), TFileFormats::Pxl);
    ASSERT_EQ(xls.Get_SheetCount(), 2);
    EXPECT_EQ(xls.GetSheetName(1), u"One");
    EXPECT_EQ(xls.GetSheetName(2), u"Two");
    EXPECT_EQ(NumberAt(xls, 1, 1, 1), 1.5);
    EXPECT_EQ(xls.GetStringFromCell(1, 1, 3).Value(), u"hi");
    // Still the cached 3.5 from the file, since nothing has been recalculated yet.
    EXPECT_EQ(NumberAt(xls, 1, 3, 2), 3.5);
    xls.SetCellValue(1, 2, 1, 4.0, -1);
    xls.Recalc(true);
    // With A2 now 4, the sum is 1.5 + 4 = 5.5. The other sheet does not depend on A2 and stays at
    // 1.5 * 2 = 3.
    EXPECT_EQ(NumberAt(xls, 1, 3, 2), 5.5);
    EXPECT_EQ(NumberAt(xls, 2, 1, 1), 3.0);
  }
}

// A cell written out whole, formula text and cached result included, so that two opens compare
// exactly.
std::string PxlWritten(const TCellValue& v, std::int32_t xf) {
  std::ostringstream s;
  // Seventeen significant digits tell any two different doubles apart, so equal strings mean equal
  // numbers.
  s.precision(17);
  s << static_cast<int>(v.Kind) << ' ' << v.NumberValue << " '" << rtl::Utf16ToUtf8(v.Text.Value()) << "' xf "
    << xf;
  if (v.IsFormula())
    s << " = " << static_cast<int>(v.FormulaResult.Kind) << ' ' << v.FormulaResult.Num << " '"
      << rtl::Utf16ToUtf8(v.FormulaResult.Text) << "'";
  return s.str();
}

using TPxlCells = std::map<std::tuple<int, int, int>, std::string>;

TPxlCells PxlKeptCells(TXlsFile& xls) {
  TPxlCells out;
  for (std::int32_t sheet = 1; sheet <= xls.Get_SheetCount(); ++sheet) {
    for (std::int32_t row = 1; row <= xls.GetRowCount(sheet); ++row) {
      // The index counts the cells present in the row, not its columns, and column 0 marks the
      // end. In row 5 of the saved book's Sheet3, index 1 gives column 4 and index 2 gives 0.
      for (std::int32_t index = 1;; ++index) {
        const std::int32_t col = xls.ColFromIndex(sheet, row, index);
        if (col == 0) break;
        std::int32_t xf = -1;
        const TCellValue v = xls.GetCellValueIndexed(sheet, row, index, xf);
        out[{sheet, row, col}] = PxlWritten(v, xf);
      }
    }
  }
  return out;
}

// A virtual-mode open: the first sheet the start handler picks ("-" keeps the offered one), and a
// read handler that may stop; what the events carried.
struct TPxlVirtualRead {
  TXlsFile xls;
  // A mark of its own is needed for "keep the offered sheet", because an empty choice already
  // means that no sheet is read.
  std::u16string startChoice = u"-";
  std::function<void(TVirtualCellReadEventArgs&)> onRead;
  std::vector<std::u16string> offered;
  TPxlCells reported;
  // A cell reported twice would overwrite its entry in the map, so the events are counted
  // separately to expose it.
  int events = 0, starts = 0, ends = 0;

  // The handlers are set before the open because they are called during it. They capture this
  // object by address, so it must stay where it is while the workbook can still call them.
  void Open(const PxlBytes& file) {
    xls.VirtualMode = true;
    xls.VirtualCellStartReading = [this](TExcelFile&, TVirtualCellStartReadingEventArgs& e) {
      ++starts;
      offered = e.SheetNames;
      if (startChoice != u"-") e.NextSheet = startChoice;
    };
    xls.VirtualCellRead = [this](TExcelFile&, TVirtualCellReadEventArgs& e) {
      ++events;
      reported[{e.Cell.SheetIndex, e.Cell.Row, e.Cell.Col}] = PxlWritten(e.Cell.Value, e.Cell.XF);
      // Runs after the cell is recorded, so the cell at which a handler stops the read is still
      // among those reported.
      if (onRead) onRead(e);
    };
    xls.VirtualCellEndReading = [this](TExcelFile&, TVirtualCellEndReadingEventArgs&) { ++ends; };
    rtl::TMemoryStream in;
    in.Write(file.data(), static_cast<std::int32_t>(file.size()));
    in.SetPosition(0);
    xls.Open(in, TFileFormats::Automatic, u',', 1, 1, {});
  }
};

// Three sheets saved as Pocket Excel: every kind of value, formats, a name, 3-D references, a
// formula's text result, a width and frozen panes.
PxlBytes SavedThreeSheetBook() {
  TXlsFile xls;
  xls.NewFile(3, TExcelFileFormat::v2003);
  TTbnFormat percent = xls.GetFormat(0);
  percent.Format = u"0.00%";
  percent.Font.Style = 1;
  const std::int32_t percentXF = xls.AddFormat(percent);
  xls.SetCellValue(1, 1, 1, 1.5, percentXF);
  xls.SetCellValue(1, 2, 1, 2.0, -1);
  xls.SetCellValue(1, 1, 2, TCellValue(u"text \u0100"), -1);
  xls.SetCellValue(1, 2, 2, TCellValue(true), -1);
  xls.SetCellValue(1, 3, 2, TCellValue(TTbnFormulaErrorValue::ErrNA), -1);
  xls.SetCellValue(1, 4, 2, TCellValue(), percentXF);
  AddName(xls, u"Rate", u"=3");
  // Comes to (1.5 + 2) * 3 = 10.5.
  xls.SetCellValue(1, 1, 3, TCellValue(TFormula{{}, u"=SUM(A:A)*Rate", {}}), percentXF);
  xls.SetCellValue(1, 2, 3, TCellValue(TFormula{{}, u"=\"a\"&B1", {}}), -1);
  xls.SetCellValue(2, 1, 1, TCellValue(TFormula{{}, u"=SUM(Sheet1:Sheet3!A1)", {}}), -1);
  xls.SetCellValue(3, 1, 1, 7.0, -1);
  xls.SetCellValue(3, 5, 4, TCellValue(u"last"), -1);
  // SetColWidth and FreezePanes below take no sheet and apply to the active one, so sheet 1 is
  // chosen here.
  xls.Set_ActiveSheet(1);
  xls.SetColWidth(1, 4000);
  xls.FreezePanes(TCellAddress::Create(3, 2));
  // Cached results go into the file and are compared later, so they are computed before the save.
  xls.Recalc(true);
  rtl::TMemoryStream saved;
  xls.Save(saved, TFileFormats::Pxl);
  PxlBytes bytes(static_cast<std::size_t>(saved.Size()));
  saved.SetPosition(0);
  saved.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

TEST(XlsFilePxl, VirtualModeReportsTheCellsOfANormalOpen) {
  // One book is put together by hand and the other written by the engine's own save, so the reader
  // is not tried only on what the engine writes.
  for (const PxlBytes& file : {TwoSheetBook(), SavedThreeSheetBook()}) {
    rtl::TMemoryStream in;
    in.Write(file.data(), static_cast<std::int32_t>(file.size()));
    in.SetPosition(0);
    TXlsFile normal;
    normal.Open(in, TFileFormats::Automatic, u',', 1, 1, {});
    const TPxlCells kept = PxlKeptCells(normal);
    // Without this, two empty maps would compare equal and the test would pass with nothing read.
    ASSERT_GE(kept.size(), 4u);

    TPxlVirtualRead virt;
    virt.Open(file);
    SCOPED_TRACE(virt.xls.Get_SheetCount());
    EXPECT_EQ(virt.starts, 1);
    EXPECT_EQ(virt.ends, 1);
    // Each cell once, as the normal open keeps it: value, format, formula text and result.
    EXPECT_EQ(virt.events, static_cast<int>(virt.reported.size()));
    EXPECT_EQ(virt.reported, kept);
    std::vector<std::u16string> names;
    for (std::int32_t s = 1; s <= normal.Get_SheetCount(); ++s) names.push_back(normal.GetSheetName(s));
    EXPECT_EQ(virt.offered, names);
    // The rest of the workbook is there, the cells are not.
    ASSERT_EQ(virt.xls.Get_SheetCount(), normal.Get_SheetCount());
    EXPECT_EQ(virt.xls.Get_NamedRangeCount(), normal.Get_NamedRangeCount());
    for (std::int32_t s = 1; s <= virt.xls.Get_SheetCount(); ++s) {
      EXPECT_EQ(virt.xls.GetSheetName(s), names[static_cast<std::size_t>(s - 1)]);
      // No rows here, although the events delivered the cells: virtual mode hands them out without
      // keeping them.
      EXPECT_EQ(virt.xls.GetRowCount(s), 0) << s;
      EXPECT_EQ(virt.xls.GetColWidth(s, 1, false), normal.GetColWidth(s, 1, false)) << s;
    }
    // GetFrozenPanes answers for the active sheet, so both books are set to the same one first.
    virt.xls.Set_ActiveSheet(1);
    normal.Set_ActiveSheet(1);
    EXPECT_EQ(virt.xls.GetFrozenPanes(), normal.GetFrozenPanes());
  }
}

TEST(XlsFilePxl, VirtualModeHandlersPickTheSheetsRead) {
  const PxlBytes file = SavedThreeSheetBook();
  struct TCase {
    const char* what;
    std::u16string start;
    std::function<void(TVirtualCellReadEventArgs&)> onRead;
    std::vector<std::tuple<int, int, int>> cells;
  } cases[] = {
      {"a later sheet first, by the rebuilt stream's offsets", u"Sheet3", nullptr, {{3, 1, 1}, {3, 5, 4}}},
      {"no sheet at all", u"", nullptr, {}},
      {"the first cell ends the read",
       u"-",
       [](TVirtualCellReadEventArgs& e) {
         // The two settings do different work: the cleared name leaves no sheet to go on to, and
         // StopReading ends the current one.
         e.NextSheet.clear();
         e.StopReading = true;
       },
       {{1, 1, 1}}},
      {"sheet 1 left for sheet 3",
       u"-",
       [](TVirtualCellReadEventArgs& e) {
         // Only sheet 1 is cut short. Cells of Sheet3 return here, so that sheet is read to its
         // end, and Sheet2 is passed over.
         if (e.Cell.SheetIndex != 1) return;
         e.NextSheet = u"Sheet3";
         e.StopReading = true;
       },
       {{1, 1, 1}, {3, 1, 1}, {3, 5, 4}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TPxlVirtualRead virt;
    virt.startChoice = c.start;
    virt.onRead = c.onRead;
    virt.Open(file);
    std::vector<std::tuple<int, int, int>> seen;
    // The map is sorted by sheet, row and column, so this shows which cells were read and not the
    // order in which they arrived.
    for (const auto& [at, value] : virt.reported) seen.push_back(at);
    EXPECT_EQ(seen, c.cells);
    // The end event comes once even when no sheet was read or the read was stopped.
    EXPECT_EQ(virt.ends, 1);
    // The choice of sheets limits only the cells: sheets that were not read are still in the
    // workbook.
    EXPECT_EQ(virt.xls.Get_SheetCount(), 3);
  }
}

TEST(XlsFilePxl, WhatIsNoPocketExcelIsRefused) {
  PxlBytes file = TwoSheetBook();
  // Byte 0 is the id 0x09 and byte 1 the low half of the version word, which turns from 0x010F
  // into 0x0103.
  file[1] = 3;  // a version no Pocket Excel file has
  rtl::TMemoryStream in;
  in.Write(file.data(), static_cast<std::int32_t>(file.size()));
  in.SetPosition(0);
  TXlsFile xls;
  try {
    // The format is named outright, so the refusal must come from the Pocket Excel reader and not
    // from a failure to recognise the file.
    xls.Open(in, TFileFormats::Pxl, u',', 1, 1, {});
    ADD_FAILURE();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 63);
  }
}

}  // namespace
}  // namespace apitest
