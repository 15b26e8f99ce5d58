#pragma once
// What one save leaves out because no writer for it exists yet: each kind is reported once per
// sheet (workbook content once per save) to the warning listener, and the save goes on.
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/cell_range.h"

namespace tabulon {

class TWorkbook;

// What a save says it left out when a part kept as read names a part its package lacked.
inline constexpr char16_t kLinksToMissingPartsKind[] = u"links to missing parts";

class TXlsxLeftOutReporter {
 public:
  // sheetName empty for content of the workbook.
  void Report(std::u16string_view sheetName, std::u16string_view kind);
  // The formulas of where ("conditional format formulas") got error values in place of parts the
  // workbook cannot resolve; the kind reported is "parts of <where>", as the binary save calls it.
  void ReportErrorValues(std::u16string_view sheetName, std::u16string_view where);

 private:
  std::set<std::pair<std::u16string, std::u16string>> reported_;
};

// The space-separated ranges of a sqref text. A "#REF!" piece (its cells were deleted) is no range:
// it is skipped and refErrors set.
std::vector<TXlsCellRange> RangesWithoutRefErrors(std::u16string_view text, bool oneBased, bool& refErrors);
// The ranges of a rule in the order its sqref lists them. Its formulas are written for the top-left
// cell of all its ranges, while other readers take the first range's top-left cell: the range that
// starts there goes first, the others keep their order. When none starts there, nothing moves.
std::vector<TXlsCellRange> CornerRangeFirst(std::vector<TXlsCellRange> ranges);
// An open leaves out kind (a validation, a conditional format, a hyperlink) whose every range is
// "#REF!": said to the warning listener.
void ReportRefRangeLeftOut(std::u16string_view sheetName, std::u16string_view kind);
// An open leaves out shapes of a legacy drawing that neither the notes nor the controls take (a
// note box whose cell has no comment, a text box): said to the warning listener.
void ReportLegacyShapesLeftOut(std::u16string_view sheetName);

// Open XML content a loaded workbook keeps whole, which a binary save cannot write: each kind is
// reported (once per sheet) before the save leaves it out.
void ReportXlsxContentLeftOutOfXls(const TWorkbook& book);

}  // namespace tabulon
