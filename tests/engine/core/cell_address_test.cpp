// Reading and writing cell references: R1C1 text, whole references, sheet and file parts, and text
// that must be refused without reading past its end.
#include "engine/core/cell_address.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "engine/core/tabulon_exception.h"
#include "engine/core/value_conversions.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/engine/support/fake_r1c1_reader.h"
#include "tests/support/process_slots.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// Tests that read R1C1 text use this fixture, because the R1C1 style throws when no reader is
// installed. GoogleTest builds a new fixture for each test, so the scope lives for exactly one
// test body.
class R1C1ReaderInstalled : public ::testing::Test {
 protected:
  const morvane::testing::TR1C1ReaderScope reader_{std::make_unique<testing::TFakeR1C1Reader>()};
};

// Sheets by name, and other open workbooks by file name.
class TSheetsBook : public testing::TFakeExcelFile {
 public:
  // "My Sheet" has index 4, which is also the active sheet that Parse passes by default. The other
  // names give 1 to 3, so those results can only come from a lookup.
  std::map<std::u16string, std::int32_t> sheets{
      {u"Sheet1", 1}, {u"Sheet2", 2}, {u"Sheet3", 3}, {u"My Sheet", 4}};
  // The pointers are not owned, so a workbook entered here must live as long as the parsing that
  // may look it up.
  std::map<std::u16string, TExcelFile*> files;

  // The lookup is exact, case included, and an unknown name gives -1. The EXPECT checks that the
  // parser asks for no exception, since it has to answer false for a missing sheet by itself.
  std::int32_t GetSheetIndex(const std::u16string& name, bool raiseWhenMissing) override {
    EXPECT_FALSE(raiseWhenMissing);
    const auto it = sheets.find(name);
    return it == sheets.end() ? -1 : it->second;
  }
  TExcelFile* GetSupportingFile(const std::u16string& fileName) override {
    const auto it = files.find(fileName);
    return it == files.end() ? nullptr : it->second;
  }
};

// Gathers the out parameters of TryParseAddress: target book, first and last sheet, then the two
// corners. The tests compare the numbers only when ok is true.
struct TParsed {
  bool ok = false;
  TExcelFile* target = nullptr;
  std::int32_t s1 = 0, s2 = 0, r1 = 0, c1 = 0, r2 = 0, c2 = 0;
};

// Text without a sheet part resolves to activeSheet, hence the 4, 4 in many expected rows. The
// base cell matters only for relative R1C1 parts.
TParsed Parse(TExcelFile* book, std::u16string_view text, TReferenceStyle style = TReferenceStyle::A1,
              std::int32_t baseRow = 0, std::int32_t baseCol = 0, std::int32_t activeSheet = 4) {
  TParsed p;
  p.ok = TCellAddress::TryParseAddress(book, text, activeSheet, p.target, p.s1, p.s2, p.r1, p.c1, p.r2, p.c2,
                                       style, baseRow, baseCol);
  return p;
}

// Returns the message so that one EXPECT_EQ checks both that f raised and what it said. An f that
// raises nothing gives a text that matches no expected message, and any other exception type
// escapes and fails the test.
template <class F>
std::string RaisedMessage(F f) {
  try {
    f();
  } catch (const ETabulonCoreException& e) {
    return U8(e.Message());
  }
  return "(nothing raised)";
}

TEST(CellAddressSetters, RowAndColumnLimits) {
  TCellAddress a;
  // Zero passes the setter even though the text "A0" is refused further down. Only negative rows
  // and rows above 1048576 raise.
  a.Set_Row(0);
  a.Set_Row(1048576);
  EXPECT_EQ(a.Row, 1048576);
  a.Set_Col(16384);
  EXPECT_EQ(a.Col, 16384);
  EXPECT_EQ(RaisedMessage([&] { a.Set_Row(1048577); }), "Invalid row index: \"1048577\"");
  EXPECT_EQ(RaisedMessage([&] { a.Set_Row(-1); }), "Invalid row index: \"-1\"");
  EXPECT_EQ(RaisedMessage([&] { a.Set_Col(16385); }), "Invalid column index: \"16385\"");
  // A refused value leaves the old one in place: two failed sets later the row is still 1048576.
  EXPECT_EQ(a.Row, 1048576);
}

