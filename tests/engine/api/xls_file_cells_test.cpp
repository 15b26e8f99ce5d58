// Cells of the workbook object: typed text turned into values and number formats, and the checks
// every cell operation makes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/formula_messages.h"
#include "engine/core/model_bases.h"
#include "engine/core/named_range.h"
#include "engine/core/table_definition.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "engine/format/html_entities.h"
#include "engine/format/html_writer.h"
#include "engine/formula/array_record.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/name_formula_tokens.h"
#include "engine/formula/name_record.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/model/cell_list.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/window_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/from_text_table.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"
#include "tests/engine/support/fake_excel_file.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// Every test starts with a new workbook of one sheet under US settings. culture_ is declared
// before xls, so it is in force before the workbook is made and is given back only after the
// workbook is gone.
class XlsFileCells : public ::testing::Test {
 protected:
  void SetUp() override { xls.NewFile(1); }
  // Goes from the cell to its format index and from there to the pattern text, so tests can
  // compare patterns without knowing indexes.
  std::u16string FormatOf(std::int32_t row, std::int32_t col) {
    return xls.GetFormatString(xls.GetCellFormat(row, col));
  }

  rtl::FormatSettingsScope culture_{apitest::EnUs()};
  TXlsFile xls;
};

// Each typed text goes into a row of its own and is read back as a value and a format. The kind in
// the table decides which type the value must have.
TEST_F(XlsFileCells, TypedTextBecomesTheFittingValueAndFormat) {
  std::int32_t row = 0;
  for (const apitest::TFromTextCase& c : apitest::FromTextCases()) {
    ++row;
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.Text));
    xls.SetCellFromString(row, 1, c.Text);
    std::int32_t xf = -1;
    const TCellValue v = xls.GetCellValue(row, 1, xf);
    switch (c.Kind) {
      case apitest::TFromTextKind::Text:
        ASSERT_TRUE(v.IsString());
        EXPECT_EQ(v.AsPlainString(), c.Text);
        break;
      case apitest::TFromTextKind::Formula:
        ASSERT_TRUE(v.IsFormula());
        EXPECT_EQ(v.Text.Value(), c.Text);
        break;
      case apitest::TFromTextKind::Boolean:
        ASSERT_TRUE(v.IsBoolean());
        EXPECT_EQ(v.AsBoolean(), c.Number != 0);
        break;
      case apitest::TFromTextKind::Number:
        // A typed date may come back as a date or as a plain number; either way its serial number
        // is compared.
        ASSERT_TRUE(v.IsNumber() || v.IsDateTime());
        EXPECT_NEAR(v.AsNumber(), c.Number, 1e-9);
        break;
    }
    // An id of 0 or more names a built-in format, whose pattern is looked up. A negative id means
    // the table gives the pattern itself.
    const std::u16string wanted =
        c.FormatId >= 0 ? TFormatRecordList::GetInternalFormat(c.FormatId) : std::u16string(c.FormatText);
    EXPECT_EQ(rtl::Utf16ToUtf8(FormatOf(row, 1)), rtl::Utf16ToUtf8(wanted));
  }
}

TEST_F(XlsFileCells, EmptyTextEmptiesTheCellAndKeepsItsFormat) {
  TTbnFormat bold = xls.GetFormat(0);
  bold.Font.Style = 1;
  const std::int32_t xf = xls.AddFormat(bold);
  xls.SetCellValue(2, 2, std::u16string(u"old"), xf);
  // Empty text is not stored as an empty string: the cell becomes empty, yet keeps its bold
  // format.
  xls.SetCellFromString(2, 2, u"");
  std::int32_t got = -1;
  EXPECT_TRUE(xls.GetCellValue(2, 2, got).IsEmpty());
  EXPECT_EQ(xls.GetCellFormat(2, 2), xf);
}

TEST_F(XlsFileCells, ADateAlreadyShownAsTypedKeepsTheCellsFormat) {
  TTbnFormat padded = xls.GetFormat(0);
  // Under this pattern the date is shown as 02/03/2024, which is exactly the first text typed
  // below, so that text gives no reason to change the format.
  padded.Format = u"mm/dd/yyyy";
  const std::int32_t xf = xls.AddFormat(padded);
  xls.SetCellFormat(1, 1, xf);
  xls.SetCellFromString(1, 1, u"02/03/2024");
  EXPECT_EQ(xls.GetCellFormat(1, 1), xf);
  // Typed another way, the date takes the short-date format.
  xls.SetCellFormat(2, 1, xf);
  xls.SetCellFromString(2, 1, u"2/3/2024");
  // The pattern would show 02/03/2024, not the 2/3/2024 that was typed, so the cell moves to
  // built-in format 14.
  EXPECT_EQ(FormatOf(2, 1), TFormatRecordList::GetInternalFormat(14));
  std::int32_t got = -1;
  // 1 February 2024 is day 45323, so 3 February is 45325. Read day first, the same text would be 2
  // March, day 45353.
  EXPECT_EQ(xls.GetCellValue(1, 1, got).AsNumber(), 45325);
}

TEST_F(XlsFileCells, TwoLinesWrapAndShareOneWrappingFormat) {
  // Counted before any text is typed, so that the last check can show how many formats the two
  // cells added together.
  const std::int32_t before = xls.Get_FormatCount();
  xls.SetCellFromString(1, 1, u"first line\nsecond line");
  xls.SetCellFromString(1, 2, u"one\ntwo");
  std::int32_t got = -1;
  EXPECT_EQ(xls.GetCellValue(1, 1, got).AsPlainString(), u"first line\nsecond line");
  EXPECT_TRUE(xls.GetFormat(xls.GetCellFormat(1, 1)).WrapText);
  EXPECT_EQ(xls.GetCellFormat(1, 2), xls.GetCellFormat(1, 1));
  // Two cells with a line break add one format, not two: the second finds the wrapping format made
  // for the first.
  EXPECT_EQ(xls.Get_FormatCount(), before + 1);
}

TEST_F(XlsFileCells, ConvertingKeepsTheCallersFormatOnlyWhenNothingNeedsChanging) {
  // A number without marks keeps the XF it was given; a percentage moves to a percent format.
  std::int32_t xf = 0;
  EXPECT_EQ(xls.ConvertString(TRichString(u"42"), xf, {}).AsNumber(), 42);
  // The index goes in and comes out through the same variable. Plain 42 leaves it at 0, and that 0
  // is then the starting format for 42%.
  EXPECT_EQ(xf, 0);
  EXPECT_EQ(xls.ConvertString(TRichString(u"42%"), xf, {}).AsNumber(), 0.42);
  EXPECT_EQ(xls.GetFormatString(xf), u"0%");
  // Given date patterns decide what reads as a date.
  std::int32_t dated = 0;
  const std::u16string patterns[] = {u"dd.MM.yyyy"};
  // With day first given as the only pattern, 03.02.2024 is 3 February, serial 45325, whatever the
  // culture's own order is.
  EXPECT_EQ(xls.ConvertString(TRichString(u"03.02.2024"), dated, patterns).NumberValue, 45325);
}

TEST_F(XlsFileCells, RowsAndColumnsOutsideTheGridAreRefused) {
  // The last cell of the grid, XFD1048576, is still valid; one step past it in either direction is
  // refused below.
  xls.SetCellFromString(1048576, 16384, u"corner");
  EXPECT_EQ(xls.GetCellValue(1048576, 16384).AsPlainString(), u"corner");
  struct Case {
    std::int32_t row, col, error;
  } cases[] = {{1048577, 1, 3}, {1, 16385, 4}, {0, 1, 3}, {1, 0, 4}};
  // Each case has one bad coordinate, so the code tells which check refused it: 3 for the row, 4
  // for the column. Coordinates start at 1, which makes 0 as wrong as one past the end.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetCellFromString(c.row, c.col, u"x"); }), c.error);
    EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetCellValue(c.row, c.col, 1.0, -1); }), c.error);
    EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetCellValue(c.row, c.col); }), c.error);
  }
}

