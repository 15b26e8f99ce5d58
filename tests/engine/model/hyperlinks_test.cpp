// Hyperlinks: the HLINK body of each link type read and written, screen tips, the absolute flag,
// guarded reading of damaged bodies, and the list's sorting, lookups and cell edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/core/bit_ops.h"
#include "engine/core/model_bases.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_streams.h"
#include "engine/model/hyperlinks.h"
#include "engine/records/mem_ole2.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;
using modeltest::XlsErrorOf;
namespace fs = std::filesystem;

namespace {

// Links are built with CreateNew, captured as the bytes SaveToStream writes and parsed again with
// CreateFromBiff8 or LoadHLink, so most checks compare written bytes with expected or reread ones.
// Record-level tests look at a single body through HLinkBody and Flags, while list-level tests
// walk whole captured sequences in which a screen tip record follows its link. The cell edits are
// checked by the corners left in the list afterwards. The last test takes its bytes from a
// workbook on disk and is skipped when that file is absent. Cells are given zero-based as top,
// left, bottom, right.
TXlsCellRange Cells(int top, int left, int bottom, int right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

// The HLINK body a link writes (the record after its 4-byte header).
Bytes HLinkBody(const THLinkRecord& link) {
  const Bytes all = Capture([&](IDataStream& s) { link.SaveToStream(s); });
  // Only the first record's length is used, so a link that spills into CONTINUE records would come
  // back cut at 8,224 bytes. Use this helper for short links only.
  const std::size_t size = all[2] | (all[3] << 8);
  return Bytes(all.begin() + 4, all.begin() + 4 + static_cast<std::ptrdiff_t>(size));
}

// The flags follow 28 fixed bytes: the cell range (8), a class id (16) and a version (4). Two of
// their four bytes are enough here, and the second one is needed for the 0x100 bit of a network
// path.
int Flags(const Bytes& body) { return body[28] | (body[29] << 8); }

std::u16string Repeat(char16_t c, int n) { return std::u16string(static_cast<std::size_t>(n), c); }

}  // namespace

// A link type passes only if its properties survive a write and a read, and if writing the reread
// link gives the same bytes again.
TEST(HLinks, EachLinkTypeWritesItsFlagsAndReadsBackUnchanged) {
  struct Case {
    const char* name;
    THyperLink link;
    int flags;
  };
  // The expected flags add up from what each link carries: 0x01 for a target, 0x02 for absolute,
  // 0x14 for a description, 0x08 for a text mark, 0x80 for a target frame and 0x100 for a network
  // path. The first case is 0x01 + 0x14 + 0x08 + 0x80 = 0x9D, and the web link with extras adds
  // 0x02 to reach 0x9F.
  const Case cases[] = {
      {"relative file with up-levels",
       THyperLink::Create(THyperLinkType::LocalFile, u"..\\..\\dir\\file.xls", u"Shown", u"_top",
                          u"Sheet1!A1"),
       0x9D},
      {"file with a wide character",
       THyperLink::Create(THyperLinkType::LocalFile, u"d\\\u03A9.xls", u"", u"", u""), 0x01},
      {"web", THyperLink::Create(THyperLinkType::Url, u"http://example.com/a", u"", u"", u""), 0x03},
      {"web with extras", THyperLink::Create(THyperLinkType::Url, u"http://example.com/", u"d", u"f", u"m"),
       0x9F},
      {"network path", THyperLink::Create(THyperLinkType::Unc, u"\\\\server\\share\\a.xls", u"", u"", u""),
       0x103},
      {"place in the workbook",
       THyperLink::Create(THyperLinkType::CurrentWorkbook, u"", u"", u"", u"Sheet2!B3"), 0x08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto link = THLinkRecord::CreateNew(Cells(2, 1, 3, 4), c.link);
    const Bytes body = HLinkBody(*link);
    EXPECT_EQ(Flags(body), c.flags);
    // The computed length has to match the bytes really written, because a record's header states
    // its size ahead of its body.
    EXPECT_EQ(static_cast<std::int32_t>(body.size()), link->CalcBiff8Len());
    auto back = THLinkRecord::CreateFromBiff8(kHLinkId, body);
    const THyperLink got = back->GetProperties();
    EXPECT_EQ(got.LinkType, c.link.LinkType);
    EXPECT_EQ(got.Text, c.link.Text);
    EXPECT_EQ(got.Description, c.link.Description);
    EXPECT_EQ(got.TargetFrame, c.link.TargetFrame);
    EXPECT_EQ(got.TextMark, c.link.TextMark);
    EXPECT_EQ(back->GetCellRange(), Cells(2, 1, 3, 4));
    // Comparing bytes as well as properties also catches changes in parts of the body that
    // GetProperties doesn't show.
    EXPECT_EQ(HLinkBody(*back), body);
  }
}

TEST(HLinks, FileMonikerStoresUpLevelsAndAQuestionMarkForWideCharacters) {
  auto rel = THLinkRecord::CreateNew(
      Cells(0, 0, 0, 0), THyperLink::Create(THyperLinkType::LocalFile, u"..\\..\\a.xls", u"", u"", u""));
  const Bytes body = HLinkBody(*rel);
  // After the 32 fixed bytes: the file moniker class id, up-levels 2, length 6, "a.xls" and NUL.
  const std::size_t m = 32 + 16;
  // Each leading "..\" is taken off the path and counted in a 2-byte field. The 4-byte length
  // comes next, at m + 2, and the text starts at m + 6.
  EXPECT_EQ(body[m], 2);
  // Five characters and the closing NUL make 6.
  EXPECT_EQ(body[m + 2], 6);
  EXPECT_EQ(std::string(body.begin() + m + 6, body.begin() + m + 11), "a.xls");

  auto wide = THLinkRecord::CreateNew(
      Cells(0, 0, 0, 0), THyperLink::Create(THyperLinkType::LocalFile, u"\u03A9.xls", u"", u"", u""));
  const Bytes w = HLinkBody(*wide);
  // The byte text can't hold the omega, so a question mark takes its place and the real path is
  // carried by the Unicode part further on.
  EXPECT_EQ(w[m + 6], '?');
  // The Unicode part: size 2n + 6, byte count 2n, key 3, the path.
  const std::size_t u = m + 6 + 6 + 24;
  // From m, u skips the 6 bytes before the text, the 6 bytes of "?.xls" with its NUL, and 24 fixed
  // bytes. The path has 5 characters, so the size is 10 + 6 = 16, where the 6 covers the 4-byte
  // count and the 2-byte key.
  EXPECT_EQ(w[u], 2 * 5 + 6);
  EXPECT_EQ(w[u + 4], 2 * 5);
  EXPECT_EQ(w[u + 8], 3);
  // The omega is U+03A9, stored low byte first. The path itself therefore begins at u + 10.
  EXPECT_EQ(w[u + 10], 0xA9);
  EXPECT_EQ(w[u + 11], 0x03);
}

TEST(HLinks, AbsoluteFlagKeptAsReadAndDecidedForNewLinks) {
  auto made = [](const char16_t* path) {
    return Flags(HLinkBody(*THLinkRecord::CreateNew(
        Cells(0, 0, 0, 0), THyperLink::Create(THyperLinkType::LocalFile, path, u"", u"", u""))));
  };
  // For a new link the path decides: a leading slash sets the bit, while a bare name or a path
  // with a drive letter leaves it clear.
  EXPECT_EQ(made(u"/d/a.xls") & 0x02, 0x02);
  EXPECT_EQ(made(u"a.xls") & 0x02, 0);
  EXPECT_EQ(made(u"C:\\d\\a.xls") & 0x02, 0);

  // Read from a file with the flag: written back with it, until given new properties.
  Bytes body = HLinkBody(*THLinkRecord::CreateNew(
      Cells(0, 0, 0, 0), THyperLink::Create(THyperLinkType::LocalFile, u"C:\\d\\a.xls", u"", u"", u"")));
  // New links with a drive letter don't get this bit, so it is set by hand to imitate a file that
  // has it.
  body[28] |= 0x02;
  auto read = THLinkRecord::CreateFromBiff8(kHLinkId, body);
  EXPECT_EQ(HLinkBody(*read), body);
  // Setting even the link's own unchanged properties drops the flag that was read and decides it
  // again from the path, which gives 0 for a drive letter.
  read->SetProperties(read->GetProperties());
  EXPECT_EQ(Flags(HLinkBody(*read)) & 0x02, 0);
}

TEST(HLinks, ScreenTipIsCutAndFollowsTheLink) {
  THLinkList list;
  THyperLink props = THyperLink::Create(THyperLinkType::Url, u"http://a/", u"", u"", u"", Repeat(u'x', 300));
  list.Add(THLinkRecord::CreateNew(Cells(4, 2, 4, 2), props));
  // The link moves from row 4, column 2 to row 7, column 3 after its tip was made. The tip stores
  // a range of its own, so that range has to move too.
  list.Item(0).Offset(3, 1);
  TSaveData sd;
  const Bytes all = Capture([&](IDataStream& s) { list.SaveToStream(s, sd, TXlsCellRange::Null()); });
  EXPECT_EQ(static_cast<std::int64_t>(all.size()), list.TotalSize(TXlsCellRange::Null()));
  // The tip record starts right after the link record: 4 header bytes plus the body length.
  const std::size_t tip = 4 + static_cast<std::size_t>(all[2] | (all[3] << 8));
  EXPECT_EQ(all[tip] | (all[tip + 1] << 8), kHLinkTooltipId);
  // The hint of 300 characters is cut to 255. The other 12 bytes are the repeated record id (2),
  // the range (8) and the closing NUL (2), so the body has 522 bytes.
  EXPECT_EQ(all[tip + 2] | (all[tip + 3] << 8), 12 + 2 * 255);
  const Bytes tipBody(all.begin() + static_cast<std::ptrdiff_t>(tip) + 4, all.end());
  EXPECT_EQ(Bytes(tipBody.begin(), tipBody.begin() + 10), (Bytes{0x00, 0x08, 7, 0, 7, 0, 3, 0, 3, 0}));
  auto back = TScreenTipRecord::CreateFromBiff8(kHLinkTooltipId, tipBody);
  EXPECT_EQ(back->Text, Repeat(u'x', 255));

  // An empty hint removes the tip.
  props.ScreenTip.clear();
  list.Item(0).SetProperties(props);
  // The tip object itself goes away, so no tip record with empty text is left to be written.
  EXPECT_EQ(list.Item(0).ScreenTip, nullptr);
}

TEST(HLinks, DamagedBodiesFailOrReadEmpty) {
  const Bytes good = HLinkBody(*THLinkRecord::CreateNew(
      Cells(0, 0, 0, 0), THyperLink::Create(THyperLinkType::Url, u"http://a/", u"desc", u"", u"")));
  // Description count far past the body.
  Bytes huge = good;
  // The description is the first optional part, so its character count sits right after the flags,
  // at offset 32. The four bytes give 0x7FFFFFFF, a count that overflows 32 bits when doubled to
  // bytes, so the bounds check must not rely on such a product.
  huge[32] = 0xFF;
  huge[33] = 0xFF;
  huge[34] = 0xFF;
  huge[35] = 0x7F;
  EXPECT_EQ(XlsErrorOf([&] { THLinkRecord::CreateFromBiff8(kHLinkId, huge); }), 4);
  // Twenty bytes end inside the class id, before the flags can be read.
  EXPECT_EQ(
      XlsErrorOf([&] { THLinkRecord::CreateFromBiff8(kHLinkId, Bytes(good.begin(), good.begin() + 20)); }),
      4);
  // The URL comes last in this body, so dropping 3 bytes leaves its byte count larger than what
  // remains.
  EXPECT_EQ(XlsErrorOf([&] { THLinkRecord::CreateFromBiff8(kHLinkId, Bytes(good.begin(), good.end() - 3)); }),
            4);

  // A description count of 0 reads as empty text and moves on by 4 bytes.
  Bytes zero(good.begin(), good.begin() + 32);
  // Only the description bits are set, so the zero count appended next is the whole variable part.
  zero[28] = 0x14;
  zero.insert(zero.end(), {0, 0, 0, 0});
  EXPECT_EQ(THLinkRecord::CreateFromBiff8(kHLinkId, zero)->Description, u"");

  // A URL byte count below 2 reads as empty.
  Bytes url(good.begin(), good.begin() + 32);
  url[28] = 0x03;
  const Bytes cls = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                     0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
  url.insert(url.end(), cls.begin(), cls.end());
  // The count of 1 and its single byte make half a UTF-16 character, which yields no text instead
  // of an error.
  url.insert(url.end(), {1, 0, 0, 0, 0});
  EXPECT_EQ(THLinkRecord::CreateFromBiff8(kHLinkId, url)->Address, u"");

  // A lone byte after the range is half a character as well, so the tip loads with empty text.
  EXPECT_EQ(
      TScreenTipRecord::CreateFromBiff8(kHLinkTooltipId, Bytes{0, 8, 1, 0, 1, 0, 1, 0, 1, 0, 0x41})->Text,
      u"");
  THLinkList list;
  const TxBaseRecord tip(kHLinkTooltipId, {0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0x41, 0, 0, 0});
  // A tip needs a link to belong to, and the list is still empty.
  EXPECT_EQ(XlsErrorOf([&] { list.LoadScreenTip(tip, true); }), 4);
  list.LoadHLink(TxBaseRecord(kHLinkId, good));
  // The second argument also has to allow it: with false the tip is refused although a link is
  // there, and the same record loads with true.
  EXPECT_EQ(XlsErrorOf([&] { list.LoadScreenTip(tip, false); }), 4);
  list.LoadScreenTip(tip, true);
  EXPECT_EQ(list.Item(0).GetProperties().ScreenTip, u"A");
}

// A body whose moniker can't be interpreted is kept as raw bytes, so saving the link loses
// nothing. Only its cell range is updated until new properties replace the body.
TEST(HLinks, UnknownMonikerKeepsItsBodyUntilPropertiesAreSet) {
  Bytes body = HLinkBody(*THLinkRecord::CreateNew(
      Cells(1, 1, 1, 1), THyperLink::Create(THyperLinkType::Url, u"http://a/", u"", u"", u"mark")));
  body[32] = 0x11;  // the moniker's class id no longer names a known class
  auto link = THLinkRecord::CreateFromBiff8(kHLinkId, body);
  EXPECT_TRUE(link->HasKeptBody());
  link->Offset(2, 0);
  Bytes moved = body;
  // First and last row are the words at offsets 0 and 2, so moving row 1 down by 2 puts 3 in both.
  // The columns and everything after them must stay as they were.
  moved[0] = 3;
  moved[2] = 3;
  EXPECT_EQ(HLinkBody(*link), moved);
  link->SetProperties(THyperLink::Create(THyperLinkType::CurrentWorkbook, u"", u"", u"", u"B2"));
  EXPECT_FALSE(link->HasKeptBody());
  EXPECT_EQ(Flags(HLinkBody(*link)), 0x08);
}

TEST(HLinks, InvalidTypeFailsTheSave) {
  auto link = THLinkRecord::CreateNew(Cells(0, 0, 0, 0),
                                      THyperLink::Create(THyperLinkType::Url, u"x", u"", u"", u""));
  // The field accepts a number that no link type has. The error comes only when the link is saved,
  // and its message names the number.
  link->LinkType = 4;
  std::u16string message;
  EXPECT_EQ(XlsErrorOf([&] { HLinkBody(*link); }, &message), 78);
  EXPECT_NE(message.find(u"4"), std::u16string::npos);
}

// The record length has 16 bits and one record holds 8,224 bytes: a longer link goes on in
// CONTINUE records (never one record with a wrapped or oversized length), and reads back whole.
TEST(HLinks, ALinkPastOneRecordGoesOnInContinueRecords) {
  struct Case {
    int addressLength;  // a URL body is 54 + 2 x this
    std::vector<int> pieces;
  };
  // The 54 bytes are 32 fixed, 16 of class id, 4 of byte count and 2 of NUL. A length of 4085
  // gives 54 + 8170 = 8224, which just fits, and one more character leaves 2 bytes over. A length
  // of 40000 gives 80054 bytes, which a 16-bit length would wrap to 14518; here it becomes nine
  // full pieces and one of 6038.
  const Case cases[] = {
      {4085, {8224}},
      {4086, {8224, 2}},
      {40000, {8224, 8224, 8224, 8224, 8224, 8224, 8224, 8224, 8224, 80054 - 9 * 8224}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addressLength);
    // The prefix has 9 characters, which are taken off the padding so that the whole address has
    // the wanted length.
    const std::u16string address = u"http://x/" + Repeat(u'a', c.addressLength - 9);
    THLinkList list;
    list.Add(THLinkRecord::CreateNew(
        Cells(3, 1, 3, 2), THyperLink::Create(THyperLinkType::Url, address, u"", u"", u"", u"tip")));
    TSaveData sd;
    const Bytes all = Capture([&](IDataStream& s) { list.SaveToStream(s, sd, TXlsCellRange::Null()); });
    EXPECT_EQ(static_cast<std::int64_t>(all.size()), list.TotalSize(TXlsCellRange::Null()));

    // HLINK, its CONTINUE pieces, then the tip; the pieces chained as the record reader chains them.
    std::vector<int> ids, sizes;
    std::unique_ptr<TxBaseRecord> hlink, tip;
    // This points at the tail of the chain. The records are owned by hlink and, through Continue,
    // each by the one before it.
    TxBaseRecord* last = nullptr;
    for (std::size_t p = 0; p + 4 <= all.size();) {
      const int id = all[p] | (all[p + 1] << 8);
      const std::size_t size = all[p + 2] | (all[p + 3] << 8);
      const Bytes body(all.begin() + static_cast<std::ptrdiff_t>(p + 4),
                       all.begin() + static_cast<std::ptrdiff_t>(p + 4 + size));
      ids.push_back(id);
      if (id == kHLinkId) {
        hlink = std::make_unique<TxBaseRecord>(id, body);
        last = hlink.get();
      } else if (id == 0x003C) {
        last->Continue = std::make_unique<TContinueRecord>(id, body);
        // The next piece has to hang from this one. Attaching every piece to the first record
        // would replace the earlier ones.
        last = last->Continue.get();
      } else {
        tip = std::make_unique<TxBaseRecord>(id, body);
      }
      if (id != kHLinkTooltipId) sizes.push_back(static_cast<int>(size));
      p += 4 + size;
    }
    EXPECT_EQ(sizes, c.pieces);
    // There is one id for each piece. The first is then changed to HLINK, and the tip comes after
    // the last CONTINUE because a tip in between would break the chain.
    std::vector<int> expectedIds(c.pieces.size(), 0x003C);
    expectedIds.front() = kHLinkId;
    expectedIds.push_back(kHLinkTooltipId);
    EXPECT_EQ(ids, expectedIds);

    THLinkList back;
    back.LoadHLink(*hlink);
    back.LoadScreenTip(*tip, true);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Item(0).GetProperties().Text, address);
    EXPECT_EQ(back.Item(0).GetCellRange(), Cells(3, 1, 3, 2));
    // The reread link must split at the same places when it is saved again.
    EXPECT_EQ(Capture([&](IDataStream& s) { back.SaveToStream(s, sd, TXlsCellRange::Null()); }), all);
  }
}

TEST(HLinkList, SavingSortsByTopLeftCell) {
  THLinkList list;
  for (auto cell : {Cells(4, 2, 4, 2), Cells(0, 0, 0, 0), Cells(2, 0, 2, 0)})
    list.Add(THLinkRecord::CreateNew(cell, THyperLink::Create(THyperLinkType::Url, u"u", u"", u"", u"")));
  TSaveData sd;
  const Bytes all = Capture([&](IDataStream& s) { list.SaveToStream(s, sd, TXlsCellRange::Null()); });
  std::vector<int> rows;
  for (std::size_t p = 0; p < all.size(); p += 4 + (all[p + 2] | (all[p + 3] << 8)))
    rows.push_back(all[p + 4]);
  EXPECT_EQ(rows, (std::vector<int>{0, 2, 4}));
  // Saving reorders the list itself and not just the output: index 2 held the link on row 2
  // before. An index kept across a save may therefore name another link.
  EXPECT_EQ(list.Item(2).FirstRow, 4);
  // Saving for a range writes only the links meeting it.
  const Bytes part = Capture([&](IDataStream& s) { list.SaveToStream(s, sd, Cells(1, 0, 3, 0)); });
  // TotalSize has to apply the same range filter as SaveToStream, or the announced size would
  // differ from the bytes written.
  EXPECT_EQ(static_cast<std::int64_t>(part.size()), list.TotalSize(Cells(1, 0, 3, 0)));
  EXPECT_EQ(part[4], 2);
}

TEST(HLinkList, CellEditsMoveDeleteAndCopyLinks) {
  // The two infos differ only in their second argument. An edit made with the other one must leave
  // this list's links alone.
  TSheetInfo sheet(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
  TSheetInfo otherSheet(0, 1, 0, nullptr, nullptr, nullptr, nullptr, false);
  auto make = [](THLinkList& list, std::initializer_list<TXlsCellRange> cells) {
    list.Clear();
    for (const auto& c : cells)
      list.Add(THLinkRecord::CreateNew(c, THyperLink::Create(THyperLinkType::Url, u"u", u"", u"", u"")));
  };
  auto rows = [](const THLinkList& list) {
    std::vector<std::array<int, 4>> r;
    for (int i = 0; i < list.Count(); ++i) {
      const auto& l = list.Item(i);
      r.push_back({l.FirstRow, l.FirstCol, l.LastRow, l.LastCol});
    }
    return r;
  };
  THLinkList list;
  // Deleting rows 5-9 removes a link over rows 6-8 and shortens one over rows 3-12 to 3-7.
  make(list, {Cells(6, 0, 8, 0), Cells(3, 0, 12, 0), Cells(20, 0, 20, 0)});
  // The link on row 20 lies below the five deleted rows and moves up to 15.
  list.DeleteRange(Cells(5, 0, 9, 255), 1, 0, &sheet);
  EXPECT_EQ(rows(list), (std::vector<std::array<int, 4>>{{3, 0, 7, 0}, {15, 0, 15, 0}}));

  // Moving A1:B2 to D1 moves a link on A1 to D1 and deletes one on E2.
  make(list, {Cells(0, 0, 0, 0), Cells(1, 4, 1, 4), Cells(0, 1, 5, 1)});
  // The block lands on D1:E2, which is why the link on E2 is deleted. The link over B1:B6 reaches
  // below the moved rows and stays where it is.
  list.MoveRange(Cells(0, 0, 1, 1), 0, 3, &sheet);
  EXPECT_EQ(rows(list), (std::vector<std::array<int, 4>>{{0, 3, 0, 3}, {0, 1, 5, 1}}));
  list.MoveRange(Cells(0, 3, 0, 3), 9, 9, &otherSheet);
  EXPECT_EQ(list.Item(0).FirstRow, 0);

  // Rows 0-1 copied twice at row 4: the link on A2 gets copies on A5 and A7; one sticking out of
  // the source is only shifted.
  make(list, {Cells(1, 0, 1, 0), Cells(1, 2, 2, 2)});
  // Each copy is two rows high, so row 1 lands on 4 + 1 = 5 and then on 5 + 2 = 7. Both originals
  // end above row 4 and keep their rows.
  list.InsertAndCopyRange(Cells(0, 0, 1, 255), TTbnInsertMode::ShiftRowDown, 4, 0, 2, 0, 0, &sheet);
  EXPECT_EQ(rows(list),
            (std::vector<std::array<int, 4>>{{1, 0, 1, 0}, {1, 2, 2, 2}, {5, 0, 5, 0}, {7, 0, 7, 0}}));

  // Inserting past the sheet's end fails with the row error.
  make(list, {Cells(TTbnConsts::Max_Rows() - 1, 0, TTbnConsts::Max_Rows() - 1, 0)});
  // Ten rows inserted at the top would push the link on the last row off the sheet.
  EXPECT_EQ(XlsErrorOf([&] {
              list.InsertAndCopyRange(Cells(0, 0, 9, 255), TTbnInsertMode::ShiftRowDown, 0, 0, 1, 0,
                                      kCopyModeNoContents, &sheet);
            }),
            49);

  make(list, {Cells(0, 0, 1, 1), Cells(0, 0, 5, 5)});
  // Only the link wholly inside the cleared range goes. The one reaching to row 5 is merely
  // touched and stays.
  list.ClearRange(Cells(0, 0, 2, 2));
  EXPECT_EQ(list.Count(), 1);
}

TEST(HLinkList, LoopFindsWhatAScanFinds) {
  THLinkList list;
  // Ten links read inverted, over rows 9..2 and columns 5..1, and ten plain ones.
  for (int k = 0; k < 10; ++k) {
    auto link = THLinkRecord::CreateNew(Cells(0, 0, 0, 0),
                                        THyperLink::Create(THyperLinkType::Url, u"u", u"", u"", u""));
    // The corners are assigned directly so that the first lies below and to the right of the last,
    // as a file may hold them.
    link->FirstRow = 9;
    link->LastRow = 2;
    link->FirstCol = 5;
    link->LastCol = 1;
    list.Add(std::move(link));
    list.Add(THLinkRecord::CreateNew(Cells(k, k, k + 2, k + 1),
                                     THyperLink::Create(THyperLinkType::Url, u"u", u"", u"", u"")));
  }
  // Four row starts, six column starts and both modes give 48 queries, each 7 rows by 6 columns,
  // so some windows miss every link and others cut through several.
  for (int r1 = 0; r1 < 12; r1 += 3)
    for (int c1 = 0; c1 < 12; c1 += 2)
      for (bool inside : {false, true}) {
        const TXlsCellRange q = Cells(r1, c1, r1 + 6, c1 + 5);
        std::vector<THLinkRecord*> got, want;
        list.Loop(q, inside, [&](THLinkRecord& l) { got.push_back(&l); });
        for (int i = 0; i < list.Count(); ++i)
          if (list.Item(i).IntersectsOrContainedIn(q.Top, q.Left, q.Bottom, q.Right, inside))
            want.push_back(&list.Item(i));
        // Loop's order isn't part of the check, so both lists are sorted by address. A link
        // reported twice would still make them differ.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
      }
  // The index follows changes of the list.
  list.SetCellRange(1, Cells(100, 100, 100, 100));
  int found = 0;
  list.Loop(Cells(100, 100, 100, 100), true, [&](THLinkRecord&) { ++found; });
  EXPECT_EQ(found, 1);
}

TEST(HLinkList, CopiesAreIndependentAndSelfCopyFails) {
  THLinkList a;
  a.Add(THLinkRecord::CreateNew(Cells(1, 1, 1, 1),
                                THyperLink::Create(THyperLinkType::Url, u"u", u"", u"", u"", u"tip")));
  THLinkList b;
  b.CopyFrom(a);
  // Unlike CopyFrom, this adds to what b already holds, so the shifted copy becomes item 1, on row
  // 1 + 10 = 11.
  b.CopyObjectsFrom(a, Cells(0, 0, 5, 5), 10, 0);
  // Changing the tip in a would show up in b if the two links shared one tip object.
  a.Item(0).ScreenTip->Text = u"changed";
  EXPECT_EQ(b.Item(0).GetProperties().ScreenTip, u"tip");
  EXPECT_EQ(b.Item(1).FirstRow, 11);
  EXPECT_EQ(XlsErrorOf([&] { b.CopyFrom(b); }), 0);
}

TEST(HLinkList, CopiesOfItsOwnLinksAreAllFoundBeforeTheFirstLands) {
  THLinkList list;
  for (int row : {1, 3})
    list.Add(THLinkRecord::CreateNew(Cells(row, 1, row, 1),
                                     THyperLink::Create(THyperLinkType::Url, u"u", u"", u"", u"", u"")));
  // The copy of row 1 lands on row 3, inside the range copied.
  list.CopyObjectsFrom(list, Cells(0, 0, 5, 5), 2, 0);
  // If the copy placed on row 3 were itself found, it would be copied to row 5 too and the count
  // would pass 4.
  ASSERT_EQ(list.Count(), 4);
  std::vector<int> rows;
  for (int i = 0; i < list.Count(); ++i) rows.push_back(list.Item(i).FirstRow);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<int>{1, 3, 3, 5}));
}

