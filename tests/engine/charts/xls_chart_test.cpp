// The chart interface over a chart section: settings read at creation, chart groups, series read,
// set, added and deleted, and the checks of positions.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/charts/chart_option_readers.h"
#include "engine/charts/chart_series_records.h"
#include "engine/charts/chart_type_records.h"
#include "engine/charts/tbn_chart.h"
#include "engine/charts/xls_chart.h"
#include "engine/core/client_anchor.h"
#include "engine/core/formula_messages.h"
#include "engine/core/image_properties.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/shapes/shape_options.h"
#include "engine/shapes/shape_properties.h"
#include "engine/styles/font_records.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/charts/chart_test_support.h"

namespace tabulon {
namespace {

using charttest::Bytes;
using charttest::TRecords;
using charttest::Zeros;

// An empty chart block.
Bytes EmptyChart() { return TRecords().Add(0x1002, Zeros(16)).Begin().End().Get(); }

// A workbook with known values and makers of chart sections over it. The sections point to the
// workbook's globals, so the fixture is declared before them in each test. A section is not a
// sheet of the workbook until a test puts it in the sheet list.
struct TChartFixture {
  // A workbook of one sheet "Sheet1" holding 1..3 in A1:A3 and 10, 20, 30 in B1:B3.
  TChartFixture() {
    // Created in the 2003 format, whose charts are the binary records these tests build.
    Xls.NewFile(1, TExcelFileFormat::v2003);
    for (int r = 1; r <= 3; ++r) {
      Xls.SetCellValue(r, 1, TCellValue(r), 0);
      Xls.SetCellValue(r, 2, TCellValue(10 * r), 0);
    }
  }
  // The chart block given (CHART to its END) as a chart section of the workbook.
  std::unique_ptr<TTbnChart> Section(const Bytes& block) {
    auto chart = std::make_unique<TTbnChart>(&Xls.Workbook().Globals(), NewSheetGuid());
    // An empty block skips the reading and leaves a definition with no records at all, unlike
    // EmptyChart, which holds a CHART with nothing in it.
    if (!block.empty()) {
      charttest::TStreamChartReader reader(block, &Xls);
      // The reader hands over the first record, CHART, and the definition reads on from there to
      // the matching END.
      chart->Def().LoadFromStream(reader, reader.ReadChartRecord());
    }
    return chart;
  }
  // A chart of n series: series i over column B + i, rows 1 to 3, with categories A1:A3.
  std::unique_ptr<TTbnChart> WithSeries(std::int32_t n) {
    auto chart = Section(EmptyChart());
    TChartReadContext context;
    context.Xls = &Xls;
    for (std::int32_t i = 0; i < n; ++i) {
      // Series 0 gets column B and series 1 column C. A single letter is enough for up to 25
      // series, B to Z. Only columns A and B hold values, so series from the second on cover empty
      // cells.
      const std::u16string col(1, static_cast<char16_t>(u'B' + i));
      // The two last arguments number the series from 0, while GetSeries and DeleteSeries of the
      // chart interface count from 1.
      auto series = TChartSeries_Create(u"", u"=Sheet1!$" + col + u"$1:$" + col + u"$3", u"=Sheet1!$A$1:$A$3",
                                        {}, {}, {}, {}, {}, 0, i, i);
      chart->Def().AddSeries(TChartOptionReaders::CreateSeries(context, *series, &chart->Def().Get_Cache()));
    }
    return chart;
  }
  TXlsFile Xls;
};

// A chart whose one axis group holds the given chart-group records (CHARTFORMAT and its block).
Bytes ChartWithGroups(const std::vector<std::pair<std::uint16_t, Bytes>>& typeRecords) {
  TRecords r;
  r.Add(0x1002, Zeros(16)).Begin();
  r.Add(0x1041, Zeros(18)).Begin();
  std::int32_t z = static_cast<std::int32_t>(typeRecords.size());
  for (const auto& [id, body] : typeRecords) {
    Bytes format = Zeros(20);
    // The z-order goes down as the records go on: of three groups the first gets 2 and the last 0.
    // Groups answered by z-order thus come in the reverse of the order given.
    format[18] = static_cast<std::uint8_t>(--z);
    r.Add(0x1014, format).Begin().Add(id, body).End();
  }
  r.End().End();
  return r.Get();
}

// Answers the error code of the core exception the action throws, or -1 when it throws nothing.
// Other exceptions pass through and fail the test. The message is only written when a core
// exception was caught.
std::int32_t CoreError(const std::function<void()>& action, std::u16string* message = nullptr) {
  try {
    action();
  } catch (const ETabulonCoreException& e) {
    if (message != nullptr) *message = e.Message();
    return e.ErrorCode();
  }
  return -1;
}

TEST(XlsChart, AChartWithoutRecordsAnswersTheDefaults) {
  TChartFixture f;
  auto section = f.Section({});
  TXlsChart chart(&f.Xls, section.get());
  const auto groups = chart.Get_ChartOptions();
  // Without any records there is still one group, of unknown type, so callers need not handle an
  // empty list.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->Get_ChartType(), TChartType::Unknown);
  EXPECT_TRUE(chart.GetChartAxis().empty());
  EXPECT_EQ(chart.GetChartLegend(), nullptr);
  EXPECT_EQ(chart.Get_SeriesCount(), 0);
  EXPECT_EQ(chart.Get_DefaultFont().Font.Name, u"Arial");
  // The size is in twentieths of a point, so 200 is 10 points.
  EXPECT_EQ(chart.Get_DefaultFont().Font.Size20, 200);
  EXPECT_EQ(chart.Get_DefaultFont().Scale, 1.0);
  EXPECT_EQ(chart.Get_DefaultLabelFont().Font, chart.Get_DefaultFont().Font);
  // The axis font comes from cell format 0 of the workbook, not from the chart's default font.
  EXPECT_EQ(chart.Get_DefaultAxisFont().Font, f.Xls.GetFormat(0).Font);
  EXPECT_EQ(chart.Get_XScale(), 1.0);
  EXPECT_EQ(chart.Get_YScale(), 1.0);
  std::u16string message;
  // With no series at all the code is 6; a position outside a list that has series gives 5, as
  // SeriesPositionsAreChecked shows.
  EXPECT_EQ(CoreError([&] { chart.GetSeries(1); }, &message), 6);
  EXPECT_NE(message.find(u"SeriesIndex"), std::u16string::npos);
}

TEST(XlsChart, PlotGrowthGivesTheScalesAndTheSmallerIsTheFontScale) {
  TChartFixture f;
  TRecords r;
  // Each scale is a fixed-point number of four bytes, fraction first and whole part second: 0, 0,
  // 2, 0 is 2.0 across and 0, 0, 1, 0 is 1.0 down.
  r.Add(0x1002, Zeros(16)).Begin().Add(0x1064, {0, 0, 2, 0, 0, 0, 1, 0}).End();
  auto section = f.Section(r.Get());
  TXlsChart chart(&f.Xls, section.get());
  EXPECT_EQ(chart.Get_XScale(), 2.0);
  EXPECT_EQ(chart.Get_YScale(), 1.0);
  EXPECT_EQ(chart.FontScale(), 1.0);
}

TEST(XlsChart, ChartGroupsFollowTheirTypeRecords) {
  TChartFixture f;
  // Overlap -50, gap 150; scatter flags 2; a radar group.
  auto section = f.Section(ChartWithGroups(
      {{0x1017, {0xCE, 0xFF, 150, 0, 0, 0}}, {0x101B, {100, 0, 1, 0, 2, 0}}, {0x103E, {0, 0}}}));
  TXlsChart chart(&f.Xls, section.get());
  const auto groups = chart.Get_ChartOptions();
  ASSERT_EQ(groups.size(), 3u);
  // By z-order: the radar group (unknown, -1) first, then scatter (1), then bar (2).
  EXPECT_EQ(groups[0]->Get_ChartType(), TChartType::Unknown);
  EXPECT_EQ(groups[0]->Get_ZOrder(), -1);
  auto* scatter = dynamic_cast<TScatterChartOptions*>(groups[1].get());
  ASSERT_NE(scatter, nullptr);
  // Flags of 2 have only bit 1 set, which shows negative bubbles; the bits for a bubble chart and
  // for shadows stay clear.
  EXPECT_TRUE(scatter->Get_ShowNegativeBubbles());
  EXPECT_FALSE(scatter->Get_IsBubbleChart());
  EXPECT_FALSE(scatter->Get_BubblesHaveShadow());
  EXPECT_EQ(scatter->Get_BubbleSizeType(), TBubbleSizeType::Area);
  auto* bar = dynamic_cast<TBarChartOptions*>(groups[2].get());
  ASSERT_NE(bar, nullptr);
  // The bytes CE FF are the signed 16-bit value -50. Both settings are stored in percent and
  // answered as fractions, so -50 gives -0.5 and 150 gives 1.5.
  EXPECT_DOUBLE_EQ(bar->Get_BarOverlap(), -0.5);
  EXPECT_DOUBLE_EQ(bar->Get_CategoriesGap(), 1.5);
  EXPECT_EQ(bar->Get_ZOrder(), 2);
}

TEST(XlsChart, SeriesPositionsAreChecked) {
  TChartFixture f;
  auto section = f.WithSeries(2);
  TXlsChart chart(&f.Xls, section.get());
  // With two series the valid positions are 1 and 2; 0 and 3 are the nearest ones outside.
  for (const std::int32_t index : {0, 3}) {
    std::u16string message;
    EXPECT_EQ(CoreError([&] { chart.GetSeries(index); }, &message), 5) << index;
    EXPECT_NE(message.find(u"SeriesIndex"), std::u16string::npos);
    EXPECT_EQ(CoreError([&] { chart.DeleteSeries(index); }), 5) << index;
  }
  // A chart interface can be made without a section; it is the first use that fails, with a code
  // of its own.
  TXlsChart detached(&f.Xls, nullptr);
  EXPECT_EQ(CoreError([&] { detached.Get_SeriesCount(); }), 2);
}

TEST(XlsChart, SeriesReadSetAddedAndDeleted) {
  TChartFixture f;
  auto section = f.WithSeries(2);
  TXlsChart chart(&f.Xls, section.get());
  auto first = chart.GetSeries(1);
  EXPECT_EQ(first->Get_DataDefinition(), u"=Sheet1!$B$1:$B$3");
  EXPECT_EQ(first->Get_CategoriesDefinition(), u"=Sheet1!$A$1:$A$3");
  ASSERT_EQ(first->Get_DataValues().size(), 3u);
  EXPECT_EQ(first->Get_DataValues()[2].AsNumber(), 30);
  // Position 2 answers index 1: positions count from 1 and the index of a series from 0.
  EXPECT_EQ(chart.GetSeries(2)->Get_SeriesIndex(), 1);

  auto added = TChartSeries_Create();
  added->Set_DataDefinition(u"=Sheet1!$A$2:$A$3");
  added->Set_TitleDefinition(u"Added");
  // AddSeries answers the index counted from 0, so the new series is 2 here but is read back with
  // GetSeries(3).
  EXPECT_EQ(chart.AddSeries(*added), 2);
  EXPECT_EQ(chart.Get_SeriesCount(), 3);
  auto third = chart.GetSeries(3);
  EXPECT_EQ(third->Get_DataDefinition(), u"=Sheet1!$A$2:$A$3");
  EXPECT_EQ(third->Get_TitleDefinition(), u"Added");
  // The values are read from the cells of the definition: A2:A3 gives two of them, 2 and 3.
  ASSERT_EQ(third->Get_DataValues().size(), 2u);
  EXPECT_EQ(third->Get_DataValues()[0].AsNumber(), 2);

  auto changed = TChartSeries_Create();
  changed->Set_DataDefinition(u"=Sheet1!$B$2:$B$3");
  chart.SetSeries(1, *changed);
  EXPECT_EQ(chart.GetSeries(1)->Get_DataDefinition(), u"=Sheet1!$B$2:$B$3");
  // Setting a series replaces it whole. The categories it had, A1:A3, are gone because the new
  // series names none.
  EXPECT_EQ(chart.GetSeries(1)->Get_CategoriesDefinition(), u"");

  chart.DeleteSeries(1);
  EXPECT_EQ(chart.Get_SeriesCount(), 2);
  // The series over column C moves up to position 1, and its index is renumbered from 1 to 0.
  EXPECT_EQ(chart.GetSeries(1)->Get_DataDefinition(), u"=Sheet1!$C$1:$C$3");
  EXPECT_EQ(chart.GetSeries(1)->Get_SeriesIndex(), 0);
}

TEST(XlsChart, AChartWhoseSheetIsGoneAnswersReferenceErrors) {
  TChartFixture f;
  f.Xls.InsertAndCopySheets(0, 2, 1);
  f.Xls.Set_ActiveSheet(2);
  auto section = f.WithSeries(1);
  TXlsChart chart(&f.Xls, section.get());
  f.Xls.Set_ActiveSheet(2);
  f.Xls.DeleteSheet(1);
  auto series = chart.GetSeries(1);
  // The definition comes back empty instead of throwing, so callers have to look at the values to
  // see the reference error.
  EXPECT_EQ(series->Get_DataDefinition(), u"");
  EXPECT_TRUE(series->Get_TitleValue().IsError());
  EXPECT_EQ(series->Get_TitleValue().AsError(), TTbnFormulaErrorValue::ErrRef);
  // A single error stands for the whole range, not one for each of its three cells.
  ASSERT_EQ(series->Get_DataValues().size(), 1u);
  EXPECT_EQ(series->Get_DataValues()[0].AsError(), TTbnFormulaErrorValue::ErrRef);
  ASSERT_EQ(series->Get_CategoriesValues().size(), 1u);
}

TEST(XlsChart, AnObjectPathInAGroupIsNotCheckedAgainstTheObjectCount) {
  TChartFixture f;
  auto section = f.Section({});
  TXlsChart chart(&f.Xls, section.get());
  EXPECT_EQ(chart.Get_ObjectCount(), 0);
  // No path is given, so the position is checked, and in a chart without objects it fails with
  // code 6.
  EXPECT_EQ(CoreError([&] { chart.DeleteObject(99); }), 6);
  // Each of the three leading characters marks a path that leads into a group.
  for (const char16_t* path : {u"@Group", u"\\Group", u"|Group"}) {
    try {
      // The path names the object, so the 99 must not be compared with the count. The call still
      // fails as there is no such group, but the handler for core exceptions comes first so that a
      // count error cannot pass for that failure.
      chart.DeleteObject(99, path);
      FAIL() << "deleted";
    } catch (const ETabulonCoreException&) {
      FAIL() << "checked against the object count";
    } catch (const ETabulonException&) {
    }
  }
}

TEST(XlsChart, PicturesAreCheckedAmongThePicturesOrTheObjects) {
  TChartFixture f;
  auto section = f.Section({});
  TXlsChart chart(&f.Xls, section.get());
  rtl::TMemoryStream out;
  TXlsImgType type = TXlsImgType::Unknown;
  // Without a path the index counts pictures, with it all objects. The chart has neither, so both
  // ways fail alike with code 6.
  for (const bool usePath : {false, true}) {
    std::u16string message;
    EXPECT_EQ(CoreError([&] { chart.GetImage(1, u"", usePath, type, out); }, &message), 6) << usePath;
    EXPECT_NE(message.find(u"ImageIndex"), std::u16string::npos) << rtl::Utf16ToUtf8(message);
  }
  // The failed calls must not have written anything to the caller's stream.
  EXPECT_EQ(out.Bytes().size(), 0u);
}

TEST(XlsChart, AutoScalePlotAreaAnswersWhatWasSet) {
  TChartFixture f;
  // SHTPROPS with "no auto scale" (bit 4), a layout record saying "overlap" (no auto scale).
  TRecords r;
  Bytes layout = Zeros(20);
  layout[16] = 1;
  r.Add(0x1002, Zeros(16)).Begin().Add(0x1044, {0x10, 0, 0, 0}).Add(0x08A7, layout).End();
  auto section = f.Section(r.Get());
  TXlsChart chart(&f.Xls, section.get());
  // Both records of the block say no auto scale, so this answer does not tell which of them is
  // read.
  EXPECT_FALSE(chart.Get_AutoScalePlotArea());
  chart.Set_AutoScalePlotArea(true);
  // The setter has to override what both records said when read; if it changed only one that the
  // getter does not look at, the old answer would remain.
  EXPECT_TRUE(chart.Get_AutoScalePlotArea());
  chart.Set_AutoScalePlotArea(false);
  EXPECT_FALSE(chart.Get_AutoScalePlotArea());
}

TEST(XlsChart, AChartSheetsSeriesFollowRowsInsertedInItsDataSheet) {
  TChartFixture f;
  f.Xls.InsertAndCopySheets(0, 2, 1);
  f.Xls.Set_ActiveSheet(1);
  auto owned = f.WithSeries(1);
  // Kept because owned is empty after the move below; the sheet list then owns the chart and the
  // pointer stays good.
  TTbnChart* section = owned.get();
  // The list counts from 0, so this replaces sheet 2. The chart has to be a sheet of the workbook
  // for the inserted rows to reach its formulas.
  f.Xls.Workbook().Sheets().Set_Item(1, std::move(owned));
  TXlsChart chart(&f.Xls, section);
  // Two rows above the data.
  f.Xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 256), 1, 1, 1, TTbnInsertMode::ShiftRowDown);
  auto series = chart.GetSeries(1);
  // Rows 1 to 3 move down by the two inserted ones, to 3 to 5.
  EXPECT_EQ(series->Get_DataDefinition(), u"=Sheet1!$B$3:$B$5");
  EXPECT_EQ(series->Get_CategoriesDefinition(), u"=Sheet1!$A$3:$A$5");
  ASSERT_EQ(series->Get_DataValues().size(), 3u);
  // The values moved with the cells, so the first is still the 10 that was in B1.
  EXPECT_EQ(series->Get_DataValues()[0].AsNumber(), 10);
}

