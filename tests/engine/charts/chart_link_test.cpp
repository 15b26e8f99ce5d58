// Data links and series: literal texts and formulas, the formula edits through the reference
// adjuster, and what a copy into another workbook re-indexes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "engine/api/xls_file.h"
#include "engine/charts/chart_ai_record.h"
#include "engine/charts/chart_option_readers.h"
#include "engine/charts/chart_options.h"
#include "engine/charts/chart_record_list.h"
#include "engine/charts/chart_series_records.h"
#include "engine/charts/chart_text_records.h"
#include "engine/charts/chart_type_records.h"
#include "engine/core/cell_range.h"
#include "engine/core/cell_value.h"
#include "engine/core/model_bases.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_font.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "tests/engine/charts/chart_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon {

// Gives the tests a workbook of two sheets and a record list whose cache the links are defined
// against. Link builds a link that is not yet in a list; tests that need it there add it under a
// series themselves. The adjuster scope starts empty, so a test that does not fill it leaves the
// installed adjuster in place.
class ChartLink : public ::testing::Test {
 protected:
  void SetUp() override { xls.NewFile(2); }
  // The adjuster a test installs, for the test only.
  std::optional<morvane::testing::TFormulaAdjusterScope> adjuster_;

  TWorkbookGlobals& Globals() { return xls.Workbook().Globals(); }
  std::unique_ptr<TChartAIRecord> Link(const std::u16string& definition) {
    auto link = std::make_unique<TChartAIRecord>(kChartAIRecordId);
    link->LinkId = 1;
    // A text starting with = becomes a formula, other text a literal. The fourth argument is saved
    // as the number format, and false as the fifth sets bit 0 of the saved flags, as the test of
    // the empty definition shows.
    link->SetDefinition(&xls, definition, list.GetCache(), 0, true);
    return link;
  }
  // Whole rows, counted from 0 as the arrange methods take them; columns 0 to 255 cover the width
  // of an xls sheet.
  static TXlsCellRange Rows(std::int32_t first, std::int32_t last) {
    return TXlsCellRange::Create(first, 0, last, 255);
  }

  TXlsFile xls;
  TChartRecordList list;
};

