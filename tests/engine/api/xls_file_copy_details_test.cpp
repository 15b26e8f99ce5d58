// Details that opening a workbook and saving it again used to change: formula results a package does
// not store, numbers no file format holds, the spelling of functions the engine does not know, names
// of the workbook itself and of other sheets, and the alignment of a text box's first paragraph.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/shapes/drawing_text.h"
#include "engine/shapes/shape_options.h"
#include "engine/shapes/shape_properties.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace apitest {
namespace {

using namespace tabulon;

// Our own package whose first sheet's cells are replaced by the cells given.
Bytes PackageWithCells(const std::string& cells, const std::function<void(TXlsFile&)>& prepare = {}) {
  TXlsFile xls(true);
  xls.NewFile(1);
  if (prepare) prepare(xls);
  return PackageWithPartsChanged(SaveToBytes(xls, TFileFormats::Xlsx), [&](const std::u16string& name,
                                                                           std::string& text) {
    if (name != u"xl/worksheets/sheet1.xml") return;
    const std::size_t from = text.find("<sheetData");
    const std::size_t end = text.find('>', from);
    const std::size_t close = text.find("</sheetData>");
    const std::size_t to = close == std::string::npos ? end + 1 : close + std::string("</sheetData>").size();
    text.replace(from, to - from, "<sheetData>" + cells + "</sheetData>");
  });
}

std::unique_ptr<TXlsFile> Opened(const Bytes& bytes) {
  auto xls = std::make_unique<TXlsFile>(true);
  auto in = MemoryStream(bytes);
  xls->Open(*in);
  return xls;
}

TCellValue Cell(TXlsFile& xls, std::int32_t row, std::int32_t col) {
  std::int32_t xf = 0;
  return xls.GetCellValue(row, col, xf);
}

// "A2": a formula stored without its value; "B2": one stored with it.
const std::string kResultCells =
    R"(<row r="1"><c r="A1"><v>4</v></c></row>)"
    R"(<row r="2"><c r="A2"><f>A1*2</f></c><c r="B2"><f>A1*3</f><v>12</v></c></row>)";

TEST(XlsFileCopyDetails, AFormulaWithoutStoredValueHasNoResult) {
  auto xls = Opened(PackageWithCells(kResultCells));
  EXPECT_EQ(Cell(*xls, 2, 1).FormulaResult.Kind, TFormulaValueKind::Empty);
  EXPECT_EQ(Cell(*xls, 2, 2).FormulaResult, TSingleFormulaValue(12.0));
  // The copy stores no value either, where it used to store 0.
  const std::string sheet = FirstSheetXml(SaveToBytes(*xls, TFileFormats::Xlsx));
  EXPECT_NE(sheet.find(R"(<c r="A2"><f>A1*2</f></c>)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(<f>A1*3</f><v>12</v>)"), std::string::npos) << sheet;
}

TEST(XlsFileCopyDetails, UnknownFunctionsKeepTheirSpelling) {
  auto xls =
      Opened(PackageWithCells(R"(<row r="1"><c r="A1"><f>_xlfn.XLOOKUP(1,B1:B2,C1:C2)</f></c>)"
                              R"(<c r="B1"><f>comment(1)</f></c><c r="C1"><f>myFunc(2)+1</f></c></row>)"));
  EXPECT_EQ(Cell(*xls, 1, 1).Text.Value(), u"=_xlfn.XLOOKUP(1,B1:B2,C1:C2)");
  EXPECT_EQ(Cell(*xls, 1, 2).Text.Value(), u"=comment(1)");
  EXPECT_EQ(Cell(*xls, 1, 3).Text.Value(), u"=myFunc(2)+1");
  const std::string sheet = FirstSheetXml(SaveToBytes(*xls, TFileFormats::Xlsx));
  for (const char* f : {"<f>_xlfn.XLOOKUP(1,B1:B2,C1:C2)</f>", "<f>comment(1)</f>", "<f>myFunc(2)+1</f>"})
    EXPECT_NE(sheet.find(f), std::string::npos) << f << "\n" << sheet;
  // Through the binary format too.
  auto back = Opened(SaveToBytes(*xls, TFileFormats::Xls));
  EXPECT_EQ(Cell(*back, 1, 2).Text.Value(), u"=comment(1)");
  EXPECT_EQ(Cell(*back, 1, 3).Text.Value(), u"=myFunc(2)+1");
}

TEST(XlsFileCopyDetails, ANameOfTheWorkbookItselfIsRead) {
  const Bytes package =
      PackageWithCells(R"(<row r="1"><c r="A1"><v>3</v></c><c r="B1"><f>[0]!Rate*2</f><v>6</v></c>)"
                       R"(<c r="C1"><f>SUM([0]!Rate,1)</f><v>4</v></c></row>)",
                       [](TXlsFile& xls) { AddName(xls, u"Rate", u"=Sheet1!$A$1"); });
  auto xls = Opened(package);
  EXPECT_EQ(Cell(*xls, 1, 2).Text.Value(), u"=Rate*2");
  EXPECT_EQ(Cell(*xls, 1, 3).Text.Value(), u"=SUM(Rate,1)");
  xls->SetCellValue(1, 1, 5.0, -1);
  xls->Recalc(true);
  EXPECT_EQ(Cell(*xls, 1, 2).FormulaResult, TSingleFormulaValue(10.0));
  for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
    auto back = Opened(SaveToBytes(*xls, format));
    EXPECT_EQ(Cell(*back, 1, 3).Text.Value(), u"=SUM(Rate,1)");
  }
}

