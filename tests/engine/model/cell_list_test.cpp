// The sheet cell store: values and formats, reading, loading, row settings, the cell area save
// and the used range.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/core/cell_range.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/shared_string_table.h"
#include "engine/records/page_setup_records.h"
#include "tests/engine/model/cell_store_fixture.h"

using namespace tabulon;
using namespace modeltest;

namespace {

// ---- values and formats

TEST(CellListValues, EmptyValueRemovesOrLeavesABlankByFormat) {
  // Each case stores 4.0, gives the row its format if there is one, then writes an empty value
  // with xf. expectedXF is the format a read reports afterwards; -1 there means that no cell is
  // left to carry one.
  struct Case {
    std::int32_t rowXF;  // -1: the row is not formatted
    std::int32_t colXF;  // -1: the column has no format
    std::int32_t xf;
    bool cellStays;
    std::int32_t expectedXF;
  };
  const Case cases[] = {
      {-1, -1, -1, false, -1},  // plain sheet: the cell goes
      {-1, -1, 5, true, 5},     // another format: a blank keeps it
      {7, -1, 7, false, -1},    // the row's own format: nothing to keep
      {7, 9, 9, true, 9},       // a row format wins over the column's, so 9 differs
      {-1, 9, 9, false, -1},    // the column's own format
  };
  for (const Case& c : cases) {
    TStoreFixture f;
    if (c.colXF >= 0) f.columns.SetColFormat(2, 2, c.colXF);
    f.store.SetValue(1, 2, TCellValue(4.0), -1);
    // The row gets its format only after the number is in place, so the cell was made without it.
    // In the case {7, 9, 9} the cell first takes 9 from the column, and the empty write then
    // compares 9 with the row's 7 and keeps a blank.
    if (c.rowXF >= 0) f.store.Cells(1).Get_RowRecord()->Set_XF(c.rowXF);
    f.store.SetValue(1, 2, TCellValue(), c.xf);
    std::int32_t xf = 0;
    const TCellValue v = f.Value(1, 2, &xf);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(xf, c.expectedXF) << c.rowXF << " " << c.colXF << " " << c.xf;
    EXPECT_EQ(f.store.GetCell(1, 2).Get_IsBlank(), c.cellStays);
    // Removing the only cell of a row must not take the row record with it.
    EXPECT_TRUE(f.store.HasRow(1));
  }
}

TEST(CellListValues, NewCellTakesTheRowFormatBeforeTheColumnFormat) {
  TStoreFixture f;
  // Columns 0 to 10 have format 9. Row 4 has its own format 7, so its new cell takes 7; row 5 has
  // none, so the search goes on to the column and gives 9.
  f.columns.SetColFormat(0, 10, 9);
  f.store.AddRow(4);
  f.store.Cells(4).Get_RowRecord()->Set_XF(7);
  f.store.SetValue(4, 3, 2.0, -1);
  f.store.SetValue(5, 3, 2.0, -1);
  EXPECT_EQ(f.store.GetXFFormat(4, 3, -1), 7);
  EXPECT_EQ(f.store.GetXFFormat(5, 3, -1), 9);
  // An existing cell keeps its own format when none is given.
  f.store.SetValue(5, 3, TCellValue(true), -1);
  f.store.SetValue(5, 3, 8.0, -1);
  EXPECT_EQ(f.store.GetXFFormat(5, 3, -1), 9);
}

TEST(CellListValues, EmptyCellLeavesADefaultRowRecord) {
  TStoreFixture f;
  f.store.SetValue(6, 1, TCellValue(), -1);
  // TCell::Create() is the value that stands for no cell. The write of nothing still made the row:
  // its record has the default height 255, and the count is the last row plus one, 6 + 1 = 7.
  EXPECT_EQ(f.store.GetCell(6, 1), TCell::Create());
  EXPECT_EQ(f.store.RowHeight(6, false), 255);
  EXPECT_EQ(f.store.Get_Count(), 7);
}

TEST(CellListValues, NumbersAreInlineWhenTheyHaveAnRKForm) {
  struct Case {
    double number;
    bool inline_;
  };
  // An RK value has 30 bits for either a signed integer or the top of a double, with an optional
  // division by 100. So 1.5 fits as a double, 0.1 as 10 / 100 and -12345678 as an integer, while
  // 1/3 and 1e300 fit in none of these forms and need a number record.
  const Case cases[] = {{1.5, true}, {0.1, true}, {1.0 / 3, false}, {-12345678.0, true}, {1e300, false}};
  for (const Case& c : cases) {
    TStoreFixture f;
    f.store.SetValue(0, 0, TCellValue(c.number), -1);
    const TCell cell = f.store.GetCell(0, 0);
    EXPECT_EQ(cell.IsRK(), c.inline_) << c.number;
    if (!c.inline_) {
      EXPECT_NE(dynamic_cast<TNumberRecord*>(cell.Get_Record(f.store.Get_Records())), nullptr);
    }
    // The comparison is exact on purpose: an inline form may be chosen only if it gives back the
    // very same double, as 10 / 100 does for 0.1.
    EXPECT_EQ(f.Value(0, 0).AsNumber(), c.number);
  }
}

TEST(CellListValues, EveryKindReadsBack) {
  TStoreFixture f;
  f.store.SetValue(0, 0, TCellValue(true), -1);
  f.store.SetValue(0, 1, TCellValue(TTbnFormulaErrorValue::ErrDiv0), -1);
  f.store.SetValue(0, 2, std::u16string(u"text"), 4);
  f.store.SetValue(0, 3, TCellValue::CreateDateTime(45000.25), -1);
  EXPECT_TRUE(f.Value(0, 0).AsBoolean());
  EXPECT_EQ(f.Value(0, 1).AsError(), TTbnFormulaErrorValue::ErrDiv0);
  std::int32_t xf = 0;
  EXPECT_EQ(f.Value(0, 2, &xf).AsPlainString(), u"text");
  EXPECT_EQ(xf, 4);
  // A date keeps only its serial number.
  EXPECT_TRUE(f.Value(0, 3).IsNumber());
  EXPECT_EQ(f.Value(0, 3).AsNumber(), 45000.25);
  // With the 1904 date system the serial number is shifted by 1462 days when the date is stored,
  // so 45000 becomes 43538. The setting changes here after the first date was written and read, so
  // that one is not affected.
  f.globals.Date1904 = true;
  f.store.SetValue(0, 4, TCellValue::CreateDateTime(45000), -1);
  EXPECT_EQ(f.Value(0, 4).AsNumber(), 45000 - 1462);
}

TEST(CellListValues, EmptyTextIsStoredOnlyWhenTheWorkbookAllowsIt) {
  TStoreFixture f;
  // With the setting off, empty text acts like an empty value: without a format no cell is made,
  // and with format 3 a blank is left to keep it.
  f.store.SetValue(0, 0, std::u16string(), -1);
  f.store.SetValue(0, 1, std::u16string(), 3);
  EXPECT_EQ(f.store.GetCell(0, 0), TCell::Create());
  EXPECT_TRUE(f.store.GetCell(0, 1).Get_IsBlank());
  f.workbook.allowEmpty = true;
  f.store.SetValue(0, 0, std::u16string(), -1);
  // The same call as the first one now makes a real text cell, because the setting is looked up at
  // the time of the write.
  EXPECT_NE(f.store.GetCell(0, 0).Get_AsLabel(f.store.Get_Records()), nullptr);
  EXPECT_TRUE(f.Value(0, 0).IsString());
}

TEST(CellListValues, TextCellsHoldOneReferenceOnTheirEntry) {
  TStoreFixture f;
  f.store.SetValue(0, 0, std::u16string(u"a"), -1);
  f.store.SetValue(1, 0, std::u16string(u"a"), -1);
  // The entry is fetched once and looked at after each write, even when its count has come down to
  // 0, so the string table must keep an entry that no cell uses any more.
  TSSTEntry* entry = f.store.GetCell(0, 0).Get_AsLabel(f.store.Get_Records());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Refs, 2);
  // Writing the same text over itself gives up one reference and takes one, so the count stays at
  // 2. A count that moved here would drift with each repeated write.
  f.store.SetValue(0, 0, std::u16string(u"a"), -1);
  EXPECT_EQ(entry->Refs, 2);
  f.store.SetValue(0, 0, 5.0, -1);
  EXPECT_EQ(entry->Refs, 1);
  f.store.ClearCell(1, 0);
  EXPECT_EQ(entry->Refs, 0);
}