TEST_F(XlsFileCells, AFormatIndexPastTheListIsRefusedAndNothingChanges) {
  // Indexes start at 0, so the count less one is the highest valid index and last + 1 the first
  // that must be refused.
  const std::int32_t last = xls.Get_FormatCount() - 1;
  xls.SetCellValue(1, 1, 2.0, last);
  // Every way of giving a cell a format index, each with a value other than the 2 already there,
  // so that a setter which wrote before checking would show.
  const std::function<void()> setters[] = {
      [&] { xls.SetCellValue(1, 1, 3.0, last + 1); },
      [&] { xls.SetCellValue(1, 1, 1, TCellValue(3.0), last + 1); },
      [&] { xls.SetCellValue(1, 1, u"text", last + 1); },
      [&] { xls.SetCellValue(1, 1, TRichString(u"text"), last + 1); },
      [&] { xls.SetCellFromString(1, 1, u"3", last + 1); },
      [&] { xls.SetCellFormat(1, 1, last + 1); },
  };
  for (std::size_t i = 0; i < std::size(setters); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(apitest::CoreErrorOf(setters[i]), 5);
    std::int32_t xf = -1;
    // Both the value and the format have to be the ones set at the start: the index is checked
    // before anything is stored.
    EXPECT_EQ(xls.GetCellValue(1, 1, xf).AsNumber(), 2);
    EXPECT_EQ(xf, last);
  }
  try {
    xls.SetCellFormat(1, 1, 9999);
    FAIL() << "no error";
  } catch (const ETabulonCoreException& e) {
    // The message has to name the argument at fault, not just carry the error code.
    EXPECT_NE(e.Message().find(u"FormatIndex"), std::u16string::npos);
  }
}

TEST_F(XlsFileCells, ASheetOutsideTheWorkbookIsAnAdapterError) {
  // The workbook has one sheet, so 0 and 2 are the nearest numbers outside it on either side.
  for (std::int32_t sheet : {0, 2}) {
    try {
      xls.SetCellValue(sheet, 1, 1, 1.0, -1);
      FAIL() << "sheet " << sheet;
    } catch (const ETabulonXlsAdapterException& e) {
      // A bad sheet number raises the adapter's exception, not the core one that bad rows and
      // columns give, so it is caught here by its own type.
      EXPECT_EQ(e.ErrorCode(), 34);
    }
  }
}

// What an area read hands over, in order; numbers marked as such.
class TAreaCellLog final : public IAreaCellReader {
 public:
  struct TEntry {
    std::int32_t Row, Col, XF;
    bool AsNumber;
    TCellValue Value;
    // Compares all five members. AsNumber is one of them, so a number handed over through Value
    // does not equal the same number handed over through Number.
    friend bool operator==(const TEntry&, const TEntry&) = default;
  };
  void Number(std::int32_t row, std::int32_t col, std::int32_t XF, double value) override {
    Entries.push_back({row, col, XF, true, TCellValue(value)});
  }
  void Value(std::int32_t row, std::int32_t col, std::int32_t XF, TCellValue value) override {
    Entries.push_back({row, col, XF, false, std::move(value)});
  }
  std::vector<TEntry> Entries;
};

TEST_F(XlsFileCells, AnAreaReadWalksTheStoredCellsAsTheCellByCellReadDoes) {
  // A second format beside the default 0, so that the log shows whether each cell comes with its
  // own format.
  const std::int32_t money = xls.AddFormat([&] {
    TTbnFormat f = xls.GetFormat(0);
    f.Format = u"#,##0.00";
    return f;
  }());
  // Inline numbers, a number record, text, a Boolean, an error, a blank, formulas giving a number
  // and text, and cells just outside the area on every side.
  xls.SetCellValue(1, 2, TCellValue(99.0), 0);
  xls.SetCellValue(2, 1, TCellValue(99.0), 0);
  xls.SetCellValue(2, 2, TCellValue(1.5), money);
  xls.SetCellValue(2, 3, TCellValue(0.1234567), 0);
  xls.SetCellValue(2, 5, TCellValue(99.0), 0);
  xls.SetCellValue(3, 3, TCellValue(u"text"), 0);
  xls.SetCellValue(4, 2, TCellValue(true), 0);
  xls.SetCellValue(4, 4, TCellValue(TTbnFormulaErrorValue::ErrNA), 0);
  xls.SetCellValue(5, 3, TCellValue(), money);
  xls.SetCellValue(6, 2, TCellValue(TFormula::Create(u"=B2*2")), money);
  xls.SetCellValue(6, 4, TCellValue(TFormula::Create(u"=C3&\"!\"")), 0);
  xls.SetCellValue(8, 3, TCellValue(99.0), 0);
  // The area read hands over the results of formulas, so these must be worked out first: B6 is 1.5
  // * 2 = 3 and D6 is "text!".
  xls.Recalc();
  // The area is B2:D7. The cells holding 99 are B1, A2, E2 and C8, each one step outside, so a 99
  // in the log means that a bound is off by one.
  const TXlsCellRange area = TXlsCellRange::Create(2, 2, 7, 4);

  TAreaCellLog walked;
  TAreaCellLog byCell;
  std::unique_ptr<TCalcState> state = TCalcState::Create();
  xls.ReadAreaCells(1, area, *state, TCalcStack::Create(), walked);
  // The qualified call runs the base class's own version on the same workbook. It is the yardstick
  // for the override called just above.
  xls.TExcelFile::ReadAreaCells(1, area, *state, TCalcStack::Create(), byCell);
  EXPECT_EQ(walked.Entries, byCell.Entries);

  using E = TAreaCellLog::TEntry;
  // Stored cells come row by row and, within a row, column by column. The blank C5 is reported
  // because it is stored with a format; cells that were never set, such as those of row 7, are
  // not.
  const std::vector<E> expected = {
      {2, 2, money, true, TCellValue(1.5)},
      {2, 3, 0, true, TCellValue(0.1234567)},
      {3, 3, 0, false, TCellValue(u"text")},
      {4, 2, 0, false, TCellValue(true)},
      {4, 4, 0, false, TCellValue(TTbnFormulaErrorValue::ErrNA)},
      {5, 3, money, false, TCellValue()},
      {6, 2, money, true, TCellValue(3.0)},
      {6, 4, 0, false, TCellValue(u"text!")},
  };
  // Also compared with a written-out list, since two reads that are wrong in the same way would
  // still agree with each other.
  EXPECT_EQ(walked.Entries, expected);
  // Past the last row in use, and on a sheet outside the workbook.
  TAreaCellLog none;
  xls.ReadAreaCells(1, TXlsCellRange::Create(9, 1, 20, 5), *state, TCalcStack::Create(), none);
  EXPECT_TRUE(none.Entries.empty());
  EXPECT_THROW(xls.ReadAreaCells(2, area, *state, TCalcStack::Create(), none), ETabulonXlsAdapterException);
}

TEST(XlsFileCellsClosed, EveryCellOperationNeedsAnOpenWorkbook) {
  // NewFile is not called, so there is no workbook in the object. That is also why this test does
  // without the fixture, which opens one.
  TXlsFile xls;
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetCellFromString(1, 1, u"x"); }), 2);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetCellValue(1, 1, 1.0, -1); }), 2);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetCellValue(1, 1); }), 2);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetCellFormat(1, 1); }), 2);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.AddFormat(TTbnFormat::Create()); }), 2);
}

TEST_F(XlsFileCells, TheShownTextUsesTheNumberFormatAndItsColour) {
  xls.SetCellFromString(1, 1, u"$1,234.50");
  // The negative amount takes the format that typing the first one chose, so both texts come from
  // one pattern.
  xls.SetCellValue(2, 1, -3.0, xls.GetCellFormat(1, 1));
  std::int32_t xf = -1;
  TExcelColor colour;
  // The trailing space is part of the shown text: it takes the place of the closing parenthesis
  // that negative amounts such as ($3.00) have.
  EXPECT_EQ(xls.GetStringFromCell(1, 1, 1, xf, colour).Value(), u"$1,234.50 ");
  EXPECT_TRUE(colour.IsAutomatic());
  EXPECT_EQ(xls.GetStringFromCell(1, 2, 1, xf, colour).Value(), u"($3.00)");
  // Only the negative amount gets a colour from the format; the positive one above stays
  // automatic.
  EXPECT_FALSE(colour.IsAutomatic());
  // A format index past the list (only the model takes one now) renders as the default format.
  xls.Workbook().Sheets().Get_Item(0)->Cells->SetValue(2, 0, 0.5, 9999);
  EXPECT_EQ(xls.GetStringFromCell(1, 3, 1, xf, colour).Value(), u"0.5");
  // The index handed back is the default that was used, not the 9999 stored in the cell.
  EXPECT_EQ(xf, 0);
}

