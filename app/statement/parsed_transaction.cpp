/*
 * Implements one statement transaction: how its fields are stored, how it moves between accounts,
 * and the values derived from it. Some fields sit in the object itself, while others live in the
 * FExtra and FNumbers blocks, which are allocated when first needed. An account owns the
 * transactions it lists, so Destroy and SwitchAccount go through its RemoveTransaction; split
 * links are plain pointers that own nothing. EnhanceMemo and the security methods rewrite some
 * fields from others, so they must run after the fields they read are filled.
 */
#include "app/statement/parsed_transaction.h"

#include <cmath>

#include "app/statement/match_helper.h"
#include "app/statement/parsed_account.h"
#include "app/statement/security.h"
#include "app/statement/text_case.h"
#include "platform/rtl/fixed_size_pool.h"
#include "platform/rtl/ustring.h"

namespace {

// Payees that only say how the card was used; the memo then names the merchant.
constexpr char16_t kGenericDescriptions[] =
    u"\"DEBIT PURCHASE\",\"DEBIT CARD PURCHASE\",\"Mobile Purchase Sign Based\",\"DEBIT PIN PURCHASE\","
    u"\"POS PURCHASE\",\"BILL PAYMENT\",\"ACH ELECTRONIC CREDIT\",\"OTHER DECREASE\","
    u"\"INCOMING WIRE TRANSFER\"";
constexpr char16_t kSmallSpendKeywords[] = u"\"STARBUCKS\",\"DONALDS\",\"SHELL\",\"EXXO\"";
constexpr char16_t kPaymentThanks[] = u"\"PAYMENTTHANK\"";

// One pass is not enough for long runs: four blanks become two, and only the next pass makes them
// one.
std::u16string SqueezeBlanks(std::u16string s) {
  while (s.find(u"  ") != std::u16string::npos) s = stmt::ReplaceAll(s, u"  ", u" ");
  return s;
}

// " Acme Fund" and "ACME FUND" give the same key, so a security is found whatever the letter case
// or outer blanks of its name.
std::u16string NameKey(std::u16string_view name) { return rtl::Trim(stmt::UpperCaseText(name)); }

}  // namespace

// Memory taken here must go back through the matching operator delete. Both are class members, so
// make_unique and the default deleter of unique_ptr pick them by themselves.
void* TParsedTransaction::operator new(std::size_t size) { return rtl::PooledNew<TParsedTransaction>(size); }
void TParsedTransaction::operator delete(void* p, std::size_t size) noexcept {
  rtl::PooledDelete<TParsedTransaction>(p, size);
}

TParsedTransaction::TParsedTransaction() = default;
TParsedTransaction::~TParsedTransaction() = default;

std::unique_ptr<TParsedTransaction> TParsedTransaction::Create() {
  return std::make_unique<TParsedTransaction>();
}

TParsedTransaction* TParsedTransaction::Create(TParsedAccount& anAccount) {
  return anAccount.AddTransaction(std::make_unique<TParsedTransaction>());
}

// AFileName matters only when no account has the label; an account that is found keeps its own
// file name.
TParsedTransaction* TParsedTransaction::Create(std::u16string_view anAccountLabel,
                                               std::u16string_view AFileName) {
  TParsedAccount* A = FindAccountByLabel(anAccountLabel);
  if (!A) A = TParsedAccount::Create(AFileName);
  TParsedTransaction* T = A->AddTransaction(std::make_unique<TParsedTransaction>());
  T->SetTouched();
  return T;
}

// False means that nothing was freed: T is null, has no account, or its account does not list it.
// After true, T must not be used again.
bool TParsedTransaction::Destroy(TParsedTransaction* T) {
  if (!T || !T->FAccount) return false;
  std::unique_ptr<TParsedTransaction> owned = T->FAccount->RemoveTransaction(T);
  return owned != nullptr;  // freed here
}

// For a transaction the caller holds itself: it is freed on return and the account is left alone.
// A listed one is owned by its account and must first be taken out with RemoveTransaction.
void TParsedTransaction::DestroyButKeepAccount(std::unique_ptr<TParsedTransaction> T) {
  if (T) T->FAccount = nullptr;
}

const std::u16string& TParsedTransaction::EmptyText() {
  static const std::u16string empty;
  return empty;
}

