// A workbook-globals section written by the engine, followed by a small hand-written sheet, as
// olefile and xlrd read it: the BOUNDSHEET offset taken from the section's size must land on the
// sheet's BOF, and the fonts, formats, shared strings and options must be what other programs see.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/model/bound_sheets.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/mem_ole2.h"
#include "engine/records/stream_records.h"
#include "engine/styles/font_records.h"
#include "tests/engine/model/outside_readers.h"
#include "tests/engine/storage/cfb_builder.h"

using namespace tabulon;
namespace fs = std::filesystem;

namespace globalsreaderstest {

using Bytes = std::vector<std::uint8_t>;

void Raw(IDataStream& s, std::uint16_t id, const Bytes& body) {
  s.WriteHeader(id, static_cast<std::uint16_t>(body.size()));
  if (!body.empty()) s.WriteRaw(body, static_cast<std::int32_t>(body.size()));
}

Bytes Le16(int v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const char* const kCheckScript = R"(
import sys
import olefile, xlrd
o = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
streams = sorted('/'.join(p) for p in o.listdir())
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
out = ['streams=%s' % streams, 'sheets=%s' % b.sheet_names(), 'datemode=%d' % b.datemode,
       'country=%d/%d' % tuple(b.countries), 'fonts=%d' % len(b.font_list),
       'cells=%dx%d' % (s.nrows, s.ncols), 'a1=%s' % s.cell_value(0, 0), 'b1=%r' % s.cell_value(0, 1),
       'xf=%d' % s.cell_xf_index(0, 0), 'format=%s' % b.format_map[b.xf_list[s.cell_xf_index(0, 0)].format_key].format_str]
open(sys.argv[2], 'w', encoding='utf-8').write('\n'.join(out) + '\n')
)";

// What the writer reported about the section, for the test to compare with what the readers saw.
struct TSectionFacts {
  std::size_t Size = 0, TotalSize = 0;
  std::int32_t Fonts = 0, TwoDecimalsXF = 0;
  bool TextAdded = false;
};
TSectionFacts section;

// The section with a sheet holding a number in the two-decimal format and a shared text.
void WriteGlobalsBook(const fs::path& dir) {
  TWorkbookGlobals g(nullptr);
  g.Get_Patterns().EnsureRequiredFills();
  g.EnsureRequiredRecords(true);
  g.AddBoundSheetFromFile(1, std::make_unique<TBoundSheetRecord>(0, 0, u"Données"));
  g.Date1904 = true;
  TTbnFormat twoDecimals = g.GetCellFormat(0);
  twoDecimals.Format = u"0.00";
  g.Get_CellXFs().Add(TXFRecord::Create(twoDecimals, g, false, false));
  section.TextAdded = g.Get_SST().AddString(nullptr, u"Ωμέγα €", {}) != nullptr;

  TSaveData sd;
  sd.Borders = &g.Get_Borders();
  sd.Globals = &g;
  g.SheetSetOffset(0, g.TotalSize(sd));
  MemOle2 stream;
  g.SaveToStream(stream, sd);
  section.Size = stream.GetBytes().size();
  section.TotalSize = static_cast<std::size_t>(g.TotalSize(sd));
  section.Fonts = g.Get_Fonts().Get_Count();
  section.TwoDecimalsXF = sd.GetBiff8FromCellXF(1);
  // The sheet: a number in the two-decimal format and the shared text.
  Raw(stream, 0x0809, {0x00, 0x06, 0x10, 0x00, 0xBB, 0x0D, 0xCC, 0x07, 0, 0, 0, 0, 0x06, 0, 0, 0});
  Raw(stream, 0x0200, Cat({Le16(0), Le16(0), Le16(1), Le16(0), Le16(0), Le16(2), Le16(0)}));
  Raw(stream, 0x0203,
      Cat({Le16(0), Le16(0), Le16(sd.GetBiff8FromCellXF(1)), {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}}));
  Raw(stream, 0x00FD, Cat({Le16(0), Le16(1), Le16(sd.GetBiff8FromCellXF(0)), {0, 0, 0, 0}}));
  Raw(stream, 0x023E, {0xB6, 0x06, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Raw(stream, 0x000A, {});
  Bytes workbook = stream.GetBytes();
  // Below 4,096 bytes some readers take the stream from the mini stream whatever the header says.
  if (workbook.size() < 4096) workbook.resize(4096, 0);
  std::vector<cfbtest::Entry> entries(2);
  entries[0] = {u"Root Entry", 5, -1, -1, 1, {}};
  entries[1] = {u"Workbook", 2, -1, -1, -1, workbook};
  const Bytes file = cfbtest::Build(entries).bytes;
  std::ofstream(dir / "book.xls", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::ofstream(dir / "check.py") << kCheckScript;
}

const bool kGlobalsReaderJob = modeltest::RegisterReaderJob(
    {"workbook_globals_readers",
     WriteGlobalsBook,
     {},
     "/usr/bin/python3 check.py book.xls out.txt >err.txt 2>&1; echo $? >rc.txt"});

TEST(WorkbookGlobalsReaders, OleFileAndXlrdReadAGlobalsSectionWrittenByTheEngine) {
  const fs::path& dir = modeltest::ReaderJobDir("workbook_globals_readers");
  ASSERT_TRUE(section.TextAdded);
  ASSERT_EQ(section.Size, section.TotalSize);
  std::stringstream got, err, rcText;
  got << std::ifstream(dir / "out.txt").rdbuf();
  err << std::ifstream(dir / "err.txt").rdbuf();
  rcText << std::ifstream(dir / "rc.txt").rdbuf();
  const int rc = std::stoi(rcText.str());
  if (rc != 0 && err.str().find("ModuleNotFoundError") != std::string::npos)
    GTEST_SKIP() << "python3-olefile or python3-xlrd is not installed";
  ASSERT_EQ(rc, 0) << err.str();
  EXPECT_EQ(got.str(), "streams=['Workbook']\nsheets=['Données']\ndatemode=1\ncountry=1/1\nfonts=" +
                           std::to_string(section.Fonts) + "\ncells=1x2\na1=1.5\nb1='Ωμέγα €'\nxf=" +
                           std::to_string(section.TwoDecimalsXF) + "\nformat=0.00\n");
}

}  // namespace globalsreaderstest