TEST(CellListValues, FormulasGoThroughTheFormulaLayer) {
  TStoreFixture f(true);
  f.store.SetValue(2, 2, TCellValue(7.0), -1, std::make_unique<TParsedTokenList>());
  // The fake makes a record without a result when it is given tokens, and the 7.0 passed along
  // with them is not put in its place, so the cell reads as empty.
  EXPECT_TRUE(f.Value(2, 2).IsEmpty());
  EXPECT_EQ(f.formulas->cache.registered.size(), 1u);
  EXPECT_NE(f.store.GetFormulaTokens(2, 2), nullptr);
  EXPECT_EQ(f.store.GetFormulaTokens(2, 3), nullptr);
  // A row past the last entry gives null for its formula instead of the row error, both here and
  // for the tokens below.
  EXPECT_EQ(f.store.GetFormulaTokens(900, 0), nullptr);
  EXPECT_EQ(f.store.GetTokens(nullptr, 900, 0), nullptr);
  // A number written over a formula has to take the formula out of the cache and destroy its
  // record; the empty cache and the live count of 0 check the two separately.
  f.store.SetValue(2, 2, 1.0, -1);
  EXPECT_TRUE(f.formulas->cache.registered.empty());
  EXPECT_EQ(f.formulas->alive, 0);

  // Without the formula layer a formula is refused and the cell stays as it was.
  TStoreFixture g;
  g.store.SetValue(0, 0, 3.0, -1);
  TFormula formula;
  formula.Text = u"=1+1";
  EXPECT_THROW(g.store.SetValue(0, 0, TCellValue(formula), -1), ETabulonException);
  EXPECT_EQ(g.Value(0, 0).AsNumber(), 3.0);
}

TEST(CellListValues, SetFormat) {
  TStoreFixture f;
  f.store.SetValue(0, 0, 1.0, 6);
  // A negative format on an existing cell becomes format 0, and the value stays.
  f.store.SetFormat(0, 0, -3);
  EXPECT_EQ(f.store.GetXFFormat(0, 0, -1), 0);
  EXPECT_EQ(f.Value(0, 0).AsNumber(), 1.0);
  // On a cell that does not exist a negative format does nothing: no row is added, so the count is
  // still 1. A valid format, as in the next write, has to make a blank to hold it.
  f.store.SetFormat(3, 3, -3);
  EXPECT_EQ(f.store.Get_Count(), 1);
  f.store.SetFormat(3, 3, 8);
  EXPECT_TRUE(f.store.GetCell(3, 3).Get_IsBlank());
  EXPECT_EQ(f.store.GetXFFormat(3, 3, -1), 8);
}

TEST(CellListValues, RowsAndColumnsOutsideTheGridAreRefused) {
  TStoreFixture f;
  std::u16string message;
  EXPECT_EQ(XlsErrorOf([&] { f.Value(2000000, 0); }, &message), 37);
  EXPECT_EQ(message, u"Invalid Row (2000000)");
  // Columns run from 0 to 16383, so 16384 is the first one refused. Rows give error 37 and columns
  // 38, and the message carries the number that was passed.
  EXPECT_EQ(XlsErrorOf([&] { f.store.SetValue(0, 16384, 1.0, -1); }, &message), 38);
  EXPECT_EQ(message, u"Invalid Column (16384)");
  EXPECT_EQ(XlsErrorOf([&] { f.store.SetValue(-1, 0, 1.0, -1); }), 37);
  EXPECT_EQ(XlsErrorOf([&] { f.store.SetFormat(0, -1, 1); }), 38);
  // The position is checked before rows are added, so the refused writes leave the store empty.
  EXPECT_EQ(f.store.Get_Count(), 0);
  // A row past the last entry reads as empty.
  std::int32_t xf = 0;
  EXPECT_TRUE(f.Value(500, 3, &xf).IsEmpty());
  EXPECT_EQ(xf, -1);
  // By position: one past the row's cells is error 38 with the column given.
  f.store.SetValue(0, 4, 1.0, -1);
  TCellValue v;
  // The third argument is a position in the row's list of cells. Position 0 finds the cell of
  // column 4 although 99 is passed as the column; 99 shows up only in the message of the failing
  // call below.
  f.store.GetValue(0, 99, 0, v, xf, nullptr);
  EXPECT_EQ(v.AsNumber(), 1.0);
  EXPECT_EQ(XlsErrorOf([&] { f.store.GetValue(0, 99, 1, v, xf, nullptr); }, &message), 38);
  EXPECT_EQ(message, u"Invalid Column (99)");
}

