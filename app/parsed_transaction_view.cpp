/*
 * Turns a parsed transaction into rows of text, by two roads. The general one takes a column
 * number, finds the column listed at that position and runs its cell function with the formats in
 * use. The other builds the fixed QuickBooks, Xero, Mint and POSH rows directly, without column
 * positions. Formats and header live in one state shared by all callers. Header has to run before
 * Row, because it assigns the positions and its length decides how many cells a row gets; Row also
 * selects the formats that later ColumnValue calls use.
 */
#include "app/parsed_transaction_view.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "app/statement/parsed_columns.h"
#include "app/statement/parsed_transaction.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/ustring.h"

namespace {

// The grid's date shows the short month name; the view's copy carries one more, unclosed, quote,
// which formats to nothing.
constexpr char16_t kGridDateFormat[] = u"YYYY\"-\"MMM\"-\"DD";
constexpr char16_t kViewDateFormat[] = u"YYYY\"-\"MMM\"-\"DD\"";
// The quoted slashes are literal characters: 5 March 2024 becomes 03/05/2024.
constexpr char16_t kOutputDateFormat[] = u"MM\"/\"DD\"/\"YYYY";
// The part after the semicolon formats negative values, and the comma asks for thousands
// separators: -1234.5 shows as -1,234.50.
constexpr char16_t kViewAmountFormat[] = u",0.00;-,0.00";
// No thousands separators here, so a written amount cannot be split at a comma that is also the
// CSV separator: -1234.5 gives -1234.50.
constexpr char16_t kOutputAmountFormat[] = u"0.00;-0.00";
// Serves both price and quantity, which need more places than money: 12.5 shows as 12.500000.
constexpr char16_t kViewSixDecimals[] = u",0.000000;-,0.000000";
constexpr char16_t kOutputSixDecimals[] = u"0.000000;-0.000000";

// The view and output sets can be edited separately, while inUse is a copy of whichever was
// selected last. Member order matters: inUse is initialized from view, so view has to be declared
// before it.
struct TViewState {
  TViewFormats view = TParsedTransactionView::DefaultViewFormats();
  TViewFormats output = TParsedTransactionView::DefaultOutputFormats();
  TViewFormats inUse = view;
  TTextList header;
};

// Built on the first call, so it is ready even when another file's static initialization gets here
// first. Every caller shares this one object, so a change of formats is seen by all of them.
TViewState& State() {
  static TViewState state;
  return state;
}

std::u16string DateText(const std::u16string& format, double date) {
  return rtl::FormatDateTime(format, date);
}
// A date of 0 stands for a missing one. It becomes empty text only when the format set asks for
// that; otherwise it is formatted like any other date.
std::u16string DateText(const TViewFormats& f, double date) {
  return f.MissingDateEmpty && date == 0 ? std::u16string() : DateText(f.Date, date);
}
// The target layouts are written to files only: a missing date stays empty.
std::u16string OutputDateText(const std::u16string& format, double date) {
  return date == 0 ? std::u16string() : DateText(format, date);
}
std::u16string NumberText(const std::u16string& format, double value) {
  return rtl::FormatFloat(format, value);
}
// Used for deposit and withdrawal, so that the side a transaction does not use stays blank. The
// test is on the value and not on the rounded text: 0 gives an empty cell, but 0.004 still gives
// 0.00.
std::u16string NonZeroAmount(const std::u16string& format, double value) {
  std::u16string s = NumberText(format, value);
  return value == 0 ? std::u16string() : s;
}

// Writes into out, whose room a row of texts reuses from one transaction to the next.
using TCellFunction = void (*)(const TParsedTransaction&, const TViewFormats&, bool, std::u16string& out);

// Pairs a column name with the function that writes its text. The bool passed to the function asks
// for the mapped payee, and only the colName entry looks at it.
struct TColumnCell {
  std::u16string_view name;
  TCellFunction text;
};

// The order in which a column number is compared with the position bytes.
const TColumnCell kCells[] = {
    {colRowNumber, [](const TParsedTransaction& T, const TViewFormats&, bool,
                      std::u16string& out) { out = rtl::IntToStr(T.Row()); }},
    {colDate, [](const TParsedTransaction& T, const TViewFormats& f, bool,
                 std::u16string& out) { out = DateText(f, T.Date()); }},
    {colAmount, [](const TParsedTransaction& T, const TViewFormats& f, bool,
                   std::u16string& out) { out = NumberText(f.Amount, T.Amount()); }},
    {colDeposit, [](const TParsedTransaction& T, const TViewFormats& f, bool,
                    std::u16string& out) { out = NonZeroAmount(f.Amount, T.AmountIn()); }},
    {colWithdrawal, [](const TParsedTransaction& T, const TViewFormats& f, bool,
                       std::u16string& out) { out = NonZeroAmount(f.Amount, T.AmountOut()); }},
    {colName, [](const TParsedTransaction& T, const TViewFormats&, bool mapped,
                 std::u16string& out) { out = mapped ? T.MappedPayee() : T.Payee(); }},
    {colMemo,
     [](const TParsedTransaction& T, const TViewFormats&, bool, std::u16string& out) { out = T.Memo(); }},
    {colDocNumber,
     [](const TParsedTransaction& T, const TViewFormats&, bool, std::u16string& out) { out = T.CheckNum(); }},
    {colCurrency, [](const TParsedTransaction& T, const TViewFormats&, bool,
                     std::u16string& out) { out = T.GetCurrency(); }},
    {colInvestmentAction, [](const TParsedTransaction& T, const TViewFormats&, bool,
                             std::u16string& out) { out = T.InvestmentAction(); }},
    {colSecurityID, [](const TParsedTransaction& T, const TViewFormats&, bool,
                       std::u16string& out) { out = T.SecurityID(); }},
    {colSecurityName, [](const TParsedTransaction& T, const TViewFormats&, bool,
                         std::u16string& out) { out = T.SecurityName(); }},
    {colTicker,
     [](const TParsedTransaction& T, const TViewFormats&, bool, std::u16string& out) { out = T.Ticker(); }},
    {colPrice, [](const TParsedTransaction& T, const TViewFormats& f, bool,
                  std::u16string& out) { out = NumberText(f.Price, T.GetPrice()); }},
    {colQuantity, [](const TParsedTransaction& T, const TViewFormats& f, bool,
                     std::u16string& out) { out = NumberText(f.Quantity, T.Quantity()); }},
    {colCommission, [](const TParsedTransaction& T, const TViewFormats& f, bool,
                       std::u16string& out) { out = NumberText(f.Amount, T.Commission()); }},
    {colDebitCredit, [](const TParsedTransaction& T, const TViewFormats&, bool,
                        std::u16string& out) { out = T.TransType(); }},
    {colUniqueTransID, [](const TParsedTransaction& T, const TViewFormats&, bool,
                          std::u16string& out) { out = T.Reference(); }},
    {colBankID, [](const TParsedTransaction& T, const TViewFormats&, bool,
                   std::u16string& out) { out = T.GetBankID(); }},
    {colAccountNumber, [](const TParsedTransaction& T, const TViewFormats&, bool,
                          std::u16string& out) { out = T.GetAccountID(); }},
    {colAccountType, [](const TParsedTransaction& T, const TViewFormats&, bool,
                        std::u16string& out) { out = T.GetAccountRawType(); }},
    {colBalance, [](const TParsedTransaction& T, const TViewFormats& f, bool,
                    std::u16string& out) { out = NumberText(f.Amount, T.Balance()); }},
    {colInitiated, [](const TParsedTransaction& T, const TViewFormats& f, bool,
                      std::u16string& out) { out = DateText(f, T.InitiatedDate()); }},
    {colSettleDate, [](const TParsedTransaction& T, const TViewFormats& f, bool,
                       std::u16string& out) { out = DateText(f, T.SettleDate()); }},
    {colTradeDate, [](const TParsedTransaction& T, const TViewFormats& f, bool,
                      std::u16string& out) { out = DateText(f, T.TradeDate()); }},
};

}  // namespace

