// The workbook-globals section: the record order of a whole and of a one-sheet save, sizes that
// agree with the bytes written, reading the substream through a loader (the XF extensions applied
// only when the checksum record matches), the required records and the properties kept in
// optional records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/drawing/drawing_group.h"
#include "engine/formula/name_record.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/deleted_ranges.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/supbook_record.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/workbook_loader.h"
#include "engine/records/calc_option_records.h"
#include "engine/records/carried_records.h"
#include "engine/records/encryption_data.h"
#include "engine/records/mem_ole2.h"
#include "engine/records/stream_records.h"
#include "engine/records/window_records.h"
#include "engine/storage/protection_records.h"
#include "engine/styles/dxf_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/palette_record.h"
#include "engine/styles/style_records.h"
#include "engine/styles/theme_record.h"
#include "engine/styles/xf_ext_records.h"
#include "tests/engine/model/model_test_support.h"
#include "tests/engine/styles/palette_workbook.h"

using namespace tabulon;
using namespace modeltest;

namespace globalstest {

using Record = std::pair<int, Bytes>;

// Splits a byte buffer into id and body pairs by walking the record headers: two bytes of id, then
// two of body length, low byte first in both. The bytes 09 08 10 00 thus open a record 0x0809 with
// 16 body bytes, and pos moves on by 4 + 16. The other helpers and most assertions below work on
// this list.
std::vector<Record> Parse(const Bytes& bytes) {
  std::vector<Record> out;
  std::size_t pos = 0;
  while (pos + 4 <= bytes.size()) {
    const int id = bytes[pos] | bytes[pos + 1] << 8;
    const std::size_t len = bytes[pos + 2] | bytes[pos + 3] << 8;
    out.emplace_back(id, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                               bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4 + len)));
    pos += 4 + len;
  }
  // One to three leftover bytes cannot hold a header, so the loop ends with pos short of the size
  // and this check reports them.
  EXPECT_EQ(pos, bytes.size()) << "the bytes end inside a record";
  return out;
}

// Record ids in order, a run of one id counted once, leaving out the ids in skip.
std::vector<int> Ids(const Bytes& bytes, const std::vector<int>& skip = {}) {
  std::vector<int> ids;
  for (const Record& r : Parse(bytes)) {
    // Skipped ids are passed over before the run test, so they do not break a run: 0x0031, 0x041E,
    // 0x0031 with 0x041E in skip gives a single 0x0031.
    if (std::find(skip.begin(), skip.end(), r.first) != skip.end()) continue;
    if (ids.empty() || ids.back() != r.first) ids.push_back(r.first);
  }
  return ids;
}

// Counts each single record, where Ids folds a run into one entry. Tests use it for ids that may
// repeat, such as one 0x0085 per sheet, and for ids that must be absent.
int CountOf(const Bytes& bytes, int id) {
  int n = 0;
  for (const Record& r : Parse(bytes)) n += r.first == id ? 1 : 0;
  return n;
}

// The owner behind the globals, with the answers a save asks for open to change by the test. The
// name list belongs to the globals, which need the owner's address first, so names starts out null
// and is filled in once both exist. Tests declare the owner before the globals so that it is
// destroyed after them.
class TOwner : public tabulon::testing::TPaletteWorkbook {
 public:
  std::int32_t Get_RecalcVersion() override { return recalcVersion; }
  bool Get_HasXlsxMacroProject() override { return xlsxMacroProject; }
  INameRecordList* GetNameRecordList() override { return names; }
  INameRecordList* names = nullptr;
  std::int32_t recalcVersion = 1;
  bool xlsxMacroProject = false;
};

// Wraps an id and body without interpreting them, for slots where just the place in the record
// order matters. The default body is two zero bytes; pass an empty one where the record must be a
// header alone.
std::unique_ptr<TxBaseRecord> Raw(int id, Bytes body = {0, 0}) {
  return std::make_unique<TxBaseRecord>(id, std::move(body));
}

// Globals as a new workbook has them: the required records and the given sheets.
void MakeLoaded(TWorkbookGlobals& g, int sheets) {
  g.Get_Patterns().EnsureRequiredFills();
  g.EnsureRequiredRecords(true);
  // Tab ids count from 1 while sheet indexes count from 0, so index 0 is "Sheet1" with id 1. The
  // number in the name is one character made from '1' + i, which gives proper digits for up to 9
  // sheets.
  for (int i = 0; i < sheets; ++i)
    g.AddBoundSheetFromFile(
        i + 1, std::make_unique<TBoundSheetRecord>(0, 0, u"Sheet" + std::u16string(1, u'1' + i)));
}

// Ties the save data to one globals section. What it stores are pointers into g, so g has to
// outlive it. Tests pass the same object to the save and to the size calculation, so both work
// from the same inputs.
TSaveData SaveDataOf(TWorkbookGlobals& g) {
  TSaveData sd;
  sd.ExcelFile = g.Get_Workbook();
  sd.Borders = &g.Get_Borders();
  sd.Globals = &g;
  return sd;
}