TEST(CellListValues, ColCountAndClear) {
  TStoreFixture f(true);
  EXPECT_EQ(f.store.Get_ColCount(), 0);
  f.store.SetValue(0, 3, 1.0, -1);
  f.store.SetValue(9, 12, 1.0, -1);
  f.store.SetValue(4, 0, TCellValue(), -1, std::make_unique<TParsedTokenList>());
  // The count comes from the widest row, here row 9 with its cell in column 12, so it is 12 + 1 =
  // 13 whatever the later or shorter rows hold.
  EXPECT_EQ(f.store.Get_ColCount(), 13);
  // Clear must also release the formula in row 4, from the cache as well as from memory, and leave
  // a store that takes new values, as the last write shows.
  f.store.Clear();
  EXPECT_EQ(f.store.Get_Count(), 0);
  EXPECT_TRUE(f.formulas->cache.registered.empty());
  EXPECT_EQ(f.formulas->alive, 0);
  f.store.SetValue(1, 1, 2.0, -1);
  EXPECT_EQ(f.Value(1, 1).AsNumber(), 2.0);
}

// ---- loading

TEST(CellListLoad, RowsBetweenLoadedCellsHaveNoRowRecord) {
  TStoreFixture f;
  // The RK value 0x3FF00000 is the upper half of the double 1.0. The cell for column 1 is loaded
  // before the one for column 0, so loading must not count on cells coming in column order.
  f.store.AddRecord(TCell::CreateRK(1, 0, 0x3FF00000), 0, nullptr);
  f.store.AddRecord(TCell::CreateRK(0, 0, 0x3FF00000), 0, nullptr);
  f.store.AddRecord(TCell::CreateBlank(2, 3), 5, nullptr);
  // A cell loaded into row 5 makes entries for rows 1 to 4 as well, which gives 6 in all, but none
  // of them gets a row record until one is loaded.
  EXPECT_EQ(f.store.Get_Count(), 6);
  for (int r = 0; r < 6; ++r) EXPECT_FALSE(f.store.HasRow(r)) << r;
  EXPECT_EQ(f.store.CellsConst(0).Count(), 2);
  // The row left behind is trimmed to its cells.
  EXPECT_EQ(f.store.CellsConst(0).GetCapacity(), 2);
  EXPECT_EQ(f.store.CellsConst(3).Count(), 0);
  EXPECT_EQ(f.Value(0, 0).AsNumber(), 1.0);
  f.store.AddRowRecord(3, std::make_unique<TRowRecord>(400));
  auto second = std::make_unique<TRowRecord>(500);
  f.store.AddRowRecord(3, std::move(second));
  // The second record for row 3 is dropped: the first one loaded wins, so the height is 400 and
  // not 500.
  EXPECT_EQ(f.store.RowHeight(3, false), 400);
  f.store.AddRowRecord(10, std::make_unique<TRowRecord>(300));
  // A row record past the end extends the list to 10 + 1 entries, and the rows skipped on the way
  // stay without a record.
  EXPECT_EQ(f.store.Get_Count(), 11);
  EXPECT_FALSE(f.store.HasRow(9));
}

TEST(CellListLoad, MergingANumberOverAFormulaKeepsTheFormula) {
  TStoreFixture f(true);
  f.store.SetValue(0, 0, TCellValue(), 2, std::make_unique<TParsedTokenList>());
  std::unique_ptr<TBaseRowColRecord> number = std::make_unique<TNumberRecord>(1.0 / 7);
  const TCell loaded = TCell::Create(0, 5, std::move(number), f.store.Get_Records());
  // At this point the store's records include both the formula and the loaded number. The merge
  // moves the value 1/7 into the formula as its result and must then free the number record, which
  // is why the count checked below is one lower.
  const std::int32_t held = f.store.Get_Records().Get_Count();
  f.store.AddRecord(loaded, 0, nullptr, true);
  EXPECT_NE(f.store.GetCell(0, 0).Get_AsFormula(f.store.Get_Records()), nullptr);
  EXPECT_EQ(f.Value(0, 0).AsNumber(), 1.0 / 7);
  // The format comes from the loaded cell, so 5 replaces the formula's earlier 2.
  EXPECT_EQ(f.store.GetXFFormat(0, 0, -1), 5);
  EXPECT_EQ(f.store.Get_Records().Get_Count(), held - 1);
  // Over anything else the loaded cell replaces it.
  f.store.AddRecord(TCell::CreateRK(1, 0, 0x3FF00000), 0, nullptr);
  f.store.AddRecord(TCell::CreateBlank(1, 4), 0, nullptr, true);
  // The TCell functions take the column first and GetCell takes the row first. The blank went to
  // row 0, column 1, and this line checks that nothing landed in row 1.
  EXPECT_EQ(f.store.GetCell(1, 0), TCell::Create());
  EXPECT_TRUE(f.store.GetCell(0, 1).Get_IsBlank());
}

// A reader that logs what the loader hands it instead of a sheet. rows and cols grow together, one
// entry for each cell read, and stopAfter is compared with their length over the life of the
// reader, not for each call.
class TFakeReader : public IVirtualCellReader {
 public:
  ICellList* Get_CellList() override { return nullptr; }
  // While arrayCovers is false the answer tells the loader that no array takes the value, and
  // nothing is logged.
  bool MergeIntoArray(std::int32_t, std::int32_t, const TCellValue& value) override {
    if (!arrayCovers) return false;
    merged.push_back(value.AsNumber());
    return true;
  }
  void AddArray(std::int32_t, std::int32_t, TCellRecord&) override {}
  void AddTable(std::int32_t, std::int32_t, TCellRecord&) override {}
  void Read(std::int32_t, std::int32_t row, TCell cell, std::unique_ptr<TBaseRowColRecord> record,
            bool inArray) override {
    if (inArray) ++arrayCells;
    rows.push_back(row);
    cols.push_back(cell.Get_Col());
    // The record belongs to the reader once it is passed in. It is counted before it is moved on
    // to FreeRec, since the pointer is null after the move.
    if (record != nullptr) ++records;
    TBaseRowColRecord::FreeRec(std::move(record));
  }
  bool Get_StopReading() override { return rows.size() >= stopAfter; }
  std::vector<std::int32_t> rows, cols;
  std::vector<double> merged;
  int records = 0;
  int arrayCells = 0;
  bool arrayCovers = false;
  std::size_t stopAfter = 100;
};

