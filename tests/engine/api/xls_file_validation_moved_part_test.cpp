// Data validations whose cells a range move covers only in part: every validated cell must read,
// after the move, the cell it read before (or where that cell went), in the engine, in the files we
// save and in other programs reading them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/cell_address.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"

namespace {

using namespace tabulon;
using apitest::Bytes;

struct TCell {
  // 1-based.
  std::int32_t Row = 0;
  std::int32_t Col = 0;
};

TXlsCellRange Range(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

TDataValidationInfo Rule(TDataValidationDataType type, const char16_t* first, const char16_t* second = u"") {
  TDataValidationInfo info;
  info.ValidationType = type;
  info.Condition = TDataValidationConditionType::Between;
  info.FirstFormula = first;
  info.SecondFormula = second;
  info.ErrorTitle = u"Refused";
  info.InputText = u"Type a value";
  return info;
}

struct TMoveCase {
  // Also the sheet's name.
  const char* Name;
  TDataValidationInfo Info;
  // One validation serves both parts only when no relative reference has to differ.
  std::int32_t ValidationsAfter;
  // 1-based.
  TXlsCellRange Cells = Range(2, 1, 8, 11);
  // 1-based; moved with no cells shifted.
  TXlsCellRange Source = Range(1, 1, 10, 4);
  std::int32_t NewRow = 20;
  std::int32_t NewCol = 6;

  // Where a cell is after the move; nothing for a cell the moved cells covered.
  std::optional<TCell> Placed(TCell c) const {
    const auto inside = [](const TXlsCellRange& r, TCell x) {
      return r.Top <= x.Row && x.Row <= r.Bottom && r.Left <= x.Col && x.Col <= r.Right;
    };
    if (inside(Source, c)) return TCell{c.Row + NewRow - Source.Top, c.Col + NewCol - Source.Left};
    if (inside(Source.Offset(NewRow, NewCol), c)) return std::nullopt;
    return c;
  }
};

// Formulas are written for the first cell of the validated cells. A2:K8 reads column L of its own
// row with $L2.
const std::vector<TMoveCase>& Cases() {
  using enum TDataValidationDataType;
  static const std::vector<TMoveCase> cases = {
      {"FixedColumnThatStays", Rule(Custom, u"=$L2>0"), 2},
      {"FixedColumnThatMoves", Rule(Custom, u"=$B2>0"), 2},
      {"BetweenTwoBounds", Rule(Decimal, u"=$L2", u"=$M$1"), 2},
      {"ListFromItsOwnRow", Rule(List, u"=$L2:$M2"), 2},
      {"FixedCellsOnly", Rule(Custom, u"=$L$2>$M$1"), 1},
      // Each cell reads itself: the moved cells land above the rest and become the first cells.
      {.Name = "ReadsItself",
       .Info = Rule(Custom, u"=A12>0"),
       .ValidationsAfter = 1,
       .Cells = Range(12, 1, 18, 11),
       .Source = Range(11, 8, 20, 11),
       .NewRow = 1,
       .NewCol = 1},
      {.Name = "WhollyInside",
       .Info = Rule(Custom, u"=$L3>0"),
       .ValidationsAfter = 1,
       .Cells = Range(3, 2, 5, 3)},
      {.Name = "WhollyOutsideReadingMovedCells",
       .Info = Rule(Custom, u"=$B2>0"),
       .ValidationsAfter = 1,
       .Cells = Range(2, 6, 8, 11)},
  };
  return cases;
}

std::string CellName(TCell c) {
  return rtl::Utf16ToUtf8(TCellAddress::EncodeColumn(c.Col)) + std::to_string(c.Row);
}

std::string TypeName(TDataValidationDataType type) {
  switch (type) {
    case TDataValidationDataType::Custom:
      return "custom";
    case TDataValidationDataType::Decimal:
      return "decimal";
    case TDataValidationDataType::List:
      return "list";
    default:
      return "other";
  }
}

// The cell the formulas of a validation are written for: along the ranges in order, the first cell
// of each range that lies above or left of the one picked so far. Every multi-range validation of
// the cases has it in its first range, so readers that take the first range's first cell agree.
TCell FirstCell(const std::vector<TXlsCellRange>& ranges) {
  TCell at{-1, -1};
  for (const TXlsCellRange& r : ranges)
    if (at.Row < 0 || r.Top < at.Row || r.Left < at.Col) at = {r.Top, r.Left};
  return at;
}

// The cells the references of a formula read from the cell, the formula being written for origin.
// As the outside readers do it: plain references only, which is all the cases use.
std::vector<TCell> Targets(const std::u16string& formula, TCell cell, TCell origin) {
  const std::string text = rtl::Utf16ToUtf8(formula);
  std::vector<TCell> targets;
  std::size_t i = 0;
  const auto wrap = [](std::int64_t v, std::int64_t n) {
    return static_cast<std::int32_t>(((v - 1) % n + n) % n + 1);
  };
  while (i < text.size()) {
    std::size_t j = i;
    const bool colAbs = text[j] == '$';
    if (colAbs) ++j;
    std::int32_t col = 0;
    std::size_t letters = 0;
    while (j < text.size() && text[j] >= 'A' && text[j] <= 'Z')
      col = col * 26 + (text[j++] - 'A' + 1), ++letters;
    const bool rowAbs = j < text.size() && text[j] == '$';
    if (rowAbs) ++j;
    std::int32_t row = 0;
    std::size_t digits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') row = row * 10 + (text[j++] - '0'), ++digits;
    if (letters == 0 || digits == 0) {
      i = std::max(i + 1, j);
      continue;
    }
    targets.push_back({rowAbs ? row : wrap(std::int64_t{cell.Row} + row - origin.Row, 1048576),
                       colAbs ? col : wrap(std::int64_t{cell.Col} + col - origin.Col, 16384)});
    i = j;
  }
  return targets;
}

// One line per validated cell, and one per reference of its formulas: sheet, cell, then the type or
// the formula, reference and cell read; cells and the cells they read as place puts them (nothing:
// left out, or read as gone).
template <class TPlace>
std::vector<std::string> ReadCells(TXlsFile& xls, const TMoveCase& c, const TPlace& place) {
  std::vector<std::string> lines;
  xls.Set_ActiveSheetByName(rtl::Utf8ToUtf16(c.Name));
  for (std::int32_t v = 1; v <= xls.Get_DataValidationCount(); ++v) {
    const TDataValidationInfo info = xls.GetDataValidationInfo(v);
    const std::vector<TXlsCellRange> ranges = xls.GetDataValidationRanges(v);
    const TCell origin = FirstCell(ranges);
    for (const TXlsCellRange& r : ranges)
      for (std::int32_t row = r.Top; row <= r.Bottom; ++row)
        for (std::int32_t col = r.Left; col <= r.Right; ++col) {
          const std::optional<TCell> at = place(TCell{row, col});
          if (!at) continue;
          const std::string head = std::string(c.Name) + " " + CellName(*at) + " ";
          lines.push_back(head + TypeName(info.ValidationType));
          const std::u16string* formulas[] = {&info.FirstFormula, &info.SecondFormula};
          for (std::size_t fi = 0; fi < 2; ++fi) {
            const std::vector<TCell> targets = Targets(*formulas[fi], TCell{row, col}, origin);
            for (std::size_t t = 0; t < targets.size(); ++t) {
              const std::optional<TCell> read = place(targets[t]);
              lines.push_back(head + std::to_string(fi) + " " + std::to_string(t) + " " +
                              (read ? CellName(*read) : "gone"));
            }
          }
        }
  }
  return lines;
}

// Every case on a sheet of its own, with its validation; the cases' lines of the cells before the
// move, where those cells and what they read go.
std::vector<std::string> MakeBook(TXlsFile& xls) {
  const std::vector<TMoveCase>& cases = Cases();
  xls.NewFile(static_cast<std::int32_t>(cases.size()));
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TMoveCase& c = cases[i];
    xls.Set_ActiveSheet(static_cast<std::int32_t>(i) + 1);
    xls.Set_SheetName(rtl::Utf8ToUtf16(c.Name));
    xls.AddDataValidation(c.Cells, c.Info);
    const std::vector<std::string> lines = ReadCells(xls, c, [&](TCell x) { return c.Placed(x); });
    expected.insert(expected.end(), lines.begin(), lines.end());
  }
  std::sort(expected.begin(), expected.end());
  return expected;
}

void MoveAll(TXlsFile& xls) {
  for (const TMoveCase& c : Cases()) {
    xls.Set_ActiveSheetByName(rtl::Utf8ToUtf16(c.Name));
    xls.MoveRange(c.Source, c.NewRow, c.NewCol, TTbnInsertMode::NoneDown, true);
  }
}

std::vector<std::string> OfCase(const std::vector<std::string>& lines, const TMoveCase& c) {
  std::vector<std::string> mine;
  for (const std::string& l : lines)
    if (l.rfind(std::string(c.Name) + " ", 0) == 0) mine.push_back(l);
  return mine;
}

// The lines only one side has, a few of each: the whole lists would bury them.
void ExpectSameLines(std::vector<std::string> actual, std::vector<std::string> expected) {
  std::sort(actual.begin(), actual.end());
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> extra, missing;
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                      std::back_inserter(missing));
  extra.resize(std::min<std::size_t>(extra.size(), 6));
  missing.resize(std::min<std::size_t>(missing.size(), 6));
  EXPECT_TRUE(extra.empty() && missing.empty())
      << "read: " << testing::PrintToString(extra) << "\nexpected: " << testing::PrintToString(missing);
}

