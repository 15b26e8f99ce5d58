// Workbooks whose formulas and names reach other workbooks, saved across the two formats: the links
// come back in the workbook object and in other programs (openpyxl for packages, xlrd for binary files).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "engine/core/formula_holders.h"
#include "engine/core/named_range.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/label_records.h"
#include "engine/model/references.h"
#include "engine/model/supbook_record.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/opc_package.h"
#include "engine/package/zip.h"
#include "engine/records/record_bytes.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace apitest {
namespace {

using namespace tabulon;

// ProduceLinkedCopies makes the copies of these files and the first test checks them. The expected
// link counts, targets and sheet names in that test are written out for these two names, so a
// change here needs a change there too.
const char* const kLinkedFiles[] = {"ContinueRecordProblem.xls", "StringContinueRecords.xls"};

// A file that cannot be opened reads as an empty string, because inserting the buffer of an
// unopened stream copies no characters. The tests lean on this: an empty links.txt or Ours.fods is
// how they notice that another program gave no output.
std::string ReadLinkText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// These are declared ahead of their definitions because ProduceLinkedCopies needs them. The array
// needs extern here, since a const array declared without it would have to be initialized on the
// spot.
Bytes LinkedPackage(const std::string& cachedCells);
extern const char kCachedCells[];
Bytes OurLinkedPackage();

// Each shared file with links saved as .xlsx, and that package saved again as .xls.
void ProduceLinkedCopies(const fs::path& dir) {
  for (const char* file : kLinkedFiles) {
    const fs::path source = xlstest::kFolder / file;
    // A missing shared file is passed over, so Linked-back.xls and Ours.xlsx below are still made
    // on a machine without the shared testdata.
    if (!fs::exists(source)) continue;
    const std::string stem = fs::path(file).stem().string();
    TXlsFile xls;
    xls.Open(U16(source));
    xls.Save(U16(dir / (stem + ".xlsx")), TFileFormats::Xlsx, u'\t', nullptr);
    // A second workbook object reads the saved package from disk, so the -back.xls file can hold
    // only what the package itself carried and nothing left over from the binary original.
    TXlsFile package;
    package.Open(U16(dir / (stem + ".xlsx")));
    package.Save(U16(dir / (stem + "-back.xls")), TFileFormats::Xls, u'\t', nullptr);
  }
  // This copy needs no shared file, because its package is built in memory. Its name ends in
  // -back.xls like the others since the script picks the binary files by that pattern.
  TXlsFile linked;
  auto in = MemoryStream(LinkedPackage(kCachedCells));
  linked.Open(*in);
  linked.Save(U16(dir / "Linked-back.xls"), TFileFormats::Xls, u'\t', nullptr);
  const Bytes ours = OurLinkedPackage();
  // The stream is a temporary that is destroyed at the end of this statement, so Ours.xlsx is
  // flushed and closed before the function returns and another program can read it.
  std::ofstream(dir / "Ours.xlsx", std::ios::binary)
      .write(reinterpret_cast<const char*>(ours.data()), static_cast<std::streamsize>(ours.size()));
}

// The script collects tab-separated lines and writes links.txt as its last step. A library that is
// not installed raises ImportError and leaves its lines out, so the tests look for "openpyxl" or
// "xlrd" in the text before they check the details. Another kind of exception ends the script
// before links.txt is written. The function convert is not defined here and must be supplied by
// whatever runs the script.
constexpr char kLinkScript[] = R"(import glob, os
out = []
try:
    import openpyxl
    for f in sorted(glob.glob('*.xlsx')):
        wb = openpyxl.load_workbook(f)
        for link in wb._external_links:
            book = link.externalBook
            names = [s if isinstance(s, str) else s.val for s in book.sheetNames.sheetName] if book is not None and book.sheetNames else []
            out.append('openpyxl\t%s\t%s\t%s' % (f, link.file_link.Target, '|'.join(names)))
        out.append('openpyxl-links\t%s\t%d' % (f, len(wb._external_links)))
    ours = openpyxl.load_workbook('Ours.xlsx')
    out.append('openpyxl-cells\t' + '|'.join(ours.worksheets[0].cell(r, 1).value for r in (1, 2, 3)))
    out.append('openpyxl-name\t' + ours.defined_names['Rate'].attr_text)
except ImportError:
    pass
convert('Ours.xlsx', 'Ours.fods', 'OpenDocument Spreadsheet Flat XML')
try:
    import xlrd
    for f in sorted(glob.glob('*-back.xls')):
        b = xlrd.open_workbook(f)
        s = b.sheet_by_index(0)
        out.append('xlrd\t%s\t%s\t%s' % (f, b.nsheets, s.cell_value(0, 0)))
except ImportError:
    pass
open('links.txt', 'w', encoding='utf-8').write('\n'.join(out) + '\n')
)";

// The tests ask ReaderBatch for "external links", so the name given here and the name in those
// calls have to stay the same.
const TReaderBatchProducer kLinkProducer("external links", kLinkScript, ProduceLinkedCopies);

