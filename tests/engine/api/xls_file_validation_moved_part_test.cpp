// Data validations whose cells a range move or a shift of cells covers only in part: every validated
// cell must read, after the edit, the cell it read before (or where that cell went), in the engine, in
// the files we save and in other programs reading them.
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
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/reader_batch.h"

namespace {

using namespace tabulon;
using apitest::Bytes;
using apitest::CellName;
using apitest::ExpectSameLines;
using apitest::Inside;
using apitest::TCell;
using apitest::TEdit;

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

struct TEditCase {
  // Also the sheet's name.
  const char* Name;
  TDataValidationInfo Info;
  // One validation serves both parts only when no relative reference has to differ.
  std::int32_t ValidationsAfter;
  // 1-based.
  TXlsCellRange Cells = Range(2, 1, 8, 11);
  // 1-based: the cells moved with no cells shifted, or the cells inserted or deleted.
  TXlsCellRange Source = Range(1, 1, 10, 4);
  std::int32_t NewRow = 20;
  std::int32_t NewCol = 6;
  TEdit Edit = TEdit::Move;
  // The cells beside a shift go down (up for a deletion), or right (left).
  bool Down = true;
  // Lines of inserted cells that join the validation, without the sheet's name.
  std::vector<std::string> Joined = {};

  apitest::TCellEdit CellEdit() const { return {Source, NewRow, NewCol, Edit, Down}; }
  std::optional<TCell> Placed(TCell c) const { return CellEdit().Placed(c); }
  void Apply(TXlsFile& xls) const { CellEdit().Apply(xls); }
};

// Formulas are written for the first cell of the validated cells. A2:K8 reads column L of its own
// row with $L2.
const std::vector<TEditCase>& MoveCases() {
  using enum TDataValidationDataType;
  static const std::vector<TEditCase> cases = {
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
      // Moved cells of column D and row 10 read cells left behind, the other moved cells cells that move
      // with them: the first read as the cells that stay, the others keep the rule's offsets.
      {.Name = "ReadsAcrossTheBlocksEdge",
       .Info = Rule(Custom, u"=C5>D6"),
       .ValidationsAfter = 2,
       .Cells = Range(5, 3, 14, 6)},
  };
  return cases;
}

// Cells inserted or deleted among the validated cells, most of them B2:E3 or B2:H4 reading column L
// of their own row.
const std::vector<TEditCase>& ShiftCases() {
  using enum TDataValidationDataType;
  static const std::vector<TEditCase> cases = {
      {.Name = "InsertedDown",
       .Info = Rule(Custom, u"=$L2>0"),
       .ValidationsAfter = 2,
       .Cells = Range(2, 2, 3, 5),
       .Source = Range(2, 2, 4, 3),
       .Edit = TEdit::Insert},
      {.Name = "DeletedUp",
       .Info = Rule(Custom, u"=$L2>0"),
       .ValidationsAfter = 1,
       .Cells = Range(2, 2, 4, 8),
       .Source = Range(2, 2, 4, 3),
       .Edit = TEdit::Delete},
      {.Name = "InsertedRight",
       .Info = Rule(Decimal, u"=$L2", u"=$M$1"),
       .ValidationsAfter = 2,
       .Cells = Range(2, 2, 4, 8),
       .Source = Range(2, 2, 3, 3),
       .Edit = TEdit::Insert,
       .Down = false},
      {.Name = "DeletedLeft",
       .Info = Rule(List, u"=$L2:$M2"),
       .ValidationsAfter = 2,
       .Cells = Range(2, 2, 4, 8),
       .Source = Range(2, 2, 3, 3),
       .Edit = TEdit::Delete,
       .Down = false},
      // Every cell shifts with the cell it reads.
      {.Name = "WhollyShiftedRight",
       .Info = Rule(Custom, u"=$L2>0"),
       .ValidationsAfter = 1,
       .Cells = Range(2, 2, 3, 5),
       .Source = Range(2, 2, 3, 3),
       .Edit = TEdit::Insert,
       .Down = false},
      {.Name = "ReadsItself",
       .Info = Rule(Custom, u"=B2>0"),
       .ValidationsAfter = 1,
       .Cells = Range(2, 2, 4, 8),
       .Source = Range(2, 2, 4, 3),
       .Edit = TEdit::Insert},
      // Cells that read cells which the shift deletes read them as gone; the rest keep theirs.
      {.Name = "ReadsDeletedCells",
       .Info = Rule(Custom, u"=B$2>0"),
       .ValidationsAfter = 2,
       .Cells = Range(5, 2, 6, 8),
       .Source = Range(2, 2, 3, 3),
       .Edit = TEdit::Delete},
      // Each cell reads the one above it: only the first cell pushed along reads a cell left in place.
      {.Name = "ReadsTheCellAbove",
       .Info = Rule(Custom, u"=B1>0"),
       .ValidationsAfter = 2,
       .Cells = Range(2, 2, 8, 8),
       .Source = Range(5, 2, 5, 3),
       .Edit = TEdit::Insert,
       .Joined = {"B5 custom", "B5 0 0 B4", "C5 custom", "C5 0 0 C4"}},
      // No validated cell moves, but some of the cells they read do.
      {.Name = "ReadsCellsBesideTheShift",
       .Info = Rule(Custom, u"=B2>0"),
       .ValidationsAfter = 2,
       .Cells = Range(2, 1, 8, 1),
       .Source = Range(5, 2, 5, 2),
       .Edit = TEdit::Insert},
      // Inserted cells inside the range join the cells that did not move, and read as they do.
      {.Name = "InsertedInside",
       .Info = Rule(Custom, u"=$L2>0"),
       .ValidationsAfter = 2,
       .Cells = Range(2, 2, 4, 8),
       .Source = Range(3, 2, 3, 3),
       .Edit = TEdit::Insert,
       .Joined = {"B3 custom", "B3 0 0 L3", "C3 custom", "C3 0 0 L3"}},
  };
  return cases;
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
// of each range that lies above or left of the one picked so far.
TCell FirstCell(const std::vector<TXlsCellRange>& ranges) {
  TCell at{-1, -1};
  for (const TXlsCellRange& r : ranges)
    if (at.Row < 0 || r.Top < at.Row || r.Left < at.Col) at = {r.Top, r.Left};
  return at;
}

// The cells the references of a formula read from the cell, the formula being written for origin;
// nothing for a reference to deleted cells. As the outside readers do it: plain references and
// #REF! only, which is all the cases use.
std::vector<std::optional<TCell>> Targets(const std::u16string& formula, TCell cell, TCell origin) {
  const std::string text = rtl::Utf16ToUtf8(formula);
  std::vector<std::optional<TCell>> targets;
  std::size_t i = 0;
  const auto wrap = [](std::int64_t v, std::int64_t n) {
    return static_cast<std::int32_t>(((v - 1) % n + n) % n + 1);
  };
  while (i < text.size()) {
    if (text.compare(i, 5, "#REF!") == 0) {
      targets.push_back(std::nullopt);
      i += 5;
      continue;
    }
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
    targets.push_back(TCell{rowAbs ? row : wrap(std::int64_t{cell.Row} + row - origin.Row, 1048576),
                            colAbs ? col : wrap(std::int64_t{cell.Col} + col - origin.Col, 16384)});
    i = j;
  }
  return targets;
}

// One line per validated cell, and one per reference of its formulas: sheet, cell, then the type or
// the formula, reference and cell read; cells and the cells they read as place puts them (nothing:
// left out, or read as gone).
template <class TPlace>
std::vector<std::string> ReadCells(TXlsFile& xls, const TEditCase& c, const TPlace& place) {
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
            const std::vector<std::optional<TCell>> targets = Targets(*formulas[fi], TCell{row, col}, origin);
            for (std::size_t t = 0; t < targets.size(); ++t) {
              const std::optional<TCell> read = targets[t] ? place(*targets[t]) : std::nullopt;
              lines.push_back(head + std::to_string(fi) + " " + std::to_string(t) + " " +
                              (read ? CellName(*read) : "gone"));
            }
          }
        }
  }
  return lines;
}

