// Column settings: runs that split and merge, the column list's operations, loading and saving
// COLINFO, DEFCOLWIDTH and STANDARDWIDTH, and copying settings between workbooks.
#include <gtest/gtest.h>

#include "engine/core/cell_range.h"
#include "engine/core/model_bases.h"
#include "engine/model/col_info.h"
#include "engine/records/page_setup_records.h"
#include "tests/engine/model/cell_store_fixture.h"

using namespace tabulon;
using namespace modeltest;

namespace {

using Runs = std::vector<std::array<std::int32_t, 3>>;  // first, last, width

// Only bounds and width are compared; formats and options of the runs are checked separately where
// they matter.
Runs RunsOf(const TColInfoList& list) {
  Runs out;
  for (std::int32_t i = 0; i < list.Get_Count(); ++i) {
    const TColInfo* c = list.ColumnAtPos(i);
    out.push_back({c->First, c->Last, c->Width});
  }
  return out;
}

// Used as the inclusive end of a run that reaches the last column.
constexpr std::int32_t kMax = 16384;

TEST(ColumnRuns, EqualNeighboursMergeAndChangesSplit) {
  TColInfoList list(true);
  list.SetColWidth(2, 5, 3000);
  list.SetColWidth(6, 8, 3000);
  EXPECT_EQ(RunsOf(list), (Runs{{2, 8, 3000}}));
  // The run 2..8 is cut in three around column 4; giving column 4 its old width back joins the
  // three again.
  list.SetColWidth(4, 4, 4000);
  EXPECT_EQ(RunsOf(list), (Runs{{2, 3, 3000}, {4, 4, 4000}, {5, 8, 3000}}));
  list.SetColWidth(4, 4, 3000);
  EXPECT_EQ(RunsOf(list), (Runs{{2, 8, 3000}}));
  // Over a run and beyond it: the run is changed, the rest made new, all one run again.
  list.SetColWidth(0, 12, 3000);
  EXPECT_EQ(RunsOf(list), (Runs{{0, 12, 3000}}));
  // The default width makes no run of its own.
  TColInfoList other(true);
  other.SetColWidth(0, 20, other.Get_DefColWidth());
  EXPECT_EQ(other.Get_Count(), 0);
}

TEST(ColumnRuns, HidingAndShowing) {
  TColInfoList list(true);
  // Column 10 has no run yet, so hiding it creates one, which takes the default width.
  list.SetColHidden(10, 10, true);
  ASSERT_EQ(list.Get_Count(), 1);
  EXPECT_EQ(list.ColumnAtCol(10)->Width, list.Get_DefColWidth());
  EXPECT_EQ(list.GetColOptions(10), TColInfo::kHidden);
  // Showing the column clears its flag but keeps the run, while showing columns that have no run
  // creates none.
  list.SetColHidden(10, 10, false);
  ASSERT_EQ(list.Get_Count(), 1);
  EXPECT_EQ(list.GetColOptions(10), 0);
  list.SetColHidden(11, 15, false);
  EXPECT_EQ(list.Get_Count(), 1);
}

TEST(ColumnRuns, OtherProperties) {
  TColInfoList list(true);
  // Format -2 creates no run where there is none; on an existing run, as for column 4 below, it
  // takes the XF back to 0.
  list.SetColFormat(3, 4, -2);
  EXPECT_EQ(list.Get_Count(), 0);
  list.SetColFormat(3, 4, 6);
  list.SetColFormat(4, 4, -2);
  EXPECT_EQ(list.GetXF(3), 6);
  EXPECT_EQ(list.GetXF(4), 0);
  EXPECT_EQ(list.GetXF(9), 0);
  // The overload with an output argument leaves it untouched for a column without a run, whereas
  // the other one returns 0.
  std::int32_t xf = 77;
  list.GetXF(9, xf);
  EXPECT_EQ(xf, 77);
  // Level 0 on columns without a run changes nothing, so no run is made. Level 9 in the next call
  // reads back as 1.
  list.SetColOutlineLevel(5, 6, 0);
  EXPECT_FALSE(list.HasCol(5));
  list.SetColOutlineLevel(3, 6, 9);
  EXPECT_EQ(list.ColumnAtCol(6)->GetColOutlineLevel(), 1);
  TGutsRecord guts, one;
  list.CalcGuts(guts);
  // The expected level goes through the same setter, so the comparison does not depend on how the
  // record stores it.
  one.Set_ColLevel(1);
  EXPECT_EQ(guts.Get_ColLevel(), one.Get_ColLevel());
  list.SetColOptions(8, 8, 0);
  EXPECT_FALSE(list.HasCol(8));
  list.SetColOptions(8, 8, 4);
  EXPECT_EQ(list.GetColOptions(8), 4);
}

TEST(ColumnRuns, RemovingMovingAndCopying) {
  TRleList runs(kMax);
  const auto add = [&](std::int32_t f, std::int32_t l, std::int32_t w) {
    runs.Add(std::make_unique<TColInfo>(f, l, w, 0, 0, false));
  };
  const auto shape = [&] {
    Runs out;
    for (std::int32_t i = 0; i < runs.Get_Count(); ++i) {
      const auto* c = static_cast<const TColInfo*>(runs.AtPos(i));
      out.push_back({c->First, c->Last, c->Width});
    }
    return out;
  };
  add(2, 6, 100);
  add(7, 8, 200);
  add(12, 14, 300);
  // Clearing 5..9 shortens 2..6 to 2..4 and removes 7..8 altogether; the run from 12 on is out of
  // reach.
  runs.SetNull(5, 9);
  EXPECT_EQ(shape(), (Runs{{2, 4, 100}, {12, 14, 300}}));
  // Column 20 becomes a copy of 13, and column 2 moves to 0, leaving 3..4 behind. Column 30 has no
  // run, so copying it onto 12 clears 12 and the run there now starts at 13.
  runs.CopyCol(13, 20);
  runs.MoveCol(2, 0);
  runs.CopyCol(30, 12);
  EXPECT_EQ(shape(), (Runs{{0, 0, 100}, {3, 4, 100}, {13, 14, 300}, {20, 20, 300}}));
  // A target beyond the grid is ignored without an error.
  runs.CopyCol(13, kMax + 1);
  EXPECT_EQ(runs.Get_Count(), 4);
  // Deleting columns 1..2 closes the gap; the equal runs on its two sides merge.
  runs.DeleteRange(1, 2);
  EXPECT_EQ(shape(), (Runs{{0, 2, 100}, {11, 12, 300}, {18, 18, 300}}));
  runs.Clear();
  add(0, kMax, 100);
  // A range whose end lies before its start deletes nothing.
  runs.DeleteRange(3, 2);
  EXPECT_EQ(shape(), (Runs{{0, kMax, 100}}));
  // Outside the grid there is no run.
  std::int32_t index = 5;
  EXPECT_EQ(runs.GetItem(-1, index), nullptr);
  EXPECT_EQ(index, 0);
}

TEST(ColumnList, InsertingIntoARunToTheLastColumn) {
  TColInfoList list(true);
  list.SetColWidth(0, kMax, 3000);
  // A run that reaches the last column does not add to the column count; otherwise a width set on
  // the whole sheet would make every column count as used.
  EXPECT_EQ(list.Get_ColCount(), 0);
  // Columns 5 to 7 are new and have no run. The tail moves by three, so its end lies beyond the
  // grid in memory and is cut to 256 when saved.
  list.InsertColumns(5, 3);
  EXPECT_EQ(RunsOf(list), (Runs{{0, 4, 3000}, {8, kMax + 3, 3000}}));
  EXPECT_EQ(list.Get_ColCount(), 5);
  TSaveData saveData;
  const auto records =
      Records(Capture([&](IDataStream& s) { list.SaveToStream(s, saveData, TXlsCellRange::Null()); }));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].first, 0x0055);
  EXPECT_EQ(std::make_pair(Word(records[1].second, 0), Word(records[1].second, 2)), std::make_pair(0, 4));
  EXPECT_EQ(std::make_pair(Word(records[2].second, 0), Word(records[2].second, 2)), std::make_pair(8, 256));
  // 6 bytes for DEFCOLWIDTH plus two COLINFO records of 16 bytes, each a 4-byte header and a
  // 12-byte body.
  EXPECT_EQ(list.TotalSizeNoStdWidth(TXlsCellRange::Null()), 38);
}