TEST(CellListLoad, MultipleCellsAndTheVirtualReader) {
  TStoreFixture f;
  // MULRK at row 2, columns 1..3.
  Bytes body = FromHex("02 00 01 00 0F 00 00 00 F0 3F 0F 00 00 00 00 40 0F 00 00 00 08 40 03 00");
  // The body gives row 2 and first column 1, then three pairs of format 15 and an RK value (1.0,
  // 2.0 and 3.0), and last column 3. So the third pair lands in column 3 and reads as 3.0.
  f.store.AddMultipleCells(std::make_unique<TMulRKRecord>(nullptr, body), nullptr);
  EXPECT_EQ(f.Value(2, 3).AsNumber(), 3.0);
  EXPECT_EQ(f.store.CellsConst(2).Count(), 3);

  TFakeReader reader;
  // The reader asks to stop after two cells, so the third cell of the record must never reach it.
  reader.stopAfter = 2;
  f.store.AddMultipleCells(std::make_unique<TMulRKRecord>(nullptr, body), &reader);
  EXPECT_EQ(reader.cols, (std::vector<std::int32_t>{1, 2}));
  // The reader is given the row counted from 1, so row 2 of the record arrives as 3. The column
  // inside the cell stays counted from 0, hence 1 and 2 above.
  EXPECT_EQ(reader.rows, (std::vector<std::int32_t>{3, 3}));
  // A cell with a record hands it over; an empty cell goes nowhere.
  std::unique_ptr<TBaseRowColRecord> number = std::make_unique<TNumberRecord>(0.3);
  // A single cell is still delivered although the reader already asks to stop: that request ended
  // the loop over a multiple record, and here it leads to a third entry.
  f.store.AddRecord(TCell::Create(9, 0, std::move(number), f.store.Get_Records()), 7, &reader);
  f.store.AddRecord(TCell::Create(), 7, &reader);
  EXPECT_EQ(reader.records, 1);
  EXPECT_EQ(reader.rows.size(), 3u);
  // The count still comes from the first load alone, row 2 plus one. Cells that go to a reader
  // leave nothing in the store, not even an entry for row 6.
  EXPECT_EQ(f.store.Get_Count(), 3);

  // A merging load inside an array formula gives the array its value and hands over no record.
  reader.arrayCovers = true;
  std::unique_ptr<TBaseRowColRecord> inArray = std::make_unique<TNumberRecord>(0.7);
  f.store.AddRecord(TCell::Create(2, 0, std::move(inArray), f.store.Get_Records()), 8, &reader, true);
  EXPECT_EQ(reader.merged, (std::vector<double>{0.7}));
  // Read is still called for a cell that the array took, with the flag set and a null record, so a
  // reader learns of the cell without getting its value twice.
  EXPECT_EQ(reader.arrayCells, 1);
  EXPECT_EQ(reader.records, 1);
  // RK cells need no record of their own, and both number records have to leave the store's
  // records: one went to the reader and the other was freed once its value was in the array.
  EXPECT_EQ(f.store.Get_Records().Get_Count(), 0);
}

TEST(CellListLoad, PocketExcelRowsMoveOver) {
  TStoreFixture dest;
  // The source works over the same globals and columns as the destination, so format numbers and
  // string entries mean the same in both and cells can move without being translated.
  TCellList source(&dest.globals, &dest.columns, nullptr);
  source.SetValue(0, 0, std::u16string(u"moved"), -1);
  source.SetValue(0, 1, 1.0 / 3, -1);
  source.SetValue(2, 4, TCellValue(), 6);
  source.SetRowHeight(2, 500);
  // The entry has to be fetched before the merge, because afterwards the source has no row list
  // left to find it in.
  TSSTEntry* entry = source.GetCell(0, 0).Get_AsLabel(source.Get_Records());
  dest.store.MergeFromPxlCells(source);
  EXPECT_EQ(dest.store.Get_Count(), 3);
  EXPECT_EQ(dest.Value(0, 0).AsPlainString(), u"moved");
  EXPECT_EQ(dest.Value(0, 1).AsNumber(), 1.0 / 3);
  EXPECT_TRUE(dest.store.GetCell(2, 4).Get_IsBlank());
  EXPECT_EQ(dest.store.RowHeight(2, false), 500);
  // The reference moves with the cell. Taking a second one for the destination would leave 2 here,
  // and the entry would never come down to 0.
  EXPECT_EQ(entry->Refs, 1);
  EXPECT_EQ(source.Get_Records().Get_Count(), 0);
  // The source gives up its row lists and records but keeps its row count, so a count of 3 does
  // not mean that its rows can still be read.
  EXPECT_FALSE(source.HasRowList(0));
  EXPECT_EQ(source.Get_Count(), 3);
}

// ---- rows

TEST(CellListRows, HeightsAndOptions) {
  TStoreFixture f;
  f.store.SetValue(4, 0, 1.0, -1);
  // Rows outside the entries, whether past the end or negative, have no height to report and give
  // -1 instead of an error.
  EXPECT_EQ(f.store.RowHeight(7, false), -1);
  EXPECT_EQ(f.store.RowHeight(-1, false), -1);
  f.store.SetRowOptions(4, 0x20);
  // 0x20 is the hidden flag. With true a hidden row counts as height 0; with false the stored
  // height comes back, so hiding a row does not lose it.
  EXPECT_EQ(f.store.RowHeight(4, true), 0);
  EXPECT_EQ(f.store.RowHeight(4, false), 255);
  // The options read back as 0x20 plus 0x100, a bit that the row has without being asked. A row
  // that does not exist reports 0.
  EXPECT_EQ(f.store.RowOptions(4), 0x120);
  EXPECT_EQ(f.store.RowOptions(40), 0);

  // Automatic height is what a missing row counts as anyway, so turning it on makes no row.
  // Turning it off has to make row 20, as there must be a record to hold the setting.
  f.store.AutoRowHeight(20, true);
  EXPECT_EQ(f.store.Get_Count(), 5);
  f.store.AutoRowHeight(20, false);
  EXPECT_EQ(f.store.RowHeight(20, false), 255);
  EXPECT_FALSE(f.store.IsAutoRowHeight(20));
  EXPECT_TRUE(f.store.IsAutoRowHeight(30));
  f.store.SetRowHeight(21, 9000);
  // Heights are cut to 8192, so 9000 does not come back. Setting a height also ends the automatic
  // height of the row.
  EXPECT_EQ(f.store.RowHeight(21, false), 8192);
  EXPECT_FALSE(f.store.IsAutoRowHeight(21));
}

