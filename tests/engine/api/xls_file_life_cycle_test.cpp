#include <gtest/gtest.h>

#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"

namespace tabulon {
namespace {

std::string Utf8(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(XlsFileLater, AnOperationNotBuiltYetNamesItself) {
  TXlsFile xls;
  try {
    xls.GetStyleName(0);
    FAIL() << "no error";
  } catch (const ETabulonException& e) {
    EXPECT_NE(Utf8(e.Message()).find("GetStyleName"), std::string::npos) << Utf8(e.Message());
  }
}

}  // namespace
}  // namespace tabulon
