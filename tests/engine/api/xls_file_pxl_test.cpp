// Pocket Excel files opened through the workbook object: sheets, cells, formats, names and formulas
// with 3-D references as the file holds them, recalculated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "engine/core/tabulon_exception.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace apitest {
namespace {

using namespace tabulon;
using PxlBytes = std::vector<std::uint8_t>;

PxlBytes PxlJoin(std::initializer_list<PxlBytes> parts) {
  PxlBytes out;
  for (const PxlBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

PxlBytes P16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

PxlBytes PUtf16(const std::u16string& text) {
  PxlBytes out;
  for (char16_t c : text)
    out.insert(out.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
  return out;
}

PxlBytes PRecord(std::uint8_t id, const PxlBytes& body) { return PxlJoin({{id}, body}); }

// Row, column and format of a cell.
PxlBytes Head(std::uint16_t row, std::uint8_t col) { return PxlJoin({P16(row), {col}, P16(0)}); }

PxlBytes Number(double value) {
  PxlBytes out(8);
  std::memcpy(out.data(), &value, 8);
  return out;
}

PxlBytes Formula(std::uint16_t row, std::uint8_t col, double cached, const PxlBytes& tokens) {
  return PRecord(
      0x06,
      PxlJoin({Head(row, col), Number(cached), {0}, P16(static_cast<std::uint16_t>(tokens.size())), tokens}));
}

// Two sheets: One holds 1.5 and 2 in A1:A2, =SUM(A:A) in B3, "hi" in C1; Two holds =One!A1*Rate, the
// workbook name Rate being 2.
PxlBytes TwoSheetBook() {
  const PxlBytes sumA = {0x25, 0, 0, 0xFF, 0x3F, 0, 0, 0x42, 1, 4, 0};
  PxlBytes oneTimesRate = {0x3A, 0xFF, 0xFF};
  oneTimesRate.insert(oneTimesRate.end(), 8, 0);
  oneTimesRate.insert(oneTimesRate.end(), {0, 0, 0, 0, 0, 0, 0});
  oneTimesRate.insert(oneTimesRate.end(), {0x43, 1, 0});
  oneTimesRate.insert(oneTimesRate.end(), 12, 0);
  oneTimesRate.push_back(0x05);
  PxlBytes font = PxlJoin({P16(200), P16(0), {0, 0}, P16(400), P16(0), {0, 0, 0, 0, 5}});
  PxlBytes xf(22, 0);
  xf[14] = 0xFF;
  return PxlJoin({
      PRecord(0x09, PxlJoin({P16(0x010F), P16(5)})),
      PRecord(0x31, PxlJoin({font, PUtf16(u"Arial")})),
      PRecord(0xE0, xf),
      PRecord(0x85, PxlJoin({{0, 3}, PUtf16(u"One")})),
      PRecord(0x85, PxlJoin({{0, 3}, PUtf16(u"Two")})),
      PRecord(0x18, PxlJoin({P16(0), {4}, P16(3), P16(0xFFFF), PUtf16(u"Rate"), {0x1E, 2, 0}})),
      PRecord(0x0A, {}),
      PRecord(0x09, PxlJoin({P16(0x010F), P16(0x10)})),
      PRecord(0x03, PxlJoin({Head(0, 0), Number(1.5)})),
      PRecord(0x03, PxlJoin({Head(1, 0), Number(2)})),
      Formula(2, 1, 3.5, sumA),
      PRecord(0x04, PxlJoin({Head(0, 2), P16(2), PUtf16(u"hi")})),
      PRecord(0x0A, {}),
      PRecord(0x09, PxlJoin({P16(0x010F), P16(0x10)})),
      Formula(0, 0, 3, oneTimesRate),
      PRecord(0x0A, {}),
  });
}

double NumberAt(TXlsFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) {
  std::int32_t xf = 0;
  const TCellValue v = xls.GetCellValue(sheet, row, col, xf);
  return (v.IsFormula() ? TCellValue::FromFormulaValue(v.FormulaResult) : v).NumberValue;
}

TEST(XlsFilePxl, OpensSheetsCellsNamesAndFormulas) {
  const PxlBytes file = TwoSheetBook();
  for (TFileFormats format : {TFileFormats::Pxl, TFileFormats::Automatic}) {
    rtl::TMemoryStream in;
    in.Write(file.data(), static_cast<std::int32_t>(file.size()));
    in.SetPosition(0);
    TXlsFile xls;
    xls.Open(in, format, u',', 1, 1, {});
    EXPECT_EQ(xls.Get_FileFormatWhenOpened(), TFileFormats::Pxl);
    ASSERT_EQ(xls.Get_SheetCount(), 2);
    EXPECT_EQ(xls.GetSheetName(1), u"One");
    EXPECT_EQ(xls.GetSheetName(2), u"Two");
    EXPECT_EQ(NumberAt(xls, 1, 1, 1), 1.5);
    EXPECT_EQ(xls.GetStringFromCell(1, 1, 3).Value(), u"hi");
    EXPECT_EQ(NumberAt(xls, 1, 3, 2), 3.5);
    xls.SetCellValue(1, 2, 1, 4.0, -1);
    xls.Recalc(true);
    EXPECT_EQ(NumberAt(xls, 1, 3, 2), 5.5);
    EXPECT_EQ(NumberAt(xls, 2, 1, 1), 3.0);
  }
}

TEST(XlsFilePxl, VirtualModeIsRefusedRatherThanKeepingTheCells) {
  const PxlBytes file = TwoSheetBook();
  rtl::TMemoryStream in;
  in.Write(file.data(), static_cast<std::int32_t>(file.size()));
  in.SetPosition(0);
  TXlsFile xls;
  xls.VirtualMode = true;
  try {
    xls.Open(in, TFileFormats::Pxl, u',', 1, 1, {});
    ADD_FAILURE();
  } catch (const ETabulonException& e) {
    EXPECT_NE(rtl::Utf16ToUtf8(e.Message()).find("Pocket Excel files in virtual mode"), std::string::npos);
  }
}

TEST(XlsFilePxl, WhatIsNoPocketExcelIsRefused) {
  PxlBytes file = TwoSheetBook();
  file[1] = 3;  // a version no Pocket Excel file has
  rtl::TMemoryStream in;
  in.Write(file.data(), static_cast<std::int32_t>(file.size()));
  in.SetPosition(0);
  TXlsFile xls;
  try {
    xls.Open(in, TFileFormats::Pxl, u',', 1, 1, {});
    ADD_FAILURE();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 63);
  }
}

}  // namespace
}  // namespace apitest