namespace {

using charttest::Bytes;

// The link record has no room for the text: it holds the link id, reference type, flags, format
// and a formula length of 0. The text follows in a 0x100D record, and TotalSize has to count both
// with their headers: 4 + 8 + 4 + 9 = 25.
TEST_F(ChartLink, ALiteralTextLinkWritesAnEmptyFormulaAndKeepsItsText) {
  auto link = TChartAIRecord::CreateFromBiff8(nullptr, Bytes{0, 1, 0, 0, 0, 0, 0, 0}, nullptr);
  link->SetDefinition(nullptr, u"Sales", list.GetCache(), 0, true);
  EXPECT_EQ(link->ReferenceType, 1);
  EXPECT_EQ(link->GetDefinition(nullptr), u"Sales");
  const Bytes expected = charttest::TRecords()
                             .Add(0x1051, {0, 1, 0, 0, 0, 0, 0, 0})
                             .Add(0x100D, {0, 0, 5, 0, 'S', 'a', 'l', 'e', 's'})
                             .Get();
  EXPECT_EQ(charttest::Save(*link), expected);
  EXPECT_EQ(link->TotalSize(), static_cast<std::int32_t>(expected.size()));

  // An empty definition: no data and no text left.
  link->SetDefinition(nullptr, u"", list.GetCache(), 3, false);
  EXPECT_EQ(link->ReferenceType, 0);
  EXPECT_EQ(link->GetDefinition(nullptr), u"");
  EXPECT_EQ(charttest::Save(*link), charttest::TRecords().Add(0x1051, {0, 0, 1, 0, 3, 0, 0, 0}).Get());
}

Bytes Word(std::int32_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

TEST_F(ChartLink, FormattingRunsMakeALabelsOwnTextRich) {
  TTbnFont bold = TTbnFont::Create();
  bold.Name = u"Label Sans";
  bold.Size20 = 280;
  const std::int32_t font = xls.AddFont(bold);
  // The runs name the new font from character 0 and font 0 from character 3; the third starts
  // past the text's end.
  Bytes runs = Word(3);
  for (std::int32_t w : {0, font, 3, 0, 40, font}) {
    const Bytes b = Word(w);
    runs.insert(runs.end(), b.begin(), b.end());
  }
  // flags 0x10 at 24: the label's text is automatic, and stays plain.
  for (const std::uint8_t flags : {0x00, 0x10}) {
    SCOPED_TRACE(flags);
    Bytes textBody = charttest::Zeros(32);
    textBody[24] = flags;
    charttest::TRecords r;
    r.Add(0x1002, charttest::Zeros(16)).Begin().Add(0x1025, textBody).Begin().Add(0x1050, runs).End().End();
    auto tree = charttest::LoadTree(r.Get(), &xls);
    const auto* chart = static_cast<const TChartBaseRecord*>(tree->Get_Item(0));
    auto* text = dynamic_cast<TChartTextRecord*>(chart->Children()->Get_Item(1));
    ASSERT_NE(text, nullptr);
    // The label's own text: a literal link 0.
    auto link = TChartAIRecord::CreateFromBiff8(nullptr, Bytes{0, 1, 0, 0, 0, 0, 0, 0}, nullptr);
    link->SetDefinition(nullptr, u"Sales", tree->GetCache(), 0, true);
    // Added after loading, because the stream above has no link: the runs alone carry no
    // characters for the label.
    text->Children()->Add(std::move(link));
    TChartReadContext context;
    context.Xls = &xls;
    const std::shared_ptr<IDataLabel> label = TChartOptionReaders::GetDataLabel(*text, context, true, true);
    // With 0x10 set the stored text is not the label's own, so no rich value may be made from it.
    if (flags != 0) {
      EXPECT_TRUE(label->Get_LabelValues().empty());
      continue;
    }
    ASSERT_EQ(label->Get_LabelValues().size(), 1u);
    const TRichString& value = label->Get_LabelValues()[0].Text;
    EXPECT_EQ(value.Value(), u"Sales");
    ASSERT_EQ(value.Get_RTFRunCount(), 2);
    EXPECT_EQ(value.RTFRun(0).FirstChar, 0);
    EXPECT_EQ(value.RTFRun(0).Font.Name, u"Label Sans");
    EXPECT_EQ(value.RTFRun(0).Font.Size20, 280);
    EXPECT_EQ(value.RTFRun(1).FirstChar, 3);
    EXPECT_EQ(value.RTFRun(1).Font, xls.GetFont(0));
  }
}

TEST_F(ChartLink, AFormulaIsWrittenFromItsTokensAndReadsBackTheSame) {
  auto link = Link(u"=Sheet1!$A$1:$A$3");
  EXPECT_EQ(link->ReferenceType, 2);
  EXPECT_EQ(link->GetDefinition(&xls), u"=Sheet1!$A$1:$A$3");
  const Bytes saved = charttest::Save(*link, &xls);
  // Four bytes of header and eight of fixed fields make 12; anything more is the formula's tokens.
  // Bytes 4 and 5 are then the link id and the reference type, 2 for a formula.
  ASSERT_GT(saved.size(), 12u);
  EXPECT_EQ(saved[4], 1);
  EXPECT_EQ(saved[5], 2);
  const Bytes body(saved.begin() + 4, saved.end());
  auto again = TChartAIRecord::CreateFromBiff8(&xls, body, nullptr);
  EXPECT_EQ(again->GetDefinition(&xls), u"=Sheet1!$A$1:$A$3");
  EXPECT_EQ(charttest::Save(*again, &xls), saved);
}

TEST_F(ChartLink, AFormulaThatDoesNotParseKeepsTheOldOne) {
  auto link = Link(u"=Sheet1!$A$1:$A$3");
  // The new text has to be parsed to the end before the old tokens are given up, otherwise a
  // typing error would empty the link.
  EXPECT_ANY_THROW(link->SetFormulaDefinition(&xls, u"=Sheet1!$A$1:+"));
  EXPECT_EQ(link->GetDefinition(&xls), u"=Sheet1!$A$1:$A$3");
}

TEST_F(ChartLink, RecordedBoundsSkipInsertionsOutsideTheFormula) {
  auto link = Link(u"=Sheet1!$A$1:$A$3");
  int calls = 0;
  // The counting adjuster reports bounds of rows 0 to 2 and column 0, which the link keeps after
  // the first call. That is why the insertion at row 10 still reaches it, the one at row 20 below
  // the bounds does not, and the one at row 1 does again.
  adjuster_.emplace(std::make_unique<charttest::TCountingAdjuster>(&calls, 0, 2, 0, 0));
  TSheetInfo sheet(0, 0, 0, &Globals(), &Globals(), nullptr, nullptr, false);
  link->ArrangeInsertRange(Rows(10, 10), 1, 0, &sheet);
  EXPECT_EQ(calls, 1);
  link->ArrangeInsertRange(Rows(20, 20), 1, 0, &sheet);
  EXPECT_EQ(calls, 1);
  link->ArrangeInsertRange(Rows(1, 1), 1, 0, &sheet);
  EXPECT_EQ(calls, 2);
  // A copy's offsets are never skipped.
  link->ArrangeCopyRange(5, 0, &sheet);
  // A copy with an offset moves relative references wherever they point, so bounds cannot tell
  // that there is nothing to do.
  EXPECT_EQ(calls, 3);
}

TEST_F(ChartLink, ATokenErrorOfAnEditNamesTheToken) {
  auto link = Link(u"=Sheet1!$A$1:$A$3");
  int calls = 0;
  // The last argument makes the adjuster fail on token 0x3B; the link has to turn that into error
  // 28 with the token in hexadecimal.
  adjuster_.emplace(std::make_unique<charttest::TCountingAdjuster>(&calls, 0, 0, 0, 0, 0x3B));
  TSheetInfo sheet(0, 0, 0, &Globals(), &Globals(), nullptr, nullptr, false);
  try {
    link->ArrangeCopySheet(&sheet);
    FAIL() << "no error";
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 28);
    EXPECT_NE(std::u16string(e.Message()).find(u"0x3B"), std::u16string::npos);
  }
}

TEST_F(ChartLink, AnEmptyLinkNeedsNoAdjuster) {
  auto link = std::make_unique<TChartAIRecord>(kChartAIRecordId);
  // No adjuster is installed at all, so a link without tokens has to return before it looks for
  // one.
  adjuster_.emplace(nullptr);
  TSheetInfo sheet(0, 0, 0, &Globals(), &Globals(), nullptr, nullptr, false);
  link->ArrangeInsertRange(Rows(0, 0), 1, 0, &sheet);
  link->ArrangeCopySheet(&sheet);
  EXPECT_FALSE(link->HasExternRefs());
}

TEST_F(ChartLink, ACopiedChartsEditsTouchOnlyTheCopy) {
  auto series = std::make_unique<TChartSeriesRecord>(kChartSeriesRecordId, Bytes(12, 0));
  // The children share the outer list's cache; this is how a link added under the series shows up
  // in Links().
  series->CreateChildren(std::make_unique<TChartRecordList>(list.GetCache()));
  series->Children()->Add(Link(u"=Sheet1!$A$1:$A$3"));
  list.Add(std::move(series));
  TChartRecordList copy;
  copy.CopyFrom(&list, nullptr);
  TSheetInfo sheet(0, 0, 0, &Globals(), &Globals(), nullptr, nullptr, false);
  // Two rows go in above the copy's area and one above the original's: 1 to 3 becomes 3 to 5 in
  // the copy and 2 to 4 in the original. Each side is read after both edits, so tokens held in
  // common would show the sum.
  copy.ArrangeInsertRange(Rows(0, 0), 2, 0, &sheet);
  EXPECT_EQ(copy.GetCache()->Links().Get_Item(0)->GetDefinition(&xls), u"=Sheet1!$A$3:$A$5");
  EXPECT_EQ(list.GetCache()->Links().Get_Item(0)->GetDefinition(&xls), u"=Sheet1!$A$1:$A$3");
  list.ArrangeInsertRange(Rows(0, 0), 1, 0, &sheet);
  EXPECT_EQ(list.GetCache()->Links().Get_Item(0)->GetDefinition(&xls), u"=Sheet1!$A$2:$A$4");
  EXPECT_EQ(copy.GetCache()->Links().Get_Item(0)->GetDefinition(&xls), u"=Sheet1!$A$3:$A$5");
}

// Relative references of a series follow the cells they point to through range edits, as the
// same reference in a cell formula of another sheet does.
TEST_F(ChartLink, RelativeReferencesFollowTheirCellsThroughRangeEditsAsCellFormulasDo) {
  const std::int32_t lastRow = TTbnConsts::Max_Rows();
  const std::int32_t lastCol = TTbnConsts::Max_Columns();
  // One edit in two forms. The workbook takes ranges counted from 1, the chart records from 0, so
  // A1 to A2 with whole rows shifting is rows 0 to 1 over the full width on the chart side.
  // Expected holds for both.
  struct TCase {
    const char* Name;
    std::function<void(TXlsFile&)> Edit;  // on Sheet1 through the workbook
    std::function<void(TChartRecordList&, const TSheetInfo*)>
        ChartEdit;  // the same, as the sheet passes it on
    const char16_t* Expected;
  };
  const TCase cases[] = {
      {"two rows inserted above",
       [](TXlsFile& x) {
         // B2:C$3 moves by two rows to B4:C$5. The dollar sign does not hold the row: it fixes a
         // reference against copying, not against insertions.
         x.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), 1, 1, 1, TTbnInsertMode::ShiftRowDown, 2);
       },
       [&](TChartRecordList& l, const TSheetInfo* i) {
         l.ArrangeInsertRange(TXlsCellRange::Create(0, 0, 1, lastCol), 1, 0, i);
       },
       u"=Sheet1!B4:C$5"},
      {"the first row deleted",
       [](TXlsFile& x) { x.DeleteRange(TXlsCellRange::Create(1, 1, 1, 1), TTbnInsertMode::ShiftRowDown); },
       [&](TChartRecordList& l, const TSheetInfo* i) {
         // A count of -1 is a deletion; what lay in rows 2 and 3 is now in 1 and 2.
         l.ArrangeInsertRange(TXlsCellRange::Create(0, 0, 0, lastCol), -1, 0, i);
       },
       u"=Sheet1!B1:C$2"},
      {"a column inserted before",
       [](TXlsFile& x) {
         x.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 1, TTbnInsertMode::ShiftColRight, 2);
       },
       [&](TChartRecordList& l, const TSheetInfo* i) {
         // Zero rows and one column: the range is a full column, and B and C become C and D.
         l.ArrangeInsertRange(TXlsCellRange::Create(0, 0, lastRow, 0), 0, 1, i);
       },
       u"=Sheet1!C2:D$3"},
      {"the block moved",
       [](TXlsFile& x) {
         x.MoveRange(TXlsCellRange::Create(1, 1, 5, 5), 11, 4, TTbnInsertMode::NoneDown, true);
       },
       [](TChartRecordList& l, const TSheetInfo* i) {
         // The destination is a corner, not a distance: from A1 to D11 is ten rows down and three
         // columns right, so B2 becomes E12 and C$3 becomes F$13.
         l.ArrangeMoveRange(TXlsCellRange::Create(0, 0, 4, 4), 10, 3, i);
       },
       u"=Sheet1!E12:F$13"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsFile cells;
    cells.NewFile(2);
    cells.Set_ActiveSheet(2);
    // The formula stands on the second sheet, out of reach of the edits on the first, so that just
    // its reference can change and not its place.
    cells.SetCellValue(1, 1, TCellValue(TFormula{{}, u"=Sheet1!B2:C$3", {}}), -1);
    cells.Set_ActiveSheet(1);
    c.Edit(cells);
    cells.Set_ActiveSheet(2);
    EXPECT_EQ(cells.GetCellValue(1, 1).AsFormula().Text, c.Expected);

    TChartRecordList series;
    auto link = std::make_unique<TChartAIRecord>(kChartAIRecordId);
    link->LinkId = 1;
    link->SetDefinition(&xls, u"=Sheet1!B2:C$3", series.GetCache(), 0, true);
    auto record = std::make_unique<TChartSeriesRecord>(kChartSeriesRecordId, Bytes(12, 0));
    record->CreateChildren(std::make_unique<TChartRecordList>(series.GetCache()));
    record->Children()->Add(std::move(link));
    series.Add(std::move(record));
    TSheetInfo sheet(0, 0, 0, &Globals(), &Globals(), nullptr, nullptr, false);
    c.ChartEdit(series, &sheet);
    EXPECT_EQ(series.GetCache()->Links().Get_Item(0)->GetDefinition(&xls), c.Expected);
  }
}

