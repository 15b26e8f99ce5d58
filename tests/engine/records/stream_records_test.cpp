/*
 * Checks the records that frame a workbook stream and name its sheets: BOF, EOF, BOUNDSHEET and a
 * few small ones. Records are built by a factory or from raw bytes, saved, and compared with
 * complete byte lists, header included. A tracking stream also notes for each byte whether it was
 * written raw, that is, past the encryption. The Pocket Excel form of some records is covered too;
 * it has a one-byte id and no size field.
 */
#include "engine/records/stream_records.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "tests/engine/records/support/record_test_support.h"

namespace tabulon {
namespace {

using testing::Bytes;
using testing::Saved;

// The words are version 0x0600, type 5 for the workbook globals and build 0x1FAA. Bytes 4 to 13 as
// a whole identify the writer and are replaced on saving.
const Bytes kDefaultBof = {0x00, 0x06, 0x05, 0x00, 0xAA, 0x1F, 0xCD, 0x07,
                           0xC9, 0x00, 0x01, 0x00, 0x06, 0x04, 0x00, 0x00};

Bytes HeaderAndBody(std::uint16_t id, const Bytes& body) {
  Bytes all = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
               static_cast<std::uint8_t>(body.size()), static_cast<std::uint8_t>(body.size() >> 8)};
  all.insert(all.end(), body.begin(), body.end());
  return all;
}

TEST(BofRecordTest, DefaultBodyIsByteExact) {
  auto bof = TBOFRecord::CreateEmptyWorkbook(4, -1);
  EXPECT_EQ(bof->Data, kDefaultBof);
  EXPECT_EQ(Saved(*bof), HeaderAndBody(0x0809, kDefaultBof));
  EXPECT_EQ(bof->TotalSize(), 20);
}

TEST(BofRecordTest, SaveWritesTheWriterIdentificationOfTheSaveContextNeverEncrypted) {
  // A BOF another application wrote: only bytes 4-13 change on save.
  const Bytes read = {0x00, 0x06, 0x10, 0x00, 0x11, 0x22, 0x33, 0x44,
                      0x55, 0x66, 0x77, 0x88, 0x99, 0xAB, 0xEE, 0xFF};
  TBOFRecord bof(0x0809, read);
  struct Case {
    std::int32_t version;
    Bytes ident;
  };
  // Version 1 has an identification of its own, while 0 and 2 share one. Four bytes before it and
  // two after it make up the 16-byte body.
  for (const Case& c : {Case{1, {0x1C, 0x20, 0xCD, 0x07, 0xC9, 0xC0, 0x00, 0x00, 0x06, 0x03}},
                        Case{0, {0xAA, 0x1F, 0xCD, 0x07, 0xC9, 0x00, 0x01, 0x00, 0x06, 0x04}},
                        Case{2, {0xAA, 0x1F, 0xCD, 0x07, 0xC9, 0x00, 0x01, 0x00, 0x06, 0x04}}}) {
    SCOPED_TRACE(c.version);
    TSaveData sd;
    sd.XlsWriterVersion = c.version;
    testing::TRawTrackingStream out;
    bof.SaveToStream(out, sd, 0);
    Bytes expected = {0x00, 0x06, 0x10, 0x00};
    expected.insert(expected.end(), c.ident.begin(), c.ident.end());
    expected.insert(expected.end(), {0xEE, 0xFF});
    EXPECT_EQ(out.GetBytes(), HeaderAndBody(0x0809, expected));
    // All 20 bytes are raw, because a reader needs the BOF before it can set up decryption.
    EXPECT_EQ(out.raw, std::vector<bool>(20, true));
  }
  EXPECT_EQ(bof.Data, read);  // the body in memory stays as read
}

TEST(BofRecordTest, RepeatableSaveLeavingOutBofsWritesNothing) {
  auto bof = TBOFRecord::CreateEmptyWorksheet(0);
  // The two contexts differ only in 8 against 4. With 8 the BOF gives no bytes, with 4 it gives
  // its usual 4 + 16.
  TSaveData sd(nullptr, nullptr, nullptr, 0, 0, 8, true);
  EXPECT_TRUE(Saved(*bof, sd).empty());
  TSaveData other(nullptr, nullptr, nullptr, 0, 0, 4, true);
  EXPECT_EQ(Saved(*bof, other).size(), 20u);
}

TEST(BofRecordTest, CreateEmptyWorkbookByVersionAndBuild) {
  struct Case {
    std::int32_t version, build;
    std::uint8_t byte9, byte10, byte13;
    std::int32_t buildWord;
  };
  // Build 14420 is the first with the newer identification, and 14419 checks the step just below
  // it. A build of -1 means none is given, and the word at byte 4 then holds 0x1FAA.
  for (const Case& c : {Case{6, 14420, 0x00, 2, 8, 14420}, Case{6, 14419, 0xC0, 1, 7, 14419},
                        Case{5, -1, 0x00, 1, 6, 0x1FAA}, Case{4, -1, 0x00, 1, 4, 0x1FAA}}) {
    SCOPED_TRACE(::testing::PrintToString(c.version) + "/" + ::testing::PrintToString(c.build));
    auto bof = TBOFRecord::CreateEmptyWorkbook(c.version, c.build);
    EXPECT_EQ(bof->Data[9], c.byte9);
    EXPECT_EQ(bof->Data[10], c.byte10);
    EXPECT_EQ(bof->Data[13], c.byte13);
    EXPECT_EQ(bof->GetWord(4), c.buildWord);
    EXPECT_EQ(bof->Get_BOFType(), 5);
  }
  EXPECT_EQ(TBOFRecord::CreateEmptyWorkbook(4, -1)->Data, kDefaultBof);
}

TEST(BofRecordTest, SheetKindsAndOlderFormats) {
  EXPECT_EQ(TBOFRecord::CreateEmptyWorksheet(0)->Get_BOFType(), 0x10);
  EXPECT_EQ(TBOFRecord::CreateEmptyWorksheet(1)->Get_BOFType(), 0x20);
  // Kind 2 has no type of its own and becomes a plain worksheet.
  EXPECT_EQ(TBOFRecord::CreateEmptyWorksheet(2)->Get_BOFType(), 0x10);
  EXPECT_EQ(TBOFRecord::CreateEmptyWorksheet(3)->Get_BOFType(), 0x40);
  EXPECT_EQ(TBOFRecord::CreateSheetFromBiff2_4()->Get_BOFType(), 0x10);
  // Only the type word is taken over from the older BOF. The rest comes from the default body, so
  // a 4-byte source is enough and the extra bytes of the 8-byte one below are dropped.
  EXPECT_EQ(TBOFRecord::CreateFromBiff5({0x00, 0x05, 0x05, 0x00})->Data, kDefaultBof);
  Bytes chart = kDefaultBof;
  chart[2] = 0x20;
  EXPECT_EQ(TBOFRecord::CreateFromBiff5({0x00, 0x05, 0x20, 0x00, 1, 2, 3, 4})->Data, chart);
}

TEST(BofRecordTest, BiffFileFormatOfLastSavedVersion) {
  // Byte 13 does not map in rising order: 5 gives 4, the same result as for 8 and above, while 6
  // gives 2 and 7 gives 3. Values up to 3 give 0.
  const std::pair<std::uint8_t, std::int32_t> cases[] = {{0, 0}, {3, 0}, {4, 1}, {5, 4},   {6, 2},
                                                         {7, 3}, {8, 4}, {9, 4}, {0x16, 4}};
  for (auto [byte13, format] : cases) {
    Bytes body = kDefaultBof;
    body[13] = byte13;
    EXPECT_EQ(TBOFRecord(0x0809, body).BiffFileFormat(), format) << int{byte13};
  }
}

TEST(BofRecordTest, OldVersionWordIsRefused) {
  Bytes body = kDefaultBof;
  // Makes the version word 0x0500, which the constructor refuses before a record exists.
  body[1] = 0x05;
  std::unique_ptr<TContinueRecord> none;
  try {
    TBOFRecord bof(0x0809, body, none);
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 16);
    EXPECT_EQ(e.Message(), u"File is saved on an old and unsupported Excel version.");
  }
}

