/*
 * Exercises an owning record list through a subclass whose hooks write to a log and a record type
 * that counts its live instances, so order, notifications and ownership can be checked side by
 * side. Records enter through Add, Insert, Set_Item, SetThis or CopyFrom, and the sorted flag
 * shows which of these leave the order in doubt. The log belongs to one list and is cleared before
 * a step that is measured alone, while the instance counter is shared by the tests and has to
 * return to zero between them. A plain list that keeps file order is checked last.
 */
#include "engine/records/base_record_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/records/mem_ole2.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/records/support/record_test_support.h"

namespace tabulon {
namespace {

using testing::Bytes;

// A leaked record leaves this too high and a record freed twice leaves it too low, so exact values
// prove ownership.
int gAlive = 0;

// A raw record ordered by its first body byte that counts the live instances.
class KeyRecord : public TxBaseRecord {
 public:
  explicit KeyRecord(std::uint8_t key) : TxBaseRecord(0x99, Bytes{key}) { ++gAlive; }
  ~KeyRecord() override { --gAlive; }
  // Building the clone through the counting constructor makes copies count as live instances too.
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override {
    return std::make_unique<KeyRecord>(Data[0]);
  }
  // The bytes are promoted to int before the subtraction, so the sign is right and cannot wrap: 3
  // against 5 gives -2. The cast is unchecked, so both sides must be KeyRecord.
  std::int32_t CompareTo(const TBaseRecord* other) const override {
    return Data[0] - static_cast<const KeyRecord*>(other)->Data[0];
  }
};

// Logs every hook call as "+key@index" / "-key@index" ("-nil@index" for an empty slot).
class LoggingList : public TBaseRecordList<KeyRecord> {
 public:
  LoggingList() : TBaseRecordList<KeyRecord>(TComparableComparer<KeyRecord>::Compare) {}
  void OnAdd(KeyRecord* rec, std::int32_t index) override {
    log.push_back("+" + Key(rec) + "@" + std::to_string(index));
  }
  void OnDelete(KeyRecord* rec, std::int32_t index) override {
    log.push_back("-" + Key(rec) + "@" + std::to_string(index));
  }
  static std::string Key(const KeyRecord* r) { return r == nullptr ? "nil" : std::to_string(r->Data[0]); }
  std::vector<std::string> log;
};

std::string Keys(const LoggingList& l) {
  std::string s;
  for (std::int32_t i = 0; i < l.Get_Count(); ++i) s += LoggingList::Key(l.Get_Item(i)) + " ";
  return s;
}

TEST(BaseRecordListTest, SortedFlagAndHooks) {
  LoggingList l;
  EXPECT_TRUE(l.Get_Sorted());
  l.Insert(0, std::make_unique<KeyRecord>(5));
  EXPECT_TRUE(l.Get_Sorted());  // Insert keeps the flag
  l.Add(std::make_unique<KeyRecord>(3));
  EXPECT_FALSE(l.Get_Sorted());
  l.Insert(1, std::make_unique<KeyRecord>(9));
  EXPECT_FALSE(l.Get_Sorted());
  l.Sort();
  EXPECT_TRUE(l.Get_Sorted());
  EXPECT_EQ(Keys(l), "3 5 9 ");
  // After sorting, index 1 holds key 5, hence "-5@1" in the log. Sort itself calls no hook, and
  // two of the three records stay alive.
  l.Delete(1);
  EXPECT_EQ(l.log, (std::vector<std::string>{"+5@0", "+3@1", "+9@1", "-5@1"}));
  EXPECT_EQ(gAlive, 2);
}

TEST(BaseRecordListTest, FindSortsFirstAndGivesTheInsertionPosition) {
  LoggingList l;
  KeyRecord probe(4);
  // Starting at -1 shows that Find sets the index even when it misses in an empty list.
  std::int32_t index = -1;
  EXPECT_FALSE(l.Find(&probe, index));
  EXPECT_EQ(index, 0);
  for (std::uint8_t k : {7, 2, 4}) l.Add(std::make_unique<KeyRecord>(k));
  EXPECT_TRUE(l.Find(&probe, index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Keys(l), "2 4 7 ");
  KeyRecord big(200), small(0);
  // A miss gives the place where the key would go: 200 belongs after the three records, at 3, and
  // 0 before them, at 0.
  EXPECT_FALSE(l.Find(&big, index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(l.Find(&small, index));
  EXPECT_EQ(index, 0);
}

TEST(BaseRecordListTest, SetThisNilRecordAndClear) {
  {
    LoggingList l;
    l.Add(std::make_unique<KeyRecord>(1));
    l.Add(std::make_unique<KeyRecord>(2));
    l.Add(std::make_unique<KeyRecord>(3));
    l.Sort();
    l.log.clear();
    l.SetThis(0, nullptr);  // OnDelete for the old record, no OnAdd, and the old one is freed
    EXPECT_EQ(gAlive, 2);
    EXPECT_FALSE(l.Get_Sorted());
    // The slot is empty by now, so only the add hook runs; the occupied slot 2 below logs a delete
    // and then an add.
    l.Set_Item(0, std::make_unique<KeyRecord>(8));
    l.SetThis(2, std::make_unique<KeyRecord>(6));
    EXPECT_EQ(l.log, (std::vector<std::string>{"-1@0", "+8@0", "-3@2", "+6@2"}));
    EXPECT_EQ(gAlive, 3);

    // Storing the record the slot already holds changes nothing and frees nothing.
    l.log.clear();
    // For a moment two owners hold the same record. SetThis has to recognise the address and give
    // up the incoming ownership, or the record in the slot would be freed.
    l.SetThis(1, std::unique_ptr<KeyRecord>(l.Get_Item(1)));
    EXPECT_TRUE(l.log.empty());
    EXPECT_EQ(l.Get_Item(1)->Data[0], 2);

    // Ownership passes to the caller without a delete hook, and the slot stays in place as null.
    std::unique_ptr<KeyRecord> taken = l.NilRecord(1);
    EXPECT_EQ(taken->Data[0], 2);
    EXPECT_EQ(l.Get_Item(1), nullptr);
    EXPECT_TRUE(l.log.empty());
    // Two records remain, each with a 4-byte header and a 1-byte body.
    EXPECT_EQ(l.Get_TotalSize(), 2 * 5);  // the empty slot is skipped
    EXPECT_EQ(l.Get_TotalSizeNoHeaders(), 2);
    MemOle2 out;
    TSaveData sd;
    l.SaveToStream(out, sd, 0);
    EXPECT_EQ(out.GetBytes(), (Bytes{0x99, 0, 1, 0, 8, 0x99, 0, 1, 0, 6}));

    // Clearing runs from the last slot to the first and calls the hook for the empty slot too, so
    // an OnDelete override must accept null.
    l.Clear();
    EXPECT_EQ(l.log, (std::vector<std::string>{"-6@2", "-nil@1", "-8@0"}));
    EXPECT_EQ(l.Get_Count(), 0);
    EXPECT_EQ(gAlive, 1);  // only the record handed out
  }
  EXPECT_EQ(gAlive, 0);
  EXPECT_THROW(LoggingList().Get_Item(0), rtl::EArgumentOutOfRangeException);
}

TEST(BaseRecordListTest, CopyFrom) {
  LoggingList source;
  source.Add(std::make_unique<KeyRecord>(1));
  source.Add(std::make_unique<KeyRecord>(2));
  LoggingList target;
  target.CopyFrom(&source, nullptr);
  EXPECT_EQ(Keys(target), "1 2 ");
  EXPECT_NE(target.Get_Item(0), source.Get_Item(0));
  EXPECT_EQ(target.log, (std::vector<std::string>{"+1@0", "+2@1"}));
  EXPECT_TRUE(target.Get_Sorted());  // appended directly, the flag untouched
  target.CopyFrom(nullptr, nullptr);
  EXPECT_EQ(target.Get_Count(), 2);
  try {
    // Copying a list onto itself is refused before anything is appended, so the count stays at 2.
    target.CopyFrom(&target, nullptr);
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.Message(), u"Tabulon: Internal Error");
  }
  EXPECT_EQ(target.Get_Count(), 2);
}

TEST(MiscRecordListTest, KeepsFileOrderAndSumsSizes) {
  TMiscRecordList l;
  l.Add(std::make_unique<TxBaseRecord>(0x20, Bytes{1, 2, 3}));
  // The id 0x10 comes after 0x20 and stays there when saved. An empty body still costs its 4-byte
  // header.
  l.Add(std::make_unique<TxBaseRecord>(0x10, Bytes{}));
  EXPECT_EQ(l.Get_TotalSize(), 7 + 4);
  MemOle2 out;
  TSaveData sd;
  l.SaveToStream(out, sd, 0);
  EXPECT_EQ(out.GetBytes(), (Bytes{0x20, 0, 3, 0, 1, 2, 3, 0x10, 0, 0, 0}));
}

}  // namespace
}  // namespace tabulon
