/*
 * Pins down how the QIF reader turns lines or whole files into transactions, categories, memorized
 * items, accounts and securities. Most tests go through the fixture's Read, which passes the lines
 * to ParseStrings with callbacks that append to the fixture's lists; the test then inspects those
 * lists. The lists are not emptied by Read, so a test that reads twice clears them itself.
 * Transactions are held as raw pointers and must be inspected before TearDown frees the accounts,
 * while categories and memorized items are owned by the fixture. The later tests use ParseFile on
 * real files to cover encodings and line breaks.
 */
#include "app/statement/qif_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/statement/parsed_account.h"
#include "app/statement/parsed_category.h"
#include "app/statement/parsed_transaction.h"
#include "app/statement/security.h"
#include "platform/rtl/ustring.h"
#include "tests/app/statement/statement_test_support.h"

namespace {

using Lines = std::vector<std::u16string>;

Lines L(std::initializer_list<const char16_t*> lines) { return Lines(lines.begin(), lines.end()); }

// Runs the reader with recording callbacks and frees what it registered afterwards.
class QifReaderTest : public PinnedDates {
 protected:
  // Accounts, securities and the remap options live outside the fixture, so they would carry over
  // into the next test if they were not cleared here.
  void TearDown() override {
    FreeRegisteredAccounts();
    FreeSecurities();
    TQIFParser::SetRemap(0, 0, 0, 0);
    PinnedDates::TearDown();
  }

  // Returns the reader's count and appends what it hands over to the fixture's lists. Without
  // withReset the reader gets an empty reset callback, which lets a test check that a file reads
  // the same whether or not the caller can take a reset.
  int Read(const Lines& lines, std::u16string_view dateFormat = u"m/d/y", bool withReset = false) {
    TImportResetCallback reset;
    if (withReset)
      reset = [this] {
        ++resets;
        handed.clear();
      };
    return TQIFParser::ParseStrings(
        lines, u"/data/in/bank.qif",
        [this](std::int32_t mode, std::int32_t progress) {
          // Recorded before the decision below, so loads.size() already includes the current call.
          // With stopAfter = 4 the first four calls return true and the fifth returns false.
          loads.emplace_back(mode, progress);
          return stopAfter < 0 || static_cast<int>(loads.size()) <= stopAfter;
        },
        [this](TParsedTransaction* T) { handed.push_back(T); },
        [this](std::unique_ptr<TParsedCategory> C) { categories.push_back(std::move(C)); },
        withMemorized ? TImportMemorizedItemCallback([this](std::unique_ptr<TParsedTransaction> T) {
          memorized.push_back(std::move(T));
        })
                      : TImportMemorizedItemCallback(),
        reset, dateFormat, u"EUR");
  }

  // For tests that expect exactly one transaction. EXPECT_EQ does not end the test, so at(0) is
  // used: on an empty list it throws, where operator[] would be undefined behaviour.
  TParsedTransaction& Only() {
    EXPECT_EQ(handed.size(), 1u);
    return *handed.at(0);
  }

  // Not owned. The pointers stay usable after Read returns and until TearDown calls
  // FreeRegisteredAccounts.
  std::vector<TParsedTransaction*> handed;
  std::vector<std::unique_ptr<TParsedCategory>> categories;
  std::vector<std::unique_ptr<TParsedTransaction>> memorized;
  std::vector<std::pair<int, int>> loads;
  // Picks whether Read passes a memorized callback or an empty one; the reader treats memorized
  // items differently in the two cases.
  bool withMemorized = false;
  // Number of load reports answered with true before the answer turns to false; a negative value
  // means the reader is not stopped.
  int stopAfter = -1;
  int resets = 0;
};

// The tag is the first character after trimming and unquoting, except that "K" takes the next
// character along, as in "KC". A colon splits the rest into key and value after "!" and "M" but
// not after "P", since a payee may contain one. Text keeps the whole rest in either case. The
// closing quote may be absent, and a blank line or a lone quote gives four empty strings.
TEST(QifGetValue, SplitsLinesIntoTagKeyValueAndText) {
  struct Case {
    const char16_t* line;
    const char16_t *tag, *key, *value, *text;
  } cases[] = {
      {u"!Type:Cat", u"!", u"Type", u"Cat", u"Type:Cat"},
      {u"  !Option : AutoSwitch ", u"!", u"Option", u"AutoSwitch", u"Option : AutoSwitch"},
      {u"!Account", u"!", u"", u"Account", u"Account"},
      {u"MRent: July", u"M", u"Rent", u"July", u"Rent: July"},
      {u"PShop: Main St", u"P", u"", u"Shop: Main St", u"Shop: Main St"},
      {u"\"D01/02/2020\"", u"D", u"", u"01/02/2020", u"01/02/2020"},
      {u"\"T-5", u"T", u"", u"-5", u"-5"},
      {u"KC", u"KC", u"", u"", u""},
      {u"KIextra", u"KI", u"", u"extra", u"extra"},
      {u"K", u"K", u"", u"", u""},
      {u"^", u"^", u"", u"", u""},
      {u"   ", u"", u"", u"", u""},
      {u"\"", u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.line));
    const TQIFParser::TagValue tv = TQIFParser::getQIFValue(c.line);
    EXPECT_EQ(U8(tv.Tag), U8(c.tag));
    EXPECT_EQ(U8(tv.Key), U8(c.key));
    EXPECT_EQ(U8(tv.Value), U8(c.value));
    EXPECT_EQ(U8(tv.Text), U8(c.text));
  }
}