// Every slot of the section holds a record, so that the order of all of them shows.
void FillEverySlot(TWorkbookGlobals& g) {
  MakeLoaded(g, 2);
  g.Get_FileEncryption().SetWriteProt(std::make_unique<TWriteProtRecord>(0x0086, Bytes{}));
  g.IsTemplate = true;
  g.Get_FileEncryption().OtherRecords.Add(Raw(0x00E1, {0xB0, 0x04}));
  g.Get_FileEncryption().OtherRecords.Add(Raw(0x00C1));
  g.Get_FileEncryption().OtherRecords.Add(Raw(0x00E2, {}));
  // The record has a fixed 112-byte body padded with spaces: a character count of 1 in the first
  // two bytes, a zero flag byte for 8-bit characters, then the single letter.
  Bytes access(112, 0x20);
  access[0] = 1;
  access[1] = 0;
  access[2] = 0;
  access[3] = u'T';
  g.Get_FileEncryption().WriteAccess = std::make_unique<TWriteAccessRecord>(0x005C, access);
  g.Get_FileEncryption().SetFileSharing(
      std::make_unique<TFileSharingRecord>(0x005B, Bytes{0, 0, 0, 0, 0, 0}));
  g.CodePage = Raw(0x0042, {0xB0, 0x04});
  g.LelRecords.Add(Raw(0x01B9));
  g.Excel9File = Raw(0x01C0, {});
  g.Set_HasMacro(true);
  g.ObNoMacros = Raw(0x01BD, {});
  g.Set_CodeName(u"ThisWorkbook");
  g.FnGroups.Add(Raw(0x009A));
  g.OleSize = Raw(0x00DE, Bytes(8, 0));
  TWorkbookProtection& p = g.Get_WorkbookProtection();
  p.WindowProtect = std::make_unique<TWindowProtectRecord>(false);
  p.Protect = std::make_unique<TProtectRecord>(false);
  p.Password = std::make_unique<TPasswordRecord>();
  p.Prot4Rev = std::make_unique<TProt4RevRecord>(false);
  p.Prot4RevPass = std::make_unique<TProt4RevPassRecord>();
  // The required records already include one window, so this makes two. The whole save must write
  // both and the one-sheet save a single default one.
  g.Windows.push_back(std::make_unique<TWindow1Record>());
  g.Set_UpdateLinks(2);
  std::unique_ptr<TDXFRecord> dxf = std::make_unique<TDXFRecord>();
  bool existed = false;
  // The call reports through existed whether an equal format was there; the list starts without
  // one, so the answer is not needed here.
  g.Get_DXFs().AddIfNotExists(dxf, existed);
  g.TableStyles.Add(Raw(0x088E));
  g.SetColorPalette(8, TUIColor::FromArgb(0x12, 0x34, 0x56));
  g.ClrtClient = std::make_unique<TClrtClientRecord>(0x105C, Bytes{0, 0});
  g.PivotCaches.Add(Raw(0x00D5));
  g.DocRoute.Add(Raw(0x00B8));
  g.UserBViews.Add(Raw(0x01A9));
  g.MetaData.Add(Raw(0x089C));
  g.Set_MultithreadRecalc(4);
  g.Set_ForceFullRecalc(true);
  g.Country = std::make_unique<TCountryRecord>(0x008C, Bytes{34, 0, 34, 0});
  g.Get_References().AddSupBook(TSupBookRecord::CreateLocal(2));
  // The body is a count followed by triples of 16-bit numbers: supporting book, first sheet, last
  // sheet. Here it is one entry for book 0 spanning sheets 0 to 1, so the local book for two
  // sheets has to be added first.
  g.Get_References().AddExternRef(TxBaseRecord(0x0017, {1, 0, 0, 0, 0, 0, 1, 0}));
  std::int32_t position = 0;
  g.Get_Names().AddNameIfNotExists(TNameRecord::CreateTempName(u"Total", 0), position);
  g.RtdRecords.Add(Raw(0x0813));
  g.RecalcId = std::make_unique<TRecalcIdRecord>(0x01C1, Bytes{0xC1, 0x01, 0, 0, 1, 2, 3, 0});
  // A drawing group produces a record once it has been created, so both are forced into being
  // without adding a picture. The next test clears them again and expects their records to go.
  g.HeaderImageGroup->EnsureDwgGroup();
  g.DrawingGroup->EnsureDwgGroup();
  g.WebPub.Add(Raw(0x0801));
  g.WOpt = Raw(0x080B);
  g.BookExt = std::make_unique<TBookExtRecord>();
  g.FeatHeaders.Add(Raw(0x0867));
  g.DConnRecords.Add(Raw(0x0876));
  // A theme record of 16 bytes with no theme data after them. The first two repeat the record id
  // 0x0896, and the last four hold 0x0001E542, low byte first.
  Bytes theme(16, 0);
  theme[0] = 0x96;
  theme[1] = 0x08;
  theme[12] = 0x42;
  theme[13] = 0xE5;
  theme[14] = 0x01;
  g.SetThemeRecord(std::make_unique<TThemeRecord>(theme, nullptr, nullptr));
  // Both values are the opposite of what the section reports when the record is missing. Setting
  // the default instead would leave the slot empty and its id out of the expected order.
  g.Set_AutoCompressPictures(true);
  g.Set_CheckCompatibility(false);
  g.GuidTypeLib = Raw(0x0897);
  g.OtherRecords.Add(Raw(0x1234));
}

// FORMAT, XFCRC, XFEXT and STYLEEXT come and go with the formats themselves.
const std::vector<int> kFormatCompanions = {0x041E, 0x087C, 0x087D, 0x0892};

TEST(WorkbookGlobals, WholeSaveWritesEveryRecordInItsPlaceAndItsSizeAgrees) {
  TOwner owner;
  TWorkbookGlobals g(&owner);
  owner.names = &g.Get_Names();
  FillEverySlot(g);
  TSaveData sd = SaveDataOf(g);
  const Bytes out = Capture([&](IDataStream& s) { g.SaveToStream(s, sd); });

  // Runs are folded, so the two windows and the two sheets each show as one id here and are
  // counted separately below. A new slot in the section needs its id added at its exact place, as
  // well as a record in FillEverySlot.
  const std::vector<int> expected = {
      0x0809, 0x0086, 0x0060, 0x00E1, 0x00C1, 0x00E2, 0x005C, 0x005B, 0x0042, 0x01B9, 0x0161,
      0x01C0, 0x013D, 0x00D3, 0x01BD, 0x01BA, 0x009A, 0x00DE, 0x0019, 0x0012, 0x0013, 0x01AF,
      0x01BC, 0x003D, 0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA, 0x0031, 0x00E0, 0x088D,
      0x0293, 0x088E, 0x0092, 0x105C, 0x00D5, 0x00B8, 0x01A9, 0x0160, 0x0085, 0x089C, 0x089A,
      0x08A3, 0x008C, 0x01AE, 0x0017, 0x0018, 0x0813, 0x01C1, 0x0866, 0x00EB, 0x00FC, 0x00FF,
      0x0801, 0x080B, 0x0863, 0x0867, 0x0876, 0x0896, 0x089B, 0x088C, 0x0897, 0x1234, 0x000A};
  EXPECT_EQ(Ids(out, kFormatCompanions), expected);
  EXPECT_EQ(CountOf(out, 0x003D), 2);
  EXPECT_EQ(CountOf(out, 0x0085), 2);
  // The size has to be exact because sheet offsets are worked out from it before anything is
  // written. A record that is saved but not counted would shift each BOF that follows and leave
  // the BOUNDSHEET records pointing at the wrong bytes.
  EXPECT_EQ(g.TotalSize(sd), static_cast<std::int64_t>(out.size()));
}

