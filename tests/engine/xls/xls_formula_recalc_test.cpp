// Binary workbooks with formulas read into a workbook, recalculated and saved again: array
// formulas and a data table written by another program come back with the right results, and an
// independent reader sees them in the saved file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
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
#include "engine/formula/formula_to_text.h"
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
#include "tests/engine/xls/outside_readers.h"
#include "tests/engine/xls/recalc_book.h"

namespace xlsrecalc {

using namespace tabulon;
namespace fs = std::filesystem;

// Unwraps a formula to its result first, so a formula and a constant with the same value give the
// same text. Numbers use the stream's default six significant digits, which is enough for the
// small whole numbers compared here; a kind that is not number, error or empty comes back as "?".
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

// Two formula results agree: the same kind and, for numbers, equal to 1 part in 10^9.
bool SameResult(const TSingleFormulaValue& a, const TSingleFormulaValue& b) {
  // A difference in kind is a difference even when Num is equal, so a number 1 does not match a
  // boolean 1.
  if (a.Kind != b.Kind) return false;
  // The exact test comes first because the tolerance is relative to b: when b is 0 it shrinks to
  // 0. With b = 1000 the two may lie 0.000001 apart. RecalcRun passes the cached result as b, so
  // that is what the tolerance scales with.
  if (a.IsNumber() || a.IsDateTime())
    return a.Num == b.Num || std::abs(a.Num - b.Num) <= 1e-9 * std::abs(b.Num);
  if (a.IsString()) return a.Text == b.Text;
  // Kinds without a text, such as booleans and errors, carry their value or code in Num.
  return a.Num == b.Num;
}

std::string Describe(const TSingleFormulaValue& v) {
  std::ostringstream s;
  // Fifteen digits, because the default six could print two results that SameResult tells apart as
  // the same text.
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

// The numbers xlrd reads in the arrays book's first sheet, cell by cell ("D1=12.0"); then every
// cell and name of each shared original and of its saved copy as xlrd reads them, compared, one
// line per difference.
constexpr char kRecalcCheckScript[] = R"(import sys, os
try:
    import xlrd
except ImportError:
    sys.exit(0)
s = xlrd.open_workbook('book.xls').sheet_by_index(0)
out = []
for r in range(s.nrows):
    for c in range(s.ncols):
        cell = s.cell(r, c)
        if cell.ctype == 2:
            out.append('%s%d=%r' % (chr(65 + c), r + 1, cell.value))
open('xlrd.txt', 'w').write(' '.join(out) + '\n')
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
if not os.path.isdir('saved'):
    sys.exit(0)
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
  // Four bytes must remain for a header, so a shorter tail ends the walk without being read.
  while (file.Get_Position() + 4 <= file.Get_Length()) {
    file.Read(header, 4);
    // Id and size are little-endian words: the bytes 06 00 16 00 give id 6 and a body of 22 bytes.
    const int id = header[0] | header[1] << 8;
    const int size = header[2] | header[3] << 8;
    if (id == 0x0006 || id == 0x0018) return true;
    // A body said to run past the end of the stream stops the walk, and the file then counts as
    // having neither record.
    if (file.Get_Position() + size > file.Get_Length()) break;
    // Passes over the body without storing it, which leaves the position on the next header.
    file.Read(nullptr, size);
  }
  return false;
}

// The arrays fixture recalculated and saved, and every shared binary workbook with formulas or
// names saved (for the outside reader to compare with the original) and recalculated (compared
// here with its cached results); made once for both tests.
struct TRecalcRun {
  // Saved after the recalculation, so it holds the new results and not those found in the fixture.
  xlstest::Bytes arraysBook;
  // True when the folder of shared workbooks has its list of expectations; when false, the map and
  // counters below stay empty and the second test skips.
  bool shared = false;
  // By file name, the bytes saved before the recalculation, so they still carry the cached
  // results.
  std::map<std::string, xlstest::Bytes> saved;
  // The workbooks taken in, the formulas compared, and those of them whose two results agree.
  int files = 0, formulas = 0, same = 0;
  // file, sheet, cell, cached and recalculated result of each formula that differs.
  std::vector<std::string> recalcDifferences;
  // By function name: the formulas that call it, and those of them whose result differs.
  std::map<std::string, std::pair<int, int>> byFunction;
};

// The names of the functions a formula text calls, each once.
std::set<std::string> FunctionsCalled(const std::string& text) {
  std::set<std::string> names;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A doubled quote inside a string flips the flag twice, so it stays correct after an escaped
    // quote.
    if (text[i] == '"') quoted = !quoted;
    if (quoted || text[i] != '(' || i == 0) continue;
    // Walks back from the parenthesis over letters, digits, dots and underscores. In "1+SUM(A1)"
    // the parenthesis is at 5 and start stops at 2, which gives "SUM".
    std::size_t start = i;
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) ||
                         text[start - 1] == '.' || text[start - 1] == '_'))
      --start;
    // A parenthesis that only groups, as in "2*(A1+1)", has no name before it and leaves start at
    // i. The first character must be a letter, so a number is not taken for a function.
    if (start < i && std::isalpha(static_cast<unsigned char>(text[start])))
      names.insert(text.substr(start, i - start));
  }
  return names;
}

