#pragma once
// A workbook interface whose every operation raises the engine's not-supported error; a test
// derives from it and overrides only what its code under test calls.
#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"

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
};

}  // namespace tabulon::testing
