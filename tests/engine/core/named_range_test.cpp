// Defined names: which texts are valid names, the built-in names and their Open XML spellings, and
// the formula a name stands for.
#include "engine/core/named_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/ustring.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

TEST(NamedRange, ValidNames) {
  struct Case {
    std::u16string name;
    bool valid;
  };
  // A1, AB12 and xfd10 fail because they read as cell addresses, whatever their case; ABCD12
  // passes, as four letters go beyond the last column, XFD. The single letters R and c fail, while
  // R1C1 is accepted. A dot may stand inside a name but not start it. The length limit lies
  // between 254 characters, accepted, and 255, rejected.
  const Case cases[] = {
      {u"Sales", true},
      {u"_x", true},
      {u"\\x", true},
      {u"x.y", true},
      {u"Total2020", true},
      {u"a b", false},
      {u"1abc", false},
      {u".x", false},
      {u"?x", false},
      {u"A1", false},
      {u"AB12", false},
      {u"xfd10", false},
      {u"ABCD12", true},
      {u"R", false},
      {u"c", false},
      {u"R1C1", true},
      {u"TRUE", false},
      {u"False", false},
      {u"x@y", false},
      {u"x-y", false},
      {u"x\u00A0y", false},
      {u"\u00B5", true},
      {u"\u061Fx", false},
      {u"\u00C0", true},
      {std::u16string(255, u'a'), false},
      {std::u16string(254, u'a'), true},
      {u"", false},
      {std::u16string(1, u'\x0E'), false},
  };
  for (const Case& c : cases) {
    // Starts out true so that the check below proves the call clears the flag, for rejected names
    // as well.
    bool isInternal = true;
    EXPECT_EQ(TXlsNamedRange::IsValidRangeName(c.name, isInternal), c.valid) << U8(c.name);
    EXPECT_FALSE(isInternal) << U8(c.name);
  }
  // Here the flag starts out false, so the call itself has to set it. A lone control character is
  // valid as a name when it stands for a built-in one.
  bool isInternal = false;
  EXPECT_TRUE(TXlsNamedRange::IsValidRangeName(std::u16string(1, u'\x06'), isInternal));
  EXPECT_TRUE(isInternal);
}

// The position of a spelling in the list is its built-in code, so the order matters.
TEST(NamedRange, BuiltInNames) {
  const char* spellings[] = {
      "_xlnm.Consolidate_Area", "_xlnm.Auto_Open",       "_xlnm.Auto_Close",    "_xlnm.Extract",
      "_xlnm.Database",         "_xlnm.Criteria",        "_xlnm.Print_Area",    "_xlnm.Print_Titles",
      "_xlnm.Recorder",         "_xlnm.Data_Form",       "_xlnm.Auto_Activate", "_xlnm.Auto_Deactivate",
      "_xlnm.Sheet_Title",      "_xlnm._FilterDatabase",
  };
  for (std::int32_t code = 0; code < 14; ++code) {
    const std::u16string internal = TXlsNamedRange::GetInternalName(code);
    // Each code maps to a string of exactly one character, code 0 included; the conversions below
    // mean nothing without it, hence the assertion that stops the test.
    ASSERT_EQ(internal.size(), 1u);
    EXPECT_EQ(U8(TXlsNamedRange::GetXlsxInternal(internal)), spellings[code]);
    bool isInternal = false;
    // The way back has to give the same one-character name and report it as internal.
    EXPECT_EQ(TXlsNamedRange::GetInternal(rtl::Utf8ToUtf16(spellings[code]), isInternal), internal);
    EXPECT_TRUE(isInternal) << spellings[code];
  }
  // The character just above code 13 has no spelling and comes back unchanged, as do ordinary and
  // empty names.
  EXPECT_EQ(TXlsNamedRange::GetXlsxInternal(std::u16string(1, u'\x0E')), std::u16string(1, u'\x0E'));
  EXPECT_EQ(U8(TXlsNamedRange::GetXlsxInternal(u"Sales")), "Sales");
  EXPECT_EQ(U8(TXlsNamedRange::GetXlsxInternal(u"")), "");
  bool isInternal = true;
  EXPECT_EQ(U8(TXlsNamedRange::GetInternal(u"Sales", isInternal)), "Sales");
  EXPECT_FALSE(isInternal);
  // The spelling is matched with its case: print_area in lower case stays an ordinary name.
  EXPECT_EQ(U8(TXlsNamedRange::GetInternal(u"_xlnm.print_area", isInternal)), "_xlnm.print_area");
  EXPECT_FALSE(isInternal);
}

