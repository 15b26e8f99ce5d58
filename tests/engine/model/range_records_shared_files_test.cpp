// Merged cells and data validations of shared binary workbooks load and write back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/tbn_streams.h"
#include "engine/model/data_validation.h"
#include "engine/model/merged_cells.h"
#include "engine/records/mem_ole2.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;
namespace fs = std::filesystem;

namespace {

const fs::path kRangeFolder = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";

Bytes WorkbookStream(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto s = TMemoryStream_Create(file);
  TOle2File ole(*s, true);
  if (ole.NotOle2() || !ole.SelectStream(u"Workbook", true)) return {};
  Bytes bytes(static_cast<std::size_t>(ole.Get_Length()));
  ole.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// Per sheet: the records of the ids given, as read, and the lists loaded from them.
struct TSheetRecords {
  Bytes Original;
  TMergedCellsList Merged;
  TDataValidationList Validations;
};

std::vector<std::unique_ptr<TSheetRecords>> LoadSheets(const Bytes& w, bool merged) {
  std::vector<std::unique_ptr<TSheetRecords>> sheets;
  for (std::size_t p = 0; p + 4 <= w.size();) {
    const int id = w[p] | w[p + 1] << 8;
    const std::size_t size = w[p + 2] | w[p + 3] << 8;
    if (p + 4 + size > w.size()) break;
    if (id == 0x0809) sheets.push_back(std::make_unique<TSheetRecords>());
    const bool wanted = merged ? id == kMergedCellsId : id == kDValId || id == kDVId;
    if (wanted && !sheets.empty()) {
      TSheetRecords& s = *sheets.back();
      s.Original.insert(s.Original.end(), w.begin() + static_cast<std::ptrdiff_t>(p),
                        w.begin() + static_cast<std::ptrdiff_t>(p + 4 + size));
      TxBaseRecord record(id, Bytes(w.begin() + static_cast<std::ptrdiff_t>(p + 4),
                                    w.begin() + static_cast<std::ptrdiff_t>(p + 4 + size)));
      if (id == kMergedCellsId)
        s.Merged.LoadRecord(record);
      else if (id == kDValId)
        s.Validations.LoadDVal(record);
      else
        s.Validations.LoadDV(nullptr, nullptr, record);
    }
    p += 4 + size;
  }
  return sheets;
}

}  // namespace

TEST(RangeRecordsSharedFiles, WriteBackByteForByte) {
  if (!fs::is_directory(kRangeFolder)) GTEST_SKIP() << "no shared workbooks";
  struct Case {
    const char* file;
    bool merged;
  };
  const Case cases[] = {{"53972.xls", true},
                        {"StringContinueRecords.xls", true},
                        {"ContinueRecordProblem.xls", false},
                        {"StringContinueRecords.xls", false},
                        {"unicodeNameRecord.xls", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.merged ? " merged cells" : " validations"));
    const Bytes w = WorkbookStream(kRangeFolder / c.file);
    ASSERT_FALSE(w.empty());
    int checked = 0;
    for (const auto& sheet : LoadSheets(w, c.merged)) {
      if (sheet->Original.empty()) continue;
      ++checked;
      TSaveData sd;
      const Bytes back = Capture([&](IDataStream& s) {
        if (c.merged)
          sheet->Merged.SaveToStream(s, sd, TXlsCellRange::Null());
        else
          sheet->Validations.SaveToStream(s, sd, TXlsCellRange::Null());
      });
      EXPECT_EQ(back, sheet->Original);
      const std::int64_t size = c.merged ? sheet->Merged.TotalSize(TXlsCellRange::Null())
                                         : sheet->Validations.TotalSize(TXlsCellRange::Null());
      EXPECT_EQ(size, static_cast<std::int64_t>(back.size()));
    }
    EXPECT_GT(checked, 0);
  }
}
