// The globals of every embedded empty workbook read through the binary loader and written again:
// the templates keep their records in the order and form a save writes them (XF extensions
// included), so the same records come back in the same order and, but for the BOF (which names
// this writer), the formats' order, the fonts' name encoding and the named form of later built-in
// styles, byte for byte; the size agrees with the bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/model/empty_workbook.h"
#include "engine/model/name_record_list.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/encryption_data.h"
#include "engine/records/mem_ole2.h"
#include "engine/records/stream_records.h"
#include "engine/storage/ole2_file.h"
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/xls_record_loader.h"
#include "platform/rtl/stream.h"
#include "tests/engine/styles/palette_workbook.h"

using namespace tabulon;

namespace globalstemplatetest {

using Bytes = std::vector<std::uint8_t>;
using Record = std::pair<int, Bytes>;

// The records up to and including the first EOF.
std::vector<Record> GlobalsRecords(const Bytes& bytes) {
  std::vector<Record> out;
  std::size_t pos = 0;
  while (pos + 4 <= bytes.size()) {
    const int id = bytes[pos] | bytes[pos + 1] << 8;
    const std::size_t len = bytes[pos + 2] | bytes[pos + 3] << 8;
    out.emplace_back(id, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                               bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4 + len)));
    pos += 4 + len;
    if (id == kEofId) break;
  }
  return out;
}

class TOwner : public tabulon::testing::TPaletteWorkbook {
 public:
  std::int32_t Get_RecalcVersion() override { return 1; }
  bool Get_HasXlsxMacroProject() override { return false; }
  INameRecordList* GetNameRecordList() override { return names; }
  INameRecordList* names = nullptr;
};

TEST(WorkbookGlobalsTemplates, TemplateGlobalsSectionReadsAndWritesBackUnchanged) {
  for (std::int32_t version = 0; version <= 4; ++version) {
    std::unique_ptr<rtl::TStream> file = GetEmptyWorkbook(version);
    TOle2File ole(*file);
    ole.SelectStream(u"Workbook");
    Bytes stream(static_cast<std::size_t>(ole.Get_Length()));
    ole.Read(stream.data(), static_cast<std::int32_t>(stream.size()));

    TOwner owner;
    TWorkbookGlobals g(&owner);
    owner.names = &g.Get_Names();
    g.Get_Patterns().EnsureRequiredFills();
    g.InitBiff8X();
    TMemoryRecordStream records(stream);
    TRecordLoaderContext context;
    context.SST = &g.Get_SST();
    context.Xls = &owner;
    context.XFMap = g.XFMap.get();
    context.Names = &g.Get_Names();
    context.Formats = &g.Get_Formats();
    context.FunctionCache = &g.Get_FunctionCache();
    TXlsRecordLoader loader(records, context, nullptr, &g.Get_Borders(), &g.Get_Patterns());
    loader.AttachDispatcher(std::make_unique<RecordDispatcher>(&g, &loader));
    loader.ReadHeader();
    SCOPED_TRACE(version);
    g.LoadFromStream(loader, loader.LoadBOFRecord());
    g.DestroyBiff8X();

    TSaveData sd(&owner, &g.Get_Borders(), &g, 0, 0);
    MemOle2 out;
    g.SaveToStream(out, sd);
    const Bytes written = out.GetBytes();
    EXPECT_EQ(g.TotalSize(sd), static_cast<std::int64_t>(written.size())) << version;

    const std::vector<Record> want = GlobalsRecords(stream);
    const std::vector<Record> got = GlobalsRecords(written);
    ASSERT_EQ(got.size(), want.size()) << version;
    std::vector<Bytes> wantFormats, gotFormats;
    for (std::size_t i = 1; i < want.size(); ++i) {
      ASSERT_EQ(got[i].first, want[i].first) << "version " << version << " record " << i;
      const int id = want[i].first;
      if (id == 0x041E) {
        // The formats go out in the order of their numbers.
        wantFormats.push_back(want[i].second);
        gotFormats.push_back(got[i].second);
      } else if (id == 0x0031) {
        // Font names may be written in their 16-bit form; the font itself must be the same.
        ASSERT_GE(got[i].second.size(), 15u);
        EXPECT_EQ(Bytes(got[i].second.begin(), got[i].second.begin() + 15),
                  Bytes(want[i].second.begin(), want[i].second.begin() + 15))
            << "version " << version << " record " << i;
      } else if (id == 0x0293 && (want[i].second[1] & 0x80) != 0 && want[i].second[2] >= 10) {
        // Built-in ids from 10 on are written in the named form; the STYLEEX after it keeps the id.
        ASSERT_EQ(got[i + 1].first, 0x0892);
        const Bytes& ext = want[i + 1].second;
        EXPECT_EQ(got[i].second.size(), 5u + ext[16]) << "version " << version << " record " << i;
        EXPECT_EQ(got[i].second[0], want[i].second[0]) << "version " << version << " record " << i;
      } else {
        EXPECT_EQ(got[i].second, want[i].second)
            << "version " << version << " record " << i << " id " << std::hex << id;
      }
    }
    std::sort(wantFormats.begin(), wantFormats.end());
    std::sort(gotFormats.begin(), gotFormats.end());
    EXPECT_EQ(gotFormats, wantFormats) << version;
  }
}

}  // namespace globalstemplatetest