TEST_F(XlsFileCells, ACellAsHtmlIsItsShownTextEncodedAndColoured) {
  // One format variable is changed and added twice. Each AddFormat gives an index for the state at
  // that moment, so the first cell keeps its pattern without [Red].
  TTbnFormat f = xls.GetFormat(0);
  f.Format = u"#,##0.00";
  xls.SetCellValue(1, 1, 1234.5, xls.AddFormat(f));
  f.Format = u"[Red]0.00";
  xls.SetCellValue(2, 1, -1.0, xls.AddFormat(f));
  xls.SetCellValue(3, 1, u"a<b & c", -1);
  xls.SetCellValue(4, 1, TCellValue(TFormula{{}, u"=2<3", {}}), -1);
  xls.SetCellValue(5, 1, TCellValue(TFormula{{}, u"=\"x\"&\"<\"", {}}), -1);
  xls.SetCellValue(6, 1, TCellValue(true), -1);
  // The formulas in rows 4 and 5 were set without results, and their HTML shows results, so they
  // are calculated first.
  xls.Recalc();

  struct TCase {
    std::int32_t Row;
    THtmlStyle Style;
    std::u16string Html;
  };
  // Row 2 appears twice: the same coloured cell is written once with a font tag and once with a
  // style attribute. Row 7 was never set and gives empty text.
  const TCase cases[] = {
      {1, THtmlStyle::Tags, u"1,234.50"},
      {2, THtmlStyle::Tags, u"<font color = 'red'>-1.00</font>"},
      {2, THtmlStyle::Css, u"<span style = 'color:red;'>-1.00</span>"},
      {3, THtmlStyle::Tags, u"a&lt;b &amp; c"},
      {4, THtmlStyle::Tags, u"TRUE"},  // a formula shows its result
      {5, THtmlStyle::Tags, u"x&lt;"},
      {6, THtmlStyle::Tags, u"TRUE"},
      {7, THtmlStyle::Tags, u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Row);
    EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetHtmlFromCell(c.Row, 1, THtmlVersion::Html, c.Style, nullptr)),
              rtl::Utf16ToUtf8(c.Html));
  }

  // A sheet that shows formulas gives the formula's text.
  xls.Workbook().Sheets().Get_Item(0)->Window->Window2->Set_ShowFormulaText(true);
  EXPECT_EQ(xls.GetHtmlFromCell(4, 1, THtmlVersion::Html, THtmlStyle::Tags, nullptr), u"=2&lt;3");
  // The switch concerns formulas only; a plain number is still shown through its format.
  EXPECT_EQ(xls.GetHtmlFromCell(1, 1, THtmlVersion::Html, THtmlStyle::Tags, nullptr), u"1,234.50");

  // The HTML read makes the same checks as the other cell operations: 3 for a row of 0 and, below,
  // 2 when no workbook is open.
  EXPECT_EQ(
      apitest::CoreErrorOf([&] { xls.GetHtmlFromCell(0, 1, THtmlVersion::Html, THtmlStyle::Tags, nullptr); }),
      3);
  TXlsFile closed;
  EXPECT_EQ(apitest::CoreErrorOf(
                [&] { closed.GetHtmlFromCell(1, 1, THtmlVersion::Html, THtmlStyle::Tags, nullptr); }),
            2);
}

TEST_F(XlsFileCells, HtmlIsReadOverTheFormatTheCellShows) {
  TTbnFormat bold = xls.GetFormat(0);
  bold.Font.Style = TTbnFontStyles::Bold;
  // The model counts columns from 0, so this is column A, the one the cells below are in.
  xls.Workbook().Sheets().Get_Item(0)->SetColFormat(0, xls.AddFormat(bold), false);
  // Without an XF the column's bold format is the base: the slanted run is bold too.
  xls.SetCellFromHtml(1, 1, u"plain <i>slanted</i>", -1);
  const TRichString text = xls.GetCellValue(1, 1).AsString();
  EXPECT_EQ(text.Value(), u"plain slanted");
  // The italic part differs from the rest of the cell, so there must be at least one run. The last
  // run is the one that covers "slanted".
  ASSERT_GE(text.Get_RTFRunCount(), 1);
  const TTbnFont last = text.RTFRun(text.Get_RTFRunCount() - 1).Font;
  EXPECT_NE(last.Style & TTbnFontStyles::Italic, 0);
  EXPECT_NE(last.Style & TTbnFontStyles::Bold, 0);

  // With one, the cell takes it, and its HTML comes back as written.
  xls.SetCellFromHtml(2, 1, u"a<b>bold</b>", 0);
  // Format 0 is given outright, so the column's bold one is not the base. Only the part between
  // the bold tags is bold, and the tags come back just there.
  EXPECT_EQ(xls.GetCellFormat(2, 1), 0);
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetHtmlFromCell(2, 1, THtmlVersion::Html, THtmlStyle::Tags, nullptr)),
            "a<b>bold</b>");
}

TEST_F(XlsFileCells, CopyingACellChecksItsCoordinatesAndCopiesNothingFromOtherWorkbookKinds) {
  xls.SetCellValue(1, 1, 5.0, -1);
  testing::TFakeExcelFile other;
  // Another implementation of the interface as source copies nothing.
  xls.CopyCell(&other, 1, 1, 1, 1, 2, 2, 0);
  EXPECT_TRUE(xls.GetCellValue(2, 2).IsEmpty());

  TXlsFile source;
  source.NewFile(1);
  // After the source workbook the arguments are source sheet, destination sheet, source row and
  // column, then destination row and column. The four calls spoil one coordinate each, in that
  // order.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.CopyCell(&source, 1, 1, 0, 1, 2, 2, 0); }), 3);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.CopyCell(&source, 1, 1, 1, 16385, 2, 2, 0); }), 4);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.CopyCell(&source, 1, 1, 1, 1, 1048577, 2, 0); }), 3);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.CopyCell(&source, 1, 1, 1, 1, 2, 0, 0); }), 4);
}

// A cell without a formula gives a fixed text, so a comparison fails with a readable message
// instead of an exception.
std::u16string FormulaText(TXlsFile& file, std::int32_t row, std::int32_t col) {
  const TCellValue v = file.GetCellValue(row, col);
  return v.IsFormula() ? v.AsFormula().Text : u"(no formula)";
}

TEST_F(XlsFileCells, CopiedFormulaMovesItsRelativeReferencesAndSurvivesASave) {
  xls.SetCellValue(1, 1, 1.0, -1);
  xls.SetCellValue(3, 1, 4.0, -1);
  xls.SetCellValue(1, 2, TCellValue(TFormula{{}, u"=A1+$A$1", {}}), -1);
  xls.SetCellValue(1, 3, TCellValue(TFormula{{}, u"=SUM(A1:B2)", {}}), -1);
  // B1 goes to B3, two rows down: A1 becomes A3 while $A$1 stays. In the same way the range A1:B2
  // of C1 becomes A3:B4.
  xls.CopyCell(&xls, 1, 1, 1, 2, 3, 2, 0);
  xls.CopyCell(&xls, 1, 1, 1, 3, 3, 3, 1);
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(xls, 3, 2)), "=A3+$A$1");
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(xls, 3, 3)), "=SUM(A3:B4)");
  // The source keeps its own references.
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(xls, 1, 2)), "=A1+$A$1");
  // A reference moved off the grid cannot point anywhere.
  xls.SetCellValue(2, 4, TCellValue(TFormula{{}, u"=C1+$C$1", {}}), -1);
  // D2 goes up one row to D1. C1 would have to become row 0, which does not exist, so that
  // reference turns into #REF!; the absolute one is untouched.
  xls.CopyCell(&xls, 1, 1, 2, 4, 1, 4, 0);
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(xls, 1, 4)), "=#REF!+$C$1");

  std::unique_ptr<TXlsFile> reopened = apitest::SavedAndReopened(xls, TFileFormats::Xls);
  reopened->Recalc();
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(*reopened, 3, 2)), "=A3+$A$1");
  // A3 holds 4 and A1 holds 1, so 5 shows that the moved and the fixed reference both came through
  // the file.
  EXPECT_EQ(reopened->GetCellValue(3, 2).FormulaResult.AsNumber(), 5.0);
}

// Takes 1-based coordinates and turns them into the model's 0-based ones, on the first sheet. The
// record belongs to the cell list, so the reference lasts only as long as the cell keeps that
// record.
TFormulaRecord& FormulaRecordAt(TXlsFile& file, std::int32_t row, std::int32_t col) {
  TCellList& cells = *file.Workbook().Sheets().Get_Item(0)->Cells;
  auto* record =
      dynamic_cast<TFormulaRecord*>(cells.GetCell(row - 1, col - 1).Get_AsFormula(cells.Get_Records()));
  // A cell without a formula record raises an exception, which ends the test instead of following
  // a null pointer.
  if (record == nullptr) throw std::logic_error("no formula record");
  return *record;
}

