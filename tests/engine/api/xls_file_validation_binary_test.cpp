// Validation formulas in binary files: relative references are offsets from the validated cell, and
// references to other sheets go through the workbook's sheet entries. Our own reading, the bytes we
// write and other programs' readings of our files must all give each validation its formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/xlsx/xlsx_data_validation.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/left_out_reports.h"
#include "tests/engine/api/reader_batch.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using apitest::Bytes;
using enum TDataValidationDataType;

struct TCase {
  // Space-separated ranges of the sheet "Data", in the order the validation holds them.
  const char* Cells;
  TDataValidationDataType Type;
  const char16_t* First;
  const char16_t* Second;
  // Token bytes of the formulas in the file, as LibreOffice and gnumeric write them.
  const char* FirstTokens;
  const char* SecondTokens;
};

// Each validation's first cell is also the top-left one of all its ranges: readers that take the
// first range's first cell and those that take the top row and left column see the same text.
const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {"F2:K8", Custom, u"=$L21>0", u"", "4C 13 00 0B 80 1E 00 00 0D", ""},
      {"C10:D12", Custom, u"=M5>0", u"", "4C FB FF 0A C0 1E 00 00 0D", ""},
      {"E5:E9", List, u"=$L5:$L9", u"", "2D 00 00 04 00 0B 80 0B 80", ""},
      {"G12", List, u"=L$1:L$4", u"", "2D 00 00 03 00 05 40 05 40", ""},
      {"B30:B32 D35:D36", Custom, u"=C30<>0", u"", "4C 00 00 01 C0 1E 00 00 0E", ""},
      // Absolute references mean the same cells from anywhere and stay plain.
      {"H20:H22", Decimal, u"=$M$1", u"=N20", "44 00 00 0C 00", "4C 00 00 06 C0"},
      // Other sheets: 3-D tokens through the sheet's entry, relative parts as offsets too.
      {"J20", List, u"=Lists!$A$1:$A$3", u"", "3B 00 00 00 00 02 00 00 00 00 00", ""},
      {"J21:J22", List, u"=Lists!A1:A3", u"", "3B 00 00 EC FF EE FF F7 C0 F7 C0", ""},
      {"K20:K22", Custom, u"=Lists!B2>0", u"", "5A 00 00 EE FF F7 C0 1E 00 00 0D", ""},
  };
  return cases;
}

std::vector<TXlsCellRange> RangesOf(const char* cells) {
  std::vector<TXlsCellRange> ranges;
  const std::string text = cells;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find(' ', start);
    if (stop == std::string::npos) stop = text.size();
    const std::string piece = text.substr(start, stop - start);
    const std::size_t colon = piece.find(':');
    const TCellAddress a = TCellAddress::Create(rtl::Utf8ToUtf16(piece.substr(0, colon)));
    const TCellAddress b =
        colon == std::string::npos ? a : TCellAddress::Create(rtl::Utf8ToUtf16(piece.substr(colon + 1)));
    ranges.push_back(TXlsCellRange::Create(a.Row, a.Col, b.Row, b.Col));
    start = stop + 1;
  }
  return ranges;
}

const char* TypeName(TDataValidationDataType type) {
  switch (type) {
    case List:
      return "list";
    case Decimal:
      return "decimal";
    default:
      return "custom";
  }
}

std::u16string XmlText(const char16_t* formula) {
  std::u16string out;
  for (const char16_t* p = formula + 1; *p != 0; ++p) {
    if (*p == u'<')
      out += u"&lt;";
    else if (*p == u'>')
      out += u"&gt;";
    else
      out += *p;
  }
  return out;
}

// The sheet "Data" with every case's validation, read as a package holds it, and "Lists" with the
// items its lists name.
void MakeBook(TXlsFile& xls) {
  xls.NewFile(2);
  xls.Set_ActiveSheet(2);
  xls.Set_SheetName(u"Lists");
  for (std::int32_t row = 1; row <= 3; ++row)
    xls.SetCellValue(row, 1, TCellValue(std::u16string(1, static_cast<char16_t>(u'a' + row - 1))), -1);
  xls.Set_ActiveSheet(1);
  xls.Set_SheetName(u"Data");
  std::u16string xml =
      u"<dataValidations count=\"" + rtl::Utf8ToUtf16(std::to_string(Cases().size())) + u"\">";
  for (const TCase& c : Cases()) {
    xml += u"<dataValidation type=\"" + rtl::Utf8ToUtf16(TypeName(c.Type)) + u"\" sqref=\"" +
           rtl::Utf8ToUtf16(c.Cells) + u"\"><formula1>" + XmlText(c.First) + u"</formula1>";
    if (*c.Second != 0) xml += u"<formula2>" + XmlText(c.Second) + u"</formula2>";
    xml += u"</dataValidation>";
  }
  xml += u"</dataValidations>";
  ASSERT_TRUE(TXlsxDataValidations::Read(xml, *xls.Workbook().Sheets().Get_Item(0), false, &xls));
}