TParsedTransaction::TExtra& TParsedTransaction::Extra() {
  if (!FExtra) FExtra = std::make_unique<TExtra>();
  return *FExtra;
}

void TParsedTransaction::StoreNumber(double TNumbers::*field, double v) {
  // A missing block reads as zeros, so a zero allocates nothing on a fresh transaction. Once the
  // block exists the zero is written, or else an earlier value would survive: SetPrice(5) followed
  // by SetPrice(0) must read 0.
  if (!FNumbers && v != 0) FNumbers = std::make_unique<TNumbers>();
  if (FNumbers) FNumbers.get()->*field = v;
  FTouched = true;
}

void TParsedTransaction::StoreExtra(std::u16string TExtra::*field, std::u16string_view v) {
  // An empty text needs no block, but it is still written to an existing one so that it clears the
  // old text.
  if (FExtra || !v.empty()) Extra().*field = v;
  FTouched = true;
}

// --- setters ---
#define STORE_AND_TOUCH(field) \
  do {                         \
    field = v;                 \
    FTouched = true;           \
  } while (false)

void TParsedTransaction::SetRow(int v) { STORE_AND_TOUCH(FRow); }
void TParsedTransaction::SetId(int v) { STORE_AND_TOUCH(FId); }
void TParsedTransaction::SetRawDate(std::u16string_view v) { STORE_AND_TOUCH(FRawDate); }
void TParsedTransaction::SetDate(TDate v) {
  STORE_AND_TOUCH(FDate);
  // Only the first date is taken over: SetDate(45000) and then SetDate(45010) leave the initiated
  // date at 45000.
  if (FInitiatedDate == 0) FInitiatedDate = v;
  // FDate must already be stored, because the account reads it back through Date().
  if (FAccount) FAccount->UpdateMinMaxDateForTransaction(this);
}
void TParsedTransaction::SetSettleDate(TDate v) { StoreNumber(&TNumbers::SettleDate, v); }
void TParsedTransaction::SetTradeDate(TDate v) { StoreNumber(&TNumbers::TradeDate, v); }
void TParsedTransaction::SetInitiatedDate(TDate v) { STORE_AND_TOUCH(FInitiatedDate); }
void TParsedTransaction::SetTransactionType(int v) { STORE_AND_TOUCH(FTransactionType); }
// Leaves FAmountOut alone, so both sides can be non-zero; SetAmount is the one that resets both.
void TParsedTransaction::SetAmountIn(double v) {
  STORE_AND_TOUCH(FAmountIn);
  FHasAmount = true;
}
void TParsedTransaction::SetAmountOut(double v) {
  STORE_AND_TOUCH(FAmountOut);
  FHasAmount = true;
}
void TParsedTransaction::SetCategory(int v) { STORE_AND_TOUCH(FCategory); }
// An empty text also counts as having a category; SetHasCategory(false) afterwards takes that
// back.
void TParsedTransaction::SetRawCategory(std::u16string_view v) {
  STORE_AND_TOUCH(FRawCategory);
  FHasCategory = true;
}
void TParsedTransaction::SetRawClass(std::u16string_view v) { StoreExtra(&TExtra::RawClass, v); }
void TParsedTransaction::SetParentClass(std::u16string_view v) { StoreExtra(&TExtra::ParentClass, v); }
void TParsedTransaction::SetIIFType(std::u16string_view v) { StoreExtra(&TExtra::IIFType, v); }
void TParsedTransaction::SetRawTag(std::u16string_view v) { StoreExtra(&TExtra::RawTag, v); }
void TParsedTransaction::SetMemo(std::u16string_view v) {
  STORE_AND_TOUCH(FMemo);
  FHasMemo = true;
}
// A mapped payee set before this call is lost, so SetMappedPayee has to come after it.
void TParsedTransaction::SetPayee(std::u16string_view v) {
  STORE_AND_TOUCH(FPayee);
  // The mapped payee follows the payee until it is set on its own.
  if (FExtra) {
    FExtra->OwnMappedPayee = false;
    FExtra->MappedPayee.clear();
  }
}
void TParsedTransaction::SetNameType(std::u16string_view v) { StoreExtra(&TExtra::NameType, v); }
void TParsedTransaction::SetReference(std::u16string_view v) { STORE_AND_TOUCH(FReference); }
void TParsedTransaction::SetReference2(std::u16string_view v) { StoreExtra(&TExtra::Reference2, v); }
void TParsedTransaction::SetCheckNum(std::u16string_view v) { STORE_AND_TOUCH(FCheckNum); }
void TParsedTransaction::SetTransType(std::u16string_view v) { STORE_AND_TOUCH(FTransType); }
void TParsedTransaction::SetAlreadyAdded(int v) { STORE_AND_TOUCH(FAlreadyAdded); }
void TParsedTransaction::SetBalance(double v) { STORE_AND_TOUCH(FBalance); }
void TParsedTransaction::SetAddress(std::u16string_view v) { StoreExtra(&TExtra::Address, v); }
void TParsedTransaction::SetCleared(std::u16string_view v) { StoreExtra(&TExtra::Cleared, v); }
void TParsedTransaction::SetReimbursed(std::u16string_view v) { StoreExtra(&TExtra::Reimbursed, v); }
void TParsedTransaction::SetInvestmentAction(std::u16string_view v) {
  StoreExtra(&TExtra::InvestmentAction, v);
}
void TParsedTransaction::SetRawInvestmentAction(std::u16string_view v) {
  // Unlike the other setters, this one leaves FTouched as it is.
  if (FExtra || !v.empty()) Extra().RawInvestmentAction = v;
}
void TParsedTransaction::SetSecurityName(std::u16string_view v) { StoreExtra(&TExtra::SecurityName, v); }
void TParsedTransaction::SetSecurityID(std::u16string_view v) { StoreExtra(&TExtra::SecurityID, v); }
void TParsedTransaction::SetTicker(std::u16string_view v) { StoreExtra(&TExtra::Ticker, v); }
void TParsedTransaction::SetSecurityType(std::u16string_view v) { StoreExtra(&TExtra::SecurityType, v); }
void TParsedTransaction::SetPrice(double v) { StoreNumber(&TNumbers::Price, v); }
void TParsedTransaction::SetQuantity(double v) { StoreNumber(&TNumbers::Quantity, v); }
void TParsedTransaction::SetCommission(double v) { StoreNumber(&TNumbers::Commission, v); }
void TParsedTransaction::SetAmountTransferred(double v) { StoreNumber(&TNumbers::AmountTransferred, v); }
void TParsedTransaction::SetSplitPart(bool v) { STORE_AND_TOUCH(FSplitPart); }
void TParsedTransaction::SetSplitParent(bool v) { STORE_AND_TOUCH(FSplitParent); }
void TParsedTransaction::SetSplitAmount(double v) { STORE_AND_TOUCH(FSplitAmount); }
void TParsedTransaction::SetFees(double v) { StoreNumber(&TNumbers::Fees, v); }
void TParsedTransaction::SetMarkup(double v) { StoreNumber(&TNumbers::Markup, v); }
void TParsedTransaction::SetOptionSellType(std::u16string_view v) { StoreExtra(&TExtra::OptionSellType, v); }
void TParsedTransaction::SetOptionBuyType(std::u16string_view v) { StoreExtra(&TExtra::OptionBuyType, v); }
void TParsedTransaction::SetIsAdjustment(bool v) { STORE_AND_TOUCH(FIsAdjustment); }
void TParsedTransaction::SetEntry(std::u16string_view v) { StoreExtra(&TExtra::Entry, v); }
void TParsedTransaction::SetBillable(bool v) { STORE_AND_TOUCH(FBillable); }
void TParsedTransaction::SetHasCategory(bool v) { STORE_AND_TOUCH(FHasCategory); }
void TParsedTransaction::SetHasMemo(bool v) { STORE_AND_TOUCH(FHasMemo); }
void TParsedTransaction::SetHasAmount(bool v) { STORE_AND_TOUCH(FHasAmount); }
void TParsedTransaction::SetMappedPayee(std::u16string_view v) {
  // The block is allocated even for an empty text, because OwnMappedPayee must record that the
  // mapped payee was set on its own, empty or not.
  TExtra& e = Extra();
  e.MappedPayee = v;
  e.OwnMappedPayee = true;
  FTouched = true;
}
void TParsedTransaction::SetInvItem(std::u16string_view v) { StoreExtra(&TExtra::InvItem, v); }