TEST(XlsFileCopyDetails, ANameOfAnotherSheetIsWrittenWithItsSheet) {
  // Two's formulas name One's Tax (3) and its own (5); the binary file tells them apart by position.
  TXlsFile xls(true);
  xls.Open(U16(fs::path(MORVANE_FIXTURES) / "xls" / "local_names.xls"));
  const Bytes copy = SaveToBytes(xls, TFileFormats::Xlsx);
  const std::string two = PartText(copy, u"xl/worksheets/sheet2.xml");
  EXPECT_NE(two.find("<f>One!Tax*2</f>"), std::string::npos) << two;
  EXPECT_NE(two.find("<f>Tax*2</f>"), std::string::npos) << two;
  auto back = Opened(copy);
  back->Set_ActiveSheet(2);
  back->Recalc(true);
  EXPECT_EQ(Cell(*back, 1, 2).FormulaResult, TSingleFormulaValue(6.0));
  EXPECT_EQ(Cell(*back, 2, 2).FormulaResult, TSingleFormulaValue(10.0));
}

// A text box whose first paragraph is centred and whose second is not.
std::shared_ptr<IShapeProperties> CentredTextBox() {
  std::shared_ptr<IShapeProperties> box = TShapeProperties_Create();
  box->SetShapeType(static_cast<TShapeType>(202));
  box->SetObjectType(TObjectType::Text);
  box->SetShapeOptions(TShapeOptionList_Create());
  box->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 2, 0, 2, 0, 6, 0, 5, 0));
  std::vector<TDrawingTextParagraph> paragraphs;
  paragraphs.push_back(TDrawingTextParagraph::Create(
      u"Title", TDrawingParagraphProperties::FromAlign(TDrawingAlignment::Center), TDrawingTextProperties()));
  paragraphs.push_back(TDrawingTextParagraph::Create(u"Body", TDrawingParagraphProperties::GetEmpty(),
                                                     TDrawingTextProperties()));
  box->SetText(TDrawingRichString::Create(std::move(paragraphs)));
  return box;
}

