// Edits through the workbook object that would change part of an array formula or data table are
// refused and change nothing; those that take such a block whole, or none of it, are made and saved
// so that other programs (python3-openpyxl, -xlrd and LibreOffice, in the program's one reader
// batch) read what the workbook holds. Cells of a file that point to an array formula that is not
// there are saved as their values.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_address.h"
#include "engine/core/replace_action.h"
#include "engine/core/tbn_encoding.h"
#include "engine/package/xml_stream_reader.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/hand_made_workbook.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

TCellValue SpanFormula(const std::u16string& text, int rows, int cols, bool topLeft = true) {
  TFormula f = TFormula::Create(text);
  f.Span = TFormulaSpan::Create(rows, cols, topLeft);
  return TCellValue(f);
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", v);
  return text;
}

// A value as the outside readers give it; "" for none.
std::string Plain(const TCellValue& v) {
  if (v.IsFormula()) return Plain(TCellValue::FromFormulaValue(v.FormulaResult));
  if (v.IsNumber()) return Number(v.AsNumber());
  if (v.IsString()) return rtl::Utf16ToUtf8(v.AsPlainString());
  if (v.IsBoolean()) return v.AsBoolean() ? "TRUE" : "FALSE";
  return v.IsEmpty() ? "" : "#error";
}

// A cell with its formula and the span of its array, if any.
std::string Shown(const TCellValue& v) {
  if (!v.IsFormula()) return Plain(v);
  const TFormulaSpan& s = v.FormulaSpan;
  return rtl::Utf16ToUtf8(v.Text.Value()) + " " + std::to_string(s.Get_RowSpan()) + "x" +
         std::to_string(s.Get_ColSpan()) + (s.Get_IsTopLeft() ? "" : " in") + " = " + Plain(v);
}

std::string Ref(int row, int col) { return rtl::Utf16ToUtf8(TCellAddress::Create(row, col).Get_CellRef()); }

// "A1 text" for every cell of A1:L8 that is not empty, row by row.
std::vector<std::string> Cells(TXlsFile& xls, const std::function<std::string(const TCellValue&)>& show) {
  std::vector<std::string> lines;
  for (int r = 1; r <= 8; ++r)
    for (int c = 1; c <= 12; ++c) {
      std::int32_t xf = -1;
      const std::string text = show(xls.GetCellValue(1, r, c, xf));
      if (!text.empty()) lines.push_back(Ref(r, c) + " " + text);
    }
  return lines;
}

// A1 = 4, the input of a data table over J2:J4 (values I2:I4, formula J1 = A1*10); A2:A4 = 1, 301,
// 3 and the array formula {=A2:A4*2} over F2:F4.
void MakeBase(TXlsFile& xls) {
  xls.NewFile(1);
  xls.SetCellValue(1, 1, 4.0, -1);
  xls.SetCellValue(2, 1, 1.0, -1);
  xls.SetCellValue(3, 1, 301.0, -1);
  xls.SetCellValue(4, 1, 3.0, -1);
  xls.SetCellValue(2, 2, TCellValue(u"text"), -1);
  xls.SetCellValue(2, 6, SpanFormula(u"{=A2:A4*2}", 3, 1), -1);
  for (int r = 2; r <= 4; ++r) xls.SetCellValue(r, 9, static_cast<double>(r - 1), -1);
  xls.SetCellValue(1, 10, TCellValue(TFormula::Create(u"=A1*10")), -1);
  xls.SetWhatIfTable(TXlsCellRange::Create(2, 10, 4, 10), TCellAddress(), TCellAddress::Create(1, 1));
  xls.Recalc();
}

apitest::Bytes SavedXlsx(TXlsFile& xls) {
  return apitest::PackageWithPartsChanged(
      apitest::SaveToBytes(xls, TFileFormats::Xlsx), [](const std::u16string& name, std::string& text) {
        static const std::regex times(R"((<dcterms:(created|modified)[^>]*>)[^<]*)");
        if (name == u"docProps/core.xml") text = std::regex_replace(text, times, "$1");
      });
}