// Formulas of workbook A copied one row down into this workbook (B), each in its own column.
struct TOtherBookFormulaCase {
  const char16_t* Source;
  const char* Copied;
  double Result;  // from B's cells; NaN for the text "x"
};

// Worked out from B's cells, where A1 is 10, A2 0.26, B2 2, A3 3 and B3 4. SUM(A2:B3) is 0.26 + 2
// + 3 + 4 = 9.26, and $A$1+A$1+$B2+B2 is 10 + 10 + 2 + 2 = 24.
const TOtherBookFormulaCase kOtherBookFormulas[] = {
    {u"=A1*2+1", "=A2*2+1", 1.52},
    {u"=SUM(A1:B2)", "=SUM(A2:B3)", 9.26},
    {u"=IF(A1>1,\"x\",ROUND(A1,1))", "=IF(A2>1,\"x\",ROUND(A2,1))", 0.3},
    {u"=IF(B1>1,\"x\",ROUND(B1,1))", "=IF(B2>1,\"x\",ROUND(B2,1))", NAN},
    {u"=SUM({1,2;3,4})*A1", "=SUM({1,2;3,4})*A2", 2.6},
    {u"=$A$1+A$1+$B1+B1", "=$A$1+A$1+$B2+B2", 24},
    {u"=IFERROR(A1/0,7)", "=IFERROR(A2/0,7)", 7},
};

TEST_F(XlsFileCells, FormulasCopiedFromAnotherWorkbookBelongToItAndUseItsCells) {
  // Held by pointer so that it can be destroyed in the middle of the test, before the copies are
  // calculated, saved and read.
  auto source = std::make_unique<TXlsFile>();
  source->NewFile(1);
  // A's own values would give other results.
  for (std::int32_t row = 1; row <= 3; ++row)
    for (std::int32_t col = 1; col <= 2; ++col) source->SetCellValue(row, col, 100.0 * row + col, -1);
  xls.SetCellValue(1, 1, 10.0, -1);
  xls.SetCellValue(2, 1, 0.26, -1);
  xls.SetCellValue(2, 2, 2.0, -1);
  xls.SetCellValue(3, 1, 3.0, -1);
  xls.SetCellValue(3, 2, 4.0, -1);
  // B has a SUM of one argument already: the copy must take that token, not a new one.
  xls.SetCellValue(9, 1, TCellValue(TFormula{{}, u"=SUM(A1:A3)", {}}), -1);
  const TFunctionCache& cache = xls.Workbook().Globals().Get_FunctionCache();

  // The formulas start in column C, clear of the operands in A and B. The same column is used in
  // both workbooks, so only the row changes.
  std::int32_t col = 3;
  for (const TOtherBookFormulaCase& c : kOtherBookFormulas) {
    source->SetCellValue(1, col, TCellValue(TFormula{{}, c.Source, {}}), -1);
    xls.CopyCell(source.get(), 1, 1, 1, col, 2, col, 0);
    ++col;
  }
  // Counted after the copies and before any calculation, for the last check of the test.
  const std::int32_t functionsAfterCopy = cache.FunctionCount();
  const TParsedTokenList& ownSum = FormulaRecordAt(xls, 9, 1).GetData();
  const TParsedTokenList& copiedSum = FormulaRecordAt(xls, 2, 4).GetData();
  // Tokens are in postfix order, so the last one is the SUM itself. The pointers are compared:
  // both formulas must hold the very same token. Column 4 is the second case, SUM(A2:B3).
  EXPECT_EQ(copiedSum.GetToken(copiedSum.Get_Count() - 1), ownSum.GetToken(ownSum.Get_Count() - 1));

  // Clearing, then destroying, the source leaves nothing the copies still use.
  for (col = 3; col < 3 + static_cast<std::int32_t>(std::size(kOtherBookFormulas)); ++col)
    source->SetCellValue(1, col, TCellValue(), -1);
  source.reset();

  xls.Recalc();
  std::unique_ptr<TXlsFile> reopened = apitest::SavedAndReopened(xls, TFileFormats::Xls);
  reopened->Recalc();
  col = 3;
  for (const TOtherBookFormulaCase& c : kOtherBookFormulas) {
    SCOPED_TRACE(c.Copied);
    EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(xls, 2, col)), c.Copied);
    EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(*reopened, 2, col)), c.Copied);
    // The copy in memory and the one read from the file must both give the result, so a fault in
    // saving is told from a fault in copying.
    for (TXlsFile* book : {&xls, reopened.get()}) {
      const TSingleFormulaValue result = book->GetCellValue(2, col).FormulaResult;
      // NaN marks the text result. It is not equal even to itself, so isnan is the way to test for
      // it.
      if (std::isnan(c.Result)) {
        EXPECT_EQ(rtl::Utf16ToUtf8(result.AsString()), "x");
      } else {
        EXPECT_NEAR(result.AsNumber(), c.Result, 1e-12);
      }
    }
    ++col;
  }
  // Recalculating B made no function tokens of its own for the copies.
  EXPECT_EQ(cache.FunctionCount(), functionsAfterCopy);
}

TEST_F(XlsFileCells, ACellSharingItsFormulaCopiesToAnotherWorkbookAsAFormulaOfItsOwn) {
  auto source = std::make_unique<TXlsFile>();
  source->NewFile(1);
  TCellList& cells = *source->Workbook().Sheets().Get_Item(0)->Cells;
  // One token list, parsed once, that two cells of the source will both point to.
  auto shared = std::make_shared<TSharedTokens>(ParseFormulaText(source.get(), 1, u"=SUM(A1:A2)*2", false),
                                                TGridSize::Rows64K);
  for (std::int32_t r = 0; r < 2; ++r) {
    // The cells C1 and C2 first get an empty formula of their own, so that there is a record to
    // attach the shared tokens to. The row offset r, 0 or 1, tells each record its place in the
    // sharing block.
    cells.SetValue(r, 2, TCellValue(), -1, std::make_unique<TParsedTokenList>());
    FormulaRecordAt(*source, r + 1, 3).ShareTokens(shared, r);
  }
  xls.SetCellValue(1, 1, 3.0, -1);
  xls.SetCellValue(2, 1, 4.0, -1);

  xls.CopyCell(source.get(), 1, 1, 2, 3, 2, 3, 0);
  // The source's cell still shares; only the copy has tokens of its own.
  EXPECT_TRUE(FormulaRecordAt(*source, 2, 3).Get_SharesTokens());
  // The shared list holds the source's tokens: it goes first.
  shared.reset();
  source.reset();

  TFormulaRecord& copy = FormulaRecordAt(xls, 2, 3);
  EXPECT_FALSE(copy.Get_SharesTokens());
  const TParsedTokenList& tokens = copy.GetData();
  // In postfix order the formula is the range, SUM, 2 and the multiplication. The third token from
  // the end is therefore SUM.
  auto* sum = dynamic_cast<TBaseFunctionToken*>(tokens.GetToken(tokens.Get_Count() - 3));
  ASSERT_NE(sum, nullptr);
  TBaseFunctionToken* cached = nullptr;
  ASSERT_TRUE(xls.Workbook().Globals().Get_FunctionCache().TryGetValue(sum->FunctionIndex(), sum->Id,
                                                                       sum->ArgCount, cached));
  // The cache is asked by function, token id and argument count. Getting the same pointer back
  // proves that the copy uses this workbook's token and not one from the destroyed source.
  EXPECT_EQ(cached, sum);
  xls.Recalc();
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(xls, 2, 3)), "=SUM(A1:A2)*2");
  // A1 and A2 here are 3 and 4, so (3 + 4) * 2 = 14. The source's cells are empty and would give
  // 0.
  EXPECT_EQ(xls.GetCellValue(2, 3).FormulaResult.AsNumber(), 14.0);
}

