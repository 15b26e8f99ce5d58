// The packed cell: its bits, the record table behind its second word, and the per-cell save.
#include "engine/model/packed_cell.h"
#include "engine/model/cell_value_records.h"
#include "tests/engine/model/model_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace tabulon;
using modeltest::XlsErrorOf;

namespace {

TEST(PackedCell, BitsRoundTrip) {
  TCellRecordTable table;
  // 16383 is fourteen one-bits and 65535 is sixteen, so a column or format that spilled into its
  // neighbour would change the other value read back.
  const TCell c = TCell::Create(16383, 65535, std::make_unique<TNumberRecord>(0.29), table);
  EXPECT_EQ(c.Get_Col(), 16383);
  EXPECT_EQ(c.Get_XF(), 65535);
  EXPECT_FALSE(c.IsRK());
  EXPECT_EQ(c.ChangeXF(7).Get_Col(), 16383);
  EXPECT_EQ(c.ChangeCol(3).Get_XF(), 65535);
  // c is const, so the Change and Inc calls can only hand back changed cells. None of them adds a
  // record, which is why the count below is still 1.
  EXPECT_EQ(c.IncCol(-16383).Get_Col(), 0);
  EXPECT_EQ(table.Get_Count(), 1);
  // A cell does not release its record by going out of scope; the slot stays taken until FreeRec
  // is called with the table that holds it.
  c.FreeRec(table);
  EXPECT_EQ(table.Get_Count(), 0);
}

TEST(PackedCell, NullCell) {
  TCellRecordTable table;
  const TCell n = TCell::Create();
  EXPECT_TRUE(n.Get_IsEmpty());
  EXPECT_TRUE(n.Get_NullValue());
  EXPECT_FALSE(n.Get_HasValue());
  // An empty cell is neither a blank cell nor one with a record, and freeing or reading it is
  // allowed and does nothing.
  EXPECT_FALSE(n.Get_IsCell(table));
  EXPECT_FALSE(n.Get_IsBlank());
  n.FreeRec(table);
  EXPECT_TRUE(n.GetValue(table, nullptr, nullptr).IsEmpty());
  // The run sizes and run saves have nothing to write for it.
  EXPECT_EQ(n.TotalSizeFirst(table), 0);
  EXPECT_EQ(n.TotalSizeMid(table), 0);
  EXPECT_EQ(n.TotalSizeLast(table), 0);
  TSaveData sd;
  MemOle2 stream;
  n.SaveFirstMul(table, stream, sd, 0, 2);
  n.SaveMidMul(table, stream, sd);
  n.SaveLastMul(table, stream, sd);
  EXPECT_EQ(stream.Get_Size(), 0);
}

TEST(PackedCell, RKRecordIsFoldedInline) {
  TCellRecordTable table;
  const TCell c = TCell::Create(2, 1, std::make_unique<TRKRecord>(12.34), table);
  EXPECT_TRUE(c.IsRK());
  EXPECT_EQ(c.Get_AsCell(table), nullptr);
  // The record handed to Create is used up without taking a slot, because its value fits in the
  // cell itself.
  EXPECT_EQ(table.Get_Count(), 0);
  EXPECT_EQ(c.GetValue(table, nullptr, nullptr), TCellValue(12.34));
  // The two sizes differ by the 4-byte record header: 10 bytes of body and 4 of id and length make
  // 14.
  EXPECT_EQ(c.TotalSize(table), 14);
  EXPECT_EQ(c.TotalSizeNoHeaders(table), 10);
}

TEST(PackedCell, CloneCopiesRecordsIntoTheTargetTable) {
  TCellRecordTable a, b;
  const TCell c = TCell::Create(1, 2, std::make_unique<TNumberRecord>(0.29), a);
  // The source is read through a and the copy is stored in b, so each cell must afterwards be used
  // with its own table.
  const TCell copy = c.Clone(a, b, nullptr, 5, 9);
  EXPECT_EQ(copy.Get_Col(), 5);
  EXPECT_EQ(copy.Get_XF(), 9);
  EXPECT_NE(copy.Get_Record(b), c.Get_Record(a));
  EXPECT_EQ(copy.GetValue(b, nullptr, nullptr), TCellValue(0.29));
  EXPECT_EQ(b.Get_Count(), 1);
  // Freed slots are reused.
  c.FreeRec(a);
  // FreeRec leaves the second word of c as it was, so it can be compared here. A freed cell kept
  // around would now read the new record.
  const TCell again = TCell::Create(0, 0, std::make_unique<TNumberRecord>(1e301), a);
  EXPECT_EQ(again.Word2, c.Word2);
}

TEST(PackedCell, CanJoinNext) {
  const TCell n3 = TCell::CreateRK(3, 0, 2), n4 = TCell::CreateRK(4, 0, 2), n5 = TCell::CreateRK(5, 0, 2);
  EXPECT_TRUE(n3.CanJoinNext(n4, 255));
  EXPECT_FALSE(n3.CanJoinNext(n5, 255));
  // Cells join only when they are of the same kind, their columns are adjacent and the next column
  // is within the limit: column 4 is refused when the limit is 3. Blanks may differ in format, as
  // the last check shows.
  EXPECT_FALSE(n3.CanJoinNext(TCell::CreateBlank(4, 0), 255));
  EXPECT_FALSE(n3.CanJoinNext(n4, 3));
  EXPECT_TRUE(TCell::CreateBlank(3, 0).CanJoinNext(TCell::CreateBlank(4, 1), 255));
}

TEST(PackedCell, SaveBeyondTheFileGridRaises) {
  TCellRecordTable table;
  TSaveData sd;
  MemOle2 stream;
  std::u16string message;
  EXPECT_EQ(XlsErrorOf([&] { TCell::CreateRK(0, 0, 2).SaveToStream(table, stream, sd, 1, 65536); }, &message),
            49);
  // Rows count from 0 in the call and from 1 in the message, so row 65536 is reported as 65537.
  // Error 49 is for rows and 50 for columns, and both are raised before any byte is written.
  EXPECT_NE(message.find(u"65537"), std::u16string::npos);
  EXPECT_EQ(XlsErrorOf([&] { TCell::CreateRK(256, 0, 2).SaveToStream(table, stream, sd, 1, 0); }), 50);
  EXPECT_EQ(stream.Get_Size(), 0);
}

TEST(BaseRowColRecord, IncRefKeepsTheSumAndRaises) {
  std::int32_t v = 250;
  // The sum is stored before it is checked: 250 + 10 leaves 260 in v although the call raises.
  // Callers cannot count on the old value after an error.
  EXPECT_EQ(XlsErrorOf([&] { TBaseRowColRecord::IncRef(v, 10, 255, XlsErr{50}); }), 50);
  EXPECT_EQ(v, 260);
  v = 5;
  TBaseRowColRecord::IncRef(v, -5, 255, XlsErr{50});
  EXPECT_EQ(v, 0);
}

TEST(PackedCell, ATableGrownPastItsHeapBlockKeepsEveryRecord) {
  // Past a megabyte of slots the table moves to a mapping of its own and grows there by moving
  // pages: every record must still be where its cell says, freed slots reused, none lost.
  constexpr std::int32_t kCells = (1 << 20) / 8 * 2 + 5;
  TCellRecordTable table;
  std::vector<TCell> cells;
  cells.reserve(kCells);
  // The count is 131072 * 2 + 5 = 262149. Adding 0.5 to the index gives each record its own value,
  // so a record found under the wrong cell is noticed.
  for (std::int32_t i = 0; i < kCells; ++i)
    cells.push_back(TCell::Create(i % 256, 0, std::make_unique<TNumberRecord>(i + 0.5), table));
  EXPECT_EQ(table.Get_Count(), kCells);
#if defined(__SANITIZE_ADDRESS__)
  // The leak checker must see the records through the table's mapping.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
  for (std::int32_t i = 0; i < kCells; i += 1000) cells[i].FreeRec(table);
  const TCell again = TCell::Create(0, 0, std::make_unique<TNumberRecord>(-1.0), table);
  EXPECT_EQ(again.GetValue(table, nullptr, nullptr), TCellValue(-1.0));
  // Every thousandth cell was freed, 263 of them with the division rounded up, and one was added:
  // 262149 - 263 + 1 = 261887.
  EXPECT_EQ(table.Get_Count(), kCells - (kCells + 999) / 1000 + 1);
  // Multiples of 1000 are skipped because they were freed and one of their slots may now hold
  // -1.0. A step of 997 lands on changing offsets between the freed cells.
  for (std::int32_t i = 1; i < kCells; i += 997)
    if (i % 1000 != 0) {
      EXPECT_EQ(cells[i].GetValue(table, nullptr, nullptr), TCellValue(i + 0.5));
    }
}

}  // namespace