// The fixture's workbook with a chart sheet of one series (B1:B3 over A1:A3) as sheet 2, holding
// one font basis (FBI) that names font 5.
TTbnChart& AddBinaryChartSheet(TChartFixture& f) {
  f.Xls.InsertAndCopySheets(0, 2, 1);
  auto owned = f.WithSeries(1);
  Bytes fbi = Zeros(10);
  // The font number is in the bytes from 8 on; Get_FontId answers this 5 later.
  fbi[8] = 5;
  auto basis = std::make_unique<TChartFBIRecord>(0x1060, fbi);
  // The record is built directly and not read from a workbook, so the globals whose fonts it names
  // are set by hand.
  basis->Globals = &f.Xls.Workbook().Globals();
  owned->FontBases.Add(std::move(basis));
  // Taken before the move; the chart itself stays where it is and is owned by the sheet list from
  // then on.
  TTbnChart& chart = *owned;
  f.Xls.Workbook().Sheets().Set_Item(1, std::move(owned));
  return chart;
}

// Takes the sheet number counted from 1 and answers null when that sheet is not a chart.
TTbnChart* ChartSheetAt(TXlsFile& xls, std::int32_t sheet) {
  return dynamic_cast<TTbnChart*>(xls.Workbook().Sheets().Get_Item(sheet - 1));
}

