#pragma once
// The column names shared by the grid, the view and the writers (compared exactly, letter case
// included), their grid attributes, and the column-position bytes the window fills.
#include <cstdint>
#include <string_view>

inline constexpr std::u16string_view colRowNumber = u"Row #";
inline constexpr std::u16string_view colDate = u"Date";
inline constexpr std::u16string_view colAmount = u"Amount";
inline constexpr std::u16string_view colDebit = u"Debit";
inline constexpr std::u16string_view colCredit = u"Credit";
inline constexpr std::u16string_view colName = u"Name";
inline constexpr std::u16string_view colNameType = u"Name Type";
inline constexpr std::u16string_view colMemo = u"Memo";
inline constexpr std::u16string_view colNotes = u"Notes";
inline constexpr std::u16string_view colDescription = u"Description";
inline constexpr std::u16string_view colDocNumber = u"Doc #";
inline constexpr std::u16string_view colBalance = u"Balance";
inline constexpr std::u16string_view colUniqueTransID = u"Unique Trans. ID";
inline constexpr std::u16string_view colAddress = u"Address";
inline constexpr std::u16string_view colCategory = u"Category";
inline constexpr std::u16string_view colCleared = u"Cleared";
inline constexpr std::u16string_view colReimburse = u"Reimburse";
inline constexpr std::u16string_view colInvestmentAction = u"Investment Action";
inline constexpr std::u16string_view colSecurityID = u"Security ID";
inline constexpr std::u16string_view colSecurityName = u"Security Name";
inline constexpr std::u16string_view colTicker = u"Ticker";
inline constexpr std::u16string_view colPrice = u"Price";
inline constexpr std::u16string_view colQuantity = u"Quantity of Shares";
inline constexpr std::u16string_view colCommission = u"Commission";
inline constexpr std::u16string_view colInitiated = u"Initiated";
inline constexpr std::u16string_view colSettleDate = u"Settle Date";
inline constexpr std::u16string_view colTradeDate = u"Trade Date";
inline constexpr std::u16string_view colCurrency = u"Currency";
inline constexpr std::u16string_view colBankID = u"Bank ID";
inline constexpr std::u16string_view colDebitCredit = u"DEBIT/CREDIT";
inline constexpr std::u16string_view colAccountName = u"Account Name";
inline constexpr std::u16string_view colAccountType = u"Account Type";
inline constexpr std::u16string_view colAccountNumber = u"Account #";
inline constexpr std::u16string_view colSplit1 = u"Split 1";
inline constexpr std::u16string_view colSplit2 = u"Split 2";
inline constexpr std::u16string_view colSplit3 = u"Split 3";
inline constexpr std::u16string_view colSplit4 = u"Split 4";
inline constexpr std::u16string_view colSplit5 = u"Split 5";
inline constexpr std::u16string_view colSplit6 = u"Split 6";
inline constexpr std::u16string_view colWithdrawal = u"Withdrawal";
inline constexpr std::u16string_view colDeposit = u"Deposit";

struct TParsedColumnAttributes {
  std::uint8_t Alignment = 0;  // 0 left, 1 right
  int Width = 0;               // width units
};

TParsedColumnAttributes ParsedColumnAttributes(int width, std::uint8_t alignment);
// Sets attributes for a known name (exact match); any other name leaves attributes as passed.
void GetParsedColumnAttributes(std::u16string_view name, TParsedColumnAttributes& attributes);

// Column-position bytes: 255 while the column is not in the window's column list, else its 0-based
// position there. Keyed by column name, so every name reads 255 until set.
inline constexpr std::uint8_t kColumnNotListed = 255;
std::uint8_t GetColumnPosition(std::u16string_view name);
void SetColumnPosition(std::u16string_view name, std::uint8_t position);
// Every column back to 255 (the state at program start).
void ResetColumnPositions();
// Changes whenever a position is set or reset, so that a table derived from the positions knows
// when to build itself again.
std::uint32_t ColumnPositionsVersion();