TEST(XlsFileExternalLinks, SharedBinaryFilesKeepTheirLinksThroughAPackage) {
  // Only the first file is probed, and it stands for both: the loop below opens the two originals
  // without a further check.
  if (!fs::exists(xlstest::kFolder / kLinkedFiles[0])) GTEST_SKIP() << "shared testdata not present";
  const TReaderBatchResult& batch = ReaderBatch("external links");
  // This is an assertion rather than an expectation because the loop below opens packages that the
  // producer had to write first.
  ASSERT_EQ(batch.ProduceError, "");
  for (const char* file : kLinkedFiles) {
    SCOPED_TRACE(file);
    const std::string stem = fs::path(file).stem().string();
    TXlsFile original, package;
    original.Open(U16(xlstest::kFolder / file));
    package.Open(U16(batch.Dir / (stem + ".xlsx")));
    // Every name the package holds reads as it did (names without a formula are not written).
    ASSERT_GT(package.Get_NamedRangeCount(), 0);
    // Names are counted from 1, so the loop runs up to and including the count.
    for (std::int32_t i = 1; i <= package.Get_NamedRangeCount(); ++i) {
      const TXlsNamedRange b = package.GetNamedRange(i);
      // The original's name is looked up by its text and sheet index and not by i. Names without a
      // formula are left out of the package, so the same position can hold different names in the
      // two workbooks.
      const TXlsNamedRange a = original.GetNamedRange(b.Name, b.NameSheetIndex);
      SCOPED_TRACE(rtl::Utf16ToUtf8(b.Name));
      EXPECT_EQ(rtl::Utf16ToUtf8(b.RangeFormula), rtl::Utf16ToUtf8(a.RangeFormula));
    }
  }
  // A missing reader.err also reads as empty, so this line fails only when the file holds some
  // text.
  EXPECT_EQ(ReadLinkText(batch.Dir / "reader.err"), "");
  const std::string links = ReadLinkText(batch.Dir / "links.txt");
  if (links.find("openpyxl") != std::string::npos) {
    EXPECT_NE(links.find("openpyxl-links\tContinueRecordProblem.xlsx\t1"), std::string::npos) << links;
    EXPECT_NE(links.find("openpyxl-links\tStringContinueRecords.xlsx\t1"), std::string::npos) << links;
    // The pattern starts at the file name and not at the start of the target, so the folder in
    // front of it is left open. After the tab come the book's sheet names, joined with a bar by
    // the script.
    EXPECT_NE(links.find("Fall99Dept.xls\tSetUp|ExchangeRates|FallPricing|Criteria Ranges|Dept Table"),
              std::string::npos)
        << links;
    EXPECT_NE(links.find("crontab_pf4.xls\tPARAM|crontab_pf4|crontab_pf4 (Tir rapide)"), std::string::npos)
        << links;
  }
  if (links.find("xlrd") != std::string::npos) {
    // The fields after the file name are the number of sheets and the value of the first cell. For
    // the second file the pattern stops after the sheet count of 3, so its cell value is not
    // checked.
    EXPECT_NE(links.find("xlrd\tContinueRecordProblem-back.xls\t1\tdata"), std::string::npos) << links;
    EXPECT_NE(links.find("xlrd\tStringContinueRecords-back.xls\t3"), std::string::npos) << links;
  }
}

TEST(XlsFileExternalLinks, XlrdOpensAPackageWithCachedValuesSavedAsBinary) {
  const TReaderBatchResult& batch = ReaderBatch("external links");
  ASSERT_EQ(batch.ProduceError, "");
  const std::string links = ReadLinkText(batch.Dir / "links.txt");
  if (links.find("xlrd") == std::string::npos) GTEST_SKIP() << "python3-xlrd not present";
  // The 3.0 is the cached result of the formula in A1, which the package stores as <v>3</v>. xlrd
  // returns numbers as floats, and Python prints this one as 3.0. The 1 before it is the number of
  // sheets.
  EXPECT_NE(links.find("xlrd\tLinked-back.xls\t1\t3.0"), std::string::npos) << links;
}

TEST(XlsFileExternalLinks, TheSharedRateTableNamesItsLinkByNumberInAPackage) {
  const fs::path source = xlstest::kFolder / "ContinueRecordProblem.xls";
  if (!fs::exists(source)) GTEST_SKIP() << "shared testdata not present";
  TXlsFile xls;
  xls.Open(U16(source));
  const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
  auto in = MemoryStream(saved);
  TZippyReader zip;
  zip.Open(*in, false);
  // Zip entries are named without a leading slash, whereas the part names handed to TPackageWriter
  // in PackageOf start with one.
  auto part = zip.GetFile(u"xl/workbook.xml");
  std::string workbook(static_cast<std::size_t>(part->GetSize()), '\0');
  part->Read(workbook.data(), static_cast<std::int32_t>(workbook.size()));
  // The name's formula must hold the link's number in brackets and not the path of the book,
  // because a package keeps the path in the relationship of the link part.
  EXPECT_NE(workbook.find("<definedName name=\"ExRateTable\">[1]ExchangeRates!$C$7:$F$18</definedName>"),
            std::string::npos)
      << workbook;
}

// ---------------------------------------------------------------- a package of another producer

struct TPart {
  // The name is absolute within the package, with a leading slash. PackageOf recognizes a link
  // part by the start of this name.
  std::u16string Name;
  std::u16string ContentType;
  // The text is written byte for byte as the part's content, so it must already be well-formed XML
  // with its special characters escaped.
  std::string Xml;
};

// The last segment of a relationship type, such as worksheet or oleObject, is appended to this, so
// the closing slash is needed.
constexpr char16_t kRelBase[] = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// These attributes go into the root element of the workbook, sheet and link parts. Without the r
// prefix declared here, the r:id attributes in them would not be valid XML names in a namespace.
constexpr char kMain[] =
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
constexpr char16_t kLinkType[] =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml";

// A relationship rId1 of a link part to a target outside the package.
struct TOutsideTarget {
  std::u16string Source;
  // This is a URI and goes into the relationship as it stands, so a space in a file name has to be
  // written as %20.
  std::u16string Target;
  std::u16string Type;  // after the relationship base
};

