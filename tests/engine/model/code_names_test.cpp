// Code names of sheets in a workbook with a macro project.
#include <gtest/gtest.h>

#include "engine/model/code_names.h"

using namespace tabulon;

namespace codenamestest {

TEST(CodeNames, FreeNamesCountOnFromTheSheetNamesDigits) {
  const struct {
    std::u16string workbook;
    std::vector<std::u16string> sheets, codes, want;
  } cases[] = {
      {u"ThisWorkbook", {u"Data", u"data"}, {u"", u""}, {u"Data", u"data1"}},
      {u"", {u"Sheet3", u"Sheet3x"}, {u"SHEET3", u""}, {u"SHEET3", u"Sheet3x"}},
      {u"", {u"Sheet3"}, {u""}, {u"Sheet3"}},
      {u"sheet3", {u"Sheet3"}, {u""}, {u"Sheet4"}},
      // Digits as they stood first, then counted on: Sheet007 taken gives Sheet8.
      {u"", {u"Sheet007"}, {u"sheet007"}, {u"sheet007"}},
      {u"", {u"Sheet007", u"Sheet007"}, {u"", u""}, {u"Sheet007", u"Sheet8"}},
      {u"Book", {u"Book"}, {u""}, {u"Book1"}},
      // A digit run longer than any integer is counted on as text.
      {u"",
       {u"Sheet99999999999999999999", u"Sheet99999999999999999999"},
       {u"", u""},
       {u"Sheet99999999999999999999", u"Sheet100000000000000000000"}},
  };
  for (const auto& c : cases) {
    std::vector<std::u16string> codes = c.codes;
    FixCodeNames(c.workbook, c.sheets, codes);
    EXPECT_EQ(codes, c.want);
  }
}

}  // namespace codenamestest
