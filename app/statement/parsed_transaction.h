#pragma once
// One statement line as a reader found it. Texts are kept as read; amounts are kept positive as
// money in and money out; the signed amount, notes, description and a missing price are derived.
//
// Ownership: a transaction listed by an account belongs to that account (destroying the account
// destroys it; Destroy() takes it out of the account and frees it). A transaction made by the
// argument-less Create() belongs to the std::unique_ptr it comes in until an account adopts it
// through TParsedAccount::AddTransaction.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/statement/statement_blocks.h"
#include "app/statement/statement_types.h"

class TParsedTransaction {
 public:
  TParsedTransaction();
  ~TParsedTransaction();
  TParsedTransaction(const TParsedTransaction&) = delete;
  TParsedTransaction& operator=(const TParsedTransaction&) = delete;
  // A large statement holds hundreds of thousands: records come from blocks, not one heap block each.
  // Out of line: whether the blocks are used depends on how the product code is built, not its callers.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  // Free-standing: owned by the returned pointer.
  static std::unique_ptr<TParsedTransaction> Create();
  // Listed by (and owned by) anAccount.
  static TParsedTransaction* Create(TParsedAccount& anAccount);
  // Owned by the account AssignAccount settles on.
  static TParsedTransaction* Create(std::u16string_view anAccountLabel, std::u16string_view AFileName);
  // Takes T out of the account that lists it and frees it; false (and nothing done) when no account
  // lists T, since it then belongs to a std::unique_ptr elsewhere.
  static bool Destroy(TParsedTransaction* T);
  // For a transaction its account no longer lists: forgets the account, then frees it.
  static void DestroyButKeepAccount(std::unique_ptr<TParsedTransaction> T);

