#pragma once
// A workbook interface whose every operation raises the engine's not-supported error; a test
// derives from it and overrides only what its code under test calls.
#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/calc_context.h"

namespace tabulon::testing {

[[noreturn]] inline void FakeNotSupported(const char* operation) {
  std::u16string name;
  for (const char* p = operation; *p != 0; ++p) name.push_back(static_cast<char16_t>(*p));
  throw ETabulonException(u"Not supported by the test workbook: " + name);
}

class TFakeExcelFile : public TExcelFile {
 public:
  std::u16string GetSheetName(std::int32_t) override { FakeNotSupported("GetSheetName"); }
  TTbnFont GetFont(std::int32_t) override { FakeNotSupported("GetFont"); }
  void SetFont(std::int32_t, const TTbnFont&) override { FakeNotSupported("SetFont"); }
  std::int32_t AddFont(const TTbnFont&) override { FakeNotSupported("AddFont"); }
  bool Get_OptionsDates1904() override { FakeNotSupported("Get_OptionsDates1904"); }
  void AddUnsupported(std::int32_t, const std::u16string&) override { FakeNotSupported("AddUnsupported"); }
  std::int32_t GetRowCount(std::int32_t) override { FakeNotSupported("GetRowCount"); }
  double GetRowHeight(std::int32_t, std::int32_t, bool) override { FakeNotSupported("GetRowHeight"); }
  double GetColWidth(std::int32_t, std::int32_t, bool) override { FakeNotSupported("GetColWidth"); }
  std::int32_t ColToIndex(std::int32_t, std::int32_t, std::int32_t) override { FakeNotSupported("ColToIndex"); }
  std::int32_t ColFromIndex(std::int32_t, std::int32_t, std::int32_t) override {
    FakeNotSupported("ColFromIndex");
  }
  TCellValue GetCellValueAndRecalc(std::int32_t, std::int32_t, std::int32_t, std::int32_t, TCalcState*,
                                   TCalcStack) override {
    FakeNotSupported("GetCellValueAndRecalc");
  }
};

}  // namespace tabulon::testing
