// The embedded empty workbooks read through the binary loader into a workbook: globals plus one
// sheet, saved back with the sheet's BOUNDSHEET at the globals' size; the later versions keep
// their 62 XF extensions; a template with cells set reads back in an independent reader.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "engine/model/cell_list.h"
#include "engine/model/empty_workbook.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/encryption_data.h"
#include "engine/records/mem_ole2.h"
#include "engine/records/stream_records.h"
#include "engine/storage/ole2_file.h"
#include "engine/styles/font_records.h"
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/template_sheet_loaders.h"
#include "engine/xls/xls_record_loader.h"
#include "platform/rtl/stream.h"
#include "tests/engine/styles/palette_workbook.h"
#include "tests/engine/xls/outside_readers.h"

namespace xlsbook {

using namespace tabulon;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

class TOwner : public tabulon::testing::TPaletteWorkbook {
 public:
  std::int32_t Get_RecalcVersion() override { return 1; }
  bool Get_HasXlsxMacroProject() override { return false; }
  std::int32_t PartialSheetCount() override { return 1; }
  bool Get_AllowEnteringEmptyStrings() override { return false; }
  // Text boxes of the drawing model add the fonts of their runs.
  std::int32_t AddFont(const tabulon::TTbnFont& font) override { return globals->Get_Fonts().AddFont(font); }
  tabulon::TWorkbookGlobals* globals = nullptr;
};

// The "Workbook" stream of a template version.
Bytes TemplateStream(std::int32_t version) {
  std::unique_ptr<rtl::TStream> file = GetEmptyWorkbook(version);
  TOle2File ole(*file);
  ole.SelectStream(u"Workbook");
  Bytes stream(static_cast<std::size_t>(ole.Get_Length()));
  ole.Read(stream.data(), static_cast<std::int32_t>(stream.size()));
  return stream;
}

// A workbook read from a workbook stream (a template version's, unless given) through the binary
// loader and its dispatcher.
struct TTemplateBook {
  explicit TTemplateBook(std::int32_t version) : TTemplateBook(TemplateStream(version)) {}
  explicit TTemplateBook(Bytes workbookStream) : bytes(std::move(workbookStream)) {
    stream = std::make_unique<TMemoryRecordStream>(bytes);
    TWorkbookGlobals& g = book.Globals();
    owner.globals = &g;
    g.InitBiff8X();
    TRecordLoaderContext context;
    context.SST = &g.Get_SST();
    context.Xls = &owner;
    context.XFMap = g.XFMap.get();
    context.Names = &g.Get_Names();
    context.Formats = &g.Get_Formats();
    loader =
        std::make_unique<TXlsRecordLoader>(*stream, context, nullptr, &g.Get_Borders(), &g.Get_Patterns());
    loader->AttachDispatcher(std::make_unique<RecordDispatcher>(&g, loader.get()));
    book.LoadFromStream(*loader);
    g.DestroyBiff8X();
  }

  Bytes Save() {
    TSaveData sd(&owner, &book.Globals().Get_Borders(), &book.Globals(), 0, 0);
    MemOle2 out;
    book.SaveToStream(out, sd);
    return out.GetBytes();
  }

  TOwner owner;
  TWorkbook book{&owner, nullptr};
  Bytes bytes;
  std::unique_ptr<TMemoryRecordStream> stream;
  std::unique_ptr<TXlsRecordLoader> loader;
};

struct TRecordScan {
  std::vector<std::uint32_t> boundSheetOffsets;
  std::vector<std::size_t> sheetBofs;
  int xfExts = 0;
  explicit TRecordScan(const Bytes& bytes) {
    std::size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
      const int id = bytes[pos] | bytes[pos + 1] << 8;
      const std::size_t size = bytes[pos + 2] | bytes[pos + 3] << 8;
      if (id == kBoundSheetId)
        boundSheetOffsets.push_back(bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 |
                                    static_cast<std::uint32_t>(bytes[pos + 7]) << 24);
      if (id == kBofId && pos > 0) sheetBofs.push_back(pos);
      if (id == 0x087D) ++xfExts;
      pos += 4 + size;
    }
  }
};

TEST(WorkbookTemplates, EachVersionLoadsAsGlobalsAndOneSheetAndSavesBack) {
  for (std::int32_t version = 0; version <= 4; ++version) {
    TTemplateBook t(version);
    ASSERT_EQ(t.book.Sheets().Get_Count(), 1) << version;
    EXPECT_EQ(t.book.Globals().GetSheetName(0), u"Sheet1") << version;
    EXPECT_EQ(t.book.SheetType(0), kWorksheetKind) << version;
    const Bytes saved = t.Save();
    const TRecordScan scan(saved);
    ASSERT_EQ(scan.boundSheetOffsets.size(), 1u) << version;
    TSaveData sd(&t.owner, &t.book.Globals().Get_Borders(), &t.book.Globals(), 0, 0);
    EXPECT_EQ(scan.boundSheetOffsets[0], t.book.Globals().TotalSize(nullptr, sd)) << version;
    EXPECT_EQ(scan.sheetBofs, (std::vector<std::size_t>{scan.boundSheetOffsets[0]})) << version;
    EXPECT_EQ(scan.xfExts, version == 0 ? 0 : 62) << version;
  }
}