std::string Hex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const std::uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

struct TDvRecord {
  std::string Cells;
  std::string FirstTokens;
  std::string SecondTokens;
};

// The formulas and ranges of every DV record of the binary file, in file order.
std::vector<TDvRecord> DvRecords(const Bytes& file) {
  const Bytes records = apitest::StreamOf(file, u"Workbook");
  std::vector<TDvRecord> result;
  std::size_t p = 0;
  const auto word = [&](std::size_t at) {
    return static_cast<std::size_t>(records[at] | (records[at + 1] << 8));
  };
  while (p + 4 <= records.size()) {
    const std::size_t id = word(p), len = word(p + 2), body = p + 4;
    p = body + len;
    if (id != 0x01BE) continue;
    std::size_t at = body + 4;
    for (int text = 0; text < 4; ++text) {
      const std::size_t chars = word(at);
      at += 3 + chars * ((records[at + 2] & 1) != 0 ? 2 : 1);
    }
    TDvRecord dv;
    for (std::string* tokens : {&dv.FirstTokens, &dv.SecondTokens}) {
      const std::size_t size = word(at);
      *tokens = Hex(Bytes(records.begin() + static_cast<std::ptrdiff_t>(at + 4),
                          records.begin() + static_cast<std::ptrdiff_t>(at + 4 + size)));
      at += 4 + size;
    }
    const std::size_t count = word(at);
    for (std::size_t r = 0; r < count; ++r, at += 8) {
      const std::size_t top = word(at + 2), bottom = word(at + 4), left = word(at + 6), right = word(at + 8);
      const auto name = [](std::size_t row, std::size_t col) {
        return rtl::Utf16ToUtf8(TCellAddress::EncodeColumn(static_cast<std::int32_t>(col) + 1)) +
               std::to_string(row + 1);
      };
      if (!dv.Cells.empty()) dv.Cells += ' ';
      dv.Cells += name(top, left) + (top == bottom && left == right ? "" : ":" + name(bottom, right));
    }
    result.push_back(dv);
  }
  return result;
}

TEST(XlsFileValidationBinary, RelativeReferencesAreOffsetsAndOtherSheetsThreeDTokens) {
  TXlsFile xls(true);
  MakeBook(xls);
  const std::vector<TDvRecord> records = DvRecords(apitest::SaveToBytes(xls, TFileFormats::Xls));
  ASSERT_EQ(records.size(), Cases().size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const TCase& c = Cases()[i];
    SCOPED_TRACE(c.Cells);
    EXPECT_EQ(records[i].Cells, c.Cells);
    EXPECT_EQ(records[i].FirstTokens, c.FirstTokens);
    EXPECT_EQ(records[i].SecondTokens, c.SecondTokens);
  }
}

TEST(XlsFileValidationBinary, ASavedCopyReadsBackEveryFormula) {
  TXlsFile xls(true);
  MakeBook(xls);
  TXlsFile again(true);
  again.Open(*apitest::MemoryStream(apitest::SaveToBytes(xls, TFileFormats::Xls)));
  again.Set_ActiveSheetByName(u"Data");
  ASSERT_EQ(again.Get_DataValidationCount(), static_cast<std::int32_t>(Cases().size()));
  for (std::size_t i = 0; i < Cases().size(); ++i) {
    const TCase& c = Cases()[i];
    SCOPED_TRACE(c.Cells);
    const TDataValidationInfo info = again.GetDataValidationInfo(static_cast<std::int32_t>(i) + 1);
    EXPECT_EQ(rtl::Utf16ToUtf8(info.FirstFormula), rtl::Utf16ToUtf8(c.First));
    EXPECT_EQ(rtl::Utf16ToUtf8(info.SecondFormula), rtl::Utf16ToUtf8(c.Second));
    EXPECT_EQ(again.GetDataValidationRanges(static_cast<std::int32_t>(i) + 1), RangesOf(c.Cells));
  }
}