#undef STORE_AND_TOUCH

// Splits a signed amount into two non-negative sides: -12.5 gives 0 in and 12.5 out. Zero leaves
// both sides at 0 but still counts as having an amount.
void TParsedTransaction::SetAmount(double v) {
  FAmountIn = 0;
  FAmountOut = 0;
  if (v > 0)
    FAmountIn = v;
  else if (v < 0)
    FAmountOut = -v;
  FHasAmount = true;
  FTouched = true;
}

// --- derived values ---
std::u16string TParsedTransaction::GetNotes() const {
  std::u16string notes(FMemo.View());
  // Added without a test; when either text is empty, the Trim below takes the blank away again.
  notes += u' ';
  notes += Reference2();
  return rtl::Trim(notes);
}

// Payee "Acme" and memo "lunch" give "Acme: lunch"; when one is empty the other stands alone,
// without the colon.
std::u16string TParsedTransaction::GetNotesWithoutCategory() const {
  if (!FPayee.empty() && !FMemo.empty()) {
    std::u16string notes(FPayee.View());
    notes += u": ";
    notes += FMemo.View();
    return notes;
  }
  return std::u16string(FPayee.empty() ? FMemo.View() : FPayee.View());
}

// The view shows the stored payee or memo, so it must not be kept across a call that sets either.
std::u16string_view TParsedTransaction::GetDescription() const { return FPayee.empty() ? FMemo : FPayee; }

