// Conditional formats whose cells a range move or a shift of cells covers only in part: every
// formatted cell must read, after the edit, the cell it read before (or where that cell went), in the
// engine, in the files we save and in other programs reading them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/cell_address.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/condfmt/cf_test_support.h"

namespace {

using namespace tabulon;
using apitest::Bytes;
using apitest::CellName;
using apitest::ExpectSameLines;
using apitest::Inside;
using apitest::TCell;
using apitest::TEdit;
using cftest::Range;

struct TEditCase {
  // Also the sheet's name.
  const char* Name;
  std::function<TConditionalFormatRulePtr()> Rule;
  // One set of formulas serves both parts only when no relative reference has to differ.
  std::int32_t FormatsAfter;
  // 1-based.
  std::vector<TXlsCellRange> Ranges = {Range(2, 1, 8, 11)};
  // 1-based: the cells moved with no cells shifted, or the cells inserted or deleted.
  TXlsCellRange Source = Range(1, 1, 10, 4);
  std::int32_t NewRow = 20;
  std::int32_t NewCol = 6;
  TEdit Edit = TEdit::Move;
  // The cells beside a shift go down (up for a deletion), or right (left).
  bool Down = true;
  // Lines of inserted cells that join the format, without the sheet's name.
  std::vector<std::string> Joined = {};
  // A part left with no cell at the top-left corner of its ranges, from which the formulas of a package
  // are read: LibreOffice and gnumeric read them from the first range's corner instead.
  bool CornerOutsideTheCells = false;

