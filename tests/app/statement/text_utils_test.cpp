/*
 * Pins down the statement helpers by exact results: hash texts, joining, field remapping, payee
 * cleanup and column data. The remapping cases watch a transaction's fields and touched flag,
 * while the column position cases work on a table that keeps its state between calls and so reset
 * it first.
 */
#include "app/statement/text_utils.h"

#include <gtest/gtest.h>

#include "app/statement/parsed_columns.h"
#include "app/statement/parsed_transaction.h"
#include "statement_test_support.h"

namespace {

TEST(FnvTest, PublishedVectors) {
  EXPECT_EQ(FNV1aHash(u""), u"2166136261");
  // The hash is above 2^31, so its text must come from the unsigned value: 0xE40C292C reads
  // 3826002220, where a signed reading would give -468965076.
  EXPECT_EQ(FNV1aHash(u"a"), rtl::IntToStr(0xE40C292Cu));
  EXPECT_EQ(FNV1aHash(u"foobar"), rtl::IntToStr(0xBF9CF968u));
  std::u16string out;
  FNV1aHash(u"a", out);
  EXPECT_EQ(out, u"3826002220");
}

TEST(SmallHelpersTest, MaxIifJoin) {
  EXPECT_EQ(mymaxint(3, 5), 5);
  EXPECT_EQ(mymaxint(-1, -7), -1);
  EXPECT_EQ(iif(true, u"a", u"b"), u"a");
  EXPECT_EQ(iif(false, u"a", u"b"), u"b");
  EXPECT_EQ(join(u",", {}), u"");
  EXPECT_EQ(join(u",", {u"one"}), u"one");
  EXPECT_EQ(join(u", ", {u"a", u"b", u"c"}), u"a, b, c");
  auto quote = [](std::u16string_view s) { return std::u16string(u"'").append(s).append(u"'"); };
  std::u16string r = u"stale";
  // The unary plus turns the captureless lambda into a plain function pointer. The old text in r
  // is replaced, not extended.
  join(u"|", {u"a", u"b"}, +quote, r);
  EXPECT_EQ(r, u"'a'|'b'");
}

TEST(RemapTest, ZeroSelectorsChangeNothing) {
  auto t = TParsedTransaction::Create();
  t->SetPayee(u"P");
  t->SetMemo(u"M");
  t->SetNotTouched();
  RemapTransaction(t.get(), 0, 0, 0, 0);
  EXPECT_FALSE(t->isTouched());
  EXPECT_EQ(t->Payee(), u"P");
  // Selectors 6, 7, 200 and 255 select nothing, just as 0 does.
  RemapTransaction(t.get(), 6, 7, 200, 255);
  EXPECT_FALSE(t->isTouched());
}

TEST(RemapTest, SwapAndCopyFromTheSnapshot) {
  auto t = TParsedTransaction::Create();
  t->SetPayee(u"P");
  t->SetMemo(u"M");
  t->SetCheckNum(u"101");
  t->SetRawCategory(u"Food");
  // The first selector feeds the payee: 2 reads the memo here, 4 the raw category below. Payee and
  // memo trade places only if both are read before either is written; otherwise the memo would get
  // its own M back.
  RemapTransaction(t.get(), 2, 3, 5, 1);
  EXPECT_EQ(t->Payee(), u"M");
  EXPECT_EQ(t->MappedPayee(), u"M");
  EXPECT_EQ(t->Memo(), u"P");
  EXPECT_EQ(t->CheckNum(), u"");
  EXPECT_EQ(t->RawCategory(), u"101");
  RemapTransaction(t.get(), 4, 0, 0, 0);
  EXPECT_EQ(t->Payee(), u"101");
}

struct CleanupCase {
  const char16_t* memo;
  const char16_t* payee;
};

class CleanupTest : public PinnedDates, public ::testing::WithParamInterface<CleanupCase> {};

TEST_P(CleanupTest, Case) {
  EXPECT_EQ(CleanupMemoForPayee(GetParam().memo), GetParam().payee) << U8(GetParam().memo);
}

// The # becomes a space, which leaves two before 1234. Dates go only as eight digits or with a
// four-digit year, so 1/2/20 and the eight letters stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanupTest,
    ::testing::Values(CleanupCase{u"BILL PAYMENT TO ACME LTD #1234", u"ACME LTD  1234"},
                      CleanupCase{u"direct debit payment to Water Co", u"Water Co"},
                      CleanupCase{u"Debit Card Purchase at Corner Shop^", u"Corner Shop"},
                      CleanupCase{u"20200115 ACME", u"ACME"}, CleanupCase{u"ACME 12/31/2020", u"ACME"},
                      CleanupCase{u"1/2/2020 ACME", u"ACME"}, CleanupCase{u"1/2/20 ACME", u"1/2/20 ACME"},
                      CleanupCase{u"ACME 12/31/20", u"ACME 12/31/20"},
                      CleanupCase{u"ABCDEFGH ACME", u"ABCDEFGH ACME"}, CleanupCase{u"", u""}));

TEST(ColumnsTest, Attributes) {
  TParsedColumnAttributes a;
  GetParsedColumnAttributes(u"Split 4", a);
  EXPECT_EQ(a.Width, 10);
  EXPECT_EQ(a.Alignment, 1);
  GetParsedColumnAttributes(u"Date", a);
  EXPECT_EQ(a.Width, 7);
  EXPECT_EQ(a.Alignment, 0);
  GetParsedColumnAttributes(u"Row #", a);
  EXPECT_EQ(a.Width, 5);
  // Unknown names (other letter case, the attribute-less ones) leave the record as passed.
  for (std::u16string_view name :
       {std::u16string_view(u"row #"), colDeposit, colWithdrawal, std::u16string_view()}) {
    TParsedColumnAttributes b = ParsedColumnAttributes(7, 1);
    GetParsedColumnAttributes(name, b);
    EXPECT_EQ(b.Width, 7);
    EXPECT_EQ(b.Alignment, 1);
  }
}

TEST(ColumnsTest, PositionsRead255UntilListed) {
  ResetColumnPositions();
  for (std::u16string_view name :
       {colRowNumber, colDate, colDeposit, colSplit6, std::u16string_view(u"Entry")})
    EXPECT_EQ(GetColumnPosition(name), 255);
  SetColumnPosition(colDate, 1);
  SetColumnPosition(colDate, 2);
  EXPECT_EQ(GetColumnPosition(colDate), 2);
  EXPECT_EQ(GetColumnPosition(u"date"), 255);
  // This reset also keeps the position from reaching later tests in the same process.
  ResetColumnPositions();
  EXPECT_EQ(GetColumnPosition(colDate), 255);
}

}  // namespace
