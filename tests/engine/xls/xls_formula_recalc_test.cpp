// Binary workbooks with formulas read into a workbook, recalculated and saved again: array
// formulas and a data table written by another program come back with the right results, and an
// independent reader sees them in the saved file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/tbn_streams.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/table_record.h"
#include "engine/model/cell_list.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/storage/ole2_file.h"
#include "engine/styles/font_records.h"
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/xls_record_loader.h"
#include "platform/rtl/stream.h"
#include "tests/engine/styles/palette_workbook.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace xlsrecalc {

using namespace tabulon;
namespace fs = std::filesystem;

// The workbook services formula evaluation asks for, answered from a loaded workbook: cell reads
// go to the sheets' stores, data tables to their TABLE records.
class TRecalcBook : public tabulon::testing::TPaletteWorkbook {
 public:
  TWorkbook* book = nullptr;
  std::vector<std::pair<TUnsupportedFormulaErrorType, std::u16string>> Unsupported;

  TCellList& Cells(std::int32_t sheet) { return *book->Sheets().Get_Item(sheet - 1)->Cells; }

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
  TFunctionCache* Get_FunctionCache() override { return &book->Globals().Get_FunctionCache(); }
  bool Get_OptionsDates1904() override { return book->Globals().Get_Dates1904(); }
  bool Get_OptionsRecalcCircularReferences() override { return false; }
  std::int32_t Get_OptionsRecalcMaxIterations() override { return 100; }
  double Get_OptionsRecalcMaxChange() override { return 0.001; }
  bool Get_OptionsPrecisionAsDisplayed() override { return false; }
  bool DoingRecalcVerify() override { return false; }
  void SetUnsupportedFormulaList(TUnsupportedFormulaList*) override {}
  void SetUnsupportedFormulaCellAddress(const TCellAddress&) override {}
  void AddUnsupported(TUnsupportedFormulaErrorType kind, const std::u16string& name) override {
    Unsupported.emplace_back(kind, name);
  }
  std::int32_t GetRowCount(std::int32_t sheet) override { return Cells(sheet).Get_Count(); }
  // Range walks go through the cells present in a row, by their 1-based index there.
  std::int32_t ColToIndex(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
    TCellList& cells = Cells(sheet);
    if (!cells.HasRowList(row - 1) || cells.CellsConst(row - 1).Count() == 0) return 0;
    std::int32_t index = 0;
    static_cast<void>(cells.CellsConst(row - 1).Find(col - 1, index));
    return index + 1;
  }
  std::int32_t ColFromIndex(std::int32_t sheet, std::int32_t row, std::int32_t index) override {
    TCellList& cells = Cells(sheet);
    if (!cells.HasRowList(row - 1)) return 0;
    const TCellAndRowRecordList& entry = cells.CellsConst(row - 1);
    return index >= 1 && index <= entry.Count() ? entry.Get_Item(index - 1).Get_Col() + 1 : 0;
  }
  bool GetRowHidden(std::int32_t, std::int32_t) override { return false; }
  TCellValue GetCellValueAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& xf,
                                   TCalcState* state, TCalcStack stack) override {
    std::unique_ptr<TCalcState> own;
    if (state == nullptr) state = (own = TCalcState::Create()).get();
    return Cells(sheet).GetValueAndRecalc(sheet, row - 1, col - 1, this, *state, stack, xf);
  }
  double GetCellValueNumericAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                      TCalcState* state, TCalcStack stack, TCellValueKind& kind,
                                      std::int32_t& errorCode) override {
    std::unique_ptr<TCalcState> own;
    if (state == nullptr) state = (own = TCalcState::Create()).get();
    return Cells(sheet).GetNumericValueAndRecalc(sheet, row - 1, col - 1, this, *state, stack, kind,
                                                 errorCode);
  }
  TXlsCellRange GetWhatIfTable(std::int32_t sheet, std::int32_t row, std::int32_t col, TCellAddress& rowInput,
                               TCellAddress& colInput) override {
    TXlsCellRange range;
    Cells(sheet).GetTable(row - 1, col - 1, rowInput, colInput, range);
    return range;
  }
  INameRecordList* GetNameRecordList() override { return &book->Globals().Get_Names(); }
  std::int32_t Get_RecalcVersion() override { return 1; }
  bool Get_HasXlsxMacroProject() override { return false; }
  bool Get_AllowEnteringEmptyStrings() override { return false; }
};

struct TLoaded {
  explicit TLoaded(const fs::path& path) : TLoaded(xlstest::ReadBytes(path)) {}
  explicit TLoaded(xlstest::Bytes bytes) {
    xls.book = &book;
    FileBytes = std::move(bytes);
    FileStream = TMemoryStream_Create(FileBytes);
    File = std::make_unique<TOle2File>(*FileStream);
    File->SelectStream(u"Workbook");
    Records = std::make_unique<TOle2RecordStream>(*File);
    TWorkbookGlobals& g = book.Globals();
    g.InitBiff8X();
    TRecordLoaderContext context;
    context.SST = &g.Get_SST();
    context.Xls = &xls;
    context.XFMap = g.XFMap.get();
    context.Names = &g.Get_Names();
    context.Formats = &g.Get_Formats();
    context.FunctionCache = &g.Get_FunctionCache();
    Loader =
        std::make_unique<TXlsRecordLoader>(*Records, context, nullptr, &g.Get_Borders(), &g.Get_Patterns());
    Loader->AttachDispatcher(std::make_unique<RecordDispatcher>(&g, Loader.get()));
    book.LoadFromStream(*Loader);
    g.DestroyBiff8X();
  }
  ~TLoaded() { Loader.reset(); }

