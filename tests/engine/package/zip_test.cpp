// The ZIP container: archives of other writers, the mends for untrusted input, and what it writes.
#include "engine/package/zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/tbn_consts.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

// MORVANE_FIXTURES has to be defined by the build as a string literal naming the fixture
// directory; the archives are read from its package subdirectory.
const std::filesystem::path kFixtures = std::filesystem::path(MORVANE_FIXTURES) / "package";

// The stream is rewound after the copy. The caller owns it and has to keep it alive while a reader
// uses it, which the tests do by declaring it before the reader.
std::unique_ptr<rtl::TMemoryStream> Load(const std::string& name) {
  const std::string bytes = rtl::LoadBytesFromFile(rtl::Utf8ToUtf16((kFixtures / name).string()));
  auto ms = std::make_unique<rtl::TMemoryStream>();
  ms->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  ms->SetPosition(0);
  return ms;
}

// Reads until Read returns zero or less. Reading to the end is also what triggers the CRC check of
// an entry, so tests use this helper both to get the content and to provoke the error.
std::string ReadAll(rtl::TStream& s) {
  std::string out;
  char buf[777];
  for (;;) {
    const std::int32_t n = s.Read(buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Only rtl::Exception is turned into its message; other exceptions pass through and fail the test.
// The marker text makes a missing exception show up as a plain mismatch.
std::u16string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return u"(nothing raised)";
}

}  // namespace

TEST(ZipReader, OpensAnArchiveWithACommentAndFindsNamesIgnoringCase) {
  auto ms = Load("comment.zip");
  TZippyReader zip;
  zip.Open(*ms, false);
  ASSERT_EQ(zip.Files().Count(), 2);
  EXPECT_EQ(zip.Files().Item(0).Name, u"docs/Readme.txt");  // written with a backslash
  EXPECT_TRUE(zip.FileExists(u"DOCS/README.TXT"));
  EXPECT_TRUE(zip.FileExists(u"docs\\readme.txt"));
  std::string text;
  // This gives 50 times 6, or 300 bytes, the length that the seek test below relies on for the
  // same entry.
  for (int i = 0; i < 50; ++i) text += "hello ";
  EXPECT_EQ(ReadAll(*zip.GetFile(u"Docs/readme.txt")), text);
  const std::string stored = ReadAll(*zip.GetFile(u"stored.bin"));
  ASSERT_EQ(stored.size(), 256u);
  EXPECT_EQ(static_cast<unsigned char>(stored[255]), 255);
  int y, m, d, hh, mm, ss, ms2;
  rtl::DecodeDate(zip.Files().Item(1).DateTime, y, m, d);
  rtl::DecodeTime(zip.Files().Item(1).DateTime, hh, mm, ss, ms2);
  // DOS times count seconds in steps of two, so an even value such as 58 can be read back exactly.
  EXPECT_EQ((std::array<int, 6>{y, m, d, hh, mm, ss}), (std::array<int, 6>{2024, 2, 29, 23, 59, 58}));
  EXPECT_EQ(Message([&] { zip.GetFile(u"missing.txt"); }), u"Key not found in uDictionary");
}

TEST(ZipReader, EndRecordMustAccountForTheWholeComment) {
  auto ms = Load("comment.zip");
  // Cut the comment short: the end record now claims more than follows.
  ms->SetSize(ms->Size() - 1);
  TZippyReader zip;
  EXPECT_FALSE(zip.TryOpen(*ms, false));
  // The same bad input gives false from TryOpen and an exception from Open, and the reader can be
  // used again after either failure.
  EXPECT_EQ(Message([&] { zip.Open(*ms, false); }), u"Invalid zip file.");
  rtl::TMemoryStream notZip;
  // The text is 8 + 26 = 34 bytes, longer than the 22 bytes of an end record, so it has to be
  // refused for lacking that record and not merely for being short.
  notZip.Write("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 and more bytes to pass 22", 34);
  EXPECT_FALSE(zip.TryOpen(notZip, false));
}

TEST(ZipReader, Ibm437AndUtf8Names) {
  auto ms = Load("ibm437.zip");
  TZippyReader zip;
  zip.Open(*ms, false);
  ASSERT_EQ(zip.Files().Count(), 2);
  EXPECT_EQ(zip.Files().Item(0).Name, u"caf\u00E9.txt");
  EXPECT_EQ(zip.Files().Item(1).Name, u"utf8-\u00E9.txt");
  EXPECT_EQ(ReadAll(*zip.GetFile(u"CAF\u00C9.TXT")), "x");
}

TEST(ZipReader, ImpossibleDayIsClampedInsteadOfFailingTheArchive) {
  auto ms = Load("bad_date.zip");
  TZippyReader zip;
  zip.Open(*ms, false);
  int y, m, d;
  rtl::DecodeDate(zip.Files().Item(0).DateTime, y, m, d);
  EXPECT_EQ((std::array<int, 3>{y, m, d}), (std::array<int, 3>{2023, 2, 28}));
  EXPECT_EQ(ReadAll(*zip.GetFile(u"a.txt")), "a");
}

TEST(ZipReader, DosDateClampTable) {
  struct Case {
    std::uint16_t date, time;
    std::array<int, 6> want;
  };
  // A DOS date holds the years since 1980 in its top 7 bits, then 4 bits of month and 5 of day; a
  // time holds 5 bits of hour, 6 of minute and 5 of seconds halved. In the last row 43 gives 2023,
  // day 31 is cut to 30 for April, and 15 gives 30 seconds. With all bits set, month 15 becomes
  // 12, hour 31 becomes 23, minute 63 becomes 59 and second 62 becomes 59.
  const Case cases[] = {
      {0, 0, {1980, 1, 1, 0, 0, 0}},                           // month 0, day 0
      {0xFFFF, 0xFFFF, {2107, 12, 31, 23, 59, 59}},            // every field at its top
      {(44 << 9) | (2 << 5) | 30, 0, {2024, 2, 29, 0, 0, 0}},  // leap year
      {(43 << 9) | (4 << 5) | 31, (12 << 11) | (30 << 5) | 15, {2023, 4, 30, 12, 30, 30}},
  };
  for (const Case& c : cases) {
    const rtl::TDateTime dt = DosToDateTime(c.date, c.time);
    int y, m, d, hh, mm, ss, ms;
    rtl::DecodeDate(dt, y, m, d);
    rtl::DecodeTime(dt, hh, mm, ss, ms);
    EXPECT_EQ((std::array<int, 6>{y, m, d, hh, mm, ss}), c.want) << c.date << " " << c.time;
  }
}

TEST(ZipReader, CrcIsCheckedWhenAnEntryHasBeenReadThrough) {
  auto ms = Load("bad_crc.zip");
  TZippyReader zip;
  zip.Open(*ms, false);
  for (const char16_t* name : {u"stored.txt", u"deflated.txt"}) {
    auto s = zip.GetFile(name);
    char first[4];
    EXPECT_EQ(s->Read(first, 4), 4);  // a part read is not checked
    // Reading goes on in the same stream, so the checksum has to cover the four bytes already
    // taken as well as the rest; the error comes only when the end is reached.
    EXPECT_EQ(Message([&] { ReadAll(*s); }), u"Invalid zip file.") << rtl::Utf16ToUtf8(name);
  }
}

TEST(ZipReader, DeclaredSizesBeyondWhatTheArchiveHoldsAreRefused) {
  auto ms = Load("bomb.zip");
  TZippyReader zip;
  zip.Open(*ms, false);
  // The refusal is expected from GetFile itself, before a single byte of the entry is read.
  EXPECT_EQ(Message([&] { zip.GetFile(u"big.xml"); }), u"Invalid zip file.");
}

TEST(ZipReader, TruncatedDeflateDataRaisesInsteadOfPassingForTheEnd) {
  rtl::TMemoryStream ms;
  {
    TZippyWriter w;
    w.CreateZip(ms, false);
    std::string data;
    for (int i = 0; i < 5000; ++i) data += std::to_string(i * 7919 % 10007);
    w.Add(u"a.txt", 8).Write(data.data(), static_cast<std::int32_t>(data.size()));
    w.Close();
  }
  // Claim a larger size than the deflate stream holds (CRC left alone).
  std::vector<std::uint8_t> bytes(ms.Bytes().begin(), ms.Bytes().end());
  // Counting back from the end: 22 bytes of end record, then the only directory entry, made of 46
  // fixed bytes and the 5 of "a.txt". This holds only while the writer adds no comment and no
  // extra field. Offset 24 in the entry is the low byte of the uncompressed size.
  const std::size_t cd = bytes.size() - 22 - 46 - 5;
  bytes[cd + 24] = static_cast<std::uint8_t>(bytes[cd + 24] + 1);
  rtl::TMemoryStream bad;
  bad.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  TZippyReader zip;
  zip.Open(bad, false);
  EXPECT_EQ(Message([&] { ReadAll(*zip.GetFile(u"a.txt")); }), u"Invalid zip file.");
}

TEST(ZipReader, StoredEntrySeeks) {
  auto ms = Load("comment.zip");
  TZippyReader zip;
  zip.Open(*ms, false);
  auto s = zip.GetFile(u"stored.bin");
  // Six back from the end of 256 bytes is position 250, and since each byte of this entry equals
  // its index, the byte read there is 250 too.
  EXPECT_EQ(s->Seek(-6, rtl::TSeekOrigin::End), 250);
  std::uint8_t b = 0;
  s->Read(&b, 1);
  EXPECT_EQ(b, 250);
  EXPECT_EQ(Message([&] { s->Seek(257, rtl::TSeekOrigin::Beginning); }),
            u"Trying to read after the end of the stream.");
  auto d = zip.GetFile(u"docs/readme.txt");
  // Deflated entries can seek as well. Position 294 of 300 leaves just the last "hello ", and
  // going back to 0 has to yield the whole text again although inflating only runs forward.
  EXPECT_EQ(d->Seek(294, rtl::TSeekOrigin::Beginning), 294);
  EXPECT_EQ(ReadAll(*d), "hello ");
  EXPECT_EQ(d->Seek(0, rtl::TSeekOrigin::Beginning), 0);
  EXPECT_EQ(ReadAll(*d).size(), 300u);
}

TEST(ZipWriter, MethodChoice) {
  struct Case {
    const char16_t* name;
    std::int32_t method;
  };
  // Method 0 stores and 8 deflates. The last extension decides, whatever its case: b.xlsx.bin is
  // deflated because only .bin counts, while names of already compressed formats are stored. A
  // name ending in a slash is stored, and an empty name falls to deflate.
  const Case cases[] = {{u"[Content_Types].xml", 8},
                        {u"xl/media/image1.PNG", 0},
                        {u"dir/", 0},
                        {u"", 8},
                        {u"a.Jpeg", 0},
                        {u"b.xlsx.bin", 8},
                        {u"c.zip", 0},
                        {u"d.7z", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(TZippyWriter::ChooseMethod(c.name), c.method) << rtl::Utf16ToUtf8(c.name);
}

TEST(ZipWriter, RoundTripWithPatchedHeaders) {
  rtl::TMemoryStream ms;
  TZippyWriter w;
  w.CreateZip(ms, false);
  const std::string text(10000, 'q');
  // Method -1 leaves the choice to ChooseMethod's rule, so this entry is deflated and empty.png
  // below is stored. Each Add ends the entry before it, which is why entries can be added without
  // keeping their streams.
  w.Add(u"xl/a.xml", -1).Write(text.data(), 10000);
  w.Add(u"empty.xml", 8);
  w.Add(u"empty.png", -1);
  w.Add(u"\u00E9.bin", 0, rtl::EncodeDateTime(2024, 5, 6, 7, 8, 9, 0)).Write("xyz", 3);
  w.Add(u"old.txt", 0, rtl::EncodeDate(1979, 12, 31));
  // The refused Add must not leave a half-begun entry behind; the count of 5 checked after Close
  // depends on that.
  EXPECT_EQ(Message([&] { w.Add(u"a.txt", 12); }), u"Compression mode not supported.");
  w.Close();

  TZippyReader r;
  r.Open(ms, false);
  ASSERT_EQ(r.Files().Count(), 5);
  // The fields are compared with the integers as they lie in memory, so the memcmp calls below
  // rely on a little-endian host. In a local header the CRC is at offset 14, the compressed size
  // at 18 and the uncompressed size at 22.
  const std::vector<std::uint8_t> b(ms.Bytes().begin(), ms.Bytes().end());
  for (std::int32_t i = 0; i < 5; ++i) {
    const TZipFileInfo& f = r.Files().Item(i);
    // The local header carries the same CRC and sizes as the directory.
    EXPECT_EQ(std::memcmp(&b[static_cast<std::size_t>(f.Offset) + 14], &f.Crc32, 4), 0);
    EXPECT_EQ(std::memcmp(&b[static_cast<std::size_t>(f.Offset) + 18], &f.CompressedSize, 4), 0);
    EXPECT_EQ(std::memcmp(&b[static_cast<std::size_t>(f.Offset) + 22], &f.UncompressedSize, 4), 0);
  }
  EXPECT_EQ(ReadAll(*r.GetFile(u"xl/a.xml")), text);
  EXPECT_LT(r.Files().Item(0).CompressedSize, 200u);
  const TZipFileInfo& empty = r.Files().Item(1);
  EXPECT_EQ(empty.Crc32, 0u);
  EXPECT_EQ(empty.UncompressedSize, 0u);
  EXPECT_EQ(empty.CompressedSize, 2u);  // an empty raw deflate stream
  EXPECT_EQ(r.Files().Item(2).CompressedSize, 0u);
  EXPECT_EQ(ReadAll(*r.GetFile(u"\u00C9.BIN")), "xyz");
  int y, m, d, hh, mm, ss, ms2;
  rtl::DecodeDate(r.Files().Item(3).DateTime, y, m, d);
  rtl::DecodeTime(r.Files().Item(3).DateTime, hh, mm, ss, ms2);
  // The 9 seconds written come back as 8, because the format keeps only every second one.
  EXPECT_EQ((std::array<int, 6>{y, m, d, hh, mm, ss}), (std::array<int, 6>{2024, 5, 6, 7, 8, 8}));
  // 1979 is written as date 0 and time 0, which reads back as 1 January 1980.
  const TZipFileInfo& old = r.Files().Item(4);
  EXPECT_EQ(b[static_cast<std::size_t>(old.Offset) + 10] | b[static_cast<std::size_t>(old.Offset) + 12], 0);
  EXPECT_EQ(old.DateTime, rtl::EncodeDate(1980, 1, 1));
}

namespace {

// An entry several compression chunks long, in the shape of a sheet part: repetitive but not
// trivially so, so that deflate has real matching to do.
std::string SheetLikeText(std::size_t size) {
  std::string text;
  // The fixed seed makes the text the same on every run, and a shorter text is a prefix of a
  // longer one. The final resize may cut a row in the middle, which does not matter because
  // nothing parses it.
  std::uint32_t seed = 12345;
  for (std::int32_t row = 1; text.size() < size; ++row) {
    seed = seed * 1103515245u + 12345u;
    text += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>" +
            std::to_string(seed % 100000) + ".5</v></c><c t=\"s\"><v>" + std::to_string(seed % 5000) +
            "</v></c></row>";
  }
  text.resize(size);
  return text;
}

// The writer's form: pieces of 256 KB, each primed with the 32 KB before it and ended by a full
// flush, the last (empty when the text fills whole pieces) with the final block.
std::string PiecesDeflate(const std::string& data, int level) {
  constexpr std::size_t kPiece = 256 * 1024, kWindow = 32 * 1024;
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t n = std::min(kPiece, data.size() - at);
    // A full piece is never the last. 700,000 bytes split into 262,144, 262,144 and 175,712,
    // whereas exactly 512 KB gives two full pieces and then an empty one that carries the final
    // block.
    const bool last = at + n == data.size() && n < kPiece;
    z_stream z{};
    // The negative window size asks zlib for raw deflate without header or trailer, as ZIP needs;
    // with a zlib header on every piece the joined output would not be one stream.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Each piece has its own z_stream, so the preceding text must be handed over as a dictionary
    // before the first deflate call. The first piece has nothing before it.
    if (at > 0) {
      const std::size_t w = std::min(at, kWindow);
      EXPECT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(data.data() + at - w),
                                     static_cast<uInt>(w)),
                Z_OK);
    }
    // The 16 spare bytes leave room for the flush marker on top of deflateBound, so that a single
    // deflate call takes all the input.
    std::string piece(deflateBound(&z, static_cast<uLong>(n)) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    z.avail_in = static_cast<uInt>(n);
    z.next_out = reinterpret_cast<Bytef*>(piece.data());
    z.avail_out = static_cast<uInt>(piece.size());
    // A full flush ends a piece on a byte boundary without closing the stream, so the pieces can
    // simply be appended. Only Z_FINISH writes the final block, and it reports Z_STREAM_END
    // instead of Z_OK.
    EXPECT_EQ(deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH), last ? Z_STREAM_END : Z_OK);
    out += piece.substr(0, z.total_out);
    deflateEnd(&z);
    at += n;
    if (last) return out;
  }
}

// The raw deflate stream in data inflated; empty unless it ends exactly at the end of data.
std::string RawInflate(const std::string& data, std::size_t size) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  // The one byte beyond the expected size lets a stream that yields too much show up in the result
  // instead of stopping at a full buffer.
  std::string out(size + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  // Both conditions are needed: the first rejects a stream without its final block, the second
  // rejects bytes left over after it.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  return whole ? out : std::string();
}

}  // namespace