const TRecalcRun& RecalcRun() {
  // A function-local static runs the lambda at the first call and keeps the result, so the tests
  // and PrepareReaders share one run whichever of them comes first.
  static const TRecalcRun run = [] {
    TRecalcRun b;
    {
      TLoaded t(fs::path(MORVANE_FIXTURES) / "xls" / "arrays_and_table.xls");
      // Recalculates before the save, because the outside reader is expected to find the new
      // results in this book, such as 50 in H2.
      t.Recalc();
      b.arraysBook = t.Save();
    }
    b.shared = fs::exists(xlstest::kFolder / "EXPECTED.jsonl");
    // Without the list an empty map is walked instead, so the loop body never runs.
    for (const auto& [file, expected] :
         b.shared ? xlstest::Expected() : std::map<std::string, xlstest::TJson>()) {
      // The cheap header walk decides before TLoaded builds the whole workbook.
      if (!xlstest::IsPlainBiff8(file, expected) || !HasFormulasOrNames(xlstest::kFolder / file)) continue;
      TLoaded t(xlstest::kFolder / file);
      // The results the other program cached, by sheet, row and column.
      std::map<std::tuple<int, int, int>, TSingleFormulaValue> cached;
      // Sheets are counted from 1 here, rows and columns from 0; the keys of cached keep this mix.
      for (std::int32_t sheet = 1; sheet <= t.book.Sheets().Get_Count(); ++sheet) {
        const TCellList& cells = t.xls.Cells(sheet);
        for (std::int32_t r = 0; r < cells.Get_Count(); ++r) {
          if (!cells.HasRowList(r)) continue;
          const TCellAndRowRecordList& row = cells.CellsConst(r);
          for (std::int32_t i = 0; i < row.Count(); ++i) {
            const auto* f =
                dynamic_cast<const TFormulaRecord*>(row.Get_Item(i).Get_AsFormula(cells.Get_Records()));
            // The cast gives null for a cell without a formula. The result is copied into the map,
            // since the recalculation below replaces the one in the record.
            if (f != nullptr) cached[{sheet, r, row.Get_Item(i).Get_Col()}] = f->Get_FormulaValue();
          }
        }
      }
      // The header walk can accept a file in which the loaded book shows no formula cell and no
      // name. Leaving before the counter keeps files equal to the number of saved copies, which
      // the script's done.txt is compared with.
      if (cached.empty() && t.book.Globals().Get_Names().Get_Count() == 0) continue;
      ++b.files;
      // The save has to come before the recalculation: the script compares this copy with the
      // original cell by cell, and recalculated values would show up there as losses and gains.
      b.saved[file] = t.Save();
      t.Recalc();
      for (const auto& [at, before] : cached) {
        const auto [sheet, r, c] = at;
        // Fetches the formula again by its key, now with the recalculated result.
        const auto* f = dynamic_cast<const TFormulaRecord*>(
            t.xls.Cells(sheet).GetCell(r, c).Get_AsFormula(t.xls.Cells(sheet).Get_Records()));
        ++b.formulas;
        // The stored tokens are turned back into text, from which the function names are picked.
        const std::set<std::string> called =
            FunctionsCalled(rtl::Utf16ToUtf8(TFormulaConvertInternalToText::AsString(
                const_cast<TParsedTokenList&>(f->GetData()), r, c, &t.xls)));
        const bool same = SameResult(f->Get_FormulaValue(), before);
        for (const std::string& name : called) {
          // A formula counts once for each distinct function it calls, so one with both IF and SUM
          // adds to two entries, and the totals by function can exceed the number of formulas.
          ++b.byFunction[name].first;
          if (!same) ++b.byFunction[name].second;
        }
        if (same) {
          ++b.same;
          continue;
        }
        // Five fields split by tabs. The test below cuts the first three out again to build its
        // key, so their order matters. The address is made from 1-based numbers, hence the added
        // ones.
        b.recalcDifferences.push_back(file + "\t" + rtl::Utf16ToUtf8(t.xls.GetSheetName(sheet)) + "\t" +
                                      rtl::Utf16ToUtf8(TCellAddress::Create(r + 1, c + 1).Get_CellRef()) +
                                      "\t" + Describe(before) + "\t" + Describe(f->Get_FormulaValue()));
      }
    }
    return b;
  }();
  return run;
}