// The alignments of the package's first text box, one letter a paragraph: c centred, l left.
std::string ParagraphAlignments(const Bytes& package) {
  const std::string drawing = PartText(package, u"xl/drawings/drawing1.xml");
  std::string seen;
  for (std::size_t at = drawing.find("<a:p>"); at != std::string::npos; at = drawing.find("<a:p>", at + 1)) {
    const std::size_t end = drawing.find("</a:p>", at);
    const std::size_t centred = drawing.find("algn=\"ctr\"", at);
    seen += centred < end ? 'c' : 'l';
  }
  return seen;
}

TEST(XlsFileCopyDetails, ATextBoxKeepsItsFirstParagraphCentred) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.AddAutoShape(CentredTextBox());
  const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
  EXPECT_EQ(ParagraphAlignments(saved), "cl");
  // Opened and saved again; the binary file's text object holds one alignment for all its text.
  auto reopened = Opened(saved);
  EXPECT_EQ(ParagraphAlignments(SaveToBytes(*reopened, TFileFormats::Xlsx)), "cl");
  auto binary = Opened(SaveToBytes(*reopened, TFileFormats::Xls));
  EXPECT_EQ(ParagraphAlignments(SaveToBytes(*binary, TFileFormats::Xlsx)), "cc");
}

// Numbers that are not finite, which neither format stores as numbers.
void ProduceNonFinite(const fs::path& dir) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.SetCellValue(1, 1, std::numeric_limits<double>::quiet_NaN(), -1);
  xls.SetCellValue(1, 2, std::numeric_limits<double>::infinity(), -1);
  xls.SetCellValue(1, 3, 2.5, -1);
  xls.Save(U16(dir / "non_finite.xls"), TFileFormats::Xls);
  xls.Save(U16(dir / "non_finite.xlsx"), TFileFormats::Xlsx);
  auto results = Opened(PackageWithCells(kResultCells));
  results->Save(U16(dir / "no_result.xlsx"), TFileFormats::Xlsx);
}

// Each line: file, then what the reader gives for the first row's cells or the formula results.
constexpr char kNonFiniteReader[] = R"py(
out = open('seen.txt', 'w')
try:
    import xlrd
    s = xlrd.open_workbook('non_finite.xls').sheet_by_index(0)
    out.write('xls|%s\n' % ','.join('%d:%r' % (c.ctype, c.value) for c in s.row(0)))
except ImportError:
    pass
try:
    import openpyxl
    s = openpyxl.load_workbook('non_finite.xlsx').worksheets[0]
    out.write('xlsx|%s\n' % ','.join('%s:%r' % (c.data_type, c.value) for c in s[1]))
    s = openpyxl.load_workbook('no_result.xlsx', data_only=True).worksheets[0]
    out.write('results|%r,%r\n' % (s['A2'].value, s['B2'].value))
except ImportError:
    pass
out.close()
)py";

const TReaderBatchProducer kNonFiniteProducer("copy_details", kNonFiniteReader, ProduceNonFinite);

TEST(XlsFileCopyDetails, NumbersThatAreNotFiniteAreTheErrorNum) {
  const TReaderBatchResult& batch = ReaderBatch("copy_details");
  ASSERT_EQ(batch.ProduceError, "");
  for (const char* name : {"non_finite.xls", "non_finite.xlsx"}) {
    SCOPED_TRACE(name);
    TXlsFile xls(true);
    xls.Open(U16(batch.Dir / name));
    for (std::int32_t col : {1, 2}) {
      EXPECT_EQ(Cell(xls, 1, col).Kind, TCellValueKind::Error);
      EXPECT_EQ(Cell(xls, 1, col).NumberValue, static_cast<double>(TTbnFormulaErrorValue::ErrNum));
    }
    EXPECT_EQ(Cell(xls, 1, 3).NumberValue, 2.5);
  }
  if (!batch.Ran) GTEST_SKIP() << "python3 is needed";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err"));
  std::map<std::string, std::string> seen;
  std::ifstream in(batch.Dir / "seen.txt");
  for (std::string line; std::getline(in, line);) seen[line.substr(0, line.find('|'))] = line;
  // xlrd: type 5 is an error, 0x24 #NUM!.
  if (seen.count("xls")) {
    EXPECT_EQ(seen["xls"], "xls|5:36,5:36,2:2.5");
  }
  if (seen.count("xlsx")) {
    EXPECT_EQ(seen["xlsx"], "xlsx|e:'#NUM!',e:'#NUM!',n:2.5");
  }
  // No stored value reads as none, as the original's does.
  if (seen.count("results")) {
    EXPECT_EQ(seen["results"], "results|None,12");
  }
}