TEST(ZipWriter, LargeEntriesDeflateToTheSameBytesHoweverTheyAreWritten) {
  const std::string text = SheetLikeText(700 * 1000);
  // The level comes from the same constant the writer uses, and both sides use the linked zlib, so
  // the comparison does not depend on how a given zlib release compresses.
  const std::string expected = PiecesDeflate(text, TTbnConsts::XlsxCompressionLevelZLib());
  // One write, writes smaller than and not dividing the chunks, and a small entry after a large one
  // (the worker of the first must not touch the second).
  for (std::size_t piece : {text.size(), std::size_t{777}, std::size_t{300 * 1000}}) {
    SCOPED_TRACE(piece);
    rtl::TMemoryStream ms;
    TZippyWriter w;
    w.CreateZip(ms, false);
    rtl::TStream& entry = w.Add(u"xl/worksheets/sheet1.xml", 8);
    for (std::size_t at = 0; at < text.size(); at += piece)
      entry.Write(text.data() + at, static_cast<std::int32_t>(std::min(piece, text.size() - at)));
    // Position counts the uncompressed bytes accepted so far, whether or not they have been
    // deflated yet.
    EXPECT_EQ(entry.Position(), static_cast<std::int64_t>(text.size()));
    w.Add(u"docProps/app.xml", 8).Write("<a/>", 4);
    w.Close();

    TZippyReader r;
    r.Open(ms, false);
    const TZipFileInfo& f = r.Files().Item(0);
    ASSERT_EQ(f.CompressedSize, expected.size());
    const std::vector<std::uint8_t> b(ms.Bytes().begin(), ms.Bytes().end());
    // The data follows 30 fixed header bytes and the 24 characters of "xl/worksheets/sheet1.xml",
    // as there is no extra field in between.
    const std::size_t data = static_cast<std::size_t>(f.Offset) + 30 + 24;
    EXPECT_TRUE(std::string(b.begin() + static_cast<std::ptrdiff_t>(data),
                            b.begin() + static_cast<std::ptrdiff_t>(data + expected.size())) == expected);
    EXPECT_EQ(ReadAll(*r.GetFile(f)), text);  // checks the CRC as well
    EXPECT_EQ(ReadAll(*r.GetFile(u"docProps/app.xml")), "<a/>");
  }
}

