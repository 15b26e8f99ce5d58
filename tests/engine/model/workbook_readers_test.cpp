// A workbook built in memory (three sheets of numbers, texts beyond Latin-1, Booleans and errors)
// saved as a compound file with its Workbook stream, read back by other programs: python3-xlrd
// and -olefile, gnumeric's ssconvert and LibreOffice. Each reader that is missing is skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/model/empty_workbook.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"
#include "tests/engine/model/outside_readers.h"
#include "tests/engine/model/workbook_fixture.h"

namespace bookreaders {

using namespace tabulon;
namespace fs = std::filesystem;

// Opened in binary so line ends are compared exactly as the reader wrote them. A file that can't
// be opened gives an empty string, so an empty result alone doesn't prove that the file exists.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The workbook stream inside a copy of the empty template's compound file, whose property
// streams stay as they are.
std::vector<std::uint8_t> SaveAsXls(booktest::TBookWorld& w) {
  std::unique_ptr<rtl::TStream> templateFile = GetEmptyWorkbook(0);
  rtl::TMemoryStream out;
  {
    // The compound file lives in a scope of its own, inside the lifetimes of the template and of
    // out that it works on, and is gone before the bytes are copied. FinishStream must follow the
    // last record, as it closes the stream that PrepareForWrite opened.
    TOle2File ole(*templateFile);
    ole.PrepareForWrite(out, u"Workbook", {});
    TSaveData sd(&w.xls, nullptr, &w.book.Globals(), 0, 0);
    w.book.SaveToStream(ole, sd);
    ole.FinishStream();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

// With a module missing the script ends with status 0 and writes nothing, so the absence of
// xlrd.txt tells the test to pass over this reader. The output file is opened only after the whole
// book has been read. DEFECT_INCORRECT makes olefile raise on container defects it would otherwise
// only note, and cells of type 0, the empty ones, are left out.
constexpr char kCheckScript[] = R"(import sys
try:
    import olefile, xlrd
except ImportError:
    sys.exit(0)
o = olefile.OleFileIO('book.xls', raise_defects=olefile.DEFECT_INCORRECT)
out = ['streams=%s' % '|'.join(sorted('/'.join(p) for p in o.listdir()))]
b = xlrd.open_workbook('book.xls')
for s in b.sheets():
    out.append('%s %dx%d' % (s.name, s.nrows, s.ncols))
    for r in range(s.nrows):
        for c in range(s.ncols):
            cell = s.cell(r, c)
            if cell.ctype != 0:
                out.append('  %d,%d %d %r' % (r, c, cell.ctype, cell.value))
open('xlrd.txt', 'w', encoding='utf-8').write('\n'.join(out) + '\n')
)";

// Three sheets of numbers, texts beyond Latin-1, Booleans and errors.
std::vector<std::uint8_t> ThreeSheetBook() {
  booktest::TBookWorld w;
  w.book.Globals().EnsureRequiredRecords(true);
  w.book.InsertSheets(false, -1, nullptr, 3, 0);
  TCellList& s1 = *w.Sheet(0).Cells;
  s1.SetValue(0, 0, 1.5, -1);
  s1.SetValue(0, 1, std::u16string(u"Grüße"), -1);
  s1.SetValue(0, 2, std::u16string(u"Ωμέγα 東京"), -1);
  s1.SetValue(1, 0, TCellValue(true), -1);
  s1.SetValue(1, 1, TCellValue(TTbnFormulaErrorValue::ErrDiv0), -1);
  s1.SetValue(1, 2, -42.0, -1);
  TCellList& s2 = *w.Sheet(1).Cells;
  s2.SetValue(0, 0, std::u16string(u"second"), -1);
  s2.SetValue(2, 1, 1e10, -1);
  TCellList& s3 = *w.Sheet(2).Cells;
  // Rows and columns count from 0, so the cell at (4, 2) alone stretches this sheet to the 5x3
  // that the readers report.
  s3.SetValue(0, 0, TCellValue(false), -1);
  s3.SetValue(1, 0, TCellValue(TTbnFormulaErrorValue::ErrNA), -1);
  s3.SetValue(4, 2, 3.25, -1);
  return SaveAsXls(w);
}

// The initialiser does the registering, so the job is known before the test body asks for its
// directory.
const bool kThreeSheetReaderJob = modeltest::RegisterReaderJob(
    {"workbook_readers",
     [](const fs::path& dir) {
       // Each ofstream is a temporary that closes at the end of its statement, so both files are
       // complete when the lambda returns.
       const std::vector<std::uint8_t> bytes = ThreeSheetBook();
       std::ofstream(dir / "book.xls", std::ios::binary)
           .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
       std::ofstream(dir / "check.py") << kCheckScript;
     },
     {{"book.xls", modeltest::kLibreOfficeCsv, "lo"}},
     "/usr/bin/python3 check.py; if command -v ssconvert >/dev/null; then ssconvert -S "
     "--export-type=Gnumeric_stf:stf_csv book.xls g_%n.csv 2>g.err; fi"});

TEST(WorkbookReaders, AThreeSheetWorkbookMadeInMemoryReadsBackEverywhere) {
  const fs::path& dir = modeltest::ReaderJobDir("workbook_readers");

  bool anyReader = false;
  if (fs::exists(dir / "xlrd.txt")) {
    anyReader = true;
    // The literal is split after \x05 because D is a hex digit and would be taken into the escape.
    // The numbers after each position are xlrd's cell type and value: 1 text, 2 number, 4 Boolean,
    // 5 error, where 7 stands for #DIV/0! and 42 for #N/A.
    EXPECT_EQ(ReadText(dir / "xlrd.txt"),
              "streams=\x05"
              "DocumentSummaryInformation|\x05SummaryInformation|Workbook\n"
              "Sheet1 2x3\n"
              "  0,0 2 1.5\n"
              "  0,1 1 'Grüße'\n"
              "  0,2 1 'Ωμέγα 東京'\n"
              "  1,0 4 1\n"
              "  1,1 5 7\n"
              "  1,2 2 -42.0\n"
              "Sheet2 3x2\n"
              "  0,0 1 'second'\n"
              "  2,1 2 10000000000.0\n"
              "Sheet3 5x3\n"
              "  0,0 4 0\n"
              "  1,0 5 42\n"
              "  4,2 2 3.25\n");
  }
  if (fs::exists(dir / "g_0.csv")) {
    anyReader = true;
    EXPECT_EQ(ReadText(dir / "g_0.csv"), "1.5,Grüße,\"Ωμέγα 東京\"\nTRUE,#DIV/0!,-42\n");
    // The middle row has no cells but still gets its line, padded to the sheet's two columns.
    EXPECT_EQ(ReadText(dir / "g_1.csv"), "second,\n,\n,10000000000\n");
    EXPECT_EQ(ReadText(dir / "g_2.csv"), "FALSE,,\n#N/A,,\n,,\n,,\n,,3.25\n");
    EXPECT_EQ(ReadText(dir / "g.err"), "");
  }
  if (fs::exists(dir / "lo")) {
    anyReader = true;
    // LibreOffice shows a Boolean without a Boolean number format as its number.
    EXPECT_EQ(ReadText(dir / "lo" / "book.csv"), "1.5,Grüße,Ωμέγα 東京\n1,#DIV/0!,-42\n");
  }
  // Skipping is right only if no reader left output; one reader is enough for the test to count.
  if (!anyReader) GTEST_SKIP() << "neither python3-olefile/xlrd, ssconvert nor soffice is installed";
}

}  // namespace bookreaders