TEST(CellListRows, CollapsingARowMakesItInUse) {
  TStoreFixture f;
  f.store.CollapseRows(3, 1, 0, false);
  EXPECT_TRUE(f.store.HasRow(3));
  // The level can be set only now: the call above made the row record that this line reaches
  // through.
  f.store.Cells(3).Get_RowRecord()->SetRowOutlineLevel(2);
  f.store.CollapseRows(3, 1, 1, true);
  EXPECT_EQ(f.store.RowOptions(3) & 0x30, 0x30);  // hidden and collapsed
}

TEST(CellListRows, KeepTogetherLevels) {
  TStoreFixture f;
  f.store.KeepRowsTogeher(2, 5, 1, false);
  // Each level ties a row to the one after it. The group from 2 to 5 therefore marks rows 2, 3 and
  // 4, and row 5, which only ends the group, keeps 0.
  EXPECT_EQ(f.store.GetKeepRowsTogeher(2), 1);
  EXPECT_EQ(f.store.GetKeepRowsTogeher(4), 1);
  EXPECT_EQ(f.store.GetKeepRowsTogeher(5), 0);
  EXPECT_TRUE(f.store.HasKeepRowsTogether());
  // With false as the last argument a lower level does not replace a higher one, so row 3 stays at
  // 1; with true, as in the next call, the new level is set in any case.
  f.store.KeepRowsTogeher(3, 4, 0, false);
  EXPECT_EQ(f.store.GetKeepRowsTogeher(3), 1);
  f.store.KeepRowsTogeher(3, 4, 0, true);
  EXPECT_EQ(f.store.GetKeepRowsTogeher(3), 0);
  // Level 0 past the rows in use makes none.
  f.store.KeepRowsTogeher(2, 50, 0, true);
  // Five entries means that rows 0 to 4 are all there is: neither the end row 5 of the first group
  // nor the rows up to 50 were added.
  EXPECT_EQ(f.store.Get_Count(), 5);
  EXPECT_FALSE(f.store.HasKeepRowsTogether());
}

TEST(CellListRows, DeletingRowsBreaksAGroupThatLosesItsRows) {
  struct Case {
    std::int32_t count;
    std::int32_t level4;
  };
  // Rows 4..6 at level 2, row 7 at 0; deleting from row 5.
  const Case cases[] = {{2, 2}, {3, 0}};
  for (const Case& c : cases) {
    TStoreFixture f;
    f.store.KeepRowsTogeher(4, 7, 2, true);
    // The end row of a group gets no entry from the call above, so row 7 is added here to have a
    // level of 0 of its own.
    f.store.AddRow(7);
    // With a count of 2 the span is rows 5 and 6, and row 7, which ends the group, remains for row
    // 4 to be tied to. With 3 the span takes in row 7 too, so row 4 would be tied to a row outside
    // the group, and its level goes to 0.
    f.store.BreakPages(5, c.count);
    EXPECT_EQ(f.store.GetKeepRowsTogeher(4), c.level4) << c.count;
  }
}

TEST(CellListRows, MarksGutsAndRepairs) {
  TStoreFixture f;
  // Marking a row that does not exist makes none; the same call works once AddRow has given the
  // row a record.
  f.store.MarkRowForAutofit(3, true, 1.5, 20, 100, 400, false);
  EXPECT_FALSE(f.store.IsRowMarkedForAutofit(3));
  f.store.AddRow(3);
  f.store.MarkRowForAutofit(3, true, 1.5, 20, 100, 400, false);
  EXPECT_TRUE(f.store.IsRowMarkedForAutofit(3));
  EXPECT_EQ(f.store.Cells(3).Get_RowRecord()->MaxHeight, 400);
  // The last argument notes that the row has a merged cell, which is kept on the row record apart
  // from the mark itself.
  f.store.MarkRowForAutofit(3, true, 0, 0, 0, 0, true);
  EXPECT_TRUE(f.store.Cells(3).Get_RowRecord()->HasMergedCell);

  const std::int32_t levels[] = {0, 3, 1};
  for (int r = 0; r < 3; ++r) {
    f.store.AddRow(10 + r);
    f.store.Cells(10 + r).Get_RowRecord()->SetRowOutlineLevel(levels[r]);
  }
  TGutsRecord guts, three;
  f.store.CalcRowGuts(guts);
  // The second record supplies what Get_RowLevel gives for level 3, the deepest of 0, 3 and 1. The
  // last row has level 1, so a result that followed the last row would fail.
  three.Set_RowLevel(3);
  EXPECT_EQ(guts.Get_RowLevel(), three.Get_RowLevel());

  f.store.AddRecord(TCell::CreateBlank(0, 2), 14, nullptr);
  EXPECT_FALSE(f.store.HasRow(14));
  // The loaded blank left row 14 with cells but no row record. FixRows adds the record, with the
  // default height 255.
  f.store.FixRows(0);
  EXPECT_EQ(f.store.RowHeight(14, false), 255);
}

