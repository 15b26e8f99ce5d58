// Conditional formats of binary workbooks other programs wrote: read into the sheet's list, saved
// as records and read back with the same rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/condfmt/cf_records.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/styles/dxf_records.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/left_out_reports.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/condfmt/cf_test_support.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace {

using namespace tabulon;
using namespace apitest;

// Goes through the CF record's own encoder, so formulas are compared as the bytes a save would
// write. Two formulas that print the same text but hold different tokens still count as different.
std::vector<std::uint8_t> TokensBytes(TXlsFile& xls, const TParsedTokenList* tokens) {
  return TCFRecord::FormulaBytes(&xls, tokens);
}

// One line per rule of every sheet: what a round trip must keep.
std::vector<std::string> RuleLines(TXlsFile& xls) {
  // Sheets are numbered from 1 for Set_ActiveSheet and from 0 in the sheet list, hence the s - 1
  // below. FixPriorities changes the list in place, so calling this before a save leaves the
  // workbook with its priorities already numbered.
  std::vector<std::string> lines;
  TWorkbookGlobals& globals = xls.Workbook().Globals();
  for (std::int32_t s = 1; s <= xls.Get_SheetCount(); ++s) {
    xls.Set_ActiveSheet(s);
    TConditionalFormatDXFList& list = *xls.Workbook().Sheets().Get_Item(s - 1)->ConditionalFormatList;
    // Rules of CF records without CFEX carry priority 0 until the save numbers them.
    list.FixPriorities();
    for (std::int32_t b = 0; b < list.Get_Count(); ++b) {
      const TConditionalFormatDXF& block = list.Get_Item(b);
      std::string ranges;
      for (std::int32_t r = 0; r < block.Ranges().Count(); ++r) {
        const TExcelRange& x = block.Ranges().Item(r);
        ranges += std::to_string(x.FirstRow) + "," + std::to_string(x.FirstCol) + ":" +
                  std::to_string(x.LastRow) + "," + std::to_string(x.LastCol) + " ";
      }
      for (const auto& rule : block.Rules) {
        std::string line =
            std::to_string(s) + " [" + ranges + "] kind " + std::to_string(static_cast<int>(rule->RuleType)) +
            " op " + std::to_string(static_cast<int>(rule->Operator)) + " prio " +
            std::to_string(rule->Priority) + " stop " + std::to_string(rule->StopIfTrue) + " f1 ";
        // The dot after each byte keeps the boundaries: bytes 1, 12 give "1.12." and bytes 11, 2
        // give "11.2.", which would both read "112" without it.
        for (auto b1 : TokensBytes(xls, rule->Formula1.get())) line += std::to_string(b1) + ".";
        line += " f2 ";
        for (auto b2 : TokensBytes(xls, rule->Formula2.get())) line += std::to_string(b2) + ".";
        // The format is looked up and written by its content, not by its index, so a save may
        // renumber the DXF records without making the lines differ.
        const TDXFRecord* dxf = TCFRecord::RuleFormat(TCFContext{&xls, &globals}, *rule);
        line += " dxf ";
        // A rule without a format ends its line at " dxf ", so a format lost or gained in a round
        // trip shows up as a difference.
        if (dxf != nullptr) {
          // The fill pattern is read only when its apply flag is set. Otherwise -1 stands in its
          // place, so an unset pattern cannot be mistaken for a pattern numbered 0.
          line += std::to_string(dxf->ApplyFont.Style) + "/" + std::to_string(dxf->Font.Style) + "/" +
                  std::to_string(dxf->ApplyFont.Color) + "/" + std::to_string(dxf->ApplyFill.Pattern) + "/" +
                  std::to_string(dxf->ApplyFill.Pattern ? static_cast<int>(dxf->FillPattern.Pattern) : -1) +
                  "/" + std::to_string(dxf->ApplyBorders.Left) + std::to_string(dxf->ApplyBorders.Top);
        }
        // Lines come in sheet, block and rule order, and the tests compare the vectors as they
        // stand, so a save that reorders blocks or rules fails too.
        lines.push_back(line);
      }
    }
  }
  return lines;
}

