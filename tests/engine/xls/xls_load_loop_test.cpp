// Hand-made workbook streams read through the BIFF8 loader, the dispatcher and the workbook's load
// loop: how a stream's sections start and end, and how the virtual-mode handlers pick the sheets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/core_errors.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/virtual_reader.h"
#include "engine/xls/xls_record_loader.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/engine/xls/xls_dispatch_support.h"

namespace xlstest {
namespace {

using namespace tabulon;

// Answers the loader's questions about sheets from the real workbook under test. The sheet count
// comes from the globals, the partial count from the sheets created so far, and names are asked
// for from 1 but stored from 0.
class TLoopWorkbook : public tabulon::testing::TFakeExcelFile {
 public:
  std::int32_t Get_SheetCount() override { return book->Globals().Get_SheetCount(); }
  std::u16string GetSheetName(std::int32_t index) override { return book->Globals().GetSheetName(index - 1); }
  std::int32_t PartialSheetCount() override { return book->Sheets().Get_Count(); }
  // Not owned; TLoop sets it before the load starts, and the overrides need it.
  TWorkbook* book = nullptr;
};

// Turns the worksheet BOF into one of another kind by changing the low byte of its type word: 0x05
// for the globals, 0x10 for a worksheet.
Bytes LoopBof(std::uint16_t kind) {
  Bytes b = WorksheetBof();
  b[2] = static_cast<std::uint8_t>(kind);
  return b;
}

// The offset goes in little-endian, so 105 becomes 69 00 00 00 in hex. Two zero bytes follow, then
// the name's length and a zero flag for one byte per character, which limits the names to plain
// 8-bit text.
Bytes BoundSheet(std::uint32_t offset, const std::string& name) {
  Bytes b = {static_cast<std::uint8_t>(offset),
             static_cast<std::uint8_t>(offset >> 8),
             static_cast<std::uint8_t>(offset >> 16),
             static_cast<std::uint8_t>(offset >> 24),
             0,
             0,
             static_cast<std::uint8_t>(name.size()),
             0};
  b.insert(b.end(), name.begin(), name.end());
  return b;
}

// A workbook of sheets named A, B, C...: each holds one NUMBER at A1 whose value is its number.
// extraSheets sections follow that no BOUNDSHEET names; the last sheet's EOF may be left out.
Bytes Workbook(int sheets, int extraSheets = 0, bool lastEof = true) {
  const auto sheetBytes = [&](int n, bool eof) {
    TStreamBuilder s;
    s.Add(0x0809, LoopBof(0x10)).Add(0x0203, CellBody(0, 0, 0, DoubleBody(n)));
    if (eof) s.Add(0x000A, {});
    return s.Get();
  };
  // The globals' size does not depend on the offsets: build once to measure.
  const auto globals = [&](std::uint32_t first, std::uint32_t each) {
    TStreamBuilder g;
    g.Add(0x0809, LoopBof(0x05));
    for (int i = 0; i < sheets; ++i)
      g.Add(0x0085, BoundSheet(first + each * i, std::string(1, char('A' + i))));
    g.Add(0x000A, {});
    return g.Get();
  };
  // All sections with an EOF have the same size, so sheet i starts at first + each * i. Only the
  // very last section can lack its EOF, and no offset depends on its length.
  const auto each = static_cast<std::uint32_t>(sheetBytes(1, true).size());
  // The inner call measures the globals with dummy offsets, the outer one builds them with the
  // real ones. For three sheets they take 63 bytes, and the sheets of 42 bytes start at 63, 105
  // and 147.
  Bytes out = globals(static_cast<std::uint32_t>(globals(0, 0).size()), each);
  for (int i = 1; i <= sheets + extraSheets; ++i) {
    const Bytes s = sheetBytes(i, lastEof || i < sheets + extraSheets);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

struct TLoop {
  // Members are initialised in the order they are declared, so data is filled before stream is
  // built on it.
  explicit TLoop(Bytes bytes, bool virtualMode = false) : data(std::move(bytes)), stream(data) {
    xls.book = &book;
    TWorkbookGlobals& g = book.Globals();
    // In normal mode reader stays null, and so does the pointer in the context.
    if (virtualMode) reader = std::make_unique<TVirtualReader>(xls, &g);
    TRecordLoaderContext context;
    context.SST = &g.Get_SST();
    context.Xls = &xls;
    context.VirtualReader = reader.get();
    loader = std::make_unique<TXlsRecordLoader>(stream, context, nullptr, nullptr, nullptr);
    // The dispatcher needs the loader's address, so it can be attached only once the loader
    // exists.
    loader->AttachDispatcher(std::make_unique<RecordDispatcher>(&g, loader.get()));
  }
  // Releases the loader while the stream, the reader and the workbook it was given still exist.
  ~TLoop() { loader.reset(); }
  // The adapter error code; 1000 + the code of a core error; -1 none.
  int Run() {
    // The offset of 1000 keeps the two families of codes apart: core error 9 comes back as 1009,
    // adapter error 4 as 4.
    try {
      book.LoadFromStream(*loader);
    } catch (const ETabulonXlsAdapterException& e) {
      return e.ErrorCode();
    } catch (const ETabulonCoreException& e) {
      return 1000 + e.ErrorCode();
    }
    return -1;
  }
  // Takes a 0-based sheet. An empty A1 gives -1, which no sheet of Workbook holds, as their values
  // start at 1.
  double A1(int sheet) const {
    const TCellList& cells = *book.Sheets().Get_Item(sheet)->Cells;
    const TCell cell = cells.GetCell(0, 0);
    return cell.Get_HasValue() ? cell.GetValue(cells.Get_Records(), nullptr, nullptr).NumberValue : -1;
  }

  TLoopWorkbook xls;
  // Declared after xls, whose address it takes, and so destroyed before it.
  TWorkbook book{&xls, nullptr};
  Bytes data;
  TMemoryRecordStream stream;
  std::unique_ptr<TVirtualReader> reader;
  std::unique_ptr<TXlsRecordLoader> loader;
};

TEST(XlsLoadLoop, SectionsStartAndEnd) {
  struct {
    const char* what;
    Bytes stream;
    int error;
    int sheets;
  } cases[] = {
      {"a stream of only an EOF", TStreamBuilder().Add(0x000A, {}).Get(), -1, 0},
      {"a first record that is neither BOF nor EOF", TStreamBuilder().Add(0x0203, Zeros(14)).Get(), 4, 0},
      {"three named sheets stop the loop before more sections", Workbook(3, 1), -1, 3},
      {"a last sheet without its EOF", Workbook(2, 0, false), -1, 2},
      {"a stream that ends before every BOUNDSHEET has its sheet",
       [] {
         // Cuts two sections of 42 bytes, each a BOF, a NUMBER and an EOF with their headers. Of
         // 189 bytes 105 remain: the globals still name three sheets, but only the first follows.
         Bytes b = Workbook(3);
         b.resize(b.size() - 2 * (4 + 16 + 4 + 14 + 4));
         return b;
       }(),
       4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TLoop loop(c.stream);
    EXPECT_EQ(loop.Run(), c.error);
    // The sheets are checked only after a load that succeeds; the count in a failing case is not
    // used.
    if (c.error == -1) {
      ASSERT_EQ(loop.book.Sheets().Get_Count(), c.sheets);
      for (int s = 0; s < c.sheets; ++s) EXPECT_EQ(loop.A1(s), s + 1);
    }
  }
}

TEST(XlsLoadLoop, VirtualHandlersPickTheSheets) {
  struct {
    const char* what;
    std::u16string start;  // the start handler's choice; "-" keeps the first
    std::function<void(TVirtualCellReadEventArgs&)> onRead;
    int error;
    // One entry for each cell handed to the read handler, in order; as each sheet has one cell,
    // this is the order of the sheets read.
    std::vector<int> sheetsSeen;
  } cases[] = {
      {"the third sheet chosen at the start", u"C", nullptr, -1, {3}},
      {"no sheet chosen", u"", nullptr, -1, {}},
      {"a sheet read twice", u"-", [](TVirtualCellReadEventArgs& e) { e.NextSheet = u"A"; }, 88, {1}},
      {"a sheet that does not exist", u"Z", nullptr, 1009, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TLoop loop(Workbook(3), true);
    std::vector<int> seen;
    loop.xls.VirtualCellStartReading = [&](TExcelFile&, TVirtualCellStartReadingEventArgs& e) {
      // The empty string is a real choice, that of no sheet, so "-" is needed to mean that
      // NextSheet is left alone.
      if (c.start != u"-") e.NextSheet = c.start;
    };
    loop.xls.VirtualCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& e) {
      // SheetIndex counts from 1 and Workbook stores each sheet's number in A1, so the value shows
      // that the cell came from the right sheet.
      seen.push_back(e.Cell.SheetIndex);
      EXPECT_EQ(e.Cell.Value.NumberValue, e.Cell.SheetIndex);
      // Runs after the sheet is noted: with A named again as the next sheet, 1 is seen once and
      // the load then ends with error 88.
      if (c.onRead) c.onRead(e);
    };
    EXPECT_EQ(loop.Run(), c.error);
    EXPECT_EQ(seen, c.sheetsSeen);
    if (c.error == -1) {
      // Sheets not read exist, empty.
      ASSERT_EQ(loop.book.Sheets().Get_Count(), 3);
      // This holds for the chosen sheet too: its cell went to the handler and was not stored.
      for (int s = 0; s < 3; ++s) EXPECT_EQ(loop.book.Sheets().Get_Item(s)->Cells->Get_Count(), 0);
    }
  }
}

}  // namespace
}  // namespace xlstest
