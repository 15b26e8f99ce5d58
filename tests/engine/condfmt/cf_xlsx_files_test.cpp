// Conditional formats of packages other programs wrote, and of binary files saved as packages and
// back: read into the sheet's list, saved, and read again with the same rules, by this engine and
// by openpyxl and LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/condfmt/cf_list.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/package/zip.h"
#include "engine/styles/dxf_records.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/condfmt/cf_test_support.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace {

using namespace tabulon;
using namespace apitest;

// Engine texts are UTF-16. The lines, the literals and the files compared in these tests are
// narrow strings, so everything is brought to UTF-8 first.
std::string N8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

// Writes each threshold as its type number, ">=" or ">", and its text, closed by a semicolon: type
// 2 without the flag and with text 10 gives "2>10;". A changed type, comparison or value thus
// changes the line.
std::string CfvoLine(TExcelFile& xls, const TConditionalFormatValueListDXF& values) {
  std::string line;
  for (std::int32_t i = 0; i < values.Get_Count(); ++i) {
    const TConditionalFormatValueObjectDXF& v = values.Get_Item(i);
    line += std::to_string(static_cast<int>(v.CfvoType)) + (v.GreaterOrEqual ? ">=" : ">") +
            N8(v.ValueText(&xls)) + ";";
  }
  return line;
}

// One line per rule of every sheet, with what a package round trip must keep of it.
std::vector<std::string> XlsxRuleLines(TXlsFile& xls) {
  std::vector<std::string> lines;
  for (std::int32_t s = 1; s <= xls.Get_SheetCount(); ++s) {
    xls.Set_ActiveSheet(s);
    TConditionalFormatDXFList& list = *xls.Workbook().Sheets().Get_Item(s - 1)->ConditionalFormatList;
    for (std::int32_t b = 0; b < list.Get_Count(); ++b) {
      const TConditionalFormatDXF& block = list.Get_Item(b);
      std::string ranges;
      for (std::int32_t r = 0; r < block.Ranges().Count(); ++r) {
        const TExcelRange& x = block.Ranges().Item(r);
        ranges += std::to_string(x.FirstRow) + "," + std::to_string(x.FirstCol) + ":" +
                  std::to_string(x.LastRow) + "," + std::to_string(x.LastCol) + " ";
      }
      for (const auto& rule : block.Rules) {
        // The formulas are taken as text and the format by its DXF index, so a package round trip
        // must also keep the order of the DXF list. The flags follow their numbers without a gap:
        // rank 10, not bottom, in percent, reads "top 1001".
        std::string line = std::to_string(s) + " [" + ranges + "] kind " +
                           std::to_string(static_cast<int>(rule->RuleType)) + " op " +
                           std::to_string(static_cast<int>(rule->Operator)) + " prio " +
                           std::to_string(rule->Priority) + " stop " + std::to_string(rule->StopIfTrue) +
                           " dxf " + std::to_string(rule->DxfId) + " f1 " + N8(rule->Formula1Text(&xls)) +
                           " f2 " + N8(rule->Formula2Text(&xls)) + " top " + std::to_string(rule->Rank) +
                           std::to_string(rule->Bottom) + std::to_string(rule->Percent) + " avg " +
                           std::to_string(rule->BelowAverage) + std::to_string(rule->EqualAverage) +
                           std::to_string(rule->StdDevCount) + " period " +
                           std::to_string(static_cast<int>(rule->TimePeriod));
        // Scale, bar and icon details are added only when the rule has them, so a rule that loses
        // its part gets a shorter line and fails the comparison. Of a scale's colours only the
        // number is written.
        if (rule->ColorScale) {
          line += " scale " + CfvoLine(xls, *rule->ColorScale->ValuesAndColors->Values) + " colours " +
                  std::to_string(rule->ColorScale->ValuesAndColors->Colors->Get_Count());
        }
        if (rule->DataBar) {
          // The last field tells only whether positive and negative bars share one fill colour;
          // the colours themselves are not in the line.
          const TConditionalFormatDefDataBarDXF& bar = *rule->DataBar;
          line += " bar " + CfvoLine(xls, *bar.Values) + std::to_string(bar.MinLength) + "-" +
                  std::to_string(bar.MaxLength) + " axis " +
                  std::to_string(static_cast<int>(bar.AxisPosition)) + " border " +
                  std::to_string(bar.Border) + " fill " +
                  std::to_string(bar.Colors->FillColor == bar.Colors->NegativeFillColor);
        }
        if (rule->IconSet) {
          line += " icons " + std::to_string(static_cast<int>(rule->IconSet->IconSet)) + " " +
                  CfvoLine(xls, *rule->IconSet->Values) + " custom";
          // Custom icons are written as set and index pairs in their order, since each belongs to
          // the threshold at the same place.
          for (const auto& icon : rule->IconSet->CustomIcons)
            line +=
                " " + std::to_string(static_cast<int>(icon.IconSet)) + "/" + std::to_string(icon.IconIndex);
        }
        lines.push_back(line);
      }
    }
  }
  return lines;
}