// Every case on a sheet of its own, with its validation; the cases' lines of the cells before the
// edit, where those cells and what they read go, with the cells that join.
std::vector<std::string> MakeBook(TXlsFile& xls, const std::vector<TEditCase>& cases) {
  xls.NewFile(static_cast<std::int32_t>(cases.size()));
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TEditCase& c = cases[i];
    xls.Set_ActiveSheet(static_cast<std::int32_t>(i) + 1);
    xls.Set_SheetName(rtl::Utf8ToUtf16(c.Name));
    xls.AddDataValidation(c.Cells, c.Info);
    const std::vector<std::string> lines = ReadCells(xls, c, [&](TCell x) { return c.Placed(x); });
    expected.insert(expected.end(), lines.begin(), lines.end());
    for (const std::string& l : c.Joined) expected.push_back(std::string(c.Name) + " " + l);
  }
  std::sort(expected.begin(), expected.end());
  return expected;
}

void EditAll(TXlsFile& xls, const std::vector<TEditCase>& cases) {
  for (const TEditCase& c : cases) {
    xls.Set_ActiveSheetByName(rtl::Utf8ToUtf16(c.Name));
    c.Apply(xls);
  }
}

std::vector<std::string> OfCase(const std::vector<std::string>& lines, const TEditCase& c) {
  std::vector<std::string> mine;
  for (const std::string& l : lines)
    if (l.rfind(std::string(c.Name) + " ", 0) == 0) mine.push_back(l);
  return mine;
}