// What a file of the shared test folder must give when summed over all its sheets. Rules can
// outnumber blocks, as one block may hold several.
struct TFileCounts {
  const char* File;
  int Blocks;
  int Rules;
};

// Counts blocks over all sheets without touching the active sheet. Ranges are part of a rule line
// but block numbers are not, so two blocks of the same ranges merged into one would leave
// RuleLines unchanged; this count would show it.
std::int32_t BlockCount(TXlsFile& xls) {
  std::int32_t n = 0;
  for (std::int32_t s = 0; s < xls.Get_SheetCount(); ++s)
    n += xls.Workbook().Sheets().Get_Item(s)->ConditionalFormatList->Get_Count();
  return n;
}

TEST(CfXlsFiles, SharedWorkbooksReadAndSurviveARoundTrip) {
  const TFileCounts cases[] = {
      {"WithConditionalFormatting.xls", 3, 5},
      {"Themes2.xls", 3, 5},
      {"StringContinueRecords.xls", 30, 40},
  };
  for (const TFileCounts& c : cases) {
    SCOPED_TRACE(c.File);
    const auto path = xlstest::kFolder / c.File;
    // GTEST_SKIP returns from the test body, so the first absent file ends the whole test and the
    // later cases are not tried.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared testdata not present";
    TXlsFile xls;
    xls.Open(U16(path));
    // Taken before the save, as the reference that the reopened copy has to match line for line.
    const std::vector<std::string> before = RuleLines(xls);
    EXPECT_EQ(BlockCount(xls), c.Blocks);
    // The fixed counts are needed beside the round trip: a reader that dropped every rule would
    // give two empty lists, and those compare equal.
    EXPECT_EQ(static_cast<int>(before.size()), c.Rules);
    const Bytes saved = SaveToBytes(xls, TFileFormats::Xls);
    TXlsFile again;
    auto in = MemoryStream(saved);
    again.Open(*in);
    EXPECT_EQ(BlockCount(again), c.Blocks);
    EXPECT_EQ(RuleLines(again), before);
  }
}

// The originals and our copies, converted by LibreOffice and listed by openpyxl: the same rules
// (LibreOffice numbers priorities itself, so they are left out); xlrd opens every copy.
void ProduceCopies(const std::filesystem::path& dir) {
  // These names, sorted, are also the lines the test expects from rules.txt, so a file added here
  // needs a line there.
  for (const char* file : {"WithConditionalFormatting.xls", "Themes2.xls", "StringContinueRecords.xls"}) {
    const auto path = xlstest::kFolder / file;
    // Returning leaves the later files unwritten, so the test that uses this batch looks for a
    // shared file before it asks for the result.
    if (!std::filesystem::exists(path)) return;
    std::filesystem::create_directories(dir / "orig");
    std::filesystem::create_directories(dir / "copy");
    // The original is put beside the copy because the script works with the relative folders orig
    // and copy. Overwriting lets the producer run again in a directory that already holds the
    // files.
    std::filesystem::copy_file(path, dir / "orig" / file, std::filesystem::copy_options::overwrite_existing);
    TXlsFile xls;
    xls.Open(U16(path));
    WriteFile(dir / "copy" / file, SaveToBytes(xls, TFileFormats::Xls));
  }
}

// Writes one line per workbook: its name, the rule count of the original, that of our copy, and
// whether the sorted rule lists are equal. Sorting keeps the order in which the converter writes
// the rules out of the comparison. A missing tool is noted in skip.txt, which the test turns into
// a skip; convert is not defined here, so whatever runs the script has to supply it.
constexpr const char* kCopiesReader = R"py(
import os
try:
    import openpyxl, xlrd