// Returns the unpacked text of one part of a saved package. The part is given by its path in the
// zip, so it serves for xl/styles.xml as well as for sheets.
std::string SheetXml(const Bytes& package, const char16_t* part) {
  rtl::TMemoryStream ms;
  ms.Write(package.data(), static_cast<std::int32_t>(package.size()));
  // Writing leaves the stream at its end; the zip reader has to start from the beginning.
  ms.SetPosition(0);
  TZippyReader zip;
  zip.Open(ms, false);
  std::unique_ptr<rtl::TStream> s = zip.GetFile(part);
  // The string is sized from the unpacked stream first, so Read can fill it in one go.
  std::string text(static_cast<std::size_t>(s->GetSize()), '\0');
  s->Read(text.data(), static_cast<std::int32_t>(text.size()));
  return text;
}

// Expected totals over all sheets of one package, in size_t so that they compare directly with
// vector sizes.
struct TPackageCounts {
  const char* File;
  std::size_t Blocks;
  std::size_t Rules;
};

// Needed beside the rule lines, which name ranges but not block numbers: a block without rules
// would have no line at all.
std::size_t Blocks(TXlsFile& xls) {
  std::size_t n = 0;
  for (std::int32_t s = 0; s < xls.Get_SheetCount(); ++s)
    n += static_cast<std::size_t>(xls.Workbook().Sheets().Get_Item(s)->ConditionalFormatList->Get_Count());
  return n;
}

TEST(CfXlsxFiles, SharedPackagesReadAndSurviveAPackageRoundTrip) {
  // The first package has 18 + 2 = 20 blocks and 21 rules, so one of its blocks holds two rules.
  const TPackageCounts cases[] = {
      // 18 base formats; the 2010 block adds two formats of its own (Q2:Q17, U2:U17) and merges the bar.
      {"NewStyleConditionalFormattings.xlsx", 20, 21},
      {"WithConditionalFormatting.xlsx", 3, 5},
      {"Themes2.xlsx", 3, 5},
  };
  for (const TPackageCounts& c : cases) {
    SCOPED_TRACE(c.File);
    const auto path = xlstest::kFolder / c.File;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared testdata not present";
    TXlsFile xls;
    xls.Open(U16(path));
    // Read before the save and checked against fixed counts, so that rules lost on the first
    // reading cannot pass as an unchanged round trip.
    const std::vector<std::string> before = XlsxRuleLines(xls);
    EXPECT_EQ(Blocks(xls), c.Blocks);
    EXPECT_EQ(before.size(), c.Rules);
    for (std::int32_t s = 0; s < xls.Get_SheetCount(); ++s) {
      const TSheet& sheet = *xls.Workbook().Sheets().Get_Item(s);
      // A sheet without kept package parts has nothing to look at.
      if (sheet.XlsxKeep == nullptr) continue;
      // The conditional formats must not also be held as kept package content. With this slot
      // empty, the rules found in the saved package have to come from the list the test compares.
      EXPECT_EQ(sheet.XlsxKeep->Slot(TXlsxSheetSlot::ConditionalFormatting), nullptr);
    }
    const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
    TXlsFile again;
    auto in = MemoryStream(saved);
    again.Open(*in);
    EXPECT_EQ(XlsxRuleLines(again), before);
  }
}