// The parts, the workbook part related as rId1 with its sheet as rId1, external links
// externalLink<i>.xml as rId<6 + i>, each link's outside target, and what more relates.
Bytes PackageOf(const std::vector<TPart>& parts, const std::vector<TOutsideTarget>& targets,
                const std::function<void(TPackageWriter&)>& more = {}) {
  rtl::TMemoryStream out;
  {
    // The inner block ends the writer's life before the bytes are copied out of the stream, so
    // what is returned is the finished package.
    TPackageWriter w(out);
    std::int32_t links = 0;
    for (const TPart& p : parts) {
      w.CreatePart(p.Name, p.ContentType)
          ->GetStream()
          .Write(p.Xml.data(), static_cast<std::int32_t>(p.Xml.size()));
      // The links are counted here, but their relationships below are made from the numbers 1 to
      // that count. The link parts must therefore be named externalLink1.xml, externalLink2.xml
      // and so on without a gap, or a relationship would point to a part that does not exist.
      if (p.Name.starts_with(u"/xl/externalLinks/")) ++links;
    }
    // An empty source stands for the package itself, so this is the root relationship by which a
    // reader finds the workbook part. The 0 marks a target inside the package, and the outside
    // targets further down pass 1.
    w.CreateRelationship(u"", u"xl/workbook.xml", 0, std::u16string(kRelBase) + u"officeDocument", u"rId1");
    w.CreateRelationship(u"/xl/workbook.xml", u"worksheets/sheet1.xml", 0,
                         std::u16string(kRelBase) + u"worksheet", u"rId1");
    // With three links this gives rId7, rId8 and rId9, which are the ids that WorkbookOfThreeLinks
    // writes. The offset of 6 and those ids have to change together.
    for (std::int32_t i = 1; i <= links; ++i)
      w.CreateRelationship(
          u"/xl/workbook.xml", u"externalLinks/externalLink" + rtl::Utf8ToUtf16(std::to_string(i)) + u".xml",
          0, std::u16string(kRelBase) + u"externalLink", u"rId" + rtl::Utf8ToUtf16(std::to_string(6 + i)));
    // The id is rId1 for each target, so a link part can have one outside target at most. The ids
    // do not clash between parts, because relationship ids are scoped to their source part.
    for (const TOutsideTarget& t : targets)
      w.CreateRelationship(t.Source, t.Target, 1, std::u16string(kRelBase) + t.Type, u"rId1");
    // The callback runs after the fixed relationships and before Close, the last point at which
    // the package can still take more. It must choose ids that its source part does not use yet.
    if (more) more(w);
    w.Close();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

// The workbook part of one sheet and three external links (rId7 to rId9), with the defined names.
TPart WorkbookOfThreeLinks(const std::string& names) {
  // The order of the externalReference elements decides what a bracketed number means: [1] is the
  // link behind rId7, [2] the one behind rId8 and [3] the one behind rId9. The names are inserted
  // as raw XML, and an empty string leaves an empty definedNames element.
  return {u"/xl/workbook.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
          std::string("<workbook ") + kMain +
              "><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets><externalReferences>"
              "<externalReference r:id=\"rId7\"/><externalReference r:id=\"rId8\"/>"
              "<externalReference r:id=\"rId9\"/></externalReferences><definedNames>" +
              names + "</definedNames></workbook>"};
}

// One sheet whose formulas and names reach a book, a DDE link and an OLE link; cached cells of every
// type, one without a value, one of a sheet the book does not have, and an element no reader knows.
Bytes LinkedPackage(const std::string& cachedCells) {
  // Link 1 is the book, link 2 the DDE link and link 3 the OLE link. Sheet ids inside a link count
  // from 0, so the cached cells under sheetId 1 belong to Data, the second sheet, while sheetId 7
  // matches no sheet. Total has no sheetId and belongs to the whole book, and Local belongs to
  // sheet 0, Info.
  const std::vector<TPart> parts = {
      WorkbookOfThreeLinks("<definedName name=\"Rate\">[1]Data!$B$2</definedName>"
                           "<definedName name=\"Whole\">[1]!Total</definedName>"),
      {u"/xl/worksheets/sheet1.xml",
       u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
       std::string("<worksheet ") + kMain +
           "><sheetData><row r=\"1\"><c r=\"A1\"><f>[1]Data!A1*2</f><v>3</v></c></row></sheetData>"
           "</worksheet>"},
      {u"/xl/externalLinks/externalLink1.xml", kLinkType,
       std::string("<externalLink ") + kMain +
           "><externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"Info\"/><sheetName val=\"Data\"/>"
           "</sheetNames><definedNames><definedName name=\"Total\" refersTo=\"=Data!$A$1\"/>"
           "<definedName name=\"Local\" sheetId=\"0\"/></definedNames><sheetDataSet>"
           "<sheetData sheetId=\"1\">" +
           cachedCells +
           "</sheetData>"
           "<sheetData sheetId=\"7\"><row r=\"1\"><cell r=\"A1\"><v>9</v></cell></row></sheetData>"
           "</sheetDataSet></externalBook><extLst><ext uri=\"{K}\"><kept/></ext></extLst></externalLink>"},
      {u"/xl/externalLinks/externalLink2.xml", kLinkType,
       std::string("<externalLink ") + kMain +
           "><ddeLink ddeService=\"Excel\" ddeTopic=\"Sheet1\"><ddeItems><ddeItem name=\"R1C1\" "
           "advise=\"1\"><values><value><val>5</val></value></values></ddeItem></ddeItems></ddeLink>"
           "</externalLink>"},
      {u"/xl/externalLinks/externalLink3.xml", kLinkType,
       std::string("<externalLink ") + kMain +
           "><oleLink r:id=\"rId1\" progId=\"Word.Document.8\"><oleItems><oleItem name=\"Mark\" "
           "icon=\"1\" preferPic=\"1\"/></oleItems></oleLink></externalLink>"},
  };
  // The DDE link has no entry because its service and topic stand in its own attributes. The first
  // target uses slashes and an escaped space and the second uses backslashes, so both spellings
  // pass through the reader.
  return PackageOf(
      parts, {{u"/xl/externalLinks/externalLink1.xml", u"file:///C:/Data/Book%201.xlsx", u"externalLinkPath"},
              {u"/xl/externalLinks/externalLink3.xml", u"file:///C:\\Docs\\a.docx", u"oleObject"}});
}

// Of the five cells four have a value: a number, a string with an escaped ampersand, a boolean and
// an error. A2 is empty, so the values of row 2 start at column B, which the XCT and CRN test
// relies on.
const char kCachedCells[] =
    "<row r=\"1\"><cell r=\"A1\"><v>1.5</v></cell><cell r=\"B1\" t=\"str\"><v>x &amp; y</v></cell></row>"
    "<row r=\"2\"><cell r=\"A2\"/><cell r=\"B2\" t=\"b\"><v>1</v></cell>"
    "<cell r=\"C2\" t=\"e\"><v>#N/A</v></cell></row>";

// An entry that is not in the package gives an empty string, so comparing the result with "" also
// serves to test whether a part was written.
std::string Entry(const Bytes& package, const std::u16string& name) {
  auto in = MemoryStream(package);
  TZippyReader zip;
  zip.Open(*in, false);
  if (!zip.FileExists(name)) return {};
  auto s = zip.GetFile(name);
  std::string text(static_cast<std::size_t>(s->GetSize()), '\0');
  // An empty entry skips the read, since there is no byte to fetch.
  if (!text.empty()) s->Read(text.data(), static_cast<std::int32_t>(text.size()));
  return text;
}

// This reads from the first sheet, with row and column counted from 1. The call needs xf as an
// argument, and its value is dropped.
std::string FormulaOf(TXlsFile& xls, std::int32_t row, std::int32_t col) {
  std::int32_t xf = 0;
  return rtl::Utf16ToUtf8(xls.GetCellValue(1, row, col, xf).Text.Value());
}

// The stream is gone when this returns, while the callers go on to query and save the workbook.
// Open therefore has to take in what it needs before it comes back.
void OpenBytes(TXlsFile& xls, const Bytes& bytes) {
  auto in = MemoryStream(bytes);
  xls.Open(*in);
}

TEST(XlsFileExternalLinks, APackageOfAnotherProducerReadsIntoTheReferences) {
  TXlsFile xls;
  OpenBytes(xls, LinkedPackage(kCachedCells));
  const TReferences& refs = xls.Workbook().Globals().Get_References();
  // This workbook's own book first, then the three links in order.
  ASSERT_EQ(refs.Supbooks.Get_Count(), 4);
  EXPECT_TRUE(refs.IsLocal(0));
  const TSupBookRecord& book = *refs.Supbooks.Get_Item(1);
  // Slashes stay slashes in the name the package gave; the stored path coding shows backslashes.
  EXPECT_EQ(rtl::Utf16ToUtf8(book.BookName()), "C:\\Data\\Book 1.xlsx");
  ASSERT_EQ(book.SheetCount(), 2);
  EXPECT_EQ(rtl::Utf16ToUtf8(book.SheetName(1, xls.Workbook().Globals())), "Data");
  ASSERT_EQ(book.ExternNames.Get_Count(), 2);
  // The record counts sheets from 1 and uses 0 for a name of the whole book. Total has no sheetId
  // and gives 0, and Local has sheetId 0 in the package and gives 1.
  EXPECT_EQ(book.ExternNames.Get_Item(0)->Get_SheetIndexInOtherFile(), 0);
  EXPECT_EQ(book.ExternNames.Get_Item(1)->Get_SheetIndexInOtherFile(), 1);
  // Cached values by type; the cell without a value and the sheet the book lacks give none.
  const TExternalSheetData* data = const_cast<TSupBookRecord&>(book).GetSheet(1);
  // Five cells were given for the sheet and A2 has no value, which leaves four.
  EXPECT_EQ(data->Get_Count(), 4);
  // Rows and columns of the cache count from 0, so (0, 0) is A1, (0, 1) is B1 and (1, 0) is A2.
  ASSERT_NE(dynamic_cast<const TRKRecord*>(data->Get(0, 0)), nullptr);
  EXPECT_EQ(TRKRecord::GetValue(dynamic_cast<const TRKRecord*>(data->Get(0, 0))->RK), 1.5);
  ASSERT_NE(dynamic_cast<const TxLabelRecord*>(data->Get(0, 1)), nullptr);
  EXPECT_EQ(rtl::Utf16ToUtf8(dynamic_cast<const TxLabelRecord*>(data->Get(0, 1))->Text), "x & y");
  EXPECT_EQ(data->Get(1, 0), nullptr);
  // The package had cached cells for sheetId 7, but the book lists two sheets, so there must be no
  // sheet data under that index.
  EXPECT_EQ(const_cast<TSupBookRecord&>(book).FindSheet(7), nullptr);
  // The record holds a DDE link as one text, the service and the topic with the character U+0003
  // between them.
  EXPECT_EQ(rtl::Utf16ToUtf8(refs.Supbooks.Get_Item(2)->Get_OleOrDdeLink()), "Excel\x03Sheet1");
  // An OLE link uses the same form with its program id and its target. The literal is split after
  // \x03 because the f of "file" is a hexadecimal digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(rtl::Utf16ToUtf8(refs.Supbooks.Get_Item(3)->Get_OleOrDdeLink()),
            "Word.Document.8\x03"
            "file:///C:\\Docs\\a.docx");
  // Formulas and names reach the book's sheet and name.
  EXPECT_EQ(FormulaOf(xls, 1, 1), "='[C:\\Data\\Book 1.xlsx]Data'!A1*2");
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetNamedRange(1).RangeFormula), "'[C:\\Data\\Book 1.xlsx]Data'!$B$2");
}