TEST_F(XlsFileCells, AnArrayFormulaCopiedToAnotherWorkbookHoldsThatWorkbooksTokens) {
  auto source = std::make_unique<TXlsFile>();
  source->NewFile(1);
  TFormulaConvertTextToInternal parser(source.get(), 1, u"=SUM(A1:B2*{1,2;3,4})", true);
  parser.Parse();
  // The record's range counts from 0: rows 0 to 1 and columns 2 to 3 are the cells C1:D2.
  std::unique_ptr<TArrayRecord> array =
      TArrayRecord::Create(TArrayRecord::kId, TXlsCellRange::Create(0, 2, 1, 3), parser.GetTokens(), 0);
  // Carries the globals of both workbooks, so that DoCopyTo can replace what belongs to the source
  // with what belongs to the destination.
  TSheetInfo info(0, 0, 0, &source->Workbook().Globals(), &xls.Workbook().Globals(), nullptr, nullptr, false);
  std::unique_ptr<TBaseRecord> copy = array->DoCopyTo(&info);
  // Nothing of the source may be left in the copy.
  array.reset();
  source.reset();

  TParsedTokenList& tokens = static_cast<TArrayRecord&>(*copy).Get_Tokens();
  EXPECT_EQ(rtl::Utf16ToUtf8(TFormulaConvertInternalToText::AsString(tokens, 0, 0, &xls)),
            "=SUM(A1:B2*{1,2;3,4})");
  // SUM encloses the whole formula, so in postfix order it is the last token.
  auto* sum = dynamic_cast<TBaseFunctionToken*>(tokens.GetToken(tokens.Get_Count() - 1));
  ASSERT_NE(sum, nullptr);
  TBaseFunctionToken* cached = nullptr;
  ASSERT_TRUE(xls.Workbook().Globals().Get_FunctionCache().TryGetValue(sum->FunctionIndex(), sum->Id,
                                                                       sum->ArgCount, cached));
  EXPECT_EQ(cached, sum);
}

TEST_F(XlsFileCells, SheetReferencesCopiedFromAnotherWorkbookFindTheirSheetsByName) {
  auto source = std::make_unique<TXlsFile>();
  // Data and Extra are sheets 2 and 3 here but 1 and 2 in the destination. A copy that kept sheet
  // positions would read the wrong sheets.
  source->NewFile(4);
  const char16_t* sourceSheets[] = {u"Sheet1", u"Data", u"Extra", u"Gone"};
  for (std::int32_t sheet = 1; sheet <= 4; ++sheet) {
    source->Set_ActiveSheet(sheet);
    source->Set_SheetName(sourceSheets[sheet - 1]);
    source->SetCellValue(1, 1, 100.0, -1);
  }
  // The same names at other positions, and one missing.
  TXlsFile dest;
  dest.NewFile(3);
  const char16_t* destSheets[] = {u"Data", u"Extra", u"Main"};
  for (std::int32_t sheet = 1; sheet <= 3; ++sheet) {
    dest.Set_ActiveSheet(sheet);
    dest.Set_SheetName(destSheets[sheet - 1]);
    // Gives A1 the value 5 on Data, 6 on Extra and 7 on Main, so each result below shows which
    // sheet was read.
    dest.SetCellValue(1, 1, 4.0 + sheet, -1);
  }
  // The loop leaves Main active, so this is Main!B1, and Main!$B$1+1 gives 6.
  dest.SetCellValue(1, 2, 5.0, -1);

  // Data!$A$1*2 is 5 * 2, and the sum over Data and Extra is 5 + 6. EOMONTH of day 5, in January
  // 1900, is day 31. Gone does not exist in the destination, so the whole sheet range is lost and
  // error 23, #REF!, results.
  const struct {
    const char16_t* Source;
    const char* Copied;
    const char* Result;  // "e" and the error code for an error
  } cases[] = {
      {u"=Data!$A$1*2", "=Data!$A$1*2", "10"},
      // The formula's own sheet is the sheet the copy lands on.
      {u"=Sheet1!$B$1+1", "=Main!$B$1+1", "6"},
      {u"=SUM(Data:Extra!$A$1)", "=SUM(Data:Extra!$A$1)", "11"},
      {u"=SUM(Extra:Gone!$A$1)", "=SUM(#REF!$A$1)", "e23"},
      {u"=EOMONTH(Data!$A$1,0)", "=EOMONTH(Data!$A$1,0)", "31"},
      // A book that is not open gives #N/A.
      {u"='[Other.xls]Sheet 1'!$B$2", "='[Other.xls]Sheet 1'!$B$2", "e42"},
  };
  std::int32_t col = 3;
  for (const auto& c : cases) {
    source->SetCellValue(1, 1, col, TCellValue(TFormula{{}, c.Source, {}}), -1);
    // Goes from sheet 1 of the source to sheet 3, Main, one row down. All references are absolute,
    // so a changed text can only come from the sheets.
    dest.CopyCell(source.get(), 1, 3, 1, col, 2, col, 0);
    ++col;
  }
  // A second copy finds every entry and name it needs.
  const std::int32_t entries = dest.Workbook().Globals().Get_References().Get_ExternRefsCount();
  for (col = 3; col < 3 + static_cast<std::int32_t>(std::size(cases)); ++col)
    dest.CopyCell(source.get(), 1, 3, 1, col, 3, col, 0);
  // The count stays as it was, so repeated copying does not make the table of sheet references
  // grow.
  EXPECT_EQ(dest.Workbook().Globals().Get_References().Get_ExternRefsCount(), entries);
  source.reset();

  dest.Recalc();
  std::unique_ptr<TXlsFile> reopened = apitest::SavedAndReopened(dest, TFileFormats::Xls);
  reopened->Recalc();
  col = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Copied);
    for (TXlsFile* book : {&dest, reopened.get()}) {
      // The formula texts and values are read from the active sheet, and the copies are on Main.
      book->Set_ActiveSheet(3);
      for (std::int32_t row : {2, 3}) {
        EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(*book, row, col)), c.Copied);
        const TSingleFormulaValue result = book->GetCellValue(row, col).FormulaResult;
        // Errors and numbers are brought into one text form, such as e23 or 11, so a single column
        // of the table can hold either.
        EXPECT_EQ(result.IsError()
                      ? std::string("e").append(std::to_string(static_cast<int>(result.AsError())))
                      : std::to_string(static_cast<int>(result.AsNumber())),
                  c.Result);
      }
    }
    ++col;
  }
}

TEST_F(XlsFileCells, DefinedNamesComeAlongWithAFormulaCopiedFromAnotherWorkbook) {
  auto source = std::make_unique<TXlsFile>();
  source->NewFile(1);
  apitest::AddName(*source, u"Rate", u"=Sheet1!$A$1", -1);
  apitest::AddName(*source, u"Twice", u"=Rate*2", -1);
  // Ping starts as a plain number because Pong can only be written once Ping exists. Afterwards
  // Ping is given Pong+1, which closes a circle: each name needs the other. Copying either one has
  // to come to an end all the same.
  apitest::AddName(*source, u"Ping", u"=1", -1);
  apitest::AddName(*source, u"Pong", u"=Ping+1", -1);
  TNameRecordList& sourceNames = source->Workbook().Globals().Get_Names();
  sourceNames.Get_Item(sourceNames.GetNamePos(-1, u"Ping"))
      ->SetTokens(ParseFormulaText(source.get(), 1, u"=Pong+1", false));
  source->SetCellValue(1, 3, TCellValue(TFormula{{}, u"=Twice+Rate", {}}), -1);
  source->SetCellValue(1, 4, TCellValue(TFormula{{}, u"=Ping", {}}), -1);

  // This workbook has none of them; a second one has its own Rate for the sheet.
  xls.Set_SheetName(u"Main");
  xls.SetCellValue(1, 1, 5.0, -1);
  TXlsFile other;
  other.NewFile(1);
  // The last argument is the sheet the name belongs to, counted from 0; -1 makes it a name of the
  // whole workbook.
  apitest::AddName(other, u"Rate", u"=Sheet1!$B$1", 0);
  other.SetCellValue(1, 2, 100.0, -1);
  const std::int32_t namesBefore = xls.Workbook().Globals().Get_Names().Get_Count();
  for (TXlsFile* dest : {&xls, &other}) {
    for (std::int32_t col : {3, 4}) dest->CopyCell(source.get(), 1, 1, 1, col, 2, col, 0);
  }
  // Copied again: every name is found.
  xls.CopyCell(source.get(), 1, 1, 1, 3, 3, 3, 0);
  source.reset();

  TNameRecordList& names = xls.Workbook().Globals().Get_Names();
  // Four names for three copied formulas: the second copy of Twice+Rate adds none.
  EXPECT_EQ(names.Get_Count(), namesBefore + 4);
  for (const char16_t* name : {u"Rate", u"Twice", u"Ping", u"Pong"}) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(name));
    // Names go with the sheet the copy lands on.
    EXPECT_GE(names.GetNamePos(0, name), 0);
  }
  EXPECT_EQ(rtl::Utf16ToUtf8(TFormulaConvertInternalToText::AsString(
                *names.Get_Item(names.GetNamePos(0, u"Rate"))->EvaluableTokens(), 0, 0, &xls)),
            "=Main!$A$1");
  // This workbook keeps its own Rate and gains only Twice, Ping and Pong.
  EXPECT_EQ(other.Workbook().Globals().Get_Names().Get_Count(), 4);

  std::unique_ptr<TXlsFile> reopened = apitest::SavedAndReopened(xls, TFileFormats::Xls);
  for (TXlsFile* book : {&xls, reopened.get(), &other}) {
    // D2 holds Ping, one half of the circle, so this recalculation also has to end in spite of it.
    book->Recalc();
    EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(*book, 2, 3)), "=Twice+Rate");
    EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(*book, 2, 4)), "=Ping");
  }
  // Main!A1 is 5, so Twice is 10 and the sum with Rate 15. The 3,3 cell below is the second copy
  // and gives the same.
  EXPECT_EQ(xls.GetCellValue(2, 3).FormulaResult.AsNumber(), 15.0);
  EXPECT_EQ(reopened->GetCellValue(3, 3).FormulaResult.AsNumber(), 15.0);
  // The second workbook's own Rate serves the copied Twice too.
  EXPECT_EQ(other.GetCellValue(2, 3).FormulaResult.AsNumber(), 300.0);
}