// The order here sets the default positions, since Header numbers the names from 0: colRowNumber
// gets 0, colDate 1, colAmount 2. A name added here also needs an entry in kCells, or its cells
// stay empty.
const TTextList& TransactionColumnList() {
  static const TTextList list = {std::u16string(colRowNumber),   std::u16string(colDate),
                                 std::u16string(colAmount),      std::u16string(colDeposit),
                                 std::u16string(colWithdrawal),  std::u16string(colName),
                                 std::u16string(colMemo),        std::u16string(colDocNumber),
                                 std::u16string(colCurrency),    std::u16string(colInvestmentAction),
                                 std::u16string(colSecurityID),  std::u16string(colSecurityName),
                                 std::u16string(colTicker),      std::u16string(colPrice),
                                 std::u16string(colQuantity),    std::u16string(colCommission),
                                 std::u16string(colDebitCredit), std::u16string(colUniqueTransID),
                                 std::u16string(colBankID),      std::u16string(colAccountNumber),
                                 std::u16string(colAccountType), std::u16string(colBalance),
                                 std::u16string(colInitiated),   std::u16string(colSettleDate),
                                 std::u16string(colTradeDate)};
  return list;
}

namespace {

// For each position, the first cell (in the order above) listed there: asked for every cell of every
// row, so it is a table, built again only when the positions change.
const TColumnCell* CellAtPosition(int N) {
  // The table has one slot for each position below kColumnNotListed, and a slot stays null when no
  // column is listed there.
  static std::array<const TColumnCell*, kColumnNotListed> table{};
  // Starting from the complement of the current version guarantees a mismatch, so the first call
  // builds the table whatever the version is.
  static std::uint32_t builtFor = ~ColumnPositionsVersion();
  if (builtFor != ColumnPositionsVersion()) {
    table.fill(nullptr);
    for (const TColumnCell& cell : kCells) {
      const std::uint8_t position = GetColumnPosition(cell.name);
      // kColumnNotListed is also the table's size, so using it as an index would write one past
      // the end. The null test keeps the earlier entry of kCells when two columns share a
      // position.
      if (position != kColumnNotListed && table[position] == nullptr) table[position] = &cell;
    }
    builtFor = ColumnPositionsVersion();
  }
  // N must already be within 0 and kColumnNotListed - 1; ColumnTextInto checks this before
  // calling.
  return table[static_cast<std::size_t>(N)];
}

}  // namespace

