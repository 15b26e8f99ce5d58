// Conditional formats and data validations over several ranges, from a binary file saved as .xlsx:
// other readers take the first listed range's top-left cell for the base of the formulas, which we
// write for the top-left cell of all the ranges, so the range starting there must come first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/condfmt/cf_public.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/reader_batch.h"

namespace {

using namespace tabulon;
using apitest::CellName;
using apitest::TCell;

namespace fs = std::filesystem;

const fs::path kSource = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks" / "StringContinueRecords.xls";

// One line per rule cell and per cell a formula of the rule reads there: sheet, cell, V (validation)
// or F (format), the formula's and the reference's number, the cell read (gone: #REF!).
void CellLines(const std::string& sheet, const std::vector<TXlsCellRange>& ranges, const char* what,
               const std::vector<std::u16string>& formulas, TCell origin, std::vector<std::string>& lines) {
  for (const TXlsCellRange& r : ranges)
    for (std::int32_t row = r.Top; row <= r.Bottom; ++row)
      for (std::int32_t col = r.Left; col <= r.Right; ++col) {
        const std::string head = sheet + " " + CellName({row, col}) + " " + what + " ";
        for (std::size_t f = 0; f < formulas.size(); ++f) {
          const auto targets = apitest::SheetTargets(formulas[f], {row, col}, origin);
          for (std::size_t t = 0; t < targets.size(); ++t)
            lines.push_back(head + std::to_string(f) + " " + std::to_string(t) + " " +
                            (targets[t] ? (targets[t]->Sheet.empty() ? sheet : targets[t]->Sheet) + "!" +
                                              CellName(targets[t]->Cell)
                                        : std::string("gone")));
        }
      }
}

// The cell validation formulas are written for: along the ranges, the first cell of each range
// above or left of the one picked so far.
TCell FirstCell(const std::vector<TXlsCellRange>& ranges) {
  TCell at{-1, -1};
  for (const TXlsCellRange& r : ranges)
    if (at.Row < 0 || r.Top < at.Row || r.Left < at.Col) at = {r.Top, r.Left};
  return at;
}

// What every rule cell of the workbook reads, as the engine holds it.
std::vector<std::string> RuleLines(TXlsFile& xls) {
  std::vector<std::string> lines;
  for (std::int32_t s = 1; s <= xls.Get_SheetCount(); ++s) {
    xls.Set_ActiveSheet(s);
    const std::string sheet = rtl::Utf16ToUtf8(xls.Get_SheetName());
    for (std::int32_t v = 1; v <= xls.Get_DataValidationCount(); ++v) {
      const TDataValidationInfo info = xls.GetDataValidationInfo(v);
      const std::vector<TXlsCellRange> ranges = xls.GetDataValidationRanges(v);
      CellLines(sheet, ranges, "V", {info.FirstFormula, info.SecondFormula}, FirstCell(ranges), lines);
    }
    for (std::int32_t f = 1; f <= xls.Get_ConditionalFormatCount(); ++f) {
      const TConditionalFormat format = xls.GetConditionalFormat(f);
      // Public-model formulas of conditional formats are written for A1.
      for (const auto& rule : format.Rules) {
        if (const auto* e = dynamic_cast<const TConditionalExpressionRule*>(rule.get()))
          CellLines(sheet, format.Ranges, "F", {e->Formula}, {1, 1}, lines);
        else if (const auto* c = dynamic_cast<const TConditionalCellIsRule*>(rule.get()))
          CellLines(sheet, format.Ranges, "F", {c->Formula1, c->Formula2}, {1, 1}, lines);
      }
    }
  }
  return lines;
}

// The same lines, read by openpyxl from our copy and from LibreOffice's copy of it: ours as we read
// them (formats for the top-left cell of all their ranges, validations for their first cell),
// LibreOffice's for the top-left cell of the first range, which it takes for the base. With them the
// multi-range rules of our copy whose first range does not start at the top-left cell of all of them
// though one does.
const std::string kReader = std::string(apitest::kRuleReaderImportsPy) + apitest::kRuleTargetsPy +
                            R"py(
KINDS = ('expression', 'cellIs')

# The rules of each sheet: openpyxl's, and those of the 2009 extension, which it does not read:
# (sheet, 'V' or 'F', formulas, ranges).
def rules_of(path):
    rules = []
    for ws in openpyxl.load_workbook(path).worksheets:
        for dv in ws.data_validations.dataValidation:
            rules.append((ws.title, 'V', [dv.formula1 or '', dv.formula2 or ''], list(dv.sqref.ranges)))
        for cf in ws.conditional_formatting:
            for rule in cf.rules:
                if rule.type in KINDS:
                    rules.append((ws.title, 'F', list(rule.formula or []), list(cf.sqref.ranges)))
    z = zipfile.ZipFile(path)
    rels = {r.get('Id'): r.get('Target') for r in ET.fromstring(z.read('xl/_rels/workbook.xml.rels'))}
    for sheet in ET.fromstring(z.read('xl/workbook.xml')).find('m:sheets', NS):
        target = rels[sheet.get(RID)].lstrip('/')
        root = ET.fromstring(z.read(target if target.startswith('xl/') else 'xl/' + target))
        title = sheet.get('name')
        for dv in root.iter('{%s}dataValidation' % NS['x14']):
            formulas = [f.text or '' for f in (dv.find('x14:formula1/xm:f', NS), dv.find('x14:formula2/xm:f', NS))
                        if f is not None]
            rules.append((title, 'V', formulas, list(MultiCellRange(dv.find('xm:sqref', NS).text).ranges)))
        for cf in root.iter('{%s}conditionalFormatting' % NS['x14']):
            ranges = list(MultiCellRange(cf.find('xm:sqref', NS).text).ranges)
            for rule in cf.findall('x14:cfRule', NS):
                if rule.get('type') in KINDS:
                    rules.append((title, 'F', [f.text or '' for f in rule.findall('xm:f', NS)], ranges))
    return rules

def corner(ranges):
    return min(r.min_row for r in ranges), min(r.min_col for r in ranges)

def lines_of(path, base):
    lines = []
    for title, what, formulas, ranges in rules_of(path):
        top, left = base(what, ranges)
        for r in ranges:
            for row in range(r.min_row, r.max_row + 1):
                for col in range(r.min_col, r.max_col + 1):
                    head = '%s %s%d %s ' % (title, get_column_letter(col), row, what)
                    for f, text in enumerate(formulas):
                        for t, target in enumerate(targets(text, title, row, col, top, left)):
                            lines.append(head + '%d %d %s' % (f, t, target or 'gone'))
    return sorted(lines)

def write(name, lines):
    open(name, 'w').write(''.join(l + '\n' for l in lines))

ordered = []
for title, what, formulas, ranges in rules_of('copy.xlsx'):
    if len(ranges) < 2:
        continue
    top, left = corner(ranges)
    starts = [(r.min_row, r.min_col) == (top, left) for r in ranges]
    ordered.append('%s %s %s %s' % (title, what, ' '.join(r.coord for r in ranges),
                                    starts[0] or not any(starts)))
write('ordered.txt', ordered)
write('ours.txt', lines_of('copy.xlsx', lambda what, r: corner(r) if what == 'F' else first_cell(r)))
if not convert('copy.xlsx', 'lo-copy.xlsx', 'Calc MS Excel 2007 XML'):
    open('skip.txt', 'w').write('soffice')
    raise SystemExit
write('lo.txt', lines_of('lo-copy.xlsx', lambda what, r: (r[0].min_row, r[0].min_col)))
)py";