// Binary mode keeps line-end bytes as they are, and the temporary stream is closed at the end of
// the statement, so the file is complete on return.
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The outside reader's share of the program's batch: the arrays book, and the saved copies.
void PrepareReaders(const fs::path& folder) {
  const TRecalcRun& run = RecalcRun();
  WriteBytes(folder / "book.xls", run.arraysBook);
  // Without shared workbooks no "saved" folder is made; the script looks for that folder and ends
  // after writing xlrd.txt when it is missing.
  if (run.shared) {
    fs::create_directories(folder / "saved");
    for (const auto& [file, bytes] : run.saved) WriteBytes(folder / "saved" / file, bytes);
  }
  std::ofstream(folder / "check.py") << kRecalcCheckScript;
}
// Registration happens as this constant is initialised, outside any test. The name "recalc" is the
// one the tests pass to Output to get this share's files back.
const bool kRecalcReadersAdded = xlsreaders::AddShare("recalc", &PrepareReaders);

TEST(XlsFormulaRecalc, ArraysAndADataTableFromAnotherProgramRecalculateAndSave) {
  TLoaded t(fs::path(MORVANE_FIXTURES) / "xls" / "arrays_and_table.xls");
  // The sheet number starts at 1, while the cell list takes rows and columns from 0: (0, 3) is D1.
  TCellList& cells = t.xls.Cells(1);
  // The ARRAY records sit on D1 and E1, the TABLE record on H2 (a column input, A1).
  ASSERT_NE(cells.FoundArrayFormula(0, 3), nullptr);
  ASSERT_NE(cells.FoundArrayFormula(0, 4), nullptr);
  // E2 has a result checked below but no ARRAY record of its own, so the lookup finds nothing
  // there.
  EXPECT_EQ(cells.FoundArrayFormula(1, 4), nullptr);
  TCellAddress rowInput, colInput;
  TXlsCellRange range;
  // The query is 0-based, (1, 7) for H2, but the range and addresses it fills are 1-based: rows 2
  // to 4 of column 8 are H2:H4. With a single input the row input stays null.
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
  // Pins the starting value, so the 50 expected later can only come from the recalculation.
  EXPECT_EQ(value(2, 8), "0");

  t.Recalc();
  const std::map<std::string, std::pair<int, int>> at = {{"D1", {1, 4}}, {"E1", {1, 5}}, {"E2", {2, 5}},
                                                         {"E3", {3, 5}}, {"H1", {1, 8}}, {"H2", {2, 8}},
                                                         {"H3", {3, 8}}, {"H4", {4, 8}}};
  // The table puts 5, 6 and 7 from G2:G4 in place of A1. H1 shows 20 while A1 is 2, and the rows
  // give 50, 60 and 70, ten times each input.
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
  // Written for the batch from the same file, recalculated the same way.
  ASSERT_EQ(xlsreaders::Status(), 0) << xlsreaders::DriverErrors();
  EXPECT_EQ(xlsreaders::Output("recalc", "err.txt"), std::nullopt);
  const auto seen = xlsreaders::Output("recalc", "xlrd.txt");
  // The script ends with success and writes nothing when xlrd cannot be imported, so a missing
  // xlrd.txt after a zero status means a skip and not a failure.
  if (!seen) GTEST_SKIP() << "python3-xlrd is not installed";
  EXPECT_EQ(
      *seen,
      "A1=2.0 D1=12.0 E1=10.0 H1=20.0 A2=1.0 E2=20.0 G2=5.0 H2=50.0 A3=2.0 E3=30.0 G3=6.0 H3=60.0 A4=3.0 "
      "G4=7.0 H4=70.0\n");
}