// Rows 1 and 2 are levels and the three columns are points. The last level is written first: 10
// from row 2, then an empty line, then North from row 1.
TEST_F(ChartLink, ATwoLevelBlockJoinsItsLevelsIntoOneTextPerPoint) {
  const char16_t* top[] = {u"North", u"South", u"East"};
  for (std::int32_t col = 1; col <= 3; ++col) {
    xls.SetCellValue(1, col, TCellValue(std::u16string(top[col - 1])), 0);
    xls.SetCellValue(2, col, TCellValue(static_cast<double>(col * 10)), 0);
  }
  auto link = Link(u"=Sheet1!$A$1:$C$2");
  bool alongFirst = false;
  const TChartLinkValues got = link->CalcValues(&xls, 1, alongFirst, false, false);
  ASSERT_EQ(got.Values.size(), 3u);
  EXPECT_EQ(got.Values[0].AsString(), u"10\n\nNorth");
  EXPECT_EQ(got.Values[2].AsString(), u"30\n\nEast");
  EXPECT_FALSE(alongFirst);
  // Points down the rows instead: two points of three levels.
  alongFirst = true;
  // Read the other way, row 1 becomes one point with East, South and North as its levels, again
  // from the last to the first.
  const TChartLinkValues rows = link->CalcValues(&xls, 1, alongFirst, true, false);
  ASSERT_EQ(rows.Values.size(), 2u);
  EXPECT_EQ(rows.Values[0].AsString(), u"East\n\nSouth\n\nNorth");
}