// The fixture as openpyxl writes it (empty values for B1 and C1, no cells for C2:C3 of the array
// formula in C1:C3), or with no value elements at all, as other writers leave formulas.
Bytes FormulasWithoutValues(bool noValueElements) {
  const Bytes made = ReadFile(fs::path(MORVANE_FIXTURES) / "xlsx" / "formulas_without_values.xlsx");
  if (!noValueElements) return made;
  return PackageWithPartsChanged(made, [](const std::u16string& name, std::string& text) {
    if (name != u"xl/worksheets/sheet1.xml") return;
    for (std::size_t at = text.find("<v></v>"); at != std::string::npos; at = text.find("<v></v>"))
      text.erase(at, 7);
  });
}

// The stored results of B1, C1, C2 and C3: "none", a quoted text, a number or "#" and an error code.
std::string StoredResults(TXlsFile& xls) {
  static constexpr std::pair<std::int32_t, std::int32_t> kCells[] = {{1, 2}, {1, 3}, {2, 3}, {3, 3}};
  std::string seen;
  for (const auto& [row, col] : kCells) {
    const TCellValue cell = Cell(xls, row, col);
    const TSingleFormulaValue& r = cell.FormulaResult;
    if (!seen.empty()) seen += ',';
    if (!cell.IsFormula())
      seen += "not a formula";
    else if (r.Kind == TFormulaValueKind::Empty)
      seen += "none";
    else if (r.Kind == TFormulaValueKind::StringValue)
      seen += "'" + rtl::Utf16ToUtf8(r.Text) + "'";
    else if (r.Kind == TFormulaValueKind::Error)
      seen += "#" + std::to_string(static_cast<int>(r.Num));
    else
      seen += std::to_string(static_cast<int>(r.Num));
  }
  return seen;
}

// The results of a binary file's FORMULA records in file order: "text" for an empty text, with
// "+load" when the record asks to be calculated on load; other results as their first byte.
std::string BinaryResults(const Bytes& file) {
  const Bytes records = StreamOf(file, u"Workbook");
  std::string seen;
  for (std::size_t p = 0; p + 4 <= records.size();) {
    const std::uint16_t id = static_cast<std::uint16_t>(records[p] | (records[p + 1] << 8));
    const std::size_t length = static_cast<std::size_t>(records[p + 2] | (records[p + 3] << 8));
    const std::size_t body = p + 4;
    p = body + length;
    if (id != 0x0006) continue;
    if (!seen.empty()) seen += ',';
    const bool special = records[body + 12] == 0xFF && records[body + 13] == 0xFF;
    seen += special && records[body + 6] == 3 ? "text" : "byte " + std::to_string(records[body + 6]);
    if ((records[body + 14] & 0x02) != 0) seen += "+load";
  }
  return seen;
}

struct TNoResultCase {
  const char* Name;
  bool NoValueElements;
  // As read; the package copy reads the same.
  const char* Read;
  const char* BinaryResults;
};

// openpyxl's empty values are empty texts; the array cells it leaves out have no result, which
// the binary copy writes as an empty text to be calculated on load.
const TNoResultCase kNoResultCases[] = {
    {"openpyxl", false, "'','',none,none", "text,text,text+load,text+load"},
    {"bare", true, "none,none,none,none", "text+load,text+load,text+load,text+load"},
};