except ImportError:
    open('skip.txt', 'w').write('openpyxl/xlrd')
else:
    out = open('rules.txt', 'w')
    for name in sorted(os.listdir('copy')):
        xlrd.open_workbook(os.path.join('copy', name), formatting_info=True)
        lists = []
        for side in ('orig', 'copy'):
            target = os.path.join(side, name[:-4] + '.xlsx')
            if not convert(os.path.join(side, name), target, 'Calc MS Excel 2007 XML'):
                open('skip.txt', 'w').write('soffice')
                raise SystemExit
            rules = []
            for ws in openpyxl.load_workbook(target).worksheets:
                for cf in ws.conditional_formatting:
                    for r in cf.rules:
                        rules.append('%s|%s|%s|%s|%s' % (ws.title, cf.sqref, r.type, r.operator, r.formula))
            lists.append(sorted(rules))
        out.write('%s %d %d %s\n' % (name, len(lists[0]), len(lists[1]), lists[0] == lists[1]))
)py";

// Ties the script and the function that makes its input files to a batch name. The test asks for
// the result by the same string, so the two must be changed together.
const apitest::TReaderBatchProducer kCopiesProducer("condfmt-xls-copies", kCopiesReader, ProduceCopies);

TEST(CfXlsFiles, LibreOfficeReadsTheSameRulesFromOriginalsAndCopies) {
  if (!std::filesystem::exists(xlstest::kFolder / "Themes2.xls"))
    GTEST_SKIP() << "shared testdata not present";
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("condfmt-xls-copies");
  // The order of these checks separates failures from skips: an error while making the files fails
  // the test, a python3 that did not run only skips it.
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  // Checked before skip.txt, so a script that broke fails the test even if it had also noted a
  // missing reader.
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"));
  if (std::filesystem::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "an outside reader is missing";
  const std::vector<std::string> lines = ReadLines(batch.Dir / "rules.txt");
  // The 40, 5 and 5 rules are the counts the round-trip test expects from this engine's own
  // reader, so both readings of each file must agree.
  EXPECT_EQ(lines, (std::vector<std::string>{"StringContinueRecords.xls 40 40 True", "Themes2.xls 5 5 True",
                                             "WithConditionalFormatting.xls 5 5 True"}));
}

// Rules of the first sheet over A1:B3 that read cells of the second: a relative cell, a fixed one,
// a relative area.
void BookNamingAnotherSheet(TXlsFile& xls) {
  xls.NewFile(2);
  // Sheet2!A1:B3 by rows. The numbers are picked so that each of the three rules holds on a
  // different set of cells of the first sheet.
  const double other[3][2] = {{1, 8}, {6, 2}, {9, 4}};
  for (std::int32_t r = 0; r < 3; ++r) {
    for (std::int32_t c = 0; c < 2; ++c) xls.SetCellValue(2, r + 1, c + 1, other[r][c], -1);
  }
  // B2 holds the only value of the first sheet. Of the three rules only the cell-is rule looks at
  // the cell's own value, so this is the one cell where it can hold.
  xls.SetCellValue(1, 2, 2, 10.0, -1);
  xls.Set_ActiveSheet(1);
  // Relative references are written for A1, the top left cell, and move with the cell tested: on
  // B3 the first rule reads Sheet2!B3 and the third sums Sheet2!B3:C3. The fixed $A$3 stays put.
  xls.AddConditionalFormat(TConditionalFormat::Create(
      {cftest::Range(1, 1, 3, 2)},
      {TConditionalExpressionRule::Create(1, false, u"=Sheet2!A1>5"),
       TConditionalCellIsRule::Create(2, false, TConditionType::GreaterThan, u"=Sheet2!$A$3"),
       TConditionalExpressionRule::Create(3, false, u"=SUM(Sheet2!A1:B1)>9")},
      false));
}

// Gives the formulas as the public interface returns them, then one string of 0s and 1s per stored
// rule. The texts show that the references came through, the strings that they still reach the
// right cells.
std::vector<std::string> OtherSheetRules(TXlsFile& xls) {
  std::vector<std::string> lines;
  xls.Set_ActiveSheet(1);
  const TConditionalFormat cf = xls.GetConditionalFormat(1);
  for (const auto& rule : cf.Rules) {
    // The book has only expression and cell-is rules, so exactly one of the two casts succeeds for
    // each rule and adds one line.
    if (const auto* e = dynamic_cast<const TConditionalExpressionRule*>(rule.get()))
      lines.push_back(rtl::Utf16ToUtf8(e->Formula));
    if (const auto* c = dynamic_cast<const TConditionalCellIsRule*>(rule.get()))
      lines.push_back(rtl::Utf16ToUtf8(c->Formula1));
  }
  // Which rule holds on which cell, row by row.
  const TConditionalFormatDXF& block =
      xls.Workbook().Sheets().Get_Item(0)->ConditionalFormatList->Get_Item(0);
  for (const auto& rule : block.Rules) {
    std::string holds;
    for (std::int32_t r = 0; r < 3; ++r) {
      // Evaluate takes the sheet from 1 but row and column from 0, so r = 0, c = 1 asks about B1.
      for (std::int32_t c = 0; c < 2; ++c) holds += rule->Evaluate(xls, 1, r, c) ? '1' : '0';
    }
    lines.push_back(holds);
  }
  return lines;
}

TEST(CfXlsFiles, RulesNamingAnotherSheetSurviveASave) {
  TXlsFile xls;
  BookNamingAnotherSheet(xls);
  // By rows, A1 B1 A2 B2 A3 B3. Sheet2 holds 1 8 6 2 9 4, so "above 5" gives 011010. Only B2 with
  // its 10 is above the 9 in $A$3: 000100. The row sums are 9, 8, 8, 2, 13 and 4, and as 9 is not
  // above 9 only A3 is left: 000010.
  const std::vector<std::string> expected = {"=Sheet2!A1>5", "=Sheet2!$A$3", "=SUM(Sheet2!A1:B1)>9",
                                             "011010",       "000100",       "000010"};
  // Checked before the save as well, so a wrong formula or evaluation in the fresh book is not
  // taken for a fault of the round trip.
  EXPECT_EQ(OtherSheetRules(xls), expected);
  const Bytes saved = SaveToBytes(xls, TFileFormats::Xls);
  TXlsFile again;
  auto in = MemoryStream(saved);
  again.Open(*in);
  EXPECT_EQ(OtherSheetRules(again), expected);
}

// LibreOffice reads the same references from our file.
constexpr const char* kOtherSheetReader = R"py(
import re, zipfile
if not convert('other.xls', 'other.xlsx', 'Calc MS Excel 2007 XML'):
    open('skip.txt', 'w').write('soffice')
else:
    xml = zipfile.ZipFile('other.xlsx').read('xl/worksheets/sheet1.xml').decode('utf-8')
    open('formulas.txt', 'w').write('\n'.join(re.findall(r'<formula>([^<]*)</formula>', xml)) + '\n')
)py";