TEST_F(ChartLink, ALiteralLinkGivesItsTextAsItsOneValue) {
  auto link = Link(u"Total");
  bool alongFirst = true;
  const TChartLinkValues got = link->GetValues(&xls, 1, alongFirst, false, false);
  ASSERT_EQ(got.Values.size(), 1u);
  EXPECT_EQ(got.Values[0].AsString(), u"Total");
}

// A link that is one area token can read its cells directly; a pair of parentheses adds a token
// and sends the same cells through the evaluator. Values, formats, Empty and the direction handed
// back must agree between the two.
TEST_F(ChartLink, ALoneAreaReadsTheSameValuesAsTheEvaluator) {
  // Numbers, a text, an error, a stored blank, a formula and a missing cell, with a row past
  // the last one used.
  xls.SetCellValue(1, 1, TCellValue(1.5), 0);
  xls.SetCellValue(2, 1, TCellValue(u"two"), 0);
  xls.SetCellValue(3, 1, TCellValue(TTbnFormulaErrorValue::ErrDiv0), 0);
  TTbnFormat money = xls.GetFormat(0);
  money.Format = u"#,##0.00";
  const std::int32_t moneyXF = xls.AddFormat(money);
  xls.SetCellValue(4, 1, TCellValue(), moneyXF);
  xls.SetCellValue(5, 1, TCellValue(TFormula::Create(u"=A1*4")), 0);
  xls.SetCellValue(7, 1, TCellValue(true), 0);
  xls.SetCellValue(1, 2, TCellValue(10.0), moneyXF);
  xls.SetCellValue(5, 2, TCellValue(u"b5"), 0);
  // A number kept in a record of its own, a formula giving text, a date, and formats that empty
  // positions take from their row and their column.
  xls.SetCellValue(2, 2, TCellValue(0.1234567), 0);
  xls.SetCellValue(3, 2, TCellValue(TFormula::Create(u"=\"t\"&A1")), moneyXF);
  TTbnFormat percent = xls.GetFormat(0);
  percent.Format = u"0%";
  const std::int32_t percentXF = xls.AddFormat(percent);
  TTbnFormat date = xls.GetFormat(0);
  date.Format = u"yyyy-mm-dd";
  const std::int32_t dateXF = xls.AddFormat(date);
  // 36526 is the serial of 1 January 2000 in the 1900 date system.
  xls.SetCellValue(4, 2, TCellValue::CreateDateTime(36526), dateXF);
  // Row 6 and column 3 meet at C6, which has no cell, so this pair also tests which of the two
  // formats wins.
  xls.SetRowFormat(6, percentXF, false);
  xls.SetColFormat(3, dateXF, false);
  xls.SetCellValue(2, 3, TCellValue(7.0), 0);
  xls.Recalc();
  struct TCase {
    const char16_t* Area;
    const char16_t* Evaluated;  // The same cells through the evaluator (not a lone area).
    bool AlongFirst;
  };
  // Beside plain blocks there are corners given backwards, one row, one column, and areas that run
  // past row 7, the last row with a cell in it.
  const TCase cases[] = {
      {u"=Sheet1!$A$1:$A$9", u"=(Sheet1!$A$1:$A$9)", true},
      {u"=$A$9:$A$1", u"=($A$1:$A$9)", true},
      {u"=Sheet1!$A$1:$B$7", u"=(Sheet1!$A$1:$B$7)", true},
      {u"=Sheet1!$A$1:$B$7", u"=(Sheet1!$A$1:$B$7)", false},
      {u"=Sheet1!$A$5:$C$5", u"=(Sheet1!$A$5:$C$5)", true},
      {u"=Sheet1!$A$1:$C$8", u"=(Sheet1!$A$1:$C$8)", true},
      {u"=Sheet1!$C$8:$A$1", u"=(Sheet1!$A$1:$C$8)", false},
      {u"=Sheet1!$C$1:$C$9", u"=(Sheet1!$C$1:$C$9)", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Area, c.Area + std::char_traits<char16_t>::length(c.Area)));
    auto area = Link(c.Area);
    auto evaluated = Link(c.Evaluated);
    // More than one token proves that this link is no lone area; otherwise the test would compare
    // one path with itself.
    ASSERT_GT(evaluated->Tokens().Get_Count(), 1);
    bool alongArea = c.AlongFirst;
    bool alongEvaluated = c.AlongFirst;
    const TChartLinkValues fast = area->CalcValues(&xls, 1, alongArea, false, true);
    const TChartLinkValues slow = evaluated->CalcValues(&xls, 1, alongEvaluated, false, true);
    EXPECT_EQ(fast.Values, slow.Values);
    EXPECT_EQ(fast.Formats, slow.Formats);
    EXPECT_EQ(fast.Empty, slow.Empty);
    EXPECT_EQ(alongArea, alongEvaluated);
  }
  // The column itself, checked outright so that both paths cannot be wrong alike.
  bool alongFirst = true;
  // A4 is stored but blank, and A6 and A8 do not exist; all three come out as empty values in
  // their places, so the points keep their numbers. A5 is 1.5 * 4 = 6.
  const TChartLinkValues column = Link(u"=Sheet1!$A$1:$A$8")->CalcValues(&xls, 1, alongFirst, false, false);
  ASSERT_EQ(column.Values.size(), 8u);
  EXPECT_EQ(column.Values[0], TCellValue(1.5));
  EXPECT_EQ(column.Values[1], TCellValue(u"two"));
  EXPECT_EQ(column.Values[2], TCellValue(TTbnFormulaErrorValue::ErrDiv0));
  EXPECT_TRUE(column.Values[3].IsEmpty());
  EXPECT_EQ(column.Values[4], TCellValue(6.0));
  EXPECT_TRUE(column.Values[5].IsEmpty());
  EXPECT_EQ(column.Values[6], TCellValue(true));
  EXPECT_TRUE(column.Values[7].IsEmpty());
  // Column C holds only C2 (format 0, an empty text): the other positions take their row's format,
  // else the column's.
  const TChartLinkValues formatted = Link(u"=Sheet1!$C$1:$C$7")->CalcValues(&xls, 1, alongFirst, false, true);
  // C6 has no cell and takes the percent format of row 6 before the date format of column 3. C2
  // exists, so its own format counts and the column's date format does not show there.
  const std::vector<std::u16string> formats = {u"yyyy-mm-dd", u"",   u"yyyy-mm-dd", u"yyyy-mm-dd",
                                               u"yyyy-mm-dd", u"0%", u"yyyy-mm-dd"};
  EXPECT_EQ(formatted.Formats, formats);
}

