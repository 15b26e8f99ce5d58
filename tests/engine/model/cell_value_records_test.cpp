// RK numbers, the bytes of the single-cell records and the split of MULRK / MULBLANK records.
#include <bit>
#include <cmath>
#include <limits>

#include "engine/model/cell_value_records.h"
#include "engine/model/packed_cell.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;

namespace {

// rk is compared only where hasForm is true; the other rows carry 0 as a filler.
struct RKCase {
  double value;
  bool hasForm;
  std::uint32_t rk;
};

// Bit 0 of an RK means divided by 100 and bit 1 means integer; the other 30 bits hold the integer
// or the top of the double. 524288 is a power of two and fits the double form, but 524289 needs
// one mantissa bit too many and becomes 524289 * 4 + 2 = 0x00200006. 536870911 is the largest
// integer that fits; 536870913 fits neither form.
TEST(RKRecord, EncodeTable) {
  const RKCase cases[] = {
      {0.0, true, 0},
      {-0.0, true, 0},
      {1.0, true, 0x3FF00000},
      {-1.0, true, 0xBFF00000},
      {524288.0, true, 0x41200000},
      {524289.0, true, 0x00200006},
      {536870911.0, true, 0x7FFFFFFE},
      {536870912.0, true, 0x41C00000},
      {536870913.0, false, 0},
      {12.34, true, 0x40934801},
      {-12.34, true, 0xC0934801},
      {0.1, true, 0x40240001},
      {0.5, true, 0x3FE00000},
      {1.5, true, 0x3FF80000},
      // 0.29 x 100 is not 29 in binary floating point, and 0.29 itself has low mantissa bits.
      {0.29, false, 0},
      {1234567.89, false, 0},
      {1e301, false, 0},
      {5e298, false, 0},
      {std::numeric_limits<double>::infinity(), false, 0},
      {-std::numeric_limits<double>::infinity(), false, 0},
      {std::numeric_limits<double>::quiet_NaN(), false, 0},
  };
  for (const RKCase& c : cases) {
    SCOPED_TRACE(c.value);
    // Starts at a value no case expects, so the zero cases pass only if EncodeRK really writes its
    // result.
    std::int32_t rk = 12345;
    ASSERT_EQ(TRKRecord::EncodeRK(rk, c.value), c.hasForm);
    if (!c.hasForm) continue;
    EXPECT_EQ(static_cast<std::uint32_t>(rk), c.rk);
    const double back = TRKRecord::GetValue(rk);
    // Compared exactly, as an RK must give back the very same double. Since -0.0 equals 0.0 here,
    // the sign needs the separate check below.
    EXPECT_EQ(back, c.value);
    EXPECT_FALSE(std::signbit(back) && back == 0);  // -0 reads back as +0
  }
}

TEST(RKRecord, DecodeForms) {
  // Integer form with and without the /100 flag; float form divided by 100.
  EXPECT_EQ(TRKRecord::GetValue(static_cast<std::int32_t>(0x00200006)), 524289.0);
  // A negative integer: its sign has to survive when the two flag bits are shifted out.
  EXPECT_EQ(TRKRecord::GetValue(-1 * 4 + 2), -1.0);
  // Both flags set: the integer 1234 divided by 100.
  EXPECT_EQ(TRKRecord::GetValue(1234 * 4 + 3), 12.34);
  EXPECT_EQ(TRKRecord::GetValue(0x40934801), 1234.0 / 100);
  // The constructor throws for a value for which EncodeRK would return false.
  EXPECT_THROW(TRKRecord(0.29), ETabulonException);
  EXPECT_EQ(TRKRecord(12.34).RK, 0x40934801);
}

// A cell knows its column but not its row, so the row is passed in for saving. A saveXF of -1
// writes 0 in the XF field instead of the cell's format.
Bytes CellBytes(const TCell& cell, TCellRecordTable& table, std::int32_t row, std::int32_t saveXF = 1) {
  TSaveData sd;
  return Capture([&](IDataStream& s) { cell.SaveToStream(table, s, sd, saveXF, row); });
}

TEST(CellValueRecords, ExactBytes) {
  TCellRecordTable table;
  // NUMBER 0.29 at row 1, column 3, XF 0 (the file's 15).
  const Bytes number = CellBytes(TCell::Create(3, 0, std::make_unique<TNumberRecord>(0.29), table), table, 1);
  // Record id 0x0203, body length 14, row, column and XF, each as two bytes with the low byte
  // first; the eight bytes of the double follow in the same order.
  Bytes expected = {0x03, 0x02, 0x0E, 0x00, 0x01, 0x00, 0x03, 0x00, 0x0F, 0x00};
  const auto bits = std::bit_cast<std::uint64_t>(0.29);
  for (int i = 0; i < 8; ++i) expected.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  EXPECT_EQ(number, expected);

  // RK 1.0 inline at row 5, column 2; with the chart rows' XF mode the XF field is 0.
  const TCell rk = TCell::Create(2, 0, std::make_unique<TRKRecord>(1.0), table);
  EXPECT_EQ(CellBytes(rk, table, 5),
            (Bytes{0x7E, 0x02, 0x0A, 0x00, 0x05, 0x00, 0x02, 0x00, 0x0F, 0x00, 0x00, 0x00, 0xF0, 0x3F}));
  EXPECT_EQ(CellBytes(rk, table, 5, -1),
            (Bytes{0x7E, 0x02, 0x0A, 0x00, 0x05, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}));

  // The value byte comes before the flag that tells errors from Booleans: error 7 ends in 07 01,
  // while true ends in 01 00.
  const TCell err = TCell::Create(0, 0, TBoolErrRecord::CreateError(7), table);
  EXPECT_EQ(CellBytes(err, table, 0), (Bytes{0x05, 0x02, 0x08, 0x00, 0, 0, 0, 0, 0x0F, 0x00, 0x07, 0x01}));
  const TCell boolean = TCell::Create(1, 0, std::make_unique<TBoolErrRecord>(true), table);
  EXPECT_EQ(CellBytes(boolean, table, 0),
            (Bytes{0x05, 0x02, 0x08, 0x00, 0, 0, 1, 0, 0x0F, 0x00, 0x01, 0x00}));

  EXPECT_EQ(CellBytes(TCell::CreateBlank(4, 0), table, 2),
            (Bytes{0x01, 0x02, 0x06, 0x00, 2, 0, 4, 0, 0x0F, 0x00}));
}

TEST(CellValueRecords, Values) {
  TCellValueKind kind;
  std::uint8_t error;
  // A value byte of 2 still reads as true, and the unknown error code 99 reads as #N/A.
  EXPECT_EQ(TBoolErrRecord(2, 0).GetValue(nullptr, nullptr), TCellValue(true));
  EXPECT_EQ(TBoolErrRecord(99, 1).GetValue(nullptr, nullptr), TCellValue(TTbnFormulaErrorValue::ErrNA));
  // Errors, Booleans and blanks all give the number 0; only kind tells them apart, and error
  // receives the raw code.
  EXPECT_EQ(TBoolErrRecord(36, 1).GetNumericValue(kind, error), 0);
  EXPECT_EQ(kind, TCellValueKind::Error);
  EXPECT_EQ(error, 36);
  EXPECT_EQ(TBoolErrRecord(false).GetNumericValue(kind, error), 0);
  EXPECT_EQ(kind, TCellValueKind::Boolean);
  EXPECT_EQ(TBlankRecord::Instance()->GetNumericValue(kind, error), 0);
  EXPECT_EQ(kind, TCellValueKind::Empty);
  EXPECT_EQ(TNumberRecord(2.5).GetValue(nullptr, nullptr), TCellValue(2.5));
  // Copying the blank gives the shared instance back.
  auto copy = TBaseRecord::Clone(TBlankRecord::Instance(), nullptr);
  EXPECT_EQ(copy.get(), TBlankRecord::Instance());
  // The pointer is handed to ReleaseRec and not simply left to go out of scope, because it holds
  // the instance that blanks share.
  TBaseRecord::ReleaseRec(std::move(copy));
}

TEST(CellValueRecords, LoadedBodies) {
  // Loaded bodies start with row, column and XF, two bytes each; the value begins at byte 6.
  TxBaseRecord number(0x0203, {1, 0, 2, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F});
  EXPECT_EQ(TNumberRecord::Create(number)->Value, 1.5);
  TxBaseRecord rk(0x027E, {1, 0, 2, 0, 15, 0, 0x01, 0x48, 0x93, 0x40});
  EXPECT_EQ(TRKRecord::Create(rk)->RK, 0x40934801);
  // One byte short: the value is there but the error flag after it is missing, so loading must
  // throw.
  TxBaseRecord boolErr(0x0205, {1, 0, 2, 0, 15, 0, 42});
  EXPECT_THROW(TBoolErrRecord::Create(boolErr), rtl::Exception);
}

// Maps file XF 15 to 0, so the test can see that each cell's XF went through the map.
class TShiftXF : public IBiff8XFMap {
 public:
  std::int32_t GetCellXF2007(std::int32_t fileXF) const override { return fileXF - 15; }
};

TEST(MultipleValueRecords, MulBlankSplitsIntoSharedBlanks) {
  TShiftXF map;
  // Row 3, columns 4..6, file XFs 16, 17, 18.
  TMulBlankRecord rec(&map, {3, 0, 4, 0, 16, 0, 17, 0, 18, 0, 6, 0});
  std::vector<TCell> cells;
  EXPECT_EQ(rec.Get_Row(), 3);
  while (!rec.Eof()) cells.push_back(rec.ExtractOneRecord());
  ASSERT_EQ(cells.size(), 3u);
  TCellRecordTable table;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cells[i].Get_Col(), 4 + i);
    EXPECT_EQ(cells[i].Get_XF(), 1 + i);
    EXPECT_TRUE(cells[i].Get_IsBlank());
    EXPECT_EQ(cells[i].Get_Record(table), TBlankRecord::Instance());
  }
  // The three blanks took no entry in the record table.
  EXPECT_EQ(table.Get_Count(), 0);
}

TEST(MultipleValueRecords, MulRKSplitsIntoInlineNumbers) {
  // Row 0, columns 1..2: 1.0 and 12.34.
  TMulRKRecord rec(nullptr, {0, 0, 1, 0, 20, 0, 0, 0, 0xF0, 0x3F, 21, 0, 0x01, 0x48, 0x93, 0x40, 2, 0});
  ASSERT_FALSE(rec.Eof());
  const TCell a = rec.ExtractOneRecord();
  ASSERT_FALSE(rec.Eof());
  const TCell b = rec.ExtractOneRecord();
  EXPECT_TRUE(rec.Eof());
  TCellRecordTable table;
  EXPECT_TRUE(a.IsRK());
  EXPECT_EQ(a.Get_Col(), 1);
  EXPECT_EQ(a.Get_XF(), 20);
  EXPECT_EQ(a.GetValue(table, nullptr, nullptr), TCellValue(1.0));
  EXPECT_EQ(b.Get_Col(), 2);
  EXPECT_EQ(b.Get_XF(), 21);
  EXPECT_EQ(b.GetValue(table, nullptr, nullptr), TCellValue(12.34));
}

}  // namespace
