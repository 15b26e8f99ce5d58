// The protection model (options, protected ranges and their list, the protection object) and the
// protection and file-sharing records with the groups that hold and save them.
#include <string>
#include <vector>

#include "engine/core/protection_options.h"
#include "engine/core/tabulon_exception.h"
#include "engine/records/mem_ole2.h"
#include "engine/storage/protection.h"
#include "engine/storage/protection_records.h"
#include "tests/engine/storage/storage_test_support.h"

using namespace tabulon;

namespace {

using Bytes = std::vector<std::uint8_t>;

// -1: nothing raised; else the core error code.
int CoreOutcome(const std::function<void()>& action) {
  // Only the engine's core exception is turned into a code. Another exception passes through and
  // fails the test instead of looking like an expected error.
  try {
    action();
  } catch (const ETabulonCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

TProtectedRange Range(std::u16string name,
                      std::vector<TXlsCellRange> ranges = {TXlsCellRange::Create(0, 0, 0, 0)}) {
  // The name is set without a check here, so a test can build a range with a bad name and hand it
  // to the list, which does the checking. Unless told otherwise, the range covers the single cell
  // at row 0, column 0.
  TProtectedRange r;
  r.Name = std::move(name);
  r.Set_Ranges(ranges);
  return r;
}

TEST(ProtectionModel, NewObjectsStartWithTheirDefaults) {
  TProtection p(nullptr);
  EXPECT_EQ(p.EncryptionType, TEncryptionType::Standard);
  EXPECT_EQ(p.EncryptionAlgorithm, TEncryptionAlgorithm::AES_128);
  EXPECT_EQ(p.Get_OpenPassword(), u"");
  EXPECT_FALSE(p.AssignedOnPassword());
  TOnPasswordEventArgs args(nullptr);
  // With no handler assigned, asking for a password must be harmless and leave the arguments as
  // they were.
  p.DoOnPassword(args);
  EXPECT_EQ(args.Password, u"");
  const TSheetProtectionOptions o = TSheetProtectionOptions::Create();
  // Going by index up to FieldCount covers the options without naming them.
  for (int i = 0; i < TSheetProtectionOptions::FieldCount; ++i) EXPECT_FALSE(o.Get(i));
}

TEST(ProtectedRangeList, NamesAreCheckedAndUniqueWithoutRegardToCase) {
  // An empty name gives 167 and a badly formed one 170. Spaces, digits, underscores and dots are
  // accepted inside a name, but a digit or underscore may not start it, and a hyphen is refused.
  struct Case {
    std::u16string name;
    int error;
  } cases[] = {
      {u"A1", -1}, {u"My range_2.b", -1}, {u"", 167}, {u"1st", 170}, {u"a-b", 170}, {u"_x", 170},
  };
  for (const Case& c : cases) {
    TProtectedRangeList list;
    EXPECT_EQ(CoreOutcome([&] { list.Add(Range(c.name)); }), c.error)
        << std::string(c.name.begin(), c.name.end());
    // A refused range must leave the list unchanged, so the count shows that the check comes
    // before the insertion.
    EXPECT_EQ(list.Get_Count(), c.error == -1 ? 1 : 0);
  }
  TProtectedRangeList list;
  list.Add(Range(u"Range1"));
  // 169 is the code for a name already in use, and "range1" clashes with "Range1".
  EXPECT_EQ(CoreOutcome([&] { list.Add(Range(u"range1")); }), 169);
  EXPECT_EQ(list.Get_Count(), 1);
  // Replacing the range that holds the name is no clash; replacing another one is.
  list.Add(Range(u"Other"));
  // The index names the entry to be replaced, which is left out of the search for duplicates.
  // Index 0 holds "Range1" itself.
  EXPECT_EQ(CoreOutcome([&] { list.Validate(Range(u"RANGE1", {TXlsCellRange::Create(1, 1, 2, 2)}), 0); }),
            -1);
  // Index 1 is "Other", so the clash with entry 0 remains.
  EXPECT_EQ(CoreOutcome([&] { list.Validate(Range(u"RANGE1"), 1); }), 169);
  list.Delete(0);
  // Deleting the entry frees its name, in whatever case it is added again.
  EXPECT_EQ(CoreOutcome([&] { list.Add(Range(u"range1")); }), -1);
}

TEST(ProtectedRangeList, ItemsAndClonesAreCopies) {
  TProtectedRangeList list;
  TProtectedRange r = Range(u"R1");
  r.Set_SecurityDescriptorXLS(Bytes{1, 2, 3});
  list.Add(r);
  // The item is changed after it is fetched, both a plain field and the descriptor bytes. If the
  // list handed out shared storage, the comparison with r would fail.
  TProtectedRange item = list.Get_Item(0);
  item.Name = u"Changed";
  item.Set_SecurityDescriptorXLS(Bytes{9});
  EXPECT_EQ(list.Get_Item(0), r);
  std::unique_ptr<TProtectedRangeList> clone = list.Clone();
  // Clearing the original before looking at the clone shows that the clone owns its ranges.
  list.Clear();
  ASSERT_EQ(clone->Get_Count(), 1);
  EXPECT_EQ(clone->Get_Item(0), r);
}

TEST(ProtectedRange, HashClearsThePasswordAndRangesAreChecked) {
  TProtectedRange r;
  r.Set_Password(u"secret");
  // A password and a hash exclude each other: setting the hash empties the password, so the two
  // cannot contradict.
  r.Set_PasswordHash(u"CC1A");
  EXPECT_EQ(r.Get_Password(), u"");
  EXPECT_EQ(r.Get_PasswordHash(), u"CC1A");
  EXPECT_TRUE(TProtectedRange::SameRanges({}, std::vector<TXlsCellRange>{}));
  EXPECT_FALSE(TProtectedRange::SameRanges(std::vector<TXlsCellRange>{TXlsCellRange::Create()}, {}));
  std::u16string message;
  // The null range stands second, so the message must name index 1. This shows that the check goes
  // through the list and reports the element at fault, not just the argument.
  const std::vector<TXlsCellRange> withNull = {TXlsCellRange::Create(), TXlsCellRange::Null()};
  try {
    r.Set_Ranges(withNull);
    // Reached only if Set_Ranges accepts the null range, which must fail the test.
    ADD_FAILURE();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 167);
    EXPECT_NE(e.Message().find(u"aRanges[1]"), std::u16string::npos);
  }
  TProtectedRange other = r;
  EXPECT_EQ(other, r);
  // UsersDescriptor takes part in the comparison, so a change to it alone makes two ranges differ.
  other.UsersDescriptor = u"x";
  EXPECT_NE(other, r);
}

// ---------------------------------------------------------------------------------------------
// Records

Bytes Saved(const std::function<void(IDataStream&)>& save) {
  // The returned bytes include the 4-byte record header of id and length, so body offsets in the
  // tests are 4 lower than offsets here.
  MemOle2 stream;
  save(stream);
  return stream.GetBytes();
}

TEST(ProtectionRecords, FlagsAndVerifiers) {
  // Only a word of exactly 1 protects.
  struct Case {
    // The two bytes form one little-endian word: {1, 1} is 257, not 1, and so does not protect,
    // although its low byte is 1.
    Bytes body;
    bool isProtected;
  } cases[] = {{{1, 0}, true}, {{2, 0}, false}, {{0, 0}, false}, {{1, 1}, false}};
  for (const Case& c : cases) EXPECT_EQ(TProtectRecord(kProtectId, c.body).Get_Protected(), c.isProtected);
  EXPECT_TRUE(TWindowProtectRecord(true).Get_Protected());
  TPasswordRecord password;
  EXPECT_FALSE(password.Get_HasValue());
  password.SetPassword(u"abc");
  // The record keeps a 16-bit verifier instead of the text. An empty password gives 0, the value
  // for no password.
  EXPECT_EQ(password.GetHash(), 0xCC1A);
  password.SetPassword(u"");
  EXPECT_EQ(password.GetHash(), 0);
  // Sixteen characters are refused with error 53 rather than cut short.
  EXPECT_EQ(cfbtest::Outcome([&] { password.SetPassword(std::u16string(16, u'a')); }), 53);
}

TEST(ProtectionRecords, FileSharingAndWriteAccess) {
  // With isHash set, the text is read as hexadecimal digits: "ABCD" gives 0xABCD. "12345" does not
  // fit 16 bits and gives 0 instead of an error or a shortened value. Without it, the text is
  // hashed as in TPasswordRecord.
  struct Case {
    std::u16string password;
    bool isHash;
    std::uint16_t verifier;
  } cases[] = {
      {u"ABCD", true, 0xABCD}, {u"", true, 0}, {u"12345", true, 0}, {u"abc", false, 0xCC1A}, {u"", false, 0}};
  for (const Case& c : cases) {
    TFileSharingRecord r(true, u"Ann", c.password, c.isHash);
    EXPECT_EQ(r.Get_HashedPass(), c.verifier);
    EXPECT_TRUE(r.Get_RecommendReadOnly());
    EXPECT_EQ(r.Get_User(), u"Ann");
    // Four bytes for the read-only word and the verifier, three for the string's length and flag,
    // and three for "Ann" at one byte per letter.
    EXPECT_EQ(r.Get_DataSize(), 4 + 3 + 3);
  }
  TWriteAccessRecord access(kWriteAccessId, Bytes(112, 0));
  // The body has a fixed size, so the name is cut to 31 characters instead of making the record
  // longer.
  access.Set_UserName(std::u16string(40, u'w'));
  EXPECT_EQ(access.Get_UserName(), std::u16string(31, u'w'));
  EXPECT_EQ(access.Get_DataSize(), 112);
  EXPECT_EQ(access.Data.back(), 0x20);
  // The name starts at byte 3 and takes 31 bytes, so byte 34 is the first one filled with a space.
  EXPECT_EQ(access.Data[3 + 31], 0x20);
  // A repeatable save leaves it out.
  TSaveData repeatable;
  repeatable.Repeatable = true;
  EXPECT_TRUE(Saved([&](IDataStream& s) { access.SaveToStream(s, repeatable, 0); }).empty());
  TSaveData normal;
  // 112 bytes of body and 4 of header.
  EXPECT_EQ(Saved([&](IDataStream& s) { access.SaveToStream(s, normal, 0); }).size(), 116u);
}

TEST(ProtectionRecords, FeatHeaderKindsAndShortBodies) {
  // Byte 12 of the body holds the feature type, and only type 2 is sheet protection. In the
  // 13-byte body it is the last byte and is 0.
  struct Case {
    const char* name;
    Bytes body;
    bool isProtection;
  } cases[] = {
      {"13 bytes", Bytes(13, 0), false},
      {"type 3",
       [] {
         Bytes b(23, 0);
         b[12] = 3;
         return b;
       }(),
       false},
      {"19 bytes of type 2",
       [] {
         Bytes b(19, 0);
         b[12] = 2;
         return b;
       }(),
       true},
      {"23 bytes of type 2",
       [] {
         Bytes b(23, 0);
         b[12] = 2;
         b[19] = 0x01;
         return b;
       }(),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TContinueRecord> none;
    // The last argument is a reference to a continuation record, empty here because these bodies
    // stand alone.
    std::unique_ptr<TxBaseRecord> r = TFeatHdrRecord::CreateAndCheck(kFeatHdrId, c.body, none);
    auto* sp = dynamic_cast<TSheetProtectRecord*>(r.get());
    EXPECT_EQ(sp != nullptr, c.isProtection);
    if (sp == nullptr) {
      // A header of another type must keep its bytes, so that saving does not lose a feature the
      // engine does not handle.
      EXPECT_EQ(r->Data, c.body);
      continue;
    }
    // A 19-byte body ends just before the 4-byte option flags. It is extended to the full 23, so
    // both lengths can be used alike.
    EXPECT_EQ(sp->Get_DataSize(), 23);
  }
  std::unique_ptr<TContinueRecord> none;
  Bytes shortBody(19, 0);
  shortBody[12] = 2;
  auto r = TFeatHdrRecord::CreateAndCheck(kFeatHdrId, shortBody, none);
  TSheetProtection sheet;
  // The cast relies on type 2 producing a TSheetProtectRecord, as the loop above checks. release()
  // hands ownership to the sheet's pointer.
  sheet.SheetProtect.reset(static_cast<TSheetProtectRecord*>(r.release()));
  // The missing flags are filled with 0x4400, bits 10 and 14. They come back as options 11 and 15,
  // one higher than the bit because Contents stands first.
  EXPECT_EQ(sheet.SheetProtect->GetWord(19), 0x4400);
  const TSheetProtectionOptions o = sheet.GetOptions();
  for (int i = 3; i < TSheetProtectionOptions::FieldCount; ++i) EXPECT_EQ(o.Get(i), i == 11 || i == 15) << i;
  // Bits 0 and 1 are clear in 0x4400, yet Objects and Scenarios are on. These two bits work in
  // reverse: a set bit means not protected.
  EXPECT_TRUE(o.Objects);
  EXPECT_TRUE(o.Scenarios);
}

TEST(ProtectionRecords, ProtectedRangeFeatRoundTrip) {
  // The fixed part, record header included, is 39 bytes. Each area adds 8, the name 3 plus its
  // characters, and the descriptor its own length. "R1" with one area gives 39 + 8 + 3 + 2 = 52.
  // The letter U+0416 makes the whole second name two bytes per character, 10 for five.
  struct Case {
    const char* name;
    TProtectedRange range;
    std::size_t size;
  } cases[] = {
      {"one area, no password", Range(u"R1"), 52},
      {"two areas, hash and descriptor",
       [] {
         TProtectedRange r = Range(
             u"Wide\u0416", {TXlsCellRange::Create(0, 0, 1048575, 16383), TXlsCellRange::Create(4, 2, 9, 3)});
         r.Set_PasswordHash(u"0A1B");
         r.Set_SecurityDescriptorXLS(Bytes{7, 8, 9});
         return r;
       }(),
       39 + 16 + 3 + 10 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TSheetProtectUserRangesRecord::Biff8Size(c.range), static_cast<std::int32_t>(c.size));
    const Bytes bytes = Saved([&](IDataStream& s) { TSheetProtectUserRangesRecord::SaveRecord(s, c.range); });
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, kFeatId);
    // The length field leaves out the 4-byte header it belongs to.
    EXPECT_EQ(bytes[2] | bytes[3] << 8, static_cast<int>(c.size - 4));
    const std::span<const std::uint8_t> body = std::span(bytes).subspan(4);
    EXPECT_TRUE(TSheetProtectUserRangesRecord::IsProtectUserRangeRecord(body));
    const TProtectedRange back = TSheetProtectUserRangesRecord::GetProtectedRange(body);
    // An area has only 8 bytes in the record, too few to hold row 1048575 in a 16-bit field, yet
    // it must come back as the same range.
    EXPECT_EQ(back, c.range);
    const std::size_t n = c.range.Get_Ranges().size();
    // The descriptor flag follows the areas, so its place moves with their number: byte 35 for one
    // area, 43 for two.
    EXPECT_EQ(body[27 + 8 * n], c.range.Get_SecurityDescriptorXLS().empty() ? 0 : 1);
  }
}

TEST(ProtectionRecords, TruncatedFeatBodiesRaise) {
  const Bytes full =
      Saved([](IDataStream& s) { TSheetProtectUserRangesRecord::SaveRecord(s, Range(u"Name")); });
  const Bytes body(full.begin() + 4, full.end());
  // The body is 50 bytes long. The cuts fall in the fixed part, inside the area at bytes 27 to 34,
  // just after it, and before the last letter of the name, so each stage of reading must notice
  // the end.
  for (std::size_t cut : {std::size_t{20}, std::size_t{30}, std::size_t{36}, body.size() - 1}) {
    EXPECT_EQ(cfbtest::Outcome(
                  [&] { TSheetProtectUserRangesRecord::GetProtectedRange(std::span(body).first(cut)); }),
              4)
        << cut;
  }
}

TEST(SheetProtection, WhatEachPartSaves) {
  TSaveData saveData;
  TSheetProtection empty;
  // Size and output must agree for an object with no records: callers that add up sizes before
  // writing depend on it.
  EXPECT_EQ(empty.TotalSizeFirst() + empty.TotalSizeSecond(), 0);
  EXPECT_TRUE(Saved([&](IDataStream& s) {
                empty.SaveFirstPart(s, saveData);
                empty.SaveSecondPart(s, saveData);
              }).empty());

  TSheetProtection off;
  off.Protect = std::make_unique<TProtectRecord>(false);
  off.ObjProtect = std::make_unique<TObjProtectRecord>();
  off.Password = std::make_unique<TPasswordRecord>();
  off.ScenProtect = std::make_unique<TScenProtectRecord>();
  // Only SCENPROTECT goes out when present, whatever it says.
  const Bytes first = Saved([&](IDataStream& s) { off.SaveFirstPart(s, saveData); });
  // The protect, object and password records are present but hold zero, and are left out. What
  // remains is one record: id 0xDD, length 2 and the word 0.
  EXPECT_EQ(first, (Bytes{0xDD, 0, 2, 0, 0, 0}));
  EXPECT_EQ(off.TotalSizeFirst(), 6);

  TSheetProtection on;
  TSheetProtectionOptions options;
  options.Contents = true;
  options.Objects = true;
  options.FormatCells = true;
  options.SelectUnlockedCells = true;
  on.SetOptions(options);
  on.Password = std::make_unique<TPasswordRecord>(std::uint16_t{0xCC1A});
  on.ProtectedRanges->Add(Range(u"R1"));
  EXPECT_EQ(on.GetOptions(), options);
  // Select-unlocked is 0x4000 and format-cells 0x0004. 0x0002 is set because Scenarios is off, and
  // bit 0 stays clear because Objects is on.
  EXPECT_EQ(on.SheetProtect->GetWord(19), 0x4000 | 0x0004 | 0x0002);
  const Bytes a = Saved([&](IDataStream& s) { on.SaveFirstPart(s, saveData); });
  // The order is protect, scenarios, objects, password. The scenario record is written with 0
  // although that option is off, and the password's 0xCC1A is stored low byte first.
  EXPECT_EQ(
      a, (Bytes{0x12, 0, 2, 0, 1, 0, 0xDD, 0, 2, 0, 0, 0, 0x63, 0, 2, 0, 1, 0, 0x13, 0, 2, 0, 0x1A, 0xCC}));
  EXPECT_EQ(on.TotalSizeFirst(), static_cast<std::int32_t>(a.size()));
  const Bytes b = Saved([&](IDataStream& s) { on.SaveSecondPart(s, saveData); });
  // The feature header takes 4 + 23 = 27 bytes, and the one protected range 52.
  EXPECT_EQ(b.size(), 27u + 52u);
  EXPECT_EQ(on.TotalSizeSecond(), 27 + 52);
  const Bytes dialog = Saved([&](IDataStream& s) { on.SaveDialogSheetProtect(s, saveData); });
  // A dialog sheet gets only the protect and password records, even though object and scenario
  // records exist.
  EXPECT_EQ(dialog, (Bytes{0x12, 0, 2, 0, 1, 0, 0x13, 0, 2, 0, 0x1A, 0xCC}));
  EXPECT_EQ(on.TotalSizeDialogSheet(), 12);

  std::unique_ptr<TSheetProtection> copy = on.Clone();
  // Changing a record and clearing the ranges of the original must not reach the clone, which
  // shows that both were copied and not shared.
  on.SheetProtect->SetProtect(2, false);
  on.ProtectedRanges->Clear();
  EXPECT_EQ(copy->GetOptions(), options);
  EXPECT_EQ(copy->ProtectedRanges->Get_Count(), 1);
}

TEST(SheetProtection, OptionsWithoutTheFeatureHeader) {
  TSheetProtection s;
  s.Protect = std::make_unique<TProtectRecord>(true);
  // With no feature header, each of the first three options comes from its own record. There is no
  // scenario record, so Scenarios reads as off.
  s.ObjProtect = std::make_unique<TObjProtectRecord>(kObjProtectId, Bytes{1, 0});
  const TSheetProtectionOptions o = s.GetOptions();
  EXPECT_TRUE(o.Contents);
  EXPECT_TRUE(o.Objects);
  EXPECT_FALSE(o.Scenarios);
  // Options 11 and 15 are on by default without a header too, matching the flags filled in for a
  // short one.
  for (int i = 3; i < TSheetProtectionOptions::FieldCount; ++i) EXPECT_EQ(o.Get(i), i == 11 || i == 15) << i;
}

TEST(WorkbookProtection, OptionsAndSaveOrder) {
  TWorkbookProtection w;
  TSaveData saveData;
  EXPECT_EQ(w.TotalSize(), 0);
  TWorkbookProtectionOptions o;
  o.Structure = true;
  w.SetOptions(o);
  // The password is not part of the options and has to be set on its own.
  w.Password = std::make_unique<TPasswordRecord>(std::uint16_t{0x1234});
  TSharedWorkbookProtectionOptions shared;
  shared.SharingWithTrackChanges = true;
  w.SetSharedOptions(shared);
  w.Prot4RevPass = std::make_unique<TProt4RevPassRecord>();
  EXPECT_EQ(w.GetOptions(), o);
  EXPECT_EQ(w.GetSharedOptions(), shared);
  const Bytes bytes = Saved([&](IDataStream& s) { w.SaveToStream(s, saveData); });
  // Five records of 6 bytes each. The window record comes first with 0, since only Structure was
  // asked for, and the two shared-workbook records, 0x01AF and 0x01BC, come last. Their ids need
  // both bytes, unlike the first three.
  EXPECT_EQ(bytes, (Bytes{0x19, 0,    2,    0,    0, 0, 0x12, 0, 2, 0,    1, 0, 0x13, 0, 2,
                          0,    0x34, 0x12, 0xAF, 1, 2, 0,    1, 0, 0xBC, 1, 2, 0,    0, 0}));
  EXPECT_EQ(w.TotalSize(), 30);
}

TEST(FileEncryption, PartsAndReplacement) {
  TFileEncryption f;
  TSaveData saveData;
  f.SetWriteProt(std::make_unique<TWriteProtRecord>());
  f.SetFileSharing(std::make_unique<TFileSharingRecord>(false, u"", u"", true));
  f.OtherRecords.Add(std::make_unique<TxBaseRecord>(0x00E1, Bytes{0xB0, 0x04}));
  // The write-protect record has no body: its presence alone carries the meaning, so the header
  // with length 0 is all that is written.
  EXPECT_EQ(Saved([&](IDataStream& s) { f.SaveFirstPart(s, saveData); }), (Bytes{0x86, 0, 0, 0}));
  const Bytes second = Saved([&](IDataStream& s) { f.SaveSecondPart(s, saveData); });
  // The other records go before file sharing, although here they were added after it. With an
  // empty user name, the file-sharing body is 4 + 3 = 7 bytes.
  EXPECT_EQ(second, (Bytes{0xE1, 0, 2, 0, 0xB0, 0x04, 0x5B, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The total covers both parts: 4 + 17 = 21.
  EXPECT_EQ(f.TotalSize(), 4 + static_cast<std::int64_t>(second.size()));
  // Passing null removes the record, so a workbook can give up its file-sharing settings.
  f.SetFileSharing(nullptr);
  EXPECT_EQ(f.FileSharing(), nullptr);
}

}  // namespace
