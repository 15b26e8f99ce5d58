/*
 * Holds the process-wide list of owned accounts and the logic of a single account: its
 * transactions, date range, running balances, label and type. Create appends to the registry,
 * while Destroy and FreeRegisteredAccounts take entries out, so the raw pointers handed out
 * elsewhere are valid only until then. Transactions enter through AddTransaction, which sets their
 * back pointer and widens the date range. Removal merely marks the range stale, and the next
 * MinDate or MaxDate recomputes it. ApplyBalance writes into the listed transactions, so the list
 * must be filled first.
 */
#include "app/statement/parsed_account.h"

#include <algorithm>

#include "app/statement/parsed_transaction.h"
#include "app/statement/security.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/ustring.h"

namespace {

// The vector may move its elements when it grows, but the accounts are held by pointer, so their
// addresses stay the same.
std::vector<std::unique_ptr<TParsedAccount>>& Registry() {
  static std::vector<std::unique_ptr<TParsedAccount>> accounts;
  return accounts;
}

// The search is case-sensitive: the caller upper-cases s first and passes the parts in upper case.
bool ContainsAny(const std::u16string& s, std::initializer_list<std::u16string_view> parts) {
  for (auto p : parts)
    if (s.find(p) != std::u16string::npos) return true;
  return false;
}

}  // namespace

int RegisteredAccountCount() { return static_cast<int>(Registry().size()); }

TParsedAccount* RegisteredAccount(int i) {
  auto& r = Registry();
  if (i < 0 || i >= static_cast<int>(r.size())) return nullptr;
  return r[static_cast<std::size_t>(i)].get();
}

TParsedAccount* FindAccountByLabel(std::u16string_view anAccountLabel) {
  for (auto& a : Registry())
    if (a->AccountLabel() == anAccountLabel) return a.get();
  return nullptr;
}

void FreeRegisteredAccounts() {
  auto& r = Registry();
  while (!r.empty()) {
    // The account leaves the registry before its destructor runs, so a notifier that searches the
    // registry cannot find an account that is half destroyed.
    std::unique_ptr<TParsedAccount> last = std::move(r.back());
    r.pop_back();
    last.reset();
  }
}

TParsedAccount::TParsedAccount(Key, std::u16string_view AFileName) : FFileName(AFileName) {}

TParsedAccount* TParsedAccount::Create(std::u16string_view AFileName) {
  auto& r = Registry();
  r.push_back(std::make_unique<TParsedAccount>(Key(), AFileName));
  TParsedAccount* a = r.back().get();
  // With two accounts already registered, the ID is "A3-" and the tick count. The number can come
  // up again after a Destroy, so the tick count is what tells such IDs apart.
  a->FListID = u"A" + rtl::IntToStr(static_cast<std::int64_t>(r.size())) + u"-" +
               rtl::IntToStr(static_cast<std::int64_t>(rtl::TickCount64()));
  return a;
}

void TParsedAccount::Destroy(TParsedAccount* A) {
  if (!A) return;
  auto& r = Registry();
  // From the back: the account dropped is nearly always the newest one.
  auto rit = std::find_if(r.rbegin(), r.rend(), [A](const auto& p) { return p.get() == A; });
  if (rit == r.rend()) return;
  // base() points one past the element found, so stepping back gives the forward iterator that
  // erase needs.
  auto it = std::prev(rit.base());
  std::unique_ptr<TParsedAccount> owned = std::move(*it);
  r.erase(it);
  owned.reset();
}

TParsedAccount::~TParsedAccount() {
  // Each transaction leaves the list as it goes, so notifiers and other accounts never see a
  // transaction that is already freed.
  while (!FTransactions.empty()) {
    std::unique_ptr<TParsedTransaction> t = std::move(FTransactions.back());
    FTransactions.pop_back();
    t->FAccount = nullptr;
    t.reset();
  }
  // Members outlive the destructor body, so the fields can still be read here, but the list is
  // already empty and a notifier must not keep the pointer.
  for (auto& notify : FNotifiers)
    if (notify) notify(this);
}

TParsedTransaction* TParsedAccount::AddTransaction(std::unique_ptr<TParsedTransaction> T) {
  if (!T) return nullptr;
  TParsedTransaction* t = T.get();
  FTransactions.push_back(std::move(T));
  t->FAccount = this;
  // An undated transaction changes nothing here; SetDate reports again through the account pointer
  // set above.
  UpdateMinMaxDateForTransaction(t);
  return t;
}

std::unique_ptr<TParsedTransaction> TParsedAccount::RemoveTransaction(TParsedTransaction* T) {
  // Searched from the end: lists are freed last-first, which makes each removal O(1).
  auto rit =
      std::find_if(FTransactions.rbegin(), FTransactions.rend(), [T](const auto& p) { return p.get() == T; });
  if (rit == FTransactions.rend()) return nullptr;
  auto it = std::prev(rit.base());
  std::unique_ptr<TParsedTransaction> owned = std::move(*it);
  FTransactions.erase(it);
  // When the last transaction goes, no recomputation is requested, and a range that was up to date
  // keeps its dates.
  if (!FTransactions.empty()) FMinMaxStale = true;
  return owned;
}

TDate TParsedAccount::MinDate() const {
  if (FMinMaxStale) const_cast<TParsedAccount*>(this)->RefreshMinMaxDate();
  return FMinDate;
}

TDate TParsedAccount::MaxDate() const {
  if (FMinMaxStale) const_cast<TParsedAccount*>(this)->RefreshMinMaxDate();
  return FMaxDate;
}