// The template of version 1 with four cells set, saved into the template's own compound file with
// its Workbook stream written anew.
Bytes TemplateWithCells() {
  TTemplateBook t(1);
  TCellList& cells = *t.book.Sheets().Get_Item(0)->Cells;
  cells.SetValue(0, 0, 12.75, -1);
  cells.SetValue(0, 1, std::u16string(u"Zürich"), -1);
  cells.SetValue(1, 0, TCellValue(true), -1);
  cells.SetValue(1, 1, -3.0, -1);
  rtl::TMemoryStream out;
  {
    std::unique_ptr<rtl::TStream> original = GetEmptyWorkbook(1);
    TOle2File ole(*original);
    ole.PrepareForWrite(out, u"Workbook", {});
    TSaveData sd(&t.owner, &t.book.Globals().Get_Borders(), &t.book.Globals(), 0, 0);
    t.book.SaveToStream(ole, sd);
    ole.FinishStream();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

// xlrd's cells, gnumeric's and LibreOffice's text exports of the book, each when installed.
constexpr char kCheckScript[] = R"(import os, shutil, subprocess
try:
    import xlrd
except ImportError:
    xlrd = None
if xlrd:
    b = xlrd.open_workbook('book.xls')
    s = b.sheet_by_index(0)
    out = ['%s %dx%d' % (s.name, s.nrows, s.ncols)]
    for r in range(s.nrows):
        out.append(','.join('%d:%r' % (c.ctype, c.value) for c in s.row(r)))
    open('xlrd.txt', 'w', encoding='utf-8').write('\n'.join(out) + '\n')
if shutil.which('ssconvert'):
    with open('g.err', 'w') as err:
        subprocess.run(['ssconvert', '--export-type=Gnumeric_stf:stf_csv', 'book.xls', 'g.csv'],
                       stdout=subprocess.DEVNULL, stderr=err)
desktop = office()
if desktop is not None:
    doc = desktop.loadComponentFromURL(url('book.xls'), '_blank', 0, (prop('Hidden', True),))
    os.makedirs('lo', exist_ok=True)
    doc.storeToURL(url('lo/book.csv'), (prop('FilterName', 'Text - txt - csv (StarCalc)'),
                                        prop('FilterOptions', '44,34,76')))
    doc.close(True)
)";

void PrepareReaders(const fs::path& folder) {
  const Bytes book = TemplateWithCells();
  std::ofstream(folder / "book.xls", std::ios::binary)
      .write(reinterpret_cast<const char*>(book.data()), static_cast<std::streamsize>(book.size()));
  std::ofstream(folder / "check.py") << kCheckScript;
}
const bool kReadersAdded = xlsreaders::AddShare("templates", &PrepareReaders);

TEST(WorkbookTemplates, ATemplateWithCellsSetReadsBackInOtherPrograms) {
  ASSERT_EQ(xlsreaders::Status(), 0) << xlsreaders::DriverErrors();
  EXPECT_EQ(xlsreaders::Output("templates", "err.txt"), std::nullopt);
  bool anyReader = false;
  if (const auto seen = xlsreaders::Output("templates", "xlrd.txt")) {
    anyReader = true;
    EXPECT_EQ(*seen, "Sheet1 2x2\n2:12.75,1:'Zürich'\n4:1,2:-3.0\n");
  }
  if (const auto seen = xlsreaders::Output("templates", "g.csv")) {
    anyReader = true;
    EXPECT_EQ(*seen, "12.75,Zürich\nTRUE,-3\n");
    EXPECT_EQ(xlsreaders::Output("templates", "g.err"), "");
  }
  if (const auto seen = xlsreaders::Output("templates", "lo/book.csv")) {
    anyReader = true;
    EXPECT_EQ(*seen, "12.75,Zürich\n1,-3\n");
  }
  if (!anyReader) GTEST_SKIP() << "neither python3-xlrd, ssconvert nor LibreOffice is installed";
}

}  // namespace xlsbook

namespace xlsbook {

using Record = std::pair<int, Bytes>;

std::vector<Record> Records(const Bytes& bytes) {
  std::vector<Record> out;
  std::size_t pos = 0;
  while (pos + 4 <= bytes.size()) {
    const int id = bytes[pos] | bytes[pos + 1] << 8;
    const std::size_t len = bytes[pos + 2] | bytes[pos + 3] << 8;
    out.emplace_back(id, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                               bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4 + len)));
    pos += 4 + len;
  }
  return out;
}

