/*
 * Checks how OFX text turns into accounts and transactions, from small tag rules up to whole
 * statements, callbacks and oversized input. Many tests pass a fixture file, a string or a list of
 * lines to a read helper and inspect the returned count, transactions and accounts; the callback
 * tests call TOFXParser::ParseStrings directly. Reading has two phases: the scan collects
 * transactions into accounts, then these are handed over account by account. Accounts go into a
 * shared registry, so tests that count them compare with a figure taken before the read.
 */
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"
#include "tests/app/statement/ofx_test_support.h"

namespace {

using rtl::EncodeDate;
using rtl::EncodeDateTime;

// Comparing in UTF-8 lets the expected values be plain narrow literals and lets a failed check
// print readable text.
std::string U8(std::u16string_view s) { return rtl::Utf16ToUtf8(s); }

// The statement wrapped in a minimal SGML file.
std::u16string Sgml(std::u16string_view body) {
  // The <OFX> marker is essential: without it the reader finds no statement and returns 0. The
  // body follows on a line of its own, so each test controls exactly what comes after the marker.
  return u"OFXHEADER:100\nDATA:OFXSGML\n\n<OFX>\n" + std::u16string(body) + u"\n</OFX>\n";
}

// One statement in two notations must give equal results field by field. Comparing the two reads
// with each other, not only with constants, shows that a missing closing tag loses or shifts no
// value.
TEST_F(OfxTest, SgmlWithoutClosingTagsReadsLikeXml) {
  const OfxRead sgml = ReadOfxFixture("bank_sgml.ofx");
  const OfxRead xml = ReadOfxFixture("bank_xml.qfx");
  // These four checks must be ASSERTs: the code below indexes three transactions and the first
  // account of both reads, which would run out of bounds after a short read.
  ASSERT_EQ(sgml.result, 3);
  ASSERT_EQ(xml.result, 3);
  ASSERT_EQ(sgml.accounts.size(), 1u);
  ASSERT_EQ(xml.accounts.size(), 1u);
  for (int i = 0; i < 3; ++i) {
    const TParsedTransaction& a = *sgml.transactions[i];
    const TParsedTransaction& b = *xml.transactions[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(a.Date(), b.Date());
    EXPECT_EQ(a.InitiatedDate(), b.InitiatedDate());
    EXPECT_EQ(a.SettleDate(), b.SettleDate());
    EXPECT_EQ(a.AmountIn(), b.AmountIn());
    EXPECT_EQ(a.AmountOut(), b.AmountOut());
    EXPECT_EQ(U8(a.Payee()), U8(b.Payee()));
    EXPECT_EQ(U8(a.Memo()), U8(b.Memo()));
    EXPECT_EQ(U8(a.Reference()), U8(b.Reference()));
    EXPECT_EQ(U8(a.CheckNum()), U8(b.CheckNum()));
    EXPECT_EQ(U8(a.TransType()), U8(b.TransType()));
    EXPECT_EQ(a.Balance(), b.Balance());
    // Row counts from 1 while the vector counts from 0, so the transaction at index 0 has row 1.
    EXPECT_EQ(a.Row(), i + 1);
  }
  for (const OfxRead* r : {&sgml, &xml}) {
    const TParsedAccount& acc = *r->accounts[0];
    EXPECT_EQ(U8(acc.AccountID()), "555-1234");
    EXPECT_EQ(U8(acc.BankID()), "121000248");
    EXPECT_EQ(U8(acc.Currency()), "USD");
    EXPECT_EQ(U8(acc.AccountRawType()), "CHECKING");
    EXPECT_EQ(acc.AccountType(), atBank);
    // Sign-on details lie outside the statement.
    EXPECT_EQ(U8(acc.FinancialOrganization()), "");
    EXPECT_EQ(U8(acc.IntuBID()), "");
    // The available balance does not replace the ledger balance.
    EXPECT_EQ(U8(acc.RawBalance()), "2000.50");
  }
}

TEST_F(OfxTest, BankFixtureValues) {
  const OfxRead r = ReadOfxFixture("bank_sgml.ofx");
  ASSERT_EQ(r.result, 3);
  const TParsedTransaction& t1 = *r.transactions[0];
  // A date is a double counting days, with the time of day as its fraction. A posting date without
  // a clock time is therefore a whole number and can be compared exactly.
  EXPECT_EQ(t1.Date(), EncodeDate(2024, 1, 2));
  EXPECT_EQ(t1.AmountIn(), 1500.0);
  EXPECT_EQ(U8(t1.Payee()), "PAYROLL ACME & SONS");
  EXPECT_EQ(U8(t1.Memo()), "Salary & bonus");
  EXPECT_EQ(U8(t1.Reference()), "F-001");
  EXPECT_EQ(U8(t1.TransType()), "CREDIT");
  EXPECT_EQ(U8(t1.GetFileName()), "bank_sgml.ofx");

  const TParsedTransaction& t2 = *r.transactions[1];
  // The clock time as written; the zone suffix is not applied.
  EXPECT_EQ(t2.Date(), EncodeDateTime(2024, 1, 10, 12, 0, 0, 0));
  EXPECT_EQ(t2.AmountOut(), 42.5);
  EXPECT_EQ(U8(t2.CheckNum()), "1001");
  // Only the ampersand entity is decoded, as in the payee of the first transaction; the angle
  // bracket entities stay in the text as written.
  EXPECT_EQ(U8(t2.Payee()), "CORNER &lt;STORE&gt;");

  const TParsedTransaction& t3 = *r.transactions[2];
  const double jan31 = EncodeDate(2024, 1, 31);
  EXPECT_EQ(t3.Date(), jan31);
  EXPECT_EQ(t3.InitiatedDate(), jan31);
  EXPECT_EQ(t3.SettleDate(), jan31);
  EXPECT_EQ(t3.TradeDate(), jan31);
  // AmountOut is 0 for this transaction, so HasAmount is what shows that an amount was recorded.
  EXPECT_TRUE(t3.HasAmount());
  EXPECT_EQ(t3.AmountOut(), 0.0);
  EXPECT_EQ(U8(t3.Memo()), "split over twolines");

  // Oldest first: the ledger balance lands on the last transaction.
  EXPECT_DOUBLE_EQ(t3.Balance(), 2000.50);
  // Balances are worked out backwards from the last transaction: each earlier balance is the later
  // one minus the later transaction's signed amount. The third moves 0, so the second also shows
  // 2000.50. The second paid out 42.50, so the first shows 2000.50 + 42.50 = 2043.00.
  EXPECT_DOUBLE_EQ(t2.Balance(), 2000.50);
  EXPECT_DOUBLE_EQ(t1.Balance(), 2043.00);
}

// One card statement can cover several cards. The accounts share the account number, type and
// currency and differ in SubAccountID, and the three transactions are divided between them, two
// and one.
TEST_F(OfxTest, CreditCardWithTwoCardNumbersGivesTwoAccounts) {
  const OfxRead r = ReadOfxFixture("creditcard_two_cards.qbo");
  ASSERT_EQ(r.result, 3);
  ASSERT_EQ(r.accounts.size(), 2u);
  const TParsedAccount& a = *r.accounts[0];
  const TParsedAccount& b = *r.accounts[1];
  EXPECT_EQ(U8(a.SubAccountID()), "1111");
  EXPECT_EQ(U8(b.SubAccountID()), "2222");
  for (const TParsedAccount* acc : {&a, &b}) {
    EXPECT_EQ(U8(acc->AccountID()), "4000111122223333");
    EXPECT_EQ(acc->AccountType(), atCreditCard);
    EXPECT_EQ(U8(acc->AccountRawType()), "Credit Card");
    EXPECT_EQ(U8(acc->Currency()), "USD");
  }
  EXPECT_EQ(a.TransactionCount(), 2);
  EXPECT_EQ(b.TransactionCount(), 1);
  // An index into an account counts within that account, so the only transaction of the second
  // card is at 0 whatever its place in the file.
  EXPECT_EQ(U8(b.Transaction(0)->Reference()), "C-1");
}

// The dates run downwards from 5 March to 1 March, so the ledger balance belongs to the first
// transaction, not the last. The oldest-first case is covered by BankFixtureValues.
TEST_F(OfxTest, NewestFirstStartsRunningBalanceAtTheFirstTransaction) {
  const OfxRead r =
      ReadOfxText(Sgml(u"<STMTRS><BANKACCTFROM><ACCTID>1</BANKACCTFROM><BANKTRANLIST>"
                       u"<STMTTRN><DTPOSTED>20240305<TRNAMT>-10<FITID>3</STMTTRN>"
                       u"<STMTTRN><DTPOSTED>20240304<TRNAMT>25<FITID>2</STMTTRN>"
                       u"<STMTTRN><DTPOSTED>20240301<TRNAMT>-5<FITID>1</STMTTRN>"
                       u"</BANKTRANLIST><LEDGERBAL><BALAMT>100.00</LEDGERBAL></STMTRS>"));
  ASSERT_EQ(r.result, 3);
  // Each later entry is older, so its balance is the previous one minus the previous amount: 100 -
  // (-10) = 110, then 110 - 25 = 85.
  EXPECT_DOUBLE_EQ(r.transactions[0]->Balance(), 100);
  EXPECT_DOUBLE_EQ(r.transactions[1]->Balance(), 110);
  EXPECT_DOUBLE_EQ(r.transactions[2]->Balance(), 85);
}

TEST_F(OfxTest, InvestmentStatementWithSecurities) {
  const OfxRead r = ReadOfxFixture("investment.ofx");
  ASSERT_EQ(r.result, 3);
  ASSERT_EQ(r.accounts.size(), 1u);
  EXPECT_EQ(r.accounts[0]->AccountType(), atInvestment);
  EXPECT_EQ(U8(r.accounts[0]->AccountRawType()), "Investment");
  EXPECT_EQ(U8(r.accounts[0]->AccountID()), "INV-77");

  const TParsedTransaction& buy = *r.transactions[0];
  EXPECT_EQ(U8(buy.InvestmentAction()), "BUYMF");
  // Without DTPOSTED or DTUSER, the settlement date comes before the trade date.
  EXPECT_EQ(buy.Date(), EncodeDate(2024, 6, 19));
  EXPECT_EQ(buy.TradeDate(), EncodeDate(2024, 6, 17));
  EXPECT_EQ(buy.SettleDate(), EncodeDate(2024, 6, 19));
  // The figures agree with each other: 8.5 units at 20 make 170, plus 1.50 commission and 0.25
  // fees gives 171.75.
  EXPECT_DOUBLE_EQ(buy.AmountOut(), 171.75);
  EXPECT_DOUBLE_EQ(buy.Quantity(), 8.5);
  EXPECT_DOUBLE_EQ(buy.Price(), 20);
  EXPECT_DOUBLE_EQ(buy.Commission(), 1.5);
  EXPECT_DOUBLE_EQ(buy.Fees(), 0.25);
  EXPECT_EQ(U8(buy.SecurityID()), "123456789");
  EXPECT_EQ(U8(buy.SecurityType()), "CUSIP");
  // Name and ticker describe the security, while the transaction is tied to it by SecurityID and
  // SecurityType.
  EXPECT_EQ(U8(buy.SecurityName()), "Example Index Fund");
  EXPECT_EQ(U8(buy.Ticker()), "EXIF");
  EXPECT_EQ(U8(buy.Memo()), "BOUGHT");

  const TParsedTransaction& income = *r.transactions[1];
  EXPECT_EQ(U8(income.InvestmentAction()), "INCOME");
  EXPECT_DOUBLE_EQ(income.AmountIn(), 4.20);
  EXPECT_EQ(U8(income.Reference()), "I-2");

  const TParsedTransaction& cash = *r.transactions[2];
  // An ordinary cash movement inside an investment statement has no investment action, which is
  // how it differs from the buy and the income above.
  EXPECT_EQ(U8(cash.InvestmentAction()), "");
  EXPECT_DOUBLE_EQ(cash.AmountIn(), 100);
  EXPECT_EQ(U8(cash.Payee()), "DEPOSIT");

  // The entry with an empty UNIQUEID is not registered.
  EXPECT_EQ(Securities().Count(), 1);
}

TEST_F(OfxTest, StatementsAndAccounts) {
  // The registry may already hold accounts from elsewhere, so only the growth is checked.
  const int before = RegisteredAccountCount();
  const OfxRead r = ReadOfxText(
      Sgml(u"<SIGNONMSGSRSV1><SONRS><FI><ORG>OUTSIDE<FID>1</FI><INTU.BID>9</SONRS></SIGNONMSGSRSV1>"
           u"<STMTRS><BANKACCTFROM><ACCTID>A<ACCTTYPE>SAVINGS</BANKACCTFROM><ORG>INSIDE<INTU.BID>77"
           u"<BANKTRANLIST><STMTTRN><DTPOSTED>20240101<TRNAMT>1<FITID>a1"
           u"<BANKACCTTO><ACCTID>X1</BANKACCTTO></STMTTRN>"
           u"<STMTTRN><DTPOSTED>20240102<TRNAMT>2<FITID>a2<BANKACCTTO><ACCTID>X2</BANKACCTTO></STMTTRN>"
           u"</BANKTRANLIST></STMTRS>"
           u"<STMTRS><BANKACCTFROM><ACCTID>EMPTY</BANKACCTFROM><BANKTRANLIST></BANKTRANLIST></STMTRS>"
           u"<CCSTMTRS><CCACCTFROM><ACCTID>B</CCACCTFROM><BANKTRANLIST>"
           u"<STMTTRN><DTPOSTED>20240103<TRNAMT>-3<FITID>b1</STMTTRN></BANKTRANLIST></CCSTMTRS>"));
  ASSERT_EQ(r.result, 3);
  ASSERT_EQ(r.accounts.size(), 2u);
  // A transfer's ACCTID inside the statement replaces the number; the last one wins.
  EXPECT_EQ(U8(r.accounts[0]->AccountID()), "X2");
  // Only the account number is replaced by the transfer's ACCTID; the type still comes from the
  // statement's own ACCTTYPE.
  EXPECT_EQ(r.accounts[0]->AccountType(), atSavings);
  // The ORG and INTU.BID before the statement, OUTSIDE and 9, must not leak in; the values between
  // its tags, INSIDE and 77, are used.
  EXPECT_EQ(U8(r.accounts[0]->FinancialOrganization()), "INSIDE");
  EXPECT_EQ(U8(r.accounts[0]->IntuBID()), "77");
  EXPECT_EQ(U8(r.accounts[1]->AccountID()), "B");
  EXPECT_EQ(r.accounts[1]->AccountType(), atCreditCard);
  // The statement without transactions left no account behind.
  EXPECT_EQ(RegisteredAccountCount(), before + 2);
}

// A second STMTRS while the first is open acts as the end of the first. It also completes the
// transaction still open there, so both are counted, each in the account of its own statement.
// Reaching the end of the text does not complete a transaction in this way.
TEST_F(OfxTest, StatementStartWhileOpenStartsTheNextStatement) {
  const OfxRead r = ReadOfxText(Sgml(
      u"<STMTRS><ACCTID>1<STMTTRN><TRNAMT>1<FITID>x<STMTRS><ACCTID>2<STMTTRN><TRNAMT>2</STMTTRN></STMTRS>"));
  ASSERT_EQ(r.result, 2);
  ASSERT_EQ(r.accounts.size(), 2u);
  EXPECT_EQ(U8(r.accounts[0]->AccountID()), "1");
  EXPECT_EQ(U8(r.accounts[1]->AccountID()), "2");
}

TEST_F(OfxTest, TransactionsOpenAtTheEndOfTheText) {
  // Still open at the end: not kept.
  EXPECT_EQ(
      ReadOfxText(Sgml(u"<STMTRS><STMTTRN><TRNAMT>1<FITID>a</STMTTRN><STMTTRN><TRNAMT>2<FITID>b")).result, 1);
  // Closed by the very last tag of a truncated file: kept.
  EXPECT_EQ(ReadOfxLines({u"<OFX><STMTRS><STMTTRN><TRNAMT>1<FITID>a</STMTTRN>"}).result, 1);
  // A transaction aggregate without any value is kept too (its dates are assigned, as 0), as other
  // OFX readers report it; its amounts are 0.
  const OfxRead empty = ReadOfxText(Sgml(u"<STMTRS><STMTTRN></STMTTRN><STMTTRN><BOGUS>1</STMTTRN></STMTRS>"));
  // BOGUS is an unknown tag and its value is dropped, so the second transaction is as empty as the
  // first. Both still count, which is why the result is 2.
  ASSERT_EQ(empty.result, 2);
  for (const TParsedTransaction* T : empty.transactions) {
    EXPECT_EQ(T->Date(), 0);
    EXPECT_EQ(T->InitiatedDate(), 0);
    EXPECT_EQ(T->SettleDate(), 0);
    EXPECT_EQ(T->TradeDate(), 0);
    EXPECT_EQ(T->GetAmount(), 0);
    EXPECT_TRUE(T->Reference().empty());
  }
}

TEST_F(OfxTest, HeaderMarkerAndTagCase) {
  // The marker is matched by case, so a lower-case <ofx> opens nothing. The tags after it are not:
  // the <OFC> line below is read although all its tags are in lower case. That line also shows
  // that the marker may follow other text.
  EXPECT_EQ(ReadOfxLines({u"<ofx><STMTRS><STMTTRN><TRNAMT>1</STMTTRN></STMTRS>"}).result, 0);
  EXPECT_EQ(ReadOfxLines({u"no statement here", u"<STMTRS><STMTTRN><TRNAMT>1</STMTTRN>"}).result, 0);
  EXPECT_EQ(ReadOfxLines({u"junk<OFC><stmtrs><stmttrn><trnamt>1</stmttrn></stmtrs>"}).result, 1);
  // Text before the marker on the same line is dropped.
  EXPECT_EQ(ReadOfxLines({u"<STMTRS><STMTTRN><TRNAMT>5<OFX><STMTRS><STMTTRN><TRNAMT>1</STMTTRN>"}).result, 1);
}

// Three BALAMT values compete here: 7.77 under AVAILBAL, 12.34 under LEDGERBAL and 99.99 after
// LEDGERBAL has closed. Only the middle one may become the account balance, even though AVAILBAL
// is never closed.
TEST_F(OfxTest, LedgerBalanceUsesTheLocaleDecimalSeparator) {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  // This must stand before the read, because the raw balance text is written with the decimal
  // separator in force at that moment. It needs a name too: an unnamed temporary would be
  // destroyed at the end of its own statement.
  rtl::FormatSettingsScope comma(fs);
  const OfxRead r =
      ReadOfxText(Sgml(u"<STMTRS><STMTTRN><DTPOSTED>20240101<TRNAMT>1.00</STMTTRN><AVAILBAL><BALAMT>7.77"
                       u"<LEDGERBAL><BALAMT>12.34</LEDGERBAL><BALAMT>99.99</STMTRS>"));
  ASSERT_EQ(r.accounts.size(), 1u);
  // The file's 12.34 is stored as "12,34", and the numeric balance below still comes out as 12.34.
  EXPECT_EQ(U8(r.accounts[0]->RawBalance()), "12,34");
  EXPECT_DOUBLE_EQ(r.accounts[0]->Balance(), 12.34);
}

// The load callback receives mode 0 at the start, mode 1 for progress and mode 2 at the end;
// answering false to mode 1 stops the work. Progress reports come from both the scan and the
// hand-over, so the test pins the first and the last calls instead of the full list.
TEST_F(OfxTest, LoadCallbackProtocolAndStop) {
  const std::vector<std::u16string> lines =
      rtl::SplitLines(Sgml(u"<STMTRS><STMTTRN><TRNAMT>1</STMTTRN><STMTTRN><TRNAMT>2</"
                           u"STMTTRN><STMTTRN><TRNAMT>3</STMTTRN></STMTRS>"));
  std::vector<std::pair<int, int>> calls;
  int views = 0;
  const int n = TOFXParser::ParseStrings(
      lines, u"a.ofx",
      [&](std::int32_t mode, std::int32_t progress) {
        calls.emplace_back(mode, progress);
        return true;
      },
      [&](TParsedTransaction*) { ++views; });
  EXPECT_EQ(n, 3);
  EXPECT_EQ(views, 3);
  // Guards front, back and the index size() - 2 below, which would be undefined on a shorter list.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), std::make_pair(0, 0));
  EXPECT_EQ(calls.back(), std::make_pair(2, 0));
  // Hand-over reports each transaction's index in its account.
  EXPECT_EQ(calls[calls.size() - 2], std::make_pair(1, 2));

  // Stopped at the first step: nothing read, the end is still reported.
  calls.clear();
  views = 0;
  const int stopped = TOFXParser::ParseStrings(
      lines, u"a.ofx",
      [&](std::int32_t mode, std::int32_t progress) {
        calls.emplace_back(mode, progress);
        // Refuses the first progress report, made before any transaction has been accepted, so the
        // list holds just start, one step at 0 and end.
        return mode != 1;
      },
      [&](TParsedTransaction*) { ++views; });
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(views, 0);
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));
}

