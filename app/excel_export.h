#pragma once
// The workbook targets: the regular layout written cell by cell through the engine's workbook
// interface, each column stored as what the CSV shows (text, number or date), and the IIF command's
// spreadsheet saved as tab-separated text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TParsedTransaction;

namespace tabulon {
class TExcelFile;
class TXlsFile;
}  // namespace tabulon

// How a column of the regular layout is stored.
enum class TExcelColumnKind { Text, Number, Date };
TExcelColumnKind ExcelColumnKind(std::u16string_view columnName);

// A date pattern of the output formats (YYYY"-"MM"-"DD) as a cell number format (yyyy"-"mm"-"dd) and
// as the pattern the workbook reads typed dates with (yyyy"-"MM"-"dd).
std::u16string SpreadsheetDateFormat(std::u16string_view outputDateFormat);
std::u16string DateReadingPattern(std::u16string_view outputDateFormat);

// A column width (in 1/256 of the width of the default font's "0", the unit of column records)
// that shows text in the default font with a little room on each side. Capital and wide letters
// count for more than a digit, so that a header such as "Withdrawal" is not cut.
std::int32_t ColumnWidthForText(std::u16string_view text);

// Row 1 the header, then one row per transaction, into the first sheet of a new workbook in xls.
// Texts are stored as they are, never converted; numbers and dates are read from the texts with
// the output formats as their cell formats; empty texts and dates a transaction lacks leave no
// cell. Reads the engine's culture: the caller pins "." as decimal separator. Answers, per column,
// the width that shows its header and its longest shown text (ColumnWidthForText).
// progress (when given) is told after each row how many transactions are stored.
std::vector<std::int32_t> WriteRegularLayout(tabulon::TExcelFile& xls,
                                             const std::vector<TParsedTransaction*>& tlist,
                                             const std::function<void(std::size_t)>& progress = {});

// What the IIF command says when the spreadsheet cannot be opened or the IIF file not written.
inline constexpr char16_t kMsgCannotOpenExcel[] =
    u"It looks like I cannot open this excel file. Please make sure it is not opened in Excel right now, "
    u"otherwise save it as CSV or copy to clipboard (press CTRL+A, then CTRL+C) and click Paste from "
    u"clipboard here.";

// The IIF command's spreadsheet in a workbook object of its own; opening raises what the engine
// raises for a file it cannot read.
class TIIFSpreadsheet {
 public:
  explicit TIIFSpreadsheet(const std::u16string& fileName);
  ~TIIFSpreadsheet();
  TIIFSpreadsheet(const TIIFSpreadsheet&) = delete;
  TIIFSpreadsheet& operator=(const TIIFSpreadsheet&) = delete;
  // The first sheet as TAB-separated text in the ANSI code page, one LF-ended line per row, each
  // cell as shown; an existing target is replaced only once the new text is complete.
  void SaveAsIIF(const std::u16string& target);

 private:
  std::unique_ptr<tabulon::TXlsFile> xls_;
};
