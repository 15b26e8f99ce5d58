// The sheet settings group: its save order and size, the default row height and copies.
#include <gtest/gtest.h>

#include "engine/core/cell_range.h"
#include "engine/model/sheet_globals.h"
#include "engine/records/base_record.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;

namespace {

// Each record is a two-byte id and a two-byte body length, both low byte first, then the body. The
// walk therefore steps by 4 plus the length: a body of 8 bytes moves p on by 12. It stops when
// fewer than four bytes remain for a header.
std::vector<int> SheetGlobalsIds(const Bytes& bytes) {
  std::vector<int> ids;
  for (std::size_t p = 0; p + 4 <= bytes.size(); p += 4 + (bytes[p + 2] | bytes[p + 3] << 8))
    ids.push_back(bytes[p] | bytes[p + 1] << 8);
  return ids;
}

}  // namespace

TEST(SheetGlobals, SavesInOrderWithItsSizeAndKeepsTheDialogFlag) {
  TSheetGlobals g;
  g.EnsureRequiredRecords();
  g.WsBool.Dialog = true;
  g.Sync = std::make_unique<TxBaseRecord>(0x0097, Bytes{1, 2, 3, 4});
  g.Lpr = std::make_unique<TxBaseRecord>(0x0098, Bytes{});
  g.HPageBreaks.AddBreak(4, false);
  g.VPageBreaks.AddBreak(2, false);
  TSaveData sd;
  const TXlsCellRange all = TXlsCellRange::Null();
  const Bytes bytes = Capture([&](IDataStream& s) { g.SaveToStream(nullptr, nullptr, all, sd, s); });
  EXPECT_EQ(SheetGlobalsIds(bytes), (std::vector<int>{0x002A, 0x002B, 0x0082, 0x0080, 0x0225, 0x0081, 0x0097,
                                                      0x0098, 0x001B, 0x001A}));
  // The computed size has to count the four header bytes of each record too, since it is compared
  // with the whole captured stream.
  EXPECT_EQ(g.TotalSize(all), static_cast<int>(bytes.size()));
  // WSBOOL body: bit 4 (dialog) kept beside the defaults.
  const std::size_t ws = 6 + 6 + 6 + 12 + 8;
  // The five records before this one take 38 bytes, each with its 4-byte header, so ws points at
  // the header of 0x0081 and ws + 4 at the first byte of its body.
  EXPECT_EQ(bytes[ws] | bytes[ws + 1] << 8, 0x0081);
  EXPECT_NE((bytes[ws + 4] & 0x10), 0);

  const auto copy = g.Clone();
  EXPECT_EQ(Capture([&](IDataStream& s) { copy->SaveToStream(nullptr, nullptr, all, sd, s); }), bytes);
}

TEST(SheetGlobals, DefaultRowHeight) {
  TSheetGlobals g;
  EXPECT_EQ(g.Get_DefRowHeight(), 255);
  EXPECT_EQ(g.Get_DefRowFlags(), 0);
  // Without a record the answer is the fixed 255, even though the caller asks for the font's
  // height of 300.
  EXPECT_EQ(g.VisualDefRowHeight(true, 300), 255);
  g.EnsureRequiredRecords();
  ASSERT_NE(g.DefRowHeight, nullptr);
  EXPECT_EQ(g.DefRowHeight->Get_Height(), 255);
  EXPECT_EQ(g.DefRowHeight->Get_Flags(), 0);

  struct Case {
    int flags, height;
    bool useFont;
    int shown;
  };
  // Flag 1 keeps the set height against the font's, so 400 stays 400 with useFont, while flags 0
  // give 300. Flag 2 hides the rows and wins over flag 1: flags 3 give 0.
  for (const Case c : {Case{0, 400, false, 400}, Case{0, 400, true, 300}, Case{1, 400, true, 400},
                       Case{2, 400, false, 0}, Case{3, 400, true, 0}}) {
    g.Set_DefRowFlags(c.flags);
    g.Set_DefRowHeight(c.height);
    EXPECT_EQ(g.VisualDefRowHeight(c.useFont, 300), c.shown) << c.flags << " " << c.useFont;
  }
}

TEST(SheetGlobals, LoadedGutsAreWrittenBackUnlessAnOutlineChanged) {
  TSheetGlobals g;
  g.Guts = std::make_unique<TGutsRecord>(0x0080, Bytes{29, 0, 0, 0, 2, 0, 0, 0});
  g.EnsureRequiredRecords();
  TSaveData sd;
  const Bytes bytes =
      Capture([&](IDataStream& s) { g.SaveToStream(nullptr, nullptr, TXlsCellRange::Null(), sd, s); });
  // Three records of 6 bytes and one 4-byte header come first, so the body of 0x0080 runs from
  // byte 22 up to 30.
  EXPECT_EQ((Bytes{bytes.begin() + 22, bytes.begin() + 30}), (Bytes{29, 0, 0, 0, 2, 0, 0, 0}));
}