TEST_F(OfxTest, StoppingDuringScanOrHandOver) {
  const std::vector<std::u16string> lines = rtl::SplitLines(
      Sgml(u"<STMTRS><ACCTID>A<STMTTRN><TRNAMT>1</STMTTRN><STMTTRN><TRNAMT>2</STMTTRN></STMTRS>"
           u"<STMTRS><ACCTID>B<STMTTRN><TRNAMT>3</STMTTRN><STMTTRN><TRNAMT>4</STMTTRN></STMTRS>"));
  // A false answer in the hand-over ends that account's hand-over; the next account goes on.
  std::vector<double> amounts;
  // During the scan amounts is empty and the answer is true. In the hand-over a transaction is
  // viewed before the callback is asked, so each account delivers one amount and then stops: 1
  // from the first account, 3 from the second.
  int n = TOFXParser::ParseStrings(
      lines, u"a.ofx", [&](std::int32_t mode, std::int32_t) { return mode != 1 || amounts.empty(); },
      [&](TParsedTransaction* T) { amounts.push_back(T->Amount()); });
  // The result counts the transactions read, not those handed over: 4 were read although only 2
  // were viewed.
  EXPECT_EQ(n, 4);
  EXPECT_EQ(amounts, (std::vector<double>{1, 3}));

  // Stopped while scanning once one transaction is accepted: what was read is still handed over.
  amounts.clear();
  n = TOFXParser::ParseStrings(
      lines, u"a.ofx",
      [&](std::int32_t mode, std::int32_t progress) {
        // In the scan, progress is the number of accepted transactions, so this stops after the
        // first one. The amounts.empty() test limits the refusal to the scan, because the view has
        // filled the list by the time the hand-over reports progress.
        return !(mode == 1 && progress == 1 && amounts.empty());
      },
      [&](TParsedTransaction* T) { amounts.push_back(T->Amount()); });
  EXPECT_EQ(n, 1);
  EXPECT_EQ(amounts, (std::vector<double>{1}));
}