  // --- stored properties (each setter stores the value and sets Touched) ---
  int Row() const { return FRow; }
  void SetRow(int v);
  int Id() const { return FId; }
  void SetId(int v);
  std::u16string_view RawDate() const { return FRawDate; }
  void SetRawDate(std::u16string_view v);
  TDate Date() const { return FDate; }
  void SetDate(TDate v);  // also InitiatedDate while it is 0; widens the account's date range
  TDate SettleDate() const { return FNumbers ? FNumbers->SettleDate : 0; }
  void SetSettleDate(TDate v);
  TDate TradeDate() const { return FNumbers ? FNumbers->TradeDate : 0; }
  void SetTradeDate(TDate v);
  TDate InitiatedDate() const { return FInitiatedDate; }
  void SetInitiatedDate(TDate v);
  int TransactionType() const { return FTransactionType; }
  void SetTransactionType(int v);
  double AmountIn() const { return FAmountIn; }
  void SetAmountIn(double v);  // sets HasAmount
  double AmountOut() const { return FAmountOut; }
  void SetAmountOut(double v);  // sets HasAmount
  int Category() const { return FCategory; }
  void SetCategory(int v);
  std::u16string_view RawCategory() const { return FRawCategory; }
  void SetRawCategory(std::u16string_view v);  // also RawJustCategory; sets HasCategory
  const std::u16string& RawClass() const { return FExtra ? FExtra->RawClass : EmptyText(); }
  void SetRawClass(std::u16string_view v);
  const std::u16string& ParentClass() const { return FExtra ? FExtra->ParentClass : EmptyText(); }
  void SetParentClass(std::u16string_view v);
  const std::u16string& IIFType() const { return FExtra ? FExtra->IIFType : EmptyText(); }
  void SetIIFType(std::u16string_view v);
  // Always the raw category: both are set together.
  std::u16string_view RawJustCategory() const { return FRawCategory; }
  const std::u16string& RawTag() const { return FExtra ? FExtra->RawTag : EmptyText(); }
  void SetRawTag(std::u16string_view v);
  std::u16string_view Memo() const { return FMemo; }
  void SetMemo(std::u16string_view v);  // sets HasMemo
  std::u16string_view Payee() const { return FPayee; }
  void SetPayee(std::u16string_view v);  // also MappedPayee
  const std::u16string& NameType() const { return FExtra ? FExtra->NameType : EmptyText(); }
  void SetNameType(std::u16string_view v);
  std::u16string_view Reference() const { return FReference; }
  void SetReference(std::u16string_view v);
  const std::u16string& Reference2() const { return FExtra ? FExtra->Reference2 : EmptyText(); }
  void SetReference2(std::u16string_view v);
  std::u16string_view CheckNum() const { return FCheckNum; }
  void SetCheckNum(std::u16string_view v);
  std::u16string_view TransType() const { return FTransType; }
  void SetTransType(std::u16string_view v);
  int AlreadyAdded() const { return FAlreadyAdded; }
  void SetAlreadyAdded(int v);
  TParsedAccount* Account() const { return FAccount; }
  double Balance() const { return FBalance; }
  void SetBalance(double v);
  const std::u16string& Address() const { return FExtra ? FExtra->Address : EmptyText(); }
  void SetAddress(std::u16string_view v);
  const std::u16string& Cleared() const { return FExtra ? FExtra->Cleared : EmptyText(); }
  void SetCleared(std::u16string_view v);
  const std::u16string& Reimbursed() const { return FExtra ? FExtra->Reimbursed : EmptyText(); }
  void SetReimbursed(std::u16string_view v);
  const std::u16string& InvestmentAction() const { return FExtra ? FExtra->InvestmentAction : EmptyText(); }
  void SetInvestmentAction(std::u16string_view v);
  const std::u16string& RawInvestmentAction() const {
    return FExtra ? FExtra->RawInvestmentAction : EmptyText();
  }
  void SetRawInvestmentAction(std::u16string_view v);  // the one setter that does not touch
  const std::u16string& SecurityName() const { return FExtra ? FExtra->SecurityName : EmptyText(); }
  void SetSecurityName(std::u16string_view v);
  const std::u16string& SecurityID() const { return FExtra ? FExtra->SecurityID : EmptyText(); }
  void SetSecurityID(std::u16string_view v);
  const std::u16string& Ticker() const { return FExtra ? FExtra->Ticker : EmptyText(); }
  void SetTicker(std::u16string_view v);
  const std::u16string& SecurityType() const { return FExtra ? FExtra->SecurityType : EmptyText(); }
  void SetSecurityType(std::u16string_view v);
  double Price() const { return GetPrice(); }
  void SetPrice(double v);
  double Quantity() const { return FNumbers ? FNumbers->Quantity : 0; }
  void SetQuantity(double v);
  double Commission() const { return FNumbers ? FNumbers->Commission : 0; }
  void SetCommission(double v);
  double AmountTransferred() const { return FNumbers ? FNumbers->AmountTransferred : 0; }
  void SetAmountTransferred(double v);
  bool isTouched() const { return FTouched; }
  bool GetTouched() const { return FTouched; }
  void SetTouched() { FTouched = true; }
  void SetNotTouched() { FTouched = false; }
  // Split parts; the list does not own them (they belong to their account).
  std::vector<TParsedTransaction*>& Split() { return GetSplit(); }
  std::vector<TParsedTransaction*>& GetSplit();
  bool SplitPart() const { return FSplitPart; }
  void SetSplitPart(bool v);
  bool SplitParent() const { return FSplitParent; }
  void SetSplitParent(bool v);
  double SplitAmount() const { return GetSplitAmount(); }
  void SetSplitAmount(double v);
  double Fees() const { return FNumbers ? FNumbers->Fees : 0; }
  void SetFees(double v);
  double Markup() const { return FNumbers ? FNumbers->Markup : 0; }
  void SetMarkup(double v);
  const std::u16string& OptionSellType() const { return FExtra ? FExtra->OptionSellType : EmptyText(); }
  void SetOptionSellType(std::u16string_view v);
  const std::u16string& OptionBuyType() const { return FExtra ? FExtra->OptionBuyType : EmptyText(); }
  void SetOptionBuyType(std::u16string_view v);
  bool IsAdjustment() const { return FIsAdjustment; }
  void SetIsAdjustment(bool v);
  const std::u16string& Entry() const { return FExtra ? FExtra->Entry : EmptyText(); }
  void SetEntry(std::u16string_view v);
  bool Billable() const { return FBillable; }
  void SetBillable(bool v);
  bool HasCategory() const { return FHasCategory; }
  void SetHasCategory(bool v);
  bool HasMemo() const { return FHasMemo; }
  void SetHasMemo(bool v);
  bool HasAmount() const { return FHasAmount; }
  void SetHasAmount(bool v);
  bool HasCategoryOrMemo() const { return FHasCategory || FHasMemo; }
  std::u16string_view MappedPayee() const {
    return FExtra && FExtra->OwnMappedPayee ? std::u16string_view(FExtra->MappedPayee) : FPayee.View();
  }
  void SetMappedPayee(std::u16string_view v);
  const std::u16string& InvItem() const { return FExtra ? FExtra->InvItem : EmptyText(); }
  void SetInvItem(std::u16string_view v);

