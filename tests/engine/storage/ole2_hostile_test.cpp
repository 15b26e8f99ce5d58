// Damaged and hostile compound files: every case ends in the engine's error or in the documented
// reading, never in a crash, a hang or an allocation the file's size does not justify.
#include "engine/storage/ole2_file.h"
#include "tests/engine/storage/cfb_builder.h"
#include "tests/engine/storage/storage_test_support.h"

using namespace tabulon;
using namespace cfbtest;

namespace {

// Builds one small valid compound file, damages it in one way per case, and checks how opening or
// using it ends. In the tree the root's child is Workbook, whose left sibling is Other, whose left
// sibling is Mini. The two streams of 5000 bytes take ten 512-byte sectors each, while Mini's 100
// bytes lie in the mini stream, so both allocation tables are used. Damage edits the Layout before
// the file is opened, and the action then runs on the opened TOle2File.
std::vector<Entry> Entries() {
  std::vector<Entry> e(4);
  e[0] = {u"Root Entry", 5, -1, -1, 1, {}};
  e[1] = {u"Workbook", 2, 2, -1, -1, Pattern(5000, 1)};
  e[2] = {u"Other", 2, 3, -1, -1, Pattern(5000, 2)};
  e[3] = {u"Mini", 2, -1, -1, -1, Pattern(100, 3)};
  return e;
}

// The buffer is sized from the declared length, so cases that declare a huge size bring actions of
// their own.
void ReadWhole(TOle2File& f, const std::u16string& name) {
  f.SelectStream(name);
  std::vector<std::uint8_t> b(static_cast<std::size_t>(f.Get_Length()));
  f.Read(b.data(), static_cast<std::int32_t>(b.size()));
}

constexpr int kOk = -1;
// An error raised without an engine code; a positive expected value is such a code.
constexpr int kPlain = -2;

struct HostileCase {
  const char* what;
  void (*damage)(Layout&);
  // An empty action means that the constructor alone has to give the expected result.
  void (*action)(TOle2File&);
  int expected;
};

const HostileCase kCases[] = {
    {"self-looping FAT chain", [](Layout& l) { l.SetFat(l.starts[1] + 2, l.starts[1] + 2); },
     [](TOle2File& f) { ReadWhole(f, u"Workbook"); }, 4},
    {"streams beside a self-loop read normally",
     [](Layout& l) { l.SetFat(l.starts[1] + 2, l.starts[1] + 2); },
     [](TOle2File& f) { ReadWhole(f, u"Other"); }, kOk},
    {"two chains sharing a tail", [](Layout& l) { l.SetFat(l.starts[2] + 1, l.starts[1] + 3); },
     [](TOle2File& f) { ReadWhole(f, u"Other"); }, 4},
    {"chain looping back to its start under a huge size",
     [](Layout& l) {
       // The last of the ten sectors links back to the first, so the chain does not end by itself.
       l.SetFat(l.starts[1] + 9, l.starts[1]);
       l.Put32(l.EntryPos(1) + 120, 0xFFFFFF00);
     },
     [](TOle2File& f) {
       f.SelectStream(u"Workbook");
       std::vector<std::uint8_t> b(1 << 20);
       // 4096 reads of 1 MiB ask for 4 GiB, 256 bytes more than the declared size, so the loop
       // cannot finish within it.
       for (int i = 0; i < 4096; ++i) f.Read(b.data(), static_cast<std::int32_t>(b.size()));
     },
     4},
    {"mini chain pointing to itself",
     [](Layout& l) { l.Put32(Layout::SectorPos(l.miniFatStart) + 4 * l.starts[3], l.starts[3]); },
     [](TOle2File& f) { ReadWhole(f, u"Mini"); }, 4},
    {"directory tree cycle in ListStreams", [](Layout& l) { l.Put32(l.EntryPos(3) + 68, 1); },
     [](TOle2File& f) { f.ListStreams(); }, 4},
    {"directory tree cycle in a path search", [](Layout& l) { l.Put32(l.EntryPos(3) + 68, 1); },
     [](TOle2File& f) { f.SelectStream(std::u16string(u"\0Root Entry\0Missing", 19), true); }, 4},
    {"directory tree cycle among the root's children", [](Layout& l) { l.Put32(l.EntryPos(3) + 68, 1); },
     [](TOle2File& f) { f.GetFirstLevelChild(u"A"); }, 4},
    {"directory tree cycle while deleting",
     [](Layout& l) {
       // Other and Mini become each other's child, so a delete that simply walked the children
       // would go round without end.
       l.Put32(l.EntryPos(2) + 76, 3);
       l.Put32(l.EntryPos(3) + 76, 2);
     },
     [](TOle2File& f) {
       rtl::TMemoryStream out;
       f.PrepareForWrite(out, u"Workbook", {u"Other"});
     },
     4},
    {"directory chain pointing to itself", [](Layout& l) { l.SetFat(l.dirStart, l.dirStart); },
     [](TOle2File& f) { f.ListStreams(); }, 4},
    {"high size word is ignored", [](Layout& l) { l.Put32(l.EntryPos(3) + 124, 7); },
     [](TOle2File& f) {
       f.SelectStream(u"Mini");
       // With the high word counted the size would be 7 * 2^32 + 100; the throw keeps that from
       // passing as kOk.
       if (f.Get_Length() != 100) throw std::runtime_error("size");
     },
     kOk},
    {"name-length byte above 64 gives an empty name", [](Layout& l) { l.bytes[l.EntryPos(1) + 64] = 66; },
     [](TOle2File& f) {
       // 66 is two more than the 64-byte name field holds. The entry stays in the tree, but under
       // the empty name.
       if (f.SelectStream(u"Workbook", true) || !f.FindDir(u"")) throw std::runtime_error("name");
     },
     kOk},
    {"4096-byte sectors", [](Layout& l) { l.bytes[30] = 12; }, [](TOle2File&) {}, 7},
    {"128-byte mini sectors", [](Layout& l) { l.bytes[32] = 7; }, [](TOle2File&) {}, 7},
    {"DIFAT count beyond the file", [](Layout& l) { l.Put32(72, 0xFFFFFFFF); }, [](TOle2File&) {}, 4},
    {"DIFAT chain ending before its count",
     [](Layout& l) {
       // One DIFAT sector is declared, yet the chain starts with the end marker.
       l.Put32(72, 1);
       l.Put32(68, kEnd);
     },
     [](TOle2File&) {}, 4},
    {"FAT count far beyond the file", [](Layout& l) { l.Put32(44, 0xFFFFFFFF); },
     [](TOle2File& f) { ReadWhole(f, u"Workbook"); }, kOk},
    {"mini FAT count beyond its chain", [](Layout& l) { l.Put32(64, 0x7FFFFFFF); }, [](TOle2File&) {},
     kPlain},
    {"FAT sector beyond the end of the file", [](Layout& l) { l.Put32(76, 100000); }, [](TOle2File&) {}, 4},
    {"file cut inside a stream", [](Layout& l) { l.bytes.resize(Layout::SectorPos(l.starts[1] + 4)); },
     [](TOle2File& f) { ReadWhole(f, u"Workbook"); }, 4},
    {"size far past the file is refused before a buffer takes it",
     [](Layout& l) { l.Put32(l.EntryPos(1) + 120, 0x75000000); },
     [](TOle2File& f) {
       f.SelectStream(u"Workbook");
       // 0x75000000 is nearly 2 GB. Code 4 has to come from selecting the stream or asking for its
       // length; a length handed back unchecked ends in this other error.
       if (f.Get_Length() > 0x100000) throw std::runtime_error("size");
     },
     4},
    {"stream start far beyond the table", [](Layout& l) { l.Put32(l.EntryPos(1) + 116, 0x7FFFFFF0); },
     [](TOle2File& f) { ReadWhole(f, u"Workbook"); }, 4},
};

TEST(Ole2Hostile, DamagedFilesEndInTheEnginesError) {
  for (const HostileCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new file, so damage does not add up.
    Layout l = Build(Entries());
    c.damage(l);
    auto s = MemStream(l.bytes);
    EXPECT_EQ(Outcome([&] {
                TOle2File f(*s);
                c.action(f);
              }),
              c.expected);
  }
}

TEST(Ole2Hostile, ShortMiniFatChainRaisesThePlainInvalidFileError) {
  Layout l = Build(Entries());
  // Three mini FAT sectors are declared where the chain holds fewer.
  l.Put32(64, 3);
  auto s = MemStream(l.bytes);
  std::u16string msg;
  EXPECT_EQ(Outcome([&] { TOle2File f(*s); }, &msg), kPlain);
  EXPECT_EQ(msg, u"Error reading Excel records. File invalid");
}

TEST(Ole2Hostile, DeclaredMiniFatStartingAtTheEndOfChainIsEmpty) {
  // One mini FAT sector declared, none there: the large streams read; a small one is refused.
  Layout l = Build(Entries());
  l.Put32(60, kEnd);
  l.Put32(64, 1);
  auto s = MemStream(l.bytes);
  EXPECT_EQ(Outcome([&] {
              TOle2File f(*s);
              ReadWhole(f, u"Workbook");
              ReadWhole(f, u"Other");
            }),
            kOk);
  EXPECT_EQ(Outcome([&] {
              TOle2File f(*s);
              // Mini is small enough to need the mini FAT, which is empty now.
              ReadWhole(f, u"Mini");
            }),
            kPlain);
}

}  // namespace
