// The built-in table styles and the layer a table style lays over a cell's own format.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/engine_install.h"
#include "engine/core/tbn_strings.h"
#include "engine/styles/dxf_records.h"
#include "engine/styles/table_styles.h"
#include "engine/styles/tbn_format.h"
#include "engine/tables/builtin_table_styles.h"
#include "platform/rtl/stream.h"
#include "tests/engine/tables/table_test_support.h"

namespace tabletest {
namespace {

std::vector<std::uint8_t> ReadAllOfStream(rtl::TStream& stream) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const std::int32_t n = stream.Read(buffer, static_cast<std::int32_t>(sizeof buffer));
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

TEST(BuiltinTableStylesTest, ResourceIsTheReferenceDataAndHoldsEveryStyle) {
  const std::filesystem::path refdata =
      std::filesystem::path(MORVANE_SHARED_REFDATA) / "ecma376-presetTableStyles.xml";
  if (std::filesystem::exists(refdata)) {
    std::ifstream in(refdata, std::ios::binary);
    const std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
    const std::unique_ptr<rtl::TStream> stream = BuiltinTableStyles::GetPresetStream();
    EXPECT_EQ(ReadAllOfStream(*stream), expected);
  }
  // The styles are read through the Open XML styles reader, which the engine's start-up installs.
  InstallTabulon();
  EXPECT_EQ(BuiltinTableStyles::Count(), 144);
  std::int32_t tableStyles = 0;
  for (const auto& [group, count] :
       std::vector<std::pair<std::u16string, std::int32_t>>{{u"TableStyleLight", 21},
                                                            {u"TableStyleMedium", 28},
                                                            {u"TableStyleDark", 11},
                                                            {u"PivotStyleLight", 28},
                                                            {u"PivotStyleMedium", 28},
                                                            {u"PivotStyleDark", 28}}) {
    for (std::int32_t i = 1; i <= count; ++i) {
      const TXlsxTableStyleRecord* style = nullptr;
      const TDXFRecordList* dxfs = nullptr;
      ASSERT_TRUE(BuiltinTableStyles::TryGetValue(group + IntToString(i), style, dxfs));
      if (group.starts_with(u"Table")) ++tableStyles;
      // Every element that survives points inside the style's own list.
      for (std::int32_t e = 0; e < style->AllElements(); ++e)
        if (const TXlsxTableStyleElementRecord* el = style->Element(e)) {
          EXPECT_LT(el->DxfId, dxfs->Get_Count());
        }
    }
  }
  EXPECT_EQ(tableStyles, 60);
  const TXlsxTableStyleRecord* medium9 = nullptr;
  const TDXFRecordList* dxfs = nullptr;
  ASSERT_TRUE(BuiltinTableStyles::TryGetValue(u"tablestylemedium9", medium9, dxfs));
  EXPECT_EQ(dxfs->Get_Count(), 7);
  EXPECT_EQ(medium9->Element(0)->DxfId, 6);  // wholeTable says 7
  EXPECT_EQ(medium9->Element(7)->DxfId, 0);  // firstColumnStripe says 1
  EXPECT_EQ(medium9->Element(6), nullptr);   // no secondRowStripe
  // Pivot styles count from 0: an element that says 0 has no DXF.
  const TXlsxTableStyleRecord* pivot = nullptr;
  ASSERT_TRUE(BuiltinTableStyles::TryGetValue(u"PivotStyleLight16", pivot, dxfs));
  const TXlsxTableStyleRecord* missing = nullptr;
  EXPECT_FALSE(BuiltinTableStyles::TryGetValue(u"TableStyleMedium29", missing, dxfs));
  EXPECT_EQ(dxfs, nullptr);
}

class TableStyleLayerTest : public ::testing::Test {
 protected:
  // A TableStyleMedium9 table over A1:C5: header, three data rows, totals.
  void SetUp() override {
    book_.Row(1, 1, {u"A", u"B", u"C"});
    auto d = TTableBook::Definition(u"T", Range(1, 1, 5, 3), true, true);
    d->Style.ShowRowStripes = true;
    d->Style.ShowFirstColumn = true;
    table_ = &book_.Add(*d);
    plain_ = book_.Xls.GetFormat(0);
  }
  // The layer of the 1-based cell over the plain format; null when the style changes nothing.
  TTbnFormat Layer(std::int32_t row, std::int32_t col, const TTbnFormat* own = nullptr) {
    TTbnFormat result;
    book_.Tables().ModifyFormat(own == nullptr ? plain_ : *own, row - 1, col - 1, book_.Globals(), result);
    return result;
  }
  TTableBook book_;
  TXlsxTable* table_ = nullptr;
  TTbnFormat plain_;
};

TEST_F(TableStyleLayerTest, RowStripesAlternateOverTheWholeTableFill) {
  const TTbnFormat row1 = Layer(2, 2);
  const TTbnFormat row2 = Layer(3, 2);
  const TTbnFormat row3 = Layer(4, 2);
  ASSERT_TRUE(row1.HasValue());
  EXPECT_EQ(row1.FillPattern.Pattern, TTbnPatternStyle::Solid);
  EXPECT_DOUBLE_EQ(row1.FillPattern.FgColor.Tint(), 0.59999389629810485);
  EXPECT_EQ(row1.FillPattern.FgColor.Get_Theme(), static_cast<TThemeColor>(4));
  EXPECT_DOUBLE_EQ(row2.FillPattern.FgColor.Tint(), 0.79998168889431442);
  EXPECT_DOUBLE_EQ(row3.FillPattern.FgColor.Tint(), 0.59999389629810485);
  // Header and totals rows are no stripe; the header is bold.
  const TTbnFormat header = Layer(1, 2);
  EXPECT_EQ(header.FillPattern.FgColor.Tint(), 0);
  EXPECT_NE(header.Font.Style & TTbnFontStyles::Bold, 0);
  // Inside the table the whole table's inner borders show on every side but the outer edge.
  EXPECT_NE(row2.Borders.Left.Style, TTbnBorderStyle::None);
  EXPECT_NE(row2.Borders.Top.Style, TTbnBorderStyle::None);
  // Outside any table there is no layer.
  EXPECT_TRUE(Layer(9, 9).IsNull());
}

TEST_F(TableStyleLayerTest, TheCellsOwnPropertiesStay) {
  TTbnFormat own = plain_.Clone();
  own.FillPattern.Pattern = TTbnPatternStyle::Solid;
  own.FillPattern.FgColor = TExcelColor::FromArgb(0xFF0000);
  own.Font.Color = TExcelColor::FromArgb(0x00FF00);
  const TTbnFormat header = Layer(1, 2, &own);
  EXPECT_EQ(header.FillPattern.FgColor, TExcelColor::FromArgb(0xFF0000));
  EXPECT_EQ(header.Font.Color, TExcelColor::FromArgb(0x00FF00));
  EXPECT_NE(header.Font.Style & TTbnFontStyles::Bold, 0);
}

TEST_F(TableStyleLayerTest, AHiddenTotalsRowIsStyledAsData) {
  EXPECT_NE(Layer(5, 2).Font.Style & TTbnFontStyles::Bold, 0);
  table_->TotalsRowShown = false;
  const TTbnFormat last = Layer(5, 2);
  EXPECT_EQ(last.Font.Style & TTbnFontStyles::Bold, 0);
  // The fourth data row is a second stripe: the whole table's fill.
  EXPECT_DOUBLE_EQ(last.FillPattern.FgColor.Tint(), 0.79998168889431442);
}

// A workbook style whose elements each set their own font colour: the later element wins.
class WorkbookTableStyleTest : public TableStyleLayerTest {
 protected:
  std::int32_t Dxf(std::int32_t rgb) {
    auto dxf = std::make_unique<TDXFRecord>();
    dxf->EnsureFont();
    dxf->Font.Color = TExcelColor::FromArgb(rgb);
    dxf->ApplyFont.Color = true;
    book_.Globals().Get_DXFs().Add(std::move(dxf));
    return book_.Globals().Get_DXFs().Get_Count() - 1;
  }
  void Style(const std::u16string& name, const std::vector<std::pair<std::int32_t, std::int32_t>>& elements,
             std::int32_t size = 1) {
    auto style = std::make_unique<TXlsxTableStyleRecord>(name, false, true);
    for (const auto& [type, rgb] : elements) style->AddElement(type, size, Dxf(rgb));
    book_.Globals().Get_XlsxTableStyles().Add(std::move(style));
  }
};

TEST_F(WorkbookTableStyleTest, ElementsLayInOrderAndTheWorkbookStyleWins) {
  Style(u"TableStyleMedium9", {{3, 0x000001}, {1, 0x000002}, {0, 0x000004}});
  EXPECT_EQ(Layer(1, 1).Font.Color, TExcelColor::FromArgb(0x000002));  // headerRow over firstColumn
  EXPECT_EQ(Layer(3, 1).Font.Color, TExcelColor::FromArgb(0x000001));  // firstColumn
  EXPECT_EQ(Layer(3, 2).Font.Color, TExcelColor::FromArgb(0x000004));  // wholeTable
  table_->StyleInfo->Name = u"Mine";
  Style(u"Mine", {{3, 0x000001}, {1, 0x000002}, {9, 0x000003}});
  EXPECT_EQ(Layer(1, 1).Font.Color, TExcelColor::FromArgb(0x000003));  // firstHeaderCell last
  table_->StyleInfo->ShowFirstColumn = false;
  EXPECT_EQ(Layer(1, 1).Font.Color, TExcelColor::FromArgb(0x000002));
  table_->StyleInfo->Name = u"NoSuchStyle";
  EXPECT_TRUE(Layer(1, 1).IsNull());
}

TEST_F(WorkbookTableStyleTest, StripeSizesOfZeroCountAsOne) {
  Style(u"Zero", {{5, 0x000005}, {6, 0x000006}}, 0);
  table_->StyleInfo->Name = u"Zero";
  EXPECT_EQ(Layer(2, 2).Font.Color, TExcelColor::FromArgb(0x000005));
  EXPECT_EQ(Layer(3, 2).Font.Color, TExcelColor::FromArgb(0x000006));
  EXPECT_EQ(Layer(4, 2).Font.Color, TExcelColor::FromArgb(0x000005));
}

}  // namespace
}  // namespace tabletest
