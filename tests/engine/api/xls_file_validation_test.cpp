// Data validations and hyperlinks through the workbook object: the trial write of a value, the
// index checks, ranges in and out, and links over merged cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/hyperlink.h"
#include "engine/core/object_records.h"
#include "engine/core/tabulon_exception.h"
#include "engine/model/merged_cells.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

std::string RangeText(const TXlsCellRange& r) {
  return std::to_string(r.Top) + "," + std::to_string(r.Left) + ":" + std::to_string(r.Bottom) + "," +
         std::to_string(r.Right);
}

TDataValidationInfo WholeBetween(const char16_t* low, const char16_t* high) {
  TDataValidationInfo info;
  info.ValidationType = TDataValidationDataType::WholeNumber;
  info.Condition = TDataValidationConditionType::Between;
  info.FirstFormula = low;
  info.SecondFormula = high;
  return info;
}

TEST(XlsFileValidation, ATrialWriteRestoresTheOldValueUnlessAValidOneIsKept) {
  struct Case {
    double value;
    bool keep;
    std::int32_t result;
    double left;
  };
  const Case cases[] = {{5, false, -1, 1}, {50, false, 2, 1}, {5, true, -1, 5}, {50, true, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + (c.keep ? " keep" : ""));
    TXlsFile xls(true);
    xls.NewFile(1);
    xls.AddDataValidation(TXlsCellRange::Create(5, 5, 5, 5), WholeBetween(u"=100", u"=200"));
    xls.AddDataValidation(TXlsCellRange::Create(1, 1, 3, 1), WholeBetween(u"=1", u"=10"));
    xls.SetCellValue(2, 1, TCellValue(1.0), -1);
    EXPECT_EQ(xls.CheckDataValidation(2, 1, TCellValue(c.value), c.keep), c.result);
    EXPECT_EQ(xls.GetCellValue(2, 1).NumberValue, c.left);
  }
}

TEST(XlsFileValidation, RangesAndDefinitionsComeBackOneBased) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.AddDataValidation(TXlsCellRange::Create(2, 3, 4, 3), WholeBetween(u"=B2", u"=10"));
  ASSERT_EQ(xls.Get_DataValidationCount(), 1);
  const std::vector<TXlsCellRange> ranges = xls.GetDataValidationRanges(1);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(RangeText(ranges[0]), "2,3:4,3");
  // The formula is relative to the range's first cell.
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetDataValidationInfo(1).FirstFormula), "=B2");
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetDataValidation(3, 3).FirstFormula), "=B2");
  EXPECT_TRUE(xls.GetDataValidation(1, 1).FirstFormula.empty());
  xls.ClearDataValidation(TXlsCellRange::Create(1, 1, 10, 10));
  EXPECT_EQ(xls.Get_DataValidationCount(), 0);
}

TEST(XlsFileValidation, IndexesOutsideTheListsRaiseCoreErrorFive) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.AddDataValidation(TXlsCellRange::Create(1, 1, 1, 1), WholeBetween(u"=1", u"=2"));
  for (std::int32_t index : {0, 2}) {
    try {
      xls.GetDataValidationInfo(index);
      ADD_FAILURE() << "no error";
    } catch (const ETabulonCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 5);
      EXPECT_NE(rtl::Utf16ToUtf8(e.Message()).find("DataValidationIndex"), std::string::npos);
    }
  }
  EXPECT_THROW(xls.GetHyperLink(1), ETabulonCoreException);
  EXPECT_THROW(xls.DeleteHyperLink(0), ETabulonCoreException);
}

TEST(XlsFileValidation, ALinkOnOneCellOfAMergedBlockCoversTheBlock) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.Workbook().Sheets().Get_Item(0)->MergedCells->MergeCells(1, 1, 2, 3);
  THyperLink link = THyperLink::Create();
  link.Text = u"https://example.org/";
  xls.AddHyperLink(TXlsCellRange::Create(3, 3, 3, 3), link);
  ASSERT_EQ(xls.Get_HyperLinkCount(), 1);
  EXPECT_EQ(RangeText(xls.GetHyperLinkCellRange(1)), "2,2:3,4");
  // A range from outside into the block grows to take all of it.
  xls.SetHyperLinkCellRange(1, TXlsCellRange::Create(1, 1, 2, 2));
  EXPECT_EQ(RangeText(xls.GetHyperLinkCellRange(1)), "1,1:3,4");
  std::vector<std::string> seen;
  xls.LoopHyperLinks(TXlsCellRange::Create(3, 4, 3, 4), [&](const TXlsCellRange& r, const THyperLink& l) {
    seen.push_back(RangeText(r) + " " + rtl::Utf16ToUtf8(l.Text));
  });
  EXPECT_EQ(seen, std::vector<std::string>{"1,1:3,4 https://example.org/"});
  xls.DeleteHyperLink(1);
  EXPECT_EQ(xls.Get_HyperLinkCount(), 0);
}

}  // namespace
}  // namespace tabulon