TEST_F(ChartLink, AFormulaThatIsNotALoneAreaStillEvaluates) {
  xls.SetCellValue(1, 1, TCellValue(3.0), 0);
  xls.SetCellValue(2, 1, TCellValue(4.0), 0);
  // A single cell, an area of one cell and a union: the first is no area token, and the last gives
  // its parts' values in the order written.
  const std::pair<const char16_t*, std::vector<TCellValue>> cases[] = {
      {u"=Sheet1!$A$1", {TCellValue(3.0)}},
      {u"=Sheet1!$A$2:$A$2", {TCellValue(4.0)}},
      {u"=(Sheet1!$A$1,Sheet1!$A$2)", {TCellValue(3.0), TCellValue(4.0)}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)));
    auto link = Link(text);
    bool alongFirst = true;
    EXPECT_EQ(link->CalcValues(&xls, 1, alongFirst, false, false).Values, expected);
  }
}

TEST_F(ChartLink, ACopyIntoAnotherWorkbookReindexesFormatsAndFonts) {
  TXlsFile target;
  target.NewFile(1);
  TWorkbookGlobals& source = Globals();
  TWorkbookGlobals& dest = target.Workbook().Globals();
  // Formats and fonts the target lacks, so their indexes differ there.
  source.Get_Formats().AddFormat(u"0.0000");
  // The format added before it shifts this one's index, and the spare fonts below do the same for
  // fonts, so an index copied unchanged would not lead to the right entry in the target.
  const std::int32_t format = source.Get_Formats().AddFormat(u"#,##0.000 \"kg\"");
  TTbnFont special = TTbnFont::Create();
  special.Name = u"Chart Sans";
  special.Size20 = 260;
  source.Get_Fonts().AddFont(TTbnFont::Create());
  TTbnFont other = special;
  // Same name, other size: a lookup that went by name alone would choose this one.
  other.Size20 = 300;
  source.Get_Fonts().AddFont(other);
  const std::int32_t font = source.Get_Fonts().AddFont(special);
  ASSERT_GT(font, 4);

  auto link = std::make_unique<TChartAIRecord>(kChartAIRecordId);
  link->NumberFormat = format;
  auto fontx = std::make_unique<TChartFontXRecord>(0x1026, Word(font));
  Bytes runs = Word(2);
  for (const Bytes& b : {Word(0), Word(font), Word(3), Word(0)}) runs.insert(runs.end(), b.begin(), b.end());
  auto alruns = std::make_unique<TChartALRunsRecord>(0x1050, runs);
  Bytes fbiBody(10, 0);
  fbiBody[8] = 5;
  auto fbi = std::make_unique<TChartFBIRecord>(0x1060, fbiBody);
  fbi->Globals = &source;
  auto ifmt = std::make_unique<TChartIFmtRecord>(0x104E, Word(format));

  // Source and target differ here, which makes the copies translate their indexes; the tests below
  // pass the same workbook twice.
  TSheetInfo across(0, 0, 0, &source, &dest, nullptr, nullptr, false);
  const std::int32_t destFonts = dest.Get_Fonts().Get_Count();
  auto linkCopy = link->CopyTo(nullptr, &across);
  auto fontCopy = fontx->CopyTo(nullptr, &across);
  auto runsCopy = alruns->CopyTo(nullptr, &across);
  auto fbiCopy = fbi->CopyTo(nullptr, &across);
  auto ifmtCopy = ifmt->CopyTo(nullptr, &across);

  EXPECT_EQ(dest.Get_Formats().Format(static_cast<TChartAIRecord&>(*linkCopy).NumberFormat),
            u"#,##0.000 \"kg\"");
  EXPECT_EQ(dest.Get_Formats().Format(static_cast<TChartIFmtRecord&>(*ifmtCopy).Get_FormatIndex()),
            u"#,##0.000 \"kg\"");
  const std::int32_t newFont = static_cast<TChartFontXRecord&>(*fontCopy).Get_FontIndex();
  EXPECT_TRUE(dest.Get_Fonts().GetFontRecord(newFont)->SameFont(*source.Get_Fonts().GetFontRecord(font)));
  const auto copiedRuns = static_cast<TChartALRunsRecord&>(*runsCopy).Runs();
  ASSERT_EQ(copiedRuns.size(), 2u);
  // The run and the FONTX named the same font and must meet in the same target entry.
  EXPECT_EQ(copiedRuns[0].FontIndex, newFont);
  EXPECT_EQ(copiedRuns[1].FirstChar, 3);
  EXPECT_TRUE(dest.Get_Fonts()
                  .GetFontRecord(copiedRuns[1].FontIndex)
                  ->SameFont(*source.Get_Fonts().GetFontRecord(0)));
  // FBI 5 is the fifth font (position 4): a new, unshared font in the target.
  auto& fbiCopied = static_cast<TChartFBIRecord&>(*fbiCopy);
  EXPECT_EQ(fbiCopied.Globals, &dest);
  const TFontRecord* fbiFont = dest.Get_Fonts().GetFontRecord(fbiCopied.Get_FontId());
  EXPECT_TRUE(fbiFont->SameFont(*source.Get_Fonts().Get_Item(4)));
  EXPECT_FALSE(fbiFont->Reusable);
  // The copy is the last font in the target's list; FontIndexOfPosition skips 4 on the way from
  // position to index.
  EXPECT_EQ(fbiCopied.Get_FontId(), TFontRecordList::FontIndexOfPosition(dest.Get_Fonts().Get_Count() - 1));
  EXPECT_GT(dest.Get_Fonts().Get_Count(), destFonts);
}

