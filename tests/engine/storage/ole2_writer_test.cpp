// Writing by copying: the target stream replaced, the other entries kept, deletion of storages,
// the record output stream's checks and encoding, and the allocation tables at the end.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/records/encryption_data.h"
#include "engine/storage/ole2_file.h"
#include "tests/engine/storage/cfb_builder.h"
#include "tests/engine/storage/storage_test_support.h"

using namespace tabulon;
using namespace cfbtest;

namespace fs = std::filesystem;

namespace {

// 1 "Workbook" (left 2); 2 "Small" 300 bytes (left 3, right 4); 3 "Exact" 4096 bytes;
// 4 "Folder" storage holding 5 "Inner" 100 bytes and 6 "Deep" 5000 bytes.
std::vector<Entry> SourceEntries() {
  // The fields are name, type, left, right, child and data. The streams of 700, 300 and 100 bytes
  // are below the 4096-byte cut-off for the mini stream; those of 4096 and 5000 are not, so a copy
  // has to handle both kinds of storage.
  std::vector<Entry> e(7);
  e[0] = {u"Root Entry", 5, -1, -1, 1, {}};
  e[1] = {u"Workbook", 2, 2, -1, -1, Pattern(700, 1)};
  e[2] = {u"Small", 2, 3, 4, -1, Pattern(300, 2)};
  e[3] = {u"Exact", 2, -1, -1, -1, Pattern(4096, 3)};
  e[4] = {u"Folder", 1, -1, -1, 5, {}};
  e[5] = {u"Inner", 2, -1, 6, -1, Pattern(100, 5)};
  e[6] = {u"Deep", 2, -1, -1, -1, Pattern(5000, 6)};
  return e;
}

// Select first: Get_Length refers to the selected stream.
std::vector<std::uint8_t> ReadWholeStream(TOle2File& f, const std::u16string& name) {
  f.SelectStream(name);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(f.Get_Length()));
  f.Read(out.data(), static_cast<std::int32_t>(out.size()));
  return out;
}

