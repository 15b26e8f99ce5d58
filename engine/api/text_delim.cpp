#include "engine/api/text_delim.h"

#include "engine/core/tabulon_exception.h"

namespace tabulon {

void SaveTextFormat(TExcelFile&, rtl::TStream&, char16_t, TEncoding*) {
  throw ETabulonException(u"Saving a workbook as delimited text is not supported yet.");
}

}  // namespace tabulon