TEST(CfXlsxFiles, TheSavedBarNamesIts2010RuleAndTheBlocksKeepTheirPlace) {
  const auto path = xlstest::kFolder / "NewStyleConditionalFormattings.xlsx";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared testdata not present";
  TXlsFile xls;
  xls.Open(U16(path));
  const std::string xml = SheetXml(SaveToBytes(xls, TFileFormats::Xlsx), u"xl/worksheets/sheet1.xml");
  // A bar of the base block carries an id in its extension, and the 2010 rule with the rest of its
  // settings repeats it. The group takes the id with its braces, ready to be looked for as the
  // attribute value.
  const std::regex baseId("<x14:id>(\\{[0-9A-F-]+\\})</x14:id>");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xml, m, baseId)) << xml;
  // If the two ids differed, a reader could not join the halves and would see a plain bar.
  EXPECT_NE(xml.find("<x14:cfRule type=\"dataBar\" id=\"" + m[1].str() + "\">"), std::string::npos) << xml;
  // Base formats before the page margins, the 2010 block in the extension list after the page setup.
  const std::size_t base = xml.find("<conditionalFormatting sqref=\"C2:C17\">");
  // The schema of a worksheet fixes the order of its child elements, so the positions are compared
  // and not only the presence of the elements.
  const std::size_t margins = xml.find("<pageMargins");
  const std::size_t ext = xml.find("uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"");
  ASSERT_NE(base, std::string::npos);
  EXPECT_LT(base, margins);
  EXPECT_LT(margins, ext);
  EXPECT_NE(xml.find("<x14:cfIcon iconSet=\""), std::string::npos);
}