TEST(ColumnList, LoadedRecordsAndTheirBytes) {
  TColInfoList list(true);
  // A last column of 255 is the end of the binary format's grid, so the loaded run is extended to
  // kMax. The second record ends before it starts (5 to 3) and is dropped.
  list.AddBiff8Record(TColInfoRecord(FromHex("0A 00 FF 00 00 10 00 00 01 00 00 00"), nullptr));
  list.AddBiff8Record(TColInfoRecord(FromHex("05 00 03 00 00 10 00 00 00 00 00 00"), nullptr));
  EXPECT_EQ(RunsOf(list), (Runs{{10, kMax, 0x1000}}));
  EXPECT_TRUE(list.ColumnAtCol(300)->Get_IsHidden());
  // Does not fit the written form: the file gets 255, the FF 00 in the expected bytes.
  list.DefColWidth = 300;
  TSaveData saveData;
  EXPECT_EQ(Capture([&](IDataStream& s) { list.SaveToStream(s, saveData, TXlsCellRange::Null()); }),
            FromHex("55 00 02 00 FF 00 7D 00 0C 00 0A 00 00 01 00 10 0F 00 01 00 00 00"));
  // A range save cuts the runs to the range's columns.
  EXPECT_EQ(Records(Capture([&](IDataStream& s) {
              list.SaveToStream(s, saveData, TXlsCellRange::Create(0, 12, 0, 20));
            }))[1]
                .second,
            FromHex("0C 00 14 00 00 10 0F 00 01 00 00 00"));
  // The run starts at column 10, outside columns 0 to 5, so only the 6 bytes of DEFCOLWIDTH
  // remain.
  EXPECT_EQ(list.TotalSizeNoStdWidth(TXlsCellRange::Create(0, 0, 0, 5)), 6);
  // A run starting past the binary format's columns is not written.
  TColInfoList wide(true);
  wide.SetColWidth(300, 310, 999);
  EXPECT_EQ(wide.TotalSizeNoStdWidth(TXlsCellRange::Null()), 6);
}

