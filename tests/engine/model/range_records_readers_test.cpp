// Other programs read the merged cells, hyperlinks and data validations of a sheet written here:
// xlrd lists merged ranges and links; olefile shows a link longer than one record in its pieces;
// LibreOffice converts the workbook to Open XML, whose validations openpyxl lists. Each program is skipped
// when it is not installed; all run in one batch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/model/data_validation.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/merged_cells.h"
#include "engine/model/shared_string_table.h"
#include "tests/engine/model/minimal_xls.h"
#include "tests/engine/model/outside_readers.h"
#include "tests/engine/model/sheet_fixture.h"

using namespace tabulon;

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, which then fails the comparison with the
// expected text.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The arguments are the workbook, the xlrd output, and optionally the converted workbook with its
// own output; long.xls and ole.txt are fixed names in the working directory. Each library has its
// own import guard, so a missing one only leaves its output file unwritten and the other parts
// still run.
constexpr char kRangeReadersScript[] = R"(import sys
out = []
try:
    import xlrd
    b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
    s = b.sheet_by_index(0)
    m = sorted(s.merged_cells)
    out.append('merged %d first %r last %r' % (len(m), m[0], m[-1]))
    for h in sorted(s.hyperlink_list, key=lambda h: (h.frowx, h.fcolx)):
        # xlrd hands the 8-bit path of a file link over as bytes.
        path = h.url_or_path.decode('latin-1') if isinstance(h.url_or_path, bytes) else h.url_or_path
        out.append('link %d %d %d %d %s|%s|%s|%s|%s|%s' % (h.frowx, h.lrowx, h.fcolx, h.lcolx, h.type,
                   path, h.desc, h.target, h.textmark, h.quicktip))
    open(sys.argv[2], 'w').write('\n'.join(out) + '\n')
except ImportError:
    pass
try:
    # long.xls: the records of its one link as they lie in the workbook stream.
    import olefile, struct
    data = olefile.OleFileIO('long.xls').openstream('Workbook').read()
    out, p, link = [], 0, None
    while p + 4 <= len(data):
        rid, size = struct.unpack_from('<HH', data, p)
        body = data[p + 4:p + 4 + size]
        if rid == 0x01B8:
            link = [[size], body]
        elif rid == 0x003C and link:
            link[0].append(size)
            link[1] += body
        elif link:
            # The pieces joined: a network path's counted string right after the 32 fixed bytes.
            n = struct.unpack_from('<I', link[1], 32)[0]
            path = link[1][36:36 + 2 * n - 2].decode('utf-16-le')
            out.append('pieces %r path %d %s...%s then %04X' % (link[0], len(path), path[:15], path[-8:], rid))
            link = None
        p += 4 + size
    open('ole.txt', 'w').write('\n'.join(out) + '\n')
except ImportError:
    pass
if len(sys.argv) > 3:
    try:
        import openpyxl
    except ImportError:
        sys.exit(0)
    ws = openpyxl.load_workbook(sys.argv[3]).worksheets[0]
    out = []
    for v in sorted(ws.data_validations.dataValidation, key=lambda v: str(v.sqref)):
        # Only what each rule uses: no operator for rules without bounds, a second formula only
        # for between and not between.
        op = (v.operator or 'between') if v.type in ('whole', 'decimal', 'date', 'time', 'textLength') else '-'
        second = v.formula2 if op in ('between', 'notBetween') else '-'
        out.append('%s|%s|%s|%s|%s|%s|%s|%s|%s' % (v.sqref, v.type, op, v.formula1, second,
                   v.promptTitle, v.prompt, v.errorTitle, v.error))
    open(sys.argv[4], 'w').write('\n'.join(out) + '\n')
)";

// Second stays empty for rules with a single bound or formula.
struct TDvSpec {
  TXlsCellRange Range;
  TDataValidationDataType Type;
  TDataValidationConditionType Condition;
  std::u16string First;
  std::u16string Second;
};