  // --- derived values ---
  double Amount() const { return GetAmount(); }
  double GetAmount() const { return FAmountIn - FAmountOut; }
  // Splits a signed value into the two amounts (0 counts as money out); sets HasAmount.
  void SetAmount(double v);
  std::u16string GetNotes() const;
  std::u16string GetNotesWithoutCategory() const;
  std::u16string_view GetDescription() const;
  std::u16string_view GetDescriptionOriginal() const { return GetDescription(); }
  const std::u16string& GetClassTag() const;
  double GetPrice() const;
  double GetSplitAmount() const;
  double GetSplitAmounts(int part) const;
  std::u16string GetSplitCategory(int part) const;
  // Marks this a split parent and T a split part, appends T; the index, or -1 without T.
  int AddSplitTransaction(TParsedTransaction* T);

  // Pass-throughs to the account (empty, 0 or null without one).
  TParsedAccount* GetAccount() const { return FAccount; }
  std::u16string GetAccountName() const;
  std::u16string GetAccountID() const;
  std::u16string GetAccountRawType() const;
  std::uint8_t GetAccountType() const;
  std::u16string GetBankID() const;
  std::u16string GetBranchID() const;
  std::u16string GetCurrency() const;
  std::u16string GetFileName() const;
  std::u16string GetIntuBID() const;
  std::u16string GetFinancialOrganization() const;
  std::u16string GetFinancialOrganizationID() const;
  double GetAccountBalance() const;
  std::u16string GetParentAccountName() const;
  std::u16string GetParentAccountID() const;
  std::u16string GetParentAccountType() const;
  double GetBalance() const { return FBalance; }

  // Moves the transaction to A when A is given and lists it elsewhere; touches; returns A.
  // Only for a transaction some account lists (a free-standing one joins through AddTransaction).
  TParsedAccount* SwitchAccount(TParsedAccount* A);
  // Moves the transaction to the first registered account with that label, or a new account for
  // AFileName; same ownership rule as SwitchAccount.
  TParsedAccount* AssignAccount(std::u16string_view anAccountLabel, std::u16string_view AFileName);

  // Turns generic card-purchase payees into the memo's merchant text.
  void EnhanceMemo();
  // Sign hint from payee keywords: 1, -1 or 0.
  int NeedReverse() const;

  void PopulateSecurityById();
  void PopulateSecurityByName();
  void RegisterSecurityByName();

 private:
  friend class TParsedAccount;

  // The texts most statements leave empty live in a block of their own, made on the first
  // assignment, so that a plain bank transaction stays small.
  struct TExtra {
    std::u16string RawClass, ParentClass, IIFType, RawTag, NameType, Reference2, Address, Cleared, Reimbursed,
        InvestmentAction, RawInvestmentAction, SecurityName, SecurityID, Ticker, SecurityType, OptionSellType,
        OptionBuyType, Entry, InvItem, MappedPayee;
    bool OwnMappedPayee = false;  // MappedPayee was set after the payee; else it is the payee
  };
  static const std::u16string& EmptyText();
  TExtra& Extra();
  // Stores v in an extra text and touches; an empty v needs no block.
  void StoreExtra(std::u16string TExtra::*field, std::u16string_view v);
  // The numbers of investment and settlement lines, which most statements leave 0, made on the
  // first value other than 0.
  struct TNumbers {
    TDate SettleDate = 0, TradeDate = 0;
    double Price = 0, Quantity = 0, Commission = 0, AmountTransferred = 0, Fees = 0, Markup = 0;
  };
  // Stores v in a number and touches; 0 needs no block.
  void StoreNumber(double TNumbers::*field, double v);

  // Ordered so that the record has no holes: a large statement holds hundreds of thousands.
  int FRow = 0;
  int FId = 0;
  TDate FDate = 0;
  TDate FInitiatedDate = 0;
  double FAmountIn = 0;
  double FAmountOut = 0;
  double FBalance = 0;
  double FSplitAmount = 0;
  TParsedAccount* FAccount = nullptr;
  stmt::TBlockText FRawDate;
  stmt::TBlockText FMemo;
  stmt::TBlockText FPayee;
  stmt::TBlockText FRawCategory;
  stmt::TBlockText FReference;
  stmt::TBlockText FCheckNum;
  stmt::TBlockText FTransType;
  std::unique_ptr<std::vector<TParsedTransaction*>> FSplit;
  std::unique_ptr<TExtra> FExtra;
  std::unique_ptr<TNumbers> FNumbers;
  int FTransactionType = 0;
  int FCategory = 0;
  int FAlreadyAdded = 0;
  bool FTouched : 1 = false;
  bool FSplitPart : 1 = false;
  bool FSplitParent : 1 = false;
  bool FIsAdjustment : 1 = false;
  bool FBillable : 1 = false;
  bool FHasCategory : 1 = false;
  bool FHasMemo : 1 = false;
  bool FHasAmount : 1 = false;
};
