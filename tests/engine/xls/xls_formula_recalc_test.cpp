// Binary workbooks with formulas read into a workbook, recalculated and saved again: array
// formulas and a data table written by another program come back with the right results, and an
// independent reader sees them in the saved file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/tbn_streams.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/name_record.h"
#include "engine/formula/table_record.h"
#include "engine/functions/worksheet_functions.h"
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
#include "platform/rtl/ustring.h"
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
  TParsedTokenList* GetNamedRangeData(std::int32_t nameIndex, bool& outOfRange, bool& isAddin,
                                      std::u16string& addinName) override {
    TNameRecordList& names = book->Globals().Get_Names();
    outOfRange = nameIndex < 1 || nameIndex > names.Get_Count();
    isAddin = false;
    addinName.clear();
    if (outOfRange) return nullptr;
    TNameRecord& name = *names.Get_Item(nameIndex - 1);
    if (name.IsAddin()) {
      isAddin = true;
      addinName = name.Get_Name();
      return nullptr;
    }
    return const_cast<TParsedTokenList*>(&name.Tokens());
  }
  TParsedTokenList* GetNamedRangeData(std::int32_t externSheet, std::int32_t nameIndex,
                                      std::u16string& nameText, bool& isAddin, std::u16string& externBookName,
                                      std::int32_t& nameSheet) override {
    const TReferences& references = book->Globals().Get_References();
    isAddin = false;
    nameText.clear();
    externBookName.clear();
    nameSheet = 0;
    if (references.IsLocalSheet(externSheet)) {
      bool outOfRange = false;
      return GetNamedRangeData(nameIndex, outOfRange, isAddin, nameText);
    }
    const TExternNameInfo info = references.GetExternName(externSheet, nameIndex);
    isAddin = references.IsAddinSheet(externSheet);
    nameText = info.Name;
    externBookName = info.BookName;
    nameSheet = info.SheetIndex;
    return nullptr;
  }
  INameRecordList* GetNameRecordList() override { return &book->Globals().Get_Names(); }
  std::int32_t Get_RecalcVersion() override { return 1; }
  bool Get_HasXlsxMacroProject() override { return false; }
  bool Get_AllowEnteringEmptyStrings() override { return false; }
};

