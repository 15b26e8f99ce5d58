// The shared workbooks opened through the whole binary read: the loader, the dispatcher and the
// workbook's load loop. Sheet names and every cell of the first 60 rows and 30 columns are what an
// independent reader saw; in virtual mode the events report exactly the cells of a normal open.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/tbn_streams.h"
#include "engine/format/number_format.h"
#include "engine/model/references.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/storage/ole2_file.h"
#include "engine/styles/font_records.h"
#include "engine/styles/tbn_format.h"
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/virtual_reader.h"
#include "engine/xls/xls_record_loader.h"
#include "platform/rtl/stream.h"
#include "tests/engine/styles/palette_workbook.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace xlstest {
namespace {

using namespace tabulon;

// A cell as compared: xlrd's type (1 text, 2 number, 3 number with a date or time format, 4
// Boolean, 5 error) and its value.
struct TSeenCell {
  int type;
  double number;
  std::u16string text;
};
using TCells = std::map<std::tuple<int, int, int>, TSeenCell>;

class TOpenWorkbook : public tabulon::testing::TFakeExcelFile {
 public:
  std::int32_t Get_SheetCount() override { return book->Globals().Get_SheetCount(); }
  std::u16string GetSheetName(std::int32_t index) override { return book->Globals().GetSheetName(index - 1); }
  std::int32_t PartialSheetCount() override { return book->Sheets().Get_Count(); }
  TTbnFont GetFont(std::int32_t index) override { return book->Globals().Get_Fonts().GetFont(index); }
  void GetSheetsFromExternSheet(std::int32_t externSheet, std::int32_t& sheet1, std::int32_t& sheet2,
                                bool& externalSheet, std::u16string& externBookName,
                                std::u16string& externSheetName1, std::u16string& externSheetName2) override {
    const TExternSheetInfo info = book->Globals().Get_References().GetSheetsFromExternSheet(externSheet);
    sheet1 = info.FirstSheet;
    sheet2 = info.LastSheet;
    externalSheet = info.IsExternal;
    externBookName = info.BookName;
    externSheetName1.clear();
    externSheetName2.clear();
  }
  // Extended formats are read against the default palette and theme.
  std::int32_t GetColorPaletteVersion() override { return colours.GetColorPaletteVersion(); }
  TUIColor GetColorPalette(std::int32_t index) override { return colours.GetColorPalette(index); }
  std::int32_t NearestColorIndex(TUIColor color) override { return colours.NearestColorIndex(color); }
  TDrawingColor GetColorTheme(TThemeColor slot) override { return colours.GetColorTheme(slot); }
  tabulon::testing::TPaletteWorkbook colours;
  TWorkbook* book = nullptr;
};

struct TOpen {
  explicit TOpen(const std::filesystem::path& path, bool virtualMode) {
    xls.book = &book;
    FileBytes = ReadBytes(path);
    FileStream = TMemoryStream_Create(FileBytes);
    File = std::make_unique<TOle2File>(*FileStream);
    File->SelectStream(u"Workbook");
    Records = std::make_unique<TOle2RecordStream>(*File);
    TWorkbookGlobals& g = book.Globals();
    g.InitBiff8X();
    if (virtualMode) reader = std::make_unique<TVirtualReader>(xls, &g);
    TRecordLoaderContext context;
    context.SST = &g.Get_SST();
    context.Xls = &xls;
    context.XFMap = g.XFMap.get();
    context.Names = &g.Get_Names();
    context.Formats = &g.Get_Formats();
    context.FunctionCache = &g.Get_FunctionCache();
    context.VirtualReader = reader.get();
    Loader =
        std::make_unique<TXlsRecordLoader>(*Records, context, nullptr, &g.Get_Borders(), &g.Get_Patterns());
    Loader->AttachDispatcher(std::make_unique<RecordDispatcher>(&g, Loader.get()));
  }
  ~TOpen() { Loader.reset(); }