// Each part keeps the rule, its flags and texts.
void ExpectCellsRead(TXlsFile& xls, const std::vector<TEditCase>& cases,
                     const std::vector<std::string>& expected) {
  for (const TEditCase& c : cases) {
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

void ExpectEditKeepsWhatCellsRead(const std::vector<TEditCase>& cases) {
  TXlsFile xls(true);
  const std::vector<std::string> expected = MakeBook(xls, cases);
  EditAll(xls, cases);
  ExpectCellsRead(xls, cases, expected);
}

void ExpectSavedFilesKeepWhatCellsRead(const std::vector<TEditCase>& cases) {
  TXlsFile xls(true);
  const std::vector<std::string> expected = MakeBook(xls, cases);
  EditAll(xls, cases);
  for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
    SCOPED_TRACE(format == TFileFormats::Xls ? "xls" : "xlsx");
    const Bytes saved = apitest::SaveToBytes(xls, format);
    TXlsFile again(true);
    again.Open(*apitest::MemoryStream(saved));
    ExpectCellsRead(again, cases, expected);
  }
}

TEST(XlsFileValidationMovedPart, EveryValidatedCellReadsWhatItReadBeforeTheMove) {
  ExpectEditKeepsWhatCellsRead(MoveCases());
}

TEST(XlsFileValidationMovedPart, SavedFilesKeepWhatEveryCellReads) {
  ExpectSavedFilesKeepWhatCellsRead(MoveCases());
}

TEST(XlsFileValidationShiftedPart, EveryValidatedCellReadsWhatItReadBeforeTheShift) {
  ExpectEditKeepsWhatCellsRead(ShiftCases());
}

TEST(XlsFileValidationShiftedPart, SavedFilesKeepWhatEveryCellReads) {
  ExpectSavedFilesKeepWhatCellsRead(ShiftCases());
}

// The checks evaluate the formulas as they stand: after the probe's edit every cell, moved, shifted
// or not, still reads the cell of column L it read, wherever that went, and only rows 2 to 8 of
// column L hold a positive value.
TEST(XlsFileValidationMovedPart, ChecksReadTheCellsEachPartReadBefore) {
  struct TProbe {
    TEditCase Edit;
    std::vector<TCell> Cells;
  };
  using enum TDataValidationDataType;
  const std::vector<TProbe> probes = {
      {{.Name = "moved", .Info = Rule(Custom, u"=$L2>0"), .ValidationsAfter = 2},
       {{21, 6}, {27, 9}, {2, 5}, {8, 11}}},
      {{.Name = "inserted",
        .Info = Rule(Custom, u"=$L2>0"),
        .ValidationsAfter = 2,
        .Source = Range(1, 1, 10, 4),
        .Edit = TEdit::Insert},
       {{12, 1}, {18, 4}, {2, 5}, {8, 11}}},
      {{.Name = "deleted",
        .Info = Rule(Custom, u"=$L2>0"),
        .ValidationsAfter = 2,
        .Cells = Range(2, 2, 4, 8),
        .Source = Range(2, 2, 3, 3),
        .Edit = TEdit::Delete,
        .Down = false},
       {{2, 2}, {3, 6}, {4, 2}, {4, 8}}},
  };
  for (const TProbe& p : probes) {
    SCOPED_TRACE(p.Edit.Name);
    TXlsFile xls(true);
    xls.NewFile(1);
    xls.AddDataValidation(p.Edit.Cells, p.Edit.Info);
    for (std::int32_t row = 1; row <= 30; ++row)
      xls.SetCellValue(row, 12, TCellValue(row >= 2 && row <= 8 ? 1.0 : -1.0), -1);
    p.Edit.Apply(xls);
    EXPECT_EQ(xls.Get_DataValidationCount(), p.Edit.ValidationsAfter);
    std::vector<std::string> refused;
    for (const TCell c : p.Cells)
      if (xls.CheckDataValidation(c.Row, c.Col, TCellValue(1.0), false) != -1) refused.push_back(CellName(c));
    EXPECT_EQ(refused, std::vector<std::string>{});
  }
}

// The part that leaves with moved or shifted cells comes right after its source, which keeps its
// place; the others keep theirs.
TEST(XlsFileValidationMovedPart, TheMovedPartComesRightAfterItsSource) {
  struct TOrderCase {
    TEditCase Edit;
    std::vector<std::string> Order;
  };
  using enum TDataValidationDataType;
  const std::vector<TOrderCase> cases = {
      {{.Name = "moved", .Info = {}, .ValidationsAfter = 4},
       {"A40:A40 =$L40>0", "E2:K8 =$L2>0", "F21:I27 =$L2>0", "A41:A41 =$L41>0"}},
      {{.Name = "inserted",
        .Info = {},
        .ValidationsAfter = 4,
        .Source = Range(1, 1, 10, 4),
        .Edit = TEdit::Insert},
       {"A50:A50 =$L40>0", "E2:K8 =$L2>0", "A12:D18 =$L2>0", "A51:A51 =$L41>0"}},
  };
  for (const TOrderCase& c : cases) {
    SCOPED_TRACE(c.Edit.Name);
    TXlsFile xls(true);
    xls.NewFile(1);
    xls.AddDataValidation(Range(40, 1, 40, 1), Rule(Custom, u"=$L40>0"));
    xls.AddDataValidation(Range(2, 1, 8, 11), Rule(Custom, u"=$L2>0"));
    xls.AddDataValidation(Range(41, 1, 41, 1), Rule(Custom, u"=$L41>0"));
    c.Edit.Apply(xls);
    std::vector<std::string> order;
    for (std::int32_t v = 1; v <= xls.Get_DataValidationCount(); ++v) {
      std::string ranges;
      for (const TXlsCellRange& r : xls.GetDataValidationRanges(v))
        ranges += CellName({r.Top, r.Left}) + ":" + CellName({r.Bottom, r.Right}) + " ";
      order.push_back(ranges + rtl::Utf16ToUtf8(xls.GetDataValidationInfo(v).FirstFormula));
    }
    EXPECT_EQ(order, c.Order);
  }
}

// The same lines, read by openpyxl from our package and from LibreOffice's packages of both our
// files, whose formulas LibreOffice writes for the first cell of the first range it read; xlrd opens
// the binary file.
constexpr const char* kEditedReader = R"py(
import re
try:
    import openpyxl, xlrd
    from openpyxl.utils import get_column_letter
except ImportError:
    open('skip.txt', 'w').write('openpyxl/xlrd')
    raise SystemExit

def wrap(v, n):
    return (v - 1) % n + 1

def first_cell(title, ranges):
    at = None
    for r in ranges:
        if at is None or r.min_row < at[0] or r.min_col < at[1]:
            at = (r.min_row, r.min_col)
    return at

def first_range_cell(ranges):
    return (ranges[0].min_row, ranges[0].min_col)

def cells_of(title, ranges):
    return frozenset((title, row, col) for r in ranges for row in range(r.min_row, r.max_row + 1)
                     for col in range(r.min_col, r.max_col + 1))

# LibreOffice keeps a binary file's formula for the first cell of the record's first range, but sorts
# the ranges it writes: its copy of our binary file is read from the first range of our own
# validation over the same cells.
ours_first = {}
for ws in openpyxl.load_workbook('edited.xlsx').worksheets:
    for dv in ws.data_validations.dataValidation:
        ranges = list(dv.sqref.ranges)
        ours_first[cells_of(ws.title, ranges)] = first_range_cell(ranges)

def read_first_range_cell(title, ranges):
    return ours_first.get(cells_of(title, ranges), first_range_cell(ranges))

def lines_of(path, base):
    lines = []
    for ws in openpyxl.load_workbook(path).worksheets:
        for dv in ws.data_validations.dataValidation:
            ranges = list(dv.sqref.ranges)
            top, left = base(ws.title, ranges)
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
                            refs = re.findall(r'(?i:#REF!)|(\$?)([A-Z]{1,3})(\$?)([0-9]+)', text)
                            for t, (ca, c, ra, rw) in enumerate(refs):
                                if not c:
                                    lines.append(head + '%d %d gone' % (fi, t))
                                    continue
                                n = 0
                                for ch in c:
                                    n = n * 26 + ord(ch) - 64
                                tc = n if ca else wrap(col + n - left, 16384)
                                tr = int(rw) if ra else wrap(row + int(rw) - top, 1048576)
                                lines.append(head + '%d %d %s%d' % (fi, t, get_column_letter(tc), tr))
    return sorted(lines)

xlrd.open_workbook('edited.xls', formatting_info=True)
open('ours.xlsx.txt', 'w').write('\n'.join(lines_of('edited.xlsx', first_cell)) + '\n')
for name in ('edited.xlsx', 'edited.xls'):
    target = 'lo-' + name.replace('.', '-') + '.xlsx'
    if not convert(name, target, 'Calc MS Excel 2007 XML'):
        open('skip.txt', 'w').write('soffice')
        raise SystemExit
    base = read_first_range_cell if name.endswith('.xls') else lambda title, ranges: first_range_cell(ranges)
    open(target + '.txt', 'w').write('\n'.join(lines_of(target, base)) + '\n')
)py";