TEST(ColumnList, DefaultAndStandardWidths) {
  struct Case {
    bool usesStandard;
    std::int32_t defColWidth;
    std::int32_t standardWidth;
    bool fixed;
    std::int32_t expected;
  };
  // The standard width counts only if the list was built to use it and DefColWidth is 8: 3000
  // applies with 8, but with 10 the width is 10 * 292.5 = 2925. Without a standard width, 8 gives
  // 2340, and so does -1. A fixed default width overrides them all with 256.
  const Case cases[] = {
      {true, 8, -1, false, 2340},    {true, 8, 3000, false, 3000}, {true, 10, 3000, false, 2925},
      {false, 8, 3000, false, 2340}, {true, -1, -1, false, 2340},  {true, 8, 3000, true, 256},
  };
  for (const Case& c : cases) {
    TColInfoList list(c.usesStandard);
    list.DefColWidth = c.defColWidth;
    list.StandardWidth = c.standardWidth;
    list.FixedDefaultWidth = c.fixed;
    EXPECT_EQ(list.Get_DefColWidth(), c.expected) << c.usesStandard << c.defColWidth << c.standardWidth;
  }
  // With a standard width, runs without a width of their own keep theirs.
  TColInfoList list(true);
  list.SetColHidden(1, 1, true);
  list.SetColWidth(2, 2, 5000);
  // The default was 2340 until now, and column 1 took it when hidden. It keeps that width and is
  // marked as having its own, so the new default does not change it.
  list.Set_DefColWidth(3000);
  EXPECT_EQ(list.Get_DefColWidth(), 3000);
  EXPECT_EQ(list.StandardWidthSize(), 6);
  EXPECT_EQ(list.ColumnAtCol(1)->Width, 2340);
  EXPECT_NE(list.GetColOptions(1) & TColInfo::kCustomWidth, 0);
  // Now the standard width is in use: changing it moves the runs that follow it.
  list.SetColHidden(4, 4, true);
  list.Set_DefColWidth(2000);
  EXPECT_EQ(list.ColumnAtCol(4)->Width, 2000);
  EXPECT_EQ(list.ColumnAtCol(2)->Width, 5000);
  EXPECT_EQ(Capture([&](IDataStream& s) { list.SaveStandardWidth(s); }), FromHex("99 00 02 00 D0 07"));
  TColInfoList plain(false);
  // Without a standard width the new default is kept as a character count, 2925 / 292.5 = 10, and
  // no STANDARDWIDTH record is needed.
  plain.Set_DefColWidth(2925);
  EXPECT_EQ(plain.DefColWidth, 10);
  EXPECT_EQ(plain.StandardWidthSize(), 0);
}