TEST(WorkbookGlobals, WorkbookWithoutDrawingsWritesNoDrawingGroup) {
  TOwner owner;
  TWorkbookGlobals g(&owner);
  owner.names = &g.Get_Names();
  FillEverySlot(g);
  // Groups whose last drawing went away.
  g.HeaderImageGroup->Clear();
  g.DrawingGroup->Clear();
  TSaveData sd = SaveDataOf(g);
  const Bytes out = Capture([&](IDataStream& s) { g.SaveToStream(s, sd); });
  // The group objects still exist after Clear, so the save has to judge by their content and not
  // by the pointer. The size check below makes sure the calculation drops them by the same rule.
  EXPECT_EQ(CountOf(out, 0x0866), 0);
  EXPECT_EQ(CountOf(out, 0x00EB), 0);
  EXPECT_EQ(g.TotalSize(sd), static_cast<std::int64_t>(out.size()));
}

TEST(WorkbookGlobals, OneSheetSaveKeepsOnlyThatSheetAndOneDefaultWindow) {
  TOwner owner;
  TWorkbookGlobals g(&owner);
  owner.names = &g.Get_Names();
  FillEverySlot(g);
  // Makes the workbook's first window differ from a newly built one. Without this the comparison
  // with a default TWindow1Record below could pass even if the workbook's own window had been
  // written.
  g.Windows.front()->Set_ActiveSheet(1);
  TSaveData sd = SaveDataOf(g);
  const Bytes out = Capture([&](IDataStream& s) { g.SaveRangeToStream(s, sd, 1); });

  const std::vector<int> ids = Ids(out);
  // These slots were all filled, so their absence shows that the one-sheet save leaves them out:
  // the tab ids, the 0x089C metadata and both drawing groups.
  for (int absent : {0x013D, 0x089C, 0x0866, 0x00EB})
    EXPECT_EQ(std::count(ids.begin(), ids.end(), absent), 0) << std::hex << absent;
  EXPECT_EQ(CountOf(out, 0x003D), 1);
  for (const Record& r : Parse(out)) {
    if (r.first == 0x003D) {
      EXPECT_EQ(r.second, TWindow1Record().Data) << "not the workbook's window";
    }
    if (r.first == 0x0085) {
      // Sheet index 1 is the second sheet, and its bound sheet record must come through unchanged.
      EXPECT_EQ(r.second, g.Get_BoundSheets().Get_Records().Get_Item(1)->Data);
    }
  }
  EXPECT_EQ(CountOf(out, 0x0085), 1);
  EXPECT_EQ(g.TotalRangeSize(1, sd, nullptr), static_cast<std::int64_t>(out.size()));
  // With two sheets the valid indexes are 0 and 1, so 2 is the first one out of range and must
  // raise error 34 instead of writing a section without a sheet.
  EXPECT_EQ(XlsErrorOf([&] { Capture([&](IDataStream& s) { g.SaveRangeToStream(s, sd, 2); }); }), 34);
}

TEST(WorkbookGlobals, PlainWorkbookWritesTheFixedRecordsAndDefaultCountry) {
  TWorkbookGlobals g(nullptr);
  MakeLoaded(g, 1);
  // The three options differ from their neighbours in the table so that each shows in its own
  // record: the date system as 1 in 0x0022, the hidden objects as 2 in 0x008D. Precision is stored
  // the other way round, so true here gives 0 in 0x000E, which stands for full precision.
  g.Date1904 = true;
  g.PrecisionAsDisplayed = true;
  g.HideObj = 2;
  TSaveData sd = SaveDataOf(g);
  const Bytes out = Capture([&](IDataStream& s) { g.SaveToStream(s, sd); });
  EXPECT_EQ(g.TotalSize(sd), static_cast<std::int64_t>(out.size()));

  const struct {
    int id;
    Bytes body;
  } fixed[] = {{0x0161, {0, 0}}, {0x0040, {0, 0}}, {0x008D, {2, 0}}, {0x0022, {1, 0}},
               {0x000E, {0, 0}}, {0x01B7, {0, 0}}, {0x0160, {0, 0}}, {0x008C, {1, 0, 1, 0}}};
  const std::vector<Record> records = Parse(out);
  for (const auto& f : fixed) {
    const auto it =
        std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.first == f.id; });
    // Stops the test before the iterator is read when the record is missing.
    ASSERT_NE(it, records.end()) << std::hex << f.id;
    EXPECT_EQ(it->second, f.body) << std::hex << f.id;
  }
  // No RECALCID read, none written; no TEMPLATE, no tab ids for one sheet with its own id.
  EXPECT_EQ(CountOf(out, 0x01C1), 0);
  EXPECT_EQ(CountOf(out, 0x0060), 0);
}

TEST(WorkbookGlobals, OwnerOptionsDecideRecalcIdAndMacroRecords) {
  const struct {
    int recalcVersion;
    bool xlsxMacro;
    int recalcIds;
    int obProj;
  } cases[] = {{0, false, 0, 1}, {1, false, 1, 1}, {3, false, 1, 1}, {1, true, 1, 0}};
  // Both the macro records and the recalculation id are present in every case, so a count of 0
  // comes from the owner's answer alone. Version 0 drops 0x01C1, while 1 and 3 keep it. An owner
  // with an xlsx macro project drops 0x00D3 and 0x01BD together. The size must follow each choice.
  for (const auto& c : cases) {
    TOwner owner;
    owner.recalcVersion = c.recalcVersion;
    owner.xlsxMacroProject = c.xlsxMacro;
    TWorkbookGlobals g(&owner);
    MakeLoaded(g, 1);
    g.Set_HasMacro(true);
    g.ObNoMacros = Raw(0x01BD, {});
    g.RecalcId = std::make_unique<TRecalcIdRecord>(0x01C1, Bytes{0xC1, 0x01, 0, 0, 1, 2, 3, 0});
    TSaveData sd = SaveDataOf(g);
    const Bytes out = Capture([&](IDataStream& s) { g.SaveToStream(s, sd); });
    EXPECT_EQ(CountOf(out, 0x01C1), c.recalcIds) << c.recalcVersion;
    EXPECT_EQ(CountOf(out, 0x00D3), c.obProj) << c.xlsxMacro;
    EXPECT_EQ(CountOf(out, 0x01BD), c.obProj) << c.xlsxMacro;
    EXPECT_EQ(g.TotalSize(sd), static_cast<std::int64_t>(out.size())) << c.recalcVersion << c.xlsxMacro;
  }
}

