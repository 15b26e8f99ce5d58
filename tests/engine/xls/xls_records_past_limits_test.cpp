// Binary workbooks whose records say more than a save can keep, or end before what is read from
// them: each opens, saves as a package that opens again, and saves as a binary file that opens again,
// with only the engine's own errors on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/xls/hand_made_workbook.h"

namespace xlstest {
namespace {

using namespace tabulon;

// The widest column either format holds, in 1/256 of a character.
constexpr std::int32_t kWidest = 0xFFFF;

// The STYLEEX of the built-in style "Good" (id 26), cut to size bytes.
Bytes BuiltInStyleEx(std::size_t size) {
  Bytes body = H("9208 0000 00000000 00000000 01 01 1a ff");
  body.resize(size);
  return body;
}

// The STYLEEX of a user style whose name says five characters and holds two.
Bytes UserStyleExCutInItsName() { return H("9208 0000 00000000 00000000 00 00 ffff 0500 4d00 7900"); }

struct TCase {
  const char* Name;
  // After the sheet list, and in the sheet after its BOF.
  TRecords Globals;
  TRecords Sheet;
  // The sheet's default width in 1/256 of a character once opened; 0 when the case leaves it be.
  std::int32_t Width;
};

Bytes Book(const TCase& c) {
  TRecords sheet = {{0x0809, H("00061000fe1ccd07c940000006010000")}};
  sheet.insert(sheet.end(), c.Sheet.begin(), c.Sheet.end());
  sheet.push_back({0x0203, CellBody(0, 0, 15, H("000000000000f03f"))});
  sheet.push_back({0x000A, {}});
  return SmallWorkbook({{"Sheet1", sheet}}, c.Globals);
}

// Runs step; a refusal must be the engine's error, and none is expected here.
void Expect(const char* step, const std::function<void()>& run) {
  try {
    run();
  } catch (const rtl::Exception& e) {
    ADD_FAILURE() << step << " refused: " << rtl::Utf16ToUtf8(e.Message());
  } catch (const std::exception& e) {
    ADD_FAILURE() << step << " raised a library error: " << e.what();
  }
}

TEST(XlsRecordsPastLimits, OpenSaveAsPackageAndReopenWithTheEnginesErrorsOnly) {
  const std::vector<TCase> cases = {
      {"a default width past what a package holds", {}, {{0x0055, H("0aff")}}, kWidest},
      {"a default width of 255 characters", {}, {{0x0055, H("ff00")}}, kWidest},
      {"the default width of a byte past 255 characters", {}, {{0x0055, H("0001")}}, kWidest},
      {"a default width of 20 characters (control)", {}, {{0x0055, H("1400")}}, 5701},
      {"a built-in STYLEEX cut after its category", {{0x0892, BuiltInStyleEx(14)}}, {}, 0},
      {"a built-in STYLEEX cut before its level", {{0x0892, BuiltInStyleEx(15)}}, {}, 0},
      {"a user STYLEEX cut inside its name", {{0x0892, UserStyleExCutInItsName()}}, {}, 0},
      {"a whole built-in STYLEEX (control)", {{0x0892, BuiltInStyleEx(16)}}, {}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes file = Book(c);
    TXlsFile xls(true);
    bool opened = false;
    Expect("the open", [&] {
      rtl::TMemoryStream in;
      in.Write(file.data(), static_cast<std::int32_t>(file.size()));
      in.SetPosition(0);
      xls.Open(in, TFileFormats::Xls, u',', 1, 1, {});
      opened = true;
    });
    if (!opened) continue;
    EXPECT_EQ(xls.GetCellValue(1, 1).NumberValue, 1.0);
    if (c.Width != 0) EXPECT_EQ(xls.Get_DefaultColWidth(), c.Width);
    for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
      SCOPED_TRACE(format == TFileFormats::Xlsx ? "package" : "binary file");
      rtl::TMemoryStream saved;
      bool wrote = false;
      Expect("the save", [&] {
        xls.Save(saved, format);
        wrote = true;
      });
      if (!wrote) continue;
      Expect("the reopening", [&] {
        saved.SetPosition(0);
        TXlsFile again(true);
        again.Open(saved, format, u',', 1, 1, {});
        EXPECT_EQ(again.GetCellValue(1, 1).NumberValue, 1.0);
        EXPECT_EQ(again.Get_DefaultColWidth(), xls.Get_DefaultColWidth());
      });
    }
  }
}

}  // namespace
}  // namespace xlstest