void ProduceOtherSheet(const std::filesystem::path& dir) {
  TXlsFile xls;
  BookNamingAnotherSheet(xls);
  WriteFile(dir / "other.xls", SaveToBytes(xls, TFileFormats::Xls));
}

// This book is built in code and needs no shared test data, so its test skips only for lack of
// python3 or LibreOffice.
const apitest::TReaderBatchProducer kOtherSheetProducer("condfmt-xls-other-sheet", kOtherSheetReader,
                                                        ProduceOtherSheet);

TEST(CfXlsFiles, LibreOfficeReadsRulesNamingAnotherSheet) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("condfmt-xls-other-sheet");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"));
  if (std::filesystem::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "LibreOffice is missing";
  const std::vector<std::string> lines = ReadLines(batch.Dir / "formulas.txt");
  // The script cuts the formulas out of the sheet XML with a pattern and does not parse it, so the
  // greater-than sign stays escaped. LibreOffice writes the single cells as areas of one cell,
  // such as A1:A1.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Sheet2!A1:A1&gt;5", "Sheet2!$A$3:$A$3", "SUM(Sheet2!A1:B1)&gt;9"}));
}

// Rules the classic records hold although they once went to the newer ones alone: five value rules
// on one range, a rule with a number format on another, a text rule over two areas.
constexpr const char* kClassicReader = R"py(
import openpyxl
if not convert('classic.xls', 'classic.xlsx', 'Calc MS Excel 2007 XML'):
    open('skip.txt', 'w').write('soffice')