TEST(CellListRows, RowRecordsThatSayNothingGoBeforeASave) {
  TStoreFixture f;
  f.store.AddRecord(TCell::CreateBlank(0, 2), 1, nullptr);  // cells, no row record
  f.store.AddRow(3);                                        // default, in the middle
  f.store.SetRowHeight(4, 400);                             // says something
  f.store.AddRow(5);                                        // default, but a note
  f.store.AddRow(6);                                        // trailing defaults
  f.store.AddRow(7);
  TFakeNotes notes;
  notes.notes[5] = {0, 0};
  // Rows 6 and 7 are dropped from the end, while the note holds row 5, so 6 entries remain. Row 3
  // lies in the middle: its record goes but its entry has to stay, or the rows after it would move
  // up. Row 1 has cells, so it is given the record it lacked.
  f.store.DeleteEmptyRowRecords(255, 0, &notes);
  EXPECT_EQ(f.store.Get_Count(), 6);
  EXPECT_TRUE(f.store.HasRow(1));
  EXPECT_FALSE(f.store.HasRow(3));
  EXPECT_TRUE(f.store.HasRow(4));
  EXPECT_TRUE(f.store.HasRow(5));
  // Without the note the last row goes; a custom height is always kept.
  f.store.DeleteEmptyRowRecords(255, 0, nullptr);
  EXPECT_EQ(f.store.Get_Count(), 5);
  // The default height of the sheet decides what is modified.
  f.store.AddRow(5);
  f.store.Cells(5).Get_RowRecord()->Set_Height(300);
  // Row 5 has height 300. Measured against a default of 300 it says nothing and is dropped,
  // leaving 5 entries; measured against 255 in the second call it is a change and is kept.
  f.store.DeleteEmptyRowRecords(300, 0, nullptr);
  EXPECT_EQ(f.store.Get_Count(), 5);
  f.store.AddRow(5);
  f.store.Cells(5).Get_RowRecord()->Set_Height(300);
  f.store.DeleteEmptyRowRecords(255, 0, nullptr);
  EXPECT_EQ(f.store.Get_Count(), 6);
}

// ---- the cell area

TEST(CellArea, EmptySheetAndOneNumber) {
  TStoreFixture f;
  // The record is 4 bytes of header and 14 of body, which gives the 18 below. Row and column ends
  // are one past the last, and an empty sheet still writes 1 as its column end.
  EXPECT_EQ(f.Save(), FromHex("00 02 0E 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00"));
  EXPECT_EQ(f.store.TotalSizeAll(), 18);
  f.store.SetValue(3, 2, 1.0, -1);
  // DIMENSIONS gives rows 3 to 4 and columns 2 to 3, ends not included. The ROW record repeats the
  // column pair and has height FF 00, which is 255, and the RK record has row 3, column 2, format
  // 15 and the value 1.0.
  EXPECT_EQ(f.Save(), FromHex("00 02 0E 00 03 00 00 00 04 00 00 00 02 00 03 00 00 00 "
                              "08 02 10 00 03 00 02 00 03 00 FF 00 00 00 00 00 00 01 0F 00 "
                              "7E 02 0A 00 03 00 02 00 0F 00 00 00 F0 3F"));
}

TEST(CellArea, RowRecordsReportTheColumnsOfTheirGroup) {
  TStoreFixture f;
  f.store.SetValue(16, 5, 1.0, -1);
  f.store.SetValue(16, 6, 1.0, -1);
  f.store.SetValue(20, 1, 1.0, -1);
  f.store.SetValue(32, 9, 1.0, -1);
  std::vector<std::array<int, 3>> rows;
  for (const auto& [id, body] : Records(f.Save()))
    if (id == 0x0208) rows.push_back({Word(body, 0), Word(body, 2), Word(body, 4)});
  // Rows 16 and 20 belong to one group with cells in columns 1, 5 and 6, so both report 1 and the
  // end 7. Row 32 falls in the next group and reports only its own column 9.
  EXPECT_EQ(rows, (std::vector<std::array<int, 3>>{{16, 1, 7}, {20, 1, 7}, {32, 9, 10}}));
  // A range save starting inside the group clips the group's pair to its columns.
  rows.clear();
  for (const auto& [id, body] : Records(f.Save(TXlsCellRange::Create(20, 2, 40, 5))))
    if (id == 0x0208) rows.push_back({Word(body, 0), Word(body, 2), Word(body, 4)});
  // Columns 2 to 5 are saved, so the pair 1 and 7 is clipped to 2 and 6. The cell of row 32 lies
  // right of the range and its pair closes up to 6 and 6, yet its ROW record is still written.
  EXPECT_EQ(rows, (std::vector<std::array<int, 3>>{{20, 2, 6}, {32, 6, 6}}));
}

TEST(CellArea, TheLastColumnOfTheGridStillCountsInTheRowRecord) {
  TStoreFixture f;
  f.store.SetValue(0, 3, 1.0, -1);
  f.store.SetValue(0, 16383, 1.0, -1);
  TXlsCellRange used;
  f.store.CalcUsedRange(used);
  EXPECT_EQ(used.Right, 16383);
  const auto records = Records(f.Save(TXlsCellRange::Create(0, 0, 0, 10)));
  ASSERT_EQ(records[1].first, 0x0208);
  EXPECT_EQ(Word(records[1].second, 2), 3);
  // The row reaches to column 16383, so its end before clipping is 16384, and the range cuts that
  // to 10 + 1 = 11. Were the last column lost on the way, the end would be 4, from the cell in
  // column 3.
  EXPECT_EQ(Word(records[1].second, 4), 11);
}

TEST(CellArea, BlocksOf32SheetRows) {
  struct Case {
    std::vector<int> rows;
    std::vector<int> ids;  // records after DIMENSIONS: 8 for ROW, 7 for RK
  };
  // Blocks follow the row number in the sheet and not the count of rows written. Rows 0 and 40 are
  // in different blocks although they are only two; rows 0 and 31 share one, so both ROW records
  // come before both cells, and row 32 opens the next.
  const Case cases[] = {
      {{0, 40}, {8, 7, 8, 7}},
      {{0, 31, 32}, {8, 8, 7, 7, 8, 7}},
  };
  for (const Case& c : cases) {
    TStoreFixture f;
    for (int r : c.rows) f.store.SetValue(r, 0, 1.0, -1);
    std::vector<int> ids;
    for (const auto& [id, body] : Records(f.Save())) {
      if (id == 0x0208) ids.push_back(8);
      if (id == 0x027E) ids.push_back(7);
    }
    EXPECT_EQ(ids, c.ids);
  }
  // Rows 0..39 with row records: 32 ROW records, their cells, then 8 and theirs.
  TStoreFixture f;
  for (int r = 0; r < 40; ++r) f.store.SetValue(r, 0, 1.0, -1);
  const auto records = Records(f.Save());
  // One DIMENSIONS record, 40 ROW records and 40 cells make 81. The first 32 ROW records take
  // places 1 to 32 and their cells 33 to 64, so place 65 is the ROW record of row 32.
  ASSERT_EQ(records.size(), 81u);
  EXPECT_EQ(records[32].first, 0x0208);
  EXPECT_EQ(records[33].first, 0x027E);
  EXPECT_EQ(Word(records[65].second, 0), 32);
  EXPECT_EQ(records[65].first, 0x0208);
}