// Smaller rules of the tag scanner, one statement each.
TEST_F(OfxTest, TagRuleTable) {
  // The name doubles as the rule under test and appears in failure messages. An amount or date of
  // 0 stands for a value the body never sets. When count is 0 there is no first transaction and
  // both fields are ignored.
  struct Case {
    const char* name;
    const char16_t* body;
    int count;
    double amount;  // of the first transaction
    double date;    // of the first transaction
  } cases[] = {
      {"TOTAL and TRNAMT share a slot; the last one wins",
       u"<STMTRS><STMTTRN><TRNAMT>1<TOTAL>-7<DTPOSTED>20240101</STMTTRN>", 1, -7, EncodeDate(2024, 1, 1)},
      {"a repeated tag replaces the earlier value",
       u"<STMTRS><STMTTRN><TRNAMT>1<TRNAMT>2<DTPOSTED>20240101<DTPOSTED>20240102</STMTTRN>", 1, 2,
       EncodeDate(2024, 1, 2)},
      {"settlement date before trade date", u"<INVSTMTRS><BUYMF><DTTRADE>20240101<DTSETTLE>20240103</BUYMF>",
       1, 0, EncodeDate(2024, 1, 3)},
      {"a transaction list opens a bank statement", u"<BANKTRANLIST><STMTTRN><TRNAMT>5</STMTTRN>", 1, 5, 0},
      {"an investment aggregate end completes", u"<INVSTMTRS><INCOME><TOTAL>4.5</INCOME><INCOME><TOTAL>1", 1,
       4.5, 0},
      {"a statement end outside a statement is ignored", u"</STMTRS><ACCTID>X<STMTTRN><TRNAMT>1</STMTTRN>", 0,
       0, 0},
      {"values outside a transaction are not kept", u"<STMTRS><TRNAMT>1<NAME>x<STMTTRN></STMTTRN></STMTRS>",
       1, 0, 0},
      {"a statement end completes the open transaction", u"<STMTRS><STMTTRN><TRNAMT>-3</STMTRS>", 1, -3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int accountsBefore = RegisteredAccountCount();
    const OfxRead r = ReadOfxText(Sgml(c.body));
    ASSERT_EQ(r.result, c.count);
    // A body that yields no transaction must also leave no account registered. The continue is
    // needed because transactions[0] does not exist here.
    if (c.count == 0) {
      EXPECT_EQ(RegisteredAccountCount(), accountsBefore);
      continue;
    }
    // Amount is signed, with money going out negative, so one column covers both directions; the
    // TOTAL row expects -7.
    EXPECT_DOUBLE_EQ(r.transactions[0]->Amount(), c.amount);
    EXPECT_EQ(r.transactions[0]->Date(), c.date);
  }
}

TEST_F(OfxTest, CallbackExceptionPassesAfterTheEndReport) {
  const std::vector<std::u16string> lines =
      rtl::SplitLines(Sgml(u"<STMTRS><STMTTRN><TRNAMT>1</STMTTRN><STMTTRN><TRNAMT>2</STMTTRN></STMTRS>"));
  bool ended = false;
  int views = 0;
  EXPECT_THROW(TOFXParser::ParseStrings(
                   lines, u"a.ofx",
                   [&](std::int32_t mode, std::int32_t) {
                     // The end report has to arrive even when the view throws, so a caller can
                     // rely on mode 2 to close whatever it opened at mode 0.
                     if (mode == 2) ended = true;
                     return true;
                   },
                   [&](TParsedTransaction*) {
                     ++views;
                     throw std::runtime_error("stop");
                   }),
               std::runtime_error);
  EXPECT_TRUE(ended);
  // The first exception ends the hand-over: the second transaction is never viewed.
  EXPECT_EQ(views, 1);
}

TEST(OfxStrToDate, Forms) {
  // This test does not use the OfxTest fixture, so it sets the format settings itself.
  rtl::FormatSettingsScope culture(rtl::TFormatSettings::Invariant());
  // An expected 0 means that the text is no date. One bad part rejects the whole text: hour 24
  // with minute 60 gives 0, not midnight of that day. The zone suffix has no effect, so [-5:EST]
  // and [+3] both keep 12:00. A fraction is cut to milliseconds, and .99999 becomes 999 instead of
  // carrying into the next second.
  struct Case {
    const char16_t* text;
    double expected;
  } cases[] = {
      {u"20240131", EncodeDate(2024, 1, 31)},
      {u"20240131120000.000[-5:EST]", EncodeDateTime(2024, 1, 31, 12, 0, 0, 0)},
      {u"20240131120000[+3]", EncodeDateTime(2024, 1, 31, 12, 0, 0, 0)},
      {u"202401311230", EncodeDateTime(2024, 1, 31, 12, 30, 0, 0)},
      {u"20240131123045.250", EncodeDateTime(2024, 1, 31, 12, 30, 45, 250)},
      {u"20241331", 0},
      {u"20240231", 0},
      {u"2024AB31", 0},
      {u"", 0},
      {u"[-5:EST]", 0},
      {u"20240131246000", 0},
      {u"20240131.99999", EncodeDateTime(2024, 1, 31, 0, 0, 0, 999)},
      {u"20240131.1e300", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.text));
    // Times of day are binary fractions of a day, so the comparison allows for rounding in the
    // last places.
    EXPECT_DOUBLE_EQ(TOFXParser::OFXStrToDate(c.text), c.expected);
  }
}