TEST(XlsFileCopyDetails, FormulasWithoutStoredResultsGetNoneInEitherCopy) {
  for (const TNoResultCase& c : kNoResultCases) {
    SCOPED_TRACE(c.Name);
    auto xls = Opened(FormulasWithoutValues(c.NoValueElements));
    EXPECT_EQ(StoredResults(*xls), c.Read);
    const Bytes package = SaveToBytes(*xls, TFileFormats::Xlsx);
    const std::string sheet = FirstSheetXml(package);
    EXPECT_EQ(sheet.find("<v>0</v>"), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("#N/A"), std::string::npos) << sheet;
    EXPECT_EQ(StoredResults(*Opened(package)), c.Read);
    const Bytes binaryCopy = SaveToBytes(*xls, TFileFormats::Xls);
    EXPECT_EQ(BinaryResults(binaryCopy), c.BinaryResults);
    auto binary = Opened(binaryCopy);
    EXPECT_EQ(StoredResults(*binary), "'','','',''");
    // The formulas themselves went along and calculate.
    binary->Recalc(true);
    EXPECT_EQ(StoredResults(*binary), "8,40,50,60");
  }
}

void ProduceNoResults(const fs::path& dir) {
  for (const TNoResultCase& c : kNoResultCases) {
    auto xls = Opened(FormulasWithoutValues(c.NoValueElements));
    xls->Save(U16(dir / (std::string(c.Name) + ".xls")), TFileFormats::Xls);
    xls->Save(U16(dir / (std::string(c.Name) + ".xlsx")), TFileFormats::Xlsx);
  }
}

// Each line: copy|reader|B1,C1,C2,C3 as the reader shows them. LibreOffice's are the values it
// shows once the binary copy is open.
constexpr char kNoResultsReader[] = R"py(import csv
out = open('seen.txt', 'w')
cells = [(0, 1), (0, 2), (1, 2), (2, 2)]
for name in ('openpyxl', 'bare'):
    try:
        import xlrd
        s = xlrd.open_workbook(name + '.xls').sheet_by_index(0)
        out.write('%s|xlrd|%s\n' % (name, ','.join('%d:%r' % (s.cell(r, c).ctype, s.cell(r, c).value)
                                                   for r, c in cells)))
    except ImportError:
        pass
    try:
        import openpyxl
        s = openpyxl.load_workbook(name + '.xlsx', data_only=True).worksheets[0]
        out.write('%s|openpyxl|%s\n' % (name, ','.join(repr(s.cell(r + 1, c + 1).value) for r, c in cells)))
    except ImportError:
        pass
    if convert(name + '.xls', name + '.xls.csv', 'Text - txt - csv (StarCalc)'):
        rows = list(csv.reader(open(name + '.xls.csv')))
        out.write('%s|office|%s\n' % (name, ','.join(rows[r][c] for r, c in cells)))
out.close()
)py";

const TReaderBatchProducer kNoResultsProducer("no_results", kNoResultsReader, ProduceNoResults);

TEST(XlsFileCopyDetails, ReadersShowFormulasWithoutResultsEmptyUntilCalculated) {
  const TReaderBatchResult& batch = ReaderBatch("no_results");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 is needed";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err"));
  std::map<std::string, std::string> seen;
  std::ifstream in(batch.Dir / "seen.txt");
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.rfind('|');
    seen[line.substr(0, at)] = line.substr(at + 1);
  }
  for (const TNoResultCase& c : kNoResultCases) {
    SCOPED_TRACE(c.Name);
    const std::string name = c.Name;
    // xlrd: type 1 is text, here empty; no stored 0 nor #N/A.
    if (seen.count(name + "|xlrd")) {
      EXPECT_EQ(seen[name + "|xlrd"], "1:'',1:'',1:'',1:''");
    }
    if (seen.count(name + "|openpyxl")) {
      EXPECT_EQ(seen[name + "|openpyxl"], "None,None,None,None");
    }
    if (seen.count(name + "|office")) {
      EXPECT_EQ(seen[name + "|office"], "8,40,50,60");
    }
  }
}

}  // namespace
}  // namespace apitest
