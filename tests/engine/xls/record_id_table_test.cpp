// The loader's identifier table against the record list it was written from, and the routing the
// table gives each kind of row.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "engine/xls/record_id_table.h"
#include "tests/engine/xls/xls_test_support.h"

namespace tabulon {
namespace {

using namespace xlstest;

// The totals are fixed numbers, so adding or removing an identifier means updating them here too.
// There are fewer rows than identifiers because one row can list several.
TEST(XlsRecordIdTable, HoldsEveryListedRecordOnce) {
  const auto rows = TXlsRecordIdTable::Rows();
  std::size_t ids = 0;
  std::size_t refused = 0;
  // A multiset keeps repeats, which a set would silently merge, and so lets the count below reveal
  // an identifier listed twice.
  std::multiset<std::uint16_t> all;
  for (const TXlsRecordIdRow& row : rows) {
    ids += row.Ids.size();
    if (std::string(row.How) == "Refused") refused += row.Ids.size();
    all.insert(row.Ids.begin(), row.Ids.end());
  }
  EXPECT_EQ(rows.size(), 153u);
  EXPECT_EQ(ids, 195u);
  EXPECT_EQ(refused, 1u);
  EXPECT_EQ(TXlsRecordIdTable::ValueIds().size(), 33u);
  EXPECT_EQ(TXlsRecordIdTable::DroppedIds().size(), 7u);
  EXPECT_EQ(TXlsRecordIdTable::ChartIds().size(), 52u);

  // Value and dropped identifiers join those of the rows, so one that appears in two of the three
  // lists is caught as well. The chart identifiers are left out of this check; only their number
  // is tested.
  for (std::uint16_t id : TXlsRecordIdTable::ValueIds()) all.insert(id);
  for (std::uint16_t id : TXlsRecordIdTable::DroppedIds()) all.insert(id);
  for (std::uint16_t id : all) EXPECT_EQ(all.count(id), 1u) << "0x" << Hex4(id) << " listed twice";
  // BOF is deliberately not listed: inside a section it is kept as an opaque record.
  EXPECT_EQ(all.count(0x0809), 0u);
}

// Reads one record with the given in-globals flag and reports what the dispatcher got.
std::string Route(std::uint16_t id, const Bytes& body, bool inGlobals) {
  TLoaderFixture f(TStreamBuilder().Add(id, body).Get());
  TRCX rcx;
  // Globals are read with a null TRCX and sheets with a default one, so the pointer and the flag
  // agree.
  const int error = XlsErrorOf([&] { f.Loader.LoadRecord(inGlobals ? nullptr : &rcx, inGlobals); });
  if (error != -1) return "error " + std::to_string(error);
  std::string calls;
  for (const std::string& c : f.Dispatcher->Calls) calls += (calls.empty() ? "" : "; ") + c;
  return calls;
}

// An expected string gives the call's prefix, the identifier in hex and, for records, the form
// they arrived in. The prefix tells the destination: the unknown 0x0870 is reported as BW in the
// globals and as BS in a sheet. Several identifiers appear with both flags to show that the place
// decides.
TEST(XlsRecordLoader, SendsEachKindOfRecordWhereTheTableSays) {
  struct Case {
    const char* what;
    std::uint16_t id;
    Bytes body;
    bool inGlobals;
    std::string expected;
  } cases[] = {
      {"WINDOW1 in the globals", 0x003D, Zeros(18), true, "W:003D typed"},
      {"WINDOW1 in a sheet", 0x003D, Zeros(18), false, "S:003D typed"},
      {"PRECISION as a value", 0x000E, {1, 0}, true, "VW:000E"},
      {"LEFTMARGIN as a value", 0x0026, Zeros(8), false, "VS:0026"},
      {"TEMPLATE marks the workbook", 0x0060, {}, true, "VW:0060"},
      {"XCT kept raw", 0x0059, {2, 0, 0, 0}, true, "W:0059 raw"},
      {"CRN kept raw", 0x005A, {0, 0, 0, 0, 0}, true, "W:005A raw"},
      {"an unknown chart id kept as a raw chart record", 0x1070, {1, 2}, false, "BS:1070 chart raw"},
      {"an unknown id kept as a raw record", 0x0870, {1, 2}, false, "BS:0870 raw"},
      {"an unknown id in the globals", 0x0870, {1, 2}, true, "BW:0870 raw"},
      {"a BOF inside a sheet kept as it is", 0x0809, {0, 6, 0x10, 0}, false, "BS:0809 raw"},
      {"CONTINUEBIGNAME standing first builds BIGNAME", 0x043C, {7}, false, "S:043C typed"},
      {"a drawing group kept raw", 0x00EB, {1, 2, 3}, true, "W:00EB raw"},
      {"a chart-model record in a sheet kept raw", 0x1065, {1, 0}, false, "S:1065 chart raw"},
      {"CONTINUE standing alone", 0x003C, {1}, false, "error 4"},
      // Some writers leave out the drawing record before an object: the object opens the run.
      {"OBJ standing alone", 0x005D, {1}, false, "DRAW:005D"},
      {"TXO standing alone", 0x01B6, {1}, false, "DRAW:01B6"},
      {"OBJPROTECT in the globals", 0x0063, {1, 0}, true, "W:0063 typed"},
      {"OBJPROTECT in a sheet", 0x0063, {1, 0}, false, "S:0063 typed"},
  };
  for (const Case& c : cases) EXPECT_EQ(Route(c.id, c.body, c.inGlobals), c.expected) << c.what;
}

TEST(XlsRecordLoader, BuildsTheNamedClassForCarriedRecords) {
  // Three records are read in two calls. The first 0x043C has nothing before it and becomes a
  // record itself; the second follows 0x0418 and is taken in along with it.
  TLoaderFixture f(TStreamBuilder().Add(0x043C, {7}).Add(0x0418, {1, 2}).Add(0x043C, {3}).Get());
  f.Loader.LoadRecord(nullptr, false);
  f.Loader.LoadRecord(nullptr, false);
  ASSERT_EQ(f.Dispatcher->Records.size(), 2u);
  // Normally CONTINUEBIGNAME is a continuation of the BIGNAME before it.
  auto* first = dynamic_cast<TBigNameRecord*>(f.Dispatcher->Records[0].get());
  auto* second = dynamic_cast<TBigNameRecord*>(f.Dispatcher->Records[1].get());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The class is the BIGNAME one, but the record keeps the identifier it was read with.
  EXPECT_EQ(first->Id, 0x043C);
  EXPECT_EQ(second->Id, 0x0418);
  ASSERT_NE(second->Continue, nullptr);
  EXPECT_EQ(second->Continue->Id, 0x043C);
  EXPECT_EQ(second->Continue->Data, Bytes{3});
}

TEST(XlsRecordLoader, ChartSubstreamRecordsComeBackUndispatched) {
  TLoaderFixture f(TStreamBuilder().Add(0x1003, Zeros(12)).Add(0x0870, {1}).Add(0x1070, {2}).Get());
  // One expected form per record, in stream order: a known chart identifier, an unknown one, and
  // an unknown one that is still treated as a chart record.
  for (const char* expected : {"typed", "raw", "chart raw"}) {
    std::unique_ptr<TBaseRecord> record = f.Loader.LoadChartRecord(nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(KindOf(*record), expected);
  }
  // LoadChartRecord hands each record to its caller, so the dispatcher must not have seen any of
  // the three.
  EXPECT_TRUE(f.Dispatcher->Calls.empty());
}

}  // namespace
}  // namespace tabulon