// With no header to name an account, the reader makes one from the arguments: the file name
// without its directory, and the currency passed in. Rows count records, not lines, so the second
// record is row 2 although it starts on the fourth line.
TEST_F(QifReaderTest, LinesWithoutHeaderAreOneAccountNamedAfterTheFile) {
  EXPECT_EQ(Read(L({u"D01/02/2020", u"T-5", u"^", u"D01/03/2020", u"T7", u"^"})), 2);
  ASSERT_EQ(handed.size(), 2u);
  TParsedAccount* a = handed[0]->Account();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, handed[1]->Account());
  EXPECT_EQ(U8(a->FileName()), "bank.qif");
  EXPECT_EQ(U8(a->Currency()), "EUR");
  EXPECT_EQ(a->AccountType(), atUnknown);
  EXPECT_EQ(handed[0]->Row(), 1);
  EXPECT_EQ(handed[1]->Row(), 2);
  EXPECT_EQ(RegisteredAccountCount(), 1);
}

TEST_F(QifReaderTest, AccountTypesFromTypeHeadersAndAccountBlocks) {
  struct Case {
    const char16_t* type;
    std::uint8_t code;
  } cases[] = {{u"Bank", atBank},        {u"CCard", atCreditCard}, {u"Cash", atCash},
               {u"Invst", atInvestment}, {u"Oth A", atOtherAsset}, {u"Oth L", atOtherLiability},
               {u"bank", atBank},        {u"Unknown", atUnknown}};
  // Type names match without regard to case ("bank" gives atBank), while the raw type keeps the
  // spelling of the file. A type that is not recognized still produces an account, with code
  // atUnknown.
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.type));
    handed.clear();
    // Header form: the raw type also names the account.
    Read(Lines{std::u16string(u"!Type:") + c.type, u"T1", u"^"});
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0]->Account()->AccountType(), c.code);
    EXPECT_EQ(U8(handed[0]->Account()->AccountRawType()), U8(c.type));
    EXPECT_EQ(U8(handed[0]->Account()->AccountName()), U8(c.type));
    // Account block form: the block's name stays.
    handed.clear();
    // The "!Type:Whatever" header that follows must not replace a type the block has already
    // settled. When the block's own type is unknown, the header gets its say and names the
    // account, hence "Whatever" in place of "Mine".
    Read(Lines{u"!Account", u"NMine", std::u16string(u"T") + c.type, u"^", u"!Type:Whatever", u"T1", u"^"});
    ASSERT_EQ(handed.size(), 1u);
    const TParsedAccount* a = handed[0]->Account();
    EXPECT_EQ(a->AccountType(), c.code);
    EXPECT_EQ(U8(a->AccountName()), c.code == atUnknown ? "Whatever" : "Mine");
  }
}

TEST_F(QifReaderTest, TwoAccountsKeepTheirOwnRunningBalance) {
  // The blank line before the second header must not make the next record part of the first account.
  Read(L({u"!Account", u"NFirst", u"TBank", u"^", u"!Type:Bank", u"T-6.50", u"^", u"T31", u"^", u"",
          u"!Account", u"NSecond", u"TCCard", u"^", u"!Type:CCard", u"T-10", u"^", u"T-5", u"^"}));
  ASSERT_EQ(handed.size(), 4u);
  EXPECT_EQ(U8(handed[0]->Account()->AccountName()), "First");
  EXPECT_EQ(handed[0]->Account(), handed[1]->Account());
  EXPECT_EQ(U8(handed[2]->Account()->AccountName()), "Second");
  EXPECT_EQ(handed[2]->Account(), handed[3]->Account());
  EXPECT_EQ(handed[0]->Account()->TransactionCount(), 2);
  // Each account starts from zero: -6.5 and -6.5 + 31 = 24.5 in the first, then -10 and -10 - 5 =
  // -15 in the second. A balance carried across the header would give 14.5 for the third.
  const double balances[] = {-6.5, 24.5, -10, -15};
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(handed[i]->Balance(), balances[i]) << i;
}

// An account is registered once it has a transaction. An account list, such as the one between the
// AutoSwitch lines, therefore leaves no empty accounts behind.
TEST_F(QifReaderTest, AccountHeadersWithoutTransactionsRegisterNothing) {
  Read(L({u"!Option:AutoSwitch", u"!Account", u"NA", u"TBank", u"^", u"!Account", u"NB", u"TCash", u"^",
          u"!Clear:AutoSwitch", u"!Account", u"NC", u"^"}));
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(RegisteredAccountCount(), 0);
}

