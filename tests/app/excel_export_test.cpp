// The regular layout as workbook cells: which columns are stored as text, numbers and dates, with
// which formats, seen through a workbook that records the calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/csv_helper.h"
#include "app/excel_export.h"
#include "app/parsed_transaction_view.h"
#include "app/statement/parsed_transaction.h"
#include "platform/rtl/date_time.h"
#include "tests/app/app_test_support.h"
#include "tests/app/workbook_readback.h"
#include "tests/engine/support/fake_excel_file.h"

namespace {

using apptest::AppTest;
using apptest::ReadFirstSheet;
using apptest::TReadSheet;
using apptest::U;
using tabulon::TCellValueKind;
namespace fs = std::filesystem;

// What reached one cell: the call, its text, the number format of its XF and the date patterns.
struct TCellCall {
  std::string how;
  std::u16string text;
  std::u16string format;
  std::vector<std::u16string> datePatterns;
};

// The column of a name in the regular layout, 1-based.
int Col(std::u16string_view name) {
  const TTextList& h = TParsedTransactionView::Header();
  for (std::size_t i = 0; i < h.size(); ++i)
    if (h[i] == name) return static_cast<int>(i + 1);
  ADD_FAILURE() << "no column";
  return 0;
}

class TRecordingBook : public tabulon::testing::TFakeExcelFile {
 public:
  int sheets = 0;
  std::vector<std::u16string> formats{u""};
  std::map<std::pair<int, int>, TCellCall> cells;

  void NewFile(std::int32_t sheetCount, tabulon::TExcelFileFormat) override { sheets = sheetCount; }
  tabulon::TTbnFormat GetFormat(std::int32_t XF) override {
    tabulon::TTbnFormat f = tabulon::TTbnFormat::Create();
    f.Format = formats.at(static_cast<std::size_t>(XF));
    return f;
  }
  std::int32_t AddFormat(const tabulon::TTbnFormat& f) override {
    for (std::size_t i = 0; i < formats.size(); ++i)
      if (formats[i] == f.Format) return static_cast<std::int32_t>(i);
    formats.push_back(f.Format);
    return static_cast<std::int32_t>(formats.size() - 1);
  }
  void SetCellValue(std::int32_t row, std::int32_t col, const std::u16string& value,
                    std::int32_t XF) override {
    Record(row, col, {"value", value, XF < 0 ? u"" : formats.at(XF), {}});
  }
  void SetCellFromString(std::int32_t row, std::int32_t col, const tabulon::TRichString& text,
                         std::int32_t XF, std::span<const std::u16string> dateFormats) override {
    Record(row, col,
           {"string", text.Value(), XF < 0 ? u"" : formats.at(XF), {dateFormats.begin(), dateFormats.end()}});
  }
  // A number or date text is read once per column and its reading given to every cell of that text:
  // the reading here is the text itself, so that a cell shows which text it came from.
  std::map<std::u16string, int> reads;
  std::map<std::u16string, std::vector<std::u16string>> readPatterns;
  tabulon::TCellValue ConvertString(const tabulon::TRichString& text, std::int32_t&,
                                    std::span<const std::u16string> dateFormats) override {
    ++reads[text.Value()];
    readPatterns[text.Value()].assign(dateFormats.begin(), dateFormats.end());
    return tabulon::TCellValue(text);
  }
  void SetCellValue(std::int32_t row, std::int32_t col, const tabulon::TCellValue& value,
                    std::int32_t XF) override {
    const std::u16string text = value.Text.Value();
    Record(row, col, {"string", text, XF < 0 ? u"" : formats.at(XF), readPatterns.at(text)});
  }
  void Record(int row, int col, TCellCall call) {
    EXPECT_TRUE(cells.emplace(std::make_pair(row, col), std::move(call)).second) << row << "," << col;
  }
  const TCellCall* At(int row, int col) const {
    auto it = cells.find({row, col});
    return it == cells.end() ? nullptr : &it->second;
  }
};

class ExcelLayout : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    TParsedTransactionView::Header();
  }
};