// A DDE item whose name is no bare name (a comma) is quoted in the formulas that use it, so that the
// copy's formulas read back.
TEST(XlsFileExternalLinks, DdeItemsThatAreNoBareNamesAreQuotedInFormulas) {
  // The three items show when quotes are needed. The name with a comma must keep them, R1C1 is
  // quoted in the input though it need not be, and Plain has none.
  const std::vector<TPart> parts = {
      WorkbookOfThreeLinks(""),
      {u"/xl/worksheets/sheet1.xml",
       u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
       std::string("<worksheet ") + kMain +
           "><sheetData><row r=\"1\"><c r=\"A1\"><f>[2]!'r1c1,r2c2'+[2]!'R1C1'+[2]!Plain</f><v>3</v></c>"
           "</row></sheetData></worksheet>"},
      {u"/xl/externalLinks/externalLink1.xml", kLinkType,
       std::string("<externalLink ") + kMain +
           "><externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"Data\"/></sheetNames></externalBook>"
           "</externalLink>"},
      {u"/xl/externalLinks/externalLink2.xml", kLinkType,
       std::string("<externalLink ") + kMain +
           "><ddeLink ddeService=\"Excel\" ddeTopic=\"Sheet1\"><ddeItems><ddeItem name=\"r1c1,r2c2\"/>"
           "<ddeItem name=\"R1C1\"/><ddeItem name=\"Plain\"/></ddeItems></ddeLink></externalLink>"},
      {u"/xl/externalLinks/externalLink3.xml", kLinkType,
       std::string("<externalLink ") + kMain +
           "><oleLink r:id=\"rId1\" progId=\"Word.Document.8\"><oleItems><oleItem name=\"Mark\"/>"
           "</oleItems></oleLink></externalLink>"},
  };
  const Bytes package = PackageOf(
      parts, {{u"/xl/externalLinks/externalLink1.xml", u"file:///C:/Data/Book.xlsx", u"externalLinkPath"},
              {u"/xl/externalLinks/externalLink3.xml", u"file:///C:\\Docs\\a.docx", u"oleObject"}});
  TXlsFile xls;
  OpenBytes(xls, package);
  const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
  // The quotes around R1C1 are gone while those around r1c1,r2c2 remain, so the writer decides by
  // the name itself and not by how the formula was first written.
  EXPECT_NE(Entry(saved, u"xl/worksheets/sheet1.xml").find("<f>[2]!'r1c1,r2c2'+[2]!R1C1+[2]!Plain</f>"),
            std::string::npos)
      << Entry(saved, u"xl/worksheets/sheet1.xml");
  TXlsFile again;
  OpenBytes(again, saved);
  // Reading the saved package and comparing the formula texts shows that the quoted form is also
  // accepted on the way in.
  EXPECT_EQ(FormulaOf(again, 1, 1), FormulaOf(xls, 1, 1));
}

