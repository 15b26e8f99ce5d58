/*
 * Checks the OFX text that the TOFXParser writer calls append to a vector of lines, first for
 * single tags, transactions and accounts, then for whole statements that are written and read
 * back. Records come from Tx or TParsedAccount::Create, and the result is compared either line by
 * line or through Tag, which picks out one value. The writer's options are static, so they carry
 * over between calls and the fixture resets them around each test. Targets are chosen by their
 * position in the lists of FillOFXVersions and FillQFXVersions. Expected dates carry the zone
 * suffix of the machine that runs the tests.
 */
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"
#include "tests/app/statement/ofx_test_support.h"

namespace {

using Lines = std::vector<std::u16string>;
// In UTF-8 the results compare directly with ordinary string literals, and a failed comparison
// prints readable text.
std::string OfxU8(std::u16string_view s) { return rtl::Utf16ToUtf8(s); }

std::vector<std::string> OfxU8(const Lines& lines) {
  std::vector<std::string> r;
  for (const auto& l : lines) r.push_back(rtl::Utf16ToUtf8(l));
  return r;
}

// The options are reset on both sides of a test: before it, so that it starts from the defaults
// whatever ran earlier, and after it, so that tests outside this fixture are not affected.
class OfxWriterTest : public OfxTest {
 protected:
  void SetUp() override { TOFXParser::ResetWriterOptions(); }
  void TearDown() override {
    TOFXParser::ResetWriterOptions();
    // This override hides the base version, so it has to be called by hand. Without it the
    // accounts made by Tx would stay registered for the next test.
    OfxTest::TearDown();
  }
  // A bank transaction in a new account of the given type.
  TParsedTransaction& Tx(std::uint8_t type, double amount, std::u16string_view payee,
                         std::u16string_view memo, std::u16string_view check = u"",
                         std::u16string_view ref = u"") {
    // Each call registers an account of its own, which owns the transaction, so the returned
    // reference holds until TearDown frees the accounts.
    TParsedAccount* a = TParsedAccount::Create(u"w.ofx");
    a->SetAccountType(type);
    TParsedTransaction* t = TParsedTransaction::Create(*a);
    // Midnight on 6 May 2024 is the 20240506 found in the expected posting dates and in the check
    // number made from date and row.
    t->SetDate(rtl::EncodeDate(2024, 5, 6));
    t->SetAmount(amount);
    t->SetPayee(payee);
    t->SetMemo(memo);
    t->SetCheckNum(check);
    t->SetReference(ref);
    return *t;
  }
  // Returns what follows the tag on the first line that starts with it. With several transactions
  // in the list this reads the first one. A missing line gives "(none)", which stays distinct from
  // a line whose value is empty. When closing tags are switched on, the closing tag is part of the
  // returned text.
  static std::string Tag(const Lines& lines, const std::string& tag) {
    for (const auto& l : lines) {
      const std::string s = rtl::Utf16ToUtf8(l);
      // Searching backwards from position 0 can match only at position 0, so this is a test for a
      // prefix.
      if (s.rfind(tag, 0) == 0) return s.substr(tag.size());
    }
    return "(none)";
  }
};

TEST_F(OfxWriterTest, HeaderByEncoding) {
  struct Case {
    const char16_t* encoding;
    const char* first;
    const char* second;
  } cases[] = {
      {u"Western", "ENCODING:USASCII", "CHARSET:1252"}, {u"Polish", "ENCODING:USASCII", "CHARSET:1252"},
      {u"Japanese", "ENCODING:USASCII", "CHARSET:932"}, {u"Hebrew", "ENCODING:USASCII", "CHARSET:1255"},
      {u"UTF8", "ENCODING:UTF-8", "CHARSET:CSUNICODE"}, {u"Unicode", "ENCODING:UTF-8", "CHARSET:CSUNICODE"}};
  for (const Case& c : cases) {
    TOFXParser::SetEncoding(c.encoding);
    Lines lines;
    TOFXParser::AddOFXHeader(lines, u"ignored");
    const auto s = OfxU8(lines);
    // The fixed positions read below need all 22 lines, so a wrong size has to end the test here.
    ASSERT_EQ(s.size(), 22u);
    EXPECT_EQ(s[4], c.first);
    EXPECT_EQ(s[5], c.second);
    EXPECT_EQ(std::vector<std::string>(s.begin(), s.begin() + 4),
              (std::vector<std::string>{"OFXHEADER:100", "DATA:OFXSGML", "VERSION:102", "SECURITY:NONE"}));
    EXPECT_EQ(std::vector<std::string>(s.begin() + 6, s.begin() + 18),
              (std::vector<std::string>{"COMPRESSION:NONE", "OLDFILEUID:NONE", "NEWFILEUID:NONE", "", "<OFX>",
                                        "<SIGNONMSGSRSV1>", "<SONRS>", "<STATUS>", "<CODE>0",
                                        "<SEVERITY>INFO", "<MESSAGE>OK", "</STATUS>"}));
    // Only the tag is compared, the date itself is left open.
    EXPECT_EQ(s[18].rfind("<DTSERVER>", 0), 0u);
    EXPECT_EQ(s[19], "<LANGUAGE>ENG");
  }
  // Domínio Contábil: no MESSAGE, Portuguese.
  Lines targets;
  TOFXParser::FillOFXVersions(targets);
  ASSERT_EQ(targets.size(), 11u);
  // The number is a position in the list just filled, counted from 0, so 8 is the ninth entry. An
  // entry inserted further up would shift the numbers used throughout these tests.
  TOFXParser::SetOFXVersion(8);
  Lines lines;
  TOFXParser::AddOFXHeader(lines, u"");
  EXPECT_EQ(Tag(lines, "<MESSAGE>"), "(none)");
  EXPECT_EQ(Tag(lines, "<LANGUAGE>"), "POR");
}

TEST_F(OfxWriterTest, TagsAndTexts) {
  Lines lines;
  // A value that is blank after trimming writes no line at all, which is why the five calls up to
  // the comparison give four lines.
  TOFXParser::AddOFXTag(lines, u"<NAME>", u"   ", false);
  TOFXParser::AddOFXTag(lines, u"<NAME>", u" a ", false);
  // The last argument closes this single tag. SetCloseAllTags further down closes tags even when
  // the argument is false, as the CODE line shows.
  TOFXParser::AddOFXTag(lines, u"<NAME>", u"b", true);
  // Transaction texts lose their angle brackets but keep what stood between them, and are trimmed:
  // " <x>y " becomes "xy".
  TOFXParser::TransactionItemToOFX(lines, u"<MEMO>", u" <x>y ");
  TOFXParser::SetCloseAllTags(true);
  TOFXParser::AddOFXTag(lines, u"<CODE>", u"0", false);
  EXPECT_EQ(OfxU8(lines),
            (std::vector<std::string>{"<NAME>a", "<NAME>b</NAME>", "<MEMO>xy", "<CODE>0</CODE>"}));

  // Unlike the transaction text above, escaped text keeps its markup characters, written as
  // entities.
  EXPECT_EQ(OfxU8(TOFXParser::EscapeOFXString(u"a&b<c>")), "a&amp;b&lt;c&gt;");
  // Actions are trimmed, matched without regard to case and reduced to the plain verb, so "
  // buyStock" gives BUY and "sellmf " gives SELL.
  EXPECT_EQ(OfxU8(TOFXParser::GetInvestmentAction(u" buyStock")), "BUY");
  EXPECT_EQ(OfxU8(TOFXParser::GetInvestmentAction(u"sellmf ")), "SELL");
  EXPECT_EQ(OfxU8(TOFXParser::GetInvestmentAction(u"reinvest")), "REINVEST");
  // With the default encoding a character beyond ASCII becomes a question mark and a tab becomes a
  // blank. With UTF8, set next, both pass through unchanged.
  EXPECT_EQ(OfxU8(TOFXParser::NormalizeASCII(u"Caf\u00E9\tX")), "Caf? X");
  TOFXParser::SetEncoding(u"UTF8");
  EXPECT_EQ(OfxU8(TOFXParser::NormalizeASCII(u"Caf\u00E9\tX")), "Caf\xC3\xA9\tX");

  Lines currencies;
  TOFXParser::FillCurrencies(currencies);
  EXPECT_EQ(currencies.size(), 174u);
  EXPECT_EQ(OfxU8(currencies.front()), "USD");
  EXPECT_EQ(OfxU8(currencies.back()), "ZWD");

  // A blank ID does not give an empty default: it still reads as 10000001. Other values are
  // trimmed, as " 42 " shows.
  TOFXParser::SetDefaultAccountID(u"  ");
  EXPECT_EQ(OfxU8(TOFXParser::GetDefaultAccountID()), "10000001");
  TOFXParser::SetDefaultBankID(u" 42 ");
  EXPECT_EQ(OfxU8(TOFXParser::GetDefaultBankID()), "42");
}

TEST_F(OfxWriterTest, DateText) {
  const double d = rtl::EncodeDateTime(2024, 1, 31, 13, 5, 9, 0);
  // The writer uses the local zone, so the expected suffix is worked out from it as well. Integer
  // division drops part hours towards zero, so 330 minutes give 5 and -210 give -3. The cap works
  // only upwards: 840 minutes give 14, which becomes 12.
  const std::string hours = std::to_string(std::min(rtl::LocalTimeZoneOffsetMinutes() / 60, 12));
  const std::string zone = "[" + hours + "]";
  EXPECT_EQ(OfxU8(TOFXParser::OFXDateToStr(d, u"")), "20240131130509.000" + zone);
  // The short form drops the time but keeps the zone.
  EXPECT_EQ(OfxU8(TOFXParser::OFXDateToStrShort(d)), "20240131" + zone);
  Lines targets;
  TOFXParser::FillOFXVersions(targets);
  TOFXParser::SetOFXVersion(7);  // PeachTree
  // This target gets the bare date, without time or zone.
  EXPECT_EQ(OfxU8(TOFXParser::OFXDateToStr(d, u"")), "20240131");
  TOFXParser::SetOFXVersion(5);  // MS Money 99
  // Here the time is written, but neither the milliseconds nor the zone.
  EXPECT_EQ(OfxU8(TOFXParser::OFXDateToStr(d, u"")), "20240131130509");
  // Day 0 of this date type is 30 December 1899. It is written like any other date, not left out.
  EXPECT_EQ(OfxU8(TOFXParser::OFXDateToStr(0, u"")), "18991230000000");
}

// The zone suffix is the whole-hour offset from UTC, at most 12.
TEST_F(OfxWriterTest, DateTextZoneSuffix) {
  const char* old = std::getenv("TZ");
  // The value is copied because the setenv calls below may overwrite the memory that getenv points
  // to. After that only the null test on the pointer is used, which tells an unset variable from
  // an empty one.
  const std::string saved = old != nullptr ? old : "";
  const double d = rtl::EncodeDate(2024, 1, 31);
  // POSIX zone strings count hours west of Greenwich as positive, so EST5 lies five hours behind
  // UTC and "-5:30" lies ahead of it. An offset of 330 minutes is cut to 5, and one of 840 minutes
  // is 14 hours, capped at 12.
  for (const auto& [tz, suffix] : std::vector<std::pair<const char*, const char*>>{
           {"EST5", "[-5]"}, {"<+0530>-5:30", "[5]"}, {"<+14>-14", "[12]"}, {"UTC0", "[0]"}}) {
    SCOPED_TRACE(tz);
    setenv("TZ", tz, 1);
    // setenv changes only the environment. The C library takes up the new zone through tzset.
    tzset();
    // A failed EXPECT lets the loop go on, so the zone is restored below. An ASSERT would return
    // at once and leave the changed zone to later tests.
    EXPECT_EQ(OfxU8(TOFXParser::OFXDateToStr(d, u"")), std::string("20240131000000.000") + suffix);
  }
  // A variable that was unset has to be removed again, since an empty TZ is not the same as none.
  // The tzset that follows makes the restored zone take effect.
  if (old != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The rows show how type, amount and texts interact. A negative amount with a check number makes a
// CHECK on a bank account, while on a card the number is ignored and not written. An empty memo
// takes the payee's text. An ampersand becomes a blank, and the payee is cut to 32 characters,
// which ends the long one at "Somewhe". A <BR> disappears whole, whereas other tags lose only
// their brackets, so "<b>Shop</b>" becomes "bShop/b".
TEST_F(OfxWriterTest, BankTransactionRules) {
  struct Case {
    const char* name;
    std::uint8_t type;
    double amount;
    const char16_t* payee;
    const char16_t* memo;
    const char16_t* check;
    // This and the fields below hold the expected values, with "(none)" for a line that must be
    // absent. A check without a payee gets a NAME made from its number, such as "CHECK 0042".
    const char* trntype;
    const char* name_;
    const char* memo_;
    const char* checknum;
  } cases[] = {
      {"credit", atBank, 10, u"Shop", u"", u"", "CREDIT", "Shop", "Shop", "(none)"},
      {"check", atBank, -10, u"", u"", u"0042", "CHECK", "CHECK 0042", "(none)", "0042"},
      {"card has no checks", atCreditCard, -10, u"Shop", u"m", u"7", "DEBIT", "Shop", "m", "(none)"},
      {"long payee and ampersand", atBank, -1, u"A & B Company Limited of Somewhere Far", u"x &y", u"",
       "DEBIT", "A   B Company Limited of Somewhe", "x  y", "(none)"},
      {"no payee", atBank, -1, u"", u"", u"", "DEBIT", "No Payee", "(none)", "(none)"},
      {"markup removed", atBank, -1, u"<b>Shop</b><BR>", u"", u"", "DEBIT", "bShop/b", "bShop/b", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines lines;
    // A reference is passed in every row, so the FITID stays REF1 and does not have to be
    // generated.
    TOFXParser::AddTransaction(lines, Tx(c.type, c.amount, c.payee, c.memo, c.check, u"REF1"));
    EXPECT_EQ(OfxU8(lines.front()), "<STMTTRN>");
    EXPECT_EQ(OfxU8(lines.back()), "</STMTTRN>");
    EXPECT_EQ(Tag(lines, "<TRNTYPE>"), c.trntype);
    EXPECT_EQ(Tag(lines, "<NAME>"), c.name_);
    EXPECT_EQ(Tag(lines, "<MEMO>"), c.memo_);
    EXPECT_EQ(Tag(lines, "<CHECKNUM>"), c.checknum);
    EXPECT_EQ(Tag(lines, "<FITID>"), "REF1");
  }
  // Non-numeric check numbers make a check only while that option is on.
  TOFXParser::SetNonNumericChecks(false);
  Lines lines;
  TOFXParser::AddTransaction(lines, Tx(atBank, -5, u"P", u"", u"abc"));
  EXPECT_EQ(Tag(lines, "<TRNTYPE>"), "DEBIT");
}

TEST_F(OfxWriterTest, GeneratedReferences) {
  // Without a reference of its own, a transaction gets one made from its content. Two equal
  // transactions therefore share the same FITID even though Tx puts them into different accounts.
  TOFXParser::SetDeterministicReference(true);
  Lines a, b;
  TOFXParser::AddTransaction(a, Tx(atBank, -5, u"Shop", u""));
  TOFXParser::AddTransaction(b, Tx(atBank, -5, u"Shop", u""));
  EXPECT_EQ(Tag(a, "<FITID>"), Tag(b, "<FITID>"));
  EXPECT_EQ(Tag(a, "<FITID>").rfind("R", 0), 0u);
  TOFXParser::SetDeterministicReference(false);
  // This option goes further and replaces a reference that is already there: KEEP is not written,
  // and two equal transactions get different values.
  TOFXParser::SetGenerateUniqueReference(true);
  Lines c, d;
  TOFXParser::AddTransaction(c, Tx(atBank, -5, u"Shop", u"", u"", u"KEEP"));
  TOFXParser::AddTransaction(d, Tx(atBank, -5, u"Shop", u"", u"", u"KEEP"));
  EXPECT_NE(Tag(c, "<FITID>"), "KEEP");
  EXPECT_NE(Tag(c, "<FITID>"), Tag(d, "<FITID>"));
}

// A transaction with parts is not written itself. Each part with an amount becomes a transaction
// of its own and takes what it lacks from the parent. The amounts here are -20, 0 and -10 of a
// total of -30.
TEST_F(OfxWriterTest, SplitParentIsWrittenAsItsParts) {
  TParsedTransaction& parent = Tx(atBank, -30, u"Market", u"weekly");
  TParsedAccount* a = parent.Account();
  TParsedTransaction* p1 = TParsedTransaction::Create(*a);
  p1->SetRawCategory(u"Food");
  p1->SetSplitAmount(-20);
  TParsedTransaction* p2 = TParsedTransaction::Create(*a);
  // A part with amount 0 is skipped, so three parts give two written transactions.
  p2->SetSplitAmount(0);
  TParsedTransaction* p3 = TParsedTransaction::Create(*a);
  p3->SetSplitAmount(-10);
  p3->SetMemo(u"own memo");
  parent.AddSplitTransaction(p1);
  parent.AddSplitTransaction(p2);
  parent.AddSplitTransaction(p3);
  Lines lines;
  TOFXParser::AddTransaction(lines, parent);
  int count = 0;
  // The comparison counts as 1 or 0, so the sum is the number of transactions opened.
  for (const auto& l : lines) count += l == u"<STMTTRN>";
  EXPECT_EQ(count, 2);
  // Writing changes the parts. This one had no date, payee or memo before the call and now carries
  // the parent's date, and its category stands in front of the parent's payee and memo.
  EXPECT_EQ(p1->Date(), parent.Date());
  EXPECT_EQ(OfxU8(p1->MappedPayee()), "Food- Market");
  EXPECT_EQ(OfxU8(p1->Memo()), "Food - weekly");
  // A memo set on the part itself stays as it is, without the category or the parent's memo.
  EXPECT_EQ(OfxU8(p3->Memo()), "own memo");
  // Tag reads the first transaction, so this is the amount of the first part and not the parent's
  // -30.
  EXPECT_EQ(Tag(lines, "<TRNAMT>"), "-20.00");
}

TEST_F(OfxWriterTest, AccountHeadersAndFooters) {
  TParsedAccount* a = TParsedAccount::Create(u"w.ofx");
  // The ID is written trimmed and without its dashes, as 12345.
  a->SetAccountID(u" 12-34-5 ");
  a->SetBankID(u"999");
  a->SetCurrency(u"eur");
  a->SetRawBalance(u"12.5");
  // This turns the raw text 12.5 into the number that the footer writes with two decimals. The
  // balance has to be applied before the footer is written.
  a->ApplyBalance(false, false);
  Lines lines;
  // The four calls nest: the type header and footer enclose the account header and footer.
  TOFXParser::AddAccountTypeHeader(lines, *a);
  TOFXParser::AddAccountHeader(lines, *a);
  TOFXParser::AddAccountFooter(lines, *a);
  TOFXParser::AddAccountTypeFooter(lines, *a);
  EXPECT_EQ(OfxU8(lines.front()), "<BANKMSGSRSV1>");
  // The account's own bank ID 999 is replaced by the default as long as the source values are not
  // kept. With SetKeepAsInSource on, the second half of the test gets 999.
  EXPECT_EQ(Tag(lines, "<BANKID>"), "122000661");
  EXPECT_EQ(Tag(lines, "<ACCTID>"), "12345");
  EXPECT_EQ(Tag(lines, "<ACCTTYPE>"), "CHECKING");
  EXPECT_EQ(Tag(lines, "<CURDEF>"), "EUR");
  EXPECT_EQ(Tag(lines, "<BALAMT>"), "12.50");
  EXPECT_EQ(OfxU8(lines.back()), "</BANKMSGSRSV1>");

  TOFXParser::SetKeepAsInSource(true);
  // A forced currency wins over the one in the account, which still holds eur.
  TOFXParser::SetForceCurrency(true, u"CAD");
  TOFXParser::SetBranchID(u" 7 ");
  a->SetAccountType(atSavings);
  // The calls append, so without clearing Tag would go on finding the lines of the first run.
  lines.clear();
  TOFXParser::AddAccountHeader(lines, *a);
  EXPECT_EQ(Tag(lines, "<BANKID>"), "999");
  EXPECT_EQ(Tag(lines, "<BRANCHID>"), "7");
  EXPECT_EQ(Tag(lines, "<CURDEF>"), "CAD");
  EXPECT_EQ(Tag(lines, "<ACCTTYPE>"), "SAVINGS");

  a->SetAccountType(atInvestment);
  lines.clear();
  TOFXParser::AddAccountHeader(lines, *a);
  TOFXParser::AddAccountFooter(lines, *a);
  // Investment statements name a broker in place of a bank and have no ledger balance, although
  // the account still holds one.
  EXPECT_EQ(Tag(lines, "<BROKERID>"), "1");
  EXPECT_EQ(Tag(lines, "<BANKID>"), "(none)");
  EXPECT_EQ(Tag(lines, "<LEDGERBAL>"), "(none)");
  // The type footer was not called this time, so the account footer's own closing tag comes last.
  EXPECT_EQ(OfxU8(lines.back()), "</INVSTMTTRNRS>");
}

// Gives the zone suffix to expect on the machine running the test, by the same rule as in
// DateText. Expected lines are built with it because a fixed suffix would hold in one zone only.
std::string Zone() {
  const std::string hours = std::to_string(std::min(rtl::LocalTimeZoneOffsetMinutes() / 60, 12));
  return "[" + hours + "]";
}

TEST_F(OfxWriterTest, BankTransactionLinesInOrder) {
  TParsedTransaction& t = Tx(atBank, -12.5, u"Shop", u"groceries", u"101", u"REF1");
  // The second reference has no line of its own. It is added to the memo, so "groceries" and "R2"
  // give "groceries R2".
  t.SetReference2(u"R2");
  Lines lines;
  TOFXParser::AddTransaction(lines, t);
  EXPECT_EQ(OfxU8(lines),
            (std::vector<std::string>{"<STMTTRN>", "<TRNTYPE>CHECK", "<DTPOSTED>20240506000000.000" + Zone(),
                                      "<TRNAMT>-12.50", "<FITID>REF1", "<CHECKNUM>101", "<NAME>Shop",
                                      "<MEMO>groceries R2", "</STMTTRN>"}));
}

// Options and targets that change single lines of a bank transaction.
TEST_F(OfxWriterTest, TransactionOptionsAndTargets) {
  // Forty characters are more than the usual limit of 32, so the rows can show which targets cut
  // the payee. The rows keep only a pointer to this text, so it has to outlive them.
  const std::u16string longPayee(40, u'p');
  struct Case {
    const char* name;
    // Run after the reset, so a row shows its own option against the defaults.
    std::function<void()> set;
    const char16_t* payee;
    const char16_t* memo;
    const char16_t* check;
    const char* trntype;
    std::string name_;
    std::string memo_;
    std::string checknum;
  } cases[] = {
      {"xero writes no CHECK type", [] { TOFXParser::SetOFXVersion(9); }, u"P", u"m", u"55", "DEBIT", "P",
       "m", "55"},
      {"dominio numbers by date and row, drops a NAME the memo starts with",
       [] { TOFXParser::SetOFXVersion(8); }, u"Shop", u"Shop 12", u"", "DEBIT", "(none)", "Shop 12",
       "202405067"},
      {"ynab keeps long payees", [] { TOFXParser::SetOFXVersion(2); }, longPayee.c_str(), u"m", u"", "DEBIT",
       std::string(40, 'p'), "m", "(none)"},
      {"ynab as QFX target", [] { TOFXParser::SetQFXVersion(4); }, longPayee.c_str(), u"m", u"", "DEBIT",
       std::string(40, 'p'), "m", "(none)"},
      {"other targets cut the payee to 32", [] { TOFXParser::SetOFXVersion(3); }, longPayee.c_str(), u"m",
       u"", "DEBIT", std::string(32, 'p'), "m", "(none)"},
      {"switch payee and description", [] { TOFXParser::SetSwitchPayeeDescription(true); }, u"P", u"M", u"",
       "DEBIT", "M", "P", "(none)"},
      {"description added to payee", [] { TOFXParser::SetAddDescriptionToPayee(true); }, u"P", u"M", u"",
       "DEBIT", "P M", "M", "(none)"},
      {"memo limit", [] { TOFXParser::SetLimitMemo(true, 4); }, u"P", u"abcdefgh", u"", "DEBIT", "P", "abcd",
       "(none)"},
      {"no duplicating: empty memo stays empty", [] { TOFXParser::SetPayeeMemoDuplicate(false); }, u"P", u"",
       u"", "DEBIT", "P", "(none)", "(none)"},
      {"check with payee does not copy it into the memo", [] {}, u"P", u"", u"9", "CHECK", "P", "(none)",
       "9"},
      {"check number cut to 12", [] {}, u"P", u"m", u"12345678901234", "CHECK", "P", "m", "123456789012"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters: resetting after c.set() would undo the row's option, and without a reset
    // a setting such as the memo limit would reach the following rows.
    TOFXParser::ResetWriterOptions();
    Lines targets;
    TOFXParser::FillOFXVersions(targets);
    // Both lists go into the same vector because its content is not read here.
    TOFXParser::FillQFXVersions(targets);
    c.set();
    TParsedTransaction& t = Tx(atBank, -1, c.payee, c.memo, c.check, u"REF");
    // The row number ends the check number that the dominio case expects: date 20240506 followed
    // by row 7 gives 202405067.
    t.SetRow(7);
    Lines lines;
    TOFXParser::AddTransaction(lines, t);
    EXPECT_EQ(Tag(lines, "<TRNTYPE>"), c.trntype);
    EXPECT_EQ(Tag(lines, "<NAME>"), c.name_);
    EXPECT_EQ(Tag(lines, "<MEMO>"), c.memo_);
    EXPECT_EQ(Tag(lines, "<CHECKNUM>"), c.checknum);
  }
}

// Compares the complete header and footer for bank, card and investment accounts. Compared with
// the bank form, the card form has no bank ID or account type, and the investment form carries its
// date at the top and has no ledger balance.
TEST_F(OfxWriterTest, AccountLinesInOrderForEachType) {
  const std::string z = Zone();
  // The earliest and latest transaction dates, 6 and 8 May, become DTSTART and DTEND. The later
  // one also serves as the date of the balance.
  const std::string min = "20240506000000.000" + z, max = "20240508000000.000" + z;
  struct Case {
    std::uint8_t type;
    // An empty list marks the types for which only the statement kind and the ACCTTYPE line are
    // checked.
    std::vector<std::string> header;
    std::vector<std::string> footer;
  } cases[] = {
      {atBank,
       {"<BANKMSGSRSV1>", "<STMTTRNRS>", "<TRNUID>0", "<STATUS>", "<CODE>0", "<SEVERITY>INFO", "<MESSAGE>OK",
        "</STATUS>", "<STMTRS>", "<CURDEF>USD", "<BANKACCTFROM>", "<BANKID>122000661", "<ACCTID>777",
        "<ACCTTYPE>CHECKING", "</BANKACCTFROM>", "<BANKTRANLIST>", "<DTSTART>" + min, "<DTEND>" + max},
       {"</BANKTRANLIST>", "<LEDGERBAL>", "<BALAMT>-3.10", "<DTASOF>" + max, "</LEDGERBAL>", "</STMTRS>",
        "</STMTTRNRS>", "</BANKMSGSRSV1>"}},
      {atCreditCard,
       {"<CREDITCARDMSGSRSV1>", "<CCSTMTTRNRS>", "<TRNUID>0", "<STATUS>", "<CODE>0", "<SEVERITY>INFO",
        "<MESSAGE>OK", "</STATUS>", "<CCSTMTRS>", "<CURDEF>USD", "<CCACCTFROM>", "<ACCTID>777",
        "</CCACCTFROM>", "<BANKTRANLIST>", "<DTSTART>" + min, "<DTEND>" + max},
       {"</BANKTRANLIST>", "<LEDGERBAL>", "<BALAMT>-3.10", "<DTASOF>" + max, "</LEDGERBAL>", "</CCSTMTRS>",
        "</CCSTMTTRNRS>", "</CREDITCARDMSGSRSV1>"}},
      {atInvestment,
       {"<INVSTMTMSGSRSV1>", "<INVSTMTTRNRS>", "<TRNUID>0", "<STATUS>", "<CODE>0", "<SEVERITY>INFO",
        "<MESSAGE>OK", "</STATUS>", "<INVSTMTRS>", "<DTASOF>" + max, "<CURDEF>USD", "<INVACCTFROM>",
        "<BROKERID>1", "<ACCTID>777", "</INVACCTFROM>", "<INVTRANLIST>", "<DTSTART>" + min, "<DTEND>" + max},
       {"</INVTRANLIST>", "</INVSTMTRS>", "</INVSTMTTRNRS>", "</INVSTMTMSGSRSV1>"}},
      {atCreditLine, {}, {}},
      {0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    TParsedAccount* a = TParsedAccount::Create(u"w.ofx");
    a->SetAccountType(c.type);
    a->SetAccountID(u"777");
    a->SetRawBalance(u"-3.1");
    // These two dates give the account the range that the header writes. The transactions
    // themselves are not written in this test.
    for (int day : {6, 8}) TParsedTransaction::Create(*a)->SetDate(rtl::EncodeDate(2024, 5, day));
    a->ApplyBalance(false, false);
    // Kept apart because the transactions belong between them. In a full document they are
    // appended to the same list.
    Lines header, footer;
    TOFXParser::AddAccountTypeHeader(header, *a);
    TOFXParser::AddAccountHeader(header, *a);
    TOFXParser::AddAccountFooter(footer, *a);
    TOFXParser::AddAccountTypeFooter(footer, *a);
    if (c.header.empty()) {
      // Credit line and type 0 (the default type CHECKING) are bank statements.
      EXPECT_EQ(OfxU8(header.front()), "<BANKMSGSRSV1>");
      EXPECT_EQ(Tag(header, "<ACCTTYPE>"), c.type == 0 ? "CHECKING" : "CREDITLINE");
      // Skips the full comparison, which would fail against the empty lists.
      continue;
    }
    EXPECT_EQ(OfxU8(header), c.header);
    EXPECT_EQ(OfxU8(footer), c.footer);
  }
  // Type 0 follows the default account type, also for the statement kind.
  TOFXParser::SetDefaultAccountType(u"CREDITCARD");
  TParsedAccount* a = TParsedAccount::Create(u"w.ofx");
  Lines lines;
  TOFXParser::AddAccountTypeHeader(lines, *a);
  TOFXParser::AddAccountHeader(lines, *a);
  EXPECT_EQ(OfxU8(lines[0]), "<CREDITCARDMSGSRSV1>");
  EXPECT_EQ(OfxU8(lines[1]), "<CCSTMTTRNRS>");
  // No ID was set on this account, so the default one is written.
  EXPECT_EQ(Tag(lines, "<ACCTID>"), "10000001");
}

TEST_F(OfxWriterTest, InvestmentTransactionLines) {
  const std::string z = Zone();
  TParsedAccount* a = TParsedAccount::Create(u"w.ofx");
  a->SetAccountType(atInvestment);
  TParsedTransaction* t = TParsedTransaction::Create(*a);
  t->SetDate(rtl::EncodeDate(2024, 6, 19));
  // The trade date differs from the other dates, so a mix-up of DTTRADE and DTSETTLE would show.
  t->SetTradeDate(rtl::EncodeDate(2024, 6, 17));
  t->SetSettleDate(rtl::EncodeDate(2024, 6, 19));
  t->SetReference(u"B-1");
  t->SetSecurityID(u"123456789");
  t->SetSecurityType(u"CUSIP");
  t->SetInvestmentAction(u"reinvest");
  t->SetAmount(171.75);
  t->SetQuantity(-8.5);
  t->SetPrice(20);
  t->SetCommission(1.5);
  Lines lines;
  // Not a buy or sell: the negative quantity makes it a sale.
  TOFXParser::AddInvestmentTransaction(lines, *t);
  // The total is the amount as given, not a product: 8.5 units at 20 make 170, and neither adding
  // nor taking off the commission of 1.50 gives 171.75. Quantity, price and amounts also differ in
  // their decimals, four for the first two and two for the rest.
  EXPECT_EQ(OfxU8(lines), (std::vector<std::string>{"<SELLMF>",
                                                    "<INVSELL>",
                                                    "<INVTRAN>",
                                                    "<FITID>B-1",
                                                    "<DTTRADE>20240617000000.000" + z,
                                                    "<DTSETTLE>20240619000000.000" + z,
                                                    "</INVTRAN>",
                                                    "<SECID>",
                                                    "<UNIQUEID>123456789",
                                                    "<UNIQUEIDTYPE>CUSIP",
                                                    "</SECID>",
                                                    "<UNITS>-8.5000",
                                                    "<UNITPRICE>20.0000",
                                                    "<COMMISSION>1.50",
                                                    "<TOTAL>171.75",
                                                    "<SUBACCTSEC>CASH",
                                                    "<SUBACCTFUND>CASH",
                                                    "</INVSELL>",
                                                    "<SELLTYPE>SELL</SELLTYPE>",
                                                    "</SELLMF>"}));
  lines.clear();
  // The record still holds quantity -8.5 and amount 171.75. For a buy the action decides the
  // signs, so the units come out positive and the total negative.
  t->SetInvestmentAction(u"BUYSTOCK");
  TOFXParser::AddInvestmentTransaction(lines, *t);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(OfxU8(lines[0]), "<BUYMF>");
  EXPECT_EQ(OfxU8(lines[1]), "<INVBUY>");
  EXPECT_EQ(Tag(lines, "<UNITS>"), "8.5000");
  EXPECT_EQ(Tag(lines, "<TOTAL>"), "-171.75");
  // Converted once and kept in a variable, because both iterators below must come from the same
  // vector.
  const std::vector<std::string> buy = OfxU8(lines);
  EXPECT_EQ(std::vector<std::string>(buy.end() - 3, buy.end()),
            (std::vector<std::string>{"</INVBUY>", "<BUYTYPE>BUY</BUYTYPE>", "</BUYMF>"}));
  // REINVEST with no units writes nothing.
  lines.clear();
  t->SetInvestmentAction(u"REINVEST");
  // Without a sign on the quantity there is nothing to tell a purchase from a sale.
  t->SetQuantity(0);
  TOFXParser::AddInvestmentTransaction(lines, *t);
  EXPECT_TRUE(lines.empty());
  // A cash line is a bank transaction wrapped for the investment list.
  t->SetInvestmentAction(u"");
  TOFXParser::AddInvestmentBankTransaction(lines, *t);
  // Keeps the indexes below in range. With an empty list, size() - 2 would wrap round to a huge
  // number.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(OfxU8(lines[0]), "<INVBANKTRAN>");
  EXPECT_EQ(OfxU8(lines[1]), "<STMTTRN>");
  EXPECT_EQ(OfxU8(lines[lines.size() - 2]), "<SUBACCTFUND>CASH</SUBACCTFUND>");
  EXPECT_EQ(OfxU8(lines.back()), "</INVBANKTRAN>");
}

TEST_F(OfxWriterTest, SecurityListLines) {
  // Entries registered by name carry their position as ID.
  RegisterSecurityLookup(u"Fund A&B <x>", u"FA", u"CUSIP");
  // An empty ticker leaves out the TICKER line, so the second entry is one line shorter.
  RegisterSecurityLookup(u"Plain", u"", u"OTHER");
  Lines lines;
  // Entries come out in the order of registration. The name is escaped here, so its ampersand and
  // brackets survive as entities instead of being dropped as in transaction texts.
  TOFXParser::OFXSecurities(lines, Securities());
  EXPECT_EQ(OfxU8(lines), (std::vector<std::string>{"<SECLISTMSGSRSV1>",
                                                    "<SECLIST>",
                                                    "<MFINFO>",
                                                    "<SECINFO>",
                                                    "<SECID>",
                                                    "<UNIQUEID>1",
                                                    "<UNIQUEIDTYPE>CUSIP",
                                                    "</SECID>",
                                                    "<SECNAME>Fund A&amp;B &lt;x&gt;",
                                                    "<TICKER>FA",
                                                    "</SECINFO>",
                                                    "<MFTYPE>OTHER",
                                                    "</MFINFO>",
                                                    "<MFINFO>",
                                                    "<SECINFO>",
                                                    "<SECID>",
                                                    "<UNIQUEID>2",
                                                    "<UNIQUEIDTYPE>OTHER",
                                                    "</SECID>",
                                                    "<SECNAME>Plain",
                                                    "</SECINFO>",
                                                    "<MFTYPE>OTHER",
                                                    "</MFINFO>",
                                                    "</SECLIST>",
                                                    "</SECLISTMSGSRSV1>"}));
  lines.clear();
  TOFXParser::AddOFXFooter(lines);
  EXPECT_EQ(OfxU8(lines), std::vector<std::string>{"</OFX>"});
}

TEST_F(OfxWriterTest, TargetListsAndGeneratedReferenceForm) {
  Lines ofx, qfx, enc;
  TOFXParser::FillOFXVersions(ofx);
  TOFXParser::FillQFXVersions(qfx);
  TOFXParser::FillOFXEncoding(enc);
  // The order counts as much as the names, since SetOFXVersion and SetQFXVersion take positions in
  // these lists. The accented name is split into two literals because a hex escape takes in all
  // hex digits that follow, and the "b" after it would be read as one.
  EXPECT_EQ(OfxU8(ofx), (std::vector<std::string>{"Regular OFX", "QB Online", "YNAB", "iBank", "Ariett",
                                                  "MS Money 99", "GoDaddy Outright", "PeachTree",
                                                  "Dom\xC3\xADnio Cont\xC3\xA1"
                                                  "bil",
                                                  "Xero", "Simply Accounting"}));
  EXPECT_EQ(OfxU8(qfx), (std::vector<std::string>{"Quicken 2018", "Quicken 2017", "Quicken 2016",
                                                  "Quicken 2015", "YNAB", "As regular QFX"}));
  EXPECT_EQ(OfxU8(enc), (std::vector<std::string>{"Western", "UTF8", "Polish", "Hebrew", "Japanese"}));
  // "R", the present moment to the millisecond, then the next counter value.
  TOFXParser::SetGenerateUniqueReference(true);
  Lines lines;
  TOFXParser::AddTransaction(lines, Tx(atBank, -5, u"Shop", u""));
  const std::string fitid = Tag(lines, "<FITID>");
  // The 20 and the next 15 digits make up 17 digits: four for the year, two each for month, day,
  // hour, minute and second, and three for the milliseconds. At least one counter digit has to
  // follow.
  EXPECT_TRUE(std::regex_match(fitid, std::regex("R20[0-9]{15}[0-9]+"))) << fitid;
}

// Writes every account read from a fixture and reads the result back.
OfxRead WriteAndReadBack(const OfxRead& in) {
  // The calls follow the nesting of the document: header, then for each account its type header,
  // account header, transactions and the two footers, then the security list and the closing tag.
  Lines lines;
  TOFXParser::AddOFXHeader(lines, u"");
  for (TParsedAccount* a : in.accounts) {
    TOFXParser::AddAccountTypeHeader(lines, *a);
    TOFXParser::AddAccountHeader(lines, *a);
    for (int i = 0; i < a->TransactionCount(); ++i) {
      TParsedTransaction& t = *a->Transaction(i);
      // The account type decides first. Within an investment account, a transaction without an
      // action is a cash line and goes through the bank wrapper, while the others are written as
      // trades.
      if (a->AccountType() != atInvestment)
        TOFXParser::AddTransaction(lines, t);
      else if (t.InvestmentAction().empty())
        TOFXParser::AddInvestmentBankTransaction(lines, t);
      else
        TOFXParser::AddInvestmentTransaction(lines, t);
    }
    TOFXParser::AddAccountFooter(lines, *a);
    TOFXParser::AddAccountTypeFooter(lines, *a);
  }
  // The list comes from the shared registry, not from the OfxRead, so the securities must not be
  // freed between reading and writing.
  TOFXParser::OFXSecurities(lines, Securities());
  TOFXParser::AddOFXFooter(lines);
  return ReadOfxLines(lines, u"back.ofx");
}

TEST_F(OfxWriterTest, WrittenStatementsReadBackWithTheSameTransactions) {
  // Accounts of earlier rounds stay registered until TearDown, so the comparison relies on the two
  // OfxRead results and not on the registry.
  for (const char* name : {"bank_sgml.ofx", "creditcard_two_cards.qbo", "investment.ofx"}) {
    SCOPED_TRACE(name);
    const OfxRead in = ReadOfxFixture(name);
    const OfxRead out = WriteAndReadBack(in);
    // Investment lines other than buys and sells are written only when they move units, so the
    // income line of the investment fixture is left out.
    std::vector<const TParsedTransaction*> expected;
    for (const TParsedTransaction* t : in.transactions)
      if (t->InvestmentAction().empty() || t->Quantity() != 0) expected.push_back(t);
    // The loop below indexes both lists by the same position, so a difference in size has to stop
    // the test first.
    ASSERT_EQ(out.transactions.size(), expected.size());
    ASSERT_EQ(out.accounts.size(), in.accounts.size());
    // Records are paired by position, so the order of the transactions has to survive the round
    // trip as well.
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const TParsedTransaction& a = *expected[i];
      const TParsedTransaction& b = *out.transactions[i];
      // Names the transaction by its reference in any failure message of this round.
      SCOPED_TRACE(OfxU8(a.Reference()));
      EXPECT_EQ(OfxU8(b.Reference()), OfxU8(a.Reference()));
      EXPECT_DOUBLE_EQ(b.Amount(), a.Amount());
      EXPECT_EQ(b.Date(), a.Date());
      EXPECT_EQ(OfxU8(b.CheckNum()), OfxU8(a.CheckNum()));
      EXPECT_DOUBLE_EQ(b.Quantity(), a.Quantity());
      EXPECT_EQ(OfxU8(b.SecurityID()), OfxU8(a.SecurityID()));
      EXPECT_EQ(OfxU8(b.SecurityName()), OfxU8(a.SecurityName()));
    }
  }
}

}  // namespace
