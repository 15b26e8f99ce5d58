/*
 * Checks that the file name decides which statement reader gets the imported lines. The tests feed
 * the same two samples, one OFX and one QIF, through Import under lists of names, while the
 * fixture records the transactions handed over and counts callback calls. The samples carry
 * different amounts, so a result also shows which of them was read.
 */
#include "app/statement/parser_helper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/statement/parsed_account.h"
#include "app/statement/parsed_category.h"
#include "app/statement/parsed_transaction.h"
#include "tests/app/statement/statement_test_support.h"

namespace {

using Lines = std::vector<std::u16string>;

// One statement in each family: each reader finds one transaction in its own and none in the other.
const Lines kOfx = {u"<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>",
                    u"<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20200102<TRNAMT>-5.00<FITID>1<NAME>Shop</STMTTRN>",
                    u"</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>"};
const Lines kQif = {u"!Type:Bank", u"D02/01/2020", u"T-7.50", u"^"};

class ParserHelperTest : public PinnedDates {
 protected:
  void TearDown() override {
    FreeRegisteredAccounts();
    PinnedDates::TearDown();
  }
  int Import(const Lines& lines, const char16_t* name) {
    return TParserHelper::GetImportTransactions(
        lines, name,
        [this](std::int32_t, std::int32_t) {
          ++calls;
          return true;
        },
        [this](TParsedTransaction* T) {
          ++calls;
          handed.push_back(T);
        },
        [this](std::unique_ptr<TParsedCategory>) { ++calls; }, {}, [this] { ++calls; }, u"d/m/y", u"GBP");
  }
  // Raw pointers that the fixture does not delete; clearing the list between names just forgets
  // them.
  std::vector<TParsedTransaction*> handed;
  int calls = 0;
};

TEST_F(ParserHelperTest, OfxFamilyExtensions) {
  // Case does not matter, a dot in a directory name makes no extension, and the last extension
  // wins: "f.qif.ofx" goes to the OFX reader.
  for (const char16_t* name : {u"/d/a.ofx", u"/d/b.Qfx", u"/d/c.QBO", u"/d/d.ofc", u"/d/e.aso", u"/d/noext",
                               u"/d/tail.FX", u"/d/tail.bo", u"/d.qif/dotless", u"/d/f.qif.ofx"}) {
    SCOPED_TRACE(U8(name));
    handed.clear();
    EXPECT_EQ(Import(kOfx, name), 1);
    // Adds nothing to handed, so the size checked next is still the 1 from the OFX sample.
    EXPECT_EQ(Import(kQif, name), 0);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_DOUBLE_EQ(handed[0]->GetAmount(), -5);
  }
}

TEST_F(ParserHelperTest, QifExtensionsGetDateFormatAndCurrency) {
  for (const char16_t* name : {u"/d/a.qif", u"/d/b.QIF", u"/d/c.Qmtf", u"/d/d.qmtf"}) {
    SCOPED_TRACE(U8(name));
    handed.clear();
    EXPECT_EQ(Import(kQif, name), 1);
    EXPECT_EQ(Import(kOfx, name), 0);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_DOUBLE_EQ(handed[0]->GetAmount(), -7.5);
    EXPECT_DOUBLE_EQ(handed[0]->Date(), At13(2020, 1, 2));  // read as d/m/y
    EXPECT_EQ(U8(handed[0]->Account()->Currency()), "GBP");
    EXPECT_EQ(handed[0]->Account()->AccountType(), atBank);
  }
}

TEST_F(ParserHelperTest, OtherExtensionsReturnZeroAndCallNothing) {
  // Near misses: a known extension inside a longer one, as in "qifx" or "xofx", is not enough.
  for (const char16_t* name : {u"/d/a.csv", u"/d/b.qifx", u"/d/c.xofx", u"/d/d.ofx,", u"/d/e.pdf"}) {
    SCOPED_TRACE(U8(name));
    EXPECT_EQ(Import(kOfx, name), 0);
    EXPECT_EQ(Import(kQif, name), 0);
    // The counter is not set back between names, so a callback made for an earlier name would fail
    // here too.
    EXPECT_EQ(calls, 0);
  }
  EXPECT_EQ(RegisteredAccountCount(), 0);
}

}  // namespace