else:
    lines = []
    for cf in openpyxl.load_workbook('classic.xlsx').active.conditional_formatting:
        lines.append('%s %d' % (cf.sqref, len(cf.rules)))
    open('rules.txt', 'w').write('\n'.join(sorted(lines)) + '\n')
)py";

const apitest::TReaderBatchProducer kClassicProducer(
    "condfmt-xls-classic", kClassicReader, [](const std::filesystem::path& dir) {
      TXlsFile xls;
      xls.NewFile(1);
      std::vector<TConditionalFormatRulePtr> values;
      for (std::int32_t p = 1; p <= 5; ++p) {
        // Rule p has priority p and holds for cells equal to p, which gives five separate rules on
        // A1:A5.
        auto rule = TConditionalCellIsRule::Create(p, false, TConditionType::Equal,
                                                   u"=" + rtl::Utf8ToUtf16(std::to_string(p)));
        // The apply flag goes with the style: it marks bold as something the rule sets.
        rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
        rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
        values.push_back(rule);
      }
      xls.AddConditionalFormat(TConditionalFormat::Create({cftest::Range(1, 1, 5, 1)}, values, false));
      // Priorities go on from the five value rules, 6 here and 7 for the text rule, so no two
      // rules of the sheet share one.
      auto percent = TConditionalCellIsRule::Create(6, false, TConditionType::GreaterThan, u"=2");
      percent->Get_FormatDef().ApplyNumberFormat = true;
      percent->Get_FormatDef().NumberFormat = u"0.0%";
      xls.AddConditionalFormat(TConditionalFormat::Create({cftest::Range(1, 2, 5, 2)}, {percent}, false));
      xls.AddConditionalFormat(
          TConditionalFormat::Create({cftest::Range(2, 4, 5, 4), cftest::Range(2, 6, 5, 6)},
                                     {TConditionalContainsTextRule::Create(7, false, u"ab")}, false));
      WriteFile(dir / "classic.xls", SaveToBytes(xls, TFileFormats::Xls));
    });

TEST(CfXlsFiles, LibreOfficeReadsEveryRuleTheClassicRecordsCanHold) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("condfmt-xls-classic");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"));
  if (std::filesystem::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "LibreOffice is missing";
  // The script writes one line per block with its range and rule count, sorted, so all five value
  // rules must still sit in one block and the two areas of the text rule must stay together.
  const std::vector<std::string> lines = ReadLines(batch.Dir / "rules.txt");
  // (It takes no number format from a CF record: that the records hold it, our reader shows.)
  EXPECT_EQ(lines, (std::vector<std::string>{"A1:A5 5", "B1:B5 1", "D2:D5 F2:F5 1"}));
}