// Merged cells, four kinds of link and seven kinds of validation in one sheet; a link longer than one
// record in another book.
void WriteRangeRecordBooks(const fs::path& dir) {
  // The whole sheet is written, so the records sit where the sheet puts them.
  modeltest::TSheetWorld world;
  // The sheet is made from world, and the shared string table is taken from world again when
  // saving, so world is declared first and outlives the sheet.
  std::unique_ptr<TWorkSheet> sheet = world.NewSheet();
  // 600 ranges are more than the 513 one merged-cells record takes, so readers must put two
  // records together. Every second row is used, up to row 10 + 2 * 599 = 1208.
  for (int i = 0; i < 600; ++i) sheet->MergeCells(10 + 2 * i, 0, 10 + 2 * i, 1);

  THLinkList& links = *sheet->HLinks;
  // The link covers two cells, columns 5-6, so the reader's column bounds can be told apart.
  links.Add(THLinkRecord::CreateNew(
      TXlsCellRange::Create(0, 5, 0, 6),
      THyperLink::Create(THyperLinkType::Url, u"http://example.com/a", u"Web", u"_blank", u"", u"Web tip")));
  links.Add(THLinkRecord::CreateNew(
      TXlsCellRange::Create(1, 5, 1, 5),
      THyperLink::Create(THyperLinkType::LocalFile, u"..\\dir\\file.xls", u"File", u"", u"", u"File tip")));
  links.Add(THLinkRecord::CreateNew(TXlsCellRange::Create(2, 5, 2, 5),
                                    THyperLink::Create(THyperLinkType::Unc, u"\\\\server\\share\\b.xls",
                                                       u"Share", u"", u"", u"Share tip")));
  // A link inside the workbook has no address; its place goes in the text mark, and xlrd reports
  // the path as None.
  links.Add(THLinkRecord::CreateNew(
      TXlsCellRange::Create(3, 5, 4, 5),
      THyperLink::Create(THyperLinkType::CurrentWorkbook, u"", u"Place", u"", u"Sheet1!B2", u"Place tip")));

  using T = TDataValidationDataType;
  using C = TDataValidationConditionType;
  // List and custom rules carry Between only because the field needs a value; the script prints
  // "-" for their operator.
  const TDvSpec specs[] = {
      {TXlsCellRange::Create(0, 0, 4, 0), T::WholeNumber, C::Between, u"=1", u"=10"},
      {TXlsCellRange::Create(0, 1, 0, 1), T::Decimal, C::GreaterThan, u"=0.5", u""},
      {TXlsCellRange::Create(0, 2, 0, 2), T::List, C::Between, u"=$H$1:$H$3", u""},
      {TXlsCellRange::Create(0, 3, 0, 3), T::Date, C::NotBetween, u"=40000", u"=40100"},
      {TXlsCellRange::Create(0, 4, 0, 4), T::Time, C::LessThan, u"=0.5", u""},
      {TXlsCellRange::Create(1, 1, 1, 1), T::TextLength, C::LessThanOrEqualTo, u"=3", u""},
      {TXlsCellRange::Create(1, 2, 1, 2), T::Custom, C::Between, u"=$A$1>0", u""},
  };
  TDataValidationList& validations = *sheet->DataValidation;
  // The rules differ in type, condition and formulas but share their texts, so each line of dv.txt
  // ends the same way.
  for (const TDvSpec& s : specs) {
    TDataValidationInfo info;
    info.ValidationType = s.Type;
    info.Condition = s.Condition;
    info.FirstFormula = s.First;
    info.SecondFormula = s.Second;
    // Both boxes are switched on so that the prompt and the error text belong to rules that use
    // them.
    info.ShowInputBox = info.ShowErrorBox = true;
    info.InputTitle = u"In";
    info.InputText = u"Type it";
    info.ErrorTitle = u"Err";
    info.ErrorText = u"Refused";
    validations.AddRange(s.Range, info, nullptr, true, false, false, s.Range.Top, s.Range.Left);
  }

  // The builder calls back to let the sheet write its own records into the stream, and gets the
  // string table of the same world.
  const std::vector<std::uint8_t> xls = modeltest::TMinimalXls::BuildWholeSheet(
      world.globals.Get_SST(), [&](IDataStream& s, TSaveData& sd) { sheet->SaveToStream(s, sd); });

  // A link longer than one record goes in its own file: xlrd refuses a workbook holding one (it
  // reads no continuation of a link), so olefile shows how its records lie in the stream.
  modeltest::TSheetWorld longWorld;
  std::unique_ptr<TWorkSheet> longSheet = longWorld.NewSheet();
  // The path has 15 + 5000 + 4 = 5019 characters. At two bytes each, that is more than the 8224
  // bytes of body a record holds, so the link must run on into a continuation.
  longSheet->HLinks->Add(THLinkRecord::CreateNew(
      TXlsCellRange::Create(6, 5, 6, 5),
      THyperLink::Create(THyperLinkType::Unc, u"\\\\server\\share\\" + std::u16string(5000, u'd') + u".xls",
                         u"", u"", u"", u"Long tip")));
  const std::vector<std::uint8_t> longXls = modeltest::TMinimalXls::BuildWholeSheet(
      longWorld.globals.Get_SST(), [&](IDataStream& s, TSaveData& sd) { longSheet->SaveToStream(s, sd); });

  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before a reader opens it. Binary mode keeps the bytes from being changed as line ends.
  std::ofstream(dir / "book.xls", std::ios::binary)
      .write(reinterpret_cast<const char*>(xls.data()), static_cast<long>(xls.size()));
  std::ofstream(dir / "long.xls", std::ios::binary)
      .write(reinterpret_cast<const char*>(longXls.data()), static_cast<long>(longXls.size()));
  std::ofstream(dir / "check.py") << kRangeReadersScript;
}