// A file that cannot be opened gives an empty vector and no error, so the caller asserts that
// there are bytes.
std::vector<std::uint8_t> FixturePng() {
  std::ifstream in(std::filesystem::path(MORVANE_FIXTURES) / "pictures" / "picture.png", std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(XlsChart, APictureInABinaryChartsDrawingIsFoundByPictureOrObject) {
  const std::vector<std::uint8_t> png = FixturePng();
  ASSERT_FALSE(png.empty());
  TChartFixture f;
  TTbnChart& section = AddBinaryChartSheet(f);
  // A rectangle first, so that the picture is object 2 but picture 1.
  f.Xls.Set_ActiveSheet(2);
  std::shared_ptr<IShapeProperties> box = TShapeProperties_Create();
  box->SetShapeType(static_cast<TShapeType>(1));
  box->SetObjectType(TObjectType::Rectangle);
  box->SetShapeOptions(TShapeOptionList_Create());
  box->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 100, 0, 100, 0, 400, 0, 400, 0));
  f.Xls.AddAutoShape(box);
  TImageProperties place;
  place.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1000, 0, 1000, 0, 2000, 0, 2000, 0);
  f.Xls.AddImage(png, TXlsImgType::Png, place);
  // The interface is made on the chart that is sheet 2, the active sheet while the box and the
  // picture were added.
  TXlsChart chart(&f.Xls, &section);
  ASSERT_EQ(chart.Get_ObjectCount(), 2);

  struct TCase {
    std::int32_t Index;
    bool UsePath;
    bool Picture;
  };
  // Picture 1 and object 2 are the same image. Object 1 is the rectangle: asking for its image is
  // no error, but nothing is written and the type stays Unknown.
  for (const TCase& c : {TCase{1, false, true}, TCase{2, true, true}, TCase{1, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.Index << " " << c.UsePath);
    rtl::TMemoryStream out;
    TXlsImgType type = TXlsImgType::Unknown;
    chart.GetImage(c.Index, u"", c.UsePath, type, out);
    EXPECT_EQ(std::vector<std::uint8_t>(out.Bytes().begin(), out.Bytes().end()),
              c.Picture ? png : std::vector<std::uint8_t>{});
    EXPECT_EQ(type, c.Picture ? TXlsImgType::Png : TXlsImgType::Unknown);
  }
  // There is one picture and there are two objects, so picture 2 and object 3 are each one past
  // the end, and 0 lies before the first. As the lists are not empty, the code is 5 and not 6.
  for (const auto& [index, usePath] : {std::pair{2, false}, std::pair{3, true}, std::pair{0, false}}) {
    rtl::TMemoryStream out;
    TXlsImgType type = TXlsImgType::Unknown;
    std::u16string message;
    EXPECT_EQ(CoreError([&] { chart.GetImage(index, u"", usePath, type, out); }, &message), 5) << index;
    EXPECT_NE(message.find(u"ImageIndex"), std::u16string::npos) << rtl::Utf16ToUtf8(message);
  }
}