// Copies source with the stream name replaced by data.
std::vector<std::uint8_t> Rewrite(const std::vector<std::uint8_t>& source,
                                  const std::vector<std::uint8_t>& data,
                                  const std::vector<std::u16string>& deleteNames = {},
                                  const std::u16string& name = u"Workbook") {
  // The calls have to come in this order: PrepareForWrite copies the entries that stay and opens
  // the target, Write appends its data, FinishStream completes the file. The block ends the
  // writer's life before the output is taken.
  auto in = MemStream(source);
  rtl::TMemoryStream out;
  {
    TOle2File f(*in);
    f.PrepareForWrite(out, name, deleteNames);
    f.Write(data, static_cast<std::int32_t>(data.size()));
    // The position counts the data written, without the padding a short stream gets.
    EXPECT_EQ(f.Get_Position(), static_cast<std::int64_t>(data.size()));
    f.FinishStream();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

TEST(Ole2Writer, ShortTargetIsPaddedAndOtherStreamsSurvive) {
  const Layout l = Build(SourceEntries());
  const std::vector<std::uint8_t> out = Rewrite(l.bytes, Pattern(100, 9));
  EXPECT_EQ(out.size() % 512, 0u);
  auto s = MemStream(out);
  TOle2File f(*s);
  std::vector<std::uint8_t> wb = Pattern(100, 9);
  // 100 bytes come back as 4096: a target below the cut-off is filled up with zeros to that size.
  wb.resize(4096, 0);
  EXPECT_EQ(ReadWholeStream(f, u"Workbook"), wb);
  EXPECT_EQ(ReadWholeStream(f, u"Small"), Pattern(300, 2));
  EXPECT_EQ(ReadWholeStream(f, u"Exact"), Pattern(4096, 3));
  EXPECT_EQ(ReadWholeStream(f, u"Inner"), Pattern(100, 5));
  EXPECT_EQ(ReadWholeStream(f, u"Deep"), Pattern(5000, 6));
  auto src = MemStream(l.bytes);
  // The same paths in the same order as in the source.
  EXPECT_EQ(f.ListStreams(), TOle2File(*src).ListStreams());
}

TEST(Ole2Writer, TargetOf5000BytesFillsTenSectorsWithZeroTail) {
  const Layout l = Build(SourceEntries());
  const std::vector<std::uint8_t> out = Rewrite(l.bytes, std::vector<std::uint8_t>(5000, 0xAB));
  auto s = MemStream(out);
  TOle2File f(*s);
  auto dir = f.FindDir(u"Workbook");
  // The directory keeps the true size, while the data takes whole sectors: 5000 bytes need ten,
  // which is 5120 bytes.
  EXPECT_EQ(dir->Get_xulSize(), 5000u);
  const std::size_t startPos = Layout::SectorPos(dir->Get_SectStart());
  // Looks at the raw file, because a read through the stream would stop at 5000 and miss the 120
  // zeros after it. The target's sectors are consecutive, so one start position is enough.
  for (std::size_t i = 0; i < 5120; ++i) ASSERT_EQ(out[startPos + i], i < 5000 ? 0xAB : 0) << i;
  EXPECT_EQ(ReadWholeStream(f, u"Workbook"), std::vector<std::uint8_t>(5000, 0xAB));
}

TEST(Ole2Writer, TheOutputTakesRoomForTheWholeFileOnceTheStreamSizeIsKnown) {
  const Layout l = Build(SourceEntries());
  // Padded to the cut-off; a part sector; more FAT sectors than the header lists (DIFAT).
  for (const std::int32_t size : {100, 5000, 7'400'000}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> data(static_cast<std::size_t>(size), 0x5A);
    auto in = MemStream(l.bytes);
    rtl::TMemoryStream out;
    TOle2File f(*in);
    f.PrepareForWrite(out, u"Workbook", {});
    // Has to come after PrepareForWrite and before the first Write for the address taken next to
    // mean anything.
    f.ExpectSize(size);
    // The address of the output's buffer. If it is the same after FinishStream, the buffer did not
    // have to move to grow while the stream and the closing tables were written.
    const std::uint8_t* room = out.Bytes().data();
    f.Write(data, size);
    f.FinishStream();
    EXPECT_EQ(out.Bytes().data(), room);
    // Without this, an output that had no buffer at all could pass the comparison.
    EXPECT_NE(room, nullptr);
    auto s = MemStream(std::vector<std::uint8_t>(out.Bytes().begin(), out.Bytes().end()));
    TOle2File written(*s);
    // 100 is padded to 4096; the two larger sizes stay as they are.
    EXPECT_EQ(ReadWholeStream(written, u"Workbook").size(), static_cast<std::size_t>(std::max(size, 4096)));
  }
}

TEST(Ole2Writer, DeletingAStorageRemovesEverythingBelowIt) {
  const Layout l = Build(SourceEntries());
  // Exactly 4096 bytes, so no padding is involved.
  const std::vector<std::uint8_t> out = Rewrite(l.bytes, Pattern(4096, 4), {u"Folder"});
  auto s = MemStream(out);
  TOle2File f(*s);
  const std::u16string root(u"\0Root Entry\0", 12);
  EXPECT_EQ(f.ListStreams(),
            (std::vector<std::u16string>{root + u"Workbook", root + u"Small", root + u"Exact"}));
  EXPECT_EQ(ReadWholeStream(f, u"Exact"), Pattern(4096, 3));
  EXPECT_EQ(ReadWholeStream(f, u"Small"), Pattern(300, 2));
  // A black storage was deleted: every entry left, the unused ones too, is made black.
  auto list = f.ListDirs(false);
  for (std::int32_t i = 0; i < list->Count(); ++i) {
    // Folder, Inner and Deep keep their places in the directory but become invalid, so the indexes
    // of the other entries do not shift.
    if (i == 4 || i == 5 || i == 6) {
      EXPECT_EQ(list->GetItemTyped(i)->Type, STGTY::Invalid);
    } else {
      EXPECT_EQ(list->GetItemTyped(i)->Color, DECOLOR::Black) << i;
    }
  }

  // Deleting an entry with two children puts the leftmost of its right subtree in its place.
  std::vector<Entry> e(6);
  e[0] = {u"Root Entry", 5, -1, -1, 1, {}};
  e[1] = {u"M", 2, 2, 3, -1, Pattern(10, 1)};
  e[2] = {u"A", 2, -1, -1, -1, Pattern(10, 2)};
  e[3] = {u"T", 2, 4, 5, -1, Pattern(10, 3)};
  e[4] = {u"P", 2, -1, -1, -1, Pattern(10, 4)};
  e[5] = {u"Workbook", 2, -1, -1, -1, Pattern(10, 5)};
  // M has A on its left and T on its right, with P and Workbook below T. The leftmost entry of the
  // right subtree is P, which takes M's place with A and T as its children.
  const std::vector<std::uint8_t> out2 = Rewrite(Build(e).bytes, Pattern(10, 6), {u"M"}, u"Workbook");
  auto s2 = MemStream(out2);
  TOle2File g(*s2);
  // GetFirstLevelChild follows the tree by name order, so it finds these entries only if the links
  // were rebuilt correctly. Their indexes are the old ones.
  EXPECT_EQ(g.GetFirstLevelChild(u"P"), 4);
  EXPECT_EQ(g.GetFirstLevelChild(u"A"), 2);
  EXPECT_EQ(g.GetFirstLevelChild(u"T"), 3);
  EXPECT_EQ(g.GetFirstLevelChild(u"M"), -1);
  EXPECT_EQ(ReadWholeStream(g, u"A"), Pattern(10, 2));
}

TEST(Ole2Writer, TargetMustBeAStreamAmongTheRootsChildren) {
  const Layout l = Build(SourceEntries());
  {
    auto in = MemStream(l.bytes);
    rtl::TMemoryStream out;
    TOle2File f(*in);
    std::u16string msg;
    // Folder exists among the root's children, but as a storage.
    EXPECT_EQ(Outcome([&] { f.PrepareForWrite(out, u"Folder", {}); }, &msg), 12);
    EXPECT_EQ(msg, u"Invalid OLE Stream operation on stream: \"\"");
  }
  // A stream the root does not hold (even one deeper down) is made among its children.
  for (const char16_t* name : {u"Inner", u"Missing"}) {
    auto in = MemStream(l.bytes);
    rtl::TMemoryStream out;
    TOle2File f(*in);
    // -1 stands for a call that raised nothing. Inner exists below Folder, yet that does not get
    // in the way of a target of the same name under the root.
    EXPECT_EQ(Outcome([&] { f.PrepareForWrite(out, name, {}); }), -1);
  }
  auto in = MemStream(l.bytes);
  rtl::TMemoryStream out;
  TOle2File f(*in);
  const std::vector<std::uint8_t> four(4, 1);
  // Not writing yet.
  EXPECT_EQ(Outcome([&] { f.Write16(1); }), 12);
  EXPECT_EQ(Outcome([&] { f.WriteHeader(9, 0); }), 12);
  EXPECT_EQ(Outcome([&] { f.Write(four, 4); }), 12);
  f.PrepareForWrite(out, u"Workbook", {});
  // A writer takes one target: a second PrepareForWrite is refused.
  EXPECT_EQ(Outcome([&] { f.PrepareForWrite(out, u"Workbook", {}); }), 12);
  // Once writing has begun, selecting a stream and testing for its end are refused too.
  EXPECT_EQ(Outcome([&] { f.SelectStream(u"Small"); }), 12);
  EXPECT_EQ(Outcome([&] { f.NextEof(0); }), 12);
}

TEST(Ole2Writer, ChainEndingEarlyDuringTheCopyRaises) {
  Layout l = Build(SourceEntries());
  // "Exact" declares 4096 bytes (8 sectors); cut its chain after the first sector.
  l.SetFat(l.starts[3], kEnd);
  auto in = MemStream(l.bytes);
  rtl::TMemoryStream out;
  TOle2File f(*in);
  // The error comes from PrepareForWrite itself, as that is where the other streams are copied.
  EXPECT_EQ(Outcome([&] { f.PrepareForWrite(out, u"Workbook", {}); }), 4);
}

TEST(Ole2Writer, StorageExtractedIntoANewFile) {
  const Layout l = Build(SourceEntries());
  auto in = MemStream(l.bytes);
  rtl::TMemoryStream out;
  // Three bytes already in the output: the new file has to begin at the current position and leave
  // them alone.
  out.Write("pre", 3);
  {
    TOle2File f(*in);
    f.GetStorages(std::u16string(u"\0Root Entry\0Folder", 18), out);
  }
  // Without the three leading bytes, what remains has to be a whole number of sectors.
  std::vector<std::uint8_t> bytes(out.Bytes().begin() + 3, out.Bytes().end());
  EXPECT_EQ(bytes.size() % 512, 0u);
  auto s = MemStream(bytes);
  TOle2File g(*s);
  const std::u16string root(u"\0Root Entry\0", 12);
  // Folder itself is gone: its children now sit directly under the new file's root.
  EXPECT_EQ(g.ListStreams(), (std::vector<std::u16string>{root + u"Inner", root + u"Deep"}));
  EXPECT_EQ(ReadWholeStream(g, u"Inner"), Pattern(100, 5));
  EXPECT_EQ(ReadWholeStream(g, u"Deep"), Pattern(5000, 6));

  auto in2 = MemStream(l.bytes);
  rtl::TMemoryStream none;
  TOle2File h(*in2);
  // A path that is not there writes nothing and raises nothing, whereas a path to a stream raises.
  h.GetStorages(std::u16string(u"\0Root Entry\0Missing", 19), none);
  EXPECT_EQ(none.Size(), 0);
  std::u16string msg;
  EXPECT_EQ(Outcome([&] { h.GetStorages(std::u16string(u"\0Root Entry\0Small", 17), none); }, &msg), -2);
  EXPECT_EQ(msg, u"This method must be called only for a directory");
}

// Adds 0x10 to every byte, so encoded bytes differ from plain ones visibly.
class TAddEngine : public TEncryptionEngine {
 public:
  bool CheckHash(std::u16string_view) override { return true; }
  // Adding 0xF0 to a byte takes away 0x10 modulo 256, which undoes Encode: 0x12 + 0xF0 is 0x102,
  // cut to 0x02.
  std::vector<std::uint8_t> Decode(std::span<const std::uint8_t> data, std::int32_t start, std::int64_t,
                                   std::int32_t count, std::int32_t) override {
    return Shift(data, start, count, 0xF0);
  }
  std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> data, std::int32_t start, std::int64_t,
                                   std::int32_t count, std::int32_t) override {
    return Shift(data, start, count, 0x10);
  }
  // Adds 0x10 to both bytes at once. This equals the bytewise sum while the low byte stays below
  // 0xF0, as in this test: 0x0102 becomes 0x1112.
  std::uint16_t Encode(std::uint16_t v, std::int32_t, std::int64_t) override {
    return static_cast<std::uint16_t>(v + 0x1010);
  }
  std::uint32_t Encode(std::uint32_t v, std::int32_t, std::int64_t) override { return v + 0x10101010; }
  // The overload that changes the caller's buffer in place; the ones taking a span return a new
  // vector.
  void Encode(std::uint8_t* buffer, std::int32_t count, std::int64_t, std::int32_t) override {
    for (std::int32_t i = 0; i < count; ++i) buffer[i] = static_cast<std::uint8_t>(buffer[i] + 0x10);
  }
  // Empty, in step with the length 0 below.
  std::vector<std::uint8_t> GetFilePassRecord() override { return {}; }
  std::int32_t GetFilePassRecordLen() override { return 0; }

 private:
  // The result is as long as data, not as count, and keeps each byte at its own index; places
  // outside the range stay 0. For 16 bytes with start 4 and count 2, the shifted bytes are at 4
  // and 5.
  static std::vector<std::uint8_t> Shift(std::span<const std::uint8_t> data, std::int32_t start,
                                         std::int32_t count, std::uint8_t by) {
    std::vector<std::uint8_t> out(data.size(), 0);
    for (std::int32_t i = start; i < start + count; ++i) out[i] = static_cast<std::uint8_t>(data[i] + by);
    return out;
  }
};

TEST(Ole2Writer, RecordOutputStreamEncodesBodiesButNotHeadersOrRawBytes) {
  const Layout l = Build(SourceEntries());
  auto in = MemStream(l.bytes);
  rtl::TMemoryStream out;
  {
    // FinishStream is not called here. The file is complete once the block has destroyed f, as the
    // reading below shows.
    TOle2File f(*in);
    f.PrepareForWrite(out, u"Workbook", {});
    // Written before the engine is set, so its two bytes 0xFF 0xFF stay plain.
    f.WriteRow(65535);
    std::u16string msg;
    // Rows count from 0, so 65536 is one too many; the message gives the number counted from 1,
    // 65537.
    EXPECT_EQ(Outcome([&] { f.WriteRow(65536); }, &msg), 49);
    EXPECT_EQ(msg,
              u"Too many rows (65537): The maximum number of rows supported by this file format is 65536.");
    // The highest column is 255. The refused calls write nothing, as the position checked at the
    // end confirms.
    EXPECT_EQ(Outcome([&] { f.WriteCol(256); }), 50);
    EXPECT_EQ(Outcome([&] { f.WriteColByte(-1); }), 50);
    // From here on bodies are encoded, while WriteHeader and WriteRaw still write plain bytes.
    f.Get_Encryption().SetEngine(std::make_unique<TAddEngine>());
    const std::vector<std::uint8_t> body = Pattern(16, 1);
    f.WriteHeader(0x0809, 16);
    // WriteHeader also tells the encryption how long the record's body is.
    EXPECT_EQ(f.Get_Encryption().CurrentRecordSize, 16);
    f.WriteRaw(body, 16);
    f.Write(body, 16);
    // Start 4 and count 2, so bytes 4 and 5 of body are written.
    f.Write(body, 4, 2);
    f.Write16(0x0102);
    f.Write32(std::int32_t{0x01020304});
    const std::vector<std::uint8_t> mem = Pattern(32, 2);
    f.WriteMem(mem.data(), 21);
    f.WriteColByte(5);
    // The source has 32 bytes, so it is not too short; 21 bytes pass here and 22 raise.
    EXPECT_EQ(Outcome([&] { f.WriteMem(mem.data(), 22); }), 4);
    // One term per successful call: row, header, raw body, encoded body, its two-byte slice, the
    // 16-bit and 32-bit values, the memory block and the column byte, 68 in all.
    EXPECT_EQ(f.Get_Position(), 2 + 4 + 16 + 16 + 2 + 2 + 4 + 21 + 1);
  }
  auto s = MemStream(std::vector<std::uint8_t>(out.Bytes().begin(), out.Bytes().end()));
  TOle2File g(*s);
  const std::vector<std::uint8_t> got = ReadWholeStream(g, u"Workbook");
  // The plain start: the row, then the header with id 0x0809 and size 16, low bytes first.
  std::vector<std::uint8_t> want = {0xFF, 0xFF, 0x09, 0x08, 0x10, 0x00};
  const std::vector<std::uint8_t> body = Pattern(16, 1);
  want.insert(want.end(), body.begin(), body.end());
  for (std::uint8_t b : body) want.push_back(static_cast<std::uint8_t>(b + 0x10));
  want.push_back(static_cast<std::uint8_t>(body[4] + 0x10));
  want.push_back(static_cast<std::uint8_t>(body[5] + 0x10));
  // 0x0102 becomes 0x1112 and 0x01020304 becomes 0x11121314, both stored low byte first.
  for (std::uint8_t b : {0x12, 0x11, 0x14, 0x13, 0x12, 0x11}) want.push_back(b);
  for (int i = 0; i < 21; ++i) want.push_back(static_cast<std::uint8_t>(Pattern(32, 2)[i] + 0x10));
  want.push_back(0x15);
  // The padding up to 4096 consists of plain zeros; encoded ones would read as 0x10.
  want.resize(4096, 0);
  EXPECT_EQ(got, want);
}

// python3-olefile, when Debian's interpreter has it.
bool HaveOlefile() { return std::system("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1") == 0; }

// Runs olefile on file and compares stream name with the bytes in expect.
bool OlefileReads(const fs::path& file, const std::string& stream, const fs::path& expect) {
  // With this defect level olefile raises on an incorrect structure instead of reading on. An
  // exception ends python with a status other than 0, and so does a difference in content, which
  // exits with 3.
  const std::string cmd =
      "/usr/bin/python3 -c \"import olefile,sys\n"
      "o=olefile.OleFileIO(sys.argv[1],raise_defects=olefile.DEFECT_INCORRECT)\n"
      "sys.exit(0 if o.openstream(sys.argv[2]).read()==open(sys.argv[3],'rb').read() else 3)\" '" +
      file.string() + "' '" + stream + "' '" + expect.string() + "'";
  return std::system(cmd.c_str()) == 0;
}

void Save(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

TEST(Ole2Writer, TargetNeedingDifatSectorsIsAcceptedByOlefile) {
  const Layout l = Build(SourceEntries());
  // 110 FAT sectors cover 14,080 sectors: 7.2 MB needs more than the header's 109.
  std::vector<std::uint8_t> big(7'400'000);
  // 31 * 512 is a multiple of 256, so i * 31 alone would give each sector the same bytes. Adding
  // the sector number i >> 9 makes neighbours differ, and sectors in the wrong order show up.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
  const std::vector<std::uint8_t> out = Rewrite(l.bytes, big);
  auto s = MemStream(out);
  TOle2File f(*s);
  const TOle2Header& h = f.Header();
  // The data alone takes 14,454 sectors, which need 113 FAT sectors. The few beyond the header's
  // 109 fit in one DIFAT sector.
  ASSERT_EQ(h.Get_csectDif(), 1u);
  EXPECT_GT(h.Get_csectFat(), 109u);
  auto dir = f.FindDir(u"Workbook");
  const std::uint32_t firstDif = h.Get_sectDifStart();
  // The DIFAT sector comes right after the target's last sector; the size is rounded up to whole
  // sectors.
  EXPECT_EQ(firstDif, dir->Get_SectStart() + (big.size() + 511) / 512);
  // The last four bytes of a DIFAT sector link to the next one. There is just one here, and its
  // link holds the free marker.
  const std::size_t difPos = Layout::SectorPos(firstDif);
  const std::uint32_t next = std::uint32_t{out[difPos + 508]} | std::uint32_t{out[difPos + 509]} << 8 |
                             std::uint32_t{out[difPos + 510]} << 16 | std::uint32_t{out[difPos + 511]} << 24;
  EXPECT_EQ(next, kFree);
  EXPECT_EQ(ReadWholeStream(f, u"Workbook"), big);
  EXPECT_EQ(ReadWholeStream(f, u"Deep"), Pattern(5000, 6));
  // The checks with the project's own reader are done by now; what follows needs olefile.
  if (!HaveOlefile()) GTEST_SKIP() << "python3-olefile is not installed";
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path dirPath = fs::temp_directory_path() / ("ole2_difat_" + std::to_string(::getpid()));
  fs::create_directories(dirPath);
  Save(dirPath / "big.xls", out);
  Save(dirPath / "big.bin", big);
  Save(dirPath / "deep.bin", Pattern(5000, 6));
  EXPECT_TRUE(OlefileReads(dirPath / "big.xls", "Workbook", dirPath / "big.bin"));
  // olefile separates the levels of a path with a slash.
  EXPECT_TRUE(OlefileReads(dirPath / "big.xls", "Folder/Deep", dirPath / "deep.bin"));
  // A storage extracted into a file of its own.
  auto in = MemStream(l.bytes);
  rtl::TMemoryStream extracted;
  // The length is given because the path contains zeros, at which a plain literal would end.
  TOle2File(*in).GetStorages(std::u16string(u"\0Root Entry\0Folder", 18), extracted);
  Save(dirPath / "folder.bin", std::vector<std::uint8_t>(extracted.Bytes().begin(), extracted.Bytes().end()));
  Save(dirPath / "inner.bin", Pattern(100, 5));
  EXPECT_TRUE(OlefileReads(dirPath / "folder.bin", "Deep", dirPath / "deep.bin"));
  EXPECT_TRUE(OlefileReads(dirPath / "folder.bin", "Inner", dirPath / "inner.bin"));
  fs::remove_all(dirPath);
}

TEST(Ole2Writer, RewrittenSharedWorkbooksOpenInOlefile) {
  const fs::path folder = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no shared workbooks";
  if (!HaveOlefile()) GTEST_SKIP() << "python3-olefile is not installed";
  const fs::path dirPath = fs::temp_directory_path() / ("ole2_shared_" + std::to_string(::getpid()));
  fs::create_directories(dirPath);
  // Every rewritten file is written first and olefile reads them all in one python process: one
  // start per workbook cost more than the rest of the test program.
  std::vector<std::string> names;
  std::ofstream list(dirPath / "list.txt");
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".xls") continue;
    const std::vector<std::uint8_t> source = ReadFile(entry.path().string());
    auto probe = MemStream(source);
    TOle2File f(*probe, true);
    // Leaves out files that are no compound files and those without a Workbook entry directly
    // under the root.
    if (f.NotOle2() || f.GetFirstLevelChild(u"Workbook") < 0) continue;
    const std::string name = entry.path().filename().string();
    // Size and content change with each file, so results mixed up between files would not match.
    // With 9000 bytes or more, the padding up to 4096 plays no part.
    const std::vector<std::uint8_t> data =
        Pattern(9000 + 37 * static_cast<int>(names.size()), static_cast<std::uint8_t>(names.size()));
    Save(dirPath / name, Rewrite(source, data));
    Save(dirPath / (name + ".expect"), data);
    // The full path of the source: the script opens it as the original and uses its last part as
    // the name of the rewritten file.
    list << entry.path().string() << '\n';
    names.push_back(name);
  }
  // The list has to be on disk before python reads it, and it stays open until here otherwise.
  list.close();
  // Per file: whether the rewritten Workbook stream (without the padding up to a whole sector) reads
  // as written, and whether every other stream reads as in the source.
  std::ofstream(dirPath / "check.py") << R"(import olefile, os, sys
out = open(sys.argv[2], 'w')
for source in open(sys.argv[1]).read().split('\n'):
    if not source:
        continue
    name = os.path.basename(source)
    try:
        b = olefile.OleFileIO(name, raise_defects=olefile.DEFECT_INCORRECT)
        workbook = b.openstream('Workbook').read() == open(name + '.expect', 'rb').read()
    except Exception:
        workbook = False
    try:
        a, b = olefile.OleFileIO(source), olefile.OleFileIO(name)
        n = [s for s in a.listdir() if s != ['Workbook']]
        others = n == [s for s in b.listdir() if s != ['Workbook']] and all(
            a.openstream(s).read() == b.openstream(s).read() for s in n)
    except Exception:
        others = False
    out.write('%d %d %s\n' % (workbook, others, name))
)";
  // The script opens the rewritten files by bare name, so it has to run inside the folder.
  const std::string cmd = "cd '" + dirPath.string() + "' && /usr/bin/python3 check.py list.txt results.txt";
  // Checks that the script ran to its end. A file that fails to open does not stop it but is
  // reported as 0 in its own line.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::map<std::string, std::pair<int, int>> results;
  std::ifstream in(dirPath / "results.txt");
  std::string name;
  // A result line looks like "1 1 name.xls". The name is read with getline after the blank is
  // skipped, so it may contain spaces.
  int workbook = 0, others = 0;
  while (in >> workbook >> others && std::getline(in >> std::ws, name)) results[name] = {workbook, others};
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    // Tells a file without a result line apart from one that failed: indexing the map would add a
    // pair of zeros for it.
    ASSERT_TRUE(results.count(n));
    EXPECT_EQ(results[n].first, 1);
    EXPECT_EQ(results[n].second, 1);
  }
  // Makes sure the filters above did not leave out most of the workbooks, which would let the test
  // pass with little checked.
  EXPECT_GT(names.size(), 40u);
  fs::remove_all(dirPath);
}

}  // namespace