struct TLoaded {
  explicit TLoaded(const fs::path& path) : TLoaded(xlstest::ReadBytes(path)) {}
  explicit TLoaded(xlstest::Bytes bytes) {
    InstallWorksheetFunctions();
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

// Two formula results agree: the same kind and, for numbers, equal to 1 part in 10^9.
bool SameResult(const TSingleFormulaValue& a, const TSingleFormulaValue& b) {
  if (a.Kind != b.Kind) return false;
  if (a.IsNumber() || a.IsDateTime())
    return a.Num == b.Num || std::abs(a.Num - b.Num) <= 1e-9 * std::abs(b.Num);
  if (a.IsString()) return a.Text == b.Text;
  return a.Num == b.Num;
}

std::string Describe(const TSingleFormulaValue& v) {
  std::ostringstream s;
  s.precision(15);
  if (v.IsNumber() || v.IsDateTime())
    s << v.Num;
  else if (v.IsString())
    s << "'" << rtl::Utf16ToUtf8(v.Text);
  else if (v.IsBoolean())
    s << (v.Num != 0 ? "TRUE" : "FALSE");
  else if (v.IsError())
    s << "#" << static_cast<int>(v.Num);
  else
    s << "kind " << static_cast<int>(v.Kind);
  return s.str();
}

// Every cell and name of the original and of the saved file as xlrd reads them, compared; one
// line per difference.
constexpr char kCompareScript[] = R"(import sys, os
try:
    import xlrd
except ImportError:
    sys.exit(0)
# Bytes the format leaves unused, cleared: the data word of the SUM attribute, the seven bytes
# after an array code and bits 8-13 of the column words of a #REF! area.
def masked(b):
    b = bytearray(b)
    p = 0
    sizes = {0x01: 5, 0x02: 5, 0x23: 5, 0x24: 5, 0x2A: 5, 0x2C: 5, 0x1C: 2, 0x1D: 2, 0x1E: 3, 0x29: 3,
             0x2E: 3, 0x2F: 3, 0x1F: 9, 0x20: 8, 0x21: 3, 0x22: 4, 0x25: 9, 0x2B: 9, 0x2D: 9, 0x26: 7,
             0x27: 7, 0x28: 7, 0x39: 7, 0x3A: 7, 0x3C: 7, 0x3B: 11, 0x3D: 11}
    while p < len(b):
        code = b[p]
        base = ((code | 0x20) & 0x3F) if code & 0x40 else code & 0x3F
        if base == 0x17:
            size = 3 + b[p + 1] * (2 if b[p + 2] & 1 else 1)
        elif base == 0x19:
            size = 4
            if b[p + 1] & 0x04:
                size += 2 * (b[p + 2] | b[p + 3] << 8) + 2
            if b[p + 1] & 0x10:
                b[p + 2] = b[p + 3] = 0
        elif base in sizes:
            size = sizes[base]
            if base == 0x20:
                b[p + 1:p + 8] = bytes(7)
            for i in {0x2B: (6, 8), 0x3D: (8, 10)}.get(base, ()):
                b[p + i] &= 0xC0
        elif 0x03 <= base <= 0x16:
            size = 1
        else:
            break
        p += size
    return bytes(b).hex()
def dump(path):
    b = xlrd.open_workbook(path)
    out = []
    for s in b.sheets():
        out.append(('sheet', s.name, s.nrows, s.ncols))
        for r in range(s.nrows):
            for c in range(s.ncols):
                cell = s.cell(r, c)
                if cell.ctype not in (0, 6):
                    out.append(('cell', s.name, r, c, cell.ctype, cell.value))
    for n in b.name_obj_list:
        out.append(('name', n.name, n.scope, n.hidden, masked(n.raw_formula)))
    return out
diffs = open('diffs.txt', 'w', encoding='utf-8')
for name in sorted(os.listdir('saved')):
    try:
        a = dump(os.path.join(sys.argv[1], name))
        b = dump(os.path.join('saved', name))
    except Exception as e:
        diffs.write('%s\tread error %s\n' % (name, e))
        continue
    sa, sb = set(a), set(b)
    for x in sorted(sa - sb, key=repr)[:5]:
        diffs.write('%s\tlost %r\n' % (name, x))
    for x in sorted(sb - sa, key=repr)[:5]:
        diffs.write('%s\tgained %r\n' % (name, x))
open('done.txt', 'w').write('%d\n' % len(os.listdir('saved')))
)";

// A walk over the record headers of the Workbook stream: a FORMULA or a NAME record is there. Only
// those files are read whole.
bool HasFormulasOrNames(const fs::path& path) {
  const xlstest::Bytes bytes = xlstest::ReadBytes(path);
  auto stream = TMemoryStream_Create(bytes);
  TOle2File file(*stream);
  file.SelectStream(u"Workbook");
  std::uint8_t header[4];
  while (file.Get_Position() + 4 <= file.Get_Length()) {
    file.Read(header, 4);
    const int id = header[0] | header[1] << 8;
    const int size = header[2] | header[3] << 8;
    if (id == 0x0006 || id == 0x0018) return true;
    if (file.Get_Position() + size > file.Get_Length()) break;
    file.Read(nullptr, size);
  }
  return false;
}

TEST(XlsFormulaRecalc, SharedFilesWithFormulasOrNamesSaveAndRecalculate) {
  if (!fs::exists(xlstest::kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  const fs::path dir = fs::temp_directory_path() / ("xls_formula_shared_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "saved");
  int files = 0, formulas = 0, same = 0;
  std::ofstream differences(dir / "recalc.txt");
  for (const auto& [file, expected] : xlstest::Expected()) {
    if (!xlstest::IsPlainBiff8(file, expected) || !HasFormulasOrNames(xlstest::kFolder / file)) continue;
    SCOPED_TRACE(file);
    TLoaded t(xlstest::kFolder / file);
    // The results the other program cached, by sheet, row and column.
    std::map<std::tuple<int, int, int>, TSingleFormulaValue> cached;
    for (std::int32_t sheet = 1; sheet <= t.book.Sheets().Get_Count(); ++sheet) {
      const TCellList& cells = t.xls.Cells(sheet);
      for (std::int32_t r = 0; r < cells.Get_Count(); ++r) {
        if (!cells.HasRowList(r)) continue;
        const TCellAndRowRecordList& row = cells.CellsConst(r);
        for (std::int32_t i = 0; i < row.Count(); ++i) {
          const auto* f =
              dynamic_cast<const TFormulaRecord*>(row.Get_Item(i).Get_AsFormula(cells.Get_Records()));
          if (f != nullptr) cached[{sheet, r, row.Get_Item(i).Get_Col()}] = f->Get_FormulaValue();
        }
      }
    }
    if (cached.empty() && t.book.Globals().Get_Names().Get_Count() == 0) continue;
    ++files;
    const std::vector<std::uint8_t> saved = t.Save();
    std::ofstream(dir / "saved" / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));
    t.Recalc();
    for (const auto& [at, before] : cached) {
      const auto [sheet, r, c] = at;
      const auto* f = dynamic_cast<const TFormulaRecord*>(
          t.xls.Cells(sheet).GetCell(r, c).Get_AsFormula(t.xls.Cells(sheet).Get_Records()));
      ++formulas;
      if (SameResult(f->Get_FormulaValue(), before)) {
        ++same;
        continue;
      }
      differences << file << "\t" << rtl::Utf16ToUtf8(t.xls.GetSheetName(sheet)) << "\t"
                  << rtl::Utf16ToUtf8(TCellAddress::Create(r + 1, c + 1).Get_CellRef()) << "\t"
                  << Describe(before) << "\t" << Describe(f->Get_FormulaValue()) << "\n";
    }
  }
  differences.close();
  std::printf("%d files with formulas or names; %d of %d cached formula results recalculated alike\n", files,
              same, formulas);
  // Every difference is one the reviewed list explains.
  std::set<std::string> reviewed;
  std::ifstream known(fs::path(MORVANE_FIXTURES) / "xls" / "recalc_differences.tsv");
  for (std::string line; std::getline(known, line);) {
    if (line.empty() || line[0] == '#') continue;
    reviewed.insert(line.substr(0, line.rfind('\t')));
  }
  std::ifstream found(dir / "recalc.txt");
  int unexplained = 0;
  for (std::string line; std::getline(found, line);) {
    std::vector<std::string> parts;
    for (std::size_t start = 0, tab = 0; parts.size() < 3; start = tab + 1) {
      tab = line.find('\t', start);
      parts.push_back(line.substr(start, tab - start));
    }
    std::string column = parts[2];
    column.erase(
        std::remove_if(column.begin(), column.end(),
                       [](char ch) { return ch == '$' || std::isdigit(static_cast<unsigned char>(ch)); }),
        column.end());
    if (!reviewed.contains(parts[0] + "\t" + parts[1] + "\t" + column)) {
      ++unexplained;
      ADD_FAILURE() << "not reviewed: " << line;
    }
  }
  EXPECT_EQ(formulas, 6964);
  EXPECT_EQ(unexplained, 0);
  std::ofstream(dir / "compare.py") << kCompareScript;
  const std::string batch = "cd '" + dir.string() + "' && /usr/bin/python3 compare.py '" +
                            xlstest::kFolder.string() + "' >/dev/null 2>&1";
  const int status = std::system(batch.c_str());
  const bool compared = fs::exists(dir / "done.txt");
  const std::string diffs = compared ? ReadText(dir / "diffs.txt") : "";
  fs::remove_all(dir);
  EXPECT_GE(same, 5345);
  if (!compared) GTEST_SKIP() << "python3-xlrd is not installed";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(diffs, "");
}

}  // namespace xlsrecalc