namespace {

// An N out of range and a position without a column both give empty text. Clearing out is
// necessary because callers reuse the string, which would otherwise still show the previous
// transaction's text.
void ColumnTextInto(int N, const TParsedTransaction& T, const TViewFormats& formats, bool mappedPayee,
                    std::u16string& out) {
  const TColumnCell* cell = N < 0 || N >= kColumnNotListed ? nullptr : CellAtPosition(N);
  if (cell)
    cell->text(T, formats, mappedPayee, out);
  else
    out.clear();
}

}  // namespace

// Takes its formats from the caller, so it neither reads nor changes the set in use.
std::u16string TransactionColumnText(int N, const TParsedTransaction& T, const TViewFormats& formats,
                                     bool mappedPayee) {
  std::u16string text;
  ColumnTextInto(N, T, formats, mappedPayee, text);
  return text;
}

// The defaults are kept apart from the editable sets in the state, so Initialize can go back to
// them after any setter has run.
const TViewFormats& TParsedTransactionView::DefaultViewFormats() {
  static const TViewFormats f{kViewDateFormat, kViewAmountFormat, kViewSixDecimals, kViewSixDecimals};
  return f;
}

// The closing true turns on MissingDateEmpty, so a missing date is written as an empty cell.
const TViewFormats& TParsedTransactionView::DefaultOutputFormats() {
  static const TViewFormats f{kOutputDateFormat, kOutputAmountFormat, kOutputSixDecimals, kOutputSixDecimals,
                              true};
  return f;
}

// Resets both format sets and selects the view set. The header and the column positions are left
// as they are.
void TParsedTransactionView::Initialize() {
  State().view = DefaultViewFormats();
  State().output = DefaultOutputFormats();
  SetFormats(false);
}

// The setters change only the stored sets. Formats, and with it ColumnValue, keeps the old text
// until SetFormats copies the set again; Row does so on each call, and the QuickBooks, Xero and
// Mint rows read the output set directly.
void TParsedTransactionView::SetViewDateFormat(std::u16string_view s) { State().view.Date = s; }
void TParsedTransactionView::SetViewAmountFormat(std::u16string_view s) { State().view.Amount = s; }
void TParsedTransactionView::SetViewPriceFormat(std::u16string_view s) { State().view.Price = s; }
void TParsedTransactionView::SetViewQuantityFormat(std::u16string_view s) { State().view.Quantity = s; }
void TParsedTransactionView::SetOutputDateFormat(std::u16string_view s) { State().output.Date = s; }
void TParsedTransactionView::SetOutputAmountFormat(std::u16string_view s) { State().output.Amount = s; }
void TParsedTransactionView::SetOutputPriceFormat(std::u16string_view s) { State().output.Price = s; }
void TParsedTransactionView::SetOutputQuantityFormat(std::u16string_view s) { State().output.Quantity = s; }
const TViewFormats& TParsedTransactionView::ViewFormats() { return State().view; }
const TViewFormats& TParsedTransactionView::OutputFormats() { return State().output; }
// Refers to the shared copy, so the content behind a kept reference changes with the next
// SetFormats or Row.
const TViewFormats& TParsedTransactionView::Formats() { return State().inUse; }

void TParsedTransactionView::SetFormats(bool output) {
  State().inUse = output ? State().output : State().view;
}

// Fills the header and assigns positions only while the header is empty. Later calls leave the
// positions alone, so an arrangement made elsewhere after the first call is not overwritten.
const TTextList& TParsedTransactionView::Header() {
  TTextList& header = State().header;
  if (header.empty()) {
    for (const std::u16string& name : TransactionColumnList()) {
      // The size before the push is the index the name is about to get, which keeps position and
      // header entry in step. The 25 names fit the byte easily.
      SetColumnPosition(name, static_cast<std::uint8_t>(header.size()));
      header.push_back(name);
    }
  }
  return header;
}

