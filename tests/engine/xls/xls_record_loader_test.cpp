// The workbook stream loader over hand-made streams: record sizes, continuation pieces, the end of
// the stream, cells, decryption and passwords, the kept drawing run and the theme slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/core/tbn_streams.h"
#include "engine/drawing/obj_record.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/empty_workbook.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/mem_ole2.h"
#include "engine/records/stream_records.h"
#include "engine/storage/encryption_factory.h"
#include "engine/storage/ole2_file.h"
#include "engine/storage/protection.h"
#include "engine/storage/standard_encryption.h"
#include "engine/storage/xor_encryption.h"
#include "engine/styles/theme_record.h"
#include "engine/styles/xf_ext_records.h"
#include "engine/styles/xf_records.h"
#include "platform/rtl/stream.h"
#include "tests/engine/xls/xls_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

using namespace xlstest;

// Feeds one record of each size through the loader: 8233 bytes is the longest body taken, one byte
// more raises error 4, and an empty body is a valid record. An expected error of -1 means that
// nothing was raised.
TEST(XlsRecordLoader, AcceptsBodiesUpToTheFormatsLimit) {
  struct Case {
    std::size_t size;
    int error;
  } cases[] = {{8233, -1}, {8234, 4}, {0, -1}};
  for (const Case& c : cases) {
    TLoaderFixture f(TStreamBuilder().Add(0x0870, Zeros(c.size)).Get());
    EXPECT_EQ(XlsErrorOf([&] { f.Loader.LoadRecord(nullptr, false); }), c.error) << c.size;
    if (c.error == -1) {
      ASSERT_EQ(f.Dispatcher->Records.size(), 1u);
      EXPECT_EQ(static_cast<TxBaseRecord&>(*f.Dispatcher->Records[0]).Data.size(), c.size);
    }
  }
}

TEST(XlsRecordLoader, KeepsContinuationsOfAnUnknownRecordAndSavesThemBack) {
  // The closing record is added to a copy of these 14 bytes, so that stream stays exactly what
  // saving the one kept record must write: 4+3, 4+2 and 4+1 bytes.
  const Bytes stream = TStreamBuilder().Add(0x0870, {1, 2, 3}).Add(0x003C, {4, 5}).Add(0x003C, {6}).Get();
  TLoaderFixture f(TStreamBuilder(stream).Add(0x000A, {}).Get());
  f.Loader.LoadRecord(nullptr, false);
  // Three records give one dispatch, because the loader reads on through the CONTINUE pieces and
  // hangs them on the record before handing it over.
  ASSERT_EQ(f.Dispatcher->Calls, std::vector<std::string>{"BS:0870 raw"});
  // The header after the chain is already in hand.
  EXPECT_EQ(f.Loader.Get_RecordHeader().Id, 0x000A);
  MemOle2 out;
  TSaveData saveData;
  f.Dispatcher->Records[0]->SaveToStream(out, saveData, 0);
  EXPECT_EQ(out.GetBytes(), stream);
}

TEST(XlsRecordLoader, AStreamCutShortEndsWithAnEof) {
  // NUMBER at B3, then nothing: the sheet still gets its EOF.
  TLoaderFixture f(TStreamBuilder().Add(0x0203, CellBody(2, 1, 0, Zeros(8))).Get());
  TRCX rcx;
  // Loading a record also reads the header of the one after it. Here there is none, so the loader
  // puts an EOF header of its own in hand and sets its end flag, although that EOF has yet to be
  // loaded.
  f.Loader.LoadRecord(&rcx, false);
  EXPECT_TRUE(f.Loader.Get_Eof());
  EXPECT_EQ(f.Loader.Get_RecordHeader().Id, 0x000A);
  f.Loader.LoadRecord(&rcx, false);
  EXPECT_EQ(f.Dispatcher->Calls, (std::vector<std::string>{"CELL:2,1,0:0203", "S:000A typed"}));
  EXPECT_EQ(f.Dispatcher->LastIds, (std::vector<std::int32_t>{0x0203, 0x000A}));
}