TEST(CellArea, RowsBeyondTheFileFormatRaiseAfterDimensions) {
  TStoreFixture f;
  f.store.SetValue(70000, 1, 1.0, -1);
  // The stream is held here instead of going through the fixture's Save, because the bytes written
  // before the error have to be read afterwards.
  MemOle2 stream;
  TSaveData saveData;
  EXPECT_EQ(XlsErrorOf([&] { f.store.SaveToStream(stream, saveData, TXlsCellRange::Null()); }), 49);
  const auto records = Records(stream.GetBytes());
  ASSERT_GE(records.size(), 1u);
  EXPECT_EQ(records[0].first, 0x0200);
  // Row 70000 does not fit, so both fields are cut to the limits of the format: the end to 65536
  // and, below, the first row to 65535.
  EXPECT_EQ(records[0].second[4] | records[0].second[5] << 8 | records[0].second[6] << 16, 65536);
  EXPECT_EQ(records[0].second[0] | records[0].second[1] << 8, 65535);
}

TEST(CellArea, TotalSizeMatchesTheBytesWritten) {
  // A fixed seed gives the same cells in each run, so the round printed by a failure can be
  // repeated.
  std::mt19937 random(35);
  for (int round = 0; round < 20; ++round) {
    TStoreFixture f;
    // Up to 400 writes go to 120 rows and 40 columns, so cells are also overwritten with another
    // kind, and sizes must follow the last write.
    const int cells = 1 + static_cast<int>(random() % 400);
    for (int i = 0; i < cells; ++i) {
      const int row = static_cast<int>(random() % 120);
      const int col = static_cast<int>(random() % 40);
      switch (random() % 6) {
        case 0:
          f.store.SetValue(row, col, static_cast<double>(random() % 100), -1);
          break;
        case 1:
          // The divisors 1 to 9 give a mix: 1/2 is stored inline, while 1/3 needs a number record
          // with a different size.
          f.store.SetValue(row, col, 1.0 / (1 + random() % 9), -1);
          break;
        case 2:
          f.store.SetValue(row, col, TCellValue(), static_cast<std::int32_t>(1 + random() % 3));
          break;
        case 3:
          f.store.SetValue(row, col, std::u16string(1, static_cast<char16_t>(u'a' + random() % 5)), -1);
          break;
        case 4:
          f.store.SetValue(row, col, TCellValue(random() % 2 == 0), -1);
          break;
        default:
          f.store.SetRowHeight(row, 300);
          break;
      }
    }
    // SST positions are not needed for a size.
    EXPECT_EQ(static_cast<std::int64_t>(f.Save().size()), f.store.TotalSizeAll()) << round;
    TXlsCellRange used;
    f.store.CalcUsedRange(used);
    // This part starts and ends inside the sheet on all four sides and spans several blocks of 32
    // rows, so the computed size has to clip cells and rows just as the save does.
    const TXlsCellRange part = TXlsCellRange::Create(10, 5, 70, 20);
    EXPECT_EQ(static_cast<std::int64_t>(f.Save(part).size()), f.store.TotalRangeSize(part)) << round;
  }
}

TEST(CellArea, UsedRangeTakesNotesMergedCellsAndFormattedColumns) {
  TStoreFixture f;
  f.store.SetValue(2, 1, 1.0, -1);
  f.store.SetValue(5, 3, 1.0, -1);
  TFakeNotes notes;
  // A note in row 10, from column 8 to column 8. It lies outside the cells at (2, 1) and (5, 3)
  // and so moves the end of the used range to row 10 and column 8.
  notes.notes[10] = {8, 8};
  f.store.Set_Notes(&notes);
  TXlsCellRange used;
  f.store.CalcUsedRange(used);
  EXPECT_EQ(used, TXlsCellRange::Create(2, 1, 10, 8));

  TFakeMerged merged;
  merged.ranges.push_back(TXlsCellRange::Create(0, 0, 12, 2));
  f.store.Set_MergedCells(&merged);
  f.store.CalcUsedRange(used);
  // The result is the union of the sources: the merged range moves the start to 0, 0 and the last
  // row to 12, while the last column stays at the note's 8.
  EXPECT_EQ(used, TXlsCellRange::Create(0, 0, 12, 8));

  TStoreFixture g;
  g.columns.SetColFormat(6, 6, 4);
  g.store.CalcUsedRange(used);
  // Column 6 has a format but the sheet has no cell at all; the format alone makes the column
  // used.
  EXPECT_EQ(used.Left, 6);
  EXPECT_EQ(used.Right, 6);
}

// ---- value queries

TEST(CellListQueries, Statistics) {
  TStoreFixture f;
  f.store.SetValue(0, 0, 3.0, -1);
  f.store.SetValue(1, 0, std::u16string(u"x"), -1);
  f.store.SetValue(2, 0, 5.0, -1);
  f.store.SetValue(3, 1, 4.0, -1);
  double mn, mx, sum;
  std::int64_t count;
  // The ranges are counted from 1 here, while SetValue counts from 0: rows 1 to 3 are the cells
  // 3.0, "x" and 5.0. The text is skipped, which gives a count of 2 and a sum of 8.
  f.store.GetRangeStatistics({TXlsCellRange::Create(1, 1, 3, 1)}, mn, mx, count, sum);
  EXPECT_EQ(std::make_tuple(count, sum, mn, mx), std::make_tuple(std::int64_t{2}, 8.0, 3.0, 5.0));
  f.store.GetRangeStatistics({TXlsCellRange::Create(2, 1, 2, 1)}, mn, mx, count, sum);
  // Without a single number the minimum and maximum come back as 0, so a caller has to look at the
  // count to tell this from real zeros.
  EXPECT_EQ(std::make_tuple(count, sum, mn, mx), std::make_tuple(std::int64_t{0}, 0.0, 0.0, 0.0));
  // Overlaps count twice; a range past the last row stops there; null ranges are skipped.
  f.store.GetRangeStatistics(
      {TXlsCellRange::Create(4, 2, 4, 2), TXlsCellRange::Create(1, 1, 900, 2), TXlsCellRange::Null()}, mn, mx,
      count, sum);
  // The first range gives 4, the second 3 + 5 + 4 = 12 with that same cell again, so four numbers
  // add up to 16.
  EXPECT_EQ(std::make_tuple(count, sum), std::make_tuple(std::int64_t{4}, 16.0));
}

