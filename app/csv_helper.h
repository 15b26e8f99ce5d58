#pragma once
// The exporter: the five CSV layouts to a file, TAB-separated text to the clipboard, and what the
// user is told afterwards. Extends the target list's class with the writing operations.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/output_targets.h"
#include "platform/rtl/encoding.h"

class TParsedTransaction;

using TTransactionRefs = std::vector<TParsedTransaction*>;

// Told how far an export is: done of total transactions are laid out; while the file itself is
// written (after the last row), it is called again and again with done equal to total and written,
// the bytes of the file written so far (0 from a writer that does not tell).
using TExportProgress = std::function<void(std::size_t done, std::size_t total, std::uint64_t written)>;

// Messages the exporter shows.
inline constexpr char16_t kMsgCannotSave[] = u"Cannot save to this file";
inline constexpr char16_t kMsgCannotCopy[] = u"Cannot copy to clipboard";
inline constexpr char16_t kMsgXlsRowLimit[] =
    u"The XLS format holds at most 65,535 transactions (65,536 rows with the header), and this statement "
    u"has more. Nothing was written. Choose XLSX Excel, which holds more than a million rows.";
// The most transactions an XLS target holds.
inline constexpr std::size_t kXlsMaxTransactions = 65535;
inline constexpr char16_t kMsgMintInstruction[] =
    u"Copy the CSV file to your Mac, start Quicken 2015 or later for Mac and choose File, then Import, then "
    u"Mint.com Transactions (CSV file).";
inline constexpr char16_t kMsgQBOnlineInstruction[] =
    u"Open QB Online, Click Transactions, Import transactions, Import from other sources.";
inline constexpr char16_t kMsgXeroInstruction[] = u"Open Xero and import the CSV file.";
inline constexpr char16_t kMsgClipboardInstruction[] =
    u"Switch to Excel or other spreadhseet software and click Paste or CTRL+V on PC or Command+V on Mac.";

// Lines of a written file (and of the clipboard text) end with the platform's line break.
inline constexpr char16_t kOutputLineBreak[] = u"\n";

// The output encodings the window offers ("Encoding:"), by name; files in UTF8 start with a
// byte-order mark. Names not listed mean the system's ANSI code page.
int OutputCodePage(std::u16string_view encodingName);
// What the user is told after a save in which count characters could not be written in the
// encoding and became "?".
std::u16string ReplacedCharactersNotice(std::size_t count, int codePage);

class TCSVWriter : public TCSVHelper {
 public:
  // Writes the target and tells the user: the target's instruction on success (after opening the
  // file when asked), "Cannot copy to clipboard" or "Cannot save to this file" on failure.
  // File targets are written in codePage; characters it cannot hold become "?", and the user is told
  // once how many, before the file is opened.
  // An XLS target of more transactions than the format holds writes nothing and says so.
  static bool SaveCSV(std::uint8_t CSVTarget, const TTransactionRefs& list, const std::u16string& aFileName,
                      bool OpenAfterSave, int codePage = rtl::kCpAnsi, const TExportProgress& progress = {});
  // What stops the target from holding count transactions; empty when nothing does.
  static std::u16string CapacityProblem(std::uint8_t CSVTarget, std::size_t count);
  // Writes the layout of the target in the code page (file targets; UTF-8 with a byte-order mark)
  // or puts it on the clipboard, with "." as decimal separator for the duration. False when the
  // file could not be written or the text did not reach the clipboard; errors while building the
  // text pass to the caller. replaced (when given) receives how many characters became "?".
  static bool CreateCSV(std::uint8_t CSVTarget, const TTransactionRefs& tlist, const std::u16string& filename,
                        int codePage, std::size_t* replaced = nullptr, const TExportProgress& progress = {});
  // Writes the regular layout into a new workbook saved as filename (.xlsx or .xls by its
  // extension), with "." as decimal and "," as thousands separator for the duration. False when the
  // save fails, which leaves an existing file of that name as it was; errors while filling the
  // workbook pass to the caller.
  // With progress, the file is written on a second thread while progress keeps being called on
  // this one, so that the window stays painted; nothing else touches the workbook meanwhile.
  static bool CreateExcel(std::uint8_t CSVTarget, const TTransactionRefs& tlist,
                          const std::u16string& filename, const TExportProgress& progress = {});
  // The lines CreateCSV writes: the header line, then one line per transaction.
  static std::vector<std::u16string> BuildLines(std::uint8_t CSVTarget, const TTransactionRefs& tlist,
                                                const TExportProgress& progress = {});

  // One field as written between separators: quoted when it holds the separator, a double quote, a
  // line break, or more than 11 digits only; double quotes inside are doubled.
  static std::u16string PrepareCSVValue(std::u16string_view s, char16_t separator = u',');

  // Replaces quotes, line breaks and the separator instead of quoting (set by nothing in the program).
  static inline bool ReplaceSpecialCharacters = false;
};
