/*
 * Looks up default widths and alignments in a fixed table and, apart from that, keeps a run-time
 * list of column positions. The position functions share that list and a version counter and never
 * consult the table, so a position can be stored for any name. Both lookups are linear scans that
 * stop at the first equal name.
 */
#include "app/statement/parsed_columns.h"

#include <string>
#include <utility>
#include <vector>

namespace {

struct ColumnEntry {
  std::u16string_view name;
  int width;
  std::uint8_t alignment;
};

constexpr std::uint8_t L = 0, R = 1;

// colWithdrawal and colDeposit have no entry, so GetParsedColumnAttributes leaves the caller's
// attributes unchanged for them.
constexpr ColumnEntry kColumns[] = {
    {colRowNumber, 5, R},     {colDate, 7, L},         {colAmount, 7, R},
    {colDebit, 7, R},         {colCredit, 7, R},       {colName, 11, L},
    {colNameType, 11, L},     {colMemo, 12, L},        {colNotes, 12, L},
    {colDescription, 12, L},  {colDocNumber, 4, L},    {colBalance, 8, R},
    {colUniqueTransID, 8, L}, {colAddress, 10, L},     {colCategory, 6, L},
    {colCleared, 4, L},       {colReimburse, 4, L},    {colInvestmentAction, 4, L},
    {colSecurityID, 4, L},    {colSecurityName, 4, L}, {colTicker, 4, L},
    {colPrice, 6, R},         {colQuantity, 10, R},    {colCommission, 10, R},
    {colInitiated, 6, L},     {colSettleDate, 6, L},   {colTradeDate, 6, L},
    {colCurrency, 7, L},      {colBankID, 6, L},       {colDebitCredit, 5, L},
    {colAccountName, 12, L},  {colAccountType, 12, L}, {colAccountNumber, 12, L},
    {colSplit1, 10, R},       {colSplit2, 10, R},      {colSplit3, 10, R},
    {colSplit4, 10, R},       {colSplit5, 10, R},      {colSplit6, 10, R},
};

std::vector<std::pair<std::u16string, std::uint8_t>>& Positions() {
  static std::vector<std::pair<std::u16string, std::uint8_t>> positions;
  return positions;
}

std::uint32_t& Version() {
  static std::uint32_t version = 0;
  return version;
}

}  // namespace

TParsedColumnAttributes ParsedColumnAttributes(int width, std::uint8_t alignment) {
  TParsedColumnAttributes a;
  a.Width = width;
  a.Alignment = alignment;
  return a;
}

void GetParsedColumnAttributes(std::u16string_view name, TParsedColumnAttributes& attributes) {
  for (const auto& c : kColumns)
    if (c.name == name) {
      attributes = ParsedColumnAttributes(c.width, c.alignment);
      return;
    }
}

std::uint8_t GetColumnPosition(std::u16string_view name) {
  for (const auto& p : Positions())
    if (p.first == name) return p.second;
  return kColumnNotListed;
}

void SetColumnPosition(std::u16string_view name, std::uint8_t position) {
  // Counted even when the position stays the same, so writing equal values also makes derived
  // tables rebuild.
  ++Version();
  for (auto& p : Positions())
    if (p.first == name) {
      p.second = position;
      return;
    }
  // The name is copied into the list because the caller's view may not outlive the call.
  Positions().emplace_back(std::u16string(name), position);
}

void ResetColumnPositions() {
  ++Version();
  Positions().clear();
}

std::uint32_t ColumnPositionsVersion() { return Version(); }
