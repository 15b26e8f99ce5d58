// Conditional formats and data validations whose formulas read, through 3-D references, a sheet
// whose cells are inserted, deleted or moved: every rule cell must read, after the edit, the cells it
// read before wherever they went (gone for deleted ones), as a cell formula on the rule's sheet does,
// in the engine, in the files we save and in other programs reading them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/condfmt/cf_public.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/reader_batch.h"

namespace {

using namespace tabulon;
using apitest::Bytes;
using apitest::CellName;
using apitest::ExpectSameLines;
using apitest::TCell;
using apitest::TEdit;
using apitest::TSheetCell;

constexpr std::int32_t kLastRow = 1048576;
constexpr std::int32_t kLastCol = 16384;

TXlsCellRange Range(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

struct TEditCase {
  const char* Name;
  // 1-based, on the sheet edited.
  TXlsCellRange Source;
  TEdit Edit;
  bool Down = true;
  std::int32_t NewRow = 0;
  std::int32_t NewCol = 0;
  // The rules' own sheet is edited rather than the one they read.
  bool OwnSheet = false;
  // After the edit.
  std::int32_t ValidationsAfter;
  std::int32_t FormatsAfter;

  apitest::TCellEdit CellEdit() const { return {Source, NewRow, NewCol, Edit, Down}; }
};

// Rules on sheet Main<n> reading Lists<n> (and Main<n> itself through 3-D references), n the case's
// number: lists over column A, checks of column B of the rule's own row.
const std::vector<TEditCase>& Cases() {
  static const std::vector<TEditCase> cases = {
      {.Name = "RowsInserted",
       .Source = Range(4, 1, 5, kLastCol),
       .Edit = TEdit::Insert,
       .ValidationsAfter = 5,
       .FormatsAfter = 4},
      {.Name = "CellsInsertedDown",
       .Source = Range(3, 1, 4, 2),
       .Edit = TEdit::Insert,
       .ValidationsAfter = 5,
       .FormatsAfter = 4},
      {.Name = "RowsDeleted",
       .Source = Range(3, 1, 4, kLastCol),
       .Edit = TEdit::Delete,
       .ValidationsAfter = 7,
       .FormatsAfter = 5},
      {.Name = "CellsDeletedUp",
       .Source = Range(3, 1, 4, 1),
       .Edit = TEdit::Delete,
       .ValidationsAfter = 3,
       .FormatsAfter = 3},
      {.Name = "ColumnInserted",
       .Source = Range(1, 1, kLastRow, 1),
       .Edit = TEdit::Insert,
       .Down = false,
       .ValidationsAfter = 3,
       .FormatsAfter = 3},
      {.Name = "BlockMoved",
       .Source = Range(2, 1, 8, 2),
       .Edit = TEdit::Move,
       .NewRow = 2,
       .NewCol = 4,
       .ValidationsAfter = 3,
       .FormatsAfter = 3},
      // Cells of the rule's column read cells below the band, the rest cells above it.
      {.Name = "PartlyReadRowsMoved",
       .Source = Range(4, 1, 5, 12),
       .Edit = TEdit::Move,
       .NewRow = 30,
       .NewCol = 1,
       .ValidationsAfter = 5,
       .FormatsAfter = 4},
      // Cells of the rules' own sheet that 3-D references read shift, the rules' cells stay.
      {.Name = "OwnCellsInsertedBeside",
       .Source = Range(4, 8, 5, 13),
       .Edit = TEdit::Insert,
       .OwnSheet = true,
       .ValidationsAfter = 4,
       .FormatsAfter = 4},
      // The rules' cells move with what they read on their own sheet, not with what they read on the other.
      {.Name = "OwnBlockMoved",
       .Source = Range(2, 2, 6, 12),
       .Edit = TEdit::Move,
       .NewRow = 20,
       .NewCol = 2,
       .OwnSheet = true,
       .ValidationsAfter = 3,
       .FormatsAfter = 3},
  };
  return cases;
}

std::string Main(std::size_t i) { return "Main" + std::to_string(i + 1); }
std::string Lists(std::size_t i) { return "Lists" + std::to_string(i + 1); }

// {M} and {L} stand for the case's two sheets.
std::u16string ForCase(std::string text, std::size_t i) {
  for (const auto& [key, value] : {std::pair{std::string("{M}"), Main(i)}, {std::string("{L}"), Lists(i)}})
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
      text.replace(at, key.size(), value);
  return rtl::Utf8ToUtf16(text);
}

TDataValidationInfo Rule(TDataValidationDataType type, const std::u16string& formula) {
  TDataValidationInfo info;
  info.ValidationType = type;
  info.Condition = TDataValidationConditionType::Between;
  info.FirstFormula = formula;
  info.ErrorTitle = u"Refused";
  return info;
}

// Public-model formulas of conditional formats are written for A1.
TConditionalFormat Format(const TXlsCellRange& cells, const std::u16string& formula) {
  auto rule = TConditionalExpressionRule::Create(1, false, formula);
  rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  return TConditionalFormat::Create({cells}, {rule}, false);
}

void AddRules(TXlsFile& xls, std::size_t i) {
  using enum TDataValidationDataType;
  xls.Set_ActiveSheetByName(rtl::Utf8ToUtf16(Main(i)));
  xls.AddDataValidation(Range(2, 2, 6, 2), Rule(List, ForCase("={L}!$A$2:$A$8", i)));
  xls.AddDataValidation(Range(2, 3, 6, 3), Rule(Custom, ForCase("={L}!$B2>0", i)));
  xls.AddDataValidation(Range(2, 7, 6, 7), Rule(Custom, ForCase("={M}!$L2+{L}!$B2>0", i)));
  xls.AddConditionalFormat(Format(Range(2, 4, 6, 4), ForCase("={L}!$B1>5", i)));
  xls.AddConditionalFormat(Format(Range(2, 5, 6, 5), ForCase("=COUNTIF({L}!$A$2:$A$8,A1)>0", i)));
  xls.AddConditionalFormat(Format(Range(2, 6, 6, 6), ForCase("={M}!$L1>0", i)));
}

// Where the edit of case i puts a cell of a sheet.
std::optional<TSheetCell> Placed(const TEditCase& c, std::size_t i, const TSheetCell& x) {
  const std::string edited = c.OwnSheet ? Main(i) : Lists(i);
  if (x.Sheet != edited) return x;
  const std::optional<TCell> at = c.CellEdit().Placed(x.Cell);
  if (!at) return std::nullopt;
  return TSheetCell{x.Sheet, *at};
}

std::string TypeName(TDataValidationDataType type) {
  return type == TDataValidationDataType::List     ? "list"
         : type == TDataValidationDataType::Custom ? "custom"
                                                   : "other";
}

using TPlace = std::function<std::optional<TSheetCell>(const TSheetCell&)>;

// One line per rule cell and one per cell its formula reads: sheet, cell, V (validation) or F
// (format), then the type, or the reference's number and the cell read (gone: deleted); rule cells
// and read cells as place puts them.
void CellLines(const std::string& sheet, const std::vector<TXlsCellRange>& ranges, const char* what,
               const std::string& type, const std::u16string& formula, TCell origin, const TPlace& place,
               std::vector<std::string>& lines) {
  for (const TXlsCellRange& r : ranges)
    for (std::int32_t row = r.Top; row <= r.Bottom; ++row)
      for (std::int32_t col = r.Left; col <= r.Right; ++col) {
        const std::optional<TSheetCell> at = place({sheet, {row, col}});
        if (!at) continue;
        const std::string head = sheet + " " + CellName(at->Cell) + " " + what + " ";
        lines.push_back(head + type);
        const auto targets = apitest::SheetTargets(formula, {row, col}, origin);
        for (std::size_t t = 0; t < targets.size(); ++t) {
          std::optional<TSheetCell> read;
          if (targets[t])
            read = place({targets[t]->Sheet.empty() ? sheet : targets[t]->Sheet, targets[t]->Cell});
          lines.push_back(head + std::to_string(t) + " " +
                          (read ? read->Sheet + "!" + CellName(read->Cell) : std::string("gone")));
        }
      }
}

// The cell validation formulas are written for: the first cell of the ranges.
TCell FirstCell(const std::vector<TXlsCellRange>& ranges) {
  TCell at{-1, -1};
  for (const TXlsCellRange& r : ranges)
    if (at.Row < 0 || r.Top < at.Row || r.Left < at.Col) at = {r.Top, r.Left};
  return at;
}

std::vector<std::string> RuleLines(TXlsFile& xls, std::size_t i, const TPlace& place) {
  std::vector<std::string> lines;
  const std::string sheet = Main(i);
  xls.Set_ActiveSheetByName(rtl::Utf8ToUtf16(sheet));
  for (std::int32_t v = 1; v <= xls.Get_DataValidationCount(); ++v) {
    const TDataValidationInfo info = xls.GetDataValidationInfo(v);
    const std::vector<TXlsCellRange> ranges = xls.GetDataValidationRanges(v);
    CellLines(sheet, ranges, "V", TypeName(info.ValidationType), info.FirstFormula, FirstCell(ranges), place,
              lines);
  }
  for (std::int32_t f = 1; f <= xls.Get_ConditionalFormatCount(); ++f) {
    const TConditionalFormat format = xls.GetConditionalFormat(f);
    for (const auto& rule : format.Rules)
      if (const auto* e = dynamic_cast<const TConditionalExpressionRule*>(rule.get()))
        CellLines(sheet, format.Ranges, "F", "expression", e->Formula, {1, 1}, place, lines);
  }
  return lines;
}

std::vector<std::string> MakeBook(TXlsFile& xls) {
  const std::vector<TEditCase>& cases = Cases();
  xls.NewFile(static_cast<std::int32_t>(2 * cases.size()));
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    xls.Set_ActiveSheet(static_cast<std::int32_t>(2 * i) + 1);
    xls.Set_SheetName(rtl::Utf8ToUtf16(Main(i)));
    xls.Set_ActiveSheet(static_cast<std::int32_t>(2 * i) + 2);
    xls.Set_SheetName(rtl::Utf8ToUtf16(Lists(i)));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    AddRules(xls, i);
    const std::vector<std::string> lines =
        RuleLines(xls, i, [&](const TSheetCell& x) { return Placed(cases[i], i, x); });
    expected.insert(expected.end(), lines.begin(), lines.end());
  }
  return expected;
}

void EditAll(TXlsFile& xls) {
  const std::vector<TEditCase>& cases = Cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    xls.Set_ActiveSheetByName(rtl::Utf8ToUtf16(cases[i].OwnSheet ? Main(i) : Lists(i)));
    cases[i].CellEdit().Apply(xls);
  }
}

