#pragma once
// Reader and writer of OFX-family statements (OFX 1.x SGML, OFX 2.x XML, QFX, QBO, ASO and OFC).
// The reader is a tag scanner, not a validating parser: it keeps the tags it knows and steps over
// everything else, so damaged files still give up their transactions. The writer makes OFX 1.02
// SGML lines; its options are process-wide.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/statement/import_callbacks.h"
#include "app/statement/statement_types.h"

class TSecurityList;
namespace rtl {
class TTextLines;
}

class TOFXParser {
 public:
  using TLines = std::vector<std::u16string>;

  // --- reading ---
  // Reads the file's lines into accounts (left in the account registry) and transactions; hands
  // every kept transaction to ViewCallback and returns their count.
  static std::int32_t ParseStrings(const TLines& list, std::u16string_view filename,
                                   const TLoadCallback& LoadCallback,
                                   const TImportItemCallback& ViewCallback);
  // The same over the lines of one text.
  static std::int32_t ParseLines(const rtl::TTextLines& list, std::u16string_view filename,
                                 const TLoadCallback& LoadCallback, const TImportItemCallback& ViewCallback);
  // Reads the file as UTF-8, else in the system code page, then as ParseStrings.
  static std::int32_t ParseFile(const std::u16string& filename, const TLoadCallback& LoadCallback,
                                const TImportItemCallback& ViewCallback);
  // "YYYYMMDDHHMMSS.XXX[gmt offset:tz name]" with any tail missing, taken as written; 0 when invalid.
  static TDate OFXStrToDate(std::u16string_view s);

  // --- writing (every operation appends to lines) ---
  static void AddOFXHeader(TLines& lines, std::u16string_view INTUBID);
  static void AddAccountTypeHeader(TLines& lines, const TParsedAccount& account);
  static void AddAccountTypeFooter(TLines& lines, const TParsedAccount& account);
  static void AddAccountHeader(TLines& lines, const TParsedAccount& account);
  static void AddAccountFooter(TLines& lines, const TParsedAccount& account);
  static void AddTransaction(TLines& lines, TParsedTransaction& T);
  static void AddInvestmentTransaction(TLines& lines, TParsedTransaction& T);
  static void AddInvestmentBankTransaction(TLines& lines, TParsedTransaction& T);
  static void OFXSecurities(TLines& lines, const TSecurityList& securities);
  static void AddOFXFooter(TLines& lines);
  static void AddOFXTag(TLines& lines, std::u16string_view tag, std::u16string_view value, bool CloseThisTag);
  static void TransactionItemToOFX(TLines& lines, std::u16string_view tag, std::u16string_view value);

  static std::u16string EscapeOFXString(std::u16string_view s);
  static std::u16string NormalizeASCII(std::u16string_view s);
  static std::u16string GetInvestmentAction(std::u16string_view raw);
  // An empty format means the full time stamp with ".000"; the target may override it.
  static std::u16string OFXDateToStr(TDate d, std::u16string_view format);
  static std::u16string OFXDateToStrShort(TDate d);

  // Target programs; each Fill remembers the positions it gave.
  static void FillOFXVersions(TLines& list);
  static void FillQFXVersions(TLines& list);
  static void FillOFXEncoding(TLines& list);
  static void FillCurrencies(TLines& list);

  // Options.
  static void SetLimitMemo(bool value, int limit);
  static void SetOFXVersion(int value);
  static void SetQFXVersion(int value);
  static void SetAddDescriptionToPayee(bool value);
  static void SetEncoding(std::u16string_view value);
  static void SetNonNumericChecks(bool value);
  static void SetCloseAllTags(bool value);
  static void SetDefaultAccountID(std::u16string_view value);
  static void SetDefaultBankID(std::u16string_view value);
  static void SetDefaultCurrency(std::u16string_view value);
  static void SetForceCurrency(bool value, std::u16string_view currency);
  static void SetBranchID(std::u16string_view value);
  static void SetDefaultAccountType(std::u16string_view value);
  static void SetGenerateUniqueReference(bool value);
  static void SetSwitchPayeeDescription(bool value);
  static void SetKeepAsInSource(bool value);
  static void SetDeterministicReference(bool value);
  static void SetPayeeMemoDuplicate(bool value);
  static void MakeSplitTransactionsSeparate(bool value);
  static std::u16string GetDefaultCurrency();
  static std::u16string GetDefaultBankID();
  static std::u16string GetDefaultAccountID();
  static std::u16string GetDefaultAccountType();
  static int RowCounter();
  // Every option back to its start value (start-up state; tests use it between cases).
  static void ResetWriterOptions();
};

// Every "&amp;", in any letter case, becomes "&".
std::u16string ConvertSpecialCharacters(std::u16string_view s);