// A package saved as a binary file: classic rules in CF records, bars, scales and icons in CF12.
TEST(CfXlsxFiles, APackageSavedAsBinaryKeepsWhatCF12CanHold) {
  const auto path = xlstest::kFolder / "NewStyleConditionalFormattings.xlsx";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared testdata not present";
  TXlsFile xls;
  xls.Open(U16(path));
  xls.Set_ActiveSheet(1);
  // Held in the public form from before the save; the copies taken from this list further down are
  // adjusted to what the binary format can give back.
  std::vector<TConditionalFormat> before;
  for (std::int32_t i = 1; i <= xls.Get_ConditionalFormatCount(); ++i)
    before.push_back(xls.GetConditionalFormat(i));
  const Bytes saved = SaveToBytes(xls, TFileFormats::Xls);
  TXlsFile again;
  auto in = MemoryStream(saved);
  again.Open(*in);
  again.Set_ActiveSheet(1);
  // Blocks are paired by position below, so their number has to match first.
  ASSERT_EQ(again.Get_ConditionalFormatCount(), static_cast<std::int32_t>(before.size()));
  std::size_t rules = 0;
  for (std::int32_t i = 1; i <= again.Get_ConditionalFormatCount(); ++i) {
    // A block of classic and CF12 rules comes back with its classic rules first: compared by priority.
    TConditionalFormat read = again.GetConditionalFormat(i);
    TConditionalFormat expected = before[static_cast<std::size_t>(i - 1)];
    // The rules of a block have different ranks in the sheet, so ordering both sides by priority
    // pairs each rule with its own counterpart.
    const auto byPriority = [](const TConditionalFormatRulePtr& a, const TConditionalFormatRulePtr& b) {
      return a->Get_Priority() < b->Get_Priority();
    };
    std::sort(read.Rules.begin(), read.Rules.end(), byPriority);
    std::sort(expected.Rules.begin(), expected.Rules.end(), byPriority);
    rules += read.Rules.size();
    ASSERT_EQ(read.Rules.size(), expected.Rules.size());
    ASSERT_EQ(read.Ranges.size(), expected.Ranges.size());
    // The block's first range decides which exceptions apply, so there has to be one.
    ASSERT_FALSE(expected.Ranges.empty());
    const TXlsCellRange& r = expected.Ranges[0];
    EXPECT_TRUE(read.Ranges[0].Top == r.Top && read.Ranges[0].Left == r.Left &&
                read.Ranges[0].Bottom == r.Bottom && read.Ranges[0].Right == r.Right);
    // A failure below names the block by its column number, for example 5 for column E.
    SCOPED_TRACE(r.Left);
    for (std::size_t k = 0; k < read.Rules.size(); ++k) {
      // This still shares the rule object with the expected list. Each branch that changes it
      // makes a clone first, so the list itself stays as it was read.
      TConditionalFormatRulePtr want = expected.Rules[k];
      if (r.Left == 5 && r.Top == 2) {
        // E2:E17: CF12 holds no automatic minimum or maximum.
        want = want->Clone();
        auto* bar = dynamic_cast<TConditionalDataBarRule*>(want.get());
        ASSERT_NE(bar, nullptr);
        // Makes sure the package really had an automatic minimum; otherwise the replacement below
        // would test nothing.
        EXPECT_EQ(bar->Get_FormatDef().MinValue->CfvoType, TCfvoType::AutoMin);
        // The automatic ends are expected back as the plain minimum and maximum, with the rest of
        // the bar unchanged.
        bar->Get_FormatDef().MinValue = TConditionalFormatValueObject::Create(false, TCfvoType::Min, u"");
        bar->Get_FormatDef().MaxValue = TConditionalFormatValueObject::Create(false, TCfvoType::Max, u"");
      }
      if (r.Left == 21) {
        // U2:U17: custom icons become the icons of the set.
        auto* icons = dynamic_cast<TConditionalIconSetRule*>(read.Rules[k].get());
        ASSERT_NE(icons, nullptr);
        EXPECT_TRUE(icons->Get_FormatDef().CustomIcons.empty());
        // The whole-rule comparison is skipped here, since the custom icons cannot match. Only the
        // rule's kind and its empty custom list are checked.
        continue;
      }
      if (auto* scale = dynamic_cast<TConditionalColorScaleRule*>(want.get())) {
        // A colour scale's CF12 threshold has no greater-or-equal flag: it reads as not set.
        want = want->Clone();
        // The cast is repeated because the first pointer leads to the rule in the expected list;
        // the flags must be cleared on the clone.
        scale = dynamic_cast<TConditionalColorScaleRule*>(want.get());
        TConditionalFormatValueList& values = *scale->Get_FormatDef().ValuesAndColors->Values;
        for (std::int32_t v = 0; v < values.Get_Count(); ++v) values.Get_Item(v).GreaterOrEqual = false;
      }
      EXPECT_TRUE(read.Rules[k]->Equals(want.get())) << i << " " << k;
    }
  }
  // The same 21 rules the package test counts in this file, so none may be lost or doubled on the
  // way through the binary format.
  EXPECT_EQ(rules, 21u);
}

// Rule formats that name the built-in scientific and accounting numbers by id alone, as a binary
// file's DXF record does with its number-format property and no text: A1:A3 takes 11, B1:B3 41 and
// C1:C3 43, each with a cell-is rule.
struct TBuiltInCode {
  std::int32_t Id;
  const char* Code;
};
// The order is relied on: entry i belongs to column i + 1 in the book, in the checks and in the
// lines expected from openpyxl.
constexpr TBuiltInCode kBuiltInCodes[] = {
    {11, "0.00E+00"},
    {41, R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))"},
    {43, R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))"},
};