const std::u16string& TParsedTransaction::GetClassTag() const {
  return RawClass().empty() ? RawTag() : RawClass();
}

double TParsedTransaction::GetPrice() const {
  if (!FNumbers) return 0;  // no price, no quantity
  const TNumbers& n = *FNumbers;
  // A stored price is returned without rounding; zero counts as not set and leads to the computed
  // price.
  if (n.Price != 0) return n.Price;
  const double amount = GetAmount();
  if (n.Quantity == 0 || amount == 0) return 0;
  // Magnitudes make the signs of amount and quantity irrelevant: amount -1009.95, commission 9.95
  // and quantity 3 give 1000 / 3, returned as 333.3333.
  const double unit = (std::fabs(amount) - std::fabs(n.Commission)) / std::fabs(n.Quantity);
  return std::nearbyint(unit * 10000) / 10000;  // default rounding mode: halves to even
}

// Creates the list on first use, which is why the const methods below test FSplit themselves
// instead of calling this.
std::vector<TParsedTransaction*>& TParsedTransaction::GetSplit() {
  if (!FSplit) {
    FSplit = std::make_unique<std::vector<TParsedTransaction*>>();
    FSplit->reserve(2);  // the usual split in two grows no further
  }
  return *FSplit;
}

// Lets a sum over a parent and its parts count the money once: 100 split into 60 and 40 gives 0
// for the parent and 60 and 40 for the parts. The parent test comes first, so a part that is split
// again also gives 0.
double TParsedTransaction::GetSplitAmount() const {
  if (FSplitParent) return 0;
  if (FSplitPart) return FSplitAmount;
  return GetAmount();
}

// Called on the parent, with part counted from 0. An index without a part gives 0, which looks the
// same as a part with a zero amount.
double TParsedTransaction::GetSplitAmounts(int part) const {
  if (!FSplit || part < 0 || part >= static_cast<int>(FSplit->size())) return 0;
  return (*FSplit)[static_cast<std::size_t>(part)]->GetSplitAmount();
}

std::u16string TParsedTransaction::GetSplitCategory(int part) const {
  if (!FSplit || part < 0 || part >= static_cast<int>(FSplit->size())) return {};
  return std::u16string((*FSplit)[static_cast<std::size_t>(part)]->RawCategory());
}

// Returns the index that GetSplitAmounts and GetSplitCategory take, or -1 for null. T is not
// owned, so it must stay alive as long as this split is read. Its split amount is not derived
// here: the caller sets it with SetSplitAmount, the field GetSplitAmount reads for a part.
int TParsedTransaction::AddSplitTransaction(TParsedTransaction* T) {
  if (!T) return -1;
  SetSplitParent(true);
  T->SetSplitPart(true);
  GetSplit().push_back(T);
  return static_cast<int>(FSplit->size()) - 1;
}