// A "$" line belongs to the open split part if there is one. With no part open it fills the
// transaction's own amount, or the transferred amount when "T" has already set one. In "memo
// first", "EFirst" opens a part and "SFood" joins it, then "ESecond" opens another: -4 - 5 = -9.
// Parts whose amounts are zero are dropped, which leaves an ordinary transaction.
TEST_F(QifReaderTest, SplitCases) {
  struct Case {
    const char* name;
    Lines lines;
    int parts;      // split parts kept
    double amount;  // the parent's signed amount
    double transferred;
  } cases[] = {
      {"zero amounts drop the parts", L({u"T-10", u"SFood", u"$0", u"SRent", u"$0.00", u"^"}), 0, -10, 0},
      {"non-zero amount keeps them", L({u"T-100", u"SFood", u"EBread", u"$-60", u"SHome", u"$-40", u"^"}), 2,
       -100, 0},
      {"kept without a final caret", L({u"T-100", u"SFood", u"$-60", u"SHome", u"$-40"}), 2, -100, 0},
      {"memo first opens the part", L({u"T-9", u"EFirst", u"SFood", u"$-4", u"ESecond", u"$-5", u"^"}), 2, -9,
       0},
      {"dollar without part sets the amount", L({u"$-12.5", u"^"}), 0, -12.5, 0},
      {"then the transferred amount", L({u"T-3", u"$7", u"^"}), 0, -3, 7},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    handed.clear();
    EXPECT_EQ(Read(c.lines), 1);
    ASSERT_EQ(handed.size(), 1u);
    TParsedTransaction& T = *handed[0];
    // Both must agree: a transaction whose parts were dropped must not stay marked as a split
    // parent.
    EXPECT_EQ(static_cast<int>(T.Split().size()), c.parts);
    EXPECT_EQ(T.SplitParent(), c.parts > 0);
    EXPECT_DOUBLE_EQ(T.GetAmount(), c.amount);
    EXPECT_DOUBLE_EQ(T.AmountTransferred(), c.transferred);
    // Kept parts are listed by the parent's account, right after it.
    EXPECT_EQ(T.Account()->TransactionCount(), 1 + c.parts);
    for (TParsedTransaction* p : T.Split()) {
      EXPECT_TRUE(p->SplitPart());
      EXPECT_EQ(p->Account(), T.Account());
    }
  }
}

// The record gives date and payee once, ahead of the parts, so each part has to take them from the
// parent. Category, memo and amount come from the part's own "S", "E" and "$" lines and must not
// leak into the next part.
TEST_F(QifReaderTest, SplitPartsCopyDatePayeeAndCarryTheirOwnFields) {
  Read(L({u"D01/20/2020", u"PShop", u"T-100", u"SGroceries", u"EFood", u"$-60", u"SHousehold", u"EBits",
          u"$-40", u"^"}));
  TParsedTransaction& T = Only();
  ASSERT_EQ(T.Split().size(), 2u);
  const TParsedTransaction& p0 = *T.Split()[0];
  const TParsedTransaction& p1 = *T.Split()[1];
  EXPECT_EQ(U8(p0.RawCategory()), "Groceries");
  EXPECT_EQ(U8(p0.Memo()), "Food");
  EXPECT_DOUBLE_EQ(p0.SplitAmount(), -60);
  EXPECT_EQ(U8(p1.RawCategory()), "Household");
  EXPECT_EQ(U8(p1.Memo()), "Bits");
  EXPECT_DOUBLE_EQ(p1.SplitAmount(), -40);
  EXPECT_EQ(U8(p1.Payee()), "Shop");
  EXPECT_EQ(U8(p1.RawDate()), "01/20/2020");
  EXPECT_DOUBLE_EQ(p1.Date(), At13(2020, 1, 20));
}

// Covers what the reader tolerates around the requested layout: apostrophes and dashes as
// separators, spaces as padding, layout letters in either case, and an empty layout read as month
// first. Two-digit years land in the expected century, '20 in 2020 and '99 in 1999. A four-digit
// year in front is recognized even when the layout asks for the month first.
TEST_F(QifReaderTest, DateFormats) {
  struct Case {
    const char16_t* layout;
    const char16_t* line;
    int y, m, d;
  } cases[] = {
      {u"m/d/y", u"D01/02/2020", 2020, 1, 2}, {u"d/m/y", u"D01/02/2020", 2020, 2, 1},
      {u"y/m/d", u"D2020/01/02", 2020, 1, 2}, {u"m/d/y", u"D1/ 2'20", 2020, 1, 2},
      {u"m/d/y", u"D12/31'99", 1999, 12, 31}, {u"d/m/y", u"D 3/ 4/2021", 2021, 4, 3},
      {u"m/d/y", u"D2020-01-02", 2020, 1, 2}, {u"m/d/y", u"D12/25/19", 2019, 12, 25},
      {u"M/D/Y", u"D7/4'2021", 2021, 7, 4},   {u"", u"D01/02/2020", 2020, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.line) + " as " + U8(c.layout));
    handed.clear();
    Read(Lines{c.line, u"T1", u"^"}, c.layout);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_DOUBLE_EQ(handed[0]->Date(), At13(c.y, c.m, c.d));
    // The raw date is everything after "D", padding included: "D 3/ 4/2021" keeps its leading
    // space.
    EXPECT_EQ(U8(handed[0]->RawDate()), U8(std::u16string(c.line).substr(1)));
  }
}

TEST_F(QifReaderTest, UnreadableDateBecomesToday) {
  Read(L({u"Dsoon", u"T1", u"^"}));
  // The date carries a time of day in its fraction, so it is truncated before being compared with
  // Today(). The unreadable text stays available as the raw date.
  EXPECT_DOUBLE_EQ(std::trunc(Only().Date()), rtl::Today());
  EXPECT_EQ(U8(Only().RawDate()), "soon");
}

TEST_F(QifReaderTest, AmountLines) {
  struct Case {
    Lines lines;
    double in, out;
  } cases[] = {
      {L({u"T-12.50", u"^"}), 0, 12.5},       {L({u"T1,234.56", u"^"}), 1234.56, 0},
      {L({u"T5", u"U9", u"^"}), 5, 0},        {L({u"U-9", u"^"}), 0, 9},
      {L({u"T0", u"U-2.25", u"^"}), 0, 2.25}, {L({u"Tabc", u"^"}), 0, 0},
  };
  for (const Case& c : cases) {
    handed.clear();
    Read(c.lines);
    ASSERT_EQ(handed.size(), 1u) << U8(c.lines[0]);
    EXPECT_DOUBLE_EQ(handed[0]->AmountIn(), c.in) << U8(c.lines[0]);
    EXPECT_DOUBLE_EQ(handed[0]->AmountOut(), c.out) << U8(c.lines[0]);
  }
}