  apitest::TCellEdit CellEdit() const { return {Source, NewRow, NewCol, Edit, Down}; }
  std::optional<TCell> Placed(TCell c) const { return CellEdit().Placed(c); }
  void Apply(TXlsFile& xls) const { CellEdit().Apply(xls); }
};

// Bold: xlrd reads the binary records of a font, not those of a number format.
template <class TRule>
std::shared_ptr<TRule> Shown(std::shared_ptr<TRule> rule) {
  rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  return rule;
}

TConditionalFormatRulePtr Expression(const char16_t* formula) {
  return Shown(TConditionalExpressionRule::Create(1, false, formula));
}

TConditionalFormatRulePtr Bar() {
  auto rule = TConditionalDataBarRule::Create(1);
  TConditionalFormatDefDataBar& def = rule->Get_FormatDef();
  def.MinLength = 10;
  def.MaxLength = 90;
  def.Colors->FillColor = TExcelColor::FromArgb(0x00FF00);
  def.Colors->NegativeFillColor = TExcelColor::FromArgb(0xFF0000);
  def.Colors->AxisColor = TExcelColor::FromArgb(0x000000);
  return rule;
}

TConditionalFormatRulePtr Between(const char16_t* low, const char16_t* high) {
  return Shown(TConditionalCellIsRule::Create(1, false, TConditionType::Between, low, high));
}

// Formulas as the public model has them: relative references are offsets from the cell tested,
// which A1 stands for. A2:K8 reads column L of its own row with $L1.
const std::vector<TEditCase>& MoveCases() {
  static const std::vector<TEditCase> cases = {
      {"FixedColumnThatStays", [] { return Expression(u"=$L1>0"); }, 2},
      {"FixedColumnThatMoves", [] { return Expression(u"=$B1>0"); }, 2},
      {"RelativeRowAndColumn", [] { return Expression(u"=L1>0"); }, 2},
      {"CellIsWithTwoOperands", [] { return Between(u"=$L1", u"=$M$1"); }, 2},
      {"FixedCellsOnly", [] { return Expression(u"=$L$2>$M$1"); }, 1},
      {"DataBar", [] { return Bar(); }, 1},
      // What stays is two ranges whose bounding first cell lies among the moved cells.
      {.Name = "RemainderAroundTheMovedCells",
       .Rule = [] { return Expression(u"=$L1>0"); },
       .FormatsAfter = 2,
       .Ranges = {Range(2, 1, 14, 11)}},
      // Nothing moves, but the bounding first cell lies among the moved cells.
      {.Name = "BesideTheMovedCells",
       .Rule = [] { return Expression(u"=$L1>0"); },
       .FormatsAfter = 1,
       .Ranges = {Range(2, 5, 3, 11), Range(12, 1, 13, 2)}},
      {.Name = "RightPartMovedLeft",
       .Rule = [] { return Expression(u"=$L1+$J1>0"); },
       .FormatsAfter = 2,
       .Source = Range(1, 8, 10, 11),
       .NewCol = 1},
      // C5:F14 compares each cell with the one below and right of it: moved cells of column D and row
      // 10 read cells left behind, the other moved cells cells that move with them.
      {.Name = "ReadsAcrossTheBlocksEdge",
       .Rule = [] { return Expression(u"=A1>B2"); },
       .FormatsAfter = 2,
       .Ranges = {Range(5, 3, 14, 6)},
       .CornerOutsideTheCells = true},
  };
  return cases;
}

// Cells inserted or deleted among the formatted cells, most of them B2:H4 reading column L of its
// own row.
const std::vector<TEditCase>& ShiftCases() {
  static const std::vector<TEditCase> cases = {
      {.Name = "InsertedDown",
       .Rule = [] { return Expression(u"=$L1>0"); },
       .FormatsAfter = 2,
       .Ranges = {Range(2, 2, 4, 8)},
       .Source = Range(2, 2, 4, 3),
       .Edit = TEdit::Insert},
      {.Name = "DeletedUp",
       .Rule = [] { return Expression(u"=$L1>0"); },
       .FormatsAfter = 1,
       .Ranges = {Range(2, 2, 4, 8)},
       .Source = Range(2, 2, 4, 3),
       .Edit = TEdit::Delete},
      {.Name = "InsertedRight",
       .Rule = [] { return Expression(u"=$L1>0"); },
       .FormatsAfter = 2,
       .Ranges = {Range(2, 2, 4, 8)},
       .Source = Range(2, 2, 3, 3),
       .Edit = TEdit::Insert,
       .Down = false},
      {.Name = "DeletedLeft",
       .Rule = [] { return Between(u"=$L1", u"=$M$1"); },
       .FormatsAfter = 2,
       .Ranges = {Range(2, 2, 4, 8)},
       .Source = Range(2, 2, 3, 3),
       .Edit = TEdit::Delete,
       .Down = false},
      {.Name = "RelativeRowAndColumn",
       .Rule = [] { return Expression(u"=L1>0"); },
       .FormatsAfter = 2,
       .Ranges = {Range(2, 2, 4, 8)},
       .Source = Range(2, 2, 4, 3),
       .Edit = TEdit::Insert},
      {.Name = "ReadsItself",
       .Rule = [] { return Expression(u"=A1>0"); },
       .FormatsAfter = 1,
       .Ranges = {Range(2, 2, 4, 8)},
       .Source = Range(2, 2, 3, 3),
       .Edit = TEdit::Delete,
       .Down = false},
      {.Name = "DataBar",
       .Rule = [] { return Bar(); },
       .FormatsAfter = 1,
       .Ranges = {Range(2, 2, 4, 8)},
       .Source = Range(2, 2, 4, 3),
       .Edit = TEdit::Insert},
      // Cells that read cells which the shift deletes read them as gone; the rest keep theirs.
      {.Name = "ReadsDeletedCells",
       .Rule = [] { return Expression(u"=A$2>0"); },
       .FormatsAfter = 2,
       .Ranges = {Range(5, 2, 6, 8)},
       .Source = Range(2, 2, 3, 3),
       .Edit = TEdit::Delete},
      // Each cell reads the one above it: only the first cell pushed along reads a cell left in place.
      {.Name = "ReadsTheCellAbove",
       .Rule = [] { return Expression(u"=A1048576>0"); },
       .FormatsAfter = 2,
       .Ranges = {Range(2, 2, 8, 8)},
       .Source = Range(5, 2, 5, 3),
       .Edit = TEdit::Insert,
       .Joined = {"B5 0 expression", "B5 0 0 0 B4", "C5 0 expression", "C5 0 0 0 C4"}},
      // No formatted cell moves, but some of the cells they read do.
      {.Name = "ReadsCellsBesideTheShift",
       .Rule = [] { return Expression(u"=B1>0"); },
       .FormatsAfter = 2,
       .Ranges = {Range(2, 1, 8, 1)},
       .Source = Range(5, 2, 5, 2),
       .Edit = TEdit::Insert},
      // Inserted cells inside the range join the cells that did not move, and read as they do.
      {.Name = "InsertedInside",
       .Rule = [] { return Expression(u"=$L1>0"); },
       .FormatsAfter = 2,
       .Ranges = {Range(2, 2, 4, 8)},
       .Source = Range(3, 2, 3, 3),
       .Edit = TEdit::Insert,
       .Joined = {"B3 0 expression", "B3 0 0 0 L3", "C3 0 expression", "C3 0 0 0 L3"}},
  };
  return cases;
}

std::string KindName(TConditionalFormatKind kind) {
  switch (kind) {
    case TConditionalFormatKind::Expression:
      return "expression";
    case TConditionalFormatKind::CellIs:
      return "cellIs";
    case TConditionalFormatKind::DataBar:
      return "dataBar";
    default:
      return "other";
  }
}

std::vector<std::u16string> FormulasOf(const TConditionalFormatRule& rule) {
  if (const auto* e = dynamic_cast<const TConditionalExpressionRule*>(&rule)) return {e->Formula};
  if (const auto* c = dynamic_cast<const TConditionalCellIsRule*>(&rule)) {
    if (c->Formula2.empty()) return {c->Formula1};
    return {c->Formula1, c->Formula2};
  }
  return {};
}

// The cells the references of a rule formula read from the 1-based cell, the formula's relative
// references being offsets from the cell that A1 stands for; nothing for a reference to deleted
// cells. As the outside readers do it: plain references and #REF! only, which is all the cases use.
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

// One line per formatted cell and rule, and one per reference of its formulas: sheet, cell, rule
// within its format, then the kind or the formula, reference and cell read; cells and the cells
// they read as place puts them (nothing: left out, or read as gone).
std::vector<std::string> ReadCells(TXlsFile& xls, const TEditCase& c,
                                   const std::function<std::optional<TCell>(TCell)>& place) {
  std::vector<std::string> lines;
  xls.Set_ActiveSheetByName(rtl::Utf8ToUtf16(c.Name));
  for (std::int32_t f = 1; f <= xls.Get_ConditionalFormatCount(); ++f) {
    const TConditionalFormat format = xls.GetConditionalFormat(f);
    for (const TXlsCellRange& r : format.Ranges)
      for (std::int32_t row = r.Top; row <= r.Bottom; ++row)
        for (std::int32_t col = r.Left; col <= r.Right; ++col) {
          const std::optional<TCell> at = place(TCell{row, col});
          if (!at) continue;
          const std::string head = std::string(c.Name) + " " + CellName(*at) + " ";
          for (std::size_t k = 0; k < format.Rules.size(); ++k) {
            lines.push_back(head + std::to_string(k) + " " + KindName(format.Rules[k]->Get_Kind()));
            const std::vector<std::u16string> formulas = FormulasOf(*format.Rules[k]);
            for (std::size_t fi = 0; fi < formulas.size(); ++fi) {
              const std::vector<std::optional<TCell>> targets =
                  Targets(formulas[fi], TCell{row, col}, TCell{1, 1});
              for (std::size_t t = 0; t < targets.size(); ++t) {
                const std::optional<TCell> read = targets[t] ? place(*targets[t]) : std::nullopt;
                lines.push_back(head + std::to_string(k) + " " + std::to_string(fi) + " " +
                                std::to_string(t) + " " + (read ? CellName(*read) : "gone"));
              }
            }
          }
        }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Every case on a sheet of its own, with its format; the cases' lines of the cells before the edit,
// where those cells and what they read go, with the cells that join.
std::vector<std::string> MakeBook(TXlsFile& xls, const std::vector<TEditCase>& cases) {
  xls.NewFile(static_cast<std::int32_t>(cases.size()));
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TEditCase& c = cases[i];
    xls.Set_ActiveSheet(static_cast<std::int32_t>(i) + 1);
    xls.Set_SheetName(rtl::Utf8ToUtf16(c.Name));
    xls.AddConditionalFormat(TConditionalFormat::Create(c.Ranges, {c.Rule()}, false));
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

std::vector<std::string> CellsNow(TXlsFile& xls, const TEditCase& c) {
  return ReadCells(xls, c, [](TCell x) { return std::optional<TCell>(x); });
}

std::vector<std::string> OfCase(const std::vector<std::string>& lines, const TEditCase& c) {
  std::vector<std::string> mine;
  for (const std::string& l : lines)
    if (l.rfind(std::string(c.Name) + " ", 0) == 0) mine.push_back(l);
  return mine;
}

void ExpectCellsRead(TXlsFile& xls, const std::vector<TEditCase>& cases,
                     const std::vector<std::string>& expected) {
  for (const TEditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectSameLines(CellsNow(xls, c), OfCase(expected, c));
    EXPECT_EQ(xls.Get_ConditionalFormatCount(), c.FormatsAfter);
  }
}

void ExpectEditKeepsWhatCellsRead(const std::vector<TEditCase>& cases) {
  TXlsFile xls;
  const std::vector<std::string> expected = MakeBook(xls, cases);
  EditAll(xls, cases);
  ExpectCellsRead(xls, cases, expected);
}

void ExpectSavedFilesKeepWhatCellsRead(const std::vector<TEditCase>& cases) {
  TXlsFile xls;
  const std::vector<std::string> expected = MakeBook(xls, cases);
  EditAll(xls, cases);
  for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
    SCOPED_TRACE(format == TFileFormats::Xls ? "xls" : "xlsx");
    const Bytes saved = apitest::SaveToBytes(xls, format);
    TXlsFile again;
    again.Open(*apitest::MemoryStream(saved));
    ExpectCellsRead(again, cases, expected);
  }
}

TEST(CfMovedPart, EveryFormattedCellReadsWhatItReadBeforeTheMove) {
  ExpectEditKeepsWhatCellsRead(MoveCases());
}

TEST(CfMovedPart, SavedFilesKeepWhatEveryCellReads) { ExpectSavedFilesKeepWhatCellsRead(MoveCases()); }

TEST(CfShiftedPart, EveryFormattedCellReadsWhatItReadBeforeTheShift) {
  ExpectEditKeepsWhatCellsRead(ShiftCases());
}

TEST(CfShiftedPart, SavedFilesKeepWhatEveryCellReads) { ExpectSavedFilesKeepWhatCellsRead(ShiftCases()); }

// The same lines, read by openpyxl from our package and from LibreOffice's and gnumeric's packages
// of both our files; xlrd opens the binary file.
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

def lines_of(path):
    lines = []
    for ws in openpyxl.load_workbook(path).worksheets:
        for cf in ws.conditional_formatting:
            ranges = list(cf.sqref.ranges)
            top = min(r.min_row for r in ranges)
            left = min(r.min_col for r in ranges)
            rules = sorted(cf.rules, key=lambda r: r.priority)
            for r in ranges:
                for row in range(r.min_row, r.max_row + 1):
                    for col in range(r.min_col, r.max_col + 1):
                        head = '%s %s%d ' % (ws.title, get_column_letter(col), row)
                        for k, rule in enumerate(rules):
                            lines.append(head + '%d %s' % (k, rule.type))
                            for fi, text in enumerate(rule.formula or []):
                                refs = re.findall(r'(?i:#REF!)|(\$?)([A-Z]{1,3})(\$?)([0-9]+)', text)
                                for t, (ca, c, ra, rw) in enumerate(refs):
                                    if not c:
                                        lines.append(head + '%d %d %d gone' % (k, fi, t))
                                        continue
                                    n = 0
                                    for ch in c:
                                        n = n * 26 + ord(ch) - 64
                                    tc = n if ca else wrap(col + n - left, 16384)
                                    tr = int(rw) if ra else wrap(row + int(rw) - top, 1048576)
                                    lines.append(head + '%d %d %d %s%d' % (k, fi, t, get_column_letter(tc), tr))
    return sorted(lines)

xlrd.open_workbook('edited.xls', formatting_info=True)
open('ours.xlsx.txt', 'w').write('\n'.join(lines_of('edited.xlsx')) + '\n')
import os, shutil, subprocess
if shutil.which('ssconvert'):
    env = dict(os.environ, LC_ALL='C.UTF-8')
    for name in ('edited.xlsx', 'edited.xls'):
        target = 'g-' + name.replace('.', '-') + '.xlsx'
        subprocess.run(['ssconvert', name, target], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        if os.path.exists(target):
            open(target + '.txt', 'w').write('\n'.join(lines_of(target)) + '\n')
else:
    open('g-skip.txt', 'w').write('ssconvert')
for name in ('edited.xlsx', 'edited.xls'):
    target = 'lo-' + name.replace('.', '-') + '.xlsx'
    if not convert(name, target, 'Calc MS Excel 2007 XML'):
        open('skip.txt', 'w').write('soffice')
        raise SystemExit
    open(target + '.txt', 'w').write('\n'.join(lines_of(target)) + '\n')
)py";

void ProduceEdited(const std::filesystem::path& dir, const std::vector<TEditCase>& cases) {
  TXlsFile xls;
  const std::vector<std::string> expected = MakeBook(xls, cases);
  EditAll(xls, cases);
  for (const auto& [name, format] :
       {std::pair{"edited.xlsx", TFileFormats::Xlsx}, {"edited.xls", TFileFormats::Xls}}) {
    apitest::WriteFile(dir / name, apitest::SaveToBytes(xls, format));
  }
  std::ofstream out(dir / "expected.txt");
  for (const std::string& l : expected) out << l << "\n";
}

const apitest::TReaderBatchProducer kMovedProducer("condfmt-moved-part", kEditedReader,
                                                   [](const std::filesystem::path& dir) {
                                                     ProduceEdited(dir, MoveCases());
                                                   });
const apitest::TReaderBatchProducer kShiftedProducer("condfmt-shifted-part", kEditedReader,
                                                     [](const std::filesystem::path& dir) {
                                                       ProduceEdited(dir, ShiftCases());
                                                     });

std::vector<std::string> LinesOf(const std::filesystem::path& path) {
  std::vector<std::string> lines = apitest::ReadLines(path);
  std::erase(lines, std::string());
  return lines;
}

void ExpectOutsideReadersSeeWhatCellsRead(const std::string& producer, const std::vector<TEditCase>& cases) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch(producer);
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << testing::PrintToString(LinesOf(batch.Dir / "reader.err"));
  if (std::filesystem::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "an outside reader is missing";
  const std::vector<std::string> expected = LinesOf(batch.Dir / "expected.txt");
  ASSERT_FALSE(expected.empty());
  // LibreOffice reads no data bars from binary files, its own included, and gnumeric none at all; the
  // cases whose formulas they read from another corner are left out of their copies.
  const auto theirs = [&](const std::vector<std::string>& lines, bool bars) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
      bool skip = !bars && line.rfind("DataBar ", 0) == 0;
      for (const TEditCase& c : cases)
        skip = skip || (c.CornerOutsideTheCells && line.rfind(std::string(c.Name) + " ", 0) == 0);
      if (!skip) kept.push_back(line);
    }
    return kept;
  };
  SCOPED_TRACE("ours.xlsx.txt");
  ExpectSameLines(LinesOf(batch.Dir / "ours.xlsx.txt"), expected);
  {
    SCOPED_TRACE("lo-edited-xlsx.xlsx.txt");
    ExpectSameLines(theirs(LinesOf(batch.Dir / "lo-edited-xlsx.xlsx.txt"), true), theirs(expected, true));
  }
  std::vector<const char*> copies = {"lo-edited-xls.xlsx.txt"};
  if (!std::filesystem::exists(batch.Dir / "g-skip.txt"))
    copies.insert(copies.end(), {"g-edited-xlsx.xlsx.txt", "g-edited-xls.xlsx.txt"});
  for (const char* copy : copies) {
    SCOPED_TRACE(copy);
    ASSERT_TRUE(std::filesystem::exists(batch.Dir / copy));
    ExpectSameLines(theirs(LinesOf(batch.Dir / copy), false), theirs(expected, false));
  }
}

TEST(CfMovedPart, OutsideReadersSeeWhatEveryCellReads) {
  ExpectOutsideReadersSeeWhatCellsRead("condfmt-moved-part", MoveCases());
}

TEST(CfShiftedPart, OutsideReadersSeeWhatEveryCellReads) {
  ExpectOutsideReadersSeeWhatCellsRead("condfmt-shifted-part", ShiftCases());
}

}  // namespace