apitest::Bytes SavedXlsStream(TXlsFile& xls) {
  return apitest::StreamOf(apitest::SaveToBytes(xls, TFileFormats::Xls), u"Workbook");
}

using TEdit = std::function<void(TXlsFile&)>;

void Set(TXlsFile& x, int row, int col, const TCellValue& v) { x.SetCellValue(1, row, col, v, -1); }

void CopyNoShift(TXlsFile& x, int top, int left, int bottom, int right, int row, int col) {
  x.InsertAndCopyRange(TXlsCellRange::Create(top, left, bottom, right), row, col, 1,
                       TTbnInsertMode::NoneDown);
}

// The UTF-8 text imported at (row, col): delimited by TAB, or cut into fields one character wide.
void ImportText(TXlsFile& x, const std::string& text, int row, int col, bool fixedWidth) {
  rtl::TMemoryStream stream;
  stream.Write(text.data(), static_cast<std::int32_t>(text.size()));
  stream.SetPosition(0);
  if (!fixedWidth) {
    x.Import(stream, row, col, u'\t', {}, {}, nullptr, false);
    return;
  }
  const TEncoding utf8(rtl::kCpUtf8);
  TTabulonStreamReader reader(stream, utf8, false);
  const std::int32_t widths[] = {1, 1};
  x.Import(reader, row, col, widths, {}, {});
}

// Every "=" of the active sheet's formulas becomes "~": J1 first, then the array's formula, which
// is left no formula. handler, when set, writes each cell itself.
void ReplaceEquals(TXlsFile& x, bool handler) {
  std::function<void(TReplaceAction&)> write;
  if (handler)
    write = [&x](TReplaceAction& a) {
      a.Handled = true;
      x.SetCellValue(a.Row, a.Col, a.NewValue, a.XF);
    };
  x.Replace(TCellValue(u"="), TCellValue(u"~"), TXlsCellRange::Null(), false, true, false, write);
}

struct TRefusedEdit {
  const char* Name;
  TEdit Edit;
  // As apitest::XlsErrorOf gives it.
  int Error;
};

// XlsErrorOf's code for an error not of the adapter's table: a formula that does not parse.
constexpr int kNotParsed = -2;