// What follows a caret starts the next record. In "^  ^D01/03/2020" the first caret closes the
// second record, the next one closes an empty record that is dropped, and the date opens the
// third. The end of the input closes that one, as it has no caret of its own.
TEST_F(QifReaderTest, CaretFollowedByTextIsTwoLines) {
  EXPECT_EQ(Read(L({u"D01/01/2020", u"T1", u"^D01/02/2020", u"T2", u"^  ^D01/03/2020", u"T3"})), 3);
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_DOUBLE_EQ(handed[1]->Date(), At13(2020, 1, 2));
  EXPECT_DOUBLE_EQ(handed[2]->Date(), At13(2020, 1, 3));
  EXPECT_DOUBLE_EQ(handed[2]->GetAmount(), 3);
}

TEST_F(QifReaderTest, BlankLineBeforeClearedLineClosesTheRecord) {
  // The "C*" line belongs to the record it opens, so the cleared mark appears on the second
  // transaction and not on the first.
  EXPECT_EQ(Read(L({u"T1", u"PFirst", u"", u"C*", u"T2", u"PSecond", u"^"})), 2);
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(U8(handed[0]->Payee()), "First");
  EXPECT_EQ(U8(handed[1]->Cleared()), "*");
  // Another tag after the blank line keeps the record open.
  handed.clear();
  EXPECT_EQ(Read(L({u"T1", u"", u"PSame", u"^"})), 1);
}

// The meaning of "N" follows the section: an action under "!Type:Invst", the account's name inside
// an "!Account" block, a check number under "!Type:Bank". The second half shows that the
// investment meaning ends with its account.
TEST_F(QifReaderTest, NLinesAreActionsInInvestmentAccountsAndChecksElsewhere) {
  Read(L({u"!Type:Invst", u"NBuyX", u"YAcme", u"I11.03", u"Q9.066", u"O1.5", u"T100", u"^", u"!Account",
          u"NChk", u"^", u"!Type:Bank", u"N1001", u"T-5", u"^"}));
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(U8(handed[0]->InvestmentAction()), "BuyX");
  EXPECT_EQ(U8(handed[0]->RawInvestmentAction()), "BuyX");
  EXPECT_EQ(U8(handed[0]->CheckNum()), "");
  EXPECT_EQ(U8(handed[0]->SecurityName()), "Acme");
  EXPECT_DOUBLE_EQ(handed[0]->Price(), 11.03);
  EXPECT_DOUBLE_EQ(handed[0]->Quantity(), 9.066);
  EXPECT_DOUBLE_EQ(handed[0]->Commission(), 1.5);
  EXPECT_EQ(U8(handed[1]->CheckNum()), "1001");
  EXPECT_EQ(U8(handed[1]->InvestmentAction()), "");
}

TEST_F(QifReaderTest, OtherFieldsAndTransactionKinds) {
  // Address lines are joined with nothing between them, which gives "via Roma44100". The memo
  // keeps its whole text although getQIFValue splits "Rent: July" at the colon. Tags the reader
  // does not know, like "Z", are passed over without ending the record.
  Read(L({u"MRent: July", u"PJoe", u"Avia Roma", u"A44100, Ferrara", u"L[Savings]", u"FX", u"C*", u"KD",
          u"Zignored", u"^"}));
  TParsedTransaction& T = Only();
  EXPECT_EQ(U8(T.Memo()), "Rent: July");
  EXPECT_EQ(U8(T.Payee()), "Joe");
  EXPECT_EQ(U8(T.Address()), "via Roma44100, Ferrara");
  EXPECT_EQ(U8(T.RawCategory()), "[Savings]");
  EXPECT_EQ(U8(T.Reimbursed()), "X");
  EXPECT_EQ(U8(T.Cleared()), "*");
  EXPECT_EQ(U8(T.TransType()), "Deposit transaction");
}

// Three of the four records hold no usable field: "Zx" before a caret, a caret alone, and "Zy" at
// the end of the input. They must be missing from both the returned count and the account's own
// list.
TEST_F(QifReaderTest, RecordsWithoutContentAreDropped) {
  EXPECT_EQ(Read(L({u"Zx", u"^", u"^", u"T1", u"^", u"Zy"})), 1);
  EXPECT_EQ(handed[0]->Account()->TransactionCount(), 1);
}

// The result counts transactions, so two categories and one transaction give 1. The second
// category has no caret and is closed by the "!Type:Bank" header, and the blank line before it
// does not produce an empty category. "T" and "D" mean something else here than in a transaction:
// a tax flag and a description.
TEST_F(QifReaderTest, CategoriesGoToTheCategoryCallback) {
  EXPECT_EQ(Read(L({u"!Type:Cat", u"NGroceries", u"DFood at home", u"E", u"B1,250.00", u"^", u"", u"NSalary",
                    u"I", u"T", u"RW-2", u"!Type:Bank", u"T1", u"^"})),
            1);
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(U8(categories[0]->Name()), "Groceries");
  EXPECT_EQ(U8(categories[0]->Description()), "Food at home");
  EXPECT_EQ(U8(categories[0]->CategoryType()), "E");
  EXPECT_DOUBLE_EQ(categories[0]->Budget(), 1250);
  EXPECT_FALSE(categories[0]->Tax());
  EXPECT_EQ(categories[0]->Row(), 1);
  EXPECT_EQ(U8(categories[1]->Name()), "Salary");
  EXPECT_EQ(U8(categories[1]->CategoryType()), "I");
  EXPECT_TRUE(categories[1]->Tax());
  EXPECT_EQ(U8(categories[1]->TaxSchedule()), "W-2");
  EXPECT_EQ(categories[1]->Row(), 2);
}