// Answers a FILEPASS record; MemOle2 writes every byte plain whatever the engine.
class TFilePassEngine : public TEncryptionEngine {
 public:
  bool CheckHash(std::u16string_view) override { return true; }
  Bytes Decode(std::span<const std::uint8_t> d, std::int32_t, std::int64_t, std::int32_t,
               std::int32_t) override {
    return Bytes(d.begin(), d.end());
  }
  Bytes Encode(std::span<const std::uint8_t> d, std::int32_t, std::int64_t, std::int32_t,
               std::int32_t) override {
    return Bytes(d.begin(), d.end());
  }
  std::uint16_t Encode(std::uint16_t v, std::int32_t, std::int64_t) override { return v; }
  std::uint32_t Encode(std::uint32_t v, std::int32_t, std::int64_t) override { return v; }
  void Encode(std::uint8_t*, std::int32_t, std::int64_t, std::int32_t) override {}
  // The engine hands over the complete record, header included: id 0x002F, length 6, then six body
  // bytes. GetFilePassRecordLen must give the same total, 4 + 6 = 10, since the size calculation
  // has to agree with the bytes written.
  Bytes GetFilePassRecord() override { return {0x2F, 0, 6, 0, 0, 0, 1, 2, 3, 4}; }
  std::int32_t GetFilePassRecordLen() override { return 10; }
};

TEST(WorkbookGlobals, EncryptedSaveWritesFilePassAfterWriteProtAndCountsIt) {
  TWorkbookGlobals g(nullptr);
  MakeLoaded(g, 1);
  g.Get_FileEncryption().SetWriteProt(std::make_unique<TWriteProtRecord>(0x0086, Bytes{}));
  g.IsTemplate = true;
  TSaveData sd = SaveDataOf(g);
  MemOle2 stream;
  // The engine must be in place before the save, as its presence is what brings the FILEPASS
  // record into the section.
  stream.Get_Encryption().SetEngine(std::make_unique<TFilePassEngine>());
  g.SaveToStream(stream, sd);
  const Bytes out = stream.GetBytes();
  const std::vector<int> ids = Ids(out);
  ASSERT_GE(ids.size(), 4u);
  EXPECT_EQ(std::vector<int>(ids.begin(), ids.begin() + 4),
            (std::vector<int>{0x0809, 0x0086, 0x002F, 0x0060}));
  // Index 2 follows the BOF and the write protection record. Parse has taken off the four header
  // bytes, which leaves the last six of the engine's ten.
  EXPECT_EQ(Parse(out)[2].second, (Bytes{0, 0, 1, 2, 3, 4}));
  EXPECT_EQ(g.TotalSize(&stream.Get_Encryption(), sd), static_cast<std::int64_t>(out.size()));
  // The overload without an encryption argument counts the section as plain, so it falls short of
  // the encrypted output by exactly the ten bytes of FILEPASS.
  EXPECT_EQ(g.TotalSize(sd) + 10, static_cast<std::int64_t>(out.size()));
}

TEST(WorkbookGlobals, SectionWithoutFramingRecordsCannotBeSizedOrWritten) {
  TWorkbookGlobals g(nullptr);
  TSaveData sd = SaveDataOf(g);
  EXPECT_EQ(XlsErrorOf([&] { g.TotalSize(sd); }), 29);
  Bytes out;
  EXPECT_EQ(XlsErrorOf([&] { out = Capture([&](IDataStream& s) { g.SaveToStream(s, sd); }); }), 29);
  MakeLoaded(g, 1);
  // The first half had neither framing record; now the BOF is there and just the EOF is missing,
  // which must raise the same error 29.
  g.SetEOF(nullptr);
  EXPECT_EQ(XlsErrorOf([&] { g.TotalRangeSize(0, sd, nullptr); }), 29);
  tabulon::MemOle2 stream;
  EXPECT_EQ(XlsErrorOf([&] { g.SaveToStream(stream, sd); }), 29);
  // The check has to come before the first byte goes out. A save that noticed the missing EOF at
  // the end would leave half a section in the stream.
  EXPECT_TRUE(stream.GetBytes().empty());
}

// ---------------------------------------------------------------- loading

// Stores each record as the binary reader's dispatcher does for the records these tests use.
class TFakeGlobalsLoader : public TGlobalsRecordLoader {
 public:
  TFakeGlobalsLoader(TWorkbookGlobals& globals, std::vector<Record> records)
      : globals_(globals), records_(std::move(records)) {}

  // Loading hands over its workbook loader at the start and null when it is done. The cast turns
  // null into null, so HoldsWorkbookLoader tells afterwards whether the pointer was let go.
  void SetWorkbookLoader(TCoreWorkbookLoader* workbookLoader) override {
    workbookLoader_ = dynamic_cast<TWorkbookLoader*>(workbookLoader);
    ++workbookLoaderSets;
  }
  // Throwing at the end of the list makes a load that finds no EOF fail at once. The test of a
  // failing load relies on this.
  std::int32_t NextRecordId() const override {
    if (next_ >= records_.size()) throw ETabulonException(u"test records ran out");
    return records_[next_].first;
  }
  void LoadGlobalsRecord() override {
    if (next_ >= records_.size()) throw ETabulonException(u"test records ran out");
    const Record& r = records_[next_++];
    switch (r.first) {
      case kXFRecordId:
        // XFMap is dereferenced here, so the tests call InitBiff8X before they load and
        // DestroyBiff8X afterwards.
        globals_.XFMap->Add(TXFRecord::CreateFromBiff8(r.first, r.second, globals_.Get_Borders(),
                                                       globals_.Get_Patterns(), globals_.XFMap.get()));
        // The checksum runs over the raw body of each XF in file order, beside the count.
        // Get_XFCount and Get_XFChecksum give these two back, to be held against what the 0x087C
        // record claims.
        TXFCRCRecord::UpdateCRC(r.second, checksum_);
        ++xfCount_;
        break;
      case kXFCRCRecordId: {
        const TXFCRCRecord crc(r.second);
        // These are the values the file claims, kept apart from the ones computed from the XFs
        // read. The loading code compares the two pairs; this class does not judge them.
        workbookLoader_->XFCount = crc.XFCount;
        workbookLoader_->XFChecksum = crc.Crc;
        break;
      }
      case kXFExtRecordId:
        // Extensions are collected and not applied on the spot, because whether they count depends
        // on the checksum comparison.
        workbookLoader_->XFExtensions.Add(std::make_unique<TXFExtRecord>(r.first, r.second));
        break;
      case kEofId:
        globals_.SetEOF(std::make_unique<TEOFRecord>(r.first, r.second));
        break;
      case 0x0022:
        globals_.Date1904 = r.second.at(0) != 0;
        break;
      default:
        globals_.OtherRecords.Add(Raw(r.first, r.second));
    }
  }
  std::int32_t Get_XFCount() const override { return xfCount_; }
  std::uint32_t Get_XFChecksum() const override { return checksum_; }
  std::int32_t Get_BiffVersionSetting() const override { return biffVersion; }