TEST(BofRecordTest, PocketExcelForms) {
  testing::TBytePxlStream pxl;
  TBOFRecord::CreateEmptyWorksheet(0)->SaveToPxl(pxl, 0, testing::UnusedPxlSaveData());
  TEOFRecord().SaveToPxl(pxl, 0, testing::UnusedPxlSaveData());
  // The BOF is its id 9, the version word 0x010F and the type 0x10; the EOF is nothing but its id.
  // Chart sheets have no such form, so the attempt below throws.
  EXPECT_EQ(pxl.bytes, (Bytes{9, 0x0F, 0x01, 0x10, 0x00, 0x0A}));
  EXPECT_THROW(TBOFRecord::CreateEmptyWorksheet(1)->SaveToPxl(pxl, 0, testing::UnusedPxlSaveData()),
               ETabulonCoreException);
}

TEST(EofRecordTest, EmptyBody) {
  EXPECT_EQ(Saved(TEOFRecord()), (Bytes{0x0A, 0, 0, 0}));
  EXPECT_EQ(TEOFRecord().TotalSize(), 4);
}

TEST(BoundSheetRecordTest, BodyAndRename) {
  TBoundSheetRecord r(0x0001, 0x12345678, u"Sheet1");
  // The layout is the offset in four bytes, the options word, a one-byte character count, a width
  // flag and then the characters.
  EXPECT_EQ(r.Data, (Bytes{0x78, 0x56, 0x34, 0x12, 0x01, 0x00, 6, 0, 'S', 'h', 'e', 'e', 't', '1'}));
  EXPECT_EQ(r.GetOffset(), 0x12345678);
  EXPECT_EQ(r.Get_OptionFlags1(), 1);
  EXPECT_EQ(r.Get_SheetName(), u"Sheet1");

  r.Set_SheetName(u"A much longer name!!");
  // Eight fixed bytes and 20 one-byte characters make 28, so the body has grown with the name.
  EXPECT_EQ(r.Get_DataSize(), 14 + 14);
  EXPECT_EQ(r.Get_SheetName(), u"A much longer name!!");
  r.Set_SheetName(u"Pr\u00FCfung \u03A9");  // one character needs 16 bits: all of them take two bytes
  // The count stays at 9 characters while the text takes 18 bytes, and byte 7 is set to 1 to mark
  // the wide form.
  EXPECT_EQ(r.Get_DataSize(), 6 + 2 + 2 * 9);
  EXPECT_EQ(r.Data[7], 1);
  EXPECT_EQ(r.Get_SheetName(), u"Pr\u00FCfung \u03A9");
  // The offset stands before the name and must survive any renaming.
  EXPECT_EQ(r.GetOffset(), 0x12345678);
}