TEST(CellAddressSetters, CreateFromText) {
  const TCellAddress b2 = TCellAddress::Create(u"B2");
  EXPECT_EQ(b2, TCellAddress::Create(2, 2));
  EXPECT_TRUE(b2.HasValue());
  // Sheet names come back in upper case, just as the letters of the cell do.
  EXPECT_EQ(U8(TCellAddress::Create(u"Sheet1!B2").Sheet), "SHEET1");
  EXPECT_EQ(U8(TCellAddress::Create(u"'My ''x'''!C3").Sheet), "MY 'X'");
  // These fail on a row of zero, on no text at all, and on a column of four letters where the last
  // valid one is XFD.
  for (const char16_t* bad : {u"A0", u"", u"AAAA1"}) {
    EXPECT_EQ(RaisedMessage([&] { TCellAddress::Create(bad); }), "Invalid Cell: \"" + U8(bad) + "\"");
  }
  // Starts from another cell to show that the text replaces it. The dollar sign makes the column
  // absolute and survives the round trip, while the letter is raised to upper case.
  TCellAddress a = TCellAddress::Create(4, 4);
  a.Set_CellRef(u"$c7");
  EXPECT_EQ(U8(a.Get_CellRef()), "$C7");
}

TEST(CellAddressQuotes, UnQuoteAndTryUnquote) {
  EXPECT_EQ(U8(TCellAddress::UnQuote(u"'it''s'")), "it's");
  EXPECT_EQ(U8(TCellAddress::UnQuote(u"plain")), "plain");
  EXPECT_EQ(U8(TCellAddress::UnQuote(u"'")), "'");
  // Text after the closing quote is kept, so "ab"cd gives abcd. When the closing quote is missing,
  // the last character is dropped in its place and "abc gives ab.
  EXPECT_EQ(U8(TbnUtils::UnQuote(u"\"ab\"cd", u'"')), "abcd");
  EXPECT_EQ(U8(TbnUtils::UnQuote(u"\"abc", u'"')), "ab");

  struct Case {
    const char16_t* text;
    bool ok;
    const char* unquoted;
    // Index of the exclamation mark that ends the sheet part, or the text length when none does.
    // In 'My Sheet'!A1 the quotes sit at 0 and 9, so it is 10. In a!b!c the last mark counts,
    // giving 3.
    std::size_t endPos;
  };
  const Case cases[] = {
      {u"'My Sheet'!A1", true, "My Sheet", 10},
      {u"'O''B'!A1", true, "O'B", 6},
      {u"Sheet1!A1", true, "Sheet1", 6},
      {u"a!b!c", true, "a!b", 3},
      {u"!A1", true, "!A1", 3},
      {u"'abc", true, "ab", 4},
      {u"'S''53!''", true, "S'53!'", 9},
      {u"'", false, "", 0},
      {u"", false, "", 0},
  };
  for (const Case& c : cases) {
    std::u16string unquoted;
    // No case expects 99, so a call that returns true without setting endPos is caught.
    std::size_t endPos = 99;
    EXPECT_EQ(TCellAddress::TryUnquote(c.text, unquoted, endPos), c.ok) << U8(c.text);
    if (!c.ok) continue;
    EXPECT_EQ(U8(unquoted), c.unquoted) << U8(c.text);
    EXPECT_EQ(endPos, c.endPos) << U8(c.text);
  }
}

TEST(CellAddressQuotes, SplitFileName) {
  std::u16string file;
  std::u16string sheet;
  // The folder in front of the bracket is dropped and only the bracketed name is returned as the
  // file.
  TCellAddress::SplitFileName(u"C:\\x\\[Book.xlsx]Sheet1", file, sheet);
  EXPECT_EQ(U8(file), "Book.xlsx");
  EXPECT_EQ(U8(sheet), "Sheet1");
  TCellAddress::SplitFileName(u"'[B''s.xlsx]S1:S2'", file, sheet);
  EXPECT_EQ(U8(file), "B's.xlsx");
  EXPECT_EQ(U8(sheet), "S1:S2");
  // A closing bracket with no opening one is part of the sheet name. The file variable still holds
  // B's.xlsx from the call before, so this also shows that it is cleared.
  TCellAddress::SplitFileName(u"]Sheet1", file, sheet);
  EXPECT_EQ(U8(file), "");
  EXPECT_EQ(U8(sheet), "]Sheet1");
}