TEST_F(ExcelLayout, EachColumnIsStoredAsTheCsvShowsIt) {
  TParsedTransaction* T = NewTransaction(0, 1234.5);
  T->SetPayee(u"=HYPERLINK(\"http://x\")");
  T->SetMemo(u"12%");
  T->SetCheckNum(u"00123");
  T->SetReference(u"12345678901234567890");
  T->SetPrice(1.5);
  T->SetTradeDate(rtl::EncodeDate(2024, 1, 31));
  TRecordingBook book;
  WriteRegularLayout(book, {T});
  EXPECT_EQ(book.sheets, 1);

  // Row 1: the 25 names as text.
  for (int c = 1; c <= 25; ++c) {
    const TCellCall* h = book.At(1, c);
    ASSERT_NE(h, nullptr) << c;
    EXPECT_EQ(h->how, "value");
    EXPECT_EQ(h->text, TParsedTransactionView::Header()[c - 1]);
  }
  const std::u16string dateFormat = u"mm\"/\"dd\"/\"yyyy";
  const std::vector<std::u16string> datePattern{u"MM\"/\"dd\"/\"yyyy"};
  struct Case {
    std::u16string_view column;
    std::string how;
    std::u16string text, format;
    bool datePatterns;
  };
  const Case cases[] = {
      {u"Row #", "string", u"0", u"", false},
      {u"Date", "string", u"01/05/2024", dateFormat, true},
      {u"Amount", "string", u"-1234.50", u"0.00;-0.00", false},
      {u"Withdrawal", "string", u"1234.50", u"0.00;-0.00", false},
      {u"Name", "value", u"=HYPERLINK(\"http://x\")", u"", false},
      {u"Memo", "value", u"12%", u"", false},
      {u"Doc #", "value", u"00123", u"", false},
      {u"Unique Trans. ID", "value", u"12345678901234567890", u"", false},
      {u"Price", "string", u"1.500000", u"0.000000;-0.000000", false},
      {u"Quantity of Shares", "string", u"0.000000", u"0.000000;-0.000000", false},
      {u"Commission", "string", u"0.00", u"0.00;-0.00", false},
      {u"Balance", "string", u"0.00", u"0.00;-0.00", false},
      {u"Initiated", "string", u"01/05/2024", dateFormat, true},
      {u"Trade Date", "string", u"01/31/2024", dateFormat, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(std::u16string(c.column)));
    const TCellCall* cell = book.At(2, Col(c.column));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->how, c.how);
    EXPECT_EQ(cell->text, c.text);
    EXPECT_EQ(cell->format, c.format);
    EXPECT_EQ(cell->datePatterns, c.datePatterns ? datePattern : std::vector<std::u16string>{});
  }
  // Empty texts (no deposit, no currency) and the settle date the transaction lacks leave no cell.
  for (std::u16string_view empty : {u"Deposit", u"Currency", u"Settle Date", u"Ticker"}) {
    EXPECT_EQ(book.At(2, Col(empty)), nullptr) << rtl::Utf16ToUtf8(std::u16string(empty));
  }
}

// Statements repeat dates and amounts: each distinct text of a column is read once, and every cell of
// that text gets the reading, with the column's format and date patterns.
TEST_F(ExcelLayout, EachDistinctNumberOrDateTextOfAColumnIsReadOnce) {
  std::vector<TParsedTransaction*> list;
  for (int day : {5, 5, 6, 5}) list.push_back(NewTransaction(0, day == 6 ? 2.5 : 10, 2024, 1, day));
  TRecordingBook book;
  WriteRegularLayout(book, list);
  EXPECT_EQ(book.reads[u"01/05/2024"], 2);  // once in the Date and once in the Initiated column
  EXPECT_EQ(book.reads[u"01/06/2024"], 2);
  EXPECT_EQ(book.reads[u"-10.00"], 1);
  EXPECT_EQ(book.reads[u"2.50"], 1);  // the Withdrawal column
  const std::vector<std::u16string> datePattern{u"MM\"/\"dd\"/\"yyyy"};
  for (int row = 2; row <= 5; ++row) {
    SCOPED_TRACE(row);
    const bool sixth = row == 4;
    const TCellCall* date = book.At(row, Col(u"Date"));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->text, sixth ? u"01/06/2024" : u"01/05/2024");
    EXPECT_EQ(date->format, u"mm\"/\"dd\"/\"yyyy");
    EXPECT_EQ(date->datePatterns, datePattern);
    const TCellCall* amount = book.At(row, Col(u"Amount"));
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->text, sixth ? u"-2.50" : u"-10.00");
    EXPECT_EQ(amount->format, u"0.00;-0.00");
    EXPECT_TRUE(amount->datePatterns.empty());
    ASSERT_NE(book.At(row, Col(u"Initiated")), nullptr);
    // The row number has no format of its own: each is read where it is stored.
    ASSERT_NE(book.At(row, Col(u"Row #")), nullptr);
  }
}