// The deflating of one large entry goes on while the next entries are written: each entry must still
// get its own bytes, its own header fields, and its place in the archive.
TEST(ZipWriter, EntriesFollowingALargeOneKeepTheirBytesAndOrder) {
  struct TEntry {
    const char16_t* Name;
    std::int32_t Method;
    std::string Text;
  };
  const std::vector<TEntry> entries = {
      {u"xl/charts/chart1.xml", 8, SheetLikeText(500 * 1000)},
      {u"xl/media/image1.png", 0, SheetLikeText(300 * 1000)},  // stored, behind a deflate still running
      {u"xl/charts/chart2.xml", 8, SheetLikeText(400 * 1000 + 17)},
      {u"xl/charts/chart3.xml", 8, "<c/>"},
      {u"xl/charts/chart4.xml", 8, ""},
      {u"xl/charts/chart5.xml", 8, SheetLikeText(260 * 1000)}};
  rtl::TMemoryStream ms;
  {
    TZippyWriter w;
    w.CreateZip(ms, false);
    for (const TEntry& e : entries) {
      // The stream returned by Add is used only until the next Add, which ends its entry. Work on
      // that entry may still be going on then, so the writer must hold on to its data itself.
      rtl::TStream& s = w.Add(e.Name, e.Method);
      for (std::size_t at = 0; at < e.Text.size(); at += 5000)
        s.Write(e.Text.data() + at,
                static_cast<std::int32_t>(std::min<std::size_t>(5000, e.Text.size() - at)));
    }
    w.Close();
  }
  TZippyReader r;
  r.Open(ms, false);
  ASSERT_EQ(r.Files().Count(), static_cast<std::int32_t>(entries.size()));
  const std::vector<std::uint8_t> b(ms.Bytes().begin(), ms.Bytes().end());
  std::int64_t next = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TEntry& e = entries[i];
    const TZipFileInfo& f = r.Files().Item(static_cast<std::int32_t>(i));
    SCOPED_TRACE(rtl::Utf16ToUtf8(f.Name));
    // One after another, with nothing in between.
    EXPECT_EQ(f.Offset, next);
    const std::size_t data =
        static_cast<std::size_t>(f.Offset) + 30 + std::char_traits<char16_t>::length(e.Name);
    // For the empty text PiecesDeflate still returns one empty final block, so a deflated entry
    // without content takes up some bytes in the archive.
    const std::string expected =
        e.Method == 8 ? PiecesDeflate(e.Text, TTbnConsts::XlsxCompressionLevelZLib()) : e.Text;
    ASSERT_EQ(f.CompressedSize, expected.size());
    EXPECT_TRUE(std::string(b.begin() + static_cast<std::ptrdiff_t>(data),
                            b.begin() + static_cast<std::ptrdiff_t>(data + expected.size())) == expected);
    EXPECT_EQ(std::memcmp(&b[static_cast<std::size_t>(f.Offset) + 14], &f.Crc32, 4), 0);
    EXPECT_EQ(std::memcmp(&b[static_cast<std::size_t>(f.Offset) + 18], &f.CompressedSize, 4), 0);
    EXPECT_EQ(ReadAll(*r.GetFile(f)), e.Text);  // checks the CRC as well
    // The next entry has to start right where this data ends, so a data descriptor behind the data
    // would break the offset check.
    next = static_cast<std::int64_t>(data + expected.size());
  }
}