void ProduceEdited(const std::filesystem::path& dir, const std::vector<TEditCase>& cases) {
  TXlsFile xls(true);
  const std::vector<std::string> expected = MakeBook(xls, cases);
  EditAll(xls, cases);
  for (const auto& [name, format] :
       {std::pair{"edited.xlsx", TFileFormats::Xlsx}, {"edited.xls", TFileFormats::Xls}}) {
    apitest::WriteFile(dir / name, apitest::SaveToBytes(xls, format));
  }
  std::ofstream out(dir / "expected.txt");
  for (const std::string& l : expected) out << l << "\n";
}

const apitest::TReaderBatchProducer kMovedProducer("validation-moved-part", kEditedReader,
                                                   [](const std::filesystem::path& dir) {
                                                     ProduceEdited(dir, MoveCases());
                                                   });
const apitest::TReaderBatchProducer kShiftedProducer("validation-shifted-part", kEditedReader,
                                                     [](const std::filesystem::path& dir) {
                                                       ProduceEdited(dir, ShiftCases());
                                                     });

std::vector<std::string> LinesOf(const std::filesystem::path& path) {
  std::vector<std::string> lines = apitest::ReadLines(path);
  std::erase(lines, std::string());
  return lines;
}

void ExpectOutsideReadersSeeWhatCellsRead(const std::string& producer) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch(producer);
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << testing::PrintToString(LinesOf(batch.Dir / "reader.err"));
  if (std::filesystem::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "an outside reader is missing";
  const std::vector<std::string> expected = LinesOf(batch.Dir / "expected.txt");
  ASSERT_FALSE(expected.empty());
  for (const char* copy : {"ours.xlsx.txt", "lo-edited-xlsx.xlsx.txt", "lo-edited-xls.xlsx.txt"}) {
    SCOPED_TRACE(copy);
    ExpectSameLines(LinesOf(batch.Dir / copy), expected);
  }
}

TEST(XlsFileValidationMovedPart, OutsideReadersSeeWhatEveryCellReads) {
  ExpectOutsideReadersSeeWhatCellsRead("validation-moved-part");
}

TEST(XlsFileValidationShiftedPart, OutsideReadersSeeWhatEveryCellReads) {
  ExpectOutsideReadersSeeWhatCellsRead("validation-shifted-part");
}

}  // namespace