TEST(ColumnList, FormattedExtent) {
  struct Case {
    std::vector<std::array<std::int32_t, 3>> runs;  // first, last, XF
    std::int32_t min;
    std::int32_t max;
  };
  // The extent is -1, -1 when no column has a format, and XF 0 does not count as one. A run to the
  // last column acts as the sheet's background: the extent then covers the columns before it, so a
  // run from 5 to kMax gives 0 to 4.
  const Case cases[] = {
      {{}, -1, -1},
      {{{6, 6, 4}}, 6, 6},
      {{{2, 3, 4}, {7, 9, 5}}, 2, 9},
      {{{0, 2, 5}, {3, kMax, 7}}, 0, 2},
      {{{5, kMax, 7}}, 0, 4},
      {{{2, 3, 0}}, -1, -1},
  };
  for (const Case& c : cases) {
    TColInfoList list(true);
    for (const auto& r : c.runs) list.AddCol(std::make_unique<TColInfo>(r[0], r[1], 2000, r[2], 0, true));
    EXPECT_EQ(list.MinFormattedCol(), c.min) << c.runs.size();
    EXPECT_EQ(list.MaxFormattedCol(), c.max) << c.runs.size();
  }
}

// A workbook whose column settings are a column list, with formats numbered apart.
class TColumnsWorkbook : public tabulon::testing::TFakeExcelFile {
 public:
  std::vector<TColumnBlock> GetColumnBlocks(std::int32_t, std::int32_t first, std::int32_t last) override {
    // Callers count columns from 1 and the list from 0, hence the shift of both bounds.
    return list.GetColumnBlocks(first - 1, last - 1);
  }
  TTbnFormat GetFormat(std::int32_t xf) override {
    askedXF = xf;
    return TTbnFormat();
  }
  // Returns 100 plus the XF last asked of the workbook askedXFOf points to. With dest pointing at
  // source, XF 2 of the source becomes 102, which shows that a format was really transferred.
  std::int32_t AddFormat(const TTbnFormat&) override { return 100 + askedXFOf->askedXF; }
  std::int32_t Get_DefaultColWidth() override { return list.Get_DefColWidth(); }

  TColInfoList list{true};
  std::int32_t askedXF = -1;
  TColumnsWorkbook* askedXFOf = this;
};

TEST(ColumnList, CopyingABlockFromAnotherWorkbook) {
  TColumnsWorkbook source, dest;
  dest.askedXFOf = &source;
  source.list.AddCol(std::make_unique<TColInfo>(0, 3, 3000, 2, 0, false));
  source.list.AddCol(std::make_unique<TColInfo>(7, 12, source.list.Get_DefColWidth(), 3, 1, true));
  dest.list.SetColWidth(22, 24, 999);
  dest.list.SetColWidth(28, 30, 999);
  // Source columns 2..9 go to 20..27. Columns 2..3 give 20..21, the empty 4..6 clear the old
  // widths at 22..24, and 7..9 give 25..27; the run at 28 lies past the block and stays.
  dest.list.CopyColBlock(source, dest, 1, 2, 20, 8);
  EXPECT_EQ(RunsOf(dest.list), (Runs{{20, 21, 3000}, {25, 27, 2340}, {28, 30, 999}}));
  EXPECT_EQ(dest.list.GetXF(20), 102);
  EXPECT_EQ(dest.list.GetXF(25), 103);
  // A width equal to both defaults stays a default width.
  EXPECT_EQ(dest.list.GetColOptions(25), 1);

  // Within one workbook the formats are kept; columns after the last block are cleared.
  source.list.SetColWidth(40, 45, 777);
  // Columns 0..4 go to 40..44. Column 4 has no run, so 44 is cleared, while 45 is outside the
  // block and keeps its width of 777.
  source.list.CopyColBlock(source, source, 1, 0, 40, 5);
  EXPECT_EQ(RunsOf(source.list)[2], (std::array<std::int32_t, 3>{40, 43, 3000}));
  EXPECT_EQ(source.list.GetXF(40), 2);
  EXPECT_FALSE(source.list.HasCol(44));
  EXPECT_TRUE(source.list.HasCol(45));
}