TEST(XlsFileExternalLinks, ACachedCellWithABadColumnEndsTheLoad) {
  TXlsFile xls;
  // The cell reference "1" has a row number but no column letters. The load must stop with core
  // error 26 instead of leaving the cell out or placing it somewhere else.
  EXPECT_EQ(
      CoreErrorOf([&] { OpenBytes(xls, LinkedPackage("<row r=\"1\"><cell r=\"1\"><v>2</v></cell></row>")); }),
      26);
}

TEST(XlsFileExternalLinks, APackageSavedAgainKeepsItsLinksAndTheirCachedValues) {
  TXlsFile xls;
  OpenBytes(xls, LinkedPackage(kCachedCells));
  const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
  const std::string workbook = Entry(saved, u"xl/workbook.xml");
  // One sheet: links from rId5, numbered by their book record (the first record is this workbook).
  EXPECT_NE(workbook.find("<externalReferences><externalReference r:id=\"rId6\" /><externalReference "
                          "r:id=\"rId7\" /><externalReference r:id=\"rId8\" /></externalReferences>"),
            std::string::npos)
      << workbook;
  // The number in brackets is the position among the external references and not the number in the
  // part's file name: [1] leads to externalLink2.xml here, because the workbook's own book record
  // counts in the file names.
  EXPECT_NE(workbook.find(">[1]Data!$B$2</definedName>"), std::string::npos) << workbook;
  EXPECT_NE(workbook.find(">[1]!Total</definedName>"), std::string::npos) << workbook;
  EXPECT_NE(Entry(saved, u"xl/worksheets/sheet1.xml").find("<f>[1]Data!A1*2</f>"), std::string::npos);
  // Several things differ from the input by design of this expectation: Total comes back without
  // its refersTo, and the empty cell A2 and the data for sheetId 7 are gone. The extLst element,
  // which the model does not interpret, has to survive the save.
  const std::string book = Entry(saved, u"xl/externalLinks/externalLink2.xml");
  EXPECT_NE(
      book.find("<sheetNames><sheetName val=\"Info\" /><sheetName val=\"Data\" /></sheetNames>"
                "<definedNames><definedName name=\"Total\" /><definedName name=\"Local\" sheetId=\"0\" />"
                "</definedNames><sheetDataSet><sheetData sheetId=\"1\"><row r=\"1\"><cell r=\"A1\"><v>1.5</v>"
                "</cell><cell r=\"B1\" t=\"str\"><v>x &amp; y</v></cell></row><row r=\"2\"><cell r=\"B2\" "
                "t=\"b\"><v>1</v></cell><cell r=\"C2\" t=\"e\"><v>#N/A</v></cell></row></sheetData>"
                "</sheetDataSet></externalBook><extLst><ext uri=\"{K}\"><kept"),
      std::string::npos)
      << book;
  EXPECT_NE(Entry(saved, u"xl/externalLinks/_rels/externalLink2.xml.rels")
                .find("Target=\"file:///C:\\Data\\Book%201.xlsx\" TargetMode=\"External\""),
            std::string::npos);
  // The item keeps its name and its advise flag, but the cached value 5 that the input held for it
  // is not written.
  EXPECT_NE(Entry(saved, u"xl/externalLinks/externalLink3.xml")
                .find("<ddeLink ddeService=\"Excel\" ddeTopic=\"Sheet1\"><ddeItems><ddeItem name=\"R1C1\" "
                      "advise=\"1\" /></ddeItems></ddeLink>"),
            std::string::npos);
  EXPECT_NE(Entry(saved, u"xl/externalLinks/externalLink4.xml")
                .find("<oleLink r:id=\"rId1\" progId=\"Word.Document.8\"><oleItems><oleItem name=\"Mark\" "
                      "icon=\"1\" preferPic=\"1\" /></oleItems></oleLink>"),
            std::string::npos);
  // Without saved link values the cache stays out.
  xls.Set_OptionsSaveExternalLinkValues(false);
  // The same workbook is saved a second time with the option off. The part is still there for the
  // link itself, and the test looks just for the absence of its cached cells.
  EXPECT_EQ(
      Entry(SaveToBytes(xls, TFileFormats::Xlsx), u"xl/externalLinks/externalLink2.xml").find("sheetDataSet"),
      std::string::npos);
}

TEST(XlsFileExternalLinks, APackageSavedAsBinaryCachesItsValuesInXctAndCrnRecords) {
  TXlsFile xls;
  OpenBytes(xls, LinkedPackage(kCachedCells));
  TXlsFile copy;
  OpenBytes(copy, SaveToBytes(xls, TFileFormats::Xls));
  const TSupBookRecord& book = *copy.Workbook().Globals().Get_References().Supbooks.Get_Item(1);
  // Sheet 1 of the book: one XCT, and a CRN per run of adjacent cells (A2 has no value).
  ASSERT_EQ(book.Caches.size(), 3u);
  // The data of the XCT record is two little-endian 16-bit numbers: 2 CRN records follow, and they
  // belong to sheet index 1, which is Data.
  EXPECT_EQ(book.Caches[0]->Id, 0x0059);
  EXPECT_EQ(book.Caches[0]->Data, (std::vector<std::uint8_t>{2, 0, 1, 0}));
  EXPECT_EQ(book.Caches[1]->Id, 0x005A);
  // A CRN record starts with its last column, its first column and a 16-bit row, counted from 0.
  // The bytes 1, 0, 0, 0 mean columns A to B of row 1.
  EXPECT_EQ(std::vector<std::uint8_t>(book.Caches[1]->Data.begin(), book.Caches[1]->Data.begin() + 4),
            (std::vector<std::uint8_t>{1, 0, 0, 0}));
  // The bytes 2, 1, 1, 0 mean columns B to C of row 2. The run starts at B because A2 has no
  // value, and the comparison stops after four bytes, before the values themselves.
  EXPECT_EQ(std::vector<std::uint8_t>(book.Caches[2]->Data.begin(), book.Caches[2]->Data.begin() + 4),
            (std::vector<std::uint8_t>{2, 1, 1, 0}));
  // The binary records give the package its cache back as it was.
  const std::string saved =
      Entry(SaveToBytes(copy, TFileFormats::Xlsx), u"xl/externalLinks/externalLink2.xml");
  EXPECT_NE(saved.find("<sheetData sheetId=\"1\"><row r=\"1\"><cell r=\"A1\"><v>1.5</v></cell><cell r=\"B1\" "
                       "t=\"str\"><v>x &amp; y</v></cell></row><row r=\"2\"><cell r=\"B2\" t=\"b\"><v>1</v>"
                       "</cell><cell r=\"C2\" t=\"e\"><v>#N/A</v></cell></row></sheetData>"),
            std::string::npos)
      << saved;
}