// A chart owns the fonts it was given as not reusable: its copy must not change them.
TEST_F(ChartLink, ACopyWithinTheWorkbookGivesTheChartsOwnFontsCopiesOfTheirOwn) {
  TWorkbookGlobals& source = Globals();
  TTbnFont look = TTbnFont::Create();
  look.Name = u"Chart Sans";
  look.Size20 = 260;
  auto own = std::make_unique<TFontRecord>(look, false);
  TFontRecord& ownRecord = *own;
  const std::int32_t ownFont = source.Get_Fonts().AddNotReusableFont(std::move(own));
  const std::int32_t shared = source.Get_Fonts().AddFont(TTbnFont::Create());
  const std::int32_t fonts = source.Get_Fonts().Get_Count();
  TSheetInfo within(0, 0, 0, &source, &source, nullptr, nullptr, false);

  const TChartFontXRecord fontx(0x1026, Word(ownFont));
  const TChartFontXRecord again(0x1026, Word(ownFont));
  const TChartFontXRecord sharedx(0x1026, Word(shared));
  Bytes runs = Word(1);
  for (const Bytes& b : {Word(0), Word(ownFont)}) runs.insert(runs.end(), b.begin(), b.end());
  const TChartALRunsRecord alruns(0x1050, runs);
  const std::int32_t copied =
      static_cast<TChartFontXRecord&>(*fontx.CopyTo(nullptr, &within)).Get_FontIndex();
  // A new index is required: with the old one, a later change to the copied chart's font would
  // also show in the original.
  ASSERT_NE(copied, ownFont);
  const TFontRecord& copiedRecord = *source.Get_Fonts().GetFontRecord(copied);
  EXPECT_TRUE(copiedRecord.SameFont(ownRecord));
  EXPECT_FALSE(copiedRecord.Reusable);
  // The original font remembers its substitute here; that is how the two later copies find it
  // instead of adding another.
  EXPECT_EQ(ownRecord.CopiedIndex, copied);
  // The copy's other references to the same font meet the same substitute.
  EXPECT_EQ(static_cast<TChartFontXRecord&>(*again.CopyTo(nullptr, &within)).Get_FontIndex(), copied);
  EXPECT_EQ(static_cast<TChartALRunsRecord&>(*alruns.CopyTo(nullptr, &within)).Runs()[0].FontIndex, copied);
  EXPECT_EQ(static_cast<TChartFontXRecord&>(*sharedx.CopyTo(nullptr, &within)).Get_FontIndex(), shared);
  EXPECT_EQ(source.Get_Fonts().Get_Count(), fonts + 1);
}

TEST_F(ChartLink, ACopyWithinTheWorkbookKeepsTheFormatIndex) {
  TWorkbookGlobals& source = Globals();
  const std::int32_t format = source.Get_Formats().AddFormat(u"0.00000");
  const std::int32_t formats = source.Get_Formats().Get_Count();
  TChartIFmtRecord ifmt(0x104E, Word(format));
  TSheetInfo within(0, 0, 0, &source, &source, nullptr, nullptr, false);
  // Source and target are the same workbook, so the index is still right; translating it could add
  // a duplicate format.
  auto copy = ifmt.CopyTo(nullptr, &within);
  EXPECT_EQ(static_cast<TChartIFmtRecord&>(*copy).Get_FormatIndex(), format);
  EXPECT_EQ(source.Get_Formats().Get_Count(), formats);
}

}  // namespace
}  // namespace tabulon