TEST(OfxSpecialCharacters, OnlyTheAmpersandEntity) {
  // The entity name is matched without regard to case, hence &AmP;, while the other entities pass
  // through unchanged.
  EXPECT_EQ(U8(ConvertSpecialCharacters(u"A &amp; B &AmP; C &lt;x&gt; &quot;")),
            "A & B & C &lt;x&gt; &quot;");
}

// Hostile shapes end quickly with a partial result or none; the sanitizers catch any overrun.
TEST_F(OfxTest, HostileInputs) {
  const std::u16string big(2'000'000, u'x');
  struct Case {
    const char* name;
    // Strings rather than pointers, because the binary row contains a zero character, which would
    // end a string read through a pointer.
    std::vector<std::u16string> lines;
    // Counts complete transactions only. In the unclosed tag row the second STMTTRN never gets its
    // closing bracket, so it starts nothing and 1 is expected.
    int expected;
  } cases[] = {
      {"unclosed tag", {u"<OFX><STMTRS><STMTTRN><TRNAMT>1</STMTTRN><STMTTRN" + big}, 1},
      {"giant value", {u"<OFX><STMTRS><STMTTRN><NAME>" + big + u"</STMTTRN>"}, 1},
      {"giant tag", {u"<OFX><" + big + u">"}, 0},
      {"stray closing brackets",
       {u"<OFX>" + std::u16string(1'000'000, u'>') + u"<STMTRS><STMTTRN><TRNAMT>1</STMTTRN>"},
       1},
      {"stray opening brackets", {u"<OFX>" + std::u16string(1'000'000, u'<')}, 0},
      {"deep nesting",
       {u"<OFX>",
        [] {
          std::u16string s;
          // Adds 200,000 opening tags and no closing one. A reader that recursed once per level
          // could exhaust the stack here.
          for (int i = 0; i < 200'000; ++i) s += u"<A>";
          return s;
        }()},
       0},
      {"binary",
       {std::u16string(u"<OFX>\u0001\uFFFD") + char16_t(0xD800) + char16_t(0) +
        u"<>\u0007<STMTRS><STMTTRN><TRNAMT>" + char16_t(0xDFFF) + u"1</STMTTRN>"},
       1},
      {"many empty aggregates",
       {u"<OFX><STMTRS>",
        [] {
          std::u16string s;
          // Each empty pair counts as a transaction, so the expected result equals the number of
          // rounds.
          for (int i = 0; i < 100'000; ++i) s += u"<STMTTRN></STMTTRN>";
          return s;
        }()},
       100'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadOfxLines(c.lines).result, c.expected);
    // The limit is generous, so a slow or instrumented build still passes. It is meant for work
    // that grows with the square of the input: rescanning the rest of the text for each of a
    // million brackets would take about 500,000,000,000 steps. The steady clock is not moved by
    // changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

}  // namespace