  void Recalc() {
    book.CleanFlags();
    book.Recalc(&xls, nullptr);
  }

  // The file's own compound file with its Workbook stream written anew.
  std::vector<std::uint8_t> Save() {
    auto original = TMemoryStream_Create(FileBytes);
    rtl::TMemoryStream out;
    {
      TOle2File ole(*original);
      ole.PrepareForWrite(out, u"Workbook", {});
      TSaveData sd(&xls, &book.Globals().Get_Borders(), &book.Globals(), 0, 0);
      book.SaveToStream(ole, sd);
      ole.FinishStream();
    }
    return out.Bytes();
  }

  TRecalcBook xls;
  TWorkbook book{&xls, nullptr};
  xlstest::Bytes FileBytes;
  std::unique_ptr<rtl::TMemoryStream> FileStream;
  std::unique_ptr<TOle2File> File;
  std::unique_ptr<TOle2RecordStream> Records;
  std::unique_ptr<TXlsRecordLoader> Loader;
};

std::string Show(const TCellValue& value) {
  const TCellValue v = value.IsFormula() ? TCellValue::FromFormulaValue(value.FormulaResult) : value;
  if (v.IsNumber()) {
    std::ostringstream s;
    s << v.NumberValue;
    return s.str();
  }
  if (v.IsError()) return "#" + std::to_string(static_cast<int>(v.NumberValue));
  if (v.IsEmpty()) return "";
  return "?";
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The numbers xlrd reads in the first sheet, cell by cell ("D1=12.0").
constexpr char kXlrdScript[] = R"(import sys
try:
    import xlrd
except ImportError:
    sys.exit(0)
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
out = []
for r in range(s.nrows):
    for c in range(s.ncols):
        cell = s.cell(r, c)
        if cell.ctype == 2:
            out.append('%s%d=%r' % (chr(65 + c), r + 1, cell.value))
open(sys.argv[2], 'w').write(' '.join(out) + '\n')
)";

TEST(XlsFormulaRecalc, ArraysAndADataTableFromAnotherProgramRecalculateAndSave) {
  TLoaded t(fs::path(MORVANE_FIXTURES) / "xls" / "arrays_and_table.xls");
  TCellList& cells = t.xls.Cells(1);
  // The ARRAY records sit on D1 and E1, the TABLE record on H2 (a column input, A1).
  ASSERT_NE(cells.FoundArrayFormula(0, 3), nullptr);
  ASSERT_NE(cells.FoundArrayFormula(0, 4), nullptr);
  EXPECT_EQ(cells.FoundArrayFormula(1, 4), nullptr);
  TCellAddress rowInput, colInput;
  TXlsCellRange range;
  cells.GetTable(1, 7, rowInput, colInput, range);
  EXPECT_EQ(range, TXlsCellRange::Create(2, 8, 4, 8));
  EXPECT_TRUE(rowInput.IsNull());
  EXPECT_EQ(colInput, TCellAddress::Create(1, 1));
  // The other program left the table's results at 0.
  auto value = [&](int row, int col) {
    TCellValue v;
    std::int32_t xf;
    cells.GetValue(row - 1, col - 1, -1, v, xf, nullptr);
    return Show(v);
  };
  EXPECT_EQ(value(2, 8), "0");

  t.Recalc();
  const std::map<std::string, std::pair<int, int>> at = {{"D1", {1, 4}}, {"E1", {1, 5}}, {"E2", {2, 5}},
                                                         {"E3", {3, 5}}, {"H1", {1, 8}}, {"H2", {2, 8}},
                                                         {"H3", {3, 8}}, {"H4", {4, 8}}};
  const std::map<std::string, std::string> want = {{"D1", "12"}, {"E1", "10"}, {"E2", "20"}, {"E3", "30"},
                                                   {"H1", "20"}, {"H2", "50"}, {"H3", "60"}, {"H4", "70"}};
  for (const auto& [name, expected] : want)
    EXPECT_EQ(value(at.at(name).first, at.at(name).second), expected) << name;
  EXPECT_TRUE(t.xls.Unsupported.empty());

  const std::vector<std::uint8_t> saved = t.Save();
  {
    // The ARRAY and TABLE records were written back with their formulas.
    TLoaded again(saved);
    TCellList& back = again.xls.Cells(1);
    EXPECT_NE(back.FoundArrayFormula(0, 3), nullptr);
    EXPECT_NE(back.FoundArrayFormula(0, 4), nullptr);
    back.GetTable(1, 7, rowInput, colInput, range);
    EXPECT_EQ(range, TXlsCellRange::Create(2, 8, 4, 8));
    EXPECT_EQ(colInput, TCellAddress::Create(1, 1));
  }
  const fs::path dir = fs::temp_directory_path() / ("xls_formula_recalc_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "book.xls", std::ios::binary)
      .write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));
  std::ofstream(dir / "read.py") << kXlrdScript;
  const std::string batch =
      "cd '" + dir.string() + "' && /usr/bin/python3 read.py book.xls xlrd.txt >/dev/null 2>&1";
  const int status = std::system(batch.c_str());
  const bool read = fs::exists(dir / "xlrd.txt");
  const std::string seen = read ? ReadText(dir / "xlrd.txt") : "";
  fs::remove_all(dir);
  if (!read) GTEST_SKIP() << "python3-xlrd is not installed";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(
      seen,
      "A1=2.0 D1=12.0 E1=10.0 H1=20.0 A2=1.0 E2=20.0 G2=5.0 H2=50.0 A3=2.0 E3=30.0 G3=6.0 H3=60.0 A4=3.0 "
      "G4=7.0 H4=70.0\n");
}

}  // namespace xlsrecalc
