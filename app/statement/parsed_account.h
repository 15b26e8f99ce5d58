#pragma once
// The account a statement belongs to, with the transactions it lists, and the process-wide
// account registry that keeps every account alive until it is destroyed or the program ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/statement/statement_types.h"

class TParsedAccount {
 public:
  using TNotifyProc = std::function<void(TParsedAccount* Sender)>;
  using TTransactionList = std::vector<std::unique_ptr<TParsedTransaction>>;

  ~TParsedAccount();
  TParsedAccount(const TParsedAccount&) = delete;
  TParsedAccount& operator=(const TParsedAccount&) = delete;

  // A new registered account; the registry owns it.
  static TParsedAccount* Create(std::u16string_view AFileName);
  // Unregisters and frees A: its listed transactions go first (the last first), then the
  // notification procedures are called with A. Null is ignored.
  static void Destroy(TParsedAccount* A);

  // Adopts T (not yet listed anywhere), sets its Account, widens the date range; returns T.
  TParsedTransaction* AddTransaction(std::unique_ptr<TParsedTransaction> T);
  // Takes T out of the list (T's Account is left as it is) and hands it back; recomputes the date
  // range while transactions remain. Null when T is not listed.
  std::unique_ptr<TParsedTransaction> RemoveTransaction(TParsedTransaction* T);
  bool ListsTransaction(const TParsedTransaction* T) const;
  const TTransactionList& Transactions() const { return FTransactions; }
  int TransactionCount() const { return static_cast<int>(FTransactions.size()); }
  TParsedTransaction* Transaction(int i) const { return FTransactions[static_cast<std::size_t>(i)].get(); }
  bool HasTransactions() const { return !FTransactions.empty(); }

  void UpdateMinMaxDateForTransaction(const TParsedTransaction* T);
  void RefreshMinMaxDate();
  TDate GetMinDate() const { return MinDate(); }
  TDate GetMaxDate() const { return MaxDate(); }
  TDate MinDate() const;
  TDate MaxDate() const;

  // Running balances: the ledger balance lands on the transaction where the walk starts.
  void ApplyBalance(bool FromBeginning, bool Backwards);
  void PopulateSecurities();

  static std::uint8_t GetAccountType(std::u16string_view s);
  static std::u16string GetAccountLabel(std::u16string_view AName, std::u16string_view AId,
                                        std::u16string_view ARawType);
  std::u16string GetAccountID() const;
  std::u16string AccountLabel() const;
  std::u16string FinalAccountType() const;
  std::u16string QBJAccountName() const;
  TParsedAccount* AssignParentAccount(std::u16string_view anAccountLabel, std::u16string_view AFileName);
  void AddViewNotify(TNotifyProc NotifyProc);

  // Plain properties.
  const std::u16string& AccountName() const { return FAccountName; }
  void SetAccountName(std::u16string_view v) { FAccountName = v; }
  const std::u16string& BankID() const { return FBankID; }
  void SetBankID(std::u16string_view v) { FBankID = v; }
  const std::u16string& BranchID() const { return FBranchID; }
  void SetBranchID(std::u16string_view v) { FBranchID = v; }
  const std::u16string& AccountID() const { return FAccountID; }
  void SetAccountID(std::u16string_view v) { FAccountID = v; }
  const std::u16string& SubAccountID() const { return FSubAccountID; }
  void SetSubAccountID(std::u16string_view v) { FSubAccountID = v; }
  const std::u16string& AccountRawType() const { return FAccountRawType; }
  void SetAccountRawType(std::u16string_view v) { FAccountRawType = v; }
  std::uint8_t AccountType() const { return FAccountType; }
  void SetAccountType(std::uint8_t v) { FAccountType = v; }
  const std::u16string& Currency() const { return FCurrency; }
  void SetCurrency(std::u16string_view v) { FCurrency = v; }
  const std::u16string& RawBalance() const { return FRawBalance; }
  void SetRawBalance(std::u16string_view v) { FRawBalance = v; }
  double Balance() const { return FBalance; }
  void SetBalance(double v) { FBalance = v; }
  const std::u16string& FileName() const { return FFileName; }
  void SetFileName(std::u16string_view v) { FFileName = v; }
  const std::u16string& IntuBID() const { return FIntuBID; }
  void SetIntuBID(std::u16string_view v) { FIntuBID = v; }
  const std::u16string& FinancialOrganization() const { return FFinancialOrganization; }
  void SetFinancialOrganization(std::u16string_view v) { FFinancialOrganization = v; }
  const std::u16string& FinancialOrganizationID() const { return FFinancialOrganizationID; }
  void SetFinancialOrganizationID(std::u16string_view v) { FFinancialOrganizationID = v; }
  const std::u16string& TargetAccountName() const { return FTargetAccountName; }
  void SetTargetAccountName(std::u16string_view v) { FTargetAccountName = v; }
  const std::u16string& TargetAccountID() const { return FTargetAccountID; }
  void SetTargetAccountID(std::u16string_view v) { FTargetAccountID = v; }
  const std::u16string& TargetAccountRawType() const { return FTargetAccountRawType; }
  void SetTargetAccountRawType(std::u16string_view v) { FTargetAccountRawType = v; }
  const std::u16string& ListID() const { return FListID; }
  TParsedAccount* ParentAccount() const { return FParentAccount; }

 private:
  struct Key {
    explicit Key() = default;
  };

 public:
  // Only Create makes accounts (the key type is private), so every account is registered.
  TParsedAccount(Key, std::u16string_view AFileName);

 private:
  // The range is recomputed lazily after removals, so freeing a whole list stays linear.
  mutable TDate FMinDate = 0;
  mutable TDate FMaxDate = 0;
  mutable bool FMinMaxStale = false;
  std::u16string FAccountName;
  std::u16string FBankID;
  std::u16string FBranchID;
  std::u16string FAccountID;
  std::u16string FSubAccountID;
  std::u16string FAccountRawType;
  std::uint8_t FAccountType = 0;
  std::u16string FCurrency;
  std::u16string FRawBalance;
  double FBalance = 0;
  TTransactionList FTransactions;
  std::u16string FFileName;
  std::u16string FIntuBID;
  std::u16string FFinancialOrganization;
  std::u16string FFinancialOrganizationID;
  std::u16string FTargetAccountName;
  std::u16string FTargetAccountID;
  std::u16string FTargetAccountRawType;
  std::vector<TNotifyProc> FNotifiers;
  std::u16string FListID;
  TParsedAccount* FParentAccount = nullptr;
};

// The account registry, in creation order.
int RegisteredAccountCount();
TParsedAccount* RegisteredAccount(int i);
// Finds the first registered account whose AccountLabel equals the label; null when none.
TParsedAccount* FindAccountByLabel(std::u16string_view anAccountLabel);
// Program shutdown: destroys every registered account, the last first.
void FreeRegisteredAccounts();

// The default account label.
inline constexpr char16_t kDefaultAccountLabel[] = u"Default";