// --- account pass-throughs ---
std::u16string TParsedTransaction::GetAccountName() const { return FAccount ? FAccount->AccountName() : u""; }
// Like the pass-throughs below, this reads the account at the time of the call and gives empty
// text or 0 without one. RemoveTransaction leaves FAccount set, so a transaction taken out still
// answers from its old account.
std::u16string TParsedTransaction::GetAccountID() const { return FAccount ? FAccount->GetAccountID() : u""; }
std::u16string TParsedTransaction::GetAccountRawType() const {
  return FAccount ? FAccount->AccountRawType() : u"";
}
std::uint8_t TParsedTransaction::GetAccountType() const { return FAccount ? FAccount->AccountType() : 0; }
std::u16string TParsedTransaction::GetBankID() const { return FAccount ? FAccount->BankID() : u""; }
std::u16string TParsedTransaction::GetBranchID() const { return FAccount ? FAccount->BranchID() : u""; }
std::u16string TParsedTransaction::GetCurrency() const { return FAccount ? FAccount->Currency() : u""; }
std::u16string TParsedTransaction::GetFileName() const { return FAccount ? FAccount->FileName() : u""; }
std::u16string TParsedTransaction::GetIntuBID() const { return FAccount ? FAccount->IntuBID() : u""; }
std::u16string TParsedTransaction::GetFinancialOrganization() const {
  return FAccount ? FAccount->FinancialOrganization() : u"";
}
std::u16string TParsedTransaction::GetFinancialOrganizationID() const {
  return FAccount ? FAccount->FinancialOrganizationID() : u"";
}
double TParsedTransaction::GetAccountBalance() const { return FAccount ? FAccount->Balance() : 0; }
std::u16string TParsedTransaction::GetParentAccountName() const {
  return FAccount && FAccount->ParentAccount() ? FAccount->ParentAccount()->AccountName() : u"";
}
// Gives the parent's bare AccountID, whereas GetAccountID gives the form combined with the
// sub-account.
std::u16string TParsedTransaction::GetParentAccountID() const {
  return FAccount && FAccount->ParentAccount() ? FAccount->ParentAccount()->AccountID() : u"";
}
std::u16string TParsedTransaction::GetParentAccountType() const {
  return FAccount && FAccount->ParentAccount() ? FAccount->ParentAccount()->AccountRawType() : u"";
}

// Null changes nothing, and the current account only marks the transaction as touched. A
// transaction without an account is not moved either, because AddTransaction needs the owning
// pointer and only its holder can hand that over.
TParsedAccount* TParsedTransaction::SwitchAccount(TParsedAccount* A) {
  if (!A) return A;
  if (A != FAccount && FAccount) {
    // self keeps this object alive between the two lists; AddTransaction then points FAccount to
    // the new account.
    std::unique_ptr<TParsedTransaction> self = FAccount->RemoveTransaction(this);
    if (self) A->AddTransaction(std::move(self));
  }
  FTouched = true;
  return A;
}

TParsedAccount* TParsedTransaction::AssignAccount(std::u16string_view anAccountLabel,
                                                  std::u16string_view AFileName) {
  TParsedAccount* A = FindAccountByLabel(anAccountLabel);
  if (!A) A = TParsedAccount::Create(AFileName);
  SwitchAccount(A);
  FTouched = true;
  return A;
}

