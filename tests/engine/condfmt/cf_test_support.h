#pragma once
// What the conditional-format tests share: a one-sheet workbook with numbers in it, and the stored
// form of public rules over its ranges.
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"

namespace cftest {

using namespace tabulon;

class TCfBook {
 public:
  TCfBook() { Xls.NewFile(2); }
  TXlsFile Xls;
  TWorkbookGlobals& Globals() { return Xls.Workbook().Globals(); }

  // Numbers down column col (1-based) from row 1.
  void Column(std::int32_t col, const std::vector<double>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
      Xls.SetCellValue(1, static_cast<std::int32_t>(i) + 1, col, values[i], -1);
  }
  void Cell(std::int32_t row, std::int32_t col, const TCellValue& value) {
    Xls.SetCellValue(1, row, col, value, -1);
  }

  // A recalculated block over the 1-based ranges holding the rules.
  std::unique_ptr<TConditionalFormatDXF> Block(std::vector<TXlsCellRange> ranges,
                                               std::vector<TConditionalFormatRulePtr> rules) {
    auto block = TConditionalFormatDXF::FromConditionalFormat(
        &Xls, Globals(), TConditionalFormat::Create(std::move(ranges), std::move(rules), false));
    block->Recalc(Xls, 1);
    return block;
  }
  // Whether the block's first rule holds for the 1-based cell.
  static bool Holds(TXlsFile& xls, const TConditionalFormatDXF& block, std::int32_t row, std::int32_t col,
                    std::size_t rule = 0) {
    return block.Rules[rule]->Evaluate(xls, 1, row - 1, col - 1);
  }
};

inline TXlsCellRange Range(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

}  // namespace cftest
