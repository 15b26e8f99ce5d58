/*
 * Checks the transaction, account, security and category records directly, without a reader or a
 * writer. Transactions come in two forms: Create() gives one owned by the test through a
 * unique_ptr, while Create(account) gives a raw pointer to one that the account owns and destroys.
 * Accounts keep a date range and balances that depend on their transactions. Accounts and
 * securities also sit in registries shared by the whole process, from which list IDs, positions
 * and look-ups are taken.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/statement/parsed_account.h"
#include "app/statement/parsed_category.h"
#include "app/statement/parsed_transaction.h"
#include "app/statement/security.h"
#include "statement_test_support.h"

namespace {

class RecordsTest : public PinnedCulture {
 protected:
  void TearDown() override {
    // Tests here expect exact registry counts and IDs such as "1" or "A2-", which hold only when
    // nothing is left over from an earlier test.
    FreeRegisteredAccounts();
    FreeSecurities();
  }
};

TEST_F(RecordsTest, PriceIsDerivedWhenMissing) {
  auto t = TParsedTransaction::Create();
  t->SetAmount(-100.00);
  t->SetCommission(1.00);
  t->SetQuantity(3);
  // The sign of the amount is dropped and the commission taken off before dividing: (100 - 1) / 3
  // = 33.
  EXPECT_DOUBLE_EQ(t->GetPrice(), 33.0);
  EXPECT_DOUBLE_EQ(t->Price(), 33.0);
  t->SetQuantity(0);
  // A quantity of 0 gives price 0 instead of a division by zero, and the 33 found before is not
  // kept.
  EXPECT_DOUBLE_EQ(t->GetPrice(), 0.0);
  // A price that was set is returned as it stands, even with quantity 0.
  t->SetPrice(12.345);
  EXPECT_DOUBLE_EQ(t->GetPrice(), 12.345);
  // Four decimals, rounded: 10 / 3.
  auto u = TParsedTransaction::Create();
  u->SetAmountIn(10);
  u->SetQuantity(3);
  EXPECT_DOUBLE_EQ(u->GetPrice(), 3.3333);
}

TEST_F(RecordsTest, TextDerivations) {
  auto t = TParsedTransaction::Create();
  t->SetMemo(u"  Coffee  ");
  // GetNotes trims the memo, while the two getters below return it with its blanks.
  EXPECT_EQ(t->GetNotes(), u"Coffee");
  EXPECT_EQ(t->GetNotesWithoutCategory(), u"  Coffee  ");
  EXPECT_EQ(t->GetDescription(), u"  Coffee  ");
  t->SetPayee(u"ACME");
  // The payee, a colon and a blank go in front of the untrimmed memo, which makes three blanks
  // after the colon. The description takes the payee alone as soon as there is one.
  EXPECT_EQ(t->GetNotesWithoutCategory(), u"ACME:   Coffee  ");
  EXPECT_EQ(t->GetDescription(), u"ACME");
  EXPECT_EQ(t->GetDescriptionOriginal(), u"ACME");
  EXPECT_EQ(t->MappedPayee(), u"ACME");
  t->SetMappedPayee(u"Acme Inc");
  // Setting the mapped payee leaves the payee itself unchanged. The other direction is different,
  // as the next assignment shows.
  EXPECT_EQ(t->MappedPayee(), u"Acme Inc");
  EXPECT_EQ(t->Payee(), u"ACME");
  t->SetPayee(u"ACME 2");  // assigning the payee assigns the mapped payee again
  EXPECT_EQ(t->MappedPayee(), u"ACME 2");
  t->SetPayee(u"ACME");
  // Assigning an empty text still marks a fresh record as read; the rarely set texts read empty.
  auto fresh = TParsedTransaction::Create();
  EXPECT_EQ(fresh->Cleared(), u"");
  fresh->SetCleared(u"");
  EXPECT_TRUE(fresh->isTouched());
  t->SetRawTag(u"tag");
  // The tag serves only until a class is set, which then takes precedence.
  EXPECT_EQ(t->GetClassTag(), u"tag");
  t->SetRawClass(u"class");
  EXPECT_EQ(t->GetClassTag(), u"class");
  t->SetRawCategory(u"Food");
  EXPECT_EQ(t->RawJustCategory(), u"Food");
  EXPECT_TRUE(t->HasCategory());
  EXPECT_TRUE(t->HasMemo());
  EXPECT_TRUE(t->HasCategoryOrMemo());
}

TEST_F(RecordsTest, AmountSetterSplitsTheSign) {
  auto t = TParsedTransaction::Create();
  EXPECT_FALSE(t->isTouched());
  // Setting 0 still counts as having an amount, which is different from never setting one.
  t->SetAmount(0);
  EXPECT_TRUE(t->HasAmount());
  EXPECT_TRUE(t->isTouched());
  EXPECT_EQ(t->AmountIn(), 0.0);
  EXPECT_EQ(t->AmountOut(), 0.0);
  // Negative zero compares equal to 0.0, so the checks above would miss it. Only the sign bit
  // shows it.
  EXPECT_FALSE(std::signbit(t->AmountOut()));
  t->SetAmount(-12.5);
  EXPECT_EQ(t->AmountOut(), 12.5);
  EXPECT_EQ(t->Amount(), -12.5);
  // SetAmount fills one side and clears the other, so the 12.5 going out is gone.
  t->SetAmount(7);
  EXPECT_EQ(t->AmountIn(), 7.0);
  EXPECT_EQ(t->AmountOut(), 0.0);
  // The single amounts leave the other one alone.
  t->SetAmountOut(2);
  // The incoming 7 is still there, so the amount is 7 - 2 = 5.
  EXPECT_EQ(t->GetAmount(), 5.0);
}

TEST_F(RecordsTest, RawInvestmentActionDoesNotTouch) {
  auto t = TParsedTransaction::Create();
  t->SetRawInvestmentAction(u"BUY");
  EXPECT_FALSE(t->isTouched());
  t->SetInvestmentAction(u"BUY");
  EXPECT_TRUE(t->isTouched());
  // Clears the mark but is not expected to affect the action.
  t->SetNotTouched();
  EXPECT_FALSE(t->GetTouched());
}

TEST_F(RecordsTest, DateSetsInitiatedDateOnceAndWidensTheAccount) {
  TParsedAccount* a = TParsedAccount::Create(u"bank.ofx");
  TParsedTransaction* t = TParsedTransaction::Create(*a);
  EXPECT_FALSE(t->isTouched());
  t->SetDate(100);
  EXPECT_EQ(t->InitiatedDate(), 100.0);
  t->SetDate(90);
  // The first date set becomes the initiated date, and later changes of the date leave it alone.
  EXPECT_EQ(t->InitiatedDate(), 100.0);
  TParsedTransaction* u = TParsedTransaction::Create(*a);
  u->SetDate(120);
  EXPECT_EQ(a->MinDate(), 90.0);
  EXPECT_EQ(a->MaxDate(), 120.0);
  // Taking a transaction out recomputes the range from the rest.
  EXPECT_TRUE(TParsedTransaction::Destroy(u));
  // The account owned this transaction, so Destroy took it out of the list and freed it. The
  // pointer must not be used from here on.
  EXPECT_EQ(a->TransactionCount(), 1);
  EXPECT_EQ(a->MaxDate(), 90.0);
}

TEST_F(RecordsTest, RangeAfterRemovalsCoversLaterAdditions) {
  TParsedAccount* a = TParsedAccount::Create(u"bank.ofx");
  TParsedTransaction* early = TParsedTransaction::Create(*a);
  // Dates 50, 70 and 200 are added, then both ends are destroyed, which leaves only 70.
  early->SetDate(50);
  TParsedTransaction::Create(*a)->SetDate(70);
  TParsedTransaction* late = TParsedTransaction::Create(*a);
  late->SetDate(200);
  EXPECT_TRUE(TParsedTransaction::Destroy(early));
  EXPECT_TRUE(TParsedTransaction::Destroy(late));
  // A transaction dated before anything read since the removals.
  TParsedTransaction::Create(*a)->SetDate(60);
  // A range that kept the old ends would still show 50 or 200, and one that was not widened again
  // would start at 70.
  EXPECT_EQ(a->MinDate(), 60.0);
  EXPECT_EQ(a->MaxDate(), 70.0);
  EXPECT_EQ(a->TransactionCount(), 2);
}

struct AccountIdCase {
  const char16_t* number;
  const char16_t* sub;
  const char16_t* expected;
};

// Number and sub-account are joined with a dash when both are present and differ. If one is empty
// the other stands alone, and equal values are not repeated.
TEST_F(RecordsTest, AccountIdCombinesSubAccount) {
  for (const AccountIdCase& c :
       {AccountIdCase{u"123", u"9999", u"123-9999"}, AccountIdCase{u"", u"9999", u"9999"},
        AccountIdCase{u"123", u"123", u"123"}, AccountIdCase{u"123", u"", u"123"}}) {
    TParsedAccount* a = TParsedAccount::Create(u"f");
    a->SetAccountID(c.number);
    a->SetSubAccountID(c.sub);
    EXPECT_EQ(a->GetAccountID(), c.expected) << U8(c.number) << "/" << U8(c.sub);
  }
}

TEST_F(RecordsTest, AccountLabels) {
  // The label is type and number joined by a colon, or whichever of the two is present. The third
  // argument is used only when both are empty, and "Default" when that is empty too.
  EXPECT_EQ(TParsedAccount::GetAccountLabel(u"CHECKING", u"123", u"BANK"), u"CHECKING:123");
  EXPECT_EQ(TParsedAccount::GetAccountLabel(u"CHECKING", u"", u"BANK"), u"CHECKING");
  EXPECT_EQ(TParsedAccount::GetAccountLabel(u"", u"123", u"BANK"), u"123");
  EXPECT_EQ(TParsedAccount::GetAccountLabel(u"", u"", u"BANK"), u"BANK");
  EXPECT_EQ(TParsedAccount::GetAccountLabel(u"", u"", u""), u"Default");
  TParsedAccount* a = TParsedAccount::Create(u"f");
  EXPECT_EQ(a->AccountLabel(), u"Default");
  a->SetAccountName(u"Visa");
  a->SetAccountID(u"42");
  // The name is put in upper case and the number follows after a hash sign.
  EXPECT_EQ(a->QBJAccountName(), u"VISA#42");
  EXPECT_EQ(a->FinalAccountType(), u"");
  a->SetAccountRawType(u"CC");
  EXPECT_EQ(a->FinalAccountType(), u"CC");
  a->SetTargetAccountRawType(u"Credit Card");
  // The target type wins over the raw type, which stays behind it as the fallback.
  EXPECT_EQ(a->FinalAccountType(), u"Credit Card");
}

struct AccountTypeCase {
  const char16_t* text;
  int code;
};

// Some words overlap, so the rows pin which one wins: MasterCard gives 2, yet DEBIT CARD gives 1,
// and CREDITLINE gives 7 rather than the 2 of a credit card. Text that is not recognised gives 0,
// just like empty text.
TEST_F(RecordsTest, AccountTypeFromText) {
  for (const AccountTypeCase& c :
       {AccountTypeCase{u"Savings Account", 8}, AccountTypeCase{u"MONEYMRKT", 0},
        AccountTypeCase{u"Credit Card", 2}, AccountTypeCase{u"DEBIT CARD", 1},
        AccountTypeCase{u"CHECKING", 1}, AccountTypeCase{u"cash", 3}, AccountTypeCase{u"CREDITLINE", 7},
        AccountTypeCase{u"Investment", 4}, AccountTypeCase{u"INVST", 4}, AccountTypeCase{u"MasterCard", 2},
        AccountTypeCase{u"CCARD", 2}, AccountTypeCase{u"", 0}})
    EXPECT_EQ(TParsedAccount::GetAccountType(c.text), c.code) << U8(c.text);
}

TEST_F(RecordsTest, ApplyBalanceInAllFourWalks) {
  TParsedAccount* a = TParsedAccount::Create(u"f");
  TParsedTransaction* t1 = TParsedTransaction::Create(*a);
  t1->SetAmount(10);
  TParsedTransaction* t2 = TParsedTransaction::Create(*a);
  t2->SetAmount(-5);
  a->SetRawBalance(u"100");

  // The first flag gives the account's balance to the first transaction, otherwise to the last.
  // The walk then goes through the list, using the amount of the transaction it has just left.
  // Here that amount is taken off: 100 - 10 = 90.
  a->ApplyBalance(true, true);
  EXPECT_EQ(a->Balance(), 100.0);
  EXPECT_EQ(t1->Balance(), 100.0);
  EXPECT_EQ(t2->Balance(), 90.0);
  a->ApplyBalance(true, true);  // repeatable
  EXPECT_EQ(t2->Balance(), 90.0);

  // Same start, but the amount is added: 100 + 10 = 110.
  a->ApplyBalance(true, false);
  EXPECT_EQ(t1->Balance(), 100.0);
  EXPECT_EQ(t2->Balance(), 110.0);
  // Starting from the last one, its amount of -5 is taken off: 100 - (-5) = 105.
  a->ApplyBalance(false, false);
  EXPECT_EQ(t2->Balance(), 100.0);
  EXPECT_EQ(t1->Balance(), 105.0);
  // From the last again, now adding: 100 + (-5) = 95.
  a->ApplyBalance(false, true);
  EXPECT_EQ(t2->Balance(), 100.0);
  EXPECT_EQ(t1->Balance(), 95.0);

  // An unreadable raw balance keeps the stored one.
  a->SetRawBalance(u"n/a");
  a->SetBalance(50);
  a->ApplyBalance(true, false);
  EXPECT_EQ(t1->Balance(), 50.0);
}

TEST_F(RecordsTest, ApplyBalanceReadsTheLocaleSeparator) {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  // Replaces the fixture's culture until the test ends. It has to be alive when ApplyBalance runs,
  // because the raw text is converted there and not when it is set.
  rtl::FormatSettingsScope scope(fs);
  TParsedAccount* a = TParsedAccount::Create(u"f");
  a->SetRawBalance(u"12,5");
  a->ApplyBalance(true, false);
  EXPECT_EQ(a->Balance(), 12.5);
}

TEST_F(RecordsTest, DestroyingAnAccountDestroysItsTransactions) {
  TParsedAccount* a = TParsedAccount::Create(u"f");
  TParsedAccount* keep = TParsedAccount::Create(u"g");
  // Three transactions are added so that the count of 0 seen by the callback proves the list was
  // emptied first.
  for (int i = 0; i < 3; ++i) TParsedTransaction::Create(*a)->SetRow(i + 1);
  std::vector<int> seen;
  a->AddViewNotify([&seen](TParsedAccount* sender) { seen.push_back(sender->TransactionCount()); });
  EXPECT_EQ(RegisteredAccountCount(), 2);
  TParsedAccount::Destroy(a);
  EXPECT_EQ(seen, std::vector<int>{0});  // notified last, with an empty list
  EXPECT_EQ(RegisteredAccountCount(), 1);
  // The registry closes the gap, so the remaining account moves from position 1 to 0.
  EXPECT_EQ(RegisteredAccount(0), keep);
}

TEST_F(RecordsTest, ListIdCountsRegisteredAccounts) {
  TParsedAccount* a = TParsedAccount::Create(u"f");
  TParsedAccount* b = TParsedAccount::Create(u"f");
  // Only the start is compared, as the rest of the ID is left open. Both accounts come from the
  // same file name, yet they are registered and numbered separately.
  EXPECT_EQ(a->ListID().rfind(u"A1-", 0), 0u);
  EXPECT_EQ(b->ListID().rfind(u"A2-", 0), 0u);
  EXPECT_EQ(a->FileName(), u"f");
}

TEST_F(RecordsTest, PassThroughsWithoutAccountAreEmpty) {
  auto t = TParsedTransaction::Create();
  EXPECT_EQ(t->GetAccount(), nullptr);
  EXPECT_EQ(t->GetAccountName(), u"");
  EXPECT_EQ(t->GetAccountID(), u"");
  EXPECT_EQ(t->GetAccountType(), 0);
  EXPECT_EQ(t->GetAccountBalance(), 0.0);
  EXPECT_EQ(t->GetParentAccountName(), u"");
  // Destroy refuses a transaction that no account owns. Freeing it here would make the unique_ptr
  // free it a second time.
  EXPECT_FALSE(TParsedTransaction::Destroy(t.get()));  // belongs to its unique_ptr
}

TEST_F(RecordsTest, PassThroughsReadAccountAndParent) {
  TParsedAccount* a = TParsedAccount::Create(u"stmt.qif");
  a->SetAccountName(u"Checking");
  a->SetAccountID(u"1");
  a->SetSubAccountID(u"2");
  a->SetCurrency(u"EUR");
  a->SetBalance(7);
  TParsedAccount* p = a->AssignParentAccount(u"Parent", u"parent.qif");
  // The name set here, not the label passed above, is what the transaction reports for its parent.
  p->SetAccountName(u"P");
  p->SetAccountRawType(u"Bank");
  // The account takes over the unique_ptr and returns the raw pointer that the test goes on using.
  TParsedTransaction* t = a->AddTransaction(TParsedTransaction::Create());
  EXPECT_EQ(t->GetAccountName(), u"Checking");
  EXPECT_EQ(t->GetAccountID(), u"1-2");
  EXPECT_EQ(t->GetCurrency(), u"EUR");
  EXPECT_EQ(t->GetFileName(), u"stmt.qif");
  EXPECT_EQ(t->GetAccountBalance(), 7.0);
  EXPECT_EQ(t->GetParentAccountName(), u"P");
  EXPECT_EQ(t->GetParentAccountType(), u"Bank");
}

TEST_F(RecordsTest, SwitchAndAssignAccount) {
  TParsedAccount* a = TParsedAccount::Create(u"f");
  TParsedAccount* b = TParsedAccount::Create(u"f");
  b->SetAccountName(u"Savings");
  TParsedTransaction* t = TParsedTransaction::Create(*a);
  EXPECT_EQ(t->SwitchAccount(b), b);
  EXPECT_TRUE(t->isTouched());
  EXPECT_EQ(t->Account(), b);
  EXPECT_FALSE(a->HasTransactions());
  EXPECT_TRUE(b->ListsTransaction(t));
  // The account is found by its name among the registered ones, even though the file name differs.
  // The unnamed account answers to "Default" in the next line.
  EXPECT_EQ(t->AssignAccount(u"Savings", u"x"), b);
  EXPECT_EQ(t->AssignAccount(u"Default", u"x"), a);
  EXPECT_TRUE(a->ListsTransaction(t));
  // A null target is refused: the result is null and the transaction stays where it was.
  EXPECT_EQ(t->SwitchAccount(nullptr), nullptr);
  EXPECT_EQ(t->Account(), a);
}

TEST_F(RecordsTest, SplitParts) {
  TParsedAccount* a = TParsedAccount::Create(u"f");
  TParsedTransaction* parent = TParsedTransaction::Create(*a);
  parent->SetAmount(-30);
  // Without parts, the split amount is the whole amount. Once a part is added, the parent's own
  // split amount reads 0.
  EXPECT_EQ(parent->GetSplitAmount(), -30.0);
  // A null part is refused with -1. Otherwise the result is the position of the new part.
  EXPECT_EQ(parent->AddSplitTransaction(nullptr), -1);
  TParsedTransaction* part = TParsedTransaction::Create(*a);
  part->SetSplitAmount(-10);
  part->SetRawCategory(u"Food");
  EXPECT_EQ(parent->AddSplitTransaction(part), 0);
  EXPECT_TRUE(parent->SplitParent());
  EXPECT_TRUE(part->SplitPart());
  EXPECT_EQ(parent->GetSplitAmount(), 0.0);
  EXPECT_EQ(parent->GetSplitAmounts(0), -10.0);
  // Positions outside the list give 0 or an empty text rather than an error.
  EXPECT_EQ(parent->GetSplitAmounts(1), 0.0);
  EXPECT_EQ(parent->GetSplitCategory(0), u"Food");
  EXPECT_EQ(parent->GetSplitCategory(-1), u"");
}

struct EnhanceCase {
  const char16_t* payee;
  const char16_t* memo;
  const char16_t* newPayee;
  const char16_t* newMemo;
};

TEST_F(RecordsTest, EnhanceMemo) {
  // A payee that is only a bank phrase is replaced by the memo. If it also carries a number, its
  // text is added to the memo so the number is not lost. With an empty memo such a payee ends up
  // empty. A phrase in the memo instead gets the payee put in front of it. Runs of blanks shrink
  // to one in both fields.
  for (const EnhanceCase& c : {
           EnhanceCase{u"POS PURCHASE", u"ACME STORE 12", u"ACME STORE 12", u"ACME STORE 12"},
           EnhanceCase{u"POS PURCHASE 1234", u"ACME STORE 12", u"ACME STORE 12",
                       u"ACME STORE 12 POS PURCHASE 1234"},
           EnhanceCase{u"Bill Payment", u"", u"", u""},
           EnhanceCase{u"ACME", u"DEBIT PURCHASE 5", u"ACME", u"ACME DEBIT PURCHASE 5"},
           EnhanceCase{u"ACME  STORE", u"two   blanks", u"ACME STORE", u"two blanks"},
       }) {
    auto t = TParsedTransaction::Create();
    t->SetPayee(c.payee);
    t->SetMemo(c.memo);
    t->EnhanceMemo();
    EXPECT_EQ(t->Payee(), c.newPayee) << U8(c.payee);
    EXPECT_EQ(t->Memo(), c.newMemo) << U8(c.payee);
  }
}

TEST_F(RecordsTest, NeedReverse) {
  auto t = TParsedTransaction::Create();
  t->SetPayee(u"Starbucks #12");
  t->SetAmount(4.5);
  // The result is a hint about the sign of a statement's amounts: 1 when this payee's sign looks
  // reversed, -1 when it looks right, and 0 when nothing can be said, as with the large amount
  // below.
  EXPECT_EQ(t->NeedReverse(), 1);
  t->SetAmount(-4.5);
  EXPECT_EQ(t->NeedReverse(), -1);
  t->SetAmount(-450);
  EXPECT_EQ(t->NeedReverse(), 0);
  t->SetPayee(u"Payment - Thank you");
  EXPECT_EQ(t->NeedReverse(), 0);
  // The amount is still -450, so the missing dash alone changes the answer from 0 to 1.
  t->SetPayee(u"Payment Thank you");
  EXPECT_EQ(t->NeedReverse(), 1);
}

TEST_F(RecordsTest, SecurityRegistryById) {
  EXPECT_FALSE(SecuritiesExist());
  auto t = TParsedTransaction::Create();
  t->SetSecurityID(u"123456789");
  t->SetSecurityType(u"CUSIP");
  t->PopulateSecurityById();  // no registry yet: nothing happens
  EXPECT_FALSE(SecuritiesExist());
  // With four texts the order is ID, type, name, ticker. The form with three takes name, ticker,
  // type.
  RegisterSecurityLookup(u"123456789", u"cusip", u"Acme Corp", u"ACME");
  ASSERT_TRUE(SecuritiesExist());
  // The key joins the type in upper case with the ID, so "cusip" and "CUSIP" lead to the same
  // entry and registering again does not add a second one.
  EXPECT_EQ(Securities().Key(0), u"CUSIP:123456789");
  // The identifier is kept, so a security list written from it can be matched when read back.
  EXPECT_EQ(Securities().Security(0)->ID, u"123456789");
  t->PopulateSecurityById();
  EXPECT_EQ(t->SecurityName(), u"Acme Corp");
  EXPECT_EQ(t->Ticker(), u"ACME");
  // Registering again replaces name and ticker, empty values included.
  RegisterSecurityLookup(u"123456789", u"CUSIP", u"Acme", u"");
  EXPECT_EQ(Securities().Count(), 1);
  EXPECT_EQ(Securities().Security(0)->Ticker, u"");
  // An empty type is stored as INTERNAL, both in the key and in the entry.
  RegisterSecurityLookup(u"X1", u"", u"Other", u"OT");
  EXPECT_EQ(Securities().Key(1), u"INTERNAL:X1");
  EXPECT_EQ(Securities().Security(1)->TypeID, u"INTERNAL");
  EXPECT_EQ(Securities().Security(1)->ID, u"X1");
  // Look-up ignores case beyond ASCII too.
  RegisterSecurityLookup(u"Soci\u00E9t\u00E9", u"", u"Fund", u"");
  EXPECT_EQ(Securities().IndexOf(u"internal:SOCI\u00C9T\u00C9"), 2);
  EXPECT_EQ(Securities().IndexOf(u"INTERNAL:X2"), -1);
}

TEST_F(RecordsTest, SecurityRegistryByName) {
  RegisterSecurityLookup(u" Acme Corp ", u"ACME", u"Stock");
  // The name was trimmed on registration and is found whatever its case. Its ID is its position
  // counted from 1.
  TSecurity* s = Securities().Find(u"acme corp");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ID, u"1");
  EXPECT_EQ(s->TypeID, u"Stock");

  auto t = TParsedTransaction::Create();
  t->SetSecurityName(u"acme corp");
  t->PopulateSecurityByName();
  EXPECT_EQ(t->SecurityID(), u"1");
  EXPECT_EQ(t->SecurityType(), u"Stock");
  EXPECT_EQ(t->Ticker(), u"ACME");
  // An empty name clears the ID and type found before, so the transaction does not keep those of
  // another security.
  t->SetSecurityName(u"");
  t->PopulateSecurityByName();
  EXPECT_EQ(t->SecurityID(), u"");
  EXPECT_EQ(t->SecurityType(), u"");

  auto u = TParsedTransaction::Create();
  u->SetSecurityName(u"Beta Fund");
  u->RegisterSecurityByName();
  // The name was unknown, so a second entry was added and its position became the ID.
  EXPECT_EQ(u->SecurityID(), u"2");
  EXPECT_EQ(u->SecurityType(), u"INTERNAL");
  auto v = TParsedTransaction::Create();
  v->SetSecurityName(u"BETA FUND");
  v->SetTicker(u"BF");
  v->RegisterSecurityByName();  // the transaction's ticker replaces the entry's
  EXPECT_EQ(Securities().Find(u"BETA FUND")->Ticker, u"BF");
  u->RegisterSecurityByName();  // and a transaction without one takes it
  EXPECT_EQ(u->Ticker(), u"BF");
}

TEST(CategoryTest, Defaults) {
  TParsedCategory c;
  EXPECT_EQ(c.CategoryType(), u"E");
  EXPECT_FALSE(c.Tax());
  EXPECT_EQ(c.Budget(), 0.0);
}

}  // namespace