// At most one of the three rewrites runs, tried in this order, and then blanks are squeezed in
// both texts. Call it once per transaction: a memo that still matches the list in the third case
// would get the payee put in front again.
void TParsedTransaction::EnhanceMemo() {
  // Copies: the setters below replace the texts the views would show.
  const std::u16string payee(FPayee.View()), memo(FMemo.View());
  if (TMatchHelper::Match(payee, kGenericDescriptions, true, true, u"")) {
    SetPayee(memo);
  } else if (TMatchHelper::Match(payee, kGenericDescriptions, false, true, u"") && !memo.empty() &&
             memo != payee) {
    SetPayee(memo);
    // Uses the copies, since FPayee already holds the memo by now. When this case applies to payee
    // "POS PURCHASE 123" and memo "Corner Shop", the payee becomes "Corner Shop" and the memo
    // "Corner Shop POS PURCHASE 123".
    SetMemo(memo + u" " + payee);
  } else if (payee != memo && TMatchHelper::Match(memo, kGenericDescriptions, false, true, u"")) {
    SetMemo(payee + u" " + memo);
  }
  // Both are assigned again, with what assigning implies, also when there are no blanks to squeeze;
  // then without copying the text.
  if (FPayee.View().find(u"  ") != std::u16string_view::npos) {
    SetPayee(SqueezeBlanks(std::u16string(FPayee.View())));
  } else {
    // Repeats what SetPayee does besides storing the text, so a change to SetPayee's side effects
    // has to be made here too.
    FTouched = true;
    if (FExtra) {
      FExtra->OwnMappedPayee = false;
      FExtra->MappedPayee.clear();
    }
  }
  if (FMemo.View().find(u"  ") != std::u16string_view::npos) {
    SetMemo(SqueezeBlanks(std::u16string(FMemo.View())));
  } else {
    FTouched = true;
    // As in SetMemo, an empty memo also counts as present from here on.
    FHasMemo = true;
  }
}

// Judges whether the sign of the amount fits the text: 1 when it contradicts it, -1 when it
// agrees, 0 when nothing can be said. A small purchase should be money out, so with a keyword hit
// 4.50 gives 1 and -4.50 gives -1; amounts of 200 or more are not judged by these keywords.
int TParsedTransaction::NeedReverse() const {
  std::u16string both(FMemo.View());
  both += FPayee.View();
  const std::u16string k = stmt::UpperCaseText(both);
  const double amount = GetAmount();
  int result = 0;
  if (amount != 0 && std::fabs(amount) < 200 &&
      TMatchHelper::Match(k, kSmallSpendKeywords, false, false, u""))
    result = amount > 0 ? 1 : -1;
  // Here the expected sign is the opposite, and this test overrides the first: for a text that
  // hits both lists, -50 ends as 1 although the purchase test gave -1.
  if (TMatchHelper::Match(k, kPaymentThanks, false, false, u"")) {
    if (amount < 0)
      result = 1;
    else if (amount > 0)
      result = -1;
  }
  return result;
}

void TParsedTransaction::PopulateSecurityById() {
  if (!SecuritiesExist() || SecurityID().empty()) return;
  // The key here is type, colon, ID, unlike the name key of the two methods below, so an entry
  // stored only under its name is not found. Without a hit, the name and ticker stay as they are.
  if (TSecurity* s = Securities().Find(SecurityType() + u":" + SecurityID())) {
    SetSecurityName(s->Name);
    SetTicker(s->Ticker);
  }
}

void TParsedTransaction::PopulateSecurityByName() {
  if (!SecuritiesExist()) return;
  // A cleared name takes the ID and type with it, so they no longer refer to the former security;
  // the ticker stays.
  if (SecurityName().empty()) {
    SetSecurityID(u"");
    SetSecurityType(u"");
    return;
  }
  if (TSecurity* s = Securities().Find(NameKey(SecurityName()))) {
    SetSecurityID(s->ID);
    SetSecurityType(s->TypeID);
    SetTicker(s->Ticker);
  }
}

void TParsedTransaction::RegisterSecurityByName() {
  const std::u16string key = NameKey(SecurityName());
  if (key.empty()) return;
  TSecurityList& list = Securities();
  TSecurity* s = list.Find(key);
  if (!s) {
    auto fresh = std::make_unique<TSecurity>();
    // Count is read before the entry is added, so the first security registered in an empty list
    // gets ID "1".
    fresh->ID = rtl::IntToStr(list.Count() + 1);
    fresh->TypeID = u"INTERNAL";
    fresh->Name = SecurityName();
    if (!Ticker().empty()) fresh->Ticker = Ticker();
    s = list.Add(key, std::move(fresh));
  } else if (!Ticker().empty()) {
    // The ticker flows both ways: one on the transaction replaces the one in the shared entry, and
    // otherwise the entry's ticker is copied to the transaction. Later transactions with the same
    // name therefore see the latest ticker given.
    s->Ticker = Ticker();
  } else {
    SetTicker(s->Ticker);
  }
  // Whether the entry was found or just made, ID and type come from it, so transactions whose
  // names give the same key share them.
  SetSecurityID(s->ID);
  SetSecurityType(s->TypeID);
}
