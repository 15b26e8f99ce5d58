/*
 * Checks how parsed transactions and accounts turn into QIF lines for the 14 export targets. A
 * test sets values on T or account_, runs them through TQIFParser and compares the lines, joined
 * into one string, with a literal, so the order of lines counts as much as their content. The
 * limits, the transaction ID switch and the date format are static on TQIFParser and outlive a
 * test, which is why the fixture puts them back. One test also feeds written lines to the parser
 * to close the circle.
 */
#include "app/statement/qif_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/statement/parsed_account.h"
#include "app/statement/parsed_transaction.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "tests/app/statement/statement_test_support.h"

namespace {

using Lines = std::vector<std::u16string>;

// Each line is followed by "|", the last one too, so a full record ends in "^|" and an empty list
// gives an empty string.
std::string Joined(const Lines& lines) {
  std::string r;
  for (const auto& l : lines) r += U8(l) + "|";
  return r;
}

class QifWriterTest : public PinnedCulture {
 protected:
  void SetUp() override {
    account_ = TParsedAccount::Create(u"w.qif");
    T = TParsedTransaction::Create(*account_);
    // 13.0 / 24.0 puts the time at 13:00. The read-back test compares whole date values, so it
    // depends on this time of day.
    T->SetDate(rtl::EncodeDate(2020, 1, 2) + 13.0 / 24.0);
  }
  // The tests delete neither accounts nor transactions themselves. The static settings must return
  // to these values, because other tests expect full-length text and MM/DD'YYYY without setting
  // them.
  void TearDown() override {
    FreeRegisteredAccounts();
    TQIFParser::SetLimitMemo(false);
    TQIFParser::SetLimitCategory(false);
    TQIFParser::SetPassTransactionID(false);
    TQIFParser::SetDateFormat(u"MM/DD'YYYY");
  }
  // Leaves the record in lines_ as well, which some tests read afterwards. The fixed 4 is the
  // number of decimals for price, quantity and commission, as in I12.5000.
  std::string Write(std::uint8_t target, bool comma = false, bool cleared = false, int amountDecimals = 2) {
    return Joined(TQIFParser::TransactionToQIF(T, lines_, comma, amountDecimals, 4, cleared, target));
  }