// Initializing this constant registers the job before main runs, so the batch knows it whichever
// test starts first. When the conversion made no book.xlsx, the script gets two arguments and
// leaves out its openpyxl part.
const bool kRangeRecordsReaderJob = modeltest::RegisterReaderJob(
    {"range_records_readers",
     WriteRangeRecordBooks,
     {{"book.xls", "xlsx", ""}},
     "if [ -f book.xlsx ]; then /usr/bin/python3 check.py book.xls xlrd.txt book.xlsx dv.txt; "
     "else /usr/bin/python3 check.py book.xls xlrd.txt; fi"});

}  // namespace

TEST(RangeRecordsReaders, OtherProgramsReadMergedCellsLinksAndValidations) {
  // The name must be the one given at registration, since it is what ties this test to the job's
  // directory.
  const fs::path& dir = modeltest::ReaderJobDir("range_records_readers");

  bool anyReader = false;
  // An output file exists only if its reader ran, so its absence skips this comparison instead of
  // failing it.
  if (fs::exists(dir / "xlrd.txt")) {
    anyReader = true;
    // xlrd gives merged ranges with exclusive ends, so (10, 11, 0, 2) is row 10, columns 0-1. The
    // ends of links are inclusive: 5 6 is the two-column link.
    EXPECT_EQ(ReadAll(dir / "xlrd.txt"),
              "merged 600 first (10, 11, 0, 2) last (1208, 1209, 0, 2)\n"
              "link 0 0 5 6 url|http://example.com/a|Web|_blank|None|Web tip\n"
              "link 1 1 5 5 local file|..\\dir\\file.xls|File|None|None|File tip\n"
              "link 2 2 5 5 unc|\\\\server\\share\\b.xls|Share|None|None|Share tip\n"
              "link 3 4 5 5 workbook|None|Place|None|Sheet1!B2|Place tip\n");
  }
  if (fs::exists(dir / "ole.txt")) {
    anyReader = true;
    // 5,019 characters: 32 + 4 + 10,040 body bytes, as one full HLINK and one CONTINUE, then the tip.
    EXPECT_EQ(ReadAll(dir / "ole.txt"),
              "pieces [8224, 1852] path 5019 \\\\server\\share\\...dddd.xls then 0800\n");
  }
  if (fs::exists(dir / "dv.txt")) {
    anyReader = true;
    // The lines are sorted by cell range as text, which puts B2 before C1 although the rules were
    // added in another order. The formulas come back without their leading equals sign.
    EXPECT_EQ(ReadAll(dir / "dv.txt"),
              "A1:A5|whole|between|1|10|In|Type it|Err|Refused\n"
              "B1|decimal|greaterThan|0.5|-|In|Type it|Err|Refused\n"
              "B2|textLength|lessThanOrEqual|3|-|In|Type it|Err|Refused\n"
              "C1|list|-|$H$1:$H$3|-|In|Type it|Err|Refused\n"
              "C2|custom|-|$A$1>0|-|In|Type it|Err|Refused\n"
              "D1|date|notBetween|40000|40100|In|Type it|Err|Refused\n"
              "E1|time|lessThan|0.5|-|In|Type it|Err|Refused\n");
  }
  // One reader is enough for the test to count; it is skipped only when no output file was found.
  if (!anyReader)
    GTEST_SKIP() << "none of python3-xlrd, python3-olefile, LibreOffice with openpyxl is installed";
}