TEST(ColumnList, StructureChangesOfTheSheet) {
  TColInfoList list(true);
  list.SetColWidth(2, 3, 3000);
  list.MarkColForAutofit(2, true, 1.5, 10, 0, 0, false);
  list.KeepColsTogether(2, 3, 1, true);
  const TSheetInfo here(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
  // Two columns inserted twice at column 1 move everything from there by four: the run 2..3 goes
  // to 6..7, and the autofit mark and keep-together level go with it. The count of -2 below
  // removes the same four columns again.
  list.ArrangeInsertCols(TXlsCellRange::Create(0, 1, 0, 2), 2, here);
  EXPECT_EQ(RunsOf(list), (Runs{{6, 7, 3000}}));
  EXPECT_TRUE(list.IsColMarkedForAutofit(6));
  EXPECT_EQ(list.GetKeepColsTogether(7), 1);
  list.ArrangeInsertCols(TXlsCellRange::Create(0, 1, 0, 2), -2, here);
  EXPECT_EQ(RunsOf(list), (Runs{{2, 3, 3000}}));
  // Another sheet's insertion changes nothing; one past the grid is refused before anything moves.
  const TSheetInfo elsewhere(1, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
  list.ArrangeInsertCols(TXlsCellRange::Create(0, 1, 0, 2), 2, elsewhere);
  std::u16string message;
  // 200 times two columns from 16000 on would end past column 16384, so error 50 is raised.
  EXPECT_EQ(XlsErrorOf([&] { list.ArrangeInsertCols(TXlsCellRange::Create(0, 16000, 0, 16001), 200, here); },
                       &message),
            50);
  EXPECT_EQ(RunsOf(list), (Runs{{2, 3, 3000}}));
  // The target overlaps the source: the run moves by one, and column 2 is left without a run.
  list.ArrangeMoveCols(TXlsCellRange::Create(0, 2, 0, 3), 3, here);
  EXPECT_EQ(RunsOf(list), (Runs{{3, 4, 3000}}));
  list.CopyCols(TXlsCellRange::Create(0, 3, 0, 4), 10, 2);
  EXPECT_EQ(RunsOf(list), (Runs{{3, 4, 3000}, {10, 13, 3000}}));
  // The bounds count from 0 but the blocks returned count from 1. Runs touched by 4..11 come back
  // whole and not cut to the range, so 10..13 is reported as 11..14.
  const std::vector<TColumnBlock> blocks = list.GetColumnBlocks(4, 11);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(std::make_pair(blocks[0].FirstCol, blocks[0].LastCol), std::make_pair(4, 5));
  EXPECT_EQ(std::make_pair(blocks[1].FirstCol, blocks[1].LastCol), std::make_pair(11, 14));
}

TEST(ColumnList, AutofitMarksAndKeepTogether) {
  TColInfoList list(true);
  EXPECT_TRUE(list.ColNeedsAutofit(4));
  // With the last argument true the column is not marked for autofit but is excluded from it, so
  // ColNeedsAutofit turns false.
  list.MarkColForAutofit(4, true, 0, 0, 0, 0, true);
  EXPECT_FALSE(list.IsColMarkedForAutofit(4));
  EXPECT_TRUE(list.MarkedOrMerged(4));
  EXPECT_FALSE(list.ColNeedsAutofit(4));
  list.MarkColForAutofit(5, true, 1.25, 40, 100, 900, false);
  double adjustment;
  std::int32_t fixed, minWidth, maxWidth;
  list.GetAutofitInfo(5, adjustment, fixed, minWidth, maxWidth);
  EXPECT_EQ(std::make_tuple(adjustment, fixed, minWidth, maxWidth), std::make_tuple(1.25, 40, 100, 900));
  // Column 6 has no mark: all four outputs are set to zero and do not keep the values of column 5.
  list.GetAutofitInfo(6, adjustment, fixed, minWidth, maxWidth);
  EXPECT_EQ(std::make_tuple(adjustment, fixed, minWidth, maxWidth), std::make_tuple(0.0, 0, 0, 0));

  list.KeepColsTogether(2, 6, 2, false);
  // With false as the last argument a higher level already present wins: column 5 keeps 2, while
  // column 8 gets 1. With true, as in the later call, the level is replaced, so 0 clears the whole
  // range.
  list.KeepColsTogether(4, 9, 1, false);
  EXPECT_EQ(list.GetKeepColsTogether(5), 2);
  EXPECT_EQ(list.GetKeepColsTogether(8), 1);
  EXPECT_TRUE(list.HasKeepColsTogether());
  list.KeepColsTogether(0, 20, 0, true);
  EXPECT_FALSE(list.HasKeepColsTogether());

  TColInfoList copy(true);
  copy.CopyFrom(list);
  EXPECT_TRUE(copy.MarkedOrMerged(4));
  // Copying a list onto itself must raise no error.
  EXPECT_EQ(XlsErrorOf([&] { copy.CopyFrom(copy); }), 0);
}

}  // namespace