// Any distance on the grid has an offset once it wraps around it; the one the token writer refuses
// (32767 rows or 127 columns forward) stays a plain reference. Every copy saves and reads back.
TEST(XlsFileValidationBinary, ReferencesAcrossTheWholeGridSaveAndReadBack) {
  // The format's last row and column come back as the engine's, as in every reference.
  const struct {
    const char* Cell;
    const char16_t* Formula;
    const char16_t* Back;
  } cases[] = {
      {"IV1", u"=A1>0", nullptr},
      {"A1", u"=IV1>0", u"=XFD1>0"},
      {"A1", u"=DW1>0", nullptr},
      {"A1", u"=DX1>0", nullptr},
      {"B2", u"=DY1>0", nullptr},
      {"A1", u"=A32767>0", nullptr},
      {"A1", u"=A32768>0", nullptr},
      {"A1", u"=A40000>0", nullptr},
      {"A65536", u"=A1>0", nullptr},
      {"A1", u"=A65536>0", u"=A1048576>0"},
      {"C3", u"=DZ32770:IV65536", u"=DZ32770:XFD1048576"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Cell) + " " + rtl::Utf16ToUtf8(c.Formula));
    TXlsFile xls(true);
    xls.NewFile(1);
    const TCellAddress a = TCellAddress::Create(rtl::Utf8ToUtf16(c.Cell));
    TDataValidationInfo info;
    info.ValidationType = Custom;
    info.FirstFormula = c.Formula;
    xls.AddDataValidation(TXlsCellRange::Create(a.Row, a.Col, a.Row, a.Col), info);
    TXlsFile again(true);
    ASSERT_NO_THROW(again.Open(*apitest::MemoryStream(apitest::SaveToBytes(xls, TFileFormats::Xls))));
    EXPECT_EQ(rtl::Utf16ToUtf8(again.GetDataValidation(a.Row, a.Col).FirstFormula),
              rtl::Utf16ToUtf8(c.Back != nullptr ? c.Back : c.Formula));
  }
}

// The checks of the copy read, from each cell, the cells the formulas read from there: C10:D12 reads
// M5:N7, where only M6 is negative, and K20:K22 reads Lists!B2:B4, where only B4 is.
TEST(XlsFileValidationBinary, TheCopysChecksReadTheCellsAtTheSameOffsets) {
  TXlsFile xls(true);
  MakeBook(xls);
  xls.Set_ActiveSheetByName(u"Lists");
  for (std::int32_t row = 2; row <= 4; ++row) xls.SetCellValue(row, 2, TCellValue(row == 4 ? -1.0 : 1.0), -1);
  xls.Set_ActiveSheetByName(u"Data");
  for (std::int32_t row = 5; row <= 7; ++row)
    for (std::int32_t col = 13; col <= 14; ++col)
      xls.SetCellValue(row, col, TCellValue(row == 6 && col == 13 ? -1.0 : 1.0), -1);
  TXlsFile again(true);
  again.Open(*apitest::MemoryStream(apitest::SaveToBytes(xls, TFileFormats::Xls)));
  again.Set_ActiveSheetByName(u"Data");
  std::vector<std::string> refused;
  for (const char* cell : {"C10", "C11", "D12", "K20", "K21", "K22"}) {
    const TCellAddress a = TCellAddress::Create(rtl::Utf8ToUtf16(cell));
    if (again.CheckDataValidation(a.Row, a.Col, TCellValue(1.0), false) != -1) refused.push_back(cell);
  }
  EXPECT_EQ(refused, (std::vector<std::string>{"C11", "K22"}));
}

// What no validation formula of the format holds is written as an error, and the save says so; the
// lists from other sheets are written whole and need no word.
TEST(XlsFileValidationBinary, ASaveReportsWhatNoValidationFormulaHolds) {
  TXlsFile xls(true);
  MakeBook(xls);
  const auto kinds = [&] {
    return apitest::LeftOutKinds([&] { apitest::SaveToBytes(xls, TFileFormats::Xls); });
  };
  EXPECT_EQ(kinds(), std::vector<std::u16string>{});
  TDataValidationInfo intersection;
  intersection.ValidationType = Custom;
  intersection.FirstFormula = u"=SUM(A1:B2 B1:C2)>0";
  xls.AddDataValidation(TXlsCellRange::Create(40, 1, 40, 1), intersection);
  EXPECT_EQ(kinds(), std::vector<std::u16string>{u"parts of data validation formulas"});
}

// Each validation of the sheet "Data" as "ranges|type|formula1|formula2", ranges sorted, the second
// formula only where the rule has one (LibreOffice writes "0" on the others), in LibreOffice's package
// of our binary file and in gnumeric's when ssconvert is there. xlrd opens the binary file.
constexpr const char* kBinaryReader = R"py(
import shutil, subprocess
try:
    import openpyxl, xlrd
