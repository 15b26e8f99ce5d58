// A binary file of another writer may call an add-in, or refer to a sheet, through link entries it
// never wrote: no SUPBOOK, EXTERNSHEET or EXTERNNAME stands behind the tokens. Such a workbook opens,
// and saves in both formats with error values where the links are missing, and the save says so.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/named_range.h"
#include "engine/core/object_records.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/left_out_reports.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/hand_made_workbook.h"

namespace {

using namespace tabulon;
using xlstest::H;

using TRecord = std::pair<std::uint16_t, apitest::Bytes>;

TRecord Number(std::uint16_t row, std::uint16_t col, const char* value) {
  return {0x0203, xlstest::CellBody(row, col, 15, H(value))};
}

// A FORMULA record whose stored result is #N/A.
TRecord Formula(std::uint16_t row, std::uint16_t col, const char* tokens) {
  apitest::Bytes body = xlstest::CellBody(row, col, 15, H("02002a000000ffff 0000 00000000"));
  const apitest::Bytes rgce = H(tokens);
  body.push_back(static_cast<std::uint8_t>(rgce.size()));
  body.push_back(0);
  body.insert(body.end(), rgce.begin(), rgce.end());
  return {0x0006, body};
}

// Sheet1 has numbers in A1:A3, B1:B3 and F1. The add-in EDATE is reached through entry 0 and its
// name 1, and Sheet1!A1 through entry 0, neither of which the file holds: E1 =EDATE($F$1,3),
// E2 =Sheet1!A1, the rule AND($A1>=EDATE($F$1,3),$B1>0) over D1:D3 (its CF record as a spreadsheet
// program wrote it), the validation EDATE($F$1,3)>0 over G1:G3 and the name Due =EDATE(3).
apitest::Bytes UndefinedLinksBook() {
  const xlstest::TRecords sheet = {
      {0x0809, H("00061000fe1ccd07c940000006010000")},
      {0x0200, H("00000000 03000000 0000 0700 0000")},
      Number(0, 0, "0000000000f9e540"),
      Number(0, 1, "000000000000f03f"),
      Formula(0, 4, "39 0000 0100 0000 24 0000 0500 1e 0300 42 03 ff00"),
      Number(0, 5, "0000000080ece540"),
      Number(1, 0, "000000008005e640"),
      Number(1, 1, "0000000000000000"),
      Formula(1, 4, "3a 0000 0000 00c0"),
      Number(2, 0, "000000000012e640"),
      Number(2, 1, "0000000000000040"),
      {0x023E, H("b60600000000400000000000000000000000")},
      {0x01B0, H("0100 0100 0000 0200 0300 0300 0100 0000 0200 0300 0300")},
      {0x01B1, H("02 00 2600 0000 ffff3820 0000 00043c05"
                 "6c 0000 0080 39 0000 0100 0000 24 0000 0500 1e 0300 62 03 ff00 0c"
                 "6c 0000 0180 1e 0000 0d 42 02 2400")},
      {0x01B2, H("0000 00000000 00000000 ffffffff 01000000")},
      {0x01BE, H("07010c00 01000000 01000000 01000000 01000000"
                 "1700 0000 39 0000 0100 0000 24 0000 0500 1e 0300 42 03 ff00 1e 0000 0d 0000 0000"
                 "0100 0000 0200 0600 0600")},
      {0x000A, {}},
  };
  const TRecord due = {
      0x0018, H("0000 00 03 0e00 0000 0000 00000000 00 447565 39 0000 0100 0000 1e 0300 42 02 ff00")};
  return xlstest::SmallWorkbook({{"Sheet1", sheet}}, {due});
}

std::string RangeText(const TXlsCellRange& r) {
  const auto cell = [](std::int32_t row, std::int32_t col) {
    return rtl::Utf16ToUtf8(TCellAddress::EncodeColumn(col)) + std::to_string(row);
  };
  return cell(r.Top, r.Left) + ":" + cell(r.Bottom, r.Right);
}

// "<where> <formula>" for the rule, the validation, E1, E2 and the name, in that order.
std::vector<std::string> Formulas(TXlsFile& xls) {
  std::vector<std::string> lines;
  xls.Set_ActiveSheet(1);
  for (std::int32_t i = 1; i <= xls.Get_ConditionalFormatCount(); ++i) {
    const TConditionalFormat format = xls.GetConditionalFormat(i);
    for (const TConditionalFormatRulePtr& rule : format.Rules) {
      const auto* expression = dynamic_cast<const TConditionalExpressionRule*>(rule.get());
      for (const TXlsCellRange& r : format.Ranges)
        lines.push_back(RangeText(r) + " " +
                        (expression != nullptr ? rtl::Utf16ToUtf8(expression->Formula) : "?"));
    }
  }
  for (std::int32_t i = 1; i <= xls.Get_DataValidationCount(); ++i)
    for (const TXlsCellRange& r : xls.GetDataValidationRanges(i))
      lines.push_back(RangeText(r) + " " + rtl::Utf16ToUtf8(xls.GetDataValidationInfo(i).FirstFormula));
  for (const std::int32_t row : {1, 2}) {
    std::int32_t xf = 0;
    const TCellValue value = xls.GetCellValue(row, 5, xf);
    lines.push_back("E" + std::to_string(row) + " " +
                    (value.IsFormula() ? rtl::Utf16ToUtf8(value.AsFormula().Text) : "no formula"));
  }
  for (std::int32_t i = 1; i <= xls.Get_NamedRangeCount(); ++i) {
    const TXlsNamedRange name = xls.GetNamedRange(i);
    lines.push_back(rtl::Utf16ToUtf8(name.Name) + " " + rtl::Utf16ToUtf8(name.RangeFormula));
  }
  return lines;
}

// The workbook as opened and after a binary save: each missing link is an error value, the calls
// through one calls of that error.
const std::vector<std::string> kAsOpened = {"D1:D3 =AND($A1>=#N/A($F$1,3),$B1>0)", "G1:G3 =#N/A($F$1,3)>0",
                                            "E1 =#N/A($F$1,3)", "E2 =#REF!A1", "Due #N/A(3)"};
// After a package save, which has no text for a call of an error: the call is the error.
const std::vector<std::string> kFromPackage = {"D1:D3 =AND($A1>=#N/A,$B1>0)", "G1:G3 =#N/A>0", "E1 =#N/A",
                                               "E2 =#REF!A1", "Due #N/A"};
const std::vector<std::u16string> kPackageLosses = {u"parts of defined names", u"parts of cell formulas",
                                                    u"parts of conditional format formulas",
                                                    u"parts of data validation formulas"};

TEST(XlsFileUndefinedLinks, APackageSaveWritesTheMissingLinksAsErrorsAndSaysSo) {
  TXlsFile xls(true);
  xls.Open(*apitest::MemoryStream(UndefinedLinksBook()));
  EXPECT_EQ(Formulas(xls), kAsOpened);
  apitest::Bytes package;
  EXPECT_EQ(apitest::LeftOutKinds([&] { package = apitest::SaveToBytes(xls, TFileFormats::Xlsx); }),
            kPackageLosses);
  TXlsFile again(true);
  again.Open(*apitest::MemoryStream(package));
  EXPECT_EQ(Formulas(again), kFromPackage);
}

// The binary save writes the rule's and the validation's calls as error values, as it always did,
// and its copy saves as a package like the file it came from.
TEST(XlsFileUndefinedLinks, ABinarySaveStillWritesItsErrorValuesAndItsCopySavesAsAPackage) {
  TXlsFile xls(true);
  xls.Open(*apitest::MemoryStream(UndefinedLinksBook()));
  apitest::Bytes binary;
  EXPECT_EQ(apitest::LeftOutKinds([&] { binary = apitest::SaveToBytes(xls, TFileFormats::Xls); }),
            (std::vector<std::u16string>{u"parts of data validation formulas",
                                         u"parts of conditional format formulas"}));
  TXlsFile copy(true);
  copy.Open(*apitest::MemoryStream(binary));
  EXPECT_EQ(Formulas(copy), kAsOpened);
  apitest::Bytes package;
  EXPECT_EQ(apitest::LeftOutKinds([&] { package = apitest::SaveToBytes(copy, TFileFormats::Xlsx); }),
            kPackageLosses);
  TXlsFile again(true);
  again.Open(*apitest::MemoryStream(package));
  EXPECT_EQ(Formulas(again), kFromPackage);
}

// The same lines as openpyxl reads the package (formulas without their equal sign).
constexpr const char* kLinksReader = R"py(
wb = shared_load('openpyxl', 'links.xlsx')
ws = wb['Sheet1']
lines = []
for cf in ws.conditional_formatting:
    for r in cf.rules:
        lines.append('%s %s' % (cf.sqref, ';'.join(r.formula)))
for dv in ws.data_validations.dataValidation:
    lines.append('%s %s' % (dv.sqref, dv.formula1))
for cell in ('E1', 'E2'):
    lines.append('%s %s' % (cell, ws[cell].value))
names = wb.defined_names
for name in (names.definedName if hasattr(names, 'definedName') else names.values()):
    lines.append('%s %s' % (name.name, name.attr_text))
open('formulas.txt', 'w').write('\n'.join(lines) + '\n')
)py";

const apitest::TReaderBatchProducer kLinksProducer(
    "undefined-links", kLinksReader, [](const std::filesystem::path& dir) {
      TXlsFile xls(true);
      xls.Open(*apitest::MemoryStream(UndefinedLinksBook()));
      apitest::WriteFile(dir / "links.xlsx", apitest::SaveToBytes(xls, TFileFormats::Xlsx));
    });

TEST(XlsFileUndefinedLinks, OpenpyxlReadsTheErrorValuesOfThePackage) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("undefined-links");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  if (std::filesystem::exists(batch.Dir / "reader.err")) {
    std::ifstream err(batch.Dir / "reader.err");
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    if (text.find("No module named 'openpyxl'") != std::string::npos) GTEST_SKIP() << "openpyxl is missing";
    FAIL() << text;
  }
  EXPECT_EQ(apitest::ReadLines(batch.Dir / "formulas.txt"),
            (std::vector<std::string>{"D1:D3 AND($A1>=#N/A,$B1>0)", "G1:G3 #N/A>0", "E1 =#N/A", "E2 =#REF!A1",
                                      "Due #N/A"}));
}

}  // namespace
