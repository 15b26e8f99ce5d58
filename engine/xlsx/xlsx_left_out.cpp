#include "engine/xlsx/xlsx_left_out.h"

#include <memory>

#include "engine/core/warning_listener.h"

namespace tabulon {

void TXlsxLeftOutReporter::Report(std::u16string_view sheetName, std::u16string_view kind) {
  if (!reported_.emplace(std::u16string(sheetName), std::u16string(kind)).second) return;
  if (!TTabulonTrace::HasListeners()) return;
  std::u16string message = u"The file is saved without " + std::u16string(kind);
  if (!sheetName.empty()) message += u" of the sheet \"" + std::u16string(sheetName) + u"\"";
  message += u": saving it is not supported yet.";
  TTabulonTrace::Write(std::make_unique<TXlsxContentLeftOutError>(
      std::move(message), std::u16string(sheetName), std::u16string(kind)));
}

}  // namespace tabulon