// The pieces of an entry are deflated on several threads and joined: one valid stream with one
// CRC, the same bytes with any number of threads (none: the one-processor case), and no larger than
// one stream by more than the flushes, because each piece may refer back into the one before.
TEST(ZipWriter, PiecesOnSeveralThreadsJoinIntoOneStream) {
  // A 20,000-byte block of noise over and over: a piece that could not refer to the one before
  // would have to spell the block out again.
  std::string block;
  // The top byte of a generator with a fixed seed gives noise that deflate can hardly shrink, yet
  // is the same on every run. The block is shorter than the 32 KB window, so each repeat can refer
  // to the one before.
  std::uint32_t seed = 99;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    block.push_back(static_cast<char>(seed >> 24));
  }
  // The first size is exactly two pieces, which forces an empty final piece; the second is three
  // pieces and a remainder of 5000 bytes.
  for (const std::size_t size : {std::size_t{2 * 256 * 1024}, std::size_t{3 * 256 * 1024 + 5000}}) {
    std::string text;
    while (text.size() < size) text += block;
    text.resize(size);
    SCOPED_TRACE(size);
    std::string first;
    for (const std::int32_t threads : {0, 1, 3, 8}) {
      SCOPED_TRACE(threads);
      rtl::TMemoryStream ms;
      TZippyWriter w;
      w.SetDeflateThreads(threads);
      w.CreateZip(ms, false);
      rtl::TStream& entry = w.Add(u"xl/worksheets/sheet1.xml", 8);
      for (std::size_t at = 0; at < text.size(); at += 10000)
        entry.Write(text.data() + at,
                    static_cast<std::int32_t>(std::min<std::size_t>(10000, text.size() - at)));
      w.Add(u"xl/styles.xml", 8).Write("<s/>", 4);
      w.Close();

      TZippyReader r;
      r.Open(ms, false);
      const TZipFileInfo& f = r.Files().Item(0);
      const std::string bytes(ms.Bytes().begin(), ms.Bytes().end());
      const std::string data = bytes.substr(static_cast<std::size_t>(f.Offset) + 30 + 24, f.CompressedSize);
      EXPECT_TRUE(RawInflate(data, text.size()) == text);
      EXPECT_EQ(f.Crc32, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()),
                                                          static_cast<uInt>(text.size()))));
      EXPECT_EQ(ReadAll(*r.GetFile(u"xl/styles.xml")), "<s/>");
      // The limit is 30,000 bytes. The noise block costs about 20,000 once; a second piece that
      // could not refer back would cost about as much again and pass the limit.
      EXPECT_LT(f.CompressedSize, block.size() * 3 / 2);
      // The run without threads supplies the reference, so 0 must stay first in the list. Whole
      // archives are compared, which also requires that no entry carries the current time.
      if (threads == 0)
        first = bytes;
      else
        EXPECT_TRUE(bytes == first);
    }
  }
}