  TOpenWorkbook xls;
  TWorkbook book{&xls, nullptr};
  std::unique_ptr<TVirtualReader> reader;
  Bytes FileBytes;
  std::unique_ptr<rtl::TMemoryStream> FileStream;
  std::unique_ptr<TOle2File> File;
  std::unique_ptr<TOle2RecordStream> Records;
  std::unique_ptr<TXlsRecordLoader> Loader;
};

TSeenCell Seen(const TCellValue& v, std::int32_t xf, TWorkbookGlobals& g) {
  const TCellValue r = v.IsFormula() ? TCellValue::FromFormulaValue(v.FormulaResult) : v;
  if (r.IsString()) return {1, 0, r.Text.Value()};
  if (r.IsBoolean()) return {4, r.NumberValue, u""};
  if (r.IsError()) return {5, r.NumberValue, u""};
  if (r.IsNumber() || r.IsDateTime())
    return {TTbnNumberFormat::HasDateOrTime(g.GetCellFormat(xf).Format) ? 3 : 2, r.NumberValue, u""};
  return {0, 0, u""};
}

// The non-empty cells of the window, by 0-based sheet, row and column.
TCells CellsOf(TWorkbook& book) {
  TCells out;
  for (std::int32_t s = 0; s < book.Sheets().Get_Count(); ++s) {
    TSheet& sheet = *book.Sheets().Get_Item(s);
    const TCellList& cells = *sheet.Cells;
    for (std::int32_t r = 0; r < 60 && r < cells.Get_Count(); ++r) {
      for (std::int32_t c = 0; c < 30; ++c) {
        const TCell cell = cells.GetCell(r, c);
        if (!cell.Get_HasValue()) continue;
        const TSeenCell seen = Seen(cell.GetValue(cells.Get_Records(), sheet.Cells.get(), nullptr),
                                    cell.Get_XF(), book.Globals());
        if (seen.type != 0) out[{s, r, c}] = seen;
      }
    }
  }
  return out;
}

void ExpectSame(const TCells& got, const TCells& expected) {
  for (const auto& [at, e] : expected) {
    const auto it = got.find(at);
    if (it == got.end()) {
      ADD_FAILURE() << "missing sheet " << std::get<0>(at) << " row " << std::get<1>(at) << " col "
                    << std::get<2>(at);
      continue;
    }
    EXPECT_EQ(it->second.type, e.type) << std::get<0>(at) << "," << std::get<1>(at) << "," << std::get<2>(at);
    if (e.type == 1) {
      EXPECT_EQ(it->second.text, e.text);
    } else {
      EXPECT_NEAR(it->second.number, e.number, std::abs(e.number) * 1e-14);
    }
  }
  for (const auto& [at, g] : got)
    if (!expected.contains(at))
      ADD_FAILURE() << "extra sheet " << std::get<0>(at) << " row " << std::get<1>(at) << " col "
                    << std::get<2>(at);
}

TEST(XlsOpenSharedFiles, NamesAndCellsMatchTheIndependentReader) {
  if (!std::filesystem::exists(kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  int files = 0;
  for (const auto& [file, expected] : Expected()) {
    if (!IsPlainBiff8(file, expected)) continue;
    SCOPED_TRACE(file);
    ++files;
    TOpen open(kFolder / file, false);
    ASSERT_EQ(XlsErrorOf([&] { open.book.LoadFromStream(*open.Loader); }), -1);
    std::vector<std::u16string> names, want;
    for (std::int32_t i = 0; i < open.book.Globals().Get_SheetCount(); ++i)
      names.push_back(open.book.Globals().GetSheetName(i));
    TCells wanted;
    const auto& sheets = expected["xlrd"].Items;
    for (std::size_t s = 0; s < sheets.size(); ++s) {
      want.push_back(sheets[s]["name"].Str);
      for (const TJson& c : sheets[s]["cells"].Items) {
        const int row = static_cast<int>(c.Items[0].Num), col = static_cast<int>(c.Items[1].Num);
        if (row >= 60 || col >= 30) continue;
        const int type = static_cast<int>(c.Items[2].Num);
        wanted[{static_cast<int>(s), row, col}] = {type, c.Items[3].Num, c.Items[3].Str};
      }
    }
    EXPECT_EQ(names, want);
    EXPECT_EQ(open.book.Sheets().Get_Count(), static_cast<std::int32_t>(want.size()));
    ExpectSame(CellsOf(open.book), wanted);
  }
  EXPECT_EQ(files, 46);
}

TEST(XlsOpenSharedFiles, VirtualModeReportsTheCellsOfANormalOpen) {
  if (!std::filesystem::exists(kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  for (const auto& [file, expected] : Expected()) {
    if (!IsPlainBiff8(file, expected)) continue;
    SCOPED_TRACE(file);
    TOpen normal(kFolder / file, false);
    normal.book.LoadFromStream(*normal.Loader);
    TCells all;
    for (std::int32_t s = 0; s < normal.book.Sheets().Get_Count(); ++s) {
      TSheet& sheet = *normal.book.Sheets().Get_Item(s);
      const TCellList& cells = *sheet.Cells;
      for (std::int32_t r = 0; r < cells.Get_Count(); ++r) {
        for (std::int32_t c = 0; c < cells.Get_ColCount(); ++c) {
          const TCell cell = cells.GetCell(r, c);
          if (!cell.Get_HasValue() || cell.Get_IsBlank()) continue;
          const TSeenCell seen = Seen(cell.GetValue(cells.Get_Records(), sheet.Cells.get(), nullptr),
                                      cell.Get_XF(), normal.book.Globals());
          if (seen.type != 0) all[{s, r, c}] = seen;
        }
      }
    }
    TOpen virt(kFolder / file, true);
    TCells reported;
    virt.xls.VirtualCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& e) {
      const TSeenCell seen = Seen(e.Cell.Value, e.Cell.XF, virt.book.Globals());
      if (seen.type != 0) reported[{e.Cell.SheetIndex - 1, e.Cell.Row - 1, e.Cell.Col - 1}] = seen;
    };
    ASSERT_EQ(XlsErrorOf([&] { virt.book.LoadFromStream(*virt.Loader); }), -1);
    for (std::int32_t s = 0; s < virt.book.Sheets().Get_Count(); ++s)
      EXPECT_EQ(virt.book.Sheets().Get_Item(s)->Cells->Get_Count(), 0);
    ExpectSame(reported, all);
  }
}

}  // namespace
}  // namespace xlstest