TEST(XlsFileExternalLinks, APackageSavedAsBinaryReadsTheSameFormulas) {
  TXlsFile xls;
  OpenBytes(xls, LinkedPackage(kCachedCells));
  TXlsFile copy;
  OpenBytes(copy, SaveToBytes(xls, TFileFormats::Xls));
  // The binary file stores the book's path in its own coding, so this equality shows that the path
  // is coded and decoded without loss, including the space in the file name.
  EXPECT_EQ(FormulaOf(copy, 1, 1), "='[C:\\Data\\Book 1.xlsx]Data'!A1*2");
  EXPECT_EQ(rtl::Utf16ToUtf8(copy.GetNamedRange(1).RangeFormula), "'[C:\\Data\\Book 1.xlsx]Data'!$B$2");
  // And back into a package: the link is numbered as before.
  EXPECT_NE(
      Entry(SaveToBytes(copy, TFileFormats::Xlsx), u"xl/worksheets/sheet1.xml").find("<f>[1]Data!A1*2</f>"),
      std::string::npos);
}

// The outside target of the link that "[number]" names: the number-th externalReference of the
// workbook part, its part, and that part's relationship.
std::string TargetOfLink(const Bytes& package, std::int32_t number) {
  // The lookup follows the same chain as a reader: the reference in the workbook part gives an id,
  // the workbook's relationships give the link part, and that part's relationships give the
  // target. The number counts from 1, and an empty string comes back when a reference, a
  // relationship or a target is not found.
  const std::string workbook = Entry(package, u"xl/workbook.xml");
  std::size_t at = std::string::npos;
  for (std::int32_t i = 0; i < number; ++i) {
    // The space at the end of the search text keeps the enclosing externalReferences element from
    // matching. Starting at one past the last hit moves the search on to the next reference.
    at = workbook.find("<externalReference ", at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos) return {};
  }
  // The 6 is the length of r:id=" and puts the position on the first character of the id.
  const std::size_t id = workbook.find("r:id=\"", at) + 6;
  const std::string rels = Entry(package, u"xl/_rels/workbook.xml.rels");
  // The closing quote is part of the search text, so that rId1 does not match rId10.
  const std::size_t rel = rels.find("Id=\"" + workbook.substr(id, workbook.find('"', id) - id) + "\"");
  if (rel == std::string::npos) return {};
  // The search goes back to the start of the element first, because the Target attribute may stand
  // before or after the Id. The 14 is the length of "externalLinks/", which leaves the bare file
  // name of the part.
  const std::size_t start = rels.find("externalLinks/", rels.rfind('<', rel)) + 14;
  const std::string part = rels.substr(start, rels.find('"', start) - start);
  const std::string linkRels = Entry(package, rtl::Utf8ToUtf16("xl/externalLinks/_rels/" + part + ".rels"));
  // The first Target in the file is taken, which is enough because a link part here has a single
  // relationship. The 8 below is the length of Target=" in the same way.
  const std::size_t target = linkRels.find("Target=\"");
  return target == std::string::npos
             ? std::string()
             : linkRels.substr(target + 8, linkRels.find('"', target + 8) - target - 8);
}