TEST(CellListQueries, DuplicatesIgnoreCaseButNotKind) {
  TStoreFixture f;
  f.store.SetValue(0, 0, std::u16string(u"Word"), -1);
  f.store.SetValue(1, 0, std::u16string(u"WORD"), -1);
  f.store.SetValue(2, 0, std::u16string(u"word"), -1);
  f.store.SetValue(3, 0, 1.0, -1);
  f.store.SetValue(4, 0, std::u16string(u"1"), -1);
  f.store.SetValue(5, 0, TCellValue(), 3);
  f.store.SetValue(6, 0, TCellValue(), 3);
  f.store.SetValue(7, 0, 2.0, -1);
  f.store.SetValue(8, 0, 2.0, -1);
  TScratchVector<double> numbers;
  TScratchVector<TCellRowAndCol> duplicates;
  double sum = 0;
  f.store.GetListOfValues({TXlsCellRange::Create(1, 1, 9, 1)}, &numbers, &duplicates, sum);
  // The text "1" is not among the numbers, and the two blanks add none.
  EXPECT_EQ(numbers, (TScratchVector<double>{1, 2, 2}));
  EXPECT_EQ(sum, 5.0);
  std::vector<int> rows;
  for (const TCellRowAndCol& c : duplicates) {
    EXPECT_EQ(c.Col, 0);
    rows.push_back(c.Row);
  }
  // The test compares sorted rows, so it does not depend on the order in which duplicates are
  // reported.
  std::sort(rows.begin(), rows.end());
  // All the cells of a matching set are listed, the first one included. The number 1 in row 3 and
  // the text "1" in row 4 differ in kind, and the blanks in rows 5 and 6 do not count as equal
  // values.
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 7, 8}));
  // Without duplicates the numbers alone.
  numbers.clear();
  f.store.GetListOfValues({TXlsCellRange::Create(1, 1, 9, 1)}, &numbers, nullptr, sum);
  EXPECT_EQ(numbers, (TScratchVector<double>{1, 2, 2}));
}

TEST(CellListQueries, DuplicateNumbersAcrossRangesAndSignedZero) {
  TStoreFixture f;
  f.store.SetValue(0, 0, 0.0, -1);
  // Zero and minus zero are equal as numbers but differ in their bits, so matching them by bits
  // would miss this pair.
  f.store.SetValue(1, 0, -0.0, -1);
  f.store.SetValue(2, 0, 7.5, -1);
  f.store.SetValue(3, 0, 3.0, -1);
  f.store.SetValue(0, 2, 7.5, -1);
  f.store.SetValue(1, 2, std::u16string(u"3"), -1);
  TScratchVector<TCellRowAndCol> duplicates;
  double sum = 0;
  // The two ranges are searched as one set: 7.5 stands once in each and is a duplicate only across
  // them. The sum is 0 + 0 + 7.5 + 3 + 7.5 = 18, since the text "3" is left out.
  f.store.GetListOfValues({TXlsCellRange::Create(1, 1, 4, 1), TXlsCellRange::Create(1, 3, 2, 3)}, nullptr,
                          &duplicates, sum);
  EXPECT_EQ(sum, 18.0);
  const std::vector<std::pair<TCellRowAndCol, bool>> cases = {
      {TCellRowAndCol::Create(0, 0), true},  {TCellRowAndCol::Create(1, 0), true},
      {TCellRowAndCol::Create(2, 0), true},  {TCellRowAndCol::Create(0, 2), true},
      {TCellRowAndCol::Create(3, 0), false}, {TCellRowAndCol::Create(1, 2), false}};
  for (const auto& [cell, expected] : cases)
    EXPECT_EQ(std::count(duplicates.begin(), duplicates.end(), cell), expected ? 1 : 0)
        << cell.Row << "," << cell.Col;
  EXPECT_EQ(duplicates.size(), 4u);
}

// A cell in two ranges is walked twice: its number counts twice, but it is no duplicate of itself.
TEST(CellListQueries, ACellInTwoRangesIsNotItsOwnDuplicate) {
  TStoreFixture f;
  f.store.SetValue(0, 0, 4.0, -1);
  f.store.SetValue(1, 0, std::u16string(u"x"), -1);
  f.store.SetValue(2, 0, 6.0, -1);
  f.store.SetValue(3, 0, 6.0, -1);
  TScratchVector<double> numbers;
  TScratchVector<TCellRowAndCol> duplicates;
  double sum = 0;
  f.store.GetListOfValues({TXlsCellRange::Create(1, 1, 3, 1), TXlsCellRange::Create(1, 1, 4, 1)}, &numbers,
                          &duplicates, sum);
  // The first range gives 4 and 6, the second 4, 6 and 6, so overlapping cells are added again and
  // the sum is 26.
  EXPECT_EQ(numbers, (TScratchVector<double>{4, 6, 4, 6, 6}));
  EXPECT_EQ(sum, 26.0);
  std::vector<int> rows;
  for (const TCellRowAndCol& c : duplicates) rows.push_back(c.Row);
  std::sort(rows.begin(), rows.end());
  // A cell walked twice may be listed more than once, so only the set of rows is compared. Row 0
  // must not be in it, although its 4 was met twice.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  EXPECT_EQ(rows, (std::vector<int>{2, 3}));
}

TEST(CellListQueries, ComparerOrdersByKindThenValue) {
  const auto& c = *TObjectCaseInsensitiveComparer::Instance();
  EXPECT_LT(c.Compare(TCellValue(5.0), TCellValue(u"a")), 0);
  EXPECT_EQ(c.Compare(TCellValue(u"abc"), TCellValue(u"ABC")), 0);
  EXPECT_LT(c.Compare(TCellValue(false), TCellValue(true)), 0);
  // Values that compare as equal must have the same hash code, or a lookup by hash would treat
  // "abc" and "aBC" as different texts.
  EXPECT_EQ(c.GetHashCode(TCellValue(u"abc")), c.GetHashCode(TCellValue(u"aBC")));
  EXPECT_FALSE(c.Equals(TCellValue(1.0), TCellValue(u"1")));
}

}  // namespace