// Rules over the whole range on blocks of two areas of one column, the second reaching the last
// row, as a block that leaves out one row: duplicate values (A), unique values (B), above average
// (C), one deviation under it (D), a formula (E), the top three (F). All but the top
// rule go to CF records, whose formulas name both areas; a top rule would need their union, which
// a CF formula may not hold, so it stays in CF12 alone.
void BookOfWholeRangeRules(TXlsFile& xls) {
  xls.NewFile(1);
  const double values[] = {4, 7, 4, 1, 9, 2, 7, 3};
  for (std::int32_t col = 1; col <= 6; ++col) {
    // Rows 1 to 30 put numbers in both areas and in row 19, which no rule covers. The index wraps
    // round the eight values: B3 takes 3 * 2 = 6, a 7, while B4 takes 8 % 8 = 0, a 4.
    for (std::int32_t row = 1; row <= 30; ++row)
      xls.SetCellValue(1, row, col, values[static_cast<std::size_t>(row * col) % 8], -1);
  }
  // The order matters: the rule at index i goes to column i + 1, and its priority is that column's
  // number.
  std::vector<std::shared_ptr<TConditionalFormatStandardDefRule>> rules = {
      TConditionalDuplicateValuesRule::Create(1, false),
      TConditionalUniqueValuesRule::Create(2, false),
      TConditionalAboveAverageRule::Create(3, false, false, false, 0),
      TConditionalAboveAverageRule::Create(4, false, true, false, 1),
      // As every rule formula of the interface, written for A1.
      TConditionalExpressionRule::Create(5, false, u"=MOD(A1,2)=0"),
      TConditionalTopNRule::Create(6, false, 3, false, false),
  };
  for (std::int32_t col = 1; col <= 6; ++col) {
    auto& rule = rules[static_cast<std::size_t>(col - 1)];
    rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
    rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
    // Rows 1 to 18 and 20 to 65536 leave out row 19 alone; 65536 is the last row a binary workbook
    // has.
    xls.AddConditionalFormat(TConditionalFormat::Create(
        {cftest::Range(1, col, 18, col), cftest::Range(20, col, 65536, col)}, {rule}, false));
  }
}

// Walks the Workbook stream record by record. Each has a header of two little-endian words, id and
// body length, so length bytes 4 and 1 mean 260 bytes and a step of 264. The loop ends when fewer
// than four bytes are left, so a header is never read past the end.
std::int32_t RecordCount(const Bytes& file, std::uint16_t id) {
  const Bytes records = StreamOf(file, u"Workbook");
  std::int32_t n = 0;
  for (std::size_t p = 0; p + 4 <= records.size(); p += 4 + (records[p + 2] | (records[p + 3] << 8)))
    if ((records[p] | (records[p + 1] << 8)) == id) ++n;
  return n;
}

// Returns the first sheet's blocks in the public form, whose rules can be compared with Equals. It
// makes that sheet active, and counts formats from 1.
std::vector<TConditionalFormat> PublicBlocks(TXlsFile& xls) {
  xls.Set_ActiveSheet(1);
  std::vector<TConditionalFormat> blocks;
  for (std::int32_t i = 1; i <= xls.Get_ConditionalFormatCount(); ++i)
    blocks.push_back(xls.GetConditionalFormat(i));
  return blocks;
}