TEST(XlsChart, ABinaryChartSheetCopiesWithinItsWorkbookAsAChartOfItsOwn) {
  TChartFixture f;
  TTbnChart& source = AddBinaryChartSheet(f);
  // Counted before the copy, to see that copying within one workbook adds no font.
  const std::int32_t fonts = f.Xls.Workbook().Globals().Get_Fonts().Get_Count();
  // Copies sheet 2 to position 3, behind the last sheet.
  f.Xls.InsertAndCopySheets(2, 3, 1);
  ASSERT_EQ(f.Xls.Get_SheetCount(), 3);
  TTbnChart* copy = ChartSheetAt(f.Xls, 3);
  ASSERT_NE(copy, nullptr);
  // The copy must have a definition of its own; a shared one would let the deletion at the end of
  // this test reach the source.
  ASSERT_NE(&copy->Def(), &source.Def());
  // The same records, and the font basis still names the workbook's font.
  EXPECT_EQ(charttest::Save(copy->Def().Records(), &f.Xls), charttest::Save(source.Def().Records(), &f.Xls));
  ASSERT_EQ(copy->FontBases.Get_Count(), 1);
  EXPECT_EQ(static_cast<TChartFBIRecord*>(copy->FontBases.Get_Item(0))->Get_FontId(), 5);
  EXPECT_EQ(f.Xls.Workbook().Globals().Get_Fonts().Get_Count(), fonts);

  // Both follow rows inserted above their data; each keeps its own series.
  f.Xls.Set_ActiveSheet(1);
  f.Xls.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 256), 1, 1, 1, TTbnInsertMode::ShiftRowDown);
  TXlsChart copied(&f.Xls, copy);
  TXlsChart original(&f.Xls, &source);
  for (TXlsChart* chart : {&copied, &original}) {
    auto series = chart->GetSeries(1);
    // One row is inserted above, so B1:B3 becomes B2:B4 in the source and in the copy alike.
    EXPECT_EQ(series->Get_DataDefinition(), u"=Sheet1!$B$2:$B$4");
    ASSERT_EQ(series->Get_DataValues().size(), 3u);
    EXPECT_EQ(series->Get_DataValues()[2].AsNumber(), 30);
  }
  // Deleting from the copy leaves the series of the original in place.
  copied.DeleteSeries(1);
  EXPECT_EQ(copied.Get_SeriesCount(), 0);
  EXPECT_EQ(original.Get_SeriesCount(), 1);
}

