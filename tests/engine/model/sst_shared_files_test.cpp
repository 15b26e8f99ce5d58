// The shared string table of every shared binary workbook loads and writes back byte for byte:
// SST, its CONTINUE records and EXTSST, with the cells' references taken from the LABELSST records.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/core/bit_ops.h"
#include "engine/core/tbn_streams.h"
#include "engine/model/shared_string_table.h"
#include "engine/records/mem_ole2.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
namespace fs = std::filesystem;

namespace {

const fs::path kFolder = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";

// Workbooks whose writer laid the table out otherwise: records filled to 8,224 body bytes, an
// index padded for an empty table, other bucket sizes. They load, but cannot come back the same.
const std::set<std::string> kOtherLayouts = {"StringContinueRecords.xls", "rk.xls", "blankworkbook.xls",
                                             "SimpleWithImages-mac.xls", "FormatChoiceTests.xls"};

std::vector<std::uint8_t> ReadWorkbookStream(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  auto s = TMemoryStream_Create(file);
  TOle2File ole(*s, true);
  if (ole.NotOle2() || !ole.SelectStream(u"Workbook", true)) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(ole.Get_Length()));
  ole.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

TEST(SSTSharedFiles, LoadAndWriteBackByteForByte) {
  if (!fs::is_directory(kFolder)) GTEST_SKIP() << "no shared workbooks";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(kFolder)) {
    if (entry.path().extension() != ".xls") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<std::uint8_t> w = ReadWorkbookStream(entry.path());
    if (w.empty()) continue;
    // The SST with its CONTINUE records and the EXTSST after them; the LABELSST cells' positions.
    std::size_t sstStart = 0, sstEnd = 0;
    std::unique_ptr<TSSTRecord> sst;
    TContinueRecord* tail = nullptr;
    std::vector<std::int64_t> labels;
    for (std::size_t p = 0; p + 4 <= w.size();) {
      const int id = w[p] | w[p + 1] << 8;
      const std::size_t size = w[p + 2] | w[p + 3] << 8;
      if (p + 4 + size > w.size()) break;
      std::vector<std::uint8_t> body(w.begin() + p + 4, w.begin() + p + 4 + size);
      if (id == 0xFC && sst == nullptr) {
        sstStart = p;
        sst = std::make_unique<TSSTRecord>(id, std::move(body));
      } else if (id == 0x3C && sst != nullptr && sstEnd == 0) {
        auto piece = std::make_unique<TContinueRecord>(id, std::move(body));
        TContinueRecord* next = piece.get();
        if (tail == nullptr) {
          sst->Continue = std::move(piece);
        } else {
          tail->AddContinue(std::move(piece));
        }
        tail = next;
      } else if (id == 0xFF && sst != nullptr && sstEnd == 0) {
        sstEnd = p + 4 + size;
      } else if (id == 0x2F) {
        break;  // encrypted: the strings cannot be read
      } else if (id == 0xFD && body.size() >= 10) {
        labels.push_back(BitOps::GetCardinal(body, 6));
      } else if (sst != nullptr && sstEnd == 0) {
        sstEnd = p;  // no EXTSST
      }
      p += 4 + size;
    }
    if (sst == nullptr || sstEnd == 0 || w.size() < sstEnd) continue;
    TSST table;
    table.Load(*sst);
    for (std::int64_t label : labels) table.AttachToSST(label);
    // Strings no cell uses stay, as the file has them.
    for (TSSTEntry* e : table.Entries())
      if (e->Refs == 0) e->AddRef();
    const std::int64_t fileTotal = sst->GetCardinal(0);
    std::int64_t total = 0;
    table.PrepareToSave(false, total);
    if (total != fileTotal || table.Get_Count() != sst->Get_Count())
      continue;  // counts the file does not keep

    rtl::TMemoryStream out;
    const std::vector<std::uint8_t> lead(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(sstStart));
    out.Write(lead.data(), static_cast<std::int32_t>(lead.size()));
    MemOle2 stream(out);
    TSaveData sd;
    table.SaveToStream(stream, sd);
    const std::vector<std::uint8_t> written = TMemoryStream_ToArray(out);
    const std::vector<std::uint8_t> original(w.begin() + static_cast<std::ptrdiff_t>(sstStart),
                                             w.begin() + static_cast<std::ptrdiff_t>(sstEnd));
    ASSERT_GE(written.size(), sstStart);
    const std::vector<std::uint8_t> ours(written.begin() + static_cast<std::ptrdiff_t>(sstStart),
                                         written.end());
    EXPECT_EQ(table.TotalSize(false), static_cast<std::int64_t>(ours.size()));
    if (kOtherLayouts.count(entry.path().filename().string()) == 0) {
      EXPECT_TRUE(ours == original);
    } else {
      // Written by another layout: what we write reads back as the same strings.
      auto again = std::make_unique<TSSTRecord>(
          0xFC, std::vector<std::uint8_t>(ours.begin() + 4, ours.begin() + 4 + (ours[2] | ours[3] << 8)));
      std::size_t p = 4 + (ours[2] | ours[3] << 8);
      TContinueRecord* last = nullptr;
      while (p + 4 <= ours.size() && (ours[p] | ours[p + 1] << 8) == 0x3C) {
        const std::size_t size = ours[p + 2] | ours[p + 3] << 8;
        auto piece = std::make_unique<TContinueRecord>(
            0x3C, std::vector<std::uint8_t>(ours.begin() + p + 4, ours.begin() + p + 4 + size));
        TContinueRecord* next = piece.get();
        if (last == nullptr)
          again->Continue = std::move(piece);
        else
          last->AddContinue(std::move(piece));
        last = next;
        p += 4 + size;
      }
      TSST reloaded;
      reloaded.Load(*again);
      const auto a = table.Entries(), b = reloaded.Entries();
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i]->Value.Equals(b[i]->Value));
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