TEST(CfXlsFiles, WholeRangeRulesOverSeveralAreasKeepTheirCFRecordsSavedAgain) {
  TXlsFile xls;
  BookOfWholeRangeRules(xls);
  // The reference is read back from the book before any save, so all three sets compared below
  // come through the same interface.
  const std::vector<TConditionalFormat> made = PublicBlocks(xls);
  const Bytes first = SaveToBytes(xls, TFileFormats::Xls);
  TXlsFile read;
  auto in = MemoryStream(first);
  read.Open(*in);
  const std::vector<TConditionalFormat> readBlocks = PublicBlocks(read);
  // Saving what was read is the real point: the engine must recognise its own formulas as
  // whole-range rules and write the same records for them a second time.
  const Bytes again = SaveToBytes(read, TFileFormats::Xls);
  TXlsFile readAgain;
  auto in2 = MemoryStream(again);
  readAgain.Open(*in2);
  const std::vector<TConditionalFormat> readAgainBlocks = PublicBlocks(readAgain);
  // Both files need the same make-up: five blocks with one CF record each for columns A to E, and
  // a single CF12 block for the top rule in F.
  for (const Bytes* file : {&first, &again}) {
    EXPECT_EQ(RecordCount(*file, kCondFmtRecordId), 5);
    EXPECT_EQ(RecordCount(*file, kCFRecordId), 5);
    EXPECT_EQ(RecordCount(*file, kCondFmt12RecordId), 1);
  }
  // Asserted, not just expected, because the loop indexes all three vectors with the same b.
  ASSERT_EQ(readBlocks.size(), made.size());
  ASSERT_EQ(readAgainBlocks.size(), made.size());
  for (std::size_t b = 0; b < made.size(); ++b) {
    SCOPED_TRACE(b);
    ASSERT_EQ(readBlocks[b].Rules.size(), 1u);
    ASSERT_EQ(readAgainBlocks[b].Rules.size(), 1u);
    // The rule must come back as the kind it was made as, a duplicate-values rule for example, and
    // not as a plain expression with the formula its CF record holds.
    EXPECT_TRUE(readBlocks[b].Rules[0]->Equals(made[b].Rules[0].get()));
    EXPECT_TRUE(readAgainBlocks[b].Rules[0]->Equals(made[b].Rules[0].get()));
    // Two ranges must remain: the areas may be neither joined across row 19 nor split into blocks
    // of their own.
    ASSERT_EQ(readBlocks[b].Ranges.size(), 2u);
    ASSERT_EQ(readAgainBlocks[b].Ranges.size(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
      const TXlsCellRange& x = readBlocks[b].Ranges[r];
      const TXlsCellRange& y = readAgainBlocks[b].Ranges[r];
      EXPECT_TRUE(x.Top == y.Top && x.Left == y.Left && x.Bottom == y.Bottom && x.Right == y.Right);
      EXPECT_EQ(x.Top, made[b].Ranges[r].Top);
    }
  }
}

// The file saved again, as LibreOffice reads its CF records; xlrd opens it.
constexpr const char* kWholeRangeReader = R"py(
import openpyxl, xlrd
xlrd.open_workbook('again.xls', formatting_info=True)
if not convert('again.xls', 'again.xlsx', 'Calc MS Excel 2007 XML'):
    open('skip.txt', 'w').write('soffice')
else:
    lines = []
    for cf in openpyxl.load_workbook('again.xlsx').active.conditional_formatting:
        for r in cf.rules:
            lines.append('%s|%s|%s' % (cf.sqref, r.type, ';'.join(r.formula)))
    open('rules.txt', 'w').write('\n'.join(sorted(lines)) + '\n')
)py";

const apitest::TReaderBatchProducer kWholeRangeProducer(
    "condfmt-xls-whole-range", kWholeRangeReader, [](const std::filesystem::path& dir) {
      TXlsFile xls;
      BookOfWholeRangeRules(xls);
      // The book is saved, read and saved once more, so the outside readers get the second file,
      // written from what this engine read.
      TXlsFile read;
      auto in = MemoryStream(SaveToBytes(xls, TFileFormats::Xls));
      read.Open(*in);
      WriteFile(dir / "again.xls", SaveToBytes(read, TFileFormats::Xls));
    });