// Calls ParseStrings directly because Read supplies a category callback each time. One category is
// closed by a caret and the other is left open at the end, so both ways of finishing one are run
// without a receiver.
TEST_F(QifReaderTest, CategoriesWithoutCallbackAreReleased) {
  const Lines lines = L({u"!Type:Cat", u"NFood", u"^", u"NRent"});
  EXPECT_EQ(TQIFParser::ParseStrings(
                lines, u"x.qif", {}, [](TParsedTransaction*) {}, {}, {}, {}, u"m/d/y", u""),
            0);
}

TEST_F(QifReaderTest, MemorizedItems) {
  const Lines lines = L({u"!Type:Memorized", u"KC", u"PJoe Hayes", u"T-50", u"MRent", u"^"});
  // Without a memorized callback they are ordinary transactions of an internal account.
  EXPECT_EQ(Read(lines), 1);
  EXPECT_EQ(U8(Only().Account()->FileName()), "Memorized(Internal)");
  EXPECT_EQ(U8(Only().TransType()), "Check transaction");
  // With one, they go there, listed by no account.
  handed.clear();
  // The item now passes to the caller as a unique_ptr, so it has no account and nothing lands in
  // handed. It still counts toward the result.
  withMemorized = true;
  EXPECT_EQ(Read(lines), 1);
  EXPECT_TRUE(handed.empty());
  ASSERT_EQ(memorized.size(), 1u);
  EXPECT_EQ(memorized[0]->Account(), nullptr);
  EXPECT_EQ(U8(memorized[0]->Payee()), "Joe Hayes");
  EXPECT_DOUBLE_EQ(memorized[0]->GetAmount(), -50);
}

// Transactions find their security by name, ignoring case: "acme corp" matches "Acme Corp". The
// ticker and the identifier are then filled in from the registered entry, for the sale closed by
// the end of the input as well.
TEST_F(QifReaderTest, SecuritiesFillTheInvestmentTransactions) {
  Read(L({u"!Type:Security", u"NAcme Corp", u"SACME", u"TStock", u"^", u"NNo Symbol", u"^", u"!Type:Invst",
          u"NBuy", u"Yacme corp", u"Q5", u"T50", u"^", u"NSell", u"YAcme Corp", u"Q1", u"T10"}));
  ASSERT_EQ(handed.size(), 2u);
  for (TParsedTransaction* T : handed) {
    EXPECT_EQ(U8(T->Ticker()), "ACME");
    EXPECT_EQ(U8(T->SecurityID()), "1");
  }
  // The entry without a symbol is not registered.
  EXPECT_EQ(Securities().Count(), 1);
}

// A swap works only if both sources are read before either target is written; otherwise the two
// fields would end up with the same text.
TEST_F(QifReaderTest, RemapOptionsApplyToFinishedTransactions) {
  TQIFParser::SetRemap(2, 3, 0, 0);  // payee := memo, memo := payee
  Read(L({u"PThe payee", u"MThe memo", u"T1", u"^"}));
  EXPECT_EQ(U8(Only().Payee()), "The memo");
  EXPECT_EQ(U8(Only().Memo()), "The payee");
}

TEST_F(QifReaderTest, LoadCallbackReportsAndCanStop) {
  EXPECT_EQ(Read(L({u"T1", u"^", u"T2", u"^"})), 2);
  // One report opens the run, one is made ahead of each line and one closes it. The second number
  // of the line reports is the count of records finished so far: 0 for "T1" and its caret, 1 for
  // "T2" and its caret.
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}, {2, 0}};
  EXPECT_EQ(loads, expected);

  // Stopping at the third line keeps the first record and the open one.
  handed.clear();
  loads.clear();
  // The four reports let through are the opening one and those for "T1", "^" and "T2". The fifth,
  // for "T3", is refused, so that line is not applied and the open record keeps the amount 2.
  stopAfter = 4;
  EXPECT_EQ(Read(L({u"T1", u"^", u"T2", u"T3", u"^", u"T4", u"^"})), 2);
  // The closing report is still made after a stop, so a caller can rely on it to end its progress
  // display.
  EXPECT_EQ(loads.back(), std::make_pair(2, 0));
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_DOUBLE_EQ(handed[1]->GetAmount(), 2);
}

// A large file is looked over before it is read (its date layout settled): the reader tells how
// far, in thousandths of its lines, before its first step.
TEST_F(QifReaderTest, LookingALargeFileOverIsReportedBeforeItIsRead) {
  std::vector<std::u16string> lines;
  // Three lines for each record make 15000, enough for progress reports during the look-over. They
  // are in thousandths, rounded down: 4096 * 1000 / 15000 = 273.07 gives 273.
  for (int i = 0; i < 5000; ++i) {
    lines.push_back(u"D01/05/2024");
    lines.push_back(u"T1");
    lines.push_back(u"^");
  }
  EXPECT_EQ(Read(lines), 5000);
  std::vector<int> checked;
  // Starts at loads.size() to mean that no step has been seen yet. Once a step's index is stored,
  // a check report that comes after it fails the comparison in the loop.
  size_t firstStep = loads.size();
  for (size_t i = 0; i < loads.size(); ++i) {
    if (loads[i].first == lmCheck) {
      EXPECT_LT(i, firstStep);
      checked.push_back(loads[i].second);
    }
    if (loads[i].first == lmStep && firstStep == loads.size()) firstStep = i;
  }
  // Lines 4096, 8192 and 12288 of 15000.
  EXPECT_EQ(checked, (std::vector<int>{273, 546, 819}));
}