std::unique_ptr<TDXFRecord> DxfOfBuiltInNumber(std::int32_t id) {
  // The record's future header, flags and reserved word, one property, then ifmt (0x29) of 6 bytes.
  std::vector<std::uint8_t> body(18, 0);
  // The count of properties, low byte first, sits in the last two of the 18 bytes, so this sets it
  // to 1.
  body[16] = 1;
  // Three little-endian words: the property's type, its size, and the id. The size of 6 counts all
  // three. For id 43 the bytes are 41, 0, 6, 0, 43, 0, and the whole body is 24 bytes long.
  for (const std::int32_t word : {0x29, 6, id}) {
    body.push_back(static_cast<std::uint8_t>(word));
    body.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  return std::make_unique<TDXFRecord>(kDXFRecordId, body);
}

// Adds the rules through the public interface, then gives the stored ones their formats by hand.
// The public format carries a number format as text, so a format that names only an id has to be
// set in the list directly.
void BookWithBuiltInRuleNumbers(TXlsFile& xls) {
  xls.NewFile(1);
  // The accounting texts follow the workbook's FORMAT records; the scientific one is fixed.
  for (const TBuiltInCode& c : kBuiltInCodes) {
    // Id 11 is left out because its text does not depend on a FORMAT record; 41 and 43 get one
    // with the text expected later.
    if (c.Id != 11)
      xls.Workbook().Globals().Get_Formats().SetBucket(
          std::make_unique<TFormatRecord>(rtl::Utf8ToUtf16(c.Code), c.Id, false, u""));
  }
  TConditionalFormatDXFList& list = *xls.Workbook().Sheets().Get_Item(0)->ConditionalFormatList;
  for (std::int32_t col = 1; col <= 3; ++col) {
    // Each column gets 1234.5, 2469 and 3703.5, so "greater than 2000" holds for the second and
    // third row.
    for (std::int32_t row = 1; row <= 3; ++row) xls.SetCellValue(1, row, col, row * 1234.5, -1);
    xls.AddConditionalFormat(TConditionalFormat::Create(
        {cftest::Range(1, col, 3, col)},
        {TConditionalCellIsRule::Create(col, false, TConditionType::GreaterThan, u"=2000")}, false));
    TDXFRecordList& dxfs = xls.Workbook().Globals().Get_DXFs();
    dxfs.Add(DxfOfBuiltInNumber(kBuiltInCodes[col - 1].Id));
    // The block just added for this column is at col - 1, and the record just added is the last of
    // the DXF list, so its index is the count less one. Both additions must come before this line.
    list.Get_Item(col - 1).Rules.at(0)->DxfId = dxfs.Get_Count() - 1;
  }
}

TEST(CfXlsxFiles, RuleFormatsNamingABuiltInNumberWriteItsCode) {
  TXlsFile xls;
  BookWithBuiltInRuleNumbers(xls);
  const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
  std::string styles = SheetXml(saved, u"xl/styles.xml");
  // Everything before the DXF list is cut off, so a number format listed for ordinary cells
  // elsewhere in the styles part cannot satisfy the search.
  const std::size_t dxfs = styles.find("<dxfs");
  ASSERT_NE(dxfs, std::string::npos);
  // The accounting codes contain quoted text, which is escaped inside an attribute. Undoing that
  // lets the codes be searched for as they stand in the table.
  styles = std::regex_replace(styles.substr(dxfs), std::regex("&quot;"), "\"");
  TXlsFile again;
  auto in = MemoryStream(saved);
  again.Open(*in);
  again.Set_ActiveSheet(1);
  ASSERT_EQ(again.Get_ConditionalFormatCount(), 3);
  for (std::int32_t i = 1; i <= 3; ++i) {
    const TBuiltInCode& want = kBuiltInCodes[i - 1];
    SCOPED_TRACE(want.Id);
    // Id and code have to be in the same element; the id alone, as the rule's record had it, is
    // not enough.
    EXPECT_NE(styles.find("<numFmt numFmtId=\"" + std::to_string(want.Id) + "\" formatCode=\"" + want.Code +
                          "\" />"),
              std::string::npos)
        << styles;
    const TConditionalFormat cf = again.GetConditionalFormat(i);
    ASSERT_EQ(cf.Rules.size(), 1u);
    const auto* rule = dynamic_cast<const TConditionalCellIsRule*>(cf.Rules[0].get());
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(rule->Get_FormatDef().ApplyNumberFormat);
    // After reading, the id has become a text format on the rule, equal to the code that was
    // written.
    EXPECT_EQ(N8(rule->Get_FormatDef().NumberFormat), want.Code);
  }
}

// openpyxl, which refuses a whole package over a numFmt without its code, reads each rule's.
constexpr const char* kBuiltInCodesReader = R"py(
try:
    import openpyxl
except ImportError:
    open('skip.txt', 'w').write('openpyxl')
else:
    lines = []
    for cf in openpyxl.load_workbook('codes.xlsx').active.conditional_formatting:
        for r in cf.rules:
            lines.append('%s %d %s' % (cf.sqref, r.dxf.numFmt.numFmtId, r.dxf.numFmt.formatCode))
    open('codes.txt', 'w').write('\n'.join(sorted(lines)) + '\n')
)py";