std::vector<std::string> OfCase(const std::vector<std::string>& lines, std::size_t i) {
  std::vector<std::string> mine;
  for (const std::string& l : lines)
    if (l.rfind(Main(i) + " ", 0) == 0) mine.push_back(l);
  return mine;
}

const TPlace kAsTheyStand = [](const TSheetCell& x) { return std::optional<TSheetCell>(x); };

void ExpectCellsRead(TXlsFile& xls, const std::vector<std::string>& expected) {
  const std::vector<TEditCase>& cases = Cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    ExpectSameLines(RuleLines(xls, i, kAsTheyStand), OfCase(expected, i));
    EXPECT_EQ(xls.Get_DataValidationCount(), cases[i].ValidationsAfter);
    EXPECT_EQ(xls.Get_ConditionalFormatCount(), cases[i].FormatsAfter);
  }
}

TEST(RulesReadingEditedSheets, EveryRuleCellReadsWhatItReadBeforeTheEdit) {
  TXlsFile xls(true);
  const std::vector<std::string> expected = MakeBook(xls);
  EditAll(xls);
  ExpectCellsRead(xls, expected);
}

TEST(RulesReadingEditedSheets, SavedFilesKeepWhatEveryRuleCellReads) {
  TXlsFile xls(true);
  const std::vector<std::string> expected = MakeBook(xls);
  EditAll(xls);
  for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
    SCOPED_TRACE(format == TFileFormats::Xls ? "xls" : "xlsx");
    TXlsFile again(true);
    again.Open(*apitest::MemoryStream(apitest::SaveToBytes(xls, format)));
    ExpectCellsRead(again, expected);
  }
}