// 11/10/2013 fits month first as well as day first, and 23/10/2013 settles it. The first record,
// which stands before the deciding date, must come out as 11 October too, so the layout has to be
// known before anything is handed over.
TEST_F(QifReaderTest, DateReadableOnlyInAnotherLayoutSettlesTheLayoutForTheWholeFile) {
  const Lines lines =
      L({u"D11/10/2013", u"T1", u"^", u"D23/10/2013", u"T2", u"^", u"D12/10/2013", u"T3", u"^"});
  for (bool withReset : {true, false}) {
    SCOPED_TRACE(withReset);
    handed.clear();
    EXPECT_EQ(Read(lines, u"m/d/y", withReset), 3);
    // Nothing handed over has to be forgotten: the caller's list may hold other files' transactions.
    EXPECT_EQ(resets, 0);
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_DOUBLE_EQ(handed[0]->Date(), At13(2013, 10, 11));
    EXPECT_DOUBLE_EQ(handed[1]->Date(), At13(2013, 10, 23));
    EXPECT_DOUBLE_EQ(handed[2]->Date(), At13(2013, 10, 12));
    EXPECT_EQ(handed[0]->Row(), 1);
  }
}

// Each date fits a single order of day, month and year, so no layout suits the whole file. All
// three must still come out as 23 October, with one transaction for each and no reset.
TEST_F(QifReaderTest, MixedLayoutsChangeTheLayoutAtMostTwice) {
  const Lines lines =
      L({u"D23/10/2013", u"T1", u"^", u"D10/23/2013", u"T2", u"^", u"D2013/10/23", u"T3", u"^"});
  EXPECT_EQ(Read(lines, u"m/d/y", true), 3);
  EXPECT_EQ(resets, 0);
  ASSERT_EQ(handed.size(), 3u);
  for (TParsedTransaction* T : handed) EXPECT_DOUBLE_EQ(T->Date(), At13(2013, 10, 23));
}

// "D" is a description inside categories and account blocks. If 13/10/2013 or 23/10/2013 there
// counted as a date, 10/11/2013 would become 10 November; it has to stay 11 October, as requested.
TEST_F(QifReaderTest, OnlyTransactionDatesSettleTheLayout) {
  // Category descriptions and account blocks are not dates; a category is handed over once.
  EXPECT_EQ(Read(L({u"!Type:Cat", u"NFood", u"D13/10/2013", u"^", u"!Account", u"NA", u"D23/10/2013", u"^",
                    u"!Type:Bank", u"D10/11/2013", u"T1", u"^"}),
                 u"m/d/y", true),
            1);
  EXPECT_EQ(categories.size(), 1u);
  EXPECT_DOUBLE_EQ(Only().Date(), At13(2013, 10, 11));
  // The same dates in a transaction section do settle it.
  handed.clear();
  EXPECT_EQ(Read(L({u"D13/10/2013", u"T2", u"^", u"D10/11/2013", u"T1", u"^"}), u"m/d/y", true), 2);
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_DOUBLE_EQ(handed[1]->Date(), At13(2013, 11, 10));
}

// Runs the kinds of section covered one by one above together from a file. The result 4 is the 3
// transactions handed over plus the 1 memorized item; the categories are not in it.
TEST_F(QifReaderTest, FixtureWithAccountListCategoriesSecuritiesSplitsAndMemorized) {
  withMemorized = true;
  const std::string path = std::string(MORVANE_FIXTURES) + "/statement/qif/sample.qif";
  EXPECT_EQ(TQIFParser::ParseFile(
                rtl::Utf8ToUtf16(path), [](std::int32_t, std::int32_t) { return true; },
                [this](TParsedTransaction* T) { handed.push_back(T); },
                [this](std::unique_ptr<TParsedCategory> C) { categories.push_back(std::move(C)); },
                [this](std::unique_ptr<TParsedTransaction> T) { memorized.push_back(std::move(T)); }, {},
                u"m/d/y", u""),
            4);
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_EQ(categories.size(), 2u);
  ASSERT_EQ(memorized.size(), 1u);
  EXPECT_EQ(U8(memorized[0]->TransType()), "Payment transaction");
  EXPECT_EQ(RegisteredAccountCount(), 2);  // the account list registers nothing by itself
  EXPECT_EQ(U8(handed[0]->Account()->AccountName()), "Checking");
  EXPECT_EQ(handed[0]->Account()->AccountType(), atBank);
  EXPECT_EQ(U8(handed[0]->CheckNum()), "1001");
  EXPECT_EQ(handed[1]->Split().size(), 2u);
  EXPECT_DOUBLE_EQ(handed[1]->Balance(), -145.10);
  EXPECT_EQ(handed[2]->Account()->AccountType(), atInvestment);
  EXPECT_EQ(U8(handed[2]->InvestmentAction()), "Buy");
  EXPECT_EQ(U8(handed[2]->Ticker()), "ACME");
}

TEST_F(QifReaderTest, ParseFileFallsBackToTheSystemCodePage) {
  const std::string path = std::string(MORVANE_FIXTURES) + "/statement/qif/latin1.qif";
  EXPECT_EQ(TQIFParser::ParseFile(
                rtl::Utf8ToUtf16(path), {}, [this](TParsedTransaction* T) { handed.push_back(T); }, {}, {},
                {}, u"m/d/y", u""),
            1);
  EXPECT_EQ(U8(Only().Payee()), "Caf\xC3\xA9 Ren\xC3\xA9");
  // A file that cannot be opened gives 0 and no exception, the same result as a file without
  // transactions.
  EXPECT_EQ(TQIFParser::ParseFile(
                u"/nonexistent/none.qif", {}, [](TParsedTransaction*) {}, {}, {}, {}, u"", u""),
            0);
}