TEST(BoundSheetRecordTest, PositionIsNeverEncryptedAndChainNotWritten) {
  std::unique_ptr<TContinueRecord> chain = std::make_unique<TContinueRecord>(0x3C, Bytes{1, 2});
  TBoundSheetRecord r(0x85, Bytes{1, 2, 3, 4, 0, 0, 1, 0, 'x'}, chain);
  testing::TRawTrackingStream out;
  TSaveData sd;
  r.SaveToStream(out, sd, 0);
  EXPECT_EQ(out.GetBytes(), (Bytes{0x85, 0, 9, 0, 1, 2, 3, 4, 0, 0, 1, 0, 'x'}));
  // The four header bytes and the four bytes of the stream position are raw; the options and the
  // name after them go through the encryption.
  EXPECT_EQ(out.raw, (std::vector<bool>{true, true, true, true, true, true, true, true, false, false, false,
                                        false, false}));
  // The size is 4 + 9 and leaves out the continuation piece, just as the save does. The two have
  // to agree.
  EXPECT_EQ(r.TotalSize(), 13);
}

TEST(BoundSheetRecordTest, RelationshipIdIsCopiedNotWritten) {
  TBoundSheetRecord r(0, u"Data", u"rId7");
  auto copy = TBaseRecord::Clone(&r, nullptr);
  // The relationship id lives in memory only, so a clone has to carry it over explicitly; the
  // saved bytes below hold no trace of it.
  EXPECT_EQ(static_cast<TBoundSheetRecord&>(*copy).RelationshipId, u"rId7");
  EXPECT_EQ(Saved(r), (Bytes{0x85, 0, 12, 0, 0, 0, 0, 0, 0, 0, 4, 0, 'D', 'a', 't', 'a'}));
}