namespace {

// An archive that takes so many bytes and then refuses more, as a full disk does.
class TFullStream : public rtl::TMemoryStream {
 public:
  explicit TFullStream(std::int64_t room) : room_(room) {}
  // A write that does not fit is refused as a whole with a count of 0, not shortened, and the
  // position stays put, so a smaller write may still succeed later.
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    if (Position() + count > room_) return 0;
    return rtl::TMemoryStream::Write(buffer, count);
  }

 private:
  std::int64_t room_;
};

}  // namespace

TEST(ZipWriter, FailingArchiveDuringALargeEntryRaisesAndDoesNotHang) {
  const std::string text = SheetLikeText(1000 * 1000);
  for (bool close : {true, false}) {
    SCOPED_TRACE(close);
    TFullStream full(20000);
    auto w = std::make_unique<TZippyWriter>();
    w->CreateZip(full, false);
    bool raised = false;
    // The failure may surface in a Write or only in Close, depending on how far the worker has
    // got, so the try covers both. The stream is declared before the writer and so outlives it.
    try {
      rtl::TStream& entry = w->Add(u"xl/worksheets/sheet1.xml", 8);
      for (std::size_t at = 0; at < text.size(); at += 4096)
        entry.Write(text.data() + at,
                    static_cast<std::int32_t>(std::min<std::size_t>(4096, text.size() - at)));
      if (close) w->Close();
    } catch (const rtl::EWriteError&) {
      raised = true;
    }
    // Close reports the worker's failure; a writer dropped with its entry open, as a failed save
    // drops it, ends the worker without raising.
    if (close) {
      EXPECT_TRUE(raised);
    }
    EXPECT_NO_THROW(w.reset());
  }
}