// Each edit would change some cells of the array F2:F4 (error 69) or of the data table J2:J4 (68)
// and not the others.
const std::vector<TRefusedEdit>& RefusedEdits() {
  static const std::vector<TRefusedEdit> edits = {
      {"a number into a cell of the array", [](TXlsFile& x) { Set(x, 3, 6, TCellValue(5.0)); }, 69},
      {"a formula into a cell of the array",
       [](TXlsFile& x) { Set(x, 3, 6, TCellValue(TFormula::Create(u"=1+1"))); }, 69},
      {"a number into the array's first cell", [](TXlsFile& x) { x.SetCellValue(2, 6, 5.0, -1); }, 69},
      {"an empty value into the first cell", [](TXlsFile& x) { Set(x, 2, 6, TCellValue()); }, 69},
      {"rich text on the active sheet", [](TXlsFile& x) { x.SetCellValue(3, 6, TRichString(u"x"), -1); }, 69},
      {"a text on a sheet", [](TXlsFile& x) { x.SetCellValue(1, 3, 6, std::u16string(u"x"), -1); }, 69},
      {"a string turned into a value",
       [](TXlsFile& x) { x.SetCellFromString(3, 6, TRichString(u"12%"), -1, {}); }, 69},
      {"HTML", [](TXlsFile& x) { x.SetCellFromHtml(3, 6, u"<b>bold</b>", -1); }, 69},
      {"formula tokens", [](TXlsFile& x) { x.SetFormulaTokens(1, 3, 6, *x.GetFormulaTokens(1, 1, 10)); }, 69},
      {"an array formula overlapping the array",
       [](TXlsFile& x) { Set(x, 3, 6, SpanFormula(u"{=1}", 3, 1)); }, 69},
      {"a one-cell array formula inside it", [](TXlsFile& x) { Set(x, 3, 6, SpanFormula(u"{=1}", 1, 1)); },
       69},
      {"a data table overlapping the array",
       [](TXlsFile& x) {
         x.SetWhatIfTable(TXlsCellRange::Create(3, 5, 5, 6), TCellAddress(), TCellAddress::Create(1, 1));
       },
       69},
      {"a no-shift copy of another cell onto it", [](TXlsFile& x) { CopyNoShift(x, 1, 1, 1, 1, 3, 6); }, 69},
      {"a no-shift copy of the array onto its own block",
       [](TXlsFile& x) { CopyNoShift(x, 2, 6, 4, 6, 3, 6); }, 69},
      {"a no-shift copy from another workbook",
       [](TXlsFile& x) {
         TXlsFile other;
         other.NewFile(1);
         other.SetCellValue(1, 1, 9.0, -1);
         x.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 4, 6, 1, TTbnInsertMode::NoneRight, 0,
                              &other, 1);
       },
       69},
      {"a copy of part of the array", [](TXlsFile& x) { CopyNoShift(x, 3, 6, 4, 6, 5, 8); }, 69},
      {"a shifting copy of part of the array",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(TXlsCellRange::Create(3, 6, 4, 6), 5, 8, 1, TTbnInsertMode::ShiftRangeDown);
       },
       69},
      {"a cell of the array copied", [](TXlsFile& x) { x.CopyCell(&x, 1, 1, 3, 6, 6, 8, 0); }, 69},
      {"a cell copied onto the array", [](TXlsFile& x) { x.CopyCell(&x, 1, 1, 1, 1, 3, 6, 0); }, 69},
      {"a text paste onto the array",
       [](TXlsFile& x) { x.PasteFromTextClipboardFormat(4, 5, u"a\tb", TTbnInsertMode::NoneDown); }, 69},
      {"a clear of part of the array",
       [](TXlsFile& x) { x.DeleteRange(TXlsCellRange::Create(3, 6, 3, 6), TTbnInsertMode::NoneDown); }, 69},
      {"a replacement that leaves no array formula",
       [](TXlsFile& x) {
         x.Replace(TCellValue(u"{=A2:A4*2}"), TCellValue(u"7"), TXlsCellRange::Null(), false, true, true, {});
       },
       69},
      {"a replacement reaching the array after another cell", [](TXlsFile& x) { ReplaceEquals(x, false); },
       69},
      {"a replacement whose handler writes the cells", [](TXlsFile& x) { ReplaceEquals(x, true); }, 69},
      {"an import reaching the array on its second line",
       [](TXlsFile& x) { ImportText(x, "a\tb\nc\td", 1, 5, false); }, 69},
      {"an array formula that does not parse, over the array",
       [](TXlsFile& x) { Set(x, 2, 6, SpanFormula(u"{=A2:A4*}", 3, 1)); }, kNotParsed},
      {"an array formula that does not parse, beside the array",
       [](TXlsFile& x) { Set(x, 2, 7, SpanFormula(u"{=A2:A4*}", 3, 1)); }, kNotParsed},
      {"a number into the data table", [](TXlsFile& x) { Set(x, 3, 10, TCellValue(5.0)); }, 68},
      {"an array formula over part of the data table",
       [](TXlsFile& x) { Set(x, 3, 10, SpanFormula(u"{=1}", 3, 1)); }, 68},
      {"a copy of part of the data table", [](TXlsFile& x) { CopyNoShift(x, 3, 10, 4, 10, 6, 12); }, 68},
      {"a clear of part of the data table",
       [](TXlsFile& x) { x.DeleteRange(TXlsCellRange::Create(4, 10, 5, 10), TTbnInsertMode::NoneDown); }, 68},
      {"a fixed-width import reaching the data table on its second line",
       [](TXlsFile& x) { ImportText(x, "ab\ncd", 1, 9, true); }, 68},
  };
  return edits;
}

