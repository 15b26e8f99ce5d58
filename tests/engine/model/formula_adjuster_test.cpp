// The formula layer's adjuster behind the seam other holders of formulas call.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/model_bases.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/formula_adjuster.h"
#include "engine/model/name_record_list.h"
#include "engine/model/workbook_globals.h"
#include "tests/engine/support/fake_excel_file.h"

namespace tabulon::testing {

// A newer function is written through its add-in name, so a copy into a new workbook creates that
// name there; the source workbook is left as it was.
TEST(FormulaAdjusterSeam, ANewerFunctionCopiedIntoAnotherWorkbookBringsItsAddinName) {
  TFakeExcelFile sourceBook;
  TFakeExcelFile destBook;
  TWorkbookGlobals source(&sourceBook);
  TWorkbookGlobals dest(&destBook);
  auto tokens = ParseFormulaText(nullptr, 1, u"=CONCAT(\"a\",\"b\")", false);
  TSheetInfo info(0, 0, 0, &source, &dest, nullptr, nullptr, false);
  const std::int32_t sourceNames = source.Get_Names().Get_Count();
  TFormulaAdjuster adjuster;
  auto copy = adjuster.CopyTokens(*tokens, &info);
  ASSERT_NE(copy, nullptr);
  EXPECT_GE(dest.Get_Names().GetNamePos(-1, u"_xlfn.CONCAT"), 0);
  EXPECT_EQ(source.Get_Names().Get_Count(), sourceNames);
  // The walkers do the same for a formula adjusted for that workbook.
  TWorkbookGlobals other(&destBook);
  TSheetInfo into(0, 0, 0, &other, &other, nullptr, nullptr, false);
  adjuster.ArrangeInsertAndCopyRange(*copy, TXlsCellRange::Null(), 0, 0, 0, 0, 1, 0, &into, true, nullptr);
  EXPECT_GE(other.Get_Names().GetNamePos(-1, u"_xlfn.CONCAT"), 0);
}

}  // namespace tabulon::testing
