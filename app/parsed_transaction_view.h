#pragma once
// Transactions as column texts: the 25 columns of the grid and the regular output, and the rows of
// the QuickBooks Online, Xero, Mint and POSH layouts. Stateless apart from process-wide formats: a
// view set for the screen, an output set for files, and the set in use (chosen by SetFormats).
#include <string>
#include <string_view>
#include <vector>

class TParsedTransaction;

using TTextList = std::vector<std::u16string>;

// Date and number patterns of the run-time library's formatters.
struct TViewFormats {
  std::u16string Date;
  std::u16string Amount;
  std::u16string Price;
  std::u16string Quantity;
  // A date the transaction lacks (day 0) gives an empty text instead of 1899-12-30: files leave
  // such a field empty, the screen shows the day.
  bool MissingDateEmpty = false;
};

// The column list in order; its positions are the column numbers of the grid and the output.
const TTextList& TransactionColumnList();

// The text of column N for T: N is compared with the column-position bytes; no match gives empty
// text. "Name" is MappedPayee when mappedPayee is true, else Payee.
std::u16string TransactionColumnText(int N, const TParsedTransaction& T, const TViewFormats& formats,
                                     bool mappedPayee);

class TParsedTransactionView {
 public:
  // Default patterns.
  static const TViewFormats& DefaultViewFormats();
  static const TViewFormats& DefaultOutputFormats();

  // Unit initialisation: both sets to their defaults, then the view set in use.
  static void Initialize();

  static void SetViewDateFormat(std::u16string_view s);
  static void SetViewAmountFormat(std::u16string_view s);
  static void SetViewPriceFormat(std::u16string_view s);
  static void SetViewQuantityFormat(std::u16string_view s);
  static void SetOutputDateFormat(std::u16string_view s);
  static void SetOutputAmountFormat(std::u16string_view s);
  static void SetOutputPriceFormat(std::u16string_view s);
  static void SetOutputQuantityFormat(std::u16string_view s);
  static const TViewFormats& ViewFormats();
  static const TViewFormats& OutputFormats();
  // The formats in use.
  static const TViewFormats& Formats();
  static const std::u16string& DateFormat() { return Formats().Date; }
  static const std::u16string& AmountFormat() { return Formats().Amount; }
  static const std::u16string& PriceFormat() { return Formats().Price; }
  static const std::u16string& QuantityFormat() { return Formats().Quantity; }

  // The formats in use become the output set when output is true, else the view set.
  static void SetFormats(bool output);

  // The column list, built on the first call (which also sets the column-position bytes) and kept.
  static const TTextList& Header();
  static int ColumnCount();
  // SetFormats(output), then every column's text of T with the formats in use.
  static TTextList Row(const TParsedTransaction& T, bool output);
  static void Row(const TParsedTransaction& T, bool output, TTextList& existingRow);
  static std::u16string ColumnValue(const TParsedTransaction& T, int N);
  static const TTextList& RightColumns();

  // Target layouts; the formats are the output set's.
  static TTextList QBHeader();
  static TTextList QBRow(const TParsedTransaction& T);
  static TTextList XeroHeader();
  static TTextList XeroRow(const TParsedTransaction& T);
  static TTextList MintHeader();
  static TTextList MintRow(const TParsedTransaction& T);
  static TTextList POSHHeader();
  static TTextList POSHRow(const TParsedTransaction& T);
};