TEST(XlsFileArrayEdits, EditsChangingPartOfAnArrayOrDataTableAreRefusedAndChangeNothing) {
  for (const TRefusedEdit& c : RefusedEdits()) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls;
    MakeBase(xls);
    const std::vector<std::string> before = Cells(xls, Shown);
    const apitest::Bytes xlsx = SavedXlsx(xls);
    const apitest::Bytes xlsStream = SavedXlsStream(xls);
    const std::int32_t formats = xls.Get_FormatCount();
    EXPECT_EQ(apitest::XlsErrorOf([&] { c.Edit(xls); }), c.Error);
    EXPECT_EQ(Cells(xls, Shown), before);
    EXPECT_EQ(xls.Get_FormatCount(), formats);
    EXPECT_EQ(SavedXlsx(xls), xlsx);
    EXPECT_EQ(SavedXlsStream(xls), xlsStream);
  }
}

struct TMadeEdit {
  const char* Name;
  TEdit Edit;
  // Cells the edit leaves as shown.
  std::vector<std::string> Expected;
};

// Edits that take the array or the data table whole, or none of it.
const std::vector<TMadeEdit>& MadeEdits() {
  static const std::vector<TMadeEdit> edits = {
      {"a number beside the array",
       [](TXlsFile& x) { Set(x, 3, 7, TCellValue(5.0)); },
       {"F3 {=A2:A4*2} 3x1 in = 602", "G3 5"}},
      {"a new array formula exactly over the old one",
       [](TXlsFile& x) { Set(x, 2, 6, SpanFormula(u"{=A2:A4*3}", 3, 1)); },
       {"F2 {=A2:A4*3} 3x1 = 3", "F4 {=A2:A4*3} 3x1 in = 9"}},
      {"the same array formula set over its span cell by cell",
       [](TXlsFile& x) {
         for (int r = 2; r <= 4; ++r) Set(x, r, 6, SpanFormula(u"{=A2:A4*2}", 3, 1, r == 2));
       },
       {"F2 {=A2:A4*2} 3x1 = 2", "F3 {=A2:A4*2} 3x1 in = 602"}},
      {"an array formula covering the old one",
       [](TXlsFile& x) { Set(x, 2, 6, SpanFormula(u"{=A2:A5*3}", 4, 2)); },
       {"F2 {=A2:A5*3} 4x2 = 3", "G5 {=A2:A5*3} 4x2 in = 0"}},
      {"a copy of the whole array",
       [](TXlsFile& x) { CopyNoShift(x, 2, 6, 4, 6, 2, 8); },
       {"F3 {=A2:A4*2} 3x1 in = 602", "H3 {=C2:C4*2} 3x1 in = 0"}},
      {"a clear of the whole array and beside it",
       [](TXlsFile& x) { x.DeleteRange(TXlsCellRange::Create(1, 6, 4, 7), TTbnInsertMode::NoneDown); },
       {"F2 ", "F3 ", "G1 "}},
      {"a replacement in the array's formula",
       [](TXlsFile& x) {
         x.Replace(TCellValue(u"*2"), TCellValue(u"*5"), TXlsCellRange::Null(), false, true, false, {});
       },
       {"F3 {=A2:A4*5} 3x1 in = 1505"}},
      {"a clear of the whole data table",
       [](TXlsFile& x) { x.DeleteRange(TXlsCellRange::Create(2, 10, 4, 10), TTbnInsertMode::NoneDown); },
       {"J3 "}},
  };
  return edits;
}

std::string CellOf(const std::vector<std::string>& cells, const std::string& ref) {
  for (const std::string& line : cells)
    if (line.rfind(ref + " ", 0) == 0) return line;
  return ref + " ";
}