TEST(CfXlsFiles, LibreOfficeReadsWholeRangeRulesOverSeveralAreas) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("condfmt-xls-whole-range");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"));
  if (std::filesystem::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "LibreOffice is missing";
  const std::vector<std::string> lines = ReadLines(batch.Dir / "rules.txt");
  // Column F has no line, as its top rule is in CF12 alone. The count formulas add one COUNTIF per
  // area: a sum above 1 means duplicate, exactly 1 means unique. The expression given as
  // MOD(A1,2)=0 appears as MOD(E1,2)=0, moved four columns to its block.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "A1:A18 A20:A65536|expression|AND(COUNTIF($A$1:$A$18,A1)+COUNTIF($A$20:$A$65536,A1)>1,"
                "NOT(ISBLANK(A1)))",
                "B1:B18 B20:B65536|expression|AND(COUNTIF($B$1:$B$18,B1)+COUNTIF($B$20:$B$65536,B1)=1,"
                "NOT(ISBLANK(B1)))",
                "C1:C18 C20:C65536|expression|C1>AVERAGE(IF(ISERROR($C$1:$C$18),\"\",IF(ISBLANK($C$1:$C$18),"
                "\"\",$C$1:$C$18)),IF(ISERROR($C$20:$C$65536),\"\",IF(ISBLANK($C$20:$C$65536),\"\","
                "$C$20:$C$65536)))",
                "D1:D18 D20:D65536|expression|(D1-AVERAGE($D$1:$D$18,$D$20:$D$65536))<=STDEVP($D$1:$D$18,"
                "$D$20:$D$65536)*(-1)",
                "E1:E18 E20:E65536|expression|MOD(E1,2)=0",
            }));
}

}  // namespace

namespace {

// What no conditional-format formula of the binary format holds is written as an error value, as
// the bytes always were, and the save says so once for each sheet that has it.
TEST(CfXlsFiles, ASaveReportsWhatNoBinaryRuleFormulaHolds) {
  TXlsFile xls;
  xls.NewFile(2);
  // Each call adds its own block over S11:S12. The range lies away from A1 on purpose to the
  // formulas: they are written for A1, so a relative row moves by ten on the way in and back again
  // when read.
  const auto add = [&](std::int32_t sheet, const char16_t* formula) {
    xls.Set_ActiveSheet(sheet);
    xls.AddConditionalFormat(
        TConditionalFormat::Create({TXlsCellRange::Create(11, 19, 12, 19)},
                                   {TConditionalExpressionRule::Create(1, false, formula)}, false));
  };
  // Runs a save only for what it reports as left out; the bytes are dropped.
  const auto kinds = [&](TFileFormats format) {
    return apitest::LeftOutKinds([&] { SaveToBytes(xls, format); });
  };
  // References to the own sheet and to another one both fit the binary format, so the first save
  // must report nothing.
  add(2, u"=$A1>0");
  add(2, u"=Sheet1!$A1>0");
  EXPECT_EQ(kinds(TFileFormats::Xls), std::vector<std::u16string>{});
  // EDATE is the part the binary rule formula cannot hold here, and the space in the next formula
  // is the intersection operator, another such part.
  add(1, u"=AND($A1>=EDATE($D$6,3),$B1>0)");
  add(1, u"=SUM(A1:B2 B1:C2)>0");
  // Two formulas of the first sheet lose something, yet the list has one entry, since the report
  // is made once per sheet. The second sheet adds none.
  EXPECT_EQ(kinds(TFileFormats::Xls), std::vector<std::u16string>{u"parts of conditional format formulas"});
  EXPECT_EQ(kinds(TFileFormats::Xlsx), std::vector<std::u16string>{});
  TXlsFile again;
  // The temporary stream lives until the end of this statement, so it is there for the whole of
  // Open.
  again.Open(*MemoryStream(SaveToBytes(xls, TFileFormats::Xls)));
  again.Set_ActiveSheet(1);
  ASSERT_EQ(again.Get_ConditionalFormatCount(), 2);
  const TConditionalFormat read = again.GetConditionalFormat(1);
  const auto* rule = dynamic_cast<const TConditionalExpressionRule*>(read.Rules.at(0).get());
  ASSERT_NE(rule, nullptr);
  // Only the function's name gives way to the error value; its arguments and the rest of the AND
  // are still there.
  EXPECT_EQ(rtl::Utf16ToUtf8(rule->Formula), "=AND($A1>=#N/A($D$6,3),$B1>0)");
}

}  // namespace
