// Text export of the workbook object: delimited text of a range of the active sheet.
#include "engine/api/text_delim.h"
#include "engine/api/xls_file.h"

namespace tabulon {

void TXlsFile::Export(TTextWriter& writer, const TXlsCellRange& range, char16_t delimiter,
                      bool exportHiddenRowsOrColumns) {
  CheckOpen();
  TextDelim::Write(writer, *this, delimiter, range, exportHiddenRowsOrColumns);
}

}  // namespace tabulon