  TParsedAccount* account_ = nullptr;
  TParsedTransaction* T = nullptr;
  // Starts with a stale line that no expected record contains, so a writer that appended instead
  // of replacing would fail.
  Lines lines_{u"old line"};
};

TEST(QifTargets, ListAndPositions) {
  ASSERT_EQ(QIFTargets().size(), 14u);
  EXPECT_EQ(U8(QIFTargets()[0]), "Quicken 2018 for PC");
  EXPECT_EQ(U8(QIFTargets()[13]), "Quicken French before 2015-16");
  // The constants double as indexes into QIFTargets(), so inserting or reordering a target shifts
  // them.
  EXPECT_EQ(qtQuicken2018PC, 0);
  EXPECT_EQ(qtMYOB, 6);
  EXPECT_EQ(qtOldMSMoneyNonUS, 11);
  Lines copy{u"first"};
  AddQIFTargets(&copy);
  ASSERT_EQ(copy.size(), 15u);
  // AddQIFTargets appends after what is already there: entry 4 of the list lands at 5 behind
  // "first".
  EXPECT_EQ(U8(copy[5]), "MS Money or other");
  EXPECT_EQ(QIFTargets().size(), 14u);  // built once
}

TEST(QifWriterHelpers, SmallRules) {
  EXPECT_EQ(U8(TQIFParser::OutputDateFormatForTarget(qtQuicken2014)), "MM/DD'YYYY");
  EXPECT_EQ(U8(TQIFParser::OutputDateFormatForTarget(qtQuickenFrenchBefore2015)), "MM/DD'YYYY");
  EXPECT_EQ(U8(TQIFParser::OutputDateFormatForTarget(qtReckon)), "DD/MM/YYYY");
  EXPECT_EQ(U8(TQIFParser::OutputDateFormatForTarget(qtMYOB)), "DD/MM/YY");
  EXPECT_EQ(U8(TQIFParser::OutputDateFormatForTarget(qtYNAB)), "");
  EXPECT_EQ(U8(TQIFParser::OutputDateFormatForTarget(qtMSMoney)), "");

  const struct {
    const char16_t *raw, *expected;
  } types[] = {{u"", u"Bank"},        {u"Credit Card", u"CCard"}, {u"CASH", u"Cash"},
               {u"Invst", u"Invst"},  {u"Oth A", u"Oth A"},       {u"oth l", u"Oth L"},
               {u"Savings", u"Bank"}, {u"whatever", u"Bank"}};
  // An empty raw type takes the caller's default, CCard here, so the first row's expected value is
  // not used. Text that is not empty but unknown gives Bank, whatever the default.
  for (const auto& c : types)
    EXPECT_EQ(U8(TQIFParser::QIFAccountType(c.raw, u"CCard")), U8(*c.raw ? c.expected : u"CCard"))
        << U8(c.raw);

  // The action is trimmed and put in upper case, and an MF or Stock ending is dropped, but a final
  // X stays: BUYX and BUY are different actions.
  EXPECT_EQ(U8(TQIFParser::GetInvestmentAction(u" BuyMF ")), "BUY");
  EXPECT_EQ(U8(TQIFParser::GetInvestmentAction(u"buyx")), "BUYX");
  EXPECT_EQ(U8(TQIFParser::GetInvestmentAction(u"SellStock")), "SELL");
  EXPECT_EQ(U8(TQIFParser::GetInvestmentAction(u"SELLX")), "SELLX");
  EXPECT_EQ(U8(TQIFParser::GetInvestmentAction(u"Div")), "DIV");
  EXPECT_EQ(U8(TQIFParser::Cleanup(u"a*b!c'd")), "a-b.c d");
}

TEST_F(QifWriterTest, PlainRecordPerTarget) {
  T->SetAmount(-1234.5);
  T->SetCheckNum(u"1001");
  T->SetPayee(u"Joe's *Shop*");
  T->SetMemo(u"Lunch!");
  // The comma and the full stop are dropped from the category, and the tag follows after a slash,
  // giving "Food Dining/Trip".
  T->SetRawCategory(u"Food, Dining.");
  T->SetRawTag(u"Trip");
  T->SetCleared(u"X");
  T->SetAddress(u"Main St");
  EXPECT_EQ(Write(qtQuicken2018PC),
            "D01/02'2020|N1001|T-1234.50|AMain St|LFood Dining/Trip|CX|MLunch.|PJoe s -Shop-|^|");
  // No cleared mark for these targets; their own date formats; a decimal comma for the duration.
  EXPECT_EQ(Write(qtMYOB, true),
            "D02/01/20|N1001|T-1234,50|AMain St|LFood Dining/Trip|MLunch.|PJoe s -Shop-|^|");
  // Writing with a decimal comma must not leave the global separator changed.
  EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, u'.');
  EXPECT_EQ(Write(qtNetSuite, false, true).substr(0, 11), "D02/01/2020");
  // With cleared set, the mark is "*" in place of the transaction's own "X". This target has no
  // date format of its own, so the one from SetDateFormat applies.
  EXPECT_EQ(Write(qtYNAB, false, true),
            "D01/02'2020|N1001|T-1234.50|AMain St|LFood Dining/Trip|C*|MLunch.|PJoe s -Shop-|^|");
  TQIFParser::SetDateFormat(u"YYYY-MM-DD");
  EXPECT_EQ(Write(qtMSMoney).substr(0, 11), "D2020-01-02");
  // The stray double quote does not reach the output, and "Jan" relies on the pinned English month
  // names.
  TQIFParser::SetDateFormat(u"DD.MMM.\"YYYY");
  EXPECT_EQ(Write(qtMSMoney).substr(0, 12), "D02.Jan.2020");
}