// A file is UTF-8 only when all of it is: one bad line anywhere, or a sequence cut by a line break,
// makes the whole file read in the system code page.
TEST_F(QifReaderTest, ParseFileReadsAFileWithOneBadUtf8LineInTheSystemCodePage) {
  // In the first case the bytes C3 A9 would be one letter in UTF-8, but the lone E9 further down
  // makes the file invalid, so they must come out as two characters. In the second case C3 and A9
  // stand on either side of a line break; checking the lines joined together would wrongly accept
  // them as one letter.
  const struct {
    const char* name;
    std::string bytes;
    const char* payee;
    const char* memo;
  } cases[] = {
      {"bad byte on a later line", "!Type:Bank\nD01/05/2024\nPCaf\xC3\xA9\nT-1\nMRen\xE9\n^\n",
       "Caf\xC3\x83\xC2\xA9", "Ren\xC3\xA9"},
      {"sequence cut by a break", "!Type:Bank\r\nD01/05/2024\r\nPCaf\xC3\r\nM\xA9x\r\nT-1\r\n^\r\n",
       "Caf\xC3\x83", "\xC2\xA9x"},
  };
  // ParseFile takes a path, so each case goes through a real file. It is written in binary mode to
  // keep the bytes and line breaks exactly as given.
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "morvane_qif_bad_utf8.qif";
  for (const auto& c : cases) {
    { std::ofstream(file, std::ios::binary) << c.bytes; }
    handed.clear();
    EXPECT_EQ(TQIFParser::ParseFile(
                  rtl::Utf8ToUtf16(file.string()), {}, [this](TParsedTransaction* T) { handed.push_back(T); },
                  {}, {}, {}, u"m/d/y", u""),
              1)
        << c.name;
    ASSERT_EQ(handed.size(), 1u) << c.name;
    EXPECT_EQ(U8(handed[0]->Payee()), c.payee) << c.name;
    EXPECT_EQ(U8(handed[0]->Memo()), c.memo) << c.name;
  }
  std::filesystem::remove(file);
}

TEST_F(QifReaderTest, ParseFileReadsEveryLineBreakAndEncodingAsTheLinesWouldRead) {
  // Non-ASCII payees on neighbouring lines, a "^" with a record behind it, and a blank line before a
  // "C" line, which the reader looks ahead for.
  const std::string body[] = {"!Type:Bank",
                              "D01/05/2024",
                              "T-1.00",
                              "P\xC5\x81\xC3\xB3"
                              "d\xC5\xBA",
                              "MCaf\xC3\xA9",
                              "^D01/06/2024",
                              "PSecond",
                              "T2",
                              "",
                              "C*",
                              "D01/07/2024",
                              "PThird \xE6\x9D\xB1",
                              "T3",
                              "^"};
  // Puts the break after each line, the last one included, so the cases differ in the break alone
  // and must give the same three records.
  auto joined = [&](const std::string& brk) {
    std::string t;
    for (const auto& l : body) t += l + brk;
    return t;
  };
  // Writes the byte order mark FF FE and then each unit with its low byte first: U+0141 becomes 41
  // 01.
  auto utf16le = [](const std::string& utf8) {
    std::string out = "\xFF\xFE";
    for (char16_t c : rtl::Utf8ToUtf16(utf8)) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return out;
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"LF", joined("\n")},
               {"CRLF", joined("\r\n")},
               {"CR", joined("\r")},
               {"UTF-8 mark", "\xEF\xBB\xBF" + joined("\r\n")},
               {"UTF-16 mark", utf16le(joined("\n"))}};
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "morvane_qif_breaks.qif";
  for (const auto& c : cases) {
    { std::ofstream(file, std::ios::binary) << c.bytes; }
    handed.clear();
    EXPECT_EQ(TQIFParser::ParseFile(
                  rtl::Utf8ToUtf16(file.string()), {}, [this](TParsedTransaction* T) { handed.push_back(T); },
                  {}, {}, {}, u"m/d/y", u""),
              3)
        << c.name;
    ASSERT_EQ(handed.size(), 3u) << c.name;
    // The literal is broken before "d" because a hex escape takes in all hex digits that follow
    // it; "\xB3d" would be read as a single escape.
    EXPECT_EQ(U8(handed[0]->Payee()),
              "\xC5\x81\xC3\xB3"
              "d\xC5\xBA")
        << c.name;
    EXPECT_EQ(U8(handed[0]->Memo()), "Caf\xC3\xA9") << c.name;
    EXPECT_EQ(U8(handed[1]->Payee()), "Second") << c.name;
    EXPECT_EQ(U8(handed[1]->Cleared()), "") << c.name;  // the blank line closed the record
    EXPECT_EQ(U8(handed[2]->Payee()), "Third \xE6\x9D\xB1") << c.name;
    EXPECT_DOUBLE_EQ(handed[2]->Date(), At13(2024, 1, 7)) << c.name;
  }
  std::filesystem::remove(file);
}