// Looks the name up from the first sheet and writes its formula as seen from A1. A missing name
// gives a fixed text, so comparisons fail readably.
std::u16string NameText(TXlsFile& file, const std::u16string& name) {
  TNameRecordList& names = file.Workbook().Globals().Get_Names();
  const std::int32_t pos = names.GetNamePos(0, name);
  if (pos < 0) return u"(no name)";
  return TFormulaConvertInternalToText::AsString(*names.Get_Item(pos)->EvaluableTokens(), 0, 0, &file);
}

TEST_F(XlsFileCells, NamesCopiedWithAFormulaFromAnotherWorkbookMoveWithTheCopy) {
  auto source = std::make_unique<TXlsFile>();
  source->NewFile(1);
  // Relative names reach from the cell that uses them: Near the cell to its right, LeftOf (defined
  // from B2) the cell to its left. Fixed is absolute.
  apitest::AddName(*source, u"Near", u"=Sheet1!B1", -1);
  apitest::AddName(*source, u"Fixed", u"=Sheet1!$A$1", -1);
  TFormulaConvertTextToInternal fromB2(source.get(), 1, u"=Sheet1!A2", true, true);
  // Positions count from 0, so 1, 1 is B2. Seen from there A2 is one cell to the left, and that
  // distance is what the name keeps.
  fromB2.SetStartForRelativeRefs(1, 1);
  fromB2.Parse();
  source->Workbook().Globals().Get_Names().Add(
      TNameRecord::Create(kNameRecordId, fromB2.GetTokens(), 0, u"LeftOf", {}, -1, {}, {}, {}, {}, {}));
  // The factors 1, 10 and 100 keep the three names apart in the sum: 2 from C2, 1 * 10 from A1 and
  // 3 * 100 from A2 make 312.
  source->SetCellValue(2, 2, TCellValue(TFormula{{}, u"=Near+Fixed*10+LeftOf*100", {}}), -1);
  source->SetCellValue(2, 3, 2.0, -1);
  source->SetCellValue(1, 1, 1.0, -1);
  source->SetCellValue(2, 1, 3.0, -1);
  source->Recalc();
  const double expected = 2.0 + 10.0 + 300.0;
  ASSERT_EQ(source->GetCellValue(2, 2).FormulaResult.AsNumber(), expected);

  // This workbook has its own Fixed, which the copy must leave alone.
  xls.Set_SheetName(u"Main");
  apitest::AddName(xls, u"Fixed", u"=Main!$C$1", 0);
  // The first three cells hold the right answers, the others what a wrongly moved name would
  // reach. Their values all differ, so a wrong sum points to the name that went astray.
  const struct {
    std::int32_t Row, Col;
    double Value;
  } cells[] = {
      {4, 4, 2.0},    // D4: right of C4, where the copy lands
      {1, 3, 1.0},    // C1: this workbook's Fixed
      {4, 2, 3.0},    // B4: left of C4
      {1, 2, 7.0},    // B1: Near read as a fixed cell
      {3, 3, 70.0},   // C3: that fixed cell moved by the copy's (2, 1)
      {6, 5, 500.0},  // E6: Near with its offsets moved by the copy as well
      {6, 3, 50.0},   // C6: LeftOf with its offsets moved by the copy as well
  };
  for (const auto& c : cells) xls.SetCellValue(c.Row, c.Col, c.Value, -1);
  // B2 goes to C4, two rows down and one column right. Near must now reach D4 and LeftOf B4,
  // simply because they are used from another cell.
  xls.CopyCell(source.get(), 1, 1, 2, 2, 4, 3, 0);
  source.reset();

  std::unique_ptr<TXlsFile> reopened = apitest::SavedAndReopened(xls, TFileFormats::Xls);
  for (TXlsFile* book : {&xls, reopened.get()}) {
    SCOPED_TRACE(book == &xls ? "in memory" : "reopened");
    // The texts are measured from A1, so a name the copy leaves alone keeps its text.
    EXPECT_EQ(rtl::Utf16ToUtf8(NameText(*book, u"Near")), "=Main!B1");
    EXPECT_EQ(rtl::Utf16ToUtf8(NameText(*book, u"Fixed")), "=Main!$C$1");
    EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(*book, 4, 3)), "=Near+Fixed*10+LeftOf*100");
    book->Recalc();
    EXPECT_EQ(book->GetCellValue(4, 3).FormulaResult.AsNumber(), expected);
  }
}

// Formulas of a four-sheet workbook copied one row down onto the sheet Main of a three-sheet one
// (A1 of Data, Extra, Main: 5, 6, 7), bringing the names Rate and Near along.
struct TCrossBookCase {
  const char16_t* Source;
  const char* Copied;
  double Result;  // NaN: #REF!
};
// Rate is Main!A1 with 7, and Near reaches the 3 in the row below the copy, so the name case gives
// 7 * 2 + 3 = 17. Near read as the fixed cell A2, which holds 30, would give 44.
const TCrossBookCase kCrossBookCases[] = {
    {u"=Data!$A$1*2", "=Data!$A$1*2", 10},
    {u"=Sheet1!$B$1+1", "=Main!$B$1+1", 6},
    {u"=SUM(Data:Extra!$A$1)", "=SUM(Data:Extra!$A$1)", 11},
    {u"=SUM(Extra:Gone!$A$1)", "=SUM(#REF!$A$1)", NAN},
    {u"=EOMONTH(Data!$A$1,0)", "=EOMONTH(Data!$A$1,0)", 31},
    {u"=Rate*2+Near", "=Rate*2+Near", 7 * 2 + 3},
    // A newer function: the binary format's hidden name for it must not become a defined name.
    {u"=IFERROR(1/0,4)", "=IFERROR(1/0,4)", 4},
};

// Used by both the reader's producer and the test, so the two look at the same workbook. The
// source is local and gone on return: whatever dest is used for later must work without it.
void FillCrossBookCopy(TXlsFile& dest) {
  TXlsFile source;
  source.NewFile(4);
  const char16_t* sourceSheets[] = {u"Sheet1", u"Data", u"Extra", u"Gone"};
  for (std::int32_t sheet = 1; sheet <= 4; ++sheet) {
    source.Set_ActiveSheet(sheet);
    source.Set_SheetName(sourceSheets[sheet - 1]);
  }
  source.Set_ActiveSheet(1);
  apitest::AddName(source, u"Rate", u"=Sheet1!$A$1", -1);
  apitest::AddName(source, u"Near", u"=Sheet1!A2", -1);  // the cell below the one that uses it
  dest.NewFile(3);
  const char16_t* destSheets[] = {u"Data", u"Extra", u"Main"};
  for (std::int32_t sheet = 1; sheet <= 3; ++sheet) {
    dest.Set_ActiveSheet(sheet);
    dest.Set_SheetName(destSheets[sheet - 1]);
    dest.SetCellValue(1, 1, 4.0 + sheet, -1);
  }
  // Main is the active sheet after the loop, so this and the cells below are on it.
  dest.SetCellValue(1, 2, 5.0, -1);
  dest.SetCellValue(2, 1, 30.0, -1);  // A2: Near read as a fixed cell
  std::int32_t col = 3;
  for (const TCrossBookCase& c : kCrossBookCases) {
    source.SetCellValue(1, 1, col, TCellValue(TFormula{{}, c.Source, {}}), -1);
    dest.SetCellValue(3, col, 3.0, -1);  // what Near reaches from the copy
    dest.CopyCell(&source, 1, 3, 1, col, 2, col, 0);
    ++col;
  }
}