except ImportError:
    open('skip.txt', 'w').write('openpyxl/xlrd')
    raise SystemExit

def lines_of(path):
    lines = []
    for dv in openpyxl.load_workbook(path)['Data'].data_validations.dataValidation:
        two = dv.type not in ('list', 'custom') and (dv.operator or 'between') in ('between', 'notBetween')
        ranges = ' '.join(sorted(str(r) for r in dv.sqref.ranges))
        lines.append('%s|%s|%s|%s' % (ranges, dv.type, dv.formula1, (dv.formula2 or '') if two else ''))
    return sorted(lines)

xlrd.open_workbook('binary.xls', formatting_info=True)
if not convert('binary.xls', 'lo.xlsx', 'Calc MS Excel 2007 XML'):
    open('skip.txt', 'w').write('soffice')
    raise SystemExit
open('lo.txt', 'w').write('\n'.join(lines_of('lo.xlsx')) + '\n')
if shutil.which('ssconvert'):
    with open('gnumeric.err', 'w') as err:
        subprocess.run(['ssconvert', 'binary.xls', 'gnumeric.xlsx'], stdout=subprocess.DEVNULL, stderr=err)
    open('gnumeric.txt', 'w').write('\n'.join(lines_of('gnumeric.xlsx')) + '\n')
)py";

std::string Line(const TCase& c) {
  std::vector<std::string> ranges;
  for (const TXlsCellRange& r : RangesOf(c.Cells)) {
    const auto name = [](std::int32_t row, std::int32_t col) {
      return rtl::Utf16ToUtf8(TCellAddress::EncodeColumn(col)) + std::to_string(row);
    };
    ranges.push_back(name(r.Top, r.Left) +
                     (r.Top == r.Bottom && r.Left == r.Right ? "" : ":" + name(r.Bottom, r.Right)));
  }
  std::sort(ranges.begin(), ranges.end());
  std::string joined;
  for (const std::string& r : ranges) joined += (joined.empty() ? "" : " ") + r;
  const std::string second = rtl::Utf16ToUtf8(c.Second);
  return joined + "|" + TypeName(c.Type) + "|" + rtl::Utf16ToUtf8(c.First).substr(1) + "|" +
         (second.empty() ? "" : second.substr(1));
}

// A relative part of a reference to another sheet.
bool HasRelative3dPart(const TCase& c) {
  const std::string first = rtl::Utf16ToUtf8(c.First);
  return first.find('!') != std::string::npos && first.find("!$") == std::string::npos;
}

void ProduceBinary(const fs::path& dir) {
  TXlsFile xls(true);
  MakeBook(xls);
  apitest::WriteFile(dir / "binary.xls", apitest::SaveToBytes(xls, TFileFormats::Xls));
  std::ofstream expected(dir / "expected.txt");
  for (const TCase& c : Cases()) expected << (HasRelative3dPart(c) ? "3d " : "") << Line(c) << "\n";
}

const apitest::TReaderBatchProducer kBinaryProducer("validation-binary", kBinaryReader, ProduceBinary);

std::vector<std::string> LinesOf(const fs::path& path) {
  std::vector<std::string> lines = apitest::ReadLines(path);
  std::erase(lines, std::string());
  return lines;
}

TEST(XlsFileValidationBinary, OutsideReadersSeeEveryFormula) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("validation-binary");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err"))
      << testing::PrintToString(LinesOf(batch.Dir / "reader.err"));
  if (fs::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "an outside reader is missing";
  std::vector<std::string> all, plain;
  for (std::string line : LinesOf(batch.Dir / "expected.txt")) {
    const bool relative3d = line.starts_with("3d ");
    if (relative3d) line.erase(0, 3);
    all.push_back(line);
    if (!relative3d) plain.push_back(line);
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(LinesOf(batch.Dir / "lo.txt"), all);
  if (!fs::exists(batch.Dir / "gnumeric.txt")) return;
  // gnumeric writes the relative parts of references to other sheets as offsets, as LibreOffice does,
  // but reads them back as positions, also from its own files: those rules are left out of its copy.
  std::vector<std::string> seen;
  for (const std::string& line : LinesOf(batch.Dir / "gnumeric.txt"))
    if (line.find('!') == std::string::npos || line.find("!$") != std::string::npos) seen.push_back(line);
  std::sort(plain.begin(), plain.end());
  EXPECT_EQ(seen, plain);
}

}  // namespace
}  // namespace tabulon
