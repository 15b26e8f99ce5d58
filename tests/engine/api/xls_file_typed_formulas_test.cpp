// Typed formulas of every kind saved as .xls: LibreOffice converts the file to .xlsx and python3-
// openpyxl reads the same formula texts there; python3-xlrd reads our cached results in the .xls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/api/xls_file.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/name_record.h"
#include "engine/model/name_record_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

struct TTypedCase {
  // Typed into column D of the first sheet; braces make an array formula.
  const char16_t* Text;
  // The result as the readers print it: a number, s:text, b:0/1 or e:code.
  const char* Result;
  // LibreOffice's own spelling of the same formula in its .xlsx, where it has one.
  const char* LibreOfficeText = nullptr;
};

const TTypedCase kTypedCases[] = {
    {u"=1+2*3-4/2", "5"},
    {u"=2^3&\"x\"", "s:8x"},
    {u"=-A1+A2%", "-0.98"},
    {u"=A1<>A2", "b:1"},
    {u"=IF(A1>0,\"pos\",\"neg\")", "s:pos"},
    {u"=CHOOSE(2,A1,A2,A3)", "2"},
    // LibreOffice writes a cell on a span of sheets as a one-cell area.
    {u"=SUM(Data:Sheet3!A1)", "111", "=SUM(Data:Sheet3!A1:A1)"},
    {u"='My Sheet'!A1*2", "20"},
    {u"=Rates+SUM(Span)", "16"},
    {u"=IFERROR(1/0,\"none\")", "s:none"},
    {u"=UPPER(B1)&\" \"&LEN(B1)", "s:ALPHA 5"},
    {u"{=SUM(A1:A3*2)}", "12"},
    {u"=SUM({1,2;3,4})", "10"},
    {u"=Sheet3!A1/0", "e:7"},
};

// Per formula cell of column D: the row, openpyxl's text of LibreOffice's .xlsx and xlrd's value
// of our .xls.
constexpr char kTypedReaders[] = R"(import os
try:
    import xlrd
    s = xlrd.open_workbook('typed.xls').sheet_by_index(0)
    with open('xlrd.txt', 'w', encoding='utf-8') as out:
        for r in range(s.nrows):
            c = s.cell(r, 3)
            if c.ctype == 2:
                v = '%.15g' % c.value
            elif c.ctype == 1:
                v = 's:' + c.value
            elif c.ctype == 4:
                v = 'b:%d' % c.value
            elif c.ctype == 5:
                v = 'e:%d' % c.value
            else:
                v = 'other'
            print(r + 1, v, sep='\t', file=out)
except ImportError:
    pass
try:
    import openpyxl
    if convert('typed.xls', 'converted.xlsx', 'Calc MS Excel 2007 XML'):
        s = openpyxl.load_workbook('converted.xlsx').worksheets[0]
        with open('openpyxl.txt', 'w', encoding='utf-8') as out:
            for r in range(1, s.max_row + 1):
                v = s.cell(r, 4).value
                v = getattr(v, 'text', v)
                print(r, v, sep='\t', file=out)
except ImportError:
    pass
)";

// Data!A1:A3 1, 2, 3 and B1 "alpha"; 'My Sheet'!A1 10; Sheet3!A1 100; Rates and Span are names.
void FillTypedBook(TXlsFile& xls) {
  xls.NewFile(3);
  xls.Set_ActiveSheet(2);
  xls.Set_SheetName(u"My Sheet");
  xls.SetCellValue(1, 1, 10.0, -1);
  xls.Set_ActiveSheet(3);
  xls.SetCellValue(1, 1, 100.0, -1);
  xls.Set_ActiveSheet(1);
  xls.Set_SheetName(u"Data");
  for (std::int32_t r = 1; r <= 3; ++r) xls.SetCellValue(r, 1, static_cast<double>(r), -1);
  xls.SetCellValue(1, 2, u"alpha", -1);
  apitest::AddName(xls, u"Rates", u"='My Sheet'!$A$1");
  apitest::AddName(xls, u"Span", u"=Data!$A$1:$A$3");
  std::int32_t row = 0;
  for (const TTypedCase& c : kTypedCases) xls.SetCellFromString(++row, 4, c.Text);
  xls.Recalc(true);
}

void ProduceTypedFormulas(const fs::path& dir) {
  rtl::FormatSettingsScope culture{apitest::EnUs()};
  TXlsFile xls;
  FillTypedBook(xls);
  xls.Save(rtl::Utf8ToUtf16((dir / "typed.xls").string()));
}

const apitest::TReaderBatchProducer kTypedFormulasProducer("formulas", kTypedReaders, ProduceTypedFormulas);

std::map<int, std::string> ReadRows(const fs::path& path) {
  std::map<int, std::string> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) rows[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
  }
  return rows;
}

std::string ShownTyped(const TCellValue& v) {
  if (v.IsString()) return "s:" + rtl::Utf16ToUtf8(v.AsPlainString());
  if (v.IsBoolean()) return v.AsBoolean() ? "b:1" : "b:0";
  if (v.IsError()) return "e:" + std::to_string(static_cast<int>(v.AsError()));
  std::ostringstream out;
  out.precision(15);
  out << v.AsNumber();
  return out.str();
}

TEST(XlsFileTypedFormulas, OtherProgramsReadTheTextsAndTheResults) {
  rtl::FormatSettingsScope culture{apitest::EnUs()};
  TXlsFile xls;
  FillTypedBook(xls);
  std::int32_t row = 0;
  for (const TTypedCase& c : kTypedCases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.Text));
    ++row;
    std::int32_t xf = -1;
    const TCellValue v = xls.GetCellValue(1, row, 4, xf);
    ASSERT_TRUE(v.IsFormula());
    EXPECT_EQ(rtl::Utf16ToUtf8(v.AsFormula().Text), rtl::Utf16ToUtf8(c.Text));
    EXPECT_EQ(ShownTyped(TCellValue::FromFormulaValue(v.AsFormula().Result)), c.Result);
  }

  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("formulas");
  ASSERT_EQ(batch.ProduceError, "");
  bool anyReader = false;
  if (fs::exists(batch.Dir / "xlrd.txt")) {
    anyReader = true;
    const std::map<int, std::string> seen = ReadRows(batch.Dir / "xlrd.txt");
    row = 0;
    for (const TTypedCase& c : kTypedCases) {
      SCOPED_TRACE(rtl::Utf16ToUtf8(c.Text));
      EXPECT_EQ(seen.count(++row) ? seen.at(row) : "(none)", c.Result);
    }
  }
  if (fs::exists(batch.Dir / "openpyxl.txt")) {
    anyReader = true;
    const std::map<int, std::string> seen = ReadRows(batch.Dir / "openpyxl.txt");
    row = 0;
    for (const TTypedCase& c : kTypedCases) {
      SCOPED_TRACE(rtl::Utf16ToUtf8(c.Text));
      std::string text = rtl::Utf16ToUtf8(c.Text);
      // Open XML keeps an array formula's text without its braces.
      if (text.front() == '{') text = text.substr(1, text.size() - 2);
      if (c.LibreOfficeText != nullptr) text = c.LibreOfficeText;
      EXPECT_EQ(seen.count(++row) ? seen.at(row) : "(none)", text);
    }
  }
  if (!anyReader) GTEST_SKIP() << "neither python3-xlrd nor LibreOffice with python3-openpyxl is installed";
}

}  // namespace
}  // namespace tabulon