TEST_F(QifWriterTest, EveryTargetsDateClearedMarkAndAccountBlock) {
  T->SetAmount(-3);
  T->SetCleared(u"c");
  account_->SetAccountName(u"Acc");
  TQIFParser::SetDateFormat(u"YYYY-MM-DD");  // for the targets without a format of their own
  const char* kBlock = "!ACCOUNT|NAcc|TBank|^|!Type:Bank|";
  const char* kInvstBlock = "!ACCOUNT|NAcc|TInvst|^|!Type:Invst|";
  const struct {
    std::uint8_t target;
    const char* record;
    // Whether an !ACCOUNT block precedes the !Type line for a bank and for an investment account.
    // Four targets write it for both, three only for investments and seven for neither.
    bool bankBlock, invstBlock;
  } cases[] = {
      {qtQuicken2018PC, "D01/02'2020|T-3.00|Cc|^|", false, true},
      {qtQuicken2017PC, "D01/02'2020|T-3.00|Cc|^|", true, true},
      {qtQuicken2015PC, "D01/02'2020|T-3.00|Cc|^|", false, true},
      {qtQuicken2014, "D01/02'2020|T-3.00|Cc|^|", true, true},
      {qtMSMoney, "D2020-01-02|T-3.00|Cc|^|", false, false},
      {qtNetSuite, "D02/01/2020|T-3.00|^|", false, false},
      {qtMYOB, "D02/01/20|T-3.00|^|", false, false},
      {qtReckon, "D02/01/2020|T-3.00|Cc|^|", false, false},
      {qtYNAB, "D2020-01-02|T-3.00|Cc|^|", false, false},
      {qtQuickenMac2007, "D01/02'2020|T-3.00|Cc|^|", true, true},
      {qtAccountEdge, "D02/01/2020|T-3.00|^|", false, false},
      {qtOldMSMoneyNonUS, "D02/01/2020|T-3.00|^|", false, false},
      {qtQuickenFrench2015, "D01/02'2020|T-3.00|Cc|^|", false, true},
      {qtQuickenFrenchBefore2015, "D01/02'2020|T-3.00|Cc|^|", true, true},
  };
  // A target added to the list without a row here stops the test.
  ASSERT_EQ(std::size(cases), QIFTargets().size());
  Lines qif, acc;
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(QIFTargets().at(c.target)));
    EXPECT_EQ(Write(c.target), c.record);
    account_->SetAccountRawType(u"Checking");
    EXPECT_EQ(Joined(TQIFParser::QIFAccountInfo(account_, qif, acc, u"Bank", u"Default", c.target)),
              c.bankBlock ? kBlock : "!Type:Bank|");
    account_->SetAccountRawType(u"Investment");
    EXPECT_EQ(Joined(TQIFParser::QIFAccountInfo(account_, qif, acc, u"Bank", u"Default", c.target)),
              c.invstBlock ? kInvstBlock : "!Type:Invst|");
  }
}

TEST_F(QifWriterTest, EmptyValuesWriteNoLineAndNoDateWritesNoDateLine) {
  T->SetDate(0);
  T->SetAmount(0);
  // The amount line is written even for zero, unlike the other fields. With 0 decimals the
  // separator goes too.
  EXPECT_EQ(Write(qtQuicken2014), "T0.00|^|");
  EXPECT_EQ(Write(qtQuicken2014, false, false, 0), "T0|^|");
}

TEST_F(QifWriterTest, ReferenceLosesPlusAndStandsInForTheCheckNumber) {
  T->SetAmount(5);
  T->SetReference(u"+AB+12");
  // The reference stays out of the record until SetPassTransactionID(true), and then fills the N
  // line, as no check number is set.
  EXPECT_EQ(Write(qtQuicken2014), "D01/02'2020|T5.00|^|");
  EXPECT_EQ(U8(T->Reference()), "AB12");
  TQIFParser::SetPassTransactionID(true);
  EXPECT_EQ(Write(qtQuicken2014), "D01/02'2020|NAB12|T5.00|^|");
}

TEST_F(QifWriterTest, LimitsCutMemoPayeeAndCategory) {
  const std::u16string longText(300, u'a');
  T->SetAmount(1);
  T->SetMemo(longText);
  T->SetPayee(longText);
  T->SetRawCategory(longText);
  Write(qtQuicken2014);
  // The six lines are D, T, L, M, P and ^, so indexes 2 to 4 are category, memo and payee.
  ASSERT_EQ(lines_.size(), 6u);
  EXPECT_EQ(lines_[2].size(), 256u);  // L + 255
  EXPECT_EQ(lines_[3].size(), 256u);
  EXPECT_EQ(lines_[4].size(), 256u);
  TQIFParser::SetLimitMemo(true);
  TQIFParser::SetLimitCategory(true);
  Write(qtQuicken2014);
  // Sizes include the tag letter: 32 characters of category, then 64 each of memo and payee.
  EXPECT_EQ(lines_[2].size(), 33u);
  EXPECT_EQ(lines_[3].size(), 65u);
  EXPECT_EQ(lines_[4].size(), 65u);
}

