/*
 * Checks that records built from an identifier and raw body bytes are saved back byte for byte,
 * and that the fields with accessors are read from the right offsets. TCarriedRecords::Create
 * picks the class and takes over an optional chain of continuations; the result is then saved,
 * cloned and saved again. The other tests build single classes from hand-made bodies, or run
 * static SaveRecord functions and compare the header and body they write.
 */
#include "engine/records/carried_records.h"

#include <gtest/gtest.h>

#include <set>
#include <typeinfo>

#include "engine/records/filter_records.h"
#include "engine/records/page_setup_records.h"
#include "engine/records/window_records.h"
#include "tests/engine/records/support/record_test_support.h"

namespace tabulon {
namespace {

using testing::Bytes;

TEST(CarriedRecordsTest, EveryListedIdentifierRoundTripsInItsOwnClass) {
  const auto ids = TCarriedRecords::AllIds();
  EXPECT_EQ(std::set<std::uint16_t>(ids.begin(), ids.end()).size(), ids.size());  // one class per identifier
  for (std::uint16_t id : ids) {
    SCOPED_TRACE(id);
    std::unique_ptr<TContinueRecord> chain = std::make_unique<TContinueRecord>(0x3C, Bytes{9, 8});
    // Create takes the continuation out of the caller's pointer and attaches it to the new record.
    // Saving therefore gives 4 header bytes and 3 body bytes, then 4 and 2 for the continuation,
    // 13 in all, with identifiers and lengths stored low byte first.
    auto r = TCarriedRecords::Create(id, Bytes{1, 2, 3}, chain);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(chain, nullptr);
    EXPECT_EQ(r->Get_GetId(), id);
    const Bytes expected = {static_cast<std::uint8_t>(id),
                            static_cast<std::uint8_t>(id >> 8),
                            3,
                            0,
                            1,
                            2,
                            3,
                            0x3C,
                            0,
                            2,
                            0,
                            9,
                            8};
    EXPECT_EQ(testing::Saved(*r), expected);
    EXPECT_EQ(r->TotalSize(), 13);
    auto copy = TBaseRecord::Clone(r.get(), nullptr);
    // typeid on the dereferenced pointers compares the dynamic classes, so a clone that fell back
    // to a base class would fail here even if its bytes matched.
    EXPECT_EQ(typeid(*copy), typeid(*r));
    EXPECT_EQ(testing::Saved(*copy), expected);
  }
  std::unique_ptr<TContinueRecord> none;
  // An identifier that is not listed gives null, so callers have to test the result.
  EXPECT_EQ(TCarriedRecords::Create(0x0809, Bytes{}, none), nullptr);
}

TEST(CarriedRecordsTest, ClassesByIdentifier) {
  std::unique_ptr<TContinueRecord> none;
  // The temporary record lives until the end of the full expression, which is long enough for the
  // cast and the null check.
  auto make = [&](std::int32_t id) { return TCarriedRecords::Create(id, Bytes(60), none); };
  EXPECT_NE(dynamic_cast<TFeat1112Record*>(make(0x0872).get()), nullptr);
  EXPECT_NE(dynamic_cast<TFeat1112Record*>(make(0x0878).get()), nullptr);
  EXPECT_NE(dynamic_cast<TPivotTableRecord*>(make(0x080A).get()), nullptr);
  EXPECT_NE(dynamic_cast<TPivotCacheRecord*>(make(0x0881).get()), nullptr);
  EXPECT_NE(dynamic_cast<TRangeRecord*>(make(0x00E5).get()), nullptr);
  EXPECT_NE(dynamic_cast<TDimensionsRecord*>(make(0x0200).get()), nullptr);
  EXPECT_NE(dynamic_cast<TQSIRecord*>(make(0x01AD).get()), nullptr);
  EXPECT_NE(dynamic_cast<TPlsRecord*>(make(0x004D).get()), nullptr);
  EXPECT_NE(dynamic_cast<TUserSViewBeginRecord*>(make(0x01AA).get()), nullptr);
  EXPECT_NE(dynamic_cast<TAutoFilter12Record*>(make(0x087E).get()), nullptr);
  EXPECT_NE(dynamic_cast<TSortDataRecord*>(make(0x0895).get()), nullptr);
  EXPECT_NE(dynamic_cast<TCountryRecord*>(make(0x008C).get()), nullptr);
  EXPECT_NE(dynamic_cast<TFrtInfoRecord*>(make(0x0850).get()), nullptr);
}

TEST(CarriedRecordsTest, QueryIdentifiers) {
  for (int id :
       {0x00CD, 0x00DC, 0x01AD, 0x0802, 0x0803, 0x0804, 0x0805, 0x0806, 0x0807, 0x080A, 0x0864, 0x0895})
    EXPECT_TRUE(TQSIRecord::IsQuery(id)) << id;
  for (int id : {0x0808, 0x0865, 0x0881, 0x0801, 0}) EXPECT_FALSE(TQSIRecord::IsQuery(id)) << id;
}

TEST(CarriedRecordsTest, DimensionsAndUnits) {
  // Rows are 32-bit and low byte first, so 0x10, 0x27, 0, 0 reads as 0x2710, which is 10000. The
  // columns follow as 16-bit values at offsets 8 and 10.
  TDimensionsRecord d(0x0200, Bytes{1, 0, 0, 0, 0x10, 0x27, 0, 0, 2, 0, 5, 0, 0, 0});
  EXPECT_EQ(d.FirstRow(), 1);
  EXPECT_EQ(d.LastRow(), 10000);
  EXPECT_EQ(d.FirstCol(), 2);
  EXPECT_EQ(d.LastCol(), 5);
  EXPECT_EQ(testing::Written([](IDataStream& s) { TUnitsRecord::SaveRecord(s, 0); }),
            (Bytes{0x01, 0x10, 2, 0, 0, 0}));
}

TEST(FilterRecordsTest, FieldsTheReaderUses) {
  Bytes body(60);
  // Four 0xFF bytes at offset 40 mark the filter of the sheet itself; changing one of them to 0xFE
  // below is enough to make it a table filter. The GUID fills offsets 44 to 59, so byte 44 is the
  // low byte of D1 and byte 59 is D4[7].
  for (int i = 40; i < 44; ++i) body[static_cast<std::size_t>(i)] = 0xFF;
  TAutoFilter12Record sheet(0x087E, body);
  EXPECT_TRUE(sheet.Get_IsSheetAutoFilter());
  EXPECT_TRUE(SameGuid(sheet.Get_CustomView(), TGuid{}));
  body[40] = 0xFE;
  body[44] = 0x11;
  body[59] = 0x22;
  TAutoFilter12Record table(0x087E, body);
  EXPECT_FALSE(table.Get_IsSheetAutoFilter());
  EXPECT_EQ(table.Get_CustomView().D1, 0x11u);
  EXPECT_EQ(table.Get_CustomView().D4[7], 0x22);

  Bytes sortData(16);
  // spf is the three bits from bit 3 up: 0x18 is binary 11000 and gives 3. With 0x3F and 0xFF the
  // neighbouring bits are set as well, and the result must still stop at 7.
  sortData[12] = 0x18;
  EXPECT_EQ(TSortDataRecord(0x0895, sortData).spf(), 3);
  sortData[12] = 0x3F;
  sortData[13] = 0xFF;
  EXPECT_EQ(TSortDataRecord(0x0895, sortData).spf(), 7);

  EXPECT_EQ(testing::Written([](IDataStream& s) { TFilterModeRecord::SaveRecord(s); }),
            (Bytes{0x9B, 0, 0, 0}));
  EXPECT_EQ(TFilterModeRecord::StandardSize(), 4);
  EXPECT_EQ(testing::Written([](IDataStream& s) { TAutoFilterInfoRecord::SaveRecord(s, 3); }),
            (Bytes{0x9D, 0, 2, 0, 3, 0}));
}

}  // namespace
}  // namespace tabulon