// The base passed for printing is zero-based: a relative part is row - baseRow - 1. Row 3 with
// base 2 gives a plain R, and row 1 with base 3 gives R[-3]. The reading tests below pass a
// one-based base instead, where RC at 5, 5 is row 5.
TEST(CellAddressR1C1, Printing) {
  struct Case {
    std::int32_t row, col, baseRow, baseCol;
    bool rowAbs, colAbs;
    const char* text;
  };
  const Case cases[] = {
      {3, 2, 2, 1, false, false, "RC"},       {3, 2, 2, 1, true, true, "R3C2"},
      {3, 2, 0, 0, false, false, "R[2]C[1]"}, {1, 1, 3, 5, false, false, "R[-3]C[-5]"},
      {3, 2, 0, 0, true, false, "R3C[1]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U8(TCellAddress::GetR1C1Ref(c.row, c.col, c.baseRow, c.baseCol, c.rowAbs, c.colAbs)), c.text);
  }
  // The row part is 3 - 4 - 1 = -2. The column is absolute, so its base has no effect, and the
  // space in the sheet name forces the quotes.
  EXPECT_EQ(U8(TCellAddress::Create(u"My Sheet", 3, 2, false, true).CellRefR1C1(4, 0)), "'My Sheet'!R[-2]C2");
}

// Adds the offset to a one-based position and wraps into 1..limit. From 5, an offset of -5 lands
// on 0, which is the last row, 1048576. An offset of 1048572 lands on 1048577, which is row 1.
TEST(CellAddressR1C1, WrapsRoundTheGrid) {
  struct Case {
    // Needs 64 bits: the last case adds 16384 to the largest 32-bit number.
    std::int64_t offset;
    std::int32_t base, limit, expected;
  };
  const Case cases[] = {
      {0, 5, 1048576, 5},
      {-5, 5, 1048576, 1048576},
      {-4, 5, 1048576, 1},
      {1048572, 5, 1048576, 1},
      {1048576, 5, 1048576, 5},
      {-2147483648LL, 1, 16384, 1},
      {2147483647, 16384, 16384, 2147483647 % 16384},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TCellAddress::WrapR1C1(c.offset, c.base, c.limit), c.expected) << c.offset;
}

// Relative parts wrap round the grid, but absolute ones must lie on it. R[-5]C from row 5 is row
// 1048576, while R0C0 and R1048577C1 are refused. Trailing spaces are allowed; any other trailing
// text is not.
TEST_F(R1C1ReaderInstalled, CellsFromBaseFiveFive) {
  struct Case {
    const char16_t* text;
    bool ok;
    std::int32_t row, col;
    bool rowAbs, colAbs;
  };
  const Case cases[] = {
      {u"RC", true, 5, 5, false, false},          {u"R[-1]C[2]", true, 4, 7, false, false},
      {u"r2c3", true, 2, 3, true, true},          {u"R[-5]C", true, 1048576, 5, false, false},
      {u"RC[-5]", true, 5, 16384, false, false},  {u"R[1048572]C", true, 1, 5, false, false},
      {u"Sheet1!R1C1  ", true, 1, 1, true, true}, {u"R0C0", false, 0, 0, false, false},
      {u"R1048577C1", false, 0, 0, false, false}, {u"R1C16385", false, 0, 0, false, false},
      {u"R1C1x", false, 0, 0, false, false},      {u"A1", false, 0, 0, false, false},
      {u"", false, 0, 0, false, false},           {u"R[", false, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    TCellAddress a;
    EXPECT_EQ(a.TrySetCellRef(c.text, TReferenceStyle::R1C1, 5, 5), c.ok) << U8(c.text);
    if (!c.ok) continue;
    EXPECT_EQ(a.Row, c.row) << U8(c.text);
    EXPECT_EQ(a.Col, c.col) << U8(c.text);
    EXPECT_EQ(a.RowAbsolute, c.rowAbs) << U8(c.text);
    EXPECT_EQ(a.ColAbsolute, c.colAbs) << U8(c.text);
  }
  bool noCol = false;
  bool noRow = false;
  TCellAddress a;
  // A row alone succeeds, with noCol set and Col left at -1. A caller has to look at the flags
  // before using the address as a cell.
  ASSERT_TRUE(a.TrySetCellRef(u"R2", TReferenceStyle::R1C1, 5, 5, noCol, noRow));
  EXPECT_TRUE(noCol);
  EXPECT_FALSE(noRow);
  EXPECT_EQ(a.Col, -1);
}

// A row alone spans all 16384 columns and a column alone all 1048576 rows. Both ends of a range
// must be of the same sort, so R2:C3 fails. R[1]C[1] from 5, 5 gives 6, 6.
TEST_F(R1C1ReaderInstalled, WholeReferences) {
  TSheetsBook book;
  struct Case {
    const char16_t* text;
    bool ok;
    std::int32_t r1, c1, r2, c2;
  };
  const Case cases[] = {
      {u"RC", true, 5, 5, 5, 5},        {u"R2", true, 2, 1, 2, 16384},        {u"C3", true, 1, 3, 1048576, 3},
      {u"R2:R4", true, 2, 1, 4, 16384}, {u"R2C3:R[1]C[1]", true, 2, 3, 6, 6}, {u"R2:C3", false, 0, 0, 0, 0},
      {u"B:D", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const TParsed p = Parse(&book, c.text, TReferenceStyle::R1C1, 5, 5);
    EXPECT_EQ(p.ok, c.ok) << U8(c.text);
    if (!c.ok) continue;
    EXPECT_EQ(std::vector<std::int32_t>({p.r1, p.c1, p.r2, p.c2}),
              std::vector<std::int32_t>({c.r1, c.c1, c.r2, c.c2}))
        << U8(c.text);
  }
}

// A missing reader is an error in the setup and not in the text, so even the Try method throws
// instead of returning false.
TEST(CellAddressR1C1, WithoutAReaderIsNotSupported) {
  // The engine installs the formula layer's reader at start-up; this test wants none.
  const morvane::testing::TR1C1ReaderScope noReader(nullptr);
  TCellAddress a;
  EXPECT_THROW(a.TrySetCellRef(u"RC", TReferenceStyle::R1C1, 1, 1), ETabulonException);
}

// Whole rows and columns come back in ascending order: C:a gives columns 1 to 3 and $5:2 gives
// rows 2 to 5. Cell ranges keep the corners as written, so B3:A1 gives 3, 2, 1, 1.
TEST(CellAddressParse, A1WholeReferences) {
  TSheetsBook book;
  TSheetsBook other;
  // Only the other book has a sheet called Data, so an index of 7 proves that the name was looked
  // up there.
  other.sheets = {{u"Data", 7}};
  book.files[u"Book.xlsx"] = &other;
  struct Case {
    const char16_t* text;
    bool ok;
    std::int32_t s1 = 0, s2 = 0, r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  };
  const Case cases[] = {
      {u"A1:B2", true, 4, 4, 1, 1, 2, 2},
      {u"B3", true, 4, 4, 3, 2, 3, 2},
      {u"B3:A1", true, 4, 4, 3, 2, 1, 1},
      {u"B:D", true, 4, 4, 1, 2, 1048576, 4},
      {u"C:a", true, 4, 4, 1, 1, 1048576, 3},
      {u"$5:2", true, 4, 4, 2, 1, 5, 16384},
      {u"$A:$XFD", true, 4, 4, 1, 1, 1048576, 16384},
      {u"Sheet2!A1", true, 2, 2, 1, 1, 1, 1},
      {u"Sheet1:Sheet3!A1:B2", true, 1, 3, 1, 1, 2, 2},
      {u"'My Sheet'!$B$3", true, 4, 4, 3, 2, 3, 2},
      {u"[Book.xlsx]Data!C4", true, 7, 7, 4, 3, 4, 3},
      {u"'C:\\x\\[Book.xlsx]Data'!C4", true, 7, 7, 4, 3, 4, 3},
      {u"A:3", false},
      {u"A1:B2:C3", false},
      {u"Sheet9!A1", false},
      {u"Sheet1:Sheet9!A1", false},
      {u"[Nope.xlsx]Sheet1!A1", false},
      {u"Sheet1!", false},
      {u"XFE:XFF", false},
      {u"0:1", false},
  };
  for (const Case& c : cases) {
    const TParsed p = Parse(&book, c.text);
    EXPECT_EQ(p.ok, c.ok) << U8(c.text);
    if (!c.ok) continue;
    EXPECT_EQ(std::vector<std::int32_t>({p.s1, p.s2, p.r1, p.c1, p.r2, p.c2}),
              std::vector<std::int32_t>({c.s1, c.s2, c.r1, c.c1, c.r2, c.c2}))
        << U8(c.text);
  }
  EXPECT_EQ(Parse(&book, u"[Book.xlsx]Data!C4").target, &other);
  EXPECT_EQ(Parse(&book, u"Sheet2!C4").target, &book);
  // Without a book a sheet name cannot be resolved, but a bare cell needs only the active sheet
  // index.
  EXPECT_FALSE(Parse(nullptr, u"Sheet1!A1").ok);
  EXPECT_TRUE(Parse(nullptr, u"A1").ok);

  TExcelFile* target = nullptr;
  // Left unset on purpose: ParseAddress raises on this text and nothing reads them afterwards.
  std::int32_t s1, s2, r1, c1, r2, c2;
  EXPECT_EQ(
      RaisedMessage([&] { TCellAddress::ParseAddress(&book, u"A1:", 1, target, s1, s2, r1, c1, r2, c2); }),
      "Invalid Cell: \"A1:\"");
}

// Both readers return the index just after what they read, or -1 on refusal. B12 gives 1 for the
// column, and the row read from there ends at 3. The bool argument permits a dollar sign. The row
// must run to the end of the text, so B1x fails.
TEST(CellAddressParse, SimpleColumnAndRowReaders) {
  std::int32_t col = 0;
  std::int32_t row = 0;
  EXPECT_EQ(TCellAddress::ReadSimpleCol(u"B12", 0, false, col), 1);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(TCellAddress::ReadSimpleRow(u"B12", 1, row), 3);
  EXPECT_EQ(row, 12);
  // XFD is 24 * 676 + 6 * 26 + 4 = 16384, the last column.
  EXPECT_EQ(TCellAddress::ReadSimpleCol(u"$xfd1", 0, true, col), 4);
  EXPECT_EQ(col, 16384);
  EXPECT_EQ(TCellAddress::ReadSimpleCol(u"$B1", 0, false, col), -1);
  EXPECT_EQ(TCellAddress::ReadSimpleCol(u"B1", 5, false, col), -1);
  EXPECT_EQ(TCellAddress::ReadSimpleRow(u"B1", 2, row), -1);
  EXPECT_EQ(TCellAddress::ReadSimpleRow(u"B0", 1, row), -1);
  EXPECT_EQ(TCellAddress::ReadSimpleRow(u"B1x", 1, row), -1);
}

// Text from outside: never an exception, never a read past the end, never an overflow (the
// sanitizers watch the last two).
TEST_F(R1C1ReaderInstalled, HostileTextIsRefused) {
  TSheetsBook book;
  const std::u16string manyLetters(10000, u'A');
  // 4294967297 is 2^32 + 1, which would pass for row 1 if the digits wrapped round in 32 bits. The
  // string with an embedded null gives its length, because a bare literal would stop at the null
  // and become a valid A1.
  const std::u16string hostile[] = {
      u"A99999999999999999999",
      u"A2147483648",
      u"A4294967297",
      manyLetters + u"1",
      manyLetters,
      u"A:" + manyLetters,
      manyLetters + u":" + manyLetters,
      u"'",
      u"''",
      u"'''",
      u"'!",
      u"'!A1",
      u"''!A1",
      u"!",
      u"!!",
      u"!A1",
      u"A1!",
      u":",
      u"::",
      u"A1:",
      u":A1",
      u"$",
      u"$$A$1",
      u"[",
      u"]",
      u"[Book.xlsx",
      u"[]Sheet1!A1",
      std::u16string(u"A1\0", 3),
      u"R99999999999C1",
      u"R[99999999999]C",
      u"R[-99999999999]C",
      u"R[-]C",
      u"R[]C",
      u"R[5",
      u"C[",
      u"RR",
      u"R1C1C1",
      u"99999999999:1",
      u"1:99999999999",
  };
  for (const std::u16string& text : hostile) {
    for (TReferenceStyle style : {TReferenceStyle::A1, TReferenceStyle::R1C1}) {
      TParsed p;
      EXPECT_NO_THROW(p = Parse(&book, text, style, 5, 5)) << U8(text);
      EXPECT_FALSE(p.ok) << U8(text);
      // A sheet part of one or two characters is taken as it stands.
      const bool sheetBeforeCell = text.ends_with(u"!A1") && style == TReferenceStyle::A1;
      // No book is involved here, so a sheet part is not looked up. That is why !A1, '!A1, ''!A1
      // and []Sheet1!A1 succeed in A1 style although Parse refused them.
      TCellAddress a;
      bool ok = true;
      EXPECT_NO_THROW(ok = a.TrySetCellRef(text, style, 5, 5)) << U8(text);
      EXPECT_EQ(ok, sheetBeforeCell) << U8(text);
    }
  }
}

}  // namespace
}  // namespace tabulon