void ProduceBuiltInCodes(const std::filesystem::path& dir) {
  TXlsFile xls;
  BookWithBuiltInRuleNumbers(xls);
  WriteFile(dir / "codes.xlsx", SaveToBytes(xls, TFileFormats::Xlsx));
}

// The name has to be the one the test below passes to ReaderBatch.
const apitest::TReaderBatchProducer kBuiltInCodesProducer("condfmt-xlsx-builtin-codes", kBuiltInCodesReader,
                                                          ProduceBuiltInCodes);

TEST(CfXlsxFiles, OpenpyxlReadsTheCodeOfRuleFormatsNamingABuiltInNumber) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("condfmt-xlsx-builtin-codes");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"));
  if (std::filesystem::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "openpyxl is missing";
  const std::vector<std::string> lines = ReadLines(batch.Dir / "codes.txt");
  // The lines are built from the same table as the book, for example "A1:A3 11 0.00E+00". The
  // script sorts its output, and the ranges are already in that order.
  std::vector<std::string> expected;
  const char* ranges[] = {"A1:A3", "B1:B3", "C1:C3"};
  for (std::size_t i = 0; i < 3; ++i)
    expected.push_back(std::string(ranges[i]) + " " + std::to_string(kBuiltInCodes[i].Id) + " " +
                       kBuiltInCodes[i].Code);
  EXPECT_EQ(lines, expected);
}

// Our copies converted by LibreOffice and read by openpyxl; xmllint checks each saved sheet part.
void ProducePackageCopies(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "orig");
  std::filesystem::create_directories(dir / "copy");
  std::filesystem::create_directories(dir / "xls");
  // The list ends with a binary file, so the batch also covers a package made from a workbook that
  // was never one. The package with bars and icons comes first.
  for (const char* file : {"NewStyleConditionalFormattings.xlsx", "WithConditionalFormatting.xlsx",
                           "Themes2.xlsx", "WithConditionalFormatting.xls"}) {
    const auto path = xlstest::kFolder / file;
    // Stops at the first absent file. The test checks for the first name of the list before it
    // uses the batch.
    if (!std::filesystem::exists(path)) return;
    std::filesystem::copy_file(path, dir / "orig" / file, std::filesystem::copy_options::overwrite_existing);
    TXlsFile xls;
    xls.Open(U16(path));
    const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
    std::string name = file;
    // The binary file's package is called WithConditionalFormatting.xlsx, and the script opens it
    // under that name to set it against LibreOffice's own conversion.
    if (name.ends_with(".xls")) name += "x";
    WriteFile(dir / "copy" / name, saved);
    // This package is also saved as a binary file, to see which of its rules LibreOffice finds in
    // the classic records.
    if (std::string(file) == "NewStyleConditionalFormattings.xlsx") {
      WriteFile(dir / "xls" / "NewStyle.xls", SaveToBytes(xls, TFileFormats::Xls));
    }
  }
}