// Stays 0 until Header has been called, and Row then returns no cells.
int TParsedTransactionView::ColumnCount() { return static_cast<int>(State().header.size()); }

TTextList TParsedTransactionView::Row(const TParsedTransaction& T, bool output) {
  TTextList row;
  Row(T, output, row);
  return row;
}

// Selecting the formats outlasts the call: after Row with output true, ColumnValue also gives
// output texts until the view set is selected again.
void TParsedTransactionView::Row(const TParsedTransaction& T, bool output, TTextList& existingRow) {
  SetFormats(output);
  const int count = ColumnCount();
  // Resizing keeps the strings already in the row, so their storage is reused when the same row is
  // passed for one transaction after another.
  existingRow.resize(static_cast<std::size_t>(count));
  for (int n = 0; n < count; ++n)
    ColumnTextInto(n, T, Formats(), true, existingRow[static_cast<std::size_t>(n)]);
}

// Uses the formats selected last and the mapped payee, as Row does, so it matches the cell Row
// would write under the same selection.
std::u16string TParsedTransactionView::ColumnValue(const TParsedTransaction& T, int N) {
  return TransactionColumnText(N, T, Formats(), true);
}

const TTextList& TParsedTransactionView::RightColumns() {
  static const TTextList list = {
      u"Row #",      u"Debit",      u"Credit",  u"Amount",  u"Price",   u"Quantity of Shares",
      u"Commission", u"Withdrawal", u"Deposit", u"Balance", u"Split 1", u"Split 2",
      u"Split 3",    u"Split 4",    u"Split 5", u"Split 6"};
  return list;
}

TTextList TParsedTransactionView::QBHeader() { return {u"Date", u"Description", u"Amount"}; }

// The cells must stay in the order of QBHeader. The formats come from the output set itself, so
// the selection used by ColumnValue is not disturbed.
TTextList TParsedTransactionView::QBRow(const TParsedTransaction& T) {
  const TViewFormats& f = OutputFormats();
  return {OutputDateText(f.Date, T.Date()), T.GetNotes(), NumberText(f.Amount, T.Amount())};
}

TTextList TParsedTransactionView::XeroHeader() {
  return {u"Date", u"Amount", u"Payee", u"Description", u"Reference", u"Check Number"};
}

// Six cells in the order of XeroHeader; the amount keeps its sign, so no separate debit or credit
// column is needed.
TTextList TParsedTransactionView::XeroRow(const TParsedTransaction& T) {
  const TViewFormats& f = OutputFormats();
  return {OutputDateText(f.Date, T.Date()),
          NumberText(f.Amount, T.Amount()),
          std::u16string(T.MappedPayee()),
          std::u16string(T.Memo()),
          T.Reference2(),
          std::u16string(T.CheckNum())};
}

TTextList TParsedTransactionView::MintHeader() {
  return {u"Date",         u"Description",      u"Original Description",
          u"Amount",       u"Transaction Type", u"Category",
          u"Account Name", u"Labels",           u"Notes"};
}

// The description is the mapped payee, then the memo, then the raw category, whichever is first
// not empty. Trimming makes a payee of nothing but spaces count as empty. The same text fills both
// description columns.
TTextList TParsedTransactionView::MintRow(const TParsedTransaction& T) {
  const TViewFormats& f = OutputFormats();
  std::u16string description = rtl::Trim(T.MappedPayee());
  if (description.empty()) description = rtl::Trim(T.Memo());
  if (description.empty() && !T.RawCategory().empty()) description = T.RawCategory();
  const double amount = T.Amount();
  // The date pattern is fixed, so SetOutputDateFormat has no effect here: 5 March 2024 gives
  // 3/05/2024.
  return {OutputDateText(u"m/dd/yyyy", T.Date()),
          description,
          description,
          NumberText(f.Amount, std::fabs(amount)),
          amount > 0 ? u"credit" : u"debit",
          std::u16string(T.RawJustCategory()),
          T.GetAccountName(),
          T.RawClass(),
          T.GetNotes()};
}

TTextList TParsedTransactionView::POSHHeader() { return {u"tran_date", u"tran_amount", u"description"}; }

// Both patterns are fixed, so the output format setters do not reach this layout. The day comes
// first: 5 March 2024 gives 05/03/2024.
TTextList TParsedTransactionView::POSHRow(const TParsedTransaction& T) {
  return {OutputDateText(u"dd/mm/yyyy", T.Date()), NumberText(kOutputAmountFormat, T.Amount()), T.GetNotes()};
}