const apitest::TReaderBatchProducer kProducer("rules-over-several-ranges", kReader, [](const fs::path& dir) {
  if (!fs::exists(kSource)) return;
  TXlsFile xls(true);
  xls.Open(apitest::U16(kSource));
  apitest::WriteFile(dir / "copy.xlsx", apitest::SaveToBytes(xls, TFileFormats::Xlsx));
  std::ofstream out(dir / "expected.txt");
  for (const std::string& l : RuleLines(xls)) out << l << "\n";
});

std::vector<std::string> LinesOf(const fs::path& path) {
  std::vector<std::string> lines = apitest::ReadLines(path);
  std::erase(lines, std::string());
  return lines;
}

TEST(RulesOverSeveralRanges, OutsideReadersReadEveryRuleCellAsWeDo) {
  if (!fs::exists(kSource)) GTEST_SKIP() << "shared testdata not present";
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("rules-over-several-ranges");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err"))
      << ::testing::PrintToString(LinesOf(batch.Dir / "reader.err"));
  if (fs::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "an outside reader is missing";
  const std::vector<std::string> ordered = LinesOf(batch.Dir / "ordered.txt");
  EXPECT_GT(ordered.size(), 20u);
  std::vector<std::string> misordered;
  for (const std::string& l : ordered)
    if (!l.ends_with(" True")) misordered.push_back(l);
  EXPECT_EQ(misordered, std::vector<std::string>{});
  const std::vector<std::string> expected = LinesOf(batch.Dir / "expected.txt");
  ASSERT_FALSE(expected.empty());
  for (const char* copy : {"ours.txt", "lo.txt"}) {
    SCOPED_TRACE(copy);
    apitest::ExpectSameLines(LinesOf(batch.Dir / copy), expected);
  }
}

}  // namespace