bool TParsedAccount::ListsTransaction(const TParsedTransaction* T) const {
  return std::any_of(FTransactions.begin(), FTransactions.end(), [T](const auto& p) { return p.get() == T; });
}

void TParsedAccount::UpdateMinMaxDateForTransaction(const TParsedTransaction* T) {
  // An undated transaction (0) says nothing about the range; letting it in would reset MinDate.
  if (!T || T->Date() == 0) return;
  if (FMinMaxStale) return;  // the pending recomputation covers T as well
  const TDate d = T->Date();
  // 0 stands for no date yet, and without the second test it would stay below every positive date:
  // a first date of 45000 is not less than 0, yet must be taken.
  if (d < FMinDate || FMinDate == 0) FMinDate = d;
  if (d > FMaxDate) FMaxDate = d;
}

void TParsedAccount::RefreshMinMaxDate() {
  // The flag is cleared first because UpdateMinMaxDateForTransaction returns early while it is
  // set, which would leave the range at 0.
  FMinMaxStale = false;
  FMinDate = 0;
  FMaxDate = 0;
  for (auto& t : FTransactions) UpdateMinMaxDateForTransaction(t.get());
}

// Each transaction gets the value before its own amount is applied to it. With balance 100 and a
// list of 10 in, then 4 out: (true, false) gives 100 and 110, while (false, false) starts at the
// end and gives the second 100 and the first 104.
void TParsedAccount::ApplyBalance(bool FromBeginning, bool Backwards) {
  double parsed = 0;
  // Text that does not parse leaves FBalance as it was, and the walk starts from that.
  if (rtl::TryStrToFloat(FRawBalance, parsed)) FBalance = parsed;
  double value = FBalance;
  // Walking from the first with Backwards, or from the last without, undoes each transaction.
  const bool undo = FromBeginning == Backwards;
  const int n = TransactionCount();
  for (int k = 0; k < n; ++k) {
    TParsedTransaction* t = Transaction(FromBeginning ? k : n - 1 - k);
    t->SetBalance(value);
    if (undo)
      value = value - t->AmountIn() + t->AmountOut();
    else
      value = value + t->AmountIn() - t->AmountOut();
  }
}

void TParsedAccount::PopulateSecurities() {
  if (!SecuritiesExist()) return;
  for (auto& t : FTransactions) t->PopulateSecurityById();
}

// The first group that matches wins, so the order matters: "Savings Bank" becomes atBank because
// BANK is tested before SAVING.
std::uint8_t TParsedAccount::GetAccountType(std::u16string_view s) {
  const std::u16string u = rtl::UpperCase(s);
  if (ContainsAny(u, {u"DEBIT", u"BANK", u"CREDITUNION", u"CHECKING", u"CHEQUING"})) return atBank;
  if (ContainsAny(u, {u"CASH"})) return atCash;
  if (ContainsAny(u, {u"CREDITLINE"})) return atCreditLine;
  if (ContainsAny(u, {u"SAVING"})) return atSavings;
  if (ContainsAny(u, {u"INVESTMENT", u"INVST"})) return atInvestment;
  if (ContainsAny(u, {u"VISA", u"MASTER", u"AMERICAN EXPRESS", u"CREDITCARD", u"CREDIT CARD", u"CCARD"}))
    return atCreditCard;
  return atUnknown;
}

std::u16string TParsedAccount::GetAccountLabel(std::u16string_view AName, std::u16string_view AId,
                                               std::u16string_view ARawType) {
  if (!AName.empty() && !AId.empty()) return std::u16string(AName) + u":" + std::u16string(AId);
  if (!AId.empty()) return std::u16string(AId);
  if (!AName.empty()) return std::u16string(AName);
  if (!ARawType.empty()) return std::u16string(ARawType);
  return kDefaultAccountLabel;
}

// ID "12" with sub-account "7" gives "12-7"; a sub-account equal to the ID is not repeated.
std::u16string TParsedAccount::GetAccountID() const {
  if (FAccountID.empty()) return FSubAccountID;
  if (!FSubAccountID.empty() && FSubAccountID != FAccountID) return FAccountID + u"-" + FSubAccountID;
  return FAccountID;
}

std::u16string TParsedAccount::AccountLabel() const {
  std::u16string label = GetAccountLabel(FAccountName, FAccountID, FAccountRawType);
  if (label.empty() && FAccountType == 0) label = kDefaultAccountLabel;
  return label;
}

std::u16string TParsedAccount::FinalAccountType() const {
  return FTargetAccountRawType.empty() ? FAccountRawType : FTargetAccountRawType;
}

std::u16string TParsedAccount::QBJAccountName() const {
  std::u16string r;
  if (!FAccountName.empty() && !FAccountID.empty())
    r = FAccountName + u"#" + FAccountID;
  else
    r = FAccountName.empty() ? FAccountID : FAccountName;
  return rtl::UpperCase(r);
}

// A parent created here has no name or ID yet, so it answers to kDefaultAccountLabel until the
// caller sets them.
TParsedAccount* TParsedAccount::AssignParentAccount(std::u16string_view anAccountLabel,
                                                    std::u16string_view AFileName) {
  TParsedAccount* A = FindAccountByLabel(anAccountLabel);
  if (!A) A = Create(AFileName);
  FParentAccount = A;
  return A;
}

void TParsedAccount::AddViewNotify(TNotifyProc NotifyProc) { FNotifiers.push_back(std::move(NotifyProc)); }