// Writes up to four kinds of line: a message for each sheet part that xmllint finds badly formed,
// a count and comparison for each package with an original, the comparison of our conversion of
// the binary file with LibreOffice's, and the classic rules of three chosen ranges. Rules are
// sorted before comparing, so their order does not matter.
constexpr const char* kPackageCopiesReader = R"py(
import os, subprocess, zipfile
try:
    import openpyxl
except ImportError:
    open('skip.txt', 'w').write('openpyxl')
else:
    def rules_of(path):
        rules = []
        for ws in openpyxl.load_workbook(path).worksheets:
            for cf in ws.conditional_formatting:
                for r in cf.rules:
                    rules.append('%s|%s|%s|%s|%s' % (ws.title, cf.sqref, r.type, r.operator, r.formula))
        return sorted(rules)
    out = open('rules.txt', 'w')
    for name in sorted(os.listdir('copy')):
        z = zipfile.ZipFile(os.path.join('copy', name))
        for part in z.namelist():
            if part.startswith('xl/worksheets/') and part.endswith('.xml'):
                p = subprocess.run(['xmllint', '--noout', '-'], input=z.read(part), capture_output=True)
                if p.returncode != 0:
                    out.write('xmllint %s %s %s\n' % (name, part, p.stderr.decode()[:200]))
        if name.endswith('.xlsx') and os.path.exists(os.path.join('orig', name)):
            a, b = rules_of(os.path.join('orig', name)), rules_of(os.path.join('copy', name))
            out.write('%s %d %s\n' % (name, len(b), a == b))
    # The binary file's rules as LibreOffice converts it, beside our package of it.
    target = 'lo-WithConditionalFormatting.xlsx'
    if not convert(os.path.join('orig', 'WithConditionalFormatting.xls'), target, 'Calc MS Excel 2007 XML'):
        open('skip.txt', 'w').write('soffice')
        raise SystemExit
    strip = lambda rules: sorted(r for r in rules)
    ours = rules_of(os.path.join('copy', 'WithConditionalFormatting.xlsx'))
    theirs = rules_of(target)
    out.write('xls->xlsx %d %s\n' % (len(ours), strip(ours) == strip(theirs)))
    if strip(ours) != strip(theirs):
        out.write('ours %s\ntheirs %s\n' % (ours, theirs))
    target = 'lo-NewStyle.xlsx'
    convert(os.path.join('xls', 'NewStyle.xls'), target, 'Calc MS Excel 2007 XML')
    for r in rules_of(target):
        if r.split('|')[1] in ('C2:C17', 'D2:D17', 'T2:T17') and r.split('|')[2] != 'iconSet':
            out.write('classic %s\n' % r)
)py";

const apitest::TReaderBatchProducer kPackageCopiesProducer("condfmt-xlsx-copies", kPackageCopiesReader,
                                                           ProducePackageCopies);

TEST(CfXlsxFiles, OutsideReadersSeeTheSameRulesInOurPackages) {
  // Only the first file of the producer's list is looked for here; without it there would be no
  // copies for the script to read.
  if (!std::filesystem::exists(xlstest::kFolder / "NewStyleConditionalFormattings.xlsx"))
    GTEST_SKIP() << "shared testdata not present";
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("condfmt-xlsx-copies");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"));
  if (std::filesystem::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "an outside reader is missing";
  const std::vector<std::string> lines = ReadLines(batch.Dir / "rules.txt");
  // The expected list has no xmllint line, so one badly formed sheet part fails the test. openpyxl
  // counts 19 rules where this engine has 21, as it does not list the two formats that only the
  // 2010 block holds. The classic lines show that the rules beside the icon sets on C, D and T
  // reach LibreOffice with their formulas unchanged.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "NewStyleConditionalFormattings.xlsx 19 True",
                       "Themes2.xlsx 5 True",
                       "WithConditionalFormatting.xlsx 5 True",
                       "xls->xlsx 5 True",
                       "classic CF|C2:C17|cellIs|greaterThan|['0']",
                       "classic CF|D2:D17|cellIs|between|['10', '30']",
                       "classic CF|T2:T17|expression|None|['MOD(ROW($T2),2)=1']",
                   }));
}

}  // namespace