// Each part keeps the rule, its flags and texts.
void ExpectCellsRead(TXlsFile& xls, const std::vector<std::string>& expected) {
  for (const TMoveCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    ExpectSameLines(ReadCells(xls, c, [](TCell x) { return std::optional<TCell>(x); }), OfCase(expected, c));
    EXPECT_EQ(xls.Get_DataValidationCount(), c.ValidationsAfter);
    for (std::int32_t v = 1; v <= xls.Get_DataValidationCount(); ++v) {
      const TDataValidationInfo info = xls.GetDataValidationInfo(v);
      EXPECT_EQ(info.ValidationType, c.Info.ValidationType);
      EXPECT_EQ(info.Condition, c.Info.Condition);
      EXPECT_EQ(info.ErrorTitle, c.Info.ErrorTitle);
      EXPECT_EQ(info.InputText, c.Info.InputText);
      EXPECT_EQ(info.InCellDropDown, c.Info.InCellDropDown);
    }
  }
}

TEST(XlsFileValidationMovedPart, EveryValidatedCellReadsWhatItReadBeforeTheMove) {
  TXlsFile xls(true);
  const std::vector<std::string> expected = MakeBook(xls);
  MoveAll(xls);
  ExpectCellsRead(xls, expected);
}

TEST(XlsFileValidationMovedPart, SavedFilesKeepWhatEveryCellReads) {
  TXlsFile xls(true);
  const std::vector<std::string> expected = MakeBook(xls);
  MoveAll(xls);
  for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
    SCOPED_TRACE(format == TFileFormats::Xls ? "xls" : "xlsx");
    const Bytes saved = apitest::SaveToBytes(xls, format);
    TXlsFile again(true);
    again.Open(*apitest::MemoryStream(saved));
    ExpectCellsRead(again, expected);
  }
}

