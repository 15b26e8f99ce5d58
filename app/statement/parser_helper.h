#pragma once
// The one entry from a statement file's lines to transactions: the reader is chosen by the file
// name's extension.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/statement/import_callbacks.h"

namespace rtl {
class TTextLines;
}

class TParserHelper {
 public:
  TParserHelper() = delete;

  // OFX, QFX, OFC, QBO and ASO go to the OFX-family reader (with the first four arguments), QIF and
  // QMTF to the QIF reader (with all of them); any other extension gives 0 and calls nothing. The
  // result is the number of transactions the reader accepted. Exceptions of a reader pass through.
  static std::int32_t GetImportTransactions(const std::vector<std::u16string>& list,
                                            std::u16string_view filename, const TLoadCallback& LoadCallback,
                                            const TImportItemCallback& ViewCallback,
                                            const TImportCategoryItemCallback& ViewCategoryCallback,
                                            const TImportMemorizedItemCallback& ViewMemorizedCallback,
                                            const TImportResetCallback& ResetCallback,
                                            std::u16string_view aDateFormat, std::u16string_view aCurrency);
  // The same over the lines of one text (no string per line).
  static std::int32_t GetImportTransactions(const rtl::TTextLines& list, std::u16string_view filename,
                                            const TLoadCallback& LoadCallback,
                                            const TImportItemCallback& ViewCallback,
                                            const TImportCategoryItemCallback& ViewCategoryCallback,
                                            const TImportMemorizedItemCallback& ViewMemorizedCallback,
                                            const TImportResetCallback& ResetCallback,
                                            std::u16string_view aDateFormat, std::u16string_view aCurrency);
};