  std::int32_t biffVersion = 0;
  int workbookLoaderSets = 0;
  bool HoldsWorkbookLoader() const { return workbookLoader_ != nullptr; }
  std::size_t Remaining() const { return records_.size() - next_; }

 private:
  TWorkbookGlobals& globals_;
  std::vector<Record> records_;
  std::size_t next_ = 0;
  TWorkbookLoader* workbookLoader_ = nullptr;
  std::int32_t xfCount_ = 0;
  std::uint32_t checksum_ = 0;
};

// A style XF (parent 0xFFF) and a cell XF on it, plain.
const Bytes kStyleXF = {0, 0, 0, 0, 0xF5, 0xFF, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
// Bytes 4 and 5 set the two apart. The style XF has 0xFFF5, which is parent 0xFFF with the style
// bit 0x0004 set; this one has 0x0001, which is parent 0 with that bit clear, so it rests on the
// style XF loaded before it.
const Bytes kCellXF = {0, 0, 0, 0, 0x01, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};

// Save writes a whole record, while the test lists and the TXFCRCRecord constructor take the body
// alone, so the four header bytes are cut off.
Bytes XFCrcBody(std::int32_t count, std::uint32_t crc) {
  const Bytes whole = Capture([&](IDataStream& s) { TXFCRCRecord::Save(s, count, crc); });
  return Bytes(whole.begin() + 4, whole.end());
}

// XFEXT for file XF 1 with one property: an indent of `indent`.
Bytes IndentExt(std::uint8_t indent) {
  // Twenty fixed bytes come first: the record id 0x087D repeated at 0, the XF number 1 at 14 and
  // the property count 1 at 18. The property follows as type 15, its total size 6 and a 16-bit
  // value, so an indent of 3 ends the 26 bytes with 0F 00 06 00 03 00.
  Bytes b(20, 0);
  b[0] = 0x7D;
  b[1] = 0x08;
  b[14] = 1;
  b[18] = 1;
  const Bytes prop = {15, 0, 6, 0, indent, 0};
  b.insert(b.end(), prop.begin(), prop.end());
  return b;
}

TEST(WorkbookGlobals, LoadAppliesXFExtensionsOnlyWhenTheChecksumRecordMatches) {
  std::uint32_t crc = 0;
  // The same two bodies in the same order as the fake loader sees them, since the checksum builds
  // on its previous value.
  TXFCRCRecord::UpdateCRC(kStyleXF, crc);
  TXFCRCRecord::UpdateCRC(kCellXF, crc);
  // Each row after the first changes one condition of the matching case: the count is 3 for two
  // XFs, one bit of the checksum is flipped, the reader setting is 1, or the extension is missing.
  // In all four the cell XF keeps its plain indent of 0.
  const struct {
    const char* name;
    std::int32_t count;
    std::uint32_t checksum;
    std::int32_t biffVersion;
    bool withExt;
    int indent;
  } cases[] = {{"match", 2, crc, 0, true, 3},
               {"count differs", 3, crc, 0, true, 0},
               {"checksum differs", 2, crc ^ 1, 0, true, 0},
               {"reader switch 1", 2, crc, 1, true, 0},
               {"no extension", 2, crc, 0, false, 0}};
  for (const auto& c : cases) {
    TWorkbookGlobals g(nullptr);
    g.Get_Patterns().EnsureRequiredFills();
    g.InitBiff8X();
    std::vector<Record> records = {
        {0x00E0, kStyleXF}, {0x00E0, kCellXF}, {0x087C, XFCrcBody(c.count, c.checksum)}};
    if (c.withExt) records.emplace_back(0x087D, IndentExt(3));
    records.emplace_back(0x0022, Bytes{1, 0});
    records.emplace_back(0x000A, Bytes{});
    records.emplace_back(0x0809, Bytes(16, 0));  // the next section's BOF stays unread
    TFakeGlobalsLoader loader(g, records);
    loader.biffVersion = c.biffVersion;
    g.LoadFromStream(loader, nullptr);
    g.DestroyBiff8X();
    // The extension names file XF 1, yet the cell format is at index 0 here: file XF 0 is a style
    // XF and goes into the other list.
    EXPECT_EQ(g.Get_CellXFs().Get_Item(0)->Alignment.Indent, c.indent) << c.name;
    // Reading must stop right after the EOF, which leaves the one BOF of the next section for
    // whoever reads that.
    EXPECT_EQ(loader.Remaining(), 1u) << c.name;
    EXPECT_FALSE(loader.HoldsWorkbookLoader()) << c.name;
    // The date record comes after the extension, so this also shows that ignored extensions do not
    // cut the reading short.
    EXPECT_TRUE(g.Date1904) << c.name;
  }
}

TEST(WorkbookGlobals, LoadCompletesTheSectionAndKeepsTheBofGiven) {
  for (const bool withBof : {true, false}) {
    TWorkbookGlobals g(nullptr);
    g.Get_Patterns().EnsureRequiredFills();
    g.InitBiff8X();
    TFakeGlobalsLoader loader(g, {{0x1234, {1, 2}}, {0x000A, {}}});
    std::unique_ptr<TBOFRecord> bof = TBOFRecord::CreateEmptyWorkbook(4, -1);
    // The pointer is noted before ownership moves into the load, so the test can tell that the
    // very same object was kept and not a copy.
    const TBOFRecord* given = bof.get();
    g.LoadFromStream(loader, withBof ? std::move(bof) : nullptr);
    g.DestroyBiff8X();
    ASSERT_TRUE(g.IsLoaded());
    if (withBof) {
      EXPECT_EQ(g.Get_BOF(), given);
    }
    // The stream held nothing but an unknown record and an EOF, so the window, the XFs and the
    // font checked here were added by the load itself.
    EXPECT_EQ(g.Windows.size(), 1u);
    EXPECT_GE(g.Get_CellXFs().Get_Count(), 1);
    EXPECT_GE(g.Get_StyleXFs().Get_Count(), 1);
    EXPECT_GE(g.Get_Fonts().Get_Count(), 1);
    // Outline styles are there for the XFs a binary file reserves.
    EXPECT_TRUE(g.Get_Styles().HasStyle(u"RowLevel_1"));
    EXPECT_EQ(g.OtherRecords.Get_Count(), 1);
    TSaveData sd = SaveDataOf(g);
    const Bytes out = Capture([&](IDataStream& s) { g.SaveToStream(s, sd); });
    EXPECT_EQ(g.TotalSize(sd), static_cast<std::int64_t>(out.size()));
    EXPECT_EQ(Ids(out).front(), 0x0809);
    EXPECT_EQ(Ids(out).back(), 0x000A);
  }
}

TEST(WorkbookGlobals, LoadThatFailsReleasesTheWorkbookLoader) {
  TWorkbookGlobals g(nullptr);
  g.InitBiff8X();
  TFakeGlobalsLoader loader(g, {{0x1234, {1, 2}}});
  // The list has no EOF, so the fake loader throws when asked for a second record. The exception
  // has to reach the caller, and the loader must still be told to let go of its pointer on the
  // way.
  EXPECT_THROW(g.LoadFromStream(loader, nullptr), ETabulonException);
  EXPECT_FALSE(loader.HoldsWorkbookLoader());
}

// ---------------------------------------------------------------- helpers and properties

TEST(WorkbookGlobals, XFUniqueMergesBordersAndFillsSharedByEqualEntries) {
  TWorkbookGlobals g(nullptr);
  MakeLoaded(g, 1);
  // A second, equal fill entry that a cell XF points at, as a file can have it.
  TTbnFillPattern red = TTbnFillPattern::Create();
  red.Pattern = TTbnPatternStyle::Solid;
  red.FgColor = TExcelColor::FromArgb(static_cast<std::int32_t>(0xFFFF0000u));
  TTbnFormat f = g.GetCellFormat(0);
  f.FillPattern = red;
  g.Get_CellXFs().Add(TXFRecord::Create(f, g, false, false));
  g.Get_CellXFs().Add(TXFRecord::Create(f, g, false, false));
  // AddForced stores the entry although an equal one is there, which gives the same fill two
  // indexes. Moving cell XF 2 to the new index leaves XFs 1 and 2 equal in looks but different in
  // numbers.
  const std::int32_t duplicate = g.Get_Patterns().AddForced(red);
  g.Get_CellXFs().InvalidateCache(2, [&](TXFRecord& r) { r.FillIndex = duplicate; });
  // Guards the setup: if both XFs already shared an index, the check after MakeXFUnique would
  // prove nothing.
  ASSERT_NE(g.Get_CellXFs().Get_Item(1)->FillIndex, duplicate);
  g.MakeXFUnique();
  EXPECT_EQ(g.Get_CellXFs().Get_Item(1)->FillIndex, g.Get_CellXFs().Get_Item(2)->FillIndex);
  // The changed XFs are found again by value.
  std::int32_t found = -1;
  // Merging rewrites fill indexes, which are part of what a format is looked up by, so the lookup
  // must be brought up to date as well.
  EXPECT_TRUE(g.Get_CellXFs().FindFormat(g.Get_CellXFs().Get_Item(2), found));
}

TEST(WorkbookGlobals, StyleAndCellFormatsFallBackToXFZero) {
  TWorkbookGlobals g(nullptr);
  MakeLoaded(g, 1);
  TTbnFormat bold = g.GetStyleFormat(0);
  // The style differs from the default in size alone: 400 twentieths of a point, or 20 points.
  bold.Font.Size20 = 400;
  const std::int32_t xf = g.AddStyleFormat(bold, u"Heading");
  ASSERT_EQ(xf, g.Get_StyleXFs().Get_Count() - 1);
  EXPECT_EQ(g.GetStyleFormat(xf).Font.Size20, 400);
  // The count is one past the last valid index, and -1 lies before the first; both must give the
  // format of XF 0 and not fail.
  EXPECT_EQ(g.GetStyleFormat(g.Get_StyleXFs().Get_Count()).Font, g.GetStyleFormat(0).Font);
  EXPECT_EQ(g.GetCellFormat(-1).Font, g.GetCellFormat(0).Font);
  EXPECT_EQ(g.GetDefaultFont(), g.GetCellFormat(0).Font);
}

TEST(WorkbookGlobals, PaletteReadsTheStandardColoursUntilOneIsSet) {
  TWorkbookGlobals g(nullptr);
  // Palette indexes run from 0 to 55. Outside that range the second argument comes back unchanged,
  // as with 56 here and -1 below.
  EXPECT_EQ(g.GetLongColorPalette(56, 0x123456), 0x123456);
  EXPECT_EQ(g.GetLongColorPalette(-1, 7), 7);
  EXPECT_EQ(g.GetLongColorPalette(1, 0), TPaletteRecord::DefaultPalette().GetColor(1));
  // Reading colours must not create a palette, or a workbook that was merely looked at would gain
  // a palette record when saved.
  EXPECT_EQ(g.Palette, nullptr);
  const TUIColor teal = TUIColor::FromArgb(0x01, 0x80, 0x81);
  EXPECT_FALSE(g.PaletteContainsColor(teal));
  g.SetColorPalette(3, teal);
  ASSERT_NE(g.Palette, nullptr);
  EXPECT_TRUE(g.PaletteContainsColor(teal));
  EXPECT_EQ(g.GetRgbColorPalette(3), teal);
  // Setting entry 3 creates the whole palette, so the entries not set must start from the standard
  // colours.
  EXPECT_EQ(g.GetLongColorPalette(4, 0), TPaletteRecord::DefaultPalette().GetColor(4));
}

TEST(WorkbookGlobals, PropertiesKeptInOptionalRecords) {
  TWorkbookGlobals g(nullptr);
  // Values without records.
  EXPECT_FALSE(g.Get_HasMacro());
  EXPECT_EQ(g.Get_CodeName(), u"");
  EXPECT_TRUE(g.Get_SaveExternalLinkValues());
  EXPECT_FALSE(g.Get_HideBorderUnselLists());
  EXPECT_EQ(g.Get_UpdateLinks(), 0);
  EXPECT_EQ(g.Get_MultithreadRecalc(), -1);
  EXPECT_FALSE(g.Get_ForceFullRecalc());
  EXPECT_FALSE(g.Get_AutoCompressPictures());
  EXPECT_TRUE(g.Get_CheckCompatibility());

  g.Set_HasMacro(true);
  ASSERT_NE(g.ObProj, nullptr);
  EXPECT_EQ(g.ObProj->Get_GetId(), 0x00D3);
  // Four bytes is a header with no body: the presence of this record is the whole information.
  EXPECT_EQ(g.ObProj->TotalSize(), 4);
  g.ObNoMacros = Raw(0x01BD, {});
  g.Set_HasMacro(false);
  // Turning the flag off removes both macro records, including the 0x01BD one that was put in by
  // hand.
  EXPECT_EQ(g.ObProj, nullptr);
  EXPECT_EQ(g.ObNoMacros, nullptr);

  g.Set_CodeName(u"Book");
  EXPECT_EQ(g.Get_CodeName(), u"Book");
  g.Set_CodeName(u"");
  EXPECT_EQ(g.CodeName, nullptr);

  // All three are set before any is read back, so a setter that disturbed another's value would
  // show.
  g.Set_HideBorderUnselLists(true);
  g.Set_SaveExternalLinkValues(false);
  g.Set_UpdateLinks(2);
  EXPECT_TRUE(g.Get_HideBorderUnselLists());
  EXPECT_FALSE(g.Get_SaveExternalLinkValues());
  EXPECT_EQ(g.Get_UpdateLinks(), 2);

  g.Set_MultithreadRecalc(4);
  EXPECT_EQ(g.Get_MultithreadRecalc(), 4);
  g.Set_MultithreadRecalc(-1);
  EXPECT_EQ(g.MtrSettings, nullptr);

  g.Set_ForceFullRecalc(true);
  g.Set_AutoCompressPictures(true);
  g.Set_CheckCompatibility(false);
  EXPECT_TRUE(g.Get_ForceFullRecalc());
  EXPECT_TRUE(g.Get_AutoCompressPictures());
  EXPECT_FALSE(g.Get_CheckCompatibility());
  // Going back to the default drops the record instead of storing the default in it, so an
  // untouched setting and a reset one save alike.
  g.Set_ForceFullRecalc(false);
  g.Set_AutoCompressPictures(false);
  g.Set_CheckCompatibility(true);
  EXPECT_EQ(g.ForceFullCalc, nullptr);
  EXPECT_EQ(g.CompressPictures, nullptr);
  EXPECT_EQ(g.Compat12, nullptr);
}

TEST(WorkbookGlobals, WindowsAndSheetsThroughTheSection) {
  TWorkbookGlobals g(nullptr);
  MakeLoaded(g, 2);
  g.Windows.front()->Set_Options(0xFF);
  g.Set_WindowOptions(0x01);
  EXPECT_EQ(g.Get_WindowOptions(), 0x01);
  // The setter replaces just the window options and keeps the other bits: 0xFF leaves 0xC4, and
  // the new 0x01 makes 0xC5. The getter hides the kept bits, which is why it gives 0x01 above.
  EXPECT_EQ(g.Windows.front()->Get_Options(), 0xC5);
  g.SetFirstSheetVisible(1);
  EXPECT_EQ(g.GetFirstSheetVisible(), 1);
  g.AddNewWindow1();
  EXPECT_EQ(g.Windows.size(), 2u);

  g.SetSheetName(0, u"a/b:c");
  // Characters not allowed in a sheet name are replaced: the slash by an underscore, the colon by
  // a full stop. The lookup by name must follow the change and ignores case.
  EXPECT_EQ(g.GetSheetName(0), u"a_b.c");
  EXPECT_EQ(g.Get_BoundSheets().Get_SheetNames().Get_Item(u"A_B.C"), 0);
  g.SheetSetOffset(1, 0xFFFFFFFFLL);
  // The largest offset that fits the record's 32-bit field has to come back as the same positive
  // number.
  EXPECT_EQ(g.Get_BoundSheets().Get_Records().Get_Item(1)->GetOffset(), 0xFFFFFFFFLL);
  // A BOF past 32 bits would point into another sheet.
  EXPECT_THROW(g.SheetSetOffset(1, 0x100000000LL), std::exception);
}

class TNoNamesUsedWalker : public INameReferenceWalker {
 public:
  // Stands in for the walk over formulas that finds which names are in use. It returns ranges
  // sized to the current name count with no name noted as used, and keeps a reference to the list
  // so that the count is taken at the time of the call.
  explicit TNoNamesUsedWalker(TNameRecordList& names) : names_(names) {}
  std::unique_ptr<TDeletedRanges> FindUnreferencedRanges(std::int32_t, std::int32_t) override {
    return std::make_unique<TDeletedRanges>(names_.Get_Count(), nullptr, &names_);
  }
  void UpdateDeletedRanges(std::int32_t, std::int32_t, TDeletedRanges&) override {}

 private:
  TNameRecordList& names_;
};

TEST(WorkbookGlobals, InsertedSheetsComeBeforeAndReferencesFollow) {
  TWorkbookGlobals g(nullptr);
  MakeLoaded(g, 1);
  g.Get_References().AddSupBook(TSupBookRecord::CreateLocal(1));
  g.Get_References().AddExternRef(TxBaseRecord(0x0017, {1, 0, 0, 0, 0, 0, 0, 0}));
  g.InsertSheets(0, 0, 3, u"Sheet");
  std::vector<std::u16string> names;
  for (std::int32_t i = 0; i < g.Get_SheetCount(); ++i) names.push_back(g.GetSheetName(i));
  // "Sheet1" is taken, so the new names go on from 2. The three sheets are placed in front, which
  // moves the old sheet from index 0 to 3, and the reference to it must move along.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Sheet2", u"Sheet3", u"Sheet4", u"Sheet1"}));
  EXPECT_EQ(g.Get_References().GetJustOneSheet(0), 3);
}

TEST(WorkbookGlobals, DeletingSheetsNeedsNoMacroProjectAndMovesReferences) {
  TWorkbookGlobals g(nullptr);
  MakeLoaded(g, 4);
  g.Get_References().AddSupBook(TSupBookRecord::CreateLocal(4));
  // Entries (1,2) and (0,3).
  g.Get_References().AddExternRef(TxBaseRecord(0x0017, {2, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 3, 0}));
  TNoNamesUsedWalker walker(g.Get_Names());
  g.Set_HasMacro(true);
  // A macro project blocks deletion with error 47. The sheet count after each refused call shows
  // that nothing was removed before the error.
  EXPECT_EQ(XlsErrorOf([&] { g.DeleteSheets(1, 2, walker); }), 47);
  EXPECT_EQ(g.Get_SheetCount(), 4);
  g.Set_HasMacro(false);
  // Two sheets from index 3 would reach index 4, one past the last of the four sheets.
  EXPECT_EQ(XlsErrorOf([&] { g.DeleteSheets(3, 2, walker); }), 34);
  EXPECT_EQ(g.Get_SheetCount(), 4);
  g.DeleteSheets(1, 2, walker);
  ASSERT_EQ(g.Get_SheetCount(), 2);
  EXPECT_EQ(g.GetSheetName(1), u"Sheet4");
  // Removing sheets 1 and 2 shortens the span 0 to 3 to 0 to 1.
  EXPECT_EQ(g.Get_References().GetAllSheets(1).LastSheet, 1);
  // Both ends of the span 1 to 2 are gone, so the entry is marked with 0xFFFF. It stays in the
  // list, which keeps the number of the entry after it unchanged.
  EXPECT_EQ(g.Get_References().GetAllSheets(0).FirstSheet, 0xFFFF);
}

}  // namespace globalstest