TEST_F(QifReaderTest, SharedRealFileReads) {
  const std::filesystem::path file =
      std::filesystem::path(MORVANE_SHARED_TESTDATA) / "statements/qif/file.qif";
  // The file lives outside the test's own fixtures, so its absence skips the test and does not
  // fail it.
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "shared test data absent";
  withMemorized = true;
  EXPECT_EQ(TQIFParser::ParseFile(
                rtl::Utf8ToUtf16(file.string()), {}, [this](TParsedTransaction* T) { handed.push_back(T); },
                [this](std::unique_ptr<TParsedCategory> C) { categories.push_back(std::move(C)); },
                [this](std::unique_ptr<TParsedTransaction> T) { memorized.push_back(std::move(T)); }, {},
                u"d/m/y", u""),
            7);
  ASSERT_EQ(handed.size(), 5u);
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(U8(categories[1]->Name()), "food:lunch");
  ASSERT_EQ(memorized.size(), 2u);
  EXPECT_EQ(U8(memorized[0]->Payee()), "Joe Hayes");
  EXPECT_EQ(U8(memorized[1]->RawCategory()), "Telephone");

  const TParsedTransaction& lunch = *handed[0];
  EXPECT_EQ(U8(lunch.Account()->AccountName()), "My Cash");
  EXPECT_EQ(lunch.Account()->AccountType(), atCash);
  EXPECT_DOUBLE_EQ(lunch.Date(), At13(2013, 10, 23));
  EXPECT_DOUBLE_EQ(lunch.AmountOut(), 6.5);
  EXPECT_EQ(U8(lunch.RawCategory()), "food:lunch");

  TParsedTransaction& split = *handed[2];
  EXPECT_EQ(U8(split.Address()), "via Roma44100, FerraraItaly");
  ASSERT_EQ(split.Split().size(), 2u);
  EXPECT_EQ(U8(split.Split()[0]->RawCategory()), "[My Cc]");
  EXPECT_DOUBLE_EQ(split.Split()[1]->SplitAmount(), -17);
  EXPECT_DOUBLE_EQ(split.Balance(), -23.5);

  const TParsedTransaction& shares = *handed[3];
  EXPECT_EQ(U8(shares.Account()->AccountName()), "My Cc");
  EXPECT_EQ(shares.Account()->AccountType(), atInvestment);
  EXPECT_EQ(U8(shares.InvestmentAction()), "ShrsIn");
  EXPECT_DOUBLE_EQ(shares.Quantity(), 88.81);
  EXPECT_DOUBLE_EQ(shares.Date(), At13(1993, 7, 25));
  EXPECT_DOUBLE_EQ(handed[4]->AmountTransferred(), 100);
  // Every transaction's balance is the account's balance after it, in both accounts: the second
  // account header does not walk the first account again (that walk would give 0, -6.50 and
  // 24.50 here, the balance before each transaction, while "My Cc" kept its balances after).
  const double balances[] = {-6.5, 24.5, -23.5, 1000, 1100};
  // The first value agrees with the lunch record, 6.5 paid out from zero. The fourth starts again
  // at 1000 because it belongs to the second account.
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(handed[static_cast<size_t>(i)]->Balance(), balances[i]) << i;

  // Read as the window does by default (month first): its first date settles day first, and nothing
  // is forgotten.
  handed.clear();
  // Hides the fixture's member of the same name; ParseFile is called here with its own callback,
  // so the count is kept locally.
  int resets = 0;
  EXPECT_EQ(TQIFParser::ParseFile(
                rtl::Utf8ToUtf16(file.string()), {}, [this](TParsedTransaction* T) { handed.push_back(T); },
                {}, {}, [&] { ++resets; }, u"m/d/y", u""),
            7);
  EXPECT_EQ(resets, 0);
  // No memorized callback is passed this time, so the 2 memorized items join the 5 transactions in
  // this list.
  ASSERT_EQ(handed.size(), 7u);
  EXPECT_DOUBLE_EQ(handed[1]->Date(), At13(2013, 10, 11));
  EXPECT_DOUBLE_EQ(handed[4]->Date(), At13(1993, 8, 25));
}

// Each case is built to make a careless reader use time or memory out of proportion to its input.
// The limits are loose on purpose: they tell linear work from quadratic work and do not measure
// speed.
TEST_F(QifReaderTest, HostileInputEndsQuickly) {
  const std::u16string longText(200000, u'x');
  const struct {
    const char* name;
    // The length 11 is given because the string starts with a zero character, where a plain
    // literal would end.
    Lines lines;
  } cases[] = {
      {"binary", Lines{std::u16string(u"\0\x01\xFFFF\xD800^^^!!!\x7F", 11), u"\xD800\xDC00", u"^\x01"}},
      {"long lines", Lines{u"D" + longText, u"T" + longText, u"M" + longText, u"!Type:" + longText, u"^"}},
      {"only carets", Lines{std::u16string(100000, u'^')}},
      {"many parts of a long payee",
       [&] {
         // Parts copy the payee. Kept in full, 50000 parts with 200000 characters each would need
         // 10 billion characters, about 20 GB. These parts have no amount, so they are not kept.
         Lines l{u"P" + longText};
         l.insert(l.end(), 50000, u"S1");
         return l;
       }()},
      {"many addresses",
       [&] {
         // Joins to 10 million characters of address. Appending in place is cheap, while
         // rebuilding the whole text for each line would not finish in time.
         Lines l(100000, u"A" + std::u16string(100, u'a'));
         l.push_back(u"^");
         return l;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handed.clear();
    // The steady clock is used because a change of the system time cannot distort the interval.
    const auto start = std::chrono::steady_clock::now();
    Read(c.lines, u"m/d/y", true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_LE(handed.size(), 1u);
    for (TParsedTransaction* T : handed) EXPECT_LT(T->Split().size(), 1000u);
  }
}

}  // namespace