TEST(NamedRange, NullProcAndDec) {
  EXPECT_TRUE(TXlsNamedRange::Null().IsNull());
  TXlsNamedRange onlyFormula;
  // A formula and a sheet index alone do not make the name count as set.
  onlyFormula.RangeFormula = u"Sheet1!A1";
  onlyFormula.NameSheetIndex = 3;
  EXPECT_TRUE(onlyFormula.IsNull());
  EXPECT_TRUE(TXlsNamedRange::Create(u"x", 0, 0, u"=1").HasValue());
  // Proc follows the bit of value 8 in the options: 8 sets it, while 7 is 4 + 2 + 1 and leaves it
  // clear.
  EXPECT_TRUE(TXlsNamedRange::Create(u"x", 1, 0, 0, 0, 0, 8, u"").Proc());
  EXPECT_FALSE(TXlsNamedRange::Create(u"x", 1, 0, 0, 0, 0, 7, u"").Proc());
  // Dec takes one off the rows and columns and leaves the sheets alone: 1, 1, 3, 2 becomes 0, 0,
  // 2, 1, while sheets 2 and 5 stay.
  const TXlsNamedRange d = TXlsNamedRange::Create(u"x", 2, 5, 1, 1, 3, 2, 0, u"", u"note").Dec();
  EXPECT_EQ((std::vector<std::int32_t>{d.Top, d.Left, d.Bottom, d.Right}),
            (std::vector<std::int32_t>{0, 0, 2, 1}));
  EXPECT_EQ(d.NameSheetIndex, 2);
  EXPECT_EQ(d.RangeSheet, 5);
  EXPECT_EQ(U8(d.Comment), "note");
  // Built from a formula alone, the range falls back to 1 throughout, and its sheet does not
  // follow the name's sheet 2.
  const TXlsNamedRange f = TXlsNamedRange::Create(u"x", 2, 0, u"=1");
  EXPECT_EQ((std::vector<std::int32_t>{f.RangeSheet, f.Top, f.Left, f.Bottom, f.Right}),
            (std::vector<std::int32_t>{1, 1, 1, 1, 1}));
}

// The workbook a name's formula is built in: sheet 2 is active, sheet names "S<n>", and the
// external sheet of sheet n is 100 + n.
class TNameBook : public testing::TFakeExcelFile {
 public:
  std::int32_t Get_ActiveSheet() override { return 2; }
  std::u16string GetSheetName(std::int32_t sheet) override {
    return u"S" + rtl::Utf8ToUtf16(std::to_string(sheet));
  }
  std::int32_t AddSheetRef(std::int32_t sheet) override { return 100 + sheet; }
};

// Writes each token call down as a line of text, so that the kind, arguments and order of the
// calls can be compared with a plain list.
class TRecordedTokens : public INameFormulaTokens {
 public:
  std::vector<std::string> calls;
  void AddParsedFormula(std::u16string_view text, TExcelFile*, std::int32_t activeSheet,
                        const std::u16string& sheetName) override {
    calls.push_back("parse " + U8(text) + " active " + std::to_string(activeSheet) + " on " + U8(sheetName));
  }
  void AddRef3d(std::int32_t externSheet, std::int32_t row, std::int32_t col) override {
    calls.push_back("ref3d " + std::to_string(externSheet) + " " + std::to_string(row) + "," +
                    std::to_string(col));
  }
  void AddArea3d(std::int32_t externSheet, std::int32_t row1, std::int32_t col1, std::int32_t row2,
                 std::int32_t col2) override {
    calls.push_back("area3d " + std::to_string(externSheet) + " " + std::to_string(row1) + "," +
                    std::to_string(col1) + ":" + std::to_string(row2) + "," + std::to_string(col2));
  }
};

TEST(NamedRange, FormulaData) {
  TNameBook book;
  struct Case {
    TXlsNamedRange name;
    std::int32_t base;
    std::vector<std::string> calls;
  };
  // The second member is the base that the name's numbers count from. Rows and columns are handed
  // on from zero: with base 1, row 2 and column 3 give 1,2, and with base 0 they stay 2,3. Sheets
  // go the other way, to counting from one, so sheet 0 with base 0 refers to external sheet 101.
  // One cell gives a ref3d, a larger block an area3d. A formula is trimmed before it is parsed,
  // and one of blanks gives no token at all, not even for the default range.
  const Case cases[] = {
      {TXlsNamedRange::Create(u"x", 1, 2, 3, 2, 3, 0, u""), 1, {"ref3d 101 1,2"}},
      {TXlsNamedRange::Create(u"x", 0, 2, 3, 2, 3, 0, u""), 0, {"ref3d 101 2,3"}},
      {TXlsNamedRange::Create(u"x", 1, 2, 3, 4, 5, 0, u""), 1, {"area3d 101 1,2:3,4"}},
      // A sheet's own name reads at its sheet; a workbook's name at the active one.
      {TXlsNamedRange::Create(u"x", 3, 0, u"  SUM(A1:B2) "), 1, {"parse SUM(A1:B2) active 3 on S3"}},
      {TXlsNamedRange::Create(u"x", 0, 0, u"A1"), 1, {"parse A1 active 2 on S1"}},
      {TXlsNamedRange::Create(u"x", 2, 0, u"A1"), 0, {"parse A1 active 3 on S3"}},
      {TXlsNamedRange::Create(u"x", 3, 0, u"   "), 1, {}},
  };
  for (const Case& c : cases) {
    // A fresh recorder for each case, as calls pile up in it.
    TRecordedTokens tokens;
    c.name.GetFormulaData(&book, c.base, tokens);
    EXPECT_EQ(tokens.calls, c.calls) << U8(c.name.RangeFormula);
  }
}

}  // namespace
}  // namespace tabulon