// Two books and an OLE link, in that order; a formula and a name reach the second book and a linked
// object names the OLE link. "[n]" counts the external links from 1, so the links must keep their
// order for each number to name the same link after package and binary saves.
TEST(XlsFileExternalLinks, LinksKeepTheirOrderSoThatTheirNumbersNameTheSameLinks) {
  // Both books are made with the same sheet name, Data. A swap of the two would thus leave
  // formulas that still look right, and only the targets can tell the links apart.
  const auto book = [](const char* sheet) {
    return std::string("<externalLink ") + kMain +
           "><externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"" + sheet +
           "\"/></sheetNames></externalBook></externalLink>";
  };
  // The ids have to agree across the parts: legacyDrawing uses rId2, which the callback below
  // relates to the drawing, and shapeId 1025 belongs to the shape _x0000_s1025. In link="[3]!''''"
  // the item's name is one apostrophe, doubled inside the quotes that surround it.
  const std::vector<TPart> parts = {
      WorkbookOfThreeLinks("<definedName name=\"Rate\">[2]Data!$B$2</definedName>"),
      {u"/xl/worksheets/sheet1.xml",
       u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
       std::string("<worksheet ") + kMain +
           "><sheetData><row r=\"1\"><c r=\"A1\"><f>[2]Data!A1*2</f><v>3</v></c></row></sheetData>"
           "<legacyDrawing r:id=\"rId2\"/><oleObjects><oleObject progId=\"Word.Document.12\" "
           "link=\"[3]!''''\" oleUpdate=\"OLEUPDATE_ALWAYS\" shapeId=\"1025\"/></oleObjects></worksheet>"},
      {u"/xl/drawings/vmlDrawing1.vml", u"application/vnd.openxmlformats-officedocument.vmlDrawing",
       "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
       "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><v:shape id=\"_x0000_s1025\" "
       "style=\"position:absolute\"><x:ClientData ObjectType=\"Pict\"><x:Anchor>1, 0, 1, 0, 2, 0, 2, 0"
       "</x:Anchor><x:CF>Pict</x:CF></x:ClientData></v:shape></xml>"},
      {u"/xl/externalLinks/externalLink1.xml", kLinkType, book("Data")},
      {u"/xl/externalLinks/externalLink2.xml", kLinkType, book("Data")},
      {u"/xl/externalLinks/externalLink3.xml", kLinkType,
       std::string("<externalLink ") + kMain +
           "><oleLink r:id=\"rId1\" progId=\"Word.Document.12\"><oleItems><oleItem name=\"'\" advise=\"1\" "
           "preferPic=\"1\"/></oleItems></oleLink></externalLink>"},
  };
  const Bytes original = PackageOf(
      parts,
      {{u"/xl/externalLinks/externalLink1.xml", u"file:///C:/Data/First.xlsx", u"externalLinkPath"},
       {u"/xl/externalLinks/externalLink2.xml", u"file:///C:/Data/Second.xlsx", u"externalLinkPath"},
       {u"/xl/externalLinks/externalLink3.xml", u"file:///C:\\Docs\\Report.docx", u"oleObject"}},
      [](TPackageWriter& w) {
        // The target is relative to the folder of the sheet part, so ../drawings leads to
        // /xl/drawings. Without this relationship the sheet's rId2 would lead nowhere.
        w.CreateRelationship(u"/xl/worksheets/sheet1.xml", u"../drawings/vmlDrawing1.vml", 0,
                             std::u16string(kRelBase) + u"vmlDrawing", u"rId2");
      });
  const std::string formula = "='[C:\\Data\\Second.xlsx]Data'!A1*2";
  // The formula and the name must both say [2], and the three targets must stand at their old
  // positions. Checking both sides is needed, since a number proves nothing unless the link at
  // that position is still the same one.
  const auto expectPackage = [&](const Bytes& package, bool withObject) {
    const std::string sheet = Entry(package, u"xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<f>[2]Data!A1*2</f>"), std::string::npos) << sheet;
    EXPECT_NE(Entry(package, u"xl/workbook.xml").find(">[2]Data!$B$2</definedName>"), std::string::npos);
    EXPECT_EQ(TargetOfLink(package, 1), "file:///C:\\Data\\First.xlsx");
    EXPECT_EQ(TargetOfLink(package, 2), "file:///C:\\Data\\Second.xlsx");
    EXPECT_EQ(TargetOfLink(package, 3), "file:///C:\\Docs\\Report.docx");
    if (withObject) {
      EXPECT_NE(sheet.find("<oleObject progId=\"Word.Document.12\" link=\"[3]!''''\""), std::string::npos)
          << sheet;
    }
  };
  TXlsFile xls;
  OpenBytes(xls, original);
  // The linked object must have been read, or the later checks of its [3] would fail for a reason
  // that has nothing to do with the order of the links.
  ASSERT_EQ(xls.Get_ObjectCount(), 1);
  ASSERT_EQ(FormulaOf(xls, 1, 1), formula);
  // A package save, read again and saved again.
  const Bytes once = SaveToBytes(xls, TFileFormats::Xlsx);
  expectPackage(once, true);
  TXlsFile again;
  OpenBytes(again, once);
  EXPECT_EQ(FormulaOf(again, 1, 1), formula);
  expectPackage(SaveToBytes(again, TFileFormats::Xlsx), true);
  // A binary save (the object becomes its picture), read again and saved as a package.
  TXlsFile binary;
  // This starts from the package that was already saved and read once, so the binary copy is the
  // third form the links pass through.
  OpenBytes(binary, SaveToBytes(again, TFileFormats::Xls));
  EXPECT_EQ(FormulaOf(binary, 1, 1), formula);
  EXPECT_EQ(rtl::Utf16ToUtf8(binary.GetNamedRange(1).RangeFormula), "'[C:\\Data\\Second.xlsx]Data'!$B$2");
  // The object is a picture after the binary save, so its link text is not looked for, but the OLE
  // link must still be third in the list.
  expectPackage(SaveToBytes(binary, TFileFormats::Xlsx), false);
}

// ---------------------------------------------------------------- books built in the model

TEST(XlsFileExternalLinks, BookRecordsGiveTheirPartsTargetsAndNumbers) {
  TXlsFile xls;
  xls.NewFile(3);
  TWorkbookGlobals& g = xls.Workbook().Globals();
  TReferences& refs = g.Get_References();
  // The record for the workbook itself is made first and takes index 0, so the books added below
  // get the indexes from 1 that the comments and the Get_Item calls count on.
  refs.EnsureLocalSupBook(3);
  // Record 1: a book whose second sheet holds a name.
  const std::int32_t entry = refs.AddSheetFromExternalFile(u"C:\\Data\\Book 1.xlsx", u"Info", u"Data");
  // The sheet index counts from 1 here, so 2 is Data. In the saved part it becomes sheetId="1",
  // because the package counts from 0.
  refs.Supbooks.Get_Item(1)->AddExternName(TExternNameRecord::CreateExternName(2, u"OnData"));
  // Record 2: a relative path; record 3: a book whose path is lost.
  refs.AddSheetFromExternalFile(u"..\\Other.xlsx", u"S", u"S");
  refs.AddSupBook(TSupBookRecord::CreateExternalRef(u"#REF!", u""));
  // Record 4: a DDE link whose text has no U+0003.
  std::vector<std::uint8_t> body{0, 0};
  const std::vector<std::uint8_t> text = StringBytes(u"NoService", 2);
  body.insert(body.end(), text.begin(), text.end());
  // The record is built from raw bytes: the two zero bytes are the sheet count that opens a
  // SUPBOOK record, and the encoded text follows. The text has no separator, so it cannot be split
  // into a service and a topic.
  refs.AddSupBook(std::make_unique<TSupBookRecord>(kSupBookId, body));
  refs.Supbooks.Get_Item(4)->AddExternName(TExternNameRecord::CreateDdeLink(u"Item", false, false, false));
  xls.SetCellValue(1, 1, TCellValue(TFormula::Create(u"=SUM('C:\\Data\\[Book 1.xlsx]Info:Data'!A1)")), -1);
  ASSERT_GE(entry, 0);

  const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
  // 3 sheets: record j at rId 7 + j.
  const std::string rels = Entry(saved, u"xl/_rels/workbook.xml.rels");
  // Record 1 therefore has rId8, and its part is externalLink2.xml because the file number is the
  // record index plus one.
  EXPECT_NE(
      rels.find("Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "externalLink\" Target=\"externalLinks/externalLink2.xml\""),
      std::string::npos)
      << rels;
  // File number 1 belongs to the workbook's own book record, which gets no link part, so the
  // numbering of the parts starts at 2.
  EXPECT_EQ(Entry(saved, u"xl/externalLinks/externalLink1.xml"), "");
  const std::string book = Entry(saved, u"xl/externalLinks/externalLink2.xml");
  EXPECT_NE(book.find("<definedName name=\"OnData\" sheetId=\"1\" />"), std::string::npos) << book;
  EXPECT_NE(Entry(saved, u"xl/externalLinks/_rels/externalLink2.xml.rels")
                .find("Target=\"file:///C:\\Data\\Book%201.xlsx\""),
            std::string::npos);
  EXPECT_NE(Entry(saved, u"xl/externalLinks/_rels/externalLink3.xml.rels").find("Target=\"../Other.xlsx\""),
            std::string::npos);
  // A book whose path is lost still gets a link part, so the links after it keep their numbers.
  // Its relationship has a type of its own, and the target is the error text.
  EXPECT_NE(Entry(saved, u"xl/externalLinks/_rels/externalLink4.xml.rels")
                .find("relationships/xlExternalLinkPath/xlPathMissing\" Target=\"#REF!\""),
            std::string::npos);
  // With no separator to split at, the whole text goes into the topic and the service stays empty.
  EXPECT_NE(Entry(saved, u"xl/externalLinks/externalLink5.xml")
                .find("<ddeLink ddeService=\"\" ddeTopic=\"NoService\">"),
            std::string::npos);
  // A range of sheets is written with the link's number in front of the first sheet, and the
  // number covers both sheets.
  EXPECT_NE(Entry(saved, u"xl/worksheets/sheet1.xml").find("<f>SUM([1]Info:Data!A1)</f>"), std::string::npos)
      << Entry(saved, u"xl/worksheets/sheet1.xml");
}

