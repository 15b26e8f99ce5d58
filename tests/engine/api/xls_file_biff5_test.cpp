// Excel 5.0 and 95 workbooks from other programs opened through the workbook object: what an
// independent reader sees in them, their formulas recalculated, values shown through their formats,
// and their saves.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/xls_file_test_support.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace apitest {
namespace {

using namespace tabulon;

const char* const kBiff5Files[] = {"testEXCEL_5.xls", "testEXCEL_95.xls"};

// xlrd's view of a cell: 1 text, 2 number (3 with a date format), 4 Boolean, 5 error.
int TypeOf(const TCellValue& value) {
  const TCellValue v = value.IsFormula() ? TCellValue::FromFormulaValue(value.FormulaResult) : value;
  if (v.IsString()) return 1;
  if (v.IsBoolean()) return 4;
  if (v.IsError()) return 5;
  if (v.IsNumber() || v.IsDateTime()) return 2;
  return 0;
}

TEST(XlsFileBiff5, SharedFilesMatchTheIndependentReaderAndRecalculate) {
  if (!std::filesystem::exists(xlstest::kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  rtl::FormatSettingsScope culture(EnUs());
  auto expected = xlstest::Expected();
  for (const char* file : kBiff5Files) {
    SCOPED_TRACE(file);
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16((xlstest::kFolder / file).string()));
    const auto& sheets = expected[file]["xlrd"].Items;
    ASSERT_EQ(xls.Get_SheetCount(), static_cast<std::int32_t>(sheets.size()));
    for (std::size_t s = 0; s < sheets.size(); ++s) {
      const std::int32_t sheet = static_cast<std::int32_t>(s) + 1;
      EXPECT_EQ(xls.GetSheetName(sheet), sheets[s]["name"].Str);
      std::size_t found = 0;
      for (std::int32_t r = 1; r <= 60; ++r) {
        for (std::int32_t c = 1; c <= 30; ++c) {
          std::int32_t xf = 0;
          if (TypeOf(xls.GetCellValue(sheet, r, c, xf)) != 0) ++found;
        }
      }
      EXPECT_EQ(found, sheets[s]["cells"].Items.size());
      for (const xlstest::TJson& cell : sheets[s]["cells"].Items) {
        const std::int32_t row = static_cast<std::int32_t>(cell.Items[0].Num) + 1;
        const std::int32_t col = static_cast<std::int32_t>(cell.Items[1].Num) + 1;
        std::int32_t xf = 0;
        const TCellValue value = xls.GetCellValue(sheet, row, col, xf);
        const int type = static_cast<int>(cell.Items[2].Num);
        SCOPED_TRACE(std::to_string(row) + "," + std::to_string(col));
        if (type == 1) {
          EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetStringFromCell(sheet, row, col).Value()),
                    rtl::Utf16ToUtf8(cell.Items[3].Str));
        } else {
          const TCellValue v = value.IsFormula() ? TCellValue::FromFormulaValue(value.FormulaResult) : value;
          EXPECT_NEAR(v.NumberValue, cell.Items[3].Num, 1e-9);
        }
      }
    }
    // Every formula's cached result is what the engine calculates.
    std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, TCellValue>> cached;
    for (std::int32_t r = 1; r <= 60; ++r) {
      for (std::int32_t c = 1; c <= 30; ++c) {
        std::int32_t xf = 0;
        const TCellValue v = xls.GetCellValue(1, r, c, xf);
        if (v.IsFormula()) cached.push_back({{r, c}, TCellValue::FromFormulaValue(v.FormulaResult)});
      }
    }
    EXPECT_EQ(cached.size(), 37u);
    xls.Recalc(true);
    for (const auto& [at, before] : cached) {
      std::int32_t xf = 0;
      const TCellValue after = xls.GetCellValue(1, at.first, at.second, xf);
      EXPECT_NEAR(TCellValue::FromFormulaValue(after.FormulaResult).NumberValue, before.NumberValue, 1e-9)
          << at.first << "," << at.second;
    }
    EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetStringFromCell(1, 7, 5).Value()), "155.00%");
    EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetStringFromCell(1, 18, 5).Value()), "$169.00");
  }
}

TEST(XlsFileBiff5, SharedFilesSaveAndReopenWithTheSameCells) {
  if (!std::filesystem::exists(xlstest::kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  for (const char* file : kBiff5Files) {
    SCOPED_TRACE(file);
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16((xlstest::kFolder / file).string()));
    for (TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
      std::unique_ptr<TXlsFile> again = SavedAndReopened(xls, format);
      ASSERT_EQ(again->Get_SheetCount(), xls.Get_SheetCount());
      for (std::int32_t r = 1; r <= 25; ++r) {
        for (std::int32_t c = 1; c <= 6; ++c) {
          std::int32_t xf = 0;
          const TCellValue a = xls.GetCellValue(1, r, c, xf);
          const TCellValue b = again->GetCellValue(1, r, c, xf);
          EXPECT_EQ(TypeOf(a), TypeOf(b)) << r << "," << c;
          EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetStringFromCell(1, r, c).Value()),
                    rtl::Utf16ToUtf8(again->GetStringFromCell(1, r, c).Value()))
              << r << "," << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace apitest