TEST(ZipWriter, EntryStreamRefusesReadsAndSeeks) {
  rtl::TMemoryStream ms;
  TZippyWriter w;
  w.CreateZip(ms, false);
  // Both kinds of entry stream have to behave alike, and the same name is used twice because the
  // writer accepts duplicates.
  for (std::int32_t method : {0, 8}) {
    rtl::TStream& s = w.Add(u"x", method);
    s.Write("ab", 2);
    EXPECT_EQ(s.Position(), 2);
    char c;
    EXPECT_EQ(Message([&] { s.Read(&c, 1); }), u"Can't read from a compression stream.");
    EXPECT_EQ(Message([&] { s.SetPosition(0); }), u"Can't seek in a compression stream.");
  }
  // A ZIP name length is a 16-bit field, at most 65,535, so 70,000 has to be refused. The Close
  // after it must still work.
  EXPECT_EQ(Message([&] { w.Add(std::u16string(70000, u'a'), 0); }), u"File name is too long.");
  w.Close();
}

TEST(ZipWriter, TooManyEntriesFailClose) {
  rtl::TMemoryStream ms;
  TZippyWriter w;
  w.CreateZip(ms, false);
  // The end record counts entries in 16 bits, so 65,536 is one too many. Add takes them all, and
  // the error comes only from Close.
  for (int i = 0; i < 65536; ++i) w.Add(u"d/", 0);
  EXPECT_THROW(w.Close(), rtl::ERangeError);
}