// The names as "name<TAB>sheet<TAB>text" (sheet 0-based, "-" for the workbook), the formulas of row 2
// as "cell<TAB>text".
constexpr char kCrossBookReader[] = R"(
try:
    import openpyxl
    wb = openpyxl.load_workbook('crossbook.xlsx')
    with open('crossbook.openpyxl.txt', 'w', encoding='utf-8') as out:
        for d in wb.defined_names.definedName:
            sheet = '-' if d.localSheetId is None else str(d.localSheetId)
            print(d.name, sheet, d.attr_text, sep='\t', file=out)
        for c in wb['Main'][2]:
            if isinstance(c.value, str) and c.value.startswith('='):
                print(c.coordinate, c.value, sep='\t', file=out)
except ImportError:
    pass
)";

// Sets the US culture itself, since the fixture's is not there when the batch calls this function.
void ProduceCrossBookCopy(const fs::path& dir) {
  rtl::FormatSettingsScope culture(apitest::EnUs());
  TXlsFile dest;
  FillCrossBookCopy(dest);
  dest.Save(rtl::Utf8ToUtf16((dir / "crossbook.xlsx").string()));
}

// The key "crossbook" is the one the test asks ReaderBatch for; the script opens the file name
// that ProduceCrossBookCopy writes.
const apitest::TReaderBatchProducer kCrossBookProducer("crossbook", kCrossBookReader, ProduceCrossBookCopy);

TEST_F(XlsFileCells, FormulasCopiedFromAnotherWorkbookSaveAsOpenXml) {
  TXlsFile dest;
  FillCrossBookCopy(dest);
  std::unique_ptr<TXlsFile> reopened = apitest::SavedAndReopened(dest, TFileFormats::Xlsx);
  reopened->Recalc();
  reopened->Set_ActiveSheet(3);
  std::int32_t col = 3;
  // Every line openpyxl should report, names first. A multiset leaves the order free but still
  // notices a line too many, such as a second Rate or a hidden name for IFERROR. The 2 is Main,
  // counted from 0.
  std::multiset<std::string> expected = {"Rate\t2\tMain!$A$1", "Near\t2\tMain!A2"};
  for (const TCrossBookCase& c : kCrossBookCases) {
    SCOPED_TRACE(c.Copied);
    EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(*reopened, 2, col)), c.Copied);
    const TSingleFormulaValue result = reopened->GetCellValue(2, col).FormulaResult;
    if (std::isnan(c.Result)) {
      ASSERT_TRUE(result.IsError());
      EXPECT_EQ(static_cast<int>(result.AsError()), 23);
    } else {
      EXPECT_EQ(result.AsNumber(), c.Result);
    }
    // Builds the cell's name from its column: 3 gives C, so the first line begins with C2. One
    // letter is enough as long as the cases stay within column Z.
    expected.insert(std::string(1, static_cast<char>('A' + col - 1)) + "2\t" + c.Copied);
    ++col;
  }
  TNameRecordList& names = reopened->Workbook().Globals().Get_Names();
  // The names have to be found from Main, the sheet the copies landed on, after the trip through
  // the file too.
  for (const char16_t* name : {u"Rate", u"Near"}) EXPECT_GE(names.GetNamePos(2, name), 0);

  // A link to another file goes into a package with the rest.
  TXlsFile source;
  source.NewFile(1);
  source.SetCellValue(1, 1, TCellValue(TFormula{{}, u"='[Other.xls]Sheet 1'!$B$2", {}}), -1);
  // Copied only after the first save, so the file checked with openpyxl, which is made separately,
  // has no external link in it.
  dest.CopyCell(&source, 1, 3, 1, 1, 5, 1, 0);
  const auto linked = apitest::SavedAndReopened(dest, TFileFormats::Xlsx);
  linked->Set_ActiveSheet(3);
  EXPECT_EQ(rtl::Utf16ToUtf8(FormulaText(*linked, 5, 1)), "='[Other.xls]Sheet 1'!$B$2");

  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("crossbook");
  ASSERT_EQ(batch.ProduceError, "");
  if (fs::exists(batch.Dir / "reader.err")) {
    std::ifstream err(batch.Dir / "reader.err");
    // Whatever the script wrote as an error becomes the failure message.
    FAIL() << std::string(std::istreambuf_iterator<char>(err), {});
  }
  // Comes last on purpose: the checks above need no other program and have already run when the
  // test is skipped here.
  if (!fs::exists(batch.Dir / "crossbook.openpyxl.txt")) GTEST_SKIP() << "python3-openpyxl is not installed";
  std::multiset<std::string> read;
  std::ifstream in(batch.Dir / "crossbook.openpyxl.txt");
  for (std::string line; std::getline(in, line);) read.insert(line);
  EXPECT_EQ(read, expected);
}

// A table with a header row on the active sheet, 1-based.
void AddOrders(TXlsFile& xls, std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right) {
  // Always named Orders, so that the source's table and the destination's clash when one is copied
  // next to the other.
  std::shared_ptr<TTableDefinition> table = TTableDefinition_Create();
  table->Name = u"Orders";
  table->Range = TXlsCellRange::Create(top, left, bottom, right);
  table->HasHeaderRow = true;
  xls.AddTable(*table);
}

// A source sheet with a table Orders (A1:B3, amounts 5 and 7), a book-wide name Rate for B3,
// D1 =SUM(Orders[Amount]) and E1 reading Rate through the external-name table.
void FillTableAndNameSource(TXlsFile& source) {
  source.NewFile(1);
  // Nothing but the header cells names the table's columns, so Item and Amount are written before
  // the table is added.
  source.SetCellValue(1, 1, TCellValue(u"Item"), -1);
  source.SetCellValue(1, 2, TCellValue(u"Amount"), -1);
  source.SetCellValue(2, 2, 5.0, -1);
  source.SetCellValue(3, 2, 7.0, -1);
  AddOrders(source, 1, 1, 3, 2);
  apitest::AddName(source, u"Rate", u"=Sheet1!$B$3", -1);
  source.SetCellValue(1, 4, TCellValue(TFormula{{}, u"=SUM(Orders[Amount])", {}}), -1);
  const std::int32_t rate = source.Workbook().Globals().Get_Names().GetNamePos(-1, u"Rate");
  std::vector<TTokenPtr> tokens;
  // The token counts names from 1 while GetNamePos counts from 0, hence rate + 1. The sheet
  // reference is the workbook's own, so the token names Rate in this same book by way of the
  // external-name table.
  tokens.push_back(MakeToken<TNameXToken>(0x39, rate + 1, source.AddSheetRef(1)));
  source.Workbook().Sheets().Get_Item(0)->Cells->SetValue(
      0, 4, TCellValue(), 0, std::make_unique<TParsedTokenList>(std::move(tokens)));
}