// The checks evaluate the formulas as they stand: after the probe's move every cell, moved or not,
// still reads column L of the row it read, where only those rows hold a positive value.
TEST(XlsFileValidationMovedPart, ChecksReadTheCellsEachPartReadBefore) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.AddDataValidation(Range(2, 1, 8, 11), Rule(TDataValidationDataType::Custom, u"=$L2>0"));
  for (std::int32_t row = 1; row <= 30; ++row)
    xls.SetCellValue(row, 12, TCellValue(row >= 2 && row <= 8 ? 1.0 : -1.0), -1);
  xls.MoveRange(Range(1, 1, 10, 4), 20, 6, TTbnInsertMode::NoneDown, true);
  std::vector<std::string> refused;
  for (const TCell c : {TCell{21, 6}, TCell{27, 9}, TCell{2, 5}, TCell{8, 11}})
    if (xls.CheckDataValidation(c.Row, c.Col, TCellValue(1.0), false) != -1) refused.push_back(CellName(c));
  EXPECT_EQ(refused, std::vector<std::string>{});
}

// The part that leaves comes right after its source, which keeps its place; the others keep theirs.
TEST(XlsFileValidationMovedPart, TheMovedPartComesRightAfterItsSource) {
  TXlsFile xls(true);
  xls.NewFile(1);
  using enum TDataValidationDataType;
  xls.AddDataValidation(Range(40, 1, 40, 1), Rule(Custom, u"=$L40>0"));
  xls.AddDataValidation(Range(2, 1, 8, 11), Rule(Custom, u"=$L2>0"));
  xls.AddDataValidation(Range(41, 1, 41, 1), Rule(Custom, u"=$L41>0"));
  xls.MoveRange(Range(1, 1, 10, 4), 20, 6, TTbnInsertMode::NoneDown, true);
  std::vector<std::string> order;
  for (std::int32_t v = 1; v <= xls.Get_DataValidationCount(); ++v) {
    std::string ranges;
    for (const TXlsCellRange& r : xls.GetDataValidationRanges(v))
      ranges += CellName({r.Top, r.Left}) + ":" + CellName({r.Bottom, r.Right}) + " ";
    order.push_back(ranges + rtl::Utf16ToUtf8(xls.GetDataValidationInfo(v).FirstFormula));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"A40:A40 =$L40>0", "E2:K8 =$L2>0", "F21:I27 =$L2>0",
                                             "A41:A41 =$L41>0"}));
}