TEST(ZipWriter, PassesUnzipTestAndShowsTheFixedFields) {
  if (std::system("command -v unzip >/dev/null 2>&1 && command -v zipinfo >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "unzip/zipinfo not installed";
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "tabulon_zip_writer_test.zip";
  {
    // The file stream lives in this block so that the file is closed, and its data written out,
    // before the outside tools open it.
    rtl::TFileStream fs(rtl::Utf8ToUtf16(file.string()), rtl::TFileMode::Create);
    TZippyWriter w;
    w.CreateZip(fs, false);
    const std::string xml(5000, 'x');
    w.Add(u"xl/workbook.xml", -1).Write(xml.data(), 5000);
    w.Add(u"xl/media/image1.png", -1).Write("\x89PNG", 4);
    w.Add(u"xl/\u00E9.xml", -1).Write("<a/>", 4);
    w.Close();
  }
  // Collects the command's output and expects exit status 0, so a complaint from unzip fails the
  // test even if the searched text is present.
  auto run = [](const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << cmd;
    return out;
  };
  const std::string test = run("unzip -t '" + file.string() + "' 2>&1");
  EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
  const std::string info = run("zipinfo -v '" + file.string() + "' 2>&1");
  EXPECT_NE(info.find("minimum software version required to extract:   2.0"), std::string::npos) << info;
  // No entry may ask for a 1.x version, so the stored image also has to state 2.0 like the
  // deflated parts.
  EXPECT_EQ(info.find("minimum software version required to extract:   1."), std::string::npos) << info;
  // zipinfo does not print flag bit 11 (names in UTF-8); the header bytes show it.
  const std::string bytes = rtl::LoadBytesFromFile(rtl::Utf8ToUtf16(file.string()));
  EXPECT_EQ(bytes.substr(4, 4), std::string("\x14\0\0\x08", 4));  // version 20, flags 0x0800
  // Entries added without a date get the earliest one the format can hold, so the archive does not
  // depend on when it was written.
  EXPECT_NE(info.find("1980 Jan 1 00:00:00"), std::string::npos) << info;
  std::filesystem::remove(file);
}
