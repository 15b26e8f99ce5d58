/*
 * Checks how a parsed transaction becomes a row of column texts. Header sets the position of each
 * column, Row formats the transaction in one of two sets of formats, for the view or for output,
 * and the tests find a cell through the position of its column name. Positions and the formats in
 * use are shared by the whole process, so a test that moves columns has to put them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/parsed_transaction_view.h"
#include "app/statement/parsed_columns.h"
#include "tests/app/app_test_support.h"

namespace {

using apptest::AppTest;

class TransactionView : public AppTest {
 protected:
  // Cell looks positions up by column name, so the header has to be built before a test reads a
  // cell.
  void SetUp() override {
    AppTest::SetUp();
    TParsedTransactionView::Header();
  }
  // The row is built anew for each call, which also makes the format set of that call the one in
  // use. The lookup with at throws for a position outside the row instead of reading past its end.
  std::u16string Cell(const TParsedTransaction& T, std::u16string_view column, bool output) {
    const TTextList row = TParsedTransactionView::Row(T, output);
    return row.at(GetColumnPosition(column));
  }
};

TEST_F(TransactionView, HeaderIsTheColumnListAndSetsThePositions) {
  const TTextList& header = TParsedTransactionView::Header();
  ASSERT_EQ(header.size(), 25u);
  EXPECT_EQ(header, TransactionColumnList());
  EXPECT_EQ(header[17], u"Unique Trans. ID");
  EXPECT_EQ(TParsedTransactionView::ColumnCount(), 25);
  EXPECT_EQ(GetColumnPosition(u"Row #"), 0);
  EXPECT_EQ(GetColumnPosition(u"Trade Date"), 24);
  EXPECT_EQ(GetColumnPosition(u"Notes"), kColumnNotListed);
}

// A column's text follows the positions as they are now, also after texts were read with others.
TEST_F(TransactionView, ColumnTextsFollowPositionsSetLater) {
  TParsedTransaction* T = NewTransaction(0, 12.5);
  T->SetMemo(u"coffee");
  const TViewFormats& f = TParsedTransactionView::OutputFormats();
  EXPECT_EQ(TransactionColumnText(6, *T, f, true), u"coffee");
  EXPECT_EQ(TransactionColumnText(2, *T, f, true), u"-12.50");
  SetColumnPosition(colMemo, 2);  // Amount, earlier in the list, still holds position 2
  EXPECT_EQ(TransactionColumnText(2, *T, f, true), u"-12.50");
  EXPECT_EQ(TransactionColumnText(6, *T, f, true), u"");
  // Once Amount leaves position 2, Memo is the only column there and its text shows. 40 lies
  // beyond the 25 listed columns, yet its text can still be read by that number.
  SetColumnPosition(colAmount, 40);
  EXPECT_EQ(TransactionColumnText(2, *T, f, true), u"coffee");
  EXPECT_EQ(TransactionColumnText(40, *T, f, true), u"-12.50");
  // After the reset no column holds position 2, so the text is empty although the transaction
  // still has its memo and amount.
  ResetColumnPositions();
  EXPECT_EQ(TransactionColumnText(2, *T, f, true), u"");
  // The positions are the process's: back as the header set them, for the tests that follow.
  const TTextList& names = TransactionColumnList();
  for (std::size_t i = 0; i < names.size(); ++i) SetColumnPosition(names[i], static_cast<std::uint8_t>(i));
  EXPECT_EQ(TransactionColumnText(6, *T, f, true), u"coffee");
}

TEST_F(TransactionView, MoneyOutShowsAsNegativeAmountAndWithdrawalOnly) {
  TParsedTransaction* T = NewTransaction(0, 12.5);
  // The sign is the same in both format sets: 12.5 of money out is -12.50 as an amount, but stands
  // without a sign under Withdrawal.
  for (bool output : {false, true}) {
    EXPECT_EQ(Cell(*T, u"Amount", output), u"-12.50");
    EXPECT_EQ(Cell(*T, u"Deposit", output), u"");
    EXPECT_EQ(Cell(*T, u"Withdrawal", output), u"12.50");
  }
  // The system's decimal separator on screen.
  rtl::FormatSettingsScope comma(apptest::CommaCulture());
  EXPECT_EQ(Cell(*T, u"Amount", false), u"-12,50");
  EXPECT_EQ(Cell(*T, u"Withdrawal", false), u"12,50");
}

TEST_F(TransactionView, ViewSetGroupsThousandsAndOutputSetDoesNot) {
  TParsedTransaction* T = NewTransaction(1234.5, 0);
  T->SetQuantity(1500.25);
  EXPECT_EQ(Cell(*T, u"Amount", false), u"1,234.50");
  EXPECT_EQ(Cell(*T, u"Amount", true), u"1234.50");
  EXPECT_EQ(Cell(*T, u"Quantity of Shares", false), u"1,500.250000");
  // The last cell above was read with the output set, so the format without grouping is expected;
  // reading a view cell last would change this result.
  EXPECT_EQ(Cell(*T, u"Quantity of Shares", true), u"1500.250000");
  // The formats in use stay those of the last row built.
  EXPECT_EQ(TParsedTransactionView::AmountFormat(), u"0.00;-0.00");
}

TEST_F(TransactionView, DatesOfTheViewAndOutputSets) {
  TParsedTransaction* T = NewTransaction(1, 0, 2024, 3, 7);
  EXPECT_EQ(Cell(*T, u"Date", false), u"2024-Mar-07");
  EXPECT_EQ(Cell(*T, u"Date", true), u"03/07/2024");
  // A date that is not set is day 0.
  T->SetSettleDate(0);
  EXPECT_EQ(Cell(*T, u"Settle Date", false), u"1899-Dec-30");
}

TEST_F(TransactionView, NameIsTheMappedPayeeAndAccountColumnsComeFromTheAccount) {
  TParsedTransaction* T = NewTransaction(1, 0);
  // Both payees are set, so the test shows which one wins rather than which one happens to be
  // filled.
  T->SetPayee(u"Payee");
  T->SetMappedPayee(u"Mapped");
  account->SetCurrency(u"USD");
  account->SetBankID(u"121000248");
  account->SetAccountID(u"4400");
  account->SetAccountRawType(u"CHECKING");
  EXPECT_EQ(Cell(*T, u"Name", true), u"Mapped");
  EXPECT_EQ(Cell(*T, u"Currency", true), u"USD");
  EXPECT_EQ(Cell(*T, u"Bank ID", true), u"121000248");
  EXPECT_EQ(Cell(*T, u"Account #", true), u"4400");
  EXPECT_EQ(Cell(*T, u"Account Type", true), u"CHECKING");
}

TEST_F(TransactionView, ARowReusesTheGivenList) {
  TParsedTransaction* T = NewTransaction(2, 0);
  // If the stale entry stayed, the row would have 26 texts and the amount would move from index 2
  // to 3.
  TTextList row{u"stale"};
  TParsedTransactionView::Row(*T, true, row);
  ASSERT_EQ(row.size(), 25u);
  EXPECT_EQ(row[2], u"2.00");
}

TEST_F(TransactionView, AnUnlistedColumnNumberGivesEmptyText) {
  TParsedTransaction* T = NewTransaction(2, 0);
  // The listed columns end at 24. The three numbers are the first one past the end, a negative one
  // and the largest a std::uint8_t position can hold.
  EXPECT_EQ(TParsedTransactionView::ColumnValue(*T, 25), u"");
  EXPECT_EQ(TParsedTransactionView::ColumnValue(*T, -1), u"");
  EXPECT_EQ(TParsedTransactionView::ColumnValue(*T, 255), u"");
}

}  // namespace