TEST(XlsRecordLoader, CellsCarryTheirPosition) {
  const Bytes number = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};  // 1.0
  TLoaderFixture f(TStreamBuilder()
                       .Add(0x0203, CellBody(4, 3, 17, number))
                       .Add(0x0201, CellBody(5, 0, 2, {}))
                       .Add(0x0205, CellBody(6, 255, 0, {1, 0}))
                       .Add(0x0208, CellBody(7, 0, 0, Zeros(10)))
                       .Get());
  TRCX rcx;
  for (int i = 0; i < 4; ++i) f.Loader.LoadRecord(&rcx, false);
  EXPECT_EQ(f.Dispatcher->Calls, (std::vector<std::string>{"CELL:4,3,17:0203", "CELL:5,0,2:0201",
                                                           "CELL:6,255,0:0205", "S:0208 typed"}));
  // Any record read for a section sets the row from its first word and clears column and format.
  EXPECT_EQ(rcx.Row, 7);
  EXPECT_EQ(rcx.Col, 0);
}

// An SST of n one-letter strings.
Bytes SstBody(int n) {
  // Both counts, total and unique, are n as 32-bit numbers with just the low byte filled, so n
  // must stay under 256. A string takes four bytes: a 16-bit length of 1, an option byte of 0 for
  // one-byte characters, and the letter. Three strings make 8 + 12 = 20 bytes.
  Bytes b = {static_cast<std::uint8_t>(n), 0, 0, 0, static_cast<std::uint8_t>(n), 0, 0, 0};
  for (int i = 0; i < n; ++i) b.insert(b.end(), {1, 0, 0, static_cast<std::uint8_t>('a' + i)});
  return b;
}

TEST(XlsRecordLoader, LabelSstMustNameAStringOfTheTable) {
  struct Case {
    std::uint8_t index;
    // With three strings the valid indexes are 0 to 2. Index 3 is the first one past the table and
    // must already be refused, with error 4.
    int error;
  } cases[] = {{0, -1}, {2, -1}, {3, 4}, {255, 4}};
  for (const Case& c : cases) {
    TSST sst;
    TSSTRecord sstRecord(0x00FC, SstBody(3));
    sst.Load(sstRecord);
    TRecordLoaderContext context;
    context.SST = &sst;
    TLoaderFixture f(TStreamBuilder().Add(0x00FD, CellBody(1, 2, 0, {c.index, 0, 0, 0})).Get(), context);
    TRCX rcx;
    EXPECT_EQ(XlsErrorOf([&] { f.Loader.LoadRecord(&rcx, false); }), c.error) << int{c.index};
    if (c.error == -1) {
      ASSERT_EQ(f.Dispatcher->Records.size(), 1u);
      auto* entry = dynamic_cast<TSSTEntry*>(f.Dispatcher->Records[0].get());
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->Value.Data, std::u16string(1, static_cast<char16_t>(u'a' + c.index)));
    }
    // The entries go before the table does.
    for (auto& r : f.Dispatcher->Records) TBaseRecord::ReleaseRec(std::move(r));
    f.Dispatcher->Records.clear();
  }
}

// ---- encryption

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kFilePass = 0x002F;

Bytes BofBody(std::uint16_t kind) {
  Bytes b = Zeros(16);
  // The version word 0x0600 is stored low byte first, so the 6 goes in the second byte. Just the
  // low byte of kind is written, which is enough for the 5, 0x10 and 0x20 used here.
  b[1] = 6;
  b[2] = static_cast<std::uint8_t>(kind);
  return b;
}

// The first four bytes are the sheet's stream position, which stays unencrypted inside an
// encrypted record. They are all different and non-zero, so decoding them by mistake would show in
// the comparison. Then come two option bytes, the name length 2, a character flag and the name S1.
Bytes BoundSheetBody() { return {0x44, 0x33, 0x22, 0x11, 0, 0, 2, 0, 'S', '1'}; }

Bytes XfBody(std::uint8_t font) {
  Bytes b = Zeros(20);
  b[0] = font;
  b[4] = 0x20;
  return b;
}

Bytes FilePassBody(TEncryptionEngine& engine) {
  // The engine returns the record with its four-byte header, which is cut off because the
  // builder's Add writes a header of its own.
  Bytes whole = engine.GetFilePassRecord();
  return Bytes(whole.begin() + 4, whole.end());
}

std::unique_ptr<TEncryptionEngine> MakeEngine(bool rc4, const std::u16string& password) {
  if (rc4) return std::make_unique<TStandardEncryption>(password);
  return std::make_unique<TXorEncryption>(password);
}