// A long statement whose amounts hardly repeat: past the memo table's size the amounts are read
// cell by cell, yet every cell still gets its own text's reading, repeats of early amounts included,
// while the repeating dates go on being read once.
TEST_F(ExcelLayout, AmountsThatRarelyRepeatStillReachEveryCellWithTheirReading) {
  constexpr int kDistinct = 6000, kRepeated = 500;
  auto amountOf = [](int i) { return 1 + (i % kDistinct) / 100.0; };
  std::vector<TParsedTransaction*> list;
  for (int i = 0; i < kDistinct + kRepeated; ++i)
    list.push_back(NewTransaction(0, amountOf(i), 2024, 1, 1 + i % 3));
  TRecordingBook book;
  WriteRegularLayout(book, list);
  EXPECT_EQ(book.reads[u"01/02/2024"], 2);  // the Date and the Initiated column
  for (int i : {0, 1, 4095, 4096, 4097, kDistinct - 1, kDistinct, kDistinct + kRepeated - 1}) {
    SCOPED_TRACE(i);
    const TCellCall* amount = book.At(i + 2, Col(u"Amount"));
    ASSERT_NE(amount, nullptr);
    char expected[32];
    std::snprintf(expected, sizeof expected, "-%.2f", amountOf(i));
    EXPECT_EQ(amount->text, U(std::string(expected)));
    EXPECT_EQ(amount->format, u"0.00;-0.00");
    EXPECT_TRUE(amount->datePatterns.empty());
  }
}

TEST(ExcelDateFormats, EachOutputDateChoiceHasItsCellFormatAndReadingPattern) {
  struct Case {
    const char16_t *output, *cell, *reading;
  };
  const Case cases[] = {
      {u"YYYY\"-\"MM\"-\"DD", u"yyyy\"-\"mm\"-\"dd", u"yyyy\"-\"MM\"-\"dd"},
      {u"MM\"/\"DD\"/\"YYYY", u"mm\"/\"dd\"/\"yyyy", u"MM\"/\"dd\"/\"yyyy"},
      {u"DD\"/\"MM\"/\"YYYY", u"dd\"/\"mm\"/\"yyyy", u"dd\"/\"MM\"/\"yyyy"},
      {u"YYYY\"/\"MM\"/\"DD", u"yyyy\"/\"mm\"/\"dd", u"yyyy\"/\"MM\"/\"dd"},
      // Letters inside quoted literals are text and stay as they are.
      {u"DD\"MY\"mm", u"dd\"MY\"mm", u"dd\"MY\"MM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpreadsheetDateFormat(c.output), c.cell);
    EXPECT_EQ(DateReadingPattern(c.output), c.reading);
  }
}

// Both workbook targets, through the exporter.
class ExcelTargets : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    TCSVHelper::FillCSVTargets();
    TParsedTransactionView::Header();
  }
  // Writes the list to name.xlsx and name.xls and reads both back.
  std::vector<TReadSheet> WriteBoth(const std::string& name, const TTransactionRefs& list) {
    std::vector<TReadSheet> sheets;
    for (const char* extension : {".xlsx", ".xls"}) {
      const fs::path file = root / (name + extension);
      const int target = std::string(extension) == ".xlsx" ? TCSVHelper::TargetXLSX : TCSVHelper::TargetXLS;
      EXPECT_TRUE(TCSVWriter::CreateExcel(static_cast<std::uint8_t>(target), list, U(file))) << file;
      sheets.push_back(ReadFirstSheet(file));
    }
    return sheets;
  }
};