// Rules read from a binary file follow the edit as well.
TEST(RulesReadingEditedSheets, RulesReadFromABinaryFileFollowTheEdit) {
  TXlsFile xls(true);
  const std::vector<std::string> expected = MakeBook(xls);
  TXlsFile read(true);
  read.Open(*apitest::MemoryStream(apitest::SaveToBytes(xls, TFileFormats::Xls)));
  EditAll(read);
  ExpectCellsRead(read, expected);
}

// The same lines, read by openpyxl from our package and from LibreOffice's packages of both our
// files. Validation formulas are written for the first cell of their ranges (LibreOffice: of the
// first range it read, which for the binary copy is our first range over the same cells), those of
// conditional formats for the top-left cell of theirs.
const std::string kEditedReader = std::string(R"py(
import re
try:
    import openpyxl, xlrd
    from openpyxl.utils import get_column_letter
except ImportError:
    open('skip.txt', 'w').write('openpyxl/xlrd')
    raise SystemExit
)py") + apitest::kRuleTargetsPy + R"py(
def cell_lines(sheet, ranges, what, kind, text, top, left, lines):
    for r in ranges:
        for row in range(r.min_row, r.max_row + 1):
            for col in range(r.min_col, r.max_col + 1):
                head = '%s %s%d %s ' % (sheet, get_column_letter(col), row, what)
                lines.append(head + kind)
                for t, target in enumerate(targets(text, sheet, row, col, top, left)):
                    lines.append(head + '%d %s' % (t, target or 'gone'))

def cells_of(title, ranges):
    return frozenset((title, row, col) for r in ranges for row in range(r.min_row, r.max_row + 1)
                     for col in range(r.min_col, r.max_col + 1))


# The rules of each sheet: openpyxl's, and those of the 2009 extension, which it does not read (rules
# reading other sheets stand there): (sheet, 'V' or 'F', type, formula, ranges).
def rules_of(path):
    rules = []
    for ws in openpyxl.load_workbook(path).worksheets:
        for dv in ws.data_validations.dataValidation:
            rules.append((ws.title, 'V', str(dv.type), dv.formula1 or '', list(dv.sqref.ranges)))
        for cf in ws.conditional_formatting:
            for rule in cf.rules:
                for text in rule.formula or []:
                    rules.append((ws.title, 'F', str(rule.type), text, list(cf.sqref.ranges)))
    z = zipfile.ZipFile(path)
    targets = {r.get('Id'): r.get('Target') for r in ET.fromstring(z.read('xl/_rels/workbook.xml.rels'))}
    for sheet in ET.fromstring(z.read('xl/workbook.xml')).find('m:sheets', NS):
        target = targets[sheet.get(RID)].lstrip('/')
        root = ET.fromstring(z.read(target if target.startswith('xl/') else 'xl/' + target))
        title = sheet.get('name')
        for dv in root.iter('{%s}dataValidation' % NS['x14']):
            f = dv.find('x14:formula1/xm:f', NS)
            ranges = list(MultiCellRange(dv.find('xm:sqref', NS).text).ranges)
            rules.append((title, 'V', dv.get('type') or 'none', f.text if f is not None else '', ranges))
        for cf in root.iter('{%s}conditionalFormatting' % NS['x14']):
            ranges = list(MultiCellRange(cf.find('xm:sqref', NS).text).ranges)
            for rule in cf.findall('x14:cfRule', NS):
                for f in rule.findall('xm:f', NS):
                    rules.append((title, 'F', rule.get('type'), f.text or '', ranges))
    return rules

def lines_of(path, base):
    lines = []
    for title, what, kind, text, ranges in rules_of(path):
        if not title.startswith('Main'):
            continue
        if what == 'V':
            top, left = base(title, ranges)
        else:
            top, left = min(r.min_row for r in ranges), min(r.min_col for r in ranges)
        cell_lines(title, ranges, what, kind, text, top, left, lines)
    return sorted(lines)

ours_first = {}
for title, what, kind, text, ranges in rules_of('edited.xlsx'):
    if what == 'V':
        ours_first[cells_of(title, ranges)] = (ranges[0].min_row, ranges[0].min_col)

xlrd.open_workbook('edited.xls', formatting_info=True)
open('ours.xlsx.txt', 'w').write('\n'.join(lines_of('edited.xlsx', lambda t, r: first_cell(r))) + '\n')
for name in ('edited.xlsx', 'edited.xls'):
    target = 'lo-' + name.replace('.', '-') + '.xlsx'
    if not convert(name, target, 'Calc MS Excel 2007 XML'):
        open('skip.txt', 'w').write('soffice')
        raise SystemExit
    if name.endswith('.xls'):
        base = lambda t, r: ours_first.get(cells_of(t, r), (r[0].min_row, r[0].min_col))
    else:
        base = lambda t, r: (r[0].min_row, r[0].min_col)
    open(target + '.txt', 'w').write('\n'.join(lines_of(target, base)) + '\n')
)py";