// BOF, FILEPASS, then encrypted BOUNDSHEET, INTERFACEHDR, two XF, a sheet BOF and EOF.
Bytes EncryptedStream(TEncryptionEngine& engine) {
  TStreamBuilder b;
  // Encryption is switched on after FILEPASS has been added: a reader needs BOF and FILEPASS in
  // the clear to set up its key.
  b.Add(kBof, BofBody(5)).Add(kFilePass, FilePassBody(engine)).Encrypt(&engine);
  b.Add(0x0085, BoundSheetBody()).Add(0x00E1, {0xB0, 0x04}).Add(0x00E0, XfBody(1)).Add(0x00E0, XfBody(2));
  b.Add(kBof, BofBody(0x10)).Add(0x000A, {});
  return b.Get();
}

class XlsEncryptedStream : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { InstallEncryptionFactory(); }
};

TEST_P(XlsEncryptedStream, DecodesBodiesButLeavesWhatIsStoredPlain) {
  std::unique_ptr<TEncryptionEngine> engine = MakeEngine(GetParam(), u"secret");
  auto encryption = std::make_unique<TEncryptionData>();
  encryption->Password = u"secret";
  TBorderList borders;
  TPatternList fills;
  TLoaderFixture f(EncryptedStream(*engine), {}, std::move(encryption), &borders, &fills);
  auto& d = *f.Dispatcher;

  EXPECT_NE(f.Loader.LoadBOFRecord(), nullptr);
  f.Loader.LoadRecord(true);  // FILEPASS: nothing dispatched
  EXPECT_TRUE(d.Calls.empty());
  for (int i = 0; i < 4; ++i) f.Loader.LoadRecord(true);
  ASSERT_EQ(d.Calls,
            (std::vector<std::string>{"W:0085 typed", "W:00E1 typed", "W:00E0 typed", "W:00E0 typed"}));
  EXPECT_EQ(static_cast<TxBaseRecord&>(*d.Records[0]).Data, BoundSheetBody());
  // INTERFACEHDR is stored plain in an encrypted stream, so its two bytes must come through
  // untouched, while the XF bodies after it must still decode.
  EXPECT_EQ(static_cast<TxBaseRecord&>(*d.Records[1]).Data, (Bytes{0xB0, 0x04}));

  // The checksum and count the globals compare with XFCRC cover the decrypted bodies.
  std::uint32_t crc = 0;
  TXFCRCRecord::UpdateCRC(XfBody(1), crc);
  TXFCRCRecord::UpdateCRC(XfBody(2), crc);
  EXPECT_EQ(f.Loader.Get_XFChecksum(), crc);
  EXPECT_EQ(f.Loader.Get_XFCount(), 2);

  std::unique_ptr<TBOFRecord> sheetBof = f.Loader.LoadBOFRecord();
  ASSERT_NE(sheetBof, nullptr);
  EXPECT_EQ(sheetBof->Get_BOFType(), 0x10);
}