// The same lines, read by openpyxl from our package and from LibreOffice's packages of both our
// files; xlrd opens the binary file.
constexpr const char* kMovedReader = R"py(
import re
try:
    import openpyxl, xlrd
    from openpyxl.utils import get_column_letter
except ImportError:
    open('skip.txt', 'w').write('openpyxl/xlrd')
    raise SystemExit

def wrap(v, n):
    return (v - 1) % n + 1

def first_cell(ranges):
    at = None
    for r in ranges:
        if at is None or r.min_row < at[0] or r.min_col < at[1]:
            at = (r.min_row, r.min_col)
    return at

def lines_of(path):
    lines = []
    for ws in openpyxl.load_workbook(path).worksheets:
        for dv in ws.data_validations.dataValidation:
            ranges = list(dv.sqref.ranges)
            top, left = first_cell(ranges)
            formulas = [dv.formula1 or '']
            if dv.type in ('whole', 'decimal', 'date', 'time', 'textLength') and \
                    (dv.operator or 'between') in ('between', 'notBetween'):
                formulas.append(dv.formula2 or '')
            for r in ranges:
                for row in range(r.min_row, r.max_row + 1):
                    for col in range(r.min_col, r.max_col + 1):
                        head = '%s %s%d ' % (ws.title, get_column_letter(col), row)
                        lines.append(head + str(dv.type))
                        for fi, text in enumerate(formulas):
                            refs = re.findall(r'(\$?)([A-Z]{1,3})(\$?)([0-9]+)', text)
                            for t, (ca, c, ra, rw) in enumerate(refs):
                                n = 0
                                for ch in c:
                                    n = n * 26 + ord(ch) - 64
                                tc = n if ca else wrap(col + n - left, 16384)
                                tr = int(rw) if ra else wrap(row + int(rw) - top, 1048576)
                                lines.append(head + '%d %d %s%d' % (fi, t, get_column_letter(tc), tr))
    return sorted(lines)

xlrd.open_workbook('moved.xls', formatting_info=True)
open('ours.xlsx.txt', 'w').write('\n'.join(lines_of('moved.xlsx')) + '\n')
for name in ('moved.xlsx', 'moved.xls'):
    target = 'lo-' + name.replace('.', '-') + '.xlsx'
    if not convert(name, target, 'Calc MS Excel 2007 XML'):
        open('skip.txt', 'w').write('soffice')
        raise SystemExit
    open(target + '.txt', 'w').write('\n'.join(lines_of(target)) + '\n')
)py";

void ProduceMoved(const std::filesystem::path& dir) {
  TXlsFile xls(true);
  const std::vector<std::string> expected = MakeBook(xls);
  MoveAll(xls);
  for (const auto& [name, format] :
       {std::pair{"moved.xlsx", TFileFormats::Xlsx}, {"moved.xls", TFileFormats::Xls}}) {
    apitest::WriteFile(dir / name, apitest::SaveToBytes(xls, format));
  }
  std::ofstream out(dir / "expected.txt");
  for (const std::string& l : expected) out << l << "\n";
}

const apitest::TReaderBatchProducer kMovedProducer("validation-moved-part", kMovedReader, ProduceMoved);

std::vector<std::string> LinesOf(const std::filesystem::path& path) {
  std::vector<std::string> lines = apitest::ReadLines(path);
  std::erase(lines, std::string());
  return lines;
}

TEST(XlsFileValidationMovedPart, OutsideReadersSeeWhatEveryCellReads) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("validation-moved-part");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << testing::PrintToString(LinesOf(batch.Dir / "reader.err"));
  if (std::filesystem::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "an outside reader is missing";
  const std::vector<std::string> expected = LinesOf(batch.Dir / "expected.txt");
  ASSERT_FALSE(expected.empty());
  for (const char* copy : {"ours.xlsx.txt", "lo-moved-xlsx.xlsx.txt", "lo-moved-xls.xlsx.txt"}) {
    SCOPED_TRACE(copy);
    ExpectSameLines(LinesOf(batch.Dir / copy), expected);
  }
}

}  // namespace