// The edited workbook of a case, recalculated: the values its saves hold.
void MakeEdited(TXlsFile& xls, const TMadeEdit& c) {
  MakeBase(xls);
  c.Edit(xls);
  xls.Recalc();
}

TEST(XlsFileArrayEdits, EditsTakingBlocksWholeOrNotAtAllSaveAndReopen) {
  for (const TMadeEdit& c : MadeEdits()) {
    SCOPED_TRACE(c.Name);
    TXlsFile xls;
    MakeEdited(xls, c);
    const std::vector<std::string> cells = Cells(xls, Shown);
    for (const std::string& expected : c.Expected)
      EXPECT_EQ(CellOf(cells, expected.substr(0, expected.find(' '))), expected);
    const apitest::Bytes xlsx = apitest::SaveToBytes(xls, TFileFormats::Xlsx);
    EXPECT_EQ(apitest::FirstSheetXml(xlsx).find("Ref&gt;"), std::string::npos);
    for (const apitest::Bytes& saved : {xlsx, apitest::SaveToBytes(xls, TFileFormats::Xls)}) {
      TXlsFile back;
      auto in = apitest::MemoryStream(saved);
      back.Open(*in);
      EXPECT_EQ(Cells(back, Shown), cells);
    }
  }
}

// A1 = 4, the input of a data table over J2:J4 (values I2:I4, J1 = A1*10); the array formula
// {=A3:A5*2} over F3:F5. With manyFormulas, "=1" in X1:X400 as well: the sheet then has more
// formulas than any region below has cells, and the check reads the region's cells; without them it
// goes through the sheet's list of blocks.
void MakeStaggered(TXlsFile& xls, bool manyFormulas) {
  xls.NewFile(1);
  xls.SetCellValue(1, 1, 4.0, -1);
  for (int r = 2; r <= 5; ++r) xls.SetCellValue(r, 1, static_cast<double>(r), -1);
  xls.SetCellValue(3, 6, SpanFormula(u"{=A3:A5*2}", 3, 1), -1);
  for (int r = 2; r <= 4; ++r) xls.SetCellValue(r, 9, static_cast<double>(r - 1), -1);
  xls.SetCellValue(1, 10, TCellValue(TFormula::Create(u"=A1*10")), -1);
  xls.SetWhatIfTable(TXlsCellRange::Create(2, 10, 4, 10), TCellAddress(), TCellAddress::Create(1, 1));
  if (manyFormulas)
    for (int r = 1; r <= 400; ++r) xls.SetCellValue(r, 24, TCellValue(TFormula::Create(u"=1")), -1);
  xls.Recalc();
}

// Both ways of finding the blocks a copy's regions cut give the same answer. A region that cuts
// both blocks is refused for the one whose first cell in it comes first, row by row.
TEST(XlsFileArrayEdits, ACopyIsRefusedForTheFirstBlockItCutsHoweverManyFormulasTheSheetHas) {
  struct TCase {
    const char* Name;
    TEdit Edit;
    int Error;
  };
  const auto from = [](int top, int left, int bottom, int right) {
    return [=](TXlsFile& x) { CopyNoShift(x, top, left, bottom, right, 30, 1); };
  };
  const std::vector<TCase> cases = {
      {"F3:J4, both cut, the array's first cell first", from(3, 6, 4, 10), 69},
      {"F2:J3, both cut, the table's first cell first", from(2, 6, 3, 10), 68},
      {"F4:J5, both cut in the same row", from(4, 6, 5, 10), 69},
      {"F2:J4, the array cut, the table whole", from(2, 6, 4, 10), 69},
      {"F1:J2, the table cut, the array not met", from(1, 6, 2, 10), 68},
      {"F1:J5, both whole", from(1, 6, 5, 10), -1},
      {"F6:J9, below both", from(6, 6, 9, 10), -1},
      {"onto F2:J3, the table's first cell first", [](TXlsFile& x) { CopyNoShift(x, 1, 1, 2, 5, 2, 6); }, 68},
      {"onto F3:J4 from rows past the last", [](TXlsFile& x) { CopyNoShift(x, 600, 1, 601, 5, 3, 6); }, 69},
  };
  for (const bool manyFormulas : {false, true})
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (manyFormulas ? ", many formulas" : ", few formulas"));
      TXlsFile xls;
      MakeStaggered(xls, manyFormulas);
      const apitest::Bytes before = SavedXlsStream(xls);
      EXPECT_EQ(apitest::XlsErrorOf([&] { c.Edit(xls); }), c.Error);
      if (c.Error != -1) EXPECT_EQ(SavedXlsStream(xls), before);
    }
}