TEST(BoundSheetRecordTest, NameOf256CharactersIsRefused) {
  try {
    TBoundSheetRecord r(0, 0, std::u16string(256, u'a'));
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 15);
  }
  // 255 is the largest length that the one-byte character count can hold.
  EXPECT_NO_THROW(TBoundSheetRecord(0, 0, std::u16string(255, u'a')));
}

TEST(BoundSheetRecordTest, PocketExcelOnlyForWorksheets) {
  testing::TBytePxlStream pxl;
  // Options 0x0200 mark a chart sheet, which is passed over without an error, unlike the chart BOF
  // above.
  TBoundSheetRecord(0x0200, 0, u"Chart1").SaveToPxl(pxl, 0, testing::UnusedPxlSaveData());
  EXPECT_TRUE(pxl.bytes.empty());
  TBoundSheetRecord(0x0000, 0, u"Ab").SaveToPxl(pxl, 0, testing::UnusedPxlSaveData());
  // The name is written with two bytes per character and without a width flag, even when one byte
  // would do.
  EXPECT_EQ(pxl.bytes, (Bytes{0x85, 0, 2, 'A', 0, 'b', 0}));
}

TEST(StreamRecordsTest, WriterOnlyRecords) {
  EXPECT_EQ(testing::Written([](IDataStream& s) { TTemplateRecord::SaveNewRecord(s); }),
            (Bytes{0x60, 0, 0, 0}));
  EXPECT_EQ(testing::Written([](IDataStream& s) { TDSFRecord::SaveDSF(s); }),
            (Bytes{0x61, 0x01, 2, 0, 0, 0}));
  EXPECT_EQ(testing::Written([](IDataStream& s) { TInternationalRecord::SaveRecord(s); }),
            (Bytes{0x61, 0, 2, 0, 0, 0}));
  EXPECT_EQ(TTemplateRecord::GetSize(true), 4);
  EXPECT_EQ(TTemplateRecord::GetSize(false), 0);
  EXPECT_EQ(TDSFRecord::StandardSize(), 6);
}

TEST(StreamRecordsTest, InterfaceHeaderWithoutBodyIsCodePage1200AndRaw) {
  std::unique_ptr<TContinueRecord> none;
  // An empty body is filled in during construction, so 1200, or 0x04B0, is already in Data before
  // any save. A body that is present is kept, as the 0x04E4 below shows.
  TInterfaceHdrRecord r(0xE1, Bytes{}, none);
  EXPECT_EQ(r.Data, (Bytes{0xB0, 0x04}));
  testing::TRawTrackingStream out;
  TSaveData sd;
  r.SaveToStream(out, sd, 0);
  EXPECT_EQ(out.GetBytes(), (Bytes{0xE1, 0, 2, 0, 0xB0, 0x04}));
  // Header and code page are raw, so a reader can use them without decrypting.
  EXPECT_EQ(out.raw, std::vector<bool>(6, true));
  EXPECT_EQ(TInterfaceHdrRecord(0xE1, Bytes{0xE4, 0x04}).Data, (Bytes{0xE4, 0x04}));
}

TEST(StreamRecordsTest, CodeNameHasTwoByteCount) {
  TCodeNameRecord r(u"ThisWorkbook");
  EXPECT_EQ(r.Id, 0x01BA);
  // Two count bytes, a width flag and 12 one-byte characters. BOUNDSHEET differs here, with a
  // count of one byte.
  EXPECT_EQ(r.Get_DataSize(), 3 + 12);
  EXPECT_EQ(r.GetWord(0), 12);
  EXPECT_EQ(r.Get_SheetName(), u"ThisWorkbook");
  auto copy = TBaseRecord::Clone(&r, nullptr);
  // Clone has to return the derived class and not just a base record, because callers cast the
  // result back to the type they copied.
  ASSERT_NE(dynamic_cast<TCodeNameRecord*>(copy.get()), nullptr);
}

}  // namespace
}  // namespace tabulon
