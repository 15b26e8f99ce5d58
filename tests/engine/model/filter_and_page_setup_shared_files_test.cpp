// Every sheet of the shared binary workbooks: its page setup records (printer settings with their
// CONTINUE pieces included) and its sort and filter records load and write back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/core/tbn_streams.h"
#include "engine/model/auto_filter.h"
#include "engine/model/page_setup.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
namespace fs = std::filesystem;

namespace filtersharedtest {

using modeltest::Bytes;

// Gives no bytes for a file that isn't OLE2 or has no Workbook stream. SheetsOf then finds no
// sheets, so the test passes over the file without failing.
Bytes WorkbookStreamOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto s = TMemoryStream_Create(file);
  TOle2File ole(*s, true);
  if (ole.NotOle2() || !ole.SelectStream(u"Workbook", true)) return {};
  Bytes bytes(static_cast<std::size_t>(ole.Get_Length()));
  ole.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// The two sets have no id in common, so a record belongs to one list at most. Records in neither
// are left out of both the lists and the expected bytes.
const std::set<int> kPageSetupIds = {0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x0027,
                                     0x0028, 0x0029, 0x004D, 0x00A1, 0x0033};
const std::set<int> kFilterIds = {0x0090, 0x0895, 0x009B, 0x0874, 0x009D, 0x009E, 0x087E};

// Keeps each kind of record twice: as objects to hand to the loaders, and as the raw bytes,
// headers included, that saving must reproduce.
struct TSharedSheetRecords {
  std::vector<std::unique_ptr<TxBaseRecord>> pageSetup;
  Bytes pageSetupBytes;
  std::vector<std::unique_ptr<TxBaseRecord>> filters;
  Bytes filterBytes;
  bool hasViews = false;
  bool hasArrowInfo = false;
};

// Answers only for a default-constructed id, with the sheet's own autofilter, and gives null for
// any other. It holds a reference, so that autofilter must outlive it.
class TNoViews : public ICustomViewAutoFilters {
 public:
  explicit TNoViews(TAutoFilter& own) : own_(own) {}
  TAutoFilter* GetCustomViewAutoFilter(const TGuid& guid) override {
    return SameGuid(guid, TGuid()) ? &own_ : nullptr;
  }

 private:
  TAutoFilter& own_;
};

// The sheets' records of both kinds, in file order, CONTINUE pieces on the record before them.
std::vector<TSharedSheetRecords> SheetsOf(const Bytes& w) {
  std::vector<TSharedSheetRecords> sheets;
  int depth = 0;
  int bofs = 0;
  // The record that a following CONTINUE belongs to, or null if the record before was not kept.
  // The byte list below is used only while this is set.
  TxBaseRecord* last = nullptr;
  Bytes* lastBytes = nullptr;
  for (std::size_t p = 0; p + 4 <= w.size();) {
    const int id = w[p] | w[p + 1] << 8;
    const std::size_t size = w[p + 2] | w[p + 3] << 8;
    // A record cut off by the end of the stream ends the walk, and the sheets found so far are
    // still returned.
    if (p + 4 + size > w.size()) break;
    if (id == 0x002F) return {};  // encrypted
    const auto from = w.begin() + static_cast<std::ptrdiff_t>(p);
    const auto to = from + static_cast<std::ptrdiff_t>(4 + size);
    // Moves on before the record is looked at, so each continue below already points at the next
    // one.
    p += 4 + size;
    // Only a BOF that raises the depth to 1 is counted. The first is the globals and adds nothing,
    // the second adds the first sheet, and a chart inside that sheet reaches depth 2 and adds
    // none.
    if (id == 0x0809) {
      // The globals come first; embedded chart substreams sit one level deeper.
      if (++depth == 1 && ++bofs > 1) sheets.emplace_back();
      // Needed for more than CONTINUE: adding a sheet can move the existing ones in memory, so the
      // pointer to their byte list must not be used afterwards.
      last = nullptr;
      continue;
    }
    if (id == 0x000A) {
      --depth;
      last = nullptr;
      continue;
    }
    if (depth != 1 || sheets.empty()) continue;
    TSharedSheetRecords& sheet = sheets.back();
    if (id == 0x01AA) sheet.hasViews = true;
    if (id == 0x009D) sheet.hasArrowInfo = true;
    // Follows the chain to its empty end, so a third piece hangs on the second and not on the
    // record itself. The object gets the body only, while the byte list also gets the 4-byte
    // header.
    if (id == 0x003C && last != nullptr) {
      std::unique_ptr<TContinueRecord>* tail = &last->Continue;
      while (*tail) tail = &(*tail)->Continue;
      *tail = std::make_unique<TContinueRecord>(id, Bytes(from + 4, to));
      lastBytes->insert(lastBytes->end(), from, to);
      continue;
    }
    // Cleared before the id is tested, so the CONTINUE pieces of a record that isn't kept are
    // dropped with it.
    last = nullptr;
    const bool pageSetup = kPageSetupIds.contains(id);
    if (!pageSetup && !kFilterIds.contains(id)) continue;
    auto& list = pageSetup ? sheet.pageSetup : sheet.filters;
    lastBytes = pageSetup ? &sheet.pageSetupBytes : &sheet.filterBytes;
    list.push_back(std::make_unique<TxBaseRecord>(id, Bytes(from + 4, to)));
    last = list.back().get();
    lastBytes->insert(lastBytes->end(), from, to);
  }
  return sheets;
}

TEST(FilterAndPageSetupSharedFiles, SheetRecordsLoadAndWriteBackByteForByte) {
  const fs::path folder = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no shared workbooks";
  int pageSetups = 0;
  int filters = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".xls") continue;
    SCOPED_TRACE(entry.path().filename().string());
    int index = 0;
    for (TSharedSheetRecords& sheet : SheetsOf(WorkbookStreamOf(entry.path()))) {
      SCOPED_TRACE(index++);
      // Views take page setup and filter records of their own.
      if (sheet.hasViews) continue;
      TSaveData sd;
      if (!sheet.pageSetup.empty()) {
        TPageSetup setup;
        for (std::unique_ptr<TxBaseRecord>& r : sheet.pageSetup) ASSERT_TRUE(setup.LoadRecord(r));
        // The size a part reports must equal the bytes it writes, so both are checked against the
        // same capture.
        const Bytes saved = modeltest::Capture([&](IDataStream& s) { setup.SaveToStream(s, sd, TGuid()); });
        EXPECT_EQ(saved, sheet.pageSetupBytes);
        EXPECT_EQ(setup.TotalSize(), static_cast<int>(saved.size()));
        ++pageSetups;
      }
      if (!sheet.filters.empty()) {
        TSortAndFilter sf;
        TNoViews views(*sf.AutoFilter);
        for (std::unique_ptr<TxBaseRecord>& r : sheet.filters) ASSERT_TRUE(sf.LoadRecord(r, nullptr, views));
        const Bytes saved = modeltest::Capture([&](IDataStream& s) { sf.SaveToStream(s, sd, false); });
        EXPECT_EQ(saved, sheet.filterBytes);
        EXPECT_EQ(sf.TotalSize(false), static_cast<int>(saved.size()));
        // Drop-down ids alone make no autofilter.
        EXPECT_EQ(sf.HasAutoFilter(), sheet.hasArrowInfo);
        ++filters;
      }
    }
  }
  // Lower limits keep the test from passing when hardly anything was loaded, for example if the
  // streams came back empty.
  EXPECT_GT(pageSetups, 100);
  EXPECT_GE(filters, 4);
}

}  // namespace filtersharedtest