TEST(XlsFormulaRecalc, SharedFilesWithFormulasOrNamesSaveAndRecalculate) {
  const TRecalcRun& batch = RecalcRun();
  if (!batch.shared) GTEST_SKIP() << "no shared workbooks";
  std::printf("%d files with formulas or names; %d of %d cached formula results recalculated alike\n",
              batch.files, batch.same, batch.formulas);
  for (const auto& [name, counts] : batch.byFunction)
    std::printf("  %-16s %5d formulas, %4d differ\n", name.c_str(), counts.first, counts.second);
  // An exact count, so a formula lost or gained while loading fails here even if all the others
  // agree.
  EXPECT_EQ(batch.formulas, 6964);
  // Leaves room for at most 725 differing results out of 6964; which ones may differ is settled by
  // the reviewed list.
  EXPECT_GE(batch.same, 6239);
  // Every difference is one the reviewed list explains, and every entry there still explains one.
  std::set<std::string> reviewed, seen;
  std::ifstream known(fs::path(MORVANE_FIXTURES) / "xls" / "recalc_differences.tsv");
  for (std::string line; std::getline(known, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Drops the last field, leaving file, sheet and column as the key: "a.xls, Sheet1, H, reason"
    // split by tabs keeps its first three.
    reviewed.insert(line.substr(0, line.rfind('\t')));
  }
  for (const std::string& line : batch.recalcDifferences) {
    std::vector<std::string> parts;
    // Takes the first three fields; RecalcRun writes four tabs in each line, so the search finds
    // one every time.
    for (std::size_t start = 0, tab = 0; parts.size() < 3; start = tab + 1) {
      tab = line.find('\t', start);
      parts.push_back(line.substr(start, tab - start));
    }
    std::string column = parts[2];
    // Reduces the address to its column letters, "H12" or "$H$12" to "H", so one reviewed entry
    // covers all differing cells of that column.
    column.erase(
        std::remove_if(column.begin(), column.end(),
                       [](char ch) { return ch == '$' || std::isdigit(static_cast<unsigned char>(ch)); }),
        column.end());
    const std::string key = parts[0] + "\t" + parts[1] + "\t" + column;
    EXPECT_TRUE(reviewed.contains(key)) << "not reviewed: " << line;
    seen.insert(key);
  }
  // The other direction: an entry whose column now agrees must be taken off the list, or it would
  // hide a later regression there.
  for (const std::string& key : reviewed) EXPECT_TRUE(seen.contains(key)) << "no longer differs: " << key;
  ASSERT_EQ(xlsreaders::Status(), 0) << xlsreaders::DriverErrors();
  const auto error = xlsreaders::Output("recalc", "err.txt");
  // The message dereferences error only when the assertion fails, and then it holds a value.
  ASSERT_EQ(error, std::nullopt) << *error;
  if (!xlsreaders::Output("recalc", "xlrd.txt")) GTEST_SKIP() << "python3-xlrd is not installed";
  // The script writes done.txt after its last comparison, so this shows that it got through all
  // copies; an empty diffs.txt alone would not, as that file is opened before the first one.
  EXPECT_EQ(xlsreaders::Output("recalc", "done.txt"), std::to_string(batch.files) + "\n");
  EXPECT_EQ(xlsreaders::Output("recalc", "diffs.txt"), "");
}

}  // namespace xlsrecalc
