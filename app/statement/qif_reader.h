#pragma once
// QIF statements: reading lines into accounts, transactions with split parts, categories and
// security look-up entries, and writing transactions back as QIF records for a target program.
// A class of class-level operations and options only; never instantiated. The writer half is
// implemented in qif_writer.cpp (its target list is declared in qif_writer.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/statement/import_callbacks.h"
#include "app/statement/statement_types.h"

namespace rtl {
class TTextLines;
}

class TQIFParser {
 public:
  TQIFParser() = delete;

  // One QIF line split into its parts.
  struct TagValue {
    std::u16string Tag;    // first character; "K" lines keep two
    std::u16string Key;    // "!" and "M" lines with ":": the trimmed text before the first ":"
    std::u16string Value;  // the text after the tag (after the ":" for a keyed line, trimmed)
    std::u16string Text;   // the whole text after the tag
  };

  // --- reader ---
  // Reads the lines (left unchanged) and returns the number of transactions handed over.
  // ViewCallback receives every finished transaction (its account keeps owning it); the category,
  // memorized and reset callbacks may be empty. aDateFormat is one of the date recogniser's
  // layouts ("m/d/y", "d/m/y", "y/m/d"); empty means the recogniser's preferred layout. A date that
  // reads only in another layout makes the whole file read in that one (at most two changes); the
  // layout is settled before anything is handed over, so the reset callback is never called.
  static int ParseStrings(const std::vector<std::u16string>& list, std::u16string_view filename,
                          const TLoadCallback& LoadCallback, const TImportItemCallback& ViewCallback,
                          const TImportCategoryItemCallback& ViewCategoryCallback,
                          const TImportMemorizedItemCallback& ViewMemorizedCallback,
                          const TImportResetCallback& ResetCallback, std::u16string_view aDateFormat,
                          std::u16string_view aCurrency);
  // The same over the lines of one text.
  static int ParseLines(const rtl::TTextLines& list, std::u16string_view filename,
                        const TLoadCallback& LoadCallback, const TImportItemCallback& ViewCallback,
                        const TImportCategoryItemCallback& ViewCategoryCallback,
                        const TImportMemorizedItemCallback& ViewMemorizedCallback,
                        std::u16string_view aDateFormat, std::u16string_view aCurrency);
  // Reads the file (UTF-8, else the system code page) and parses it; 0 when it cannot be read.
  static int ParseFile(std::u16string_view filename, const TLoadCallback& LoadCallback,
                       const TImportItemCallback& ViewCallback,
                       const TImportCategoryItemCallback& ViewCategoryCallback,
                       const TImportMemorizedItemCallback& ViewMemorizedCallback,
                       const TImportResetCallback& ResetCallback, std::u16string_view aDateFormat,
                       std::u16string_view aCurrency);
  static TagValue getQIFValue(std::u16string_view line);
  // Field remapping applied to every finished transaction (see RemapTransaction).
  static void SetRemap(std::uint8_t PayeeAs, std::uint8_t MemoAs, std::uint8_t CheckAs,
                       std::uint8_t CategoryAs);

  // Texts given to transactions by their "K" lines.
  static constexpr char16_t kCheckTransaction[] = u"Check transaction";
  static constexpr char16_t kDepositTransaction[] = u"Deposit transaction";
  static constexpr char16_t kPaymentTransaction[] = u"Payment transaction";
  static constexpr char16_t kInvestmentTransaction[] = u"Investment transaction";
  static constexpr char16_t kElectronicPayeeTransaction[] = u"Electronic payee transaction";

  // --- writer ---
  // Clears QIFLines, writes one record for T and returns QIFLines. Removes every "+" from T's
  // reference.
  static std::vector<std::u16string>& TransactionToQIF(TParsedTransaction* T,
                                                       std::vector<std::u16string>& QIFLines,
                                                       bool QIFDecimalComma, int AmountDecimals,
                                                       int SharesDecimals, bool AlwaysMarkCleared,
                                                       std::uint8_t QIFTarget);
  static void TransactionItemToQIF(std::vector<std::u16string>& QIFLines, std::u16string_view QIFType,
                                   std::u16string_view QIFValue);
  // Clears AccountLines, writes the account's header lines there and returns AccountLines
  // (QIFLines is left as it is).
  static std::vector<std::u16string>& QIFAccountInfo(const TParsedAccount* A,
                                                     std::vector<std::u16string>& QIFLines,
                                                     std::vector<std::u16string>& AccountLines,
                                                     std::u16string_view DefaultAccountType,
                                                     std::u16string_view DefaultAccountLabel,
                                                     std::uint8_t QIFTarget);
  // Appends the account list block for the accounts to QIFLines and returns it.
  static std::vector<std::u16string>& QIFAccountListInfo(const std::vector<const TParsedAccount*>& AccList,
                                                         std::vector<std::u16string>& QIFLines,
                                                         std::u16string_view DefaultAccountType,
                                                         std::u16string_view DefaultAccountLabel);
  static std::u16string QIFAccountType(std::u16string_view RawAccountType,
                                       std::u16string_view DefaultAccountType);
  static std::u16string GetInvestmentAction(std::u16string_view RawAction);
  static std::u16string Cleanup(std::u16string_view s);
  // Empty when the target has no date format of its own (the class-level one applies).
  static std::u16string OutputDateFormatForTarget(std::uint8_t QIFTarget);

  static void SetLimitMemo(bool v);
  static void SetLimitCategory(bool v);
  static void SetPassTransactionID(bool v);
  static void SetDuplicatePayeeMemo(bool v);
  static void SetUseMemoForPayee(bool v);
  static void SetBuyChangeToReinvDiv(bool v);
  static void SetDateFormat(std::u16string_view v);
  static bool LimitMemo();
  static bool LimitCategory();
  static bool PassTransactionID();
  static bool DuplicatePayeeMemo();
  static bool UseMemoForPayee();
  static bool BuyChangeToReinvDiv();
  static std::u16string DateFormat();
};