// Copied into another workbook, a table reference names the table its table became there (the
// destination has an Orders of its own, so the copy is renamed), and a name given through the
// external-name table is the destination's copy of the name.
TEST_F(XlsFileCells, TableReferencesAndExternalNamesOfTheBookItselfKeepTheirMeaningInAnotherWorkbook) {
  // The first two ways bring the table along with the formulas; the third copies the two formula
  // cells and leaves the table behind.
  enum class TRoad { SheetCopiedIn, WholeSheetRange, OneCellWithoutItsTable };
  for (const TRoad road : {TRoad::SheetCopiedIn, TRoad::WholeSheetRange, TRoad::OneCellWithoutItsTable}) {
    SCOPED_TRACE(static_cast<int>(road));
    TXlsFile source;
    FillTableAndNameSource(source);
    TXlsFile dest;
    dest.NewFile(2);
    dest.SetCellValue(1, 7, TCellValue(u"Amount"), -1);
    dest.SetCellValue(2, 7, 100.0, -1);
    // The destination's Orders is on its first sheet, G1:G2, with the single amount 100. That
    // differs from the source's 5 + 7, so a sum tells which table was read.
    AddOrders(dest, 1, 7, 2, 7);
    dest.Set_ActiveSheet(2);
    switch (road) {
      case TRoad::SheetCopiedIn:
        dest.InsertAndCopySheets(1, 2, 1, &source);
        break;
      case TRoad::WholeSheetRange:
        // The Max functions give the last 0-based index and the range counts from 1, so 1 is added
        // to take in the whole sheet.
        dest.InsertAndCopyRange(
            TXlsCellRange::Create(1, 1, TTbnConsts::Max_Rows() + 1, TTbnConsts::Max_Columns() + 1), 1, 1, 1,
            TTbnInsertMode::NoneDown, 0, &source, 1);
        break;
      case TRoad::OneCellWithoutItsTable:
        dest.CopyCell(&source, 1, 2, 1, 4, 1, 4, 0);
        dest.CopyCell(&source, 1, 2, 1, 5, 1, 5, 0);
        break;
    }
    dest.Set_ActiveSheet(2);
    // The new name is asked from the copied table itself, since the test relies only on its
    // differing from Orders.
    const std::u16string copiedTable =
        road == TRoad::OneCellWithoutItsTable ? u"Orders" : dest.GetTable(1)->Name;
    if (road != TRoad::OneCellWithoutItsTable) {
      EXPECT_NE(copiedTable, u"Orders");
    }
    EXPECT_EQ(FormulaText(dest, 1, 4), u"=SUM(" + copiedTable + u"[Amount])");
    // Sheet 1, counted from 0, is the second sheet, the one all three ways copy to.
    const std::int32_t rate = dest.Workbook().Globals().Get_Names().GetNamePos(1, u"Rate");
    ASSERT_GE(rate, 0);
    dest.Recalc();
    // The cell copied alone reads the destination's own Orders, and its Rate copy points at B3 of
    // the sheet the cell went to, which is empty.
    const bool alone = road == TRoad::OneCellWithoutItsTable;
    // With its table the sum is 5 + 7 = 12; without it, the destination's 100.
    EXPECT_EQ(dest.GetCellValue(1, 4).FormulaResult.AsNumber(), alone ? 100.0 : 12.0);
    EXPECT_EQ(dest.GetCellValue(1, 5).FormulaResult.AsNumber(), alone ? 0.0 : 7.0);
    // The source stays as it was.
    EXPECT_EQ(FormulaText(source, 1, 4), u"=SUM(Orders[Amount])");
    EXPECT_EQ(source.Get_TableCountInWorkbook(), 1);
  }
}

// Within the sheet, a block copied with its table, with room made or without: a formula of the block
// reads the copy; one copied without the table keeps reading the original.
TEST_F(XlsFileCells, AFormulaCopiedWithItsTableReadsTheCopy) {
  TXlsFile source;
  FillTableAndNameSource(source);
  // A4 lies right under the table, so the block A1:B4 holds both the table and a formula that
  // reads it.
  source.SetCellValue(4, 1, TCellValue(TFormula{{}, u"=SUM(Orders[Amount])", {}}), -1);
  // Room made for one copy, the other laid over empty cells.
  source.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 4, 2), 11, 1, 1, TTbnInsertMode::ShiftRangeDown, 0);
  source.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 4, 2), 21, 1, 1, TTbnInsertMode::NoneDown, 0);
  // Only the formula cell is copied here, so there is no copied table for it to follow.
  source.InsertAndCopyRange(TXlsCellRange::Create(4, 1, 4, 1), 31, 1, 1, TTbnInsertMode::NoneDown, 0);
  // The original and the two block copies; the formula copied alone adds no table.
  ASSERT_EQ(source.Get_TableCountInWorkbook(), 3);
  source.Recalc();
  std::set<std::u16string> names;
  for (const std::int32_t row : {11, 21}) names.insert(source.GetTableName(1, row, 1));
  // The two copies must have different names, and neither may take the original's.
  EXPECT_EQ(names.size(), 2u);
  EXPECT_FALSE(names.contains(u"Orders"));
  // A4 is the fourth row of the block, so its copies are in rows 14 and 24. Each must name the
  // table copied together with it.
  EXPECT_EQ(FormulaText(source, 14, 1), u"=SUM(" + source.GetTableName(1, 11, 1) + u"[Amount])");
  EXPECT_EQ(source.GetCellValue(14, 1).FormulaResult.AsNumber(), 12.0);
  EXPECT_EQ(FormulaText(source, 24, 1), u"=SUM(" + source.GetTableName(1, 21, 1) + u"[Amount])");
  EXPECT_EQ(source.GetCellValue(24, 1).FormulaResult.AsNumber(), 12.0);
  EXPECT_EQ(FormulaText(source, 31, 1), u"=SUM(Orders[Amount])");
}

TEST_F(XlsFileCells, FormulasNamingWhatTheirWorkbookLacksAreRefusedLeavingTheOtherAlone) {
  TXlsFile source;
  source.NewFile(2);
  apitest::AddName(source, u"Rate", u"=Sheet1!$A$1", -1);
  TTbnFormat bold = source.GetFormat(0);
  bold.Font.Style = bold.Font.Style | TTbnFontStyles::Bold;
  const std::int32_t boldXF = source.AddFormat(bold);
  const std::int32_t localEntry = source.AddSheetRef(1);

  // Sheet2!A1 + Rate + a name the source does not have: nothing of the first two may reach this
  // workbook.
  const auto formula = [&](TTokenPtr last) {
    // Parsed, this is the sheet reference, Rate and an addition. The unknown name and a second
    // addition are put after them, which makes a complete postfix formula whose fault comes only
    // after two good references.
    std::unique_ptr<TParsedTokenList> start = ParseFormulaText(&source, 1, u"=Sheet2!A1+Rate", false);
    std::vector<TTokenPtr> tokens;
    for (std::int32_t i = 0; i < start->Get_Count(); ++i) tokens.push_back(start->GetToken(i)->Clone());
    tokens.push_back(std::move(last));
    tokens.push_back(start->GetToken(start->Get_Count() - 1)->Clone());
    return std::make_unique<TParsedTokenList>(std::move(tokens));
  };
  // The source has one name, so number 9 is past its list, once as a direct name token and once
  // through the external-name table.
  const std::function<TTokenPtr()> lacking[] = {
      [] { return MakeToken<TNameToken>(0x23, 9); },
      [&] { return MakeToken<TNameXToken>(0x39, 9, localEntry); },
  };
  xls.SetCellValue(7, 1, 2.0, -1);
  // Counted before the copies: formats, names and sheet references are what a half-finished copy
  // would leave behind.
  const std::int32_t formats = xls.Get_FormatCount();
  const std::int32_t names = xls.Workbook().Globals().Get_Names().Get_Count();
  const std::int32_t entries = xls.Workbook().Globals().Get_References().Get_ExternRefsCount();
  TCellList& cells = *source.Workbook().Sheets().Get_Item(0)->Cells;
  for (const auto& token : lacking) {
    // The cell has a bold format this workbook does not use yet, so a format carried over before
    // the formula was refused would raise the count.
    cells.SetValue(0, 0, TCellValue(), boldXF, formula(token()));
    EXPECT_THROW(xls.CopyCell(&source, 1, 1, 1, 1, 7, 1, 0), ETabulonException);
    // The cell the copy was aimed at keeps its old value as well.
    EXPECT_EQ(xls.GetCellValue(7, 1).AsNumber(), 2.0);
    EXPECT_EQ(xls.Get_FormatCount(), formats);
    EXPECT_EQ(xls.Workbook().Globals().Get_Names().Get_Count(), names);
    EXPECT_EQ(xls.Workbook().Globals().Get_References().Get_ExternRefsCount(), entries);
  }
}

TEST_F(XlsFileCells, TextCopiedFromAnotherWorkbookKeepsItsFormatThroughASave) {
  TXlsFile source;
  source.NewFile(1);
  TTbnFormat format = source.GetFormat(0);
  format.Format = u"0.00%";
  format.Font.Style = format.Font.Style | TTbnFontStyles::Bold;
  source.SetCellValue(2, 2, std::u16string(u"moved"), source.AddFormat(format));
  const std::int32_t formatsBefore = xls.Get_FormatCount();

  xls.CopyCell(&source, 1, 1, 2, 2, 4, 1, 0);
  xls.CopyCell(&source, 1, 1, 2, 2, 5, 1, 0);
  // The format is brought over once and found again for the second copy.
  EXPECT_EQ(xls.Get_FormatCount(), formatsBefore + 1);

  std::unique_ptr<TXlsFile> reopened = apitest::SavedAndReopened(xls, TFileFormats::Xls);
  for (std::int32_t row : {4, 5}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(rtl::Utf16ToUtf8(reopened->GetCellValue(row, 1).AsString().Value()), "moved");
    // Format indexes belong to one workbook, so the pattern and the bold flag are compared, not
    // the index.
    const TTbnFormat copied = reopened->GetFormat(reopened->GetCellFormat(row, 1));
    EXPECT_EQ(rtl::Utf16ToUtf8(copied.Format), "0.00%");
    EXPECT_NE(copied.Font.Style & TTbnFontStyles::Bold, 0);
  }
}

}  // namespace
}  // namespace tabulon