// ---------------------------------------------------------------- our packages in other programs

// Two books made in this order; the sheet names the second first. The workbook's own book counts in
// the part names, so the links are externalLink2.xml and externalLink3.xml, while formulas count the
// links from 1 in the order of the workbook part's externalReferences.
Bytes OurLinkedPackage() {
  TXlsFile xls;
  xls.NewFile(1);
  TReferences& refs = xls.Workbook().Globals().Get_References();
  refs.EnsureLocalSupBook(1);
  // The order of these two calls fixes the numbers: First.xlsx becomes [1] and Second.xlsx becomes
  // [2].
  refs.AddSheetFromExternalFile(u"C:\\Data\\First.xlsx", u"Data", u"Data");
  refs.AddSheetFromExternalFile(u"C:\\Data\\Second.xlsx", u"Data", u"Data");
  // Cell A1 names the second book, so numbering by first use in the sheet would give it [1]. The
  // expected text [2]Data!B2*2 tells the two ways of numbering apart.
  xls.SetCellValue(1, 1, TCellValue(TFormula::Create(u"='C:\\Data\\[Second.xlsx]Data'!B2*2")), -1);
  xls.SetCellValue(2, 1, TCellValue(TFormula::Create(u"='C:\\Data\\[First.xlsx]Data'!A1")), -1);
  xls.SetCellValue(
      3, 1,
      TCellValue(TFormula::Create(u"='C:\\Data\\[First.xlsx]Data'!C3+'C:\\Data\\[Second.xlsx]Data'!C3")), -1);
  xls.SetNamedRange(TXlsNamedRange::Create(u"Rate", 0, 0, u"'C:\\Data\\[Second.xlsx]Data'!$B$2"));
  return SaveToBytes(xls, TFileFormats::Xlsx);
}

// openpyxl and LibreOffice take each "[n]" of our package to the book it names.
TEST(XlsFileExternalLinks, OtherProgramsTakeEachLinkNumberOfOurPackageToItsBook) {
  // The batch writes its Ours.xlsx from the same function, so the checks made here on the bytes
  // describe the package that the other programs read.
  const Bytes ours = OurLinkedPackage();
  EXPECT_NE(Entry(ours, u"xl/externalLinks/externalLink3.xml"), "");
  EXPECT_NE(Entry(ours, u"xl/worksheets/sheet1.xml").find("<f>[2]Data!B2*2</f>"), std::string::npos);
  EXPECT_EQ(TargetOfLink(ours, 1), "file:///C:\\Data\\First.xlsx");
  EXPECT_EQ(TargetOfLink(ours, 2), "file:///C:\\Data\\Second.xlsx");

  const TReaderBatchResult& batch = ReaderBatch("external links");
  ASSERT_EQ(batch.ProduceError, "");
  EXPECT_EQ(ReadLinkText(batch.Dir / "reader.err"), "");
  const std::string links = ReadLinkText(batch.Dir / "links.txt");
  // The checks above need no other program. From here on the results of openpyxl and LibreOffice
  // are each checked just when they are there.
  const bool openpyxl = links.find("openpyxl") != std::string::npos;
  if (openpyxl) {
    // Its links in the order it numbers them.
    const std::size_t first = links.find("openpyxl\tOurs.xlsx\tfile:///C:\\Data\\First.xlsx\tData\n");
    const std::size_t second = links.find("openpyxl\tOurs.xlsx\tfile:///C:\\Data\\Second.xlsx\tData\n");
    ASSERT_NE(first, std::string::npos) << links;
    ASSERT_NE(second, std::string::npos) << links;
    // openpyxl lists the links in the order of the workbook part's references, so the first book
    // has to come before the second for [1] and [2] to mean the same to it.
    EXPECT_LT(first, second);
    // The script joins the cells A1 to A3 with bars, so the three formulas stand on one line. The
    // third uses both numbers in one formula.
    EXPECT_NE(links.find("openpyxl-cells\t=[2]Data!B2*2|=[1]Data!A1|=[1]Data!C3+[2]Data!C3\n"),
              std::string::npos)
        << links;
    EXPECT_NE(links.find("openpyxl-name\t[2]Data!$B$2\n"), std::string::npos) << links;
  }
  const std::string office = ReadLinkText(batch.Dir / "Ours.fods");
  if (!office.empty()) {
    // LibreOffice writes the path of the book in place of a number, which shows directly where
    // each number was taken. The apostrophes appear as &apos; because the formula stands in an XML
    // attribute.
    const std::string first = "[&apos;file:///C:/Data/First.xlsx&apos;#$Data.";
    const std::string second = "[&apos;file:///C:/Data/Second.xlsx&apos;#$Data.";
    EXPECT_NE(office.find("table:formula=\"of:=" + second + "B2]*2\""), std::string::npos) << office;
    EXPECT_NE(office.find("table:formula=\"of:=" + first + "A1]\""), std::string::npos) << office;
    EXPECT_NE(office.find("table:formula=\"of:=" + first + "C3]+" + second + "C3]\""), std::string::npos);
    EXPECT_NE(office.find("table:name=\"Rate\" table:base-cell-address=\"$Sheet1.$A$1\" table:expression=\"" +
                          second + "$B$2]\""),
              std::string::npos);
  }
  // The skip comes last, so the checks of the package itself have already run when neither program
  // gave a result.
  if (!openpyxl && office.empty()) GTEST_SKIP() << "neither openpyxl nor LibreOffice present";
}

}  // namespace
}  // namespace apitest