// A sheet whose B1:B3 point to an array formula at B1 that no ARRAY record describes; their results
// are 5, 6 and the text "x". A1 = 4.
apitest::Bytes SheetWithLostArray() {
  using xlstest::H;
  const auto formula = [](std::uint16_t row, const char* result) {
    apitest::Bytes body = xlstest::CellBody(row, 1, 15, H(result));
    const apitest::Bytes rest = H("0000 00000000 0500 01 0000 0100");
    body.insert(body.end(), rest.begin(), rest.end());
    return std::pair<std::uint16_t, apitest::Bytes>{0x0006, body};
  };
  const xlstest::TRecords sheet = {{0x0809, H("00061000fe1ccd07c940000006010000")},
                                   {0x0200, H("00000000 03000000 0000 0200 0000")},
                                   {0x0203, xlstest::CellBody(0, 0, 15, H("0000000000001040"))},
                                   formula(0, "0000000000001440"),
                                   formula(1, "0000000000001840"),
                                   formula(2, "000000000000ffff"),
                                   {0x0207, H("0100 00 78")},
                                   {0x023E, H("b60600000000400000000000000000000000")},
                                   {0x000A, {}}};
  return xlstest::OneSheetWorkbook(sheet);
}

TEST(XlsFileArrayEdits, CellsPointingToALostArraySaveAsTheirValues) {
  TXlsFile xls;
  auto in = apitest::MemoryStream(SheetWithLostArray());
  xls.Open(*in);
  const apitest::Bytes xlsx = apitest::SaveToBytes(xls, TFileFormats::Xlsx);
  const std::string sheet = apitest::FirstSheetXml(xlsx);
  EXPECT_EQ(sheet.find("Ref&gt;"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("<f"), std::string::npos) << sheet;
  for (const apitest::Bytes& saved : {xlsx, apitest::SaveToBytes(xls, TFileFormats::Xls)}) {
    TXlsFile back;
    auto again = apitest::MemoryStream(saved);
    back.Open(*again);
    EXPECT_EQ(Cells(back, Shown), (std::vector<std::string>{"A1 4", "B1 5", "B2 6", "B3 x"}));
  }
}

// Each made case's saves and the lost-array fixture's, read by each reader into <case>.<reader>.txt
// as "A1 value" lines of A1:L8; LibreOffice's CSV exports of them go to lo/.
constexpr char kReaderScript[] = R"py(import os
cases = [l.strip() for l in open('cases.txt', encoding='utf-8') if l.strip()]
def tell(name, lines):
    open(name, 'w', encoding='utf-8').write(''.join(l + '\n' for l in lines))
def fmt(v):
    if v is None or v == '':
        return None
    if isinstance(v, bool):
        return 'TRUE' if v else 'FALSE'
    if isinstance(v, (int, float)):
        return '%.12g' % v
    return str(v)
try:
    import openpyxl
    for n in cases:
        s = shared_load('openpyxl', n + '.xlsx', data_only=True).worksheets[0]
        out = []
        for row in s.iter_rows(min_row=1, max_row=8, max_col=12):
            for c in row:
                v = fmt(c.value)
                if v is not None:
                    out.append('%s %s' % (c.coordinate, v))
        tell(n + '.openpyxl.txt', out)
except ImportError:
    pass
try:
    import xlrd
    for n in cases:
        s = shared_load('xlrd', n + '.xls').sheet_by_index(0)
        out = []
        for r in range(min(s.nrows, 8)):
            for c in range(min(s.ncols, 12)):
                cell = s.cell(r, c)
                if cell.ctype in (0, 6):
                    continue
                out.append('%s%d %s' % (xlrd.colname(c), r + 1, fmt(bool(cell.value) if cell.ctype == 4 else cell.value)))
        tell(n + '.xlrd.txt', out)
except ImportError:
    pass
os.makedirs('lo', exist_ok=True)
done = True
for n in cases:
    for ext in ('xlsx', 'xls'):
        done = done and convert(n + '.' + ext, 'lo/%s.%s.csv' % (n, ext), 'Text - txt - csv (StarCalc)',
                                '44,34,76,1,,1033,false,true,true')
if not done:
    import shutil
    shutil.rmtree('lo')
)py";