// A workbook started from a template saves what the template holds: every XF with its extension
// (the same checksum), every style, font, format and option record. Only the forms this writer
// chooses differ: its own BOF, 16-bit font names, formats by number, named STYLE records for
// built-in ids from 10 on (their STYLEEX keeps the id), the BOUNDSHEET offset that follows from
// those, an empty sheet's DIMENSIONS with one column past the last, HEADERFOOTER among the page
// settings, and no PHONETIC record (the reader drops it).
TEST(WorkbookTemplates, ANewWorkbookSavesWhatItsTemplateHolds) {
  for (std::int32_t version = 0; version <= 4; ++version) {
    SCOPED_TRACE(version);
    TTemplateBook t(version);
    std::vector<Record> want = Records(t.bytes);
    const std::vector<Record> got = Records(t.Save());
    std::erase_if(want, [](const Record& r) { return r.first == 0x00EF; });
    std::vector<Bytes> wantFormats, gotFormats;
    ASSERT_EQ(got.size(), want.size());
    std::size_t i = 1;
    for (; i < want.size() && want[i].first != kEofId; ++i) {
      const int id = want[i].first;
      ASSERT_EQ(got[i].first, id) << "record " << i;
      if (id == 0x041E) {
        wantFormats.push_back(want[i].second);
        gotFormats.push_back(got[i].second);
      } else if (id == 0x0031) {
        EXPECT_EQ(Bytes(got[i].second.begin(), got[i].second.begin() + 15),
                  Bytes(want[i].second.begin(), want[i].second.begin() + 15))
            << "record " << i;
      } else if (id == 0x0293 && (want[i].second[1] & 0x80) != 0 && want[i].second[2] >= 10) {
        // The named form: the same XF, then the STYLEEX record's name as a BIFF8 string.
        const Bytes& ext = want[i + 1].second;
        Bytes named = {want[i].second[0], static_cast<std::uint8_t>(want[i].second[1] & 0x7F), ext[16],
                       ext[17], 0};
        for (std::size_t c = 18; c + 1 < ext.size() && named.size() < 5u + ext[16]; c += 2)
          named.push_back(ext[c]);
        EXPECT_EQ(got[i].second, named) << "record " << i;
      } else if (id != kBoundSheetId) {
        EXPECT_EQ(got[i].second, want[i].second) << "record " << i << " id " << std::hex << id;
      }
    }
    std::sort(wantFormats.begin(), wantFormats.end());
    std::sort(gotFormats.begin(), gotFormats.end());
    EXPECT_EQ(gotFormats, wantFormats);
    // The sheet: the same records, HEADERFOOTER moved; an empty sheet's DIMENSIONS reads 0, 0, 0, 1.
    std::multiset<Record> wantRest, gotRest;
    for (std::size_t k = i + 2; k < want.size(); ++k) {
      Record r = want[k];
      if (r.first == 0x0200) r.second[10] = 1;
      wantRest.insert(r);
    }
    for (std::size_t k = i + 2; k < got.size(); ++k) gotRest.insert(got[k]);
    EXPECT_EQ(gotRest, wantRest);
  }
}

// What one save writes, a second load and save writes again byte for byte.
TEST(WorkbookTemplates, ASavedTemplateSavesTheSameBytesAgain) {
  for (std::int32_t version = 0; version <= 4; ++version) {
    const Bytes first = TTemplateBook(version).Save();
    TTemplateBook again(first);
    EXPECT_EQ(again.Save(), first) << version;
  }
}

}  // namespace xlsbook

namespace xlsbook {

// Empty sheets inserted into a workbook come from its template's first sheet when the template
// loaders are set: the same records as the template's own sheet, only not selected and without
// printer settings.
TEST(WorkbookTemplates, InsertedEmptySheetsAreTheTemplatesSheet) {
  for (std::int32_t version : {0, 1, 4}) {
    SCOPED_TRACE(version);
    TTemplateBook t(version);
    TRecordLoaderContext context;
    context.Xls = &t.owner;
    TXlsTemplateSheetLoaders loaders(context);
    t.book.SetEmptySheetTemplate(&loaders, version);
    t.book.InsertSheets(false, -1, nullptr, 2, 1);
    ASSERT_EQ(t.book.Sheets().Get_Count(), 3);
    EXPECT_EQ(t.book.Globals().GetSheetName(1), u"Sheet2");
    EXPECT_EQ(t.book.Globals().GetSheetName(2), u"Sheet3");
    const std::vector<Record> saved = Records(t.Save());
    std::vector<std::vector<Record>> sheets;
    bool inGlobals = true;
    for (const Record& r : saved) {
      if (inGlobals) {
        inGlobals = r.first != kEofId;
        continue;
      }
      if (r.first == kBofId) sheets.emplace_back();
      Record copy = r;
      // WINDOW2: the template's sheet is the selected one.
      if (copy.first == 0x023E) copy.second[1] &= static_cast<std::uint8_t>(~0x06);
      sheets.back().push_back(copy);
    }
    ASSERT_EQ(sheets.size(), 3u);
    // A new sheet does not take the template's printer settings (PLS).
    std::erase_if(sheets[0], [](const Record& r) { return r.first == 0x004D; });
    EXPECT_EQ(sheets[1], sheets[0]);
    EXPECT_EQ(sheets[2], sheets[0]);
  }
}

}  // namespace xlsbook