TEST(HLinkSharedFiles, HyperlinkWritesBackWithoutOptionalMonikerBytes) {
  const fs::path path = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks" / "WithHyperlink.xls";
  if (!fs::exists(path)) GTEST_SKIP() << "no shared workbooks";
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto s = TMemoryStream_Create(file);
  TOle2File ole(*s, true);
  ASSERT_TRUE(!ole.NotOle2() && ole.SelectStream(u"Workbook", true));
  Bytes w(static_cast<std::size_t>(ole.Get_Length()));
  // The whole stream is loaded, and the loop then steps from header to header by each record's
  // length.
  ole.Read(w.data(), static_cast<std::int32_t>(w.size()));
  int links = 0;
  for (std::size_t p = 0; p + 4 <= w.size();) {
    const int id = w[p] | w[p + 1] << 8;
    const std::size_t size = w[p + 2] | w[p + 3] << 8;
    const Bytes body(w.begin() + static_cast<std::ptrdiff_t>(p + 4),
                     w.begin() + static_cast<std::ptrdiff_t>(p + 4 + size));
    if (id == kHLinkId) {
      ++links;
      auto link = THLinkRecord::CreateFromBiff8(id, body);
      const Bytes back = HLinkBody(*link);
      // The file's body is 24 bytes longer because its URL part ends in optional bytes that aren't
      // written back.
      ASSERT_EQ(body.size(), 134u);
      ASSERT_EQ(back.size(), 110u);
      EXPECT_EQ(link->LinkType, 0);
      // Equal up to the URL's byte count, which loses the 24 optional bytes, and equal after it.
      const std::size_t count = back.size() - 4 - (link->Address.size() * 2 + 2) -
                                (link->TextMark.empty() ? 0 : 6 + 2 * link->TextMark.size());
      // The offset is found from the end of the body: the text mark takes 4 + 2n + 2 bytes when
      // present, the URL 2n + 2, and its byte count 4.
      EXPECT_TRUE(std::equal(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(count), body.begin()));
      // The count in the file includes the 24 optional bytes, so the two differ by just that.
      EXPECT_EQ(BitOps::GetCardinal(body, static_cast<std::int32_t>(count)) - 24,
                BitOps::GetCardinal(back, static_cast<std::int32_t>(count)));
      const std::size_t addressEnd = count + 4 + link->Address.size() * 2 + 2;
      EXPECT_TRUE(std::equal(back.begin() + static_cast<std::ptrdiff_t>(count + 4),
                             back.begin() + static_cast<std::ptrdiff_t>(addressEnd),
                             body.begin() + static_cast<std::ptrdiff_t>(count + 4)));
      // After the URL the file's bytes lie 24 further on, so its text mark is compared at that
      // shift.
      EXPECT_TRUE(std::equal(back.begin() + static_cast<std::ptrdiff_t>(addressEnd), back.end(),
                             body.begin() + static_cast<std::ptrdiff_t>(addressEnd + 24)));
    }
    p += 4 + size;
  }
  EXPECT_EQ(links, 1);
}