TEST_P(XlsEncryptedStream, AsksThePasswordHandlerOnce) {
  struct Case {
    const char* what;
    bool withHandler;
    std::u16string answer;
    int calls;
    int error;
  } cases[] = {
      {"the handler gives the right password", true, u"secret", 1, -1},
      {"the handler gives a wrong one", true, u"guess", 1, 52},
      {"no handler", false, u"", 0, 52},
  };
  std::unique_ptr<TEncryptionEngine> engine = MakeEngine(GetParam(), u"secret");
  const Bytes stream = EncryptedStream(*engine);
  for (const Case& c : cases) {
    TProtection protection(nullptr);
    // The preset password fails first, which is what brings the handler in. A wrong answer is
    // final: the handler is not asked again and error 52 is raised, as it is at once without a
    // handler.
    protection.OpenPassword = u"wrong";
    int calls = 0;
    if (c.withHandler) {
      protection.OnPassword = [&](TOnPasswordEventArgs& args) {
        ++calls;
        args.Password = c.answer;
      };
    }
    TBorderList borders;
    TPatternList fills;
    TLoaderFixture f(stream, {}, std::make_unique<TEncryptionData>(&protection), &borders, &fills);
    f.Loader.LoadBOFRecord();
    EXPECT_EQ(XlsErrorOf([&] { f.Loader.LoadRecord(true); }), c.error) << c.what;
    EXPECT_EQ(calls, c.calls) << c.what;
    if (c.error == -1) {
      f.Loader.LoadRecord(true);
      EXPECT_EQ(static_cast<TxBaseRecord&>(*f.Dispatcher->Records[0]).Data, BoundSheetBody());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(XorAndRc4, XlsEncryptedStream, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Rc4" : "Xor"; });

// ---- the other read operations

TEST(XlsRecordLoader, NarrowReadsReturnOnlyTheirKind) {
  // The records come in pairs for the three narrow reads: one that the read accepts, then one that
  // it must drop. The OBJ brings its CONTINUE along, and the last BOF carries version 0x0500.
  const Bytes stream = TStreamBuilder()
                           .Add(0x005D, {0, 0, 0, 0})
                           .Add(0x003C, {3})
                           .Add(0x0014, {0, 0})
                           .Add(kBof, BofBody(0x10))
                           .Add(0x0012, {0, 0})
                           .Add(0x0203, CellBody(9, 4, 0, Zeros(8)))
                           .Add(0x0208, CellBody(1, 0, 0, Zeros(10)))
                           .Add(kBof, {0, 5, 0x10, 0})
                           .Get();
  TLoaderFixture f(stream);
  std::unique_ptr<TBaseRecord> read = f.Loader.LoadDrawingRecord();
  auto* obj = dynamic_cast<TObjRecord*>(read.get());
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->Get_GetId(), 0x005D);
  ASSERT_NE(obj->RemainingData, nullptr);
  // The CONTINUE was taken along with the OBJ, so this read already stands at HEADER. A dropped
  // record is consumed all the same, which lets the next read start on the record after it.
  EXPECT_EQ(f.Loader.LoadDrawingRecord(), nullptr);  // HEADER: read and dropped
  EXPECT_NE(f.Loader.LoadBOFRecord(), nullptr);
  EXPECT_EQ(f.Loader.LoadBOFRecord(), nullptr);  // PROTECT: read and dropped
  TRCX rcx;
  std::unique_ptr<TBaseRecord> cell = f.Loader.LoadCellForChartRecord(rcx);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->Get_GetId(), 0x0203);
  EXPECT_EQ(rcx.Row, 9);
  EXPECT_EQ(rcx.Col, 4);
  EXPECT_EQ(f.Loader.LoadCellForChartRecord(rcx), nullptr);  // ROW is no cached chart cell
  // A BOF of an older version is refused.
  EXPECT_EQ(XlsErrorOf([&] { f.Loader.LoadBOFRecord(); }), 16);
  EXPECT_TRUE(f.Dispatcher->Calls.empty());
}

TEST(XlsRecordLoader, MovesOnlyForwardToASheetsBof) {
  TStreamBuilder b;
  b.Add(0x0870, Zeros(6)).Add(0x0870, Zeros(2));
  // The size so far is where the next record will start: (4 + 6) + (4 + 2) = 16. The same builder
  // then goes on to add the BOF there.
  const auto sheetAt = static_cast<std::int64_t>(b.Get().size());
  const Bytes stream = b.Add(kBof, BofBody(0x10)).Add(0x000A, {}).Get();
  TWorkbookGlobals globals(nullptr);
  globals.Get_BoundSheets().AddFromFile(std::make_unique<TBoundSheetRecord>(0, sheetAt, u"A"));
  // Position 0 lies behind the loader once it has moved to sheet A, so going to B must be refused
  // with error 4. Index 2, past the two sheets, ends the same way.
  globals.Get_BoundSheets().AddFromFile(std::make_unique<TBoundSheetRecord>(0, 0, u"B"));

  TLoaderFixture f(stream);
  f.Loader.MoveToSheet(0, globals);
  f.Loader.ReadHeader();
  EXPECT_EQ(f.Loader.Get_RecordHeader().Id, kBof);
  EXPECT_EQ(XlsErrorOf([&] { f.Loader.MoveToSheet(1, globals); }), 4);
  EXPECT_EQ(XlsErrorOf([&] { f.Loader.MoveToSheet(2, globals); }), 4);
}

// ---- the compound file's stream, read ahead

// A compound file whose Workbook stream is bytes.
Bytes CompoundFileWith(const Bytes& bytes) {
  rtl::TMemoryStream out;
  {
    std::unique_ptr<rtl::TStream> empty = GetEmptyWorkbook(1);
    TOle2File ole(*empty);
    ole.PrepareForWrite(out, u"Workbook", {});
    ole.WriteRaw(bytes, static_cast<std::int32_t>(bytes.size()));
    ole.FinishStream();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

// The record stream reads ahead in pieces; what it hands out, where it stands and how it fails
// must be what the file itself gives.
TEST(XlsRecordLoader, RecordStreamOverACompoundFileReadsAheadUnseen) {
  // A stream within one read-ahead piece and one over several.
  for (const std::size_t size : {std::size_t{5000}, std::size_t{200003}}) {
    SCOPED_TRACE(size);
    Bytes bytes(size);
    // The second term breaks the 256-byte period of i * 7, so data taken from the wrong place
    // shows up: byte 0 is 0, while byte 256 is 1792 + 1, stored as 1.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const Bytes file = CompoundFileWith(bytes);
    auto memory = TMemoryStream_Create(file);
    TOle2File ole(*memory);
    ole.SelectStream(u"Workbook");
    TOle2RecordStream stream(ole);
    ASSERT_EQ(stream.Get_Length(), static_cast<std::int64_t>(size));
    std::size_t at = 0;
    // Compares the bytes with those at the tracked offset and checks that the reported position is
    // the caller's own, not that of the data already fetched ahead.
    const auto expectRead = [&](std::size_t n) {
      Bytes got(n);
      stream.Read(got.data(), static_cast<std::int32_t>(n));
      EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)));
      at += n;
      EXPECT_EQ(stream.Get_Position(), static_cast<std::int64_t>(at));
    };
    const auto seek = [&](std::size_t to) {
      stream.SeekForward(static_cast<std::int64_t>(to));
      at = to;
      EXPECT_EQ(stream.Get_Position(), static_cast<std::int64_t>(at));
    };
    expectRead(4);
    expectRead(size / 3);
    seek(at + 5);  // inside what was read ahead
    expectRead(3);
    // The short stream stands at 1678 here, too near its end for these steps. The long one goes
    // from 66679 to 156679 and then to 196679, leaving 3324 bytes.
    if (size > 100000) {
      seek(at + 90000);  // beyond it
      expectRead(40000);
    }
    // Backwards is refused and moves nothing.
    EXPECT_EQ(XlsErrorOf([&] { stream.SeekForward(static_cast<std::int64_t>(at) - 1); }), 4);
    EXPECT_EQ(stream.Get_Position(), static_cast<std::int64_t>(at));
    // Past the end: the file's own error, and the bytes before it stay readable.
    const std::size_t left = size - at;
    // One byte too many is refused as a whole with error 13. The target is null, so the length
    // must be checked before anything is copied, and the position must not move, or the read below
    // would miss bytes.
    EXPECT_EQ(XlsErrorOf([&] { stream.Read(nullptr, static_cast<std::int32_t>(left + 1)); }), 13);
    expectRead(left);
  }
}

// ---- the kept drawing

TEST(XlsRecordLoader, KeepsADrawingRunWithItsEmbeddedChartWhole) {
  TLoaderFixture f(TStreamBuilder()
                       .Add(0x00EC, {1})
                       .Add(0x005D, {2})
                       .Add(0x003C, {3})
                       .Add(0x01B6, {4})
                       .Add(kBof, BofBody(0x20))
                       .Add(0x0014, {0, 0})  // the chart's own HEADER
                       .Add(0x1002, Zeros(16))
                       .Add(kBof, BofBody(0x20))  // nested substream: the depth counts
                       .Add(0x000A, {})
                       .Add(0x0012, {1, 0})  // the chart's own PROTECT
                       .Add(0x000A, {})
                       .Add(0x00EC, {5})
                       .Add(0x023E, Zeros(18))
                       .Get());
  TRCX rcx;
  // One load takes the whole run. Inside a chart the depth is above zero and its records stay with
  // the run whatever their identifier; back at zero, 0x00EC goes on with it and 0x023E ends it.
  f.Loader.LoadRecord(&rcx, false);
  // The inner EOF closes just the nested substream, so 0x0012 after it still belongs to the chart;
  // without the depth count the chart's PROTECT would reach the sheet. The CONTINUE is not listed,
  // as it hangs on the OBJ.
  ASSERT_EQ(f.Dispatcher->Calls,
            std::vector<std::string>{"DRAW:00EC:005D:01B6:0809:0014:1002:0809:000A:0012:000A:00EC"});
  const auto& run = f.Dispatcher->Drawings[0];
  ASSERT_NE(run[1]->Continue, nullptr);
  EXPECT_EQ(run[1]->Continue->Data, Bytes{3});
  EXPECT_EQ(f.Loader.Get_RecordHeader().Id, 0x023E);
}

// ---- theme and features

class TCountingThemeLoader : public IThemePackageLoader {
 public:
  explicit TCountingThemeLoader(std::vector<Bytes>& seen) : seen_(seen) {}
  void LoadTheme(std::span<const std::uint8_t> package, TThemeRecord&) override {
    seen_.emplace_back(package.begin(), package.end());
  }

 private:
  std::vector<Bytes>& seen_;
};

TEST(XlsRecordLoader, ReadsTheThemeThroughTheInstalledLoader) {
  std::vector<Bytes> seen;
  // The package starts after 16 bytes in the theme record and after 12 in its continuation.
  // Stripped and joined, PK and ! reach the loader as one package of three bytes in a single call.
  Bytes body = Zeros(16);
  body.insert(body.end(), {'P', 'K'});
  Bytes piece = Zeros(12);
  piece.push_back('!');
  TLoaderFixture f(TStreamBuilder().Add(0x0896, body).Add(0x087F, piece).Get());
  {
    const morvane::testing::TThemeLoaderScope counting(std::make_unique<TCountingThemeLoader>(seen));
    f.Loader.LoadRecord(true);
  }
  EXPECT_EQ(f.Dispatcher->Calls, std::vector<std::string>{"W:0896 typed"});
  EXPECT_EQ(seen, (std::vector<Bytes>{{'P', 'K', '!'}}));
}

// A FEAT body announcing a protected range (shared feature type 2).
Bytes ProtectedRangeFeat() {
  Bytes b = Zeros(27);
  b[0] = 0x68;
  b[1] = 0x08;
  b[12] = 2;
  return b;
}

TEST(XlsRecordLoader, KeepsAProtectedRangeFeatThatHasContinuations) {
  TLoaderFixture alone(TStreamBuilder().Add(0x0868, ProtectedRangeFeat()).Get());
  alone.Loader.LoadRecord(false);
  TLoaderFixture continued(TStreamBuilder().Add(0x0868, ProtectedRangeFeat()).Add(0x0812, {1, 2}).Get());
  continued.Loader.LoadRecord(false);
  // The same body takes two ways: alone it is dispatched as VS, but with a 0x0812 piece after it
  // the record itself is kept as a typed one.
  EXPECT_EQ(alone.Dispatcher->Calls, std::vector<std::string>{"VS:0868"});
  EXPECT_EQ(continued.Dispatcher->Calls, std::vector<std::string>{"S:0868 typed"});
}

// ---- a sheet kept opaque

TEST(XlsRecordLoader, ReadsAnOpaqueSheetRecordByRecord) {
  TLoaderFixture f(TStreamBuilder()
                       .Add(0x0200, Zeros(14))
                       .Add(0x003C, {1})
                       .Add(kBof, BofBody(0x20))
                       .Add(0x000A, {})
                       .Add(0x000A, {})
                       .Get());
  TMiscRecordList list;
  // The count starts at 1 for the sheet's own BOF, which is not in this stream. A BOF raises it
  // and an EOF lowers it, so the loop stops at the sheet's EOF rather than the chart's, with that
  // last EOF in the list as well.
  std::int32_t depth = 1;
  std::vector<std::int32_t> depths;
  while (depth > 0) {
    f.Loader.LoadUnsupportedRecord(list, depth);
    depths.push_back(depth);
  }
  EXPECT_EQ(depths, (std::vector<std::int32_t>{1, 1, 2, 1, 0}));
  ASSERT_EQ(list.Get_Count(), 5);
  // Continuation pieces are records of their own here.
  EXPECT_EQ(list.Get_Item(1)->Get_GetId(), 0x003C);
}

}  // namespace
}  // namespace tabulon