// The account name is what follows "Transfer to" or "Transfer from" in the payee, in either case.
// When the payee has neither, the L line is left out altogether.
TEST_F(QifWriterTest, TransferCategoryNamesTheOtherAccount) {
  T->SetAmount(-20);
  T->SetRawCategory(u"Transfer");
  T->SetPayee(u"Transfer to Savings");
  EXPECT_EQ(Write(qtQuicken2014), "D01/02'2020|T-20.00|LSavings|PTransfer to Savings|^|");
  T->SetPayee(u"TRANSFER FROM Brokerage");
  EXPECT_EQ(Write(qtQuicken2014), "D01/02'2020|T-20.00|LBrokerage|PTRANSFER FROM Brokerage|^|");
  T->SetPayee(u"Paycheck");
  EXPECT_EQ(Write(qtQuicken2014), "D01/02'2020|T-20.00|PPaycheck|^|");
}

TEST_F(QifWriterTest, InvestmentRecords) {
  T->SetSecurityName(u"Acme");
  T->SetInvestmentAction(u"BuyStock");
  T->SetQuantity(4);
  T->SetPrice(12.5);
  T->SetAmount(-50);
  T->SetPayee(u"Broker");
  T->SetMemo(u"Broker");
  // A buy is written with a positive amount although T holds -50, and the memo is dropped because
  // it equals the payee.
  EXPECT_EQ(Write(qtQuicken2018PC), "D01/02'2020|T50.00|YAcme|NBUY|I12.5000|Q4.0000|PBroker|^|");
  // This memo overrides the stored BuyStock action, and so does "Interest income" below.
  T->SetMemo(u"change in market value");
  T->SetCommission(1.25);
  EXPECT_EQ(Write(qtQuicken2018PC),
            "D01/02'2020|T50.00|YAcme|NReinvDiv|I12.5000|Q4.0000|O1.2500|Mchange in market value|PBroker|^|");
  T->SetMemo(u"Interest income");
  // Position 25 is right after "D01/02'2020|" (12), "T50.00|" (7) and "YAcme|" (6).
  EXPECT_EQ(Write(qtQuicken2018PC).find("NINTINC|"), 25u);
  // A sale keeps its sign; a record without quantity still writes its check number.
  T->SetInvestmentAction(u"SELL");
  T->SetQuantity(0);
  T->SetCheckNum(u"77");
  EXPECT_EQ(Write(qtQuicken2018PC).substr(0, 28), "D01/02'2020|N77|T-50.00|YAcm");
}

TEST_F(QifWriterTest, ReminderAction) {
  T->SetAmount(-1);
  T->SetInvestmentAction(u"Reminder");
  T->SetMemo(u"m");
  EXPECT_EQ(Write(qtQuicken2014), "D01/02'2020|T-1.00|NREMINDER|Mm|^|");
}

TEST_F(QifWriterTest, SplitsOnlyWithTwoNonZeroParts) {
  T->SetAmount(-100);
  auto addPart = [&](const char16_t* category, const char16_t* memo, double amount) {
    TParsedTransaction* p = TParsedTransaction::Create(*account_);
    p->SetRawCategory(category);
    p->SetMemo(memo);
    p->SetSplitAmount(amount);
    T->AddSplitTransaction(p);
  };
  addPart(u"Food", u"Bread*", -100);
  addPart(u"Home", u"", 0);
  // Two parts are attached but only one is non-zero, so no split lines appear.
  EXPECT_EQ(Write(qtQuicken2014), "D01/02'2020|T-100.00|^|");
  addPart(std::u16string(50, u'c').c_str(), u"Soap", -40);
  const std::string out = Write(qtQuicken2014);
  // The third part makes two non-zero ones, and now the zero part is written as well. An empty
  // memo gives no E line, and a split category is cut to 40 characters even with the limits off.
  // The parts add up to -140 against a T of -100, which the writer does not reconcile.
  EXPECT_EQ(out, "D01/02'2020|T-100.00|EBread-|SFood|$-100.00|SHome|$0.00|ESoap|S" + std::string(40, 'c') +
                     "|$-40.00|^|");
}