// The values of A1:L8 each case's saves must be read as.
std::map<std::string, std::vector<std::string>>& ExpectedValues() {
  static std::map<std::string, std::vector<std::string>> expected;
  return expected;
}

void ProduceSaves(const fs::path& dir) {
  std::ofstream cases(dir / "cases.txt");
  const auto save = [&](const std::string& name, TXlsFile& xls) {
    cases << name << "\n";
    ExpectedValues()[name] = Cells(xls, Plain);
    for (const char* ext : {".xlsx", ".xls"}) xls.Save(apitest::U16(dir / (name + ext)));
  };
  for (std::size_t i = 0; i < MadeEdits().size(); ++i) {
    TXlsFile xls;
    MakeEdited(xls, MadeEdits()[i]);
    save("made" + std::to_string(i), xls);
  }
  TXlsFile lost;
  auto in = apitest::MemoryStream(SheetWithLostArray());
  lost.Open(*in);
  save("lost", lost);
}

const apitest::TReaderBatchProducer kProducer("arrayedits", kReaderScript, ProduceSaves);

// LibreOffice's CSV export as "A1 value" lines of A1:L8.
std::vector<std::string> CsvCells(const fs::path& path) {
  std::vector<std::string> lines;
  int row = 0;
  for (const std::string& line : apitest::ReadLines(path)) {
    if (++row > 8) break;
    std::stringstream fields(line);
    std::string field;
    for (int col = 1; col <= 12 && std::getline(fields, field, ','); ++col) {
      if (field.size() >= 2 && field.front() == '"') field = field.substr(1, field.size() - 2);
      if (!field.empty()) lines.push_back(Ref(row, col) + " " + field);
    }
  }
  return lines;
}

TEST(XlsFileArrayEditsReaders, OtherProgramsReadTheSavesAsTheWorkbookHoldsThem) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("arrayedits");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 not run";
  if (fs::exists(batch.Dir / "reader.err")) {
    std::string text;
    for (const std::string& line : apitest::ReadLines(batch.Dir / "reader.err")) text += line + "\n";
    FAIL() << text;
  }
  int compared = 0;
  for (const auto& [name, expected] : ExpectedValues()) {
    const std::pair<std::string, fs::path> reads[] = {
        {"openpyxl", batch.Dir / (name + ".openpyxl.txt")},
        {"xlrd", batch.Dir / (name + ".xlrd.txt")},
        {"LibreOffice .xlsx", batch.Dir / "lo" / (name + ".xlsx.csv")},
        {"LibreOffice .xls", batch.Dir / "lo" / (name + ".xls.csv")},
    };
    for (const auto& [reader, path] : reads) {
      if (!fs::exists(path)) continue;
      SCOPED_TRACE(name + " read by " + reader);
      EXPECT_EQ(path.extension() == ".csv" ? CsvCells(path) : apitest::ReadLines(path), expected);
      ++compared;
    }
  }
  if (compared == 0) GTEST_SKIP() << "no outside reader installed";
}

}  // namespace
}  // namespace tabulon