const apitest::TReaderBatchProducer kProducer(
    "rules-reading-edited-sheets", kEditedReader, [](const std::filesystem::path& dir) {
      TXlsFile xls(true);
      const std::vector<std::string> expected = MakeBook(xls);
      EditAll(xls);
      apitest::WriteFile(dir / "edited.xlsx", apitest::SaveToBytes(xls, TFileFormats::Xlsx));
      apitest::WriteFile(dir / "edited.xls", apitest::SaveToBytes(xls, TFileFormats::Xls));
      std::ofstream out(dir / "expected.txt");
      for (const std::string& l : expected) out << l << "\n";
    });

std::vector<std::string> LinesOf(const std::filesystem::path& path) {
  std::vector<std::string> lines = apitest::ReadLines(path);
  std::erase(lines, std::string());
  return lines;
}

TEST(RulesReadingEditedSheets, OutsideReadersSeeWhatEveryRuleCellReads) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("rules-reading-edited-sheets");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << ::testing::PrintToString(LinesOf(batch.Dir / "reader.err"));
  if (std::filesystem::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "an outside reader is missing";
  const std::vector<std::string> expected = LinesOf(batch.Dir / "expected.txt");
  ASSERT_FALSE(expected.empty());
  for (const char* copy : {"ours.xlsx.txt", "lo-edited-xlsx.xlsx.txt", "lo-edited-xls.xlsx.txt"}) {
    SCOPED_TRACE(copy);
    ExpectSameLines(LinesOf(batch.Dir / copy), expected);
  }
}

}  // namespace
