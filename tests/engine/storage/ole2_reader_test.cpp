// Reading compound files: lookups, reads through the mini stream and regular sectors, positions,
// in-place rewrites and try mode.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "engine/storage/ole2_file.h"
#include "tests/engine/storage/cfb_builder.h"
#include "tests/engine/storage/storage_test_support.h"

using namespace tabulon;
using namespace cfbtest;

namespace cfbtest {
// Binary mode keeps line-end bytes as they are. A path that cannot be opened gives an empty
// vector, not an error.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace cfbtest

namespace {

// The root's children as a search tree by the directory ordering (shorter names first):
// 1 "Workbook" 5000 bytes; 2 "Small" 4095 bytes (left of 1); 3 "Exact" 4096 bytes (left of 2);
// 4 "Folder" storage (right of 2) holding 5 "Inner" 100 bytes.
std::vector<Entry> SampleEntries() {
  // The fields are name, type, left, right, child and data, where -1 means no link. The sizes 4095
  // and 4096 lie on the two sides of the 4096-byte cut-off: the first goes into the mini stream,
  // the second into regular sectors.
  std::vector<Entry> e(6);
  e[0] = {u"Root Entry", 5, -1, -1, 1, {}};
  e[1] = {u"Workbook", 2, 2, -1, -1, Pattern(5000, 1)};
  e[2] = {u"Small", 2, 3, 4, -1, Pattern(4095, 2)};
  e[3] = {u"Exact", 2, -1, -1, -1, Pattern(4096, 3)};
  e[4] = {u"Folder", 1, -1, -1, 5, {}};
  e[5] = {u"Inner", 2, -1, -1, -1, Pattern(100, 5)};
  return e;
}

// The length belongs to the selected stream, so SelectStream has to come before the buffer is
// sized.
std::vector<std::uint8_t> ReadAll(TOle2File& f, const std::u16string& name) {
  f.SelectStream(name);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(f.Get_Length()));
  f.Read(out.data(), static_cast<std::int32_t>(out.size()));
  return out;
}

TEST(Ole2Reader, StreamsReadThroughMiniAndRegularSectors) {
  const Layout l = Build(SampleEntries());
  auto s = MemStream(l.bytes);
  TOle2File f(*s);
  // The differing case here and in "inner" shows that lookups ignore it. Inner lies inside Folder,
  // yet its bare name is enough.
  EXPECT_EQ(ReadAll(f, u"WORKBOOK"), Pattern(5000, 1));
  EXPECT_EQ(ReadAll(f, u"Small"), Pattern(4095, 2));
  EXPECT_EQ(ReadAll(f, u"Exact"), Pattern(4096, 3));
  EXPECT_EQ(ReadAll(f, u"inner"), Pattern(100, 5));
  // Small consecutive reads across sector and mini-sector ends give the same bytes.
  for (const char16_t* name : {u"Workbook", u"Small"}) {
    f.SelectStream(name);
    std::vector<std::uint8_t> pieces(static_cast<std::size_t>(f.Get_Length()));
    // 7 divides neither 64 nor 512, so some pieces straddle a boundary: the one at 63 crosses the
    // first mini-sector end, the one at 511 the first sector end.
    for (std::size_t at = 0; at < pieces.size(); at += 7)
      f.Read(pieces.data() + at, static_cast<std::int32_t>(std::min<std::size_t>(7, pieces.size() - at)));
    EXPECT_EQ(pieces, ReadAll(f, name));
  }
}

TEST(Ole2Reader, PositionsAndEndOfStream) {
  const Layout l = Build(SampleEntries());
  auto s = MemStream(l.bytes);
  TOle2File f(*s);
  f.SelectStream(u"Small");
  f.SeekForward(4094);
  // The argument is a position in the stream, not a distance, and seeking to the current position
  // is allowed: the next read still gives byte 4094.
  f.SeekForward(4094);
  std::uint8_t b[2];
  f.Read(b, 1);
  EXPECT_EQ(b[0], Pattern(4095, 2)[4094]);
  EXPECT_TRUE(f.NextEof(0));
  // Reading nothing at the end of the stream is no error, while one byte more is.
  f.Read(b, 0);
  std::u16string msg;
  EXPECT_EQ(Outcome([&] { f.Read(b, 1); }, &msg), 13);
  EXPECT_EQ(msg, u"End of stream reached with 1 bytes left to read");
  // The failed read left the position at the end.
  EXPECT_EQ(f.Get_Position(), 4095);
  // SeekForward refuses to go back from 4095 to 10; Set_Position below may do so.
  EXPECT_EQ(Outcome([&] { f.SeekForward(10); }), 4);
  // The length itself is a valid position, one past it is not.
  f.Set_Position(4095);
  EXPECT_EQ(Outcome([&] { f.Set_Position(4096); }, &msg), 12);
  EXPECT_EQ(msg, u"Invalid OLE Stream operation on stream: \"\"");
  EXPECT_EQ(Outcome([&] { f.Set_Position(-1); }), 12);
  f.Set_Position(10);
  f.Read(b, 2);
  EXPECT_EQ(b[0], Pattern(4095, 2)[10]);
}

TEST(Ole2Reader, SelectingStoragesAndMissingNames) {
  const Layout l = Build(SampleEntries());
  auto s = MemStream(l.bytes);
  TOle2File f(*s);
  // A storage can be selected, but it acts as an empty stream: length 0, and a read of one byte
  // fails.
  EXPECT_TRUE(f.SelectStream(u"Folder"));
  EXPECT_EQ(f.Get_Length(), 0);
  std::uint8_t b;
  EXPECT_EQ(Outcome([&] { f.Read(&b, 1); }), 13);
  // With true as second argument a missing name gives false; without it the call raises.
  EXPECT_FALSE(f.SelectStream(u"Nothing", true));
  std::u16string msg;
  EXPECT_EQ(Outcome([&] { f.SelectStream(u"Nothing"); }, &msg), 7);
  EXPECT_EQ(msg, u"The file format is not xls 2 or up.");
  // Paths compare each level ignoring case, starting with the root's own name.
  EXPECT_TRUE(f.SelectStream(std::u16string(u"\0ROOT ENTRY\0folder\0INNER", 24)));
  EXPECT_EQ(f.Get_Length(), 100);
  // The path leaves out Folder. Unlike a bare name, a path has to name each level, so Inner is not
  // found. The explicit length 17 is needed because the text contains zeros.
  EXPECT_FALSE(f.SelectStream(std::u16string(u"\0Root Entry\0Inner", 17), true));
  EXPECT_EQ(f.FindDirWithPath(u""), nullptr);
}

TEST(Ole2Reader, ListStreamsGivesPathsUnderTheRoot) {
  const Layout l = Build(SampleEntries());
  auto s = MemStream(l.bytes);
  TOle2File f(*s);
  const std::u16string root(u"\0Root Entry\0", 12);
  // Folder has no line of its own; it shows up as part of Inner's path.
  const std::vector<std::u16string> expected = {root + u"Workbook", root + u"Small", root + u"Exact",
                                                root + std::u16string(u"Folder\0Inner", 12)};
  EXPECT_EQ(f.ListStreams(), expected);
}

TEST(Ole2Reader, FirstLevelChildFollowsTheDirectoryOrdering) {
  const Layout l = Build(SampleEntries());
  auto s = MemStream(l.bytes);
  TOle2File f(*s);
  // The result is the entry's index in the directory, or -1.
  EXPECT_EQ(f.GetFirstLevelChild(u"WORKBOOK"), 1);
  EXPECT_EQ(f.GetFirstLevelChild(u"Exact"), 3);
  EXPECT_EQ(f.GetFirstLevelChild(u"Folder"), 4);
  EXPECT_EQ(f.GetFirstLevelChild(u"Inner"), -1);  // not a child of the root
  EXPECT_EQ(f.GetFirstLevelChild(u"Missing"), -1);
  // Length decides before the letters do, so "Zz" sorts before "Aaa". Case is ignored for accented
  // letters too.
  struct {
    const char16_t* a;
    const char16_t* b;
    int r;
  } const cases[] = {{u"Zz", u"Aaa", -1}, {u"Aaa", u"Zz", 1},        {u"abc", u"ABC", 0},
                     {u"abd", u"ABC", 1}, {u"\u00e9", u"\u00c9", 0}, {u"a", u"b", -1}};
  for (const auto& c : cases) EXPECT_EQ(TOle2File::Less(c.a, c.b), c.r) << std::string(c.a, c.a + 1);
}

TEST(Ole2Reader, NameLengthByteAndHighSizeWord) {
  // The stored length is in bytes and includes the closing zero: 64 gives 64 / 2 - 1 = 31
  // characters, 10 gives 4. Values of 2 or less leave nothing, and 66 and 200, more than the
  // 64-byte name field holds, give an empty name as well.
  struct {
    std::uint8_t nameLength;
    std::size_t chars;
  } const cases[] = {{0, 0}, {1, 0}, {2, 0}, {66, 0}, {200, 0}, {64, 31}, {10, 4}};
  std::vector<Entry> e(2);
  e[0] = {u"Root Entry", 5, -1, -1, 1, {}};
  e[1] = {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 2, -1, -1, -1, Pattern(10)};
  for (const auto& c : cases) {
    Layout l = Build(e);
    // The length byte follows the 64 bytes of the name.
    l.bytes[l.EntryPos(1) + 64] = c.nameLength;
    auto s = MemStream(l.bytes);
    TOle2File f(*s);
    auto list = f.ListDirs(false);
    EXPECT_EQ(list->GetItemTyped(1)->Name, e[1].name.substr(0, c.chars)) << int{c.nameLength};
  }
  Layout l = Build(e);
  l.Put32(l.EntryPos(1) + 124, 1);  // high word: size 2^32 + 10
  auto s = MemStream(l.bytes);
  TOle2File f(*s);
  // ReadAll takes its buffer size from Get_Length, so this passes only if the high word is ignored
  // and the length is 10.
  EXPECT_EQ(ReadAll(f, e[1].name), Pattern(10));
}

TEST(Ole2Reader, OverWriteFollowsTheStreamsChain) {
  Layout l = Build(SampleEntries());
  // Inner's two mini sectors swapped: it starts at the second and goes on to the first, so the
  // mini sector physically after its first one belongs to nobody.
  const std::uint32_t m0 = l.starts[5];
  const std::uint32_t m1 = m0 + 1;
  // File position of a mini sector, given that the mini stream's sectors are consecutive. Eight
  // fit in a sector: number 9 is at byte 576 of the mini stream, which is 64 bytes into its second
  // sector.
  auto miniPos = [&](std::uint32_t m) {
    return Layout::SectorPos(l.starts[0] + m * 64 / 512) + m * 64 % 512;
  };
  std::swap_ranges(l.bytes.begin() + static_cast<long>(miniPos(m0)),
                   l.bytes.begin() + static_cast<long>(miniPos(m0) + 64),
                   l.bytes.begin() + static_cast<long>(miniPos(m1)));
  // Offset 116 of a directory entry holds the start sector.
  l.Put32(l.EntryPos(5) + 116, m1);
  // Links are 4 bytes each, and both have to lie in the first mini FAT sector, which has room for
  // 128. Small's 64 mini sectors and Inner's 2 stay well below that.
  l.Put32(Layout::SectorPos(l.miniFatStart) + 4 * m1, m0);
  l.Put32(Layout::SectorPos(l.miniFatStart) + 4 * m0, kEnd);
  // Taken before any write. An OverWrite that ran on physically instead of following the chain
  // would spill into these 64 bytes.
  const std::vector<std::uint8_t> untouched(l.bytes.begin() + static_cast<long>(miniPos(m1 + 1)),
                                            l.bytes.begin() + static_cast<long>(miniPos(m1 + 1) + 64));
  auto s = MemStream(l.bytes);
  const std::uint8_t stamp[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    TOle2File f(*s);
    // Makes sure the rearranged file still reads correctly before anything is overwritten.
    ASSERT_EQ(ReadAll(f, u"Inner"), Pattern(100, 5));
    f.SelectStream(u"Workbook");
    f.Set_Position(100);
    f.OverWrite(stamp, 8);
    // OverWrite leaves the position where it was, unlike Read.
    EXPECT_EQ(f.Get_Position(), 100);
    f.Set_Position(508);  // across the end of the stream's first sector
    f.OverWrite(stamp, 8);
    // 4996 + 8 is 5004, past the 5000 bytes. The whole write is dropped, even the four bytes that
    // would fit, which is why wb below has no change there.
    f.Set_Position(4996);  // past the stream's end: nothing
    f.OverWrite(stamp, 8);
    f.SelectStream(u"Inner");
    // Bytes 60 to 63 belong to m1, and 64 to 67 to m0, which lies before it in the file.
    f.Set_Position(60);  // across the end of its first mini sector
    f.OverWrite(stamp, 8);
  }
  // The reader takes the stream's current position as the start of the compound file, so the
  // stream has to be rewound.
  s->SetPosition(0);
  TOle2File g(*s);
  std::vector<std::uint8_t> wb = Pattern(5000, 1);
  std::vector<std::uint8_t> inner = Pattern(100, 5);
  for (int i = 0; i < 8; ++i) {
    wb[static_cast<std::size_t>(100 + i)] = stamp[i];
    wb[static_cast<std::size_t>(508 + i)] = stamp[i];
    inner[static_cast<std::size_t>(60 + i)] = stamp[i];
  }
  EXPECT_EQ(ReadAll(g, u"Workbook"), wb);
  EXPECT_EQ(ReadAll(g, u"Inner"), inner);
  const std::vector<std::uint8_t> bytes(s->Bytes().begin(), s->Bytes().end());
  EXPECT_TRUE(
      std::equal(untouched.begin(), untouched.end(), bytes.begin() + static_cast<long>(miniPos(m1 + 1))));
}

TEST(Ole2Reader, TryModeLeavesOtherDataWhereItWas) {
  const std::string text = "Date,Amount\n2024-01-02,12.50\n2024-01-03,-3.00\n2024-01-04,7.25\n";
  // Both lengths are shorter than the 512-byte header of a compound file.
  for (std::size_t len : {text.size(), std::size_t{20}}) {
    auto s = MemStream(std::vector<std::uint8_t>(text.begin(), text.begin() + static_cast<long>(len)));
    // A position other than 0 tells "restored" apart from "rewound to the start".
    s->SetPosition(5);
    TOle2File f(*s, true);
    EXPECT_TRUE(f.NotOle2());
    EXPECT_EQ(s->Position(), 5);
    s->SetPosition(0);
    std::u16string msg;
    // Without try mode the constructor raises. The text is the one a missing stream name gives,
    // but Outcome returns -2 here and 7 there.
    EXPECT_EQ(Outcome([&] { TOle2File g(*s); }, &msg), -2);
    EXPECT_EQ(msg, u"The file format is not xls 2 or up.");
  }
}

TEST(Ole2Reader, CompoundFileMayStartInsideTheStream) {
  const Layout l = Build(SampleEntries());
  // 300 is no multiple of 512, so sectors are found only if their positions count from where the
  // file starts.
  std::vector<std::uint8_t> bytes(300, 0x55);
  bytes.insert(bytes.end(), l.bytes.begin(), l.bytes.end());
  auto s = MemStream(bytes);
  s->SetPosition(300);
  TOle2File f(*s, true);
  ASSERT_FALSE(f.NotOle2());
  EXPECT_EQ(ReadAll(f, u"Workbook"), Pattern(5000, 1));
  EXPECT_EQ(ReadAll(f, u"Inner"), Pattern(100, 5));
}

TEST(Ole2Fat, FreeHeaderSlotKeepsTheNumberingOfLaterFatSectors) {
  // Header DIFAT: FAT sector 0, a free slot, FAT sector 1. Sector 0's first entry and sector 1's
  // first entry are markers; the directory is one sector (2) with a root only.
  std::vector<Entry> e(1);
  e[0] = {u"Root Entry", 5, -1, -1, -1, {}};
  Layout l = Build(e);
  // The header and three sectors: two for the FAT, then the directory.
  std::vector<std::uint8_t> b(512 + 3 * 512, 0);
  std::copy(l.bytes.begin(), l.bytes.begin() + 512, b.begin());
  auto put = [&](std::size_t pos, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // The header's 109 FAT slots start at offset 76. Slot 0 is at 76 and slot 2 at 84; slot 1
  // between them stays free.
  for (int i = 0; i < 109; ++i) put(76 + 4 * i, kFree);
  put(76, 0);
  put(84, 1);
  put(44, 2);
  put(48, 2);
  put(60, kEnd);
  put(64, 0);
  // 256 entries of 4 bytes fill both FAT sectors; the two markers then replace the first entry of
  // each.
  for (int i = 0; i < 256; ++i) put(512 + 4 * i, kFree);
  put(512, 0x1111);
  put(512 + 512, 0x2222);
  std::copy(l.bytes.begin() + static_cast<long>(Layout::SectorPos(l.dirStart)),
            l.bytes.begin() + static_cast<long>(Layout::SectorPos(l.dirStart) + 512), b.begin() + 512 + 1024);
  auto s = MemStream(b);
  TOle2Header header(*s, false);
  auto fat = TOle2FAT::CreateNew(header, s.get());
  // Free slots count as well: 109 slots of 128 entries.
  ASSERT_EQ(fat->Count(), 109 * 128 - 0);
  EXPECT_EQ(fat->GetItem(0), 0x1111u);
  // Entries 128 to 255 belong to the free slot and read as free. Were the slot skipped, the second
  // marker would turn up at 128 instead of 256.
  EXPECT_EQ(fat->GetItem(128), kFree);
  EXPECT_EQ(fat->GetItem(255), kFree);
  EXPECT_EQ(fat->GetItem(256), 0x2222u);
}

TEST(Ole2Fat, SectorBufferModifyPastTheEndChangesNothing) {
  const Layout l = Build(SampleEntries());
  auto s = MemStream(l.bytes);
  TOle2Header header(*s, false);
  TSectorBuffer buffer(*s, header);
  buffer.Load(0);
  const std::uint8_t before = buffer.Data()[508];
  const std::uint8_t stamp[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  // 508 + 8 is 516, past the 512-byte sector. The change is dropped as a whole, so even the bytes
  // that would fit keep their values.
  buffer.Modify(stamp, 8, 508);
  // Saving afterwards must neither alter nor lengthen the stream.
  buffer.Save();
  EXPECT_EQ(buffer.Data()[508], before);
  EXPECT_EQ(MemStream(l.bytes)->Size(), s->Size());
  EXPECT_EQ(tabulon::TMemoryStream_ToArray(*s), l.bytes);
}

}  // namespace