TEST_F(ExcelTargets, StatementTextsThatLookLikeFormulasOrValuesStayExactlyThatText) {
  const std::u16string texts[] = {
      u"=HYPERLINK(\"http://x\")", u"+1",   u"-2",  u"@SUM(A1)", u"{=1}", u"00123",
      u"12345678901234567890",     u"TRUE", u"12%", u"MAR 15"};
  TTransactionRefs list;
  for (const std::u16string& t : texts) {
    TParsedTransaction* T = NewTransaction(0, 1);
    T->SetPayee(t);
    T->SetMemo(t);
    T->SetCheckNum(t);
    list.push_back(T);
  }
  for (const TReadSheet& sheet : WriteBoth("texts", list)) {
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      for (std::u16string_view column : {u"Name", u"Memo", u"Doc #"}) {
        const apptest::TReadCell* cell = sheet.At(static_cast<int>(i) + 2, Col(column));
        ASSERT_NE(cell, nullptr) << rtl::Utf16ToUtf8(texts[i]);
        EXPECT_EQ(cell->kind, TCellValueKind::StringValue) << rtl::Utf16ToUtf8(texts[i]);
        EXPECT_EQ(cell->text, texts[i]);
      }
    }
  }
}

TEST_F(ExcelTargets, AmountsStayNumbersUnderACommaDecimalCultureWhichIsRestoredAfterwards) {
  rtl::FormatSettingsScope german(apptest::CommaCulture());
  TParsedTransaction* in = NewTransaction(1234.5, 0);
  TParsedTransaction* out = NewTransaction(0, 1000);
  for (const TReadSheet& sheet : WriteBoth("german", {in, out})) {
    const int amount = Col(u"Amount");
    ASSERT_NE(sheet.At(2, amount), nullptr);
    ASSERT_NE(sheet.At(3, amount), nullptr);
    EXPECT_EQ(sheet.At(2, amount)->kind, TCellValueKind::Number);
    EXPECT_EQ(sheet.At(2, amount)->number, 1234.5);
    EXPECT_EQ(sheet.At(2, amount)->format, u"0.00;-0.00");
    EXPECT_EQ(sheet.At(3, amount)->number, -1000);
    EXPECT_EQ(sheet.At(3, Col(u"Withdrawal"))->number, 1000);
  }
  EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, u',');
  EXPECT_EQ(rtl::FormatSettings().ThousandSeparator, u'.');
}

TEST_F(ExcelTargets, EachOutputDateChoiceStoresTheDaySerialWithItsOwnFormat) {
  struct Case {
    const char16_t *choice, *format;
  };
  const Case cases[] = {
      {u"YYYY\"-\"MM\"-\"DD", u"yyyy\"-\"mm\"-\"dd"},
      {u"MM\"/\"DD\"/\"YYYY", u"mm\"/\"dd\"/\"yyyy"},
      {u"DD\"/\"MM\"/\"YYYY", u"dd\"/\"mm\"/\"yyyy"},
      {u"YYYY\"/\"MM\"/\"DD", u"yyyy\"/\"mm\"/\"dd"},
  };
  TParsedTransaction* T = NewTransaction(0, 1, 2024, 1, 31);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.choice));
    TParsedTransactionView::SetOutputDateFormat(c.choice);
    for (const TReadSheet& sheet : WriteBoth("dates" + std::to_string(++n), {T})) {
      for (std::u16string_view column : {u"Date", u"Initiated"}) {
        const apptest::TReadCell* cell = sheet.At(2, Col(column));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->number, 45322);
        EXPECT_EQ(cell->format, c.format);
      }
      // Dates the transaction lacks leave no cell.
      EXPECT_EQ(sheet.At(2, Col(u"Settle Date")), nullptr);
      EXPECT_EQ(sheet.At(2, Col(u"Trade Date")), nullptr);
    }
  }
}

}  // namespace