namespace globalstest {

// Globals read from a Pocket Excel file go into a section made from the template: its strings,
// sheets, names, windows, code page and country are taken over, its cell formats and fonts join
// the template's, with font numbers moved past the template's fonts.
TEST(WorkbookGlobals, PocketExcelGlobalsMergeIntoTheTemplatesSection) {
  TOwner owner;
  TWorkbookGlobals target(&owner);
  MakeLoaded(target, 1);
  target.CodePage = Raw(0x0042, {0xB0, 0x04});
  target.Country = std::make_unique<TCountryRecord>(0x008C, Bytes{1, 0, 1, 0});
  TTbnFont big = TTbnFont::Create();
  big.Size20 = 400;
  target.Get_Fonts().AddFont(big);
  // Counts are taken before the merge because the expected totals and font numbers below are
  // worked out from them.
  const std::int32_t targetFonts = target.Get_Fonts().Get_Count();
  const std::int32_t targetCellXFs = target.Get_CellXFs().Get_Count();

  TWorkbookGlobals source(&owner);
  MakeLoaded(source, 2);
  source.SetBOF(TBOFRecord::CreateEmptyWorkbook(4, -1));
  source.Get_SST().AddString(&owner, u"from the pocket file", {});
  source.CodePage = Raw(0x0042, {0xE4, 0x04});
  source.Country = std::make_unique<TCountryRecord>(0x008C, Bytes{34, 0, 34, 0});
  TTbnFont bold = TTbnFont::Create();
  bold.Size20 = 333;
  const std::int32_t sourceFont = source.Get_Fonts().AddFont(bold);
  ASSERT_EQ(sourceFont, 1);
  TTbnFormat f = source.GetCellFormat(0);
  f.Font = bold;
  source.Get_CellXFs().Add(TXFRecord::Create(f, source, false, false));
  const std::int32_t sourceCellXFs = source.Get_CellXFs().Get_Count();
  std::int32_t position = 0;
  source.Get_Names().AddNameIfNotExists(TNameRecord::CreateTempName(u"Total", 0), position);
  source.Windows[0]->Set_ActiveSheet(1);
  // Noted so that the test can see the window object itself change owner.
  TWindow1Record* sourceWindow = source.Windows[0].get();

  target.MergeFromPxlGlobals(source);

  EXPECT_EQ(target.Get_SheetCount(), 2);
  EXPECT_EQ(target.GetSheetName(1), u"Sheet2");
  // The sheet lists are exchanged, not copied: the source ends up with the template's single
  // sheet. The code pages change places in the same way.
  EXPECT_EQ(source.Get_SheetCount(), 1);  // the template's, freed with the source
  EXPECT_EQ(target.Get_SST().Get_Count(), 1);
  ASSERT_EQ(target.Get_Names().Get_Count(), 1);
  EXPECT_EQ(target.Get_Names().Get_Item(0)->Get_Name(), u"Total");
  // The names moved between sections, so their link back to the globals must now lead to the
  // target and not to the source, which goes away.
  EXPECT_EQ(target.Get_Names().Get_Globals(), &target);
  ASSERT_EQ(target.Windows.size(), 1u);
  EXPECT_EQ(target.Windows[0].get(), sourceWindow);
  EXPECT_EQ(target.Get_ActiveSheet(), 1);
  EXPECT_EQ(static_cast<TxBaseRecord*>(target.CodePage.get())->Data, (Bytes{0xE4, 0x04}));
  EXPECT_EQ(static_cast<TxBaseRecord*>(target.Country.get())->Data, (Bytes{34, 0, 34, 0}));
  EXPECT_EQ(static_cast<TxBaseRecord*>(source.CodePage.get())->Data, (Bytes{0xB0, 0x04}));
  // Fonts: the source's default replaces the template's, the others follow the template's last.
  EXPECT_EQ(target.Get_Fonts().Get_Count(), targetFonts + source.Get_Fonts().Get_Count() - 1);
  // Cell formats: the source's take the template's places, which its file holds already.
  EXPECT_GT(targetCellXFs, 0);
  EXPECT_EQ(target.Get_CellXFs().Get_Count(), sourceCellXFs);
  const TXFRecord* merged = target.Get_CellXFs().Get_Item(target.Get_CellXFs().Get_Count() - 1);
  // Source font n lands at targetFonts - 1 + n, as font 0 takes the template's place. XF records
  // skip font number 4, so results from 4 on are raised by one: with two template fonts, source
  // font 1 becomes 2; with four it would be 4 and is written as 5.
  EXPECT_EQ(merged->FontIndex, targetFonts - 1 + sourceFont + (targetFonts - 1 + sourceFont >= 4 ? 1 : 0));
  EXPECT_EQ(target.GetCellFormat(target.Get_CellXFs().Get_Count() - 1).Font.Size20, 333);
}

}  // namespace globalstest