TEST_F(QifWriterTest, WrittenRecordReadsBack) {
  T->SetAmount(-60.25);
  T->SetPayee(u"Corner Shop");
  T->SetCheckNum(u"12");
  T->SetRawCategory(u"Groceries");
  Write(qtQuicken2014);
  std::vector<TParsedTransaction*> back;
  TQIFParser::ParseStrings(
      lines_, u"back.qif", {}, [&](TParsedTransaction* t) { back.push_back(t); }, {}, {}, {}, u"m/d/y", u"");
  ASSERT_EQ(back.size(), 1u);
  // The D line holds only the day, so equality here means the parser sets 13:00 itself.
  EXPECT_DOUBLE_EQ(back[0]->Date(), T->Date());
  EXPECT_DOUBLE_EQ(back[0]->GetAmount(), -60.25);
  EXPECT_EQ(U8(back[0]->Payee()), "Corner Shop");
  EXPECT_EQ(U8(back[0]->CheckNum()), "12");
  EXPECT_EQ(U8(back[0]->RawCategory()), "Groceries");
}

TEST_F(QifWriterTest, AccountHeaders) {
  account_->SetAccountName(u"Savings");
  account_->SetAccountRawType(u"Invst");
  Lines qif{u"kept"}, acc{u"old"};
  const struct {
    std::uint8_t target;
    const char* expected;
  } cases[] = {
      {qtQuicken2014, "!ACCOUNT|NSavings|TInvst|^|!Type:Invst|"},
      {qtQuicken2017PC, "!ACCOUNT|NSavings|TInvst|^|!Type:Invst|"},
      {qtQuickenMac2007, "!ACCOUNT|NSavings|TInvst|^|!Type:Invst|"},
      {qtQuickenFrenchBefore2015, "!ACCOUNT|NSavings|TInvst|^|!Type:Invst|"},
      {qtQuicken2018PC, "!ACCOUNT|NSavings|TInvst|^|!Type:Invst|"},
      {qtQuicken2015PC, "!ACCOUNT|NSavings|TInvst|^|!Type:Invst|"},
      {qtMSMoney, "!Type:Invst|"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Joined(TQIFParser::QIFAccountInfo(account_, qif, acc, u"Bank", u"Default", c.target)),
              c.expected)
        << int(c.target);
  // The calls leave qif as it was, and acc's "old" never shows up in a result.
  EXPECT_EQ(Joined(qif), "kept|");
  // Not an investment account: only the always-block targets get the block.
  account_->SetAccountRawType(u"");
  // The target account name takes precedence over the "Savings" set above.
  account_->SetTargetAccountName(u"Target");
  EXPECT_EQ(Joined(TQIFParser::QIFAccountInfo(account_, qif, acc, u"CCard", u"Default", qtQuicken2018PC)),
            "!Type:CCard|");
  EXPECT_EQ(Joined(TQIFParser::QIFAccountInfo(account_, qif, acc, u"CCard", u"Default", qtQuicken2014)),
            "!ACCOUNT|NTarget|TCCard|^|!Type:CCard|");
  // A null account is accepted: the name comes from the default, and an empty default type becomes
  // Bank.
  EXPECT_EQ(Joined(TQIFParser::QIFAccountInfo(nullptr, qif, acc, u"", u"Default", qtQuicken2014)),
            "!ACCOUNT|NDefault|TBank|^|!Type:Bank|");

  TParsedAccount* second = TParsedAccount::Create(u"w.qif");
  second->SetAccountRawType(u"Cash");
  Lines list;
  // The list has one block per account between the AUTOSWITCH lines and no !Type line. The second
  // account has no name and gets the default.
  TQIFParser::QIFAccountListInfo({account_, second}, list, u"Bank", u"Default");
  EXPECT_EQ(Joined(list), "!OPTION:AUTOSWITCH|NTarget|TBank|^|NDefault|TCash|^|!CLEAR:AUTOSWITCH|");
}

}  // namespace