TEST(XlsChart, ABinaryChartSheetCopiedIntoAnotherWorkbookFindsItsDataThereByName) {
  struct TCase {
    const char16_t* TargetSheet;
    bool Found;
  };
  for (const TCase& c : {TCase{u"Sheet1", true}, TCase{u"Other", false}}) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.TargetSheet));
    TChartFixture f;
    AddBinaryChartSheet(f);
    TXlsFile target;
    target.NewFile(1, TExcelFileFormat::v2003);
    target.Set_SheetName(c.TargetSheet);
    // Column B of the target gets 7, 8 and 9, unlike the 10, 20 and 30 of the source, so the
    // values show which workbook the copied chart reads.
    for (int r = 1; r <= 3; ++r) target.SetCellValue(r, 2, TCellValue(r + 6), 0);
    const std::int32_t targetFonts = target.Workbook().Globals().Get_Fonts().Get_Count();

    // Sheet 2 of the other workbook goes behind the target's only sheet.
    target.InsertAndCopySheets(2, 2, 1, &f.Xls);
    ASSERT_EQ(target.Get_SheetCount(), 2);
    TTbnChart* copy = ChartSheetAt(target, 2);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(f.Xls.Get_SheetCount(), 2);
    // The font basis names a font of its own in the target, equal to the source's fifth.
    auto* basis = static_cast<TChartFBIRecord*>(copy->FontBases.Get_Item(0));
    // The basis must be tied to the target's globals, since a font number only has meaning within
    // its own workbook.
    EXPECT_EQ(basis->Globals, &target.Workbook().Globals());
    EXPECT_EQ(target.Workbook().Globals().Get_Fonts().Get_Count(), targetFonts + 1);

    TXlsChart chart(&target, copy);
    auto series = chart.GetSeries(1);
    if (c.Found) {
      // The definition keeps its text, because the sheet is looked up by name in the target.
      EXPECT_EQ(series->Get_DataDefinition(), u"=Sheet1!$B$1:$B$3");
      ASSERT_EQ(series->Get_DataValues().size(), 3u);
      EXPECT_EQ(series->Get_DataValues()[0].AsNumber(), 7);
      EXPECT_EQ(series->Get_DataValues()[2].AsNumber(), 9);
    } else {
      // A sheet the target lacks: the reference can only give #REF!.
      ASSERT_EQ(series->Get_DataValues().size(), 1u);
      EXPECT_EQ(series->Get_DataValues()[0].AsError(), TTbnFormulaErrorValue::ErrRef);
    }
  }
}

TEST(XlsChart, WorksheetsCopyFromAnotherWorkbookBesideChartSheets) {
  TChartFixture f;
  AddBinaryChartSheet(f);
  TXlsFile target;
  target.NewFile(1, TExcelFileFormat::v2003);
  // Copies only sheet 1, a worksheet; the chart sheet beside it in the source must not get in the
  // way.
  target.InsertAndCopySheets(1, 2, 1, &f.Xls);
  EXPECT_EQ(target.Get_SheetCount(), 2);
}

}  // namespace
}  // namespace tabulon
