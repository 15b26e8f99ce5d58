// Formula tokens of the older binary forms to the current form and back: references and their
// flags, 3-D references and the sheet list they gather, names, array constants and what has no
// conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_encoding.h"
#include "engine/formula/biff5_formula_converter.h"
#include "engine/model/references.h"

namespace tabulon {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Converts tokens of the older form and returns the result. The array data in extra goes into the
// same buffer behind the tokens, but the length passed on is that of the tokens alone, which tells
// the converter where the formula ends. The call adds to list, so passing one list to several
// calls gathers their sheets together.
Bytes From5(const Bytes& tokens, TExternSheetList& list, const Bytes& extra = {},
            const TBiff5ExternTexts* texts = nullptr, const TEncoding* encoding = nullptr) {
  Bytes body = tokens;
  body.insert(body.end(), extra.begin(), extra.end());
  TBiff5FormulaConverter c;
  c.LoadBiff5(body, 0, false, 5, encoding, true, nullptr, list, static_cast<std::int32_t>(tokens.size()),
              texts);
  return c.Bytes();
}

// Returns -1 when the conversion succeeds, a value that matches none of the expected codes. An
// exception of another type leaves the function and fails the test.
int AdapterErrorOf5(const Bytes& tokens) {
  TExternSheetList list;
  try {
    From5(tokens, list);
  } catch (const ETabulonXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

TEST(Biff5FormulaConverter, ConvertsTokensToTheCurrentForm) {
  // The older form keeps the row in 14 bits with the two relative flags above it, and the column
  // in one byte. The current form has a 16-bit row and puts the flags on top of the column word.
  // For C2, 01 80 02 is the row word 0x8001 and column 2, which gives row 1 and column word
  // 0x8002: 01 00 02 80. The older last row 0x3FFF widens to 0xFFFF, so a whole column stays
  // whole.
  struct Case {
    const char* what;
    Bytes in;
    // The length may change either way: jump tokens of an IF and memory areas vanish, a string
    // gains a byte that tells the width of its characters, and a name sheds most of the bytes
    // after its index.
    Bytes out;
  } cases[] = {
      {"A1 both relative", {0x44, 0x00, 0xC0, 0x00}, {0x44, 0x00, 0x00, 0x00, 0xC0}},
      {"C2 row relative", {0x24, 0x01, 0x80, 0x02}, {0x24, 0x01, 0x00, 0x02, 0x80}},
      {"whole column A", {0x25, 0x00, 0x00, 0xFF, 0x3F, 0x00, 0x00}, {0x25, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"shared row offset -1", {0x2C, 0xFF, 0xFF, 0x00}, {0x2C, 0xFF, 0xFF, 0x00, 0xC0}},
      {"number and operator",
       {0x1E, 0x01, 0x00, 0x1E, 0x02, 0x00, 0x03},
       {0x1E, 0x01, 0x00, 0x1E, 0x02, 0x00, 0x03}},
      {"IF loses its jumps",
       {0x44, 0x00, 0xC0, 0x00, 0x19, 0x02, 0x04, 0x00, 0x1E, 0x01, 0x00, 0x19, 0x08,
        0x07, 0x00, 0x1E, 0x02, 0x00, 0x19, 0x08, 0x03, 0x00, 0x42, 0x03, 0x01, 0x00},
       {0x44, 0x00, 0x00, 0x00, 0xC0, 0x1E, 0x01, 0x00, 0x1E, 0x02, 0x00, 0x42, 0x03, 0x01, 0x00}},
      {"SUM attribute kept", {0x19, 0x10, 0x00, 0x00}, {0x19, 0x10, 0x00, 0x00}},
      {"memory area dropped", {0x26, 0, 0, 0, 0, 0, 0}, {}},
      {"string", {0x17, 0x02, 'a', 'b'}, {0x17, 0x02, 0x00, 'a', 'b'}},
      {"name", {0x23, 0x03, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {0x23, 0x03, 0x00, 0x00, 0x00}},
      {"reference error", {0x2A, 9, 9, 9}, {0x2A, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TExternSheetList list;
    EXPECT_EQ(From5(c.in, list), c.out) << c.what;
    // None of these tokens names a sheet, so nothing may be added to the list.
    EXPECT_EQ(list.Get_Count(), 0) << c.what;
  }
}

// Builds a 3-D cell reference of the older form: a signed sheet index, eight zero bytes, the first
// and last sheet, then row 4 and column 1 without relative flags. Words go low byte first, so -1
// is written FF FF. In these tests -1 means sheets of the same workbook and 1 another book.
Bytes Ref3d5(std::int16_t ixals, std::uint16_t first, std::uint16_t last) {
  Bytes b = {0x3A, static_cast<std::uint8_t>(ixals), static_cast<std::uint8_t>(ixals >> 8)};
  b.insert(b.end(), 8, 0);
  b.insert(b.end(),
           {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
            static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(last >> 8), 0x04, 0x00, 0x01});
  return b;
}

TEST(Biff5FormulaConverter, ThreeDReferencesGatherOneEntryPerSheetRange) {
  TExternSheetList list;
  Bytes twice = Ref3d5(-1, 2, 2);
  const Bytes second = Ref3d5(-1, 2, 2);
  twice.insert(twice.end(), second.begin(), second.end());
  // Both references name sheet 2, so they share entry 0, and each shrinks from 18 bytes to 7.
  EXPECT_EQ(From5(twice, list), (Bytes{0x3A, 0, 0, 4, 0, 1, 0, 0x3A, 0, 0, 4, 0, 1, 0}));
  ASSERT_EQ(list.Get_Count(), 1);
  auto& local = dynamic_cast<TExternSheetLocalEntry&>(list.Get_Item(0));
  EXPECT_EQ(local.FirstSheet, 2);
  EXPECT_EQ(local.LastSheet, 2);
  // Sheets 0 to 1 get an entry of their own; another workbook becomes an error reference.
  EXPECT_EQ(From5(Ref3d5(-1, 0, 1), list), (Bytes{0x3A, 1, 0, 4, 0, 1, 0}));
  // The id turns from 0x3A into 0x3C, and no entry is made for the other book: the count stays at
  // 2.
  EXPECT_EQ(From5(Ref3d5(1, 0, 0), list), (Bytes{0x3C, 0, 0, 4, 0, 1, 0}));
  EXPECT_EQ(list.Get_Count(), 2);
}

TEST(Biff5FormulaConverter, RegisteredEntriesKeepTheirPositions) {
  TExternSheetList list;
  From5(Ref3d5(-1, 1, 1), list);
  From5(Ref3d5(-1, 0, 0), list);
  TReferences references;
  // The converted tokens already hold positions in the list, so registering must keep its order:
  // the range met first, sheet 1, stays at 0 and sheet 0 follows at 1.
  list.RegisterAll(3, references);
  EXPECT_EQ(references.GetSheetsFromExternSheet(0).FirstSheet, 1);
  EXPECT_EQ(references.GetSheetsFromExternSheet(1).FirstSheet, 0);
}

TEST(Biff5FormulaConverter, ArrayConstantsGetTheCurrentCountsAndStrings) {
  TExternSheetList list;
  // {1,"ab"}: two columns, one row.
  Bytes extra = {0x02, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x02, 0x02, 'a', 'b'};
  // The counts turn into last indexes: 2 columns and 1 row become 1 and 0. The string's length
  // grows from one byte to two and a width byte follows it, so 02 02 'a' 'b' becomes 02 02 00 00
  // 'a' 'b'. The eight bytes of the number 1.0 are copied as they are.
  const Bytes out = From5({0x60, 0, 0, 0, 0, 0, 0, 0}, list, extra);
  const Bytes expected = {0x60, 0, 0, 0, 0, 0,    0,    0,    0x01, 0x00, 0x00, 0x01, 0,
                          0,    0, 0, 0, 0, 0xF0, 0x3F, 0x02, 0x02, 0x00, 0x00, 'a',  'b'};
  EXPECT_EQ(out, expected);
  TBiff5FormulaConverter c;
  Bytes body = {0x60, 0, 0, 0, 0, 0, 0, 0};
  body.insert(body.end(), extra.begin(), extra.end());
  c.LoadBiff5(body, 0, false, 5, nullptr, true, nullptr, list, 8);
  // The size covers the tokens and the array data; less the data, the 8 bytes of the array token
  // are left.
  EXPECT_EQ(c.Get_Size() - c.Get_ExtraSize(), 8);
  // A value type the format does not have.
  extra[12] = 0x07;
  // Index 12 is the type byte of the second item: 3 bytes of counts, then 1 type byte and 8 bytes
  // for the number.
  TBiff5FormulaConverter bad;
  // Cuts the buffer back to the tokens; otherwise the unchanged array data would still come first
  // and be read.
  body.resize(8);
  body.insert(body.end(), extra.begin(), extra.end());
  try {
    bad.LoadBiff5(body, 0, false, 5, nullptr, true, nullptr, list, 8);
    ADD_FAILURE();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 10);
  }
}

TEST(Biff5FormulaConverter, StringsAreDecodedWithTheCodePage) {
  TExternSheetList list;
  // The length counts characters and stays 1 while the text grows to two bytes, low byte first.
  // The width byte before it is 1 for that reason.
  TEncoding cyrillic(1251);
  // 0xC0 is U+0410 in code page 1251: two bytes a character.
  EXPECT_EQ(From5({0x17, 0x01, 0xC0}, list, {}, nullptr, &cyrillic), (Bytes{0x17, 0x01, 0x01, 0x10, 0x04}));
}

TEST(Biff5FormulaConverter, UnknownOrCutTokensRaise) {
  // Code 10 reports a token that has no conversion, code 4 one whose bytes end too soon: 0x24
  // needs three bytes and gets one, and the string announces five characters but brings one.
  EXPECT_EQ(AdapterErrorOf5({0x18, 0x00}), 10);
  EXPECT_EQ(AdapterErrorOf5({0x00}), 10);
  EXPECT_EQ(AdapterErrorOf5({0x24, 0x01}), 4);
  EXPECT_EQ(AdapterErrorOf5({0x17, 0x05, 'a'}), 4);
}

TEST(Biff5FormulaConverter, ExternalNamesFollowTheirSubstreamsTexts) {
  TBiff5ExternTexts texts;
  // A name belongs to the sheet text added before it, so the order of these calls matters. The
  // sheet texts count from 1: the add-in, another book, this book with the name Local, the sheet
  // Data, and this book again without names.
  texts.AddExternSheet(u":");
  texts.AddExternName(u"EDATE");
  texts.AddExternName(u"EOMONTH");
  texts.AddExternSheet(u"\x01other.xls");
  texts.AddExternName(u"Rate");
  texts.AddExternSheet(u"\x04");
  texts.AddExternName(u"Local");
  texts.AddExternSheet(
      u"\x03"
      u"Data");
  // This book's entry as files mostly write it: no EXTERNNAME follows.
  texts.AddExternSheet(u"\x04");
  // The position found counts from 0 and the token's index from 1, so the 4 returned for Local
  // appears as 5 in the "own book" case. A result of -1 means that there is no such name.
  texts.FindLocalName = [](const std::u16string& name) { return name == u"Local" ? 4 : -1; };
  // Builds the older external name token: the sheet text's position, eight zero bytes, the name's
  // index from 1 and twelve zero bytes. The position may be negative; -1 and 1 both reach the
  // add-in below.
  auto nameX = [](std::int16_t sheet, std::uint8_t index) {
    Bytes b = {0x39, static_cast<std::uint8_t>(sheet), static_cast<std::uint8_t>(sheet >> 8)};
    b.insert(b.end(), 8, 0);
    b.insert(b.end(), {index, 0});
    b.insert(b.end(), 12, 0);
    return b;
  };
  TExternSheetList list;
  // Takes entry 0 first, so the add-in lands at entry 1 in the expected bytes.
  From5(Ref3d5(-1, 0, 0), list);
  struct Case {
    const char* what;
    Bytes in;
    Bytes out;
  } cases[] = {
      {"add-in named first", nameX(-1, 2), {0x39, 1, 0, 1, 0, 0, 0}},
      {"add-in named second", nameX(1, 1), {0x39, 1, 0, 2, 0, 0, 0}},
      {"other book", nameX(-2, 1), {0x2A, 0, 0, 0, 0}},
      {"own book", nameX(-3, 1), {0x23, 5, 0, 0, 0}},
      // A book's name used through a sheet of the book: the index is the NAME record's.
      {"own sheet", nameX(-4, 2), {0x23, 2, 0, 0, 0}},
      {"own book without its names", nameX(-5, 3), {0x23, 3, 0, 0, 0}},
      {"beyond the list", nameX(-9, 1), {0x2A, 0, 0, 0, 0}},
  };
  // The cases share one list and their order counts: add-in names are numbered as they are first
  // used, so EOMONTH gets 1 and EDATE 2, the reverse of their order in texts.
  for (const Case& c : cases) EXPECT_EQ(From5(c.in, list, {}, &texts), c.out) << c.what;
  TReferences references;
  list.RegisterAll(2, references);
  ASSERT_TRUE(references.IsAddinSheet(1));
  EXPECT_EQ(references.GetExternName(1, 1).Name, u"EOMONTH");
  EXPECT_EQ(references.GetExternName(1, 2).Name, u"EDATE");
}

TEST(Biff5FormulaConverter, Biff2ReferencesAfterASheetMarkerNameTheirFile) {
  TExternSheetInFileList inFile;
  inFile.Add(u"\x02");
  inFile.Add(
      u"\x01"
      u"C:\\data\\Prices.XLS");
  // The index counts from 0. The sheet takes the file's name without folder and extension.
  EXPECT_EQ(inFile.SheetName(1), u"Prices");
  EXPECT_TRUE(inFile.IsRefToLocalSheet(0));
  // An index past the two entries answers false and does not raise.
  EXPECT_FALSE(inFile.IsAddin(5));
  // Marker for the second entry, a reference, end of marker, a plain reference.
  const Bytes tokens = {0x1A, 0,    0,    0, 0, 2, 0,    0,    0x24, 0x00,
                        0x00, 0x01, 0x1B, 0, 0, 0, 0x24, 0x00, 0x00, 0x01};
  TExternSheetList list;
  TBiff5FormulaConverter c;
  c.LoadBiff5(tokens, 0, false, 2, nullptr, true, &inFile, list, static_cast<std::int32_t>(tokens.size()));
  // The 2 in the marker counts from 1 and picks Prices. The reference inside the marked stretch
  // becomes a 3-D one to entry 0, the one after the end marker stays plain, and the markers
  // themselves leave no bytes.
  EXPECT_EQ(c.Bytes(), (Bytes{0x3A, 0, 0, 0, 0, 1, 0, 0x24, 0, 0, 1, 0}));
  ASSERT_EQ(list.Get_Count(), 1);
  EXPECT_EQ(dynamic_cast<TExternSheetExternEntry&>(list.Get_Item(0)).FileName, u"C:\\data\\Prices.XLS");
}

// No value means success. On an error out is left as it was, so the caller must look at the result
// first. Pass end when array data follows the tokens; it is the length of the tokens alone.
std::optional<TFormulaErrorValue> To5(const Bytes& tokens, Bytes& out, const TReferences* refs,
                                      std::int32_t end = -1) {
  TBiff5FormulaConverter c;
  std::optional<TFormulaErrorValue> error = c.LoadBiff8(tokens, 0, refs, end);
  if (!error) out = c.Bytes();
  return error;
}

TEST(Biff5FormulaConverter, ConvertsBackToTheOlderForm) {
  TReferences refs;
  // Entry 0 is sheets 1 to 2 of a workbook with three sheets, and entry 1 a sheet of another file.
  // The 3-D cases pick between them by the index after the token id.
  refs.AddSheet(3, 1, 2);
  refs.AddSheetFromExternalFile(u"other.xls", u"S", u"S");
  struct Case {
    const char* what;
    Bytes in;
    Bytes out;
  } cases[] = {
      {"A1 relative", {0x44, 0, 0, 0, 0xC0}, {0x44, 0, 0xC0, 0}},
      {"whole column", {0x25, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}, {0x25, 0, 0, 0xFF, 0x3F, 0, 0}},
      {"3-D", {0x3A, 0, 0, 4, 0, 1, 0}, {0x3A, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 4, 0, 1}},
      {"name", {0x23, 7, 0, 0, 0}, {0x23, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_FALSE(To5(c.in, out, &refs)) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
  }
  // Row 0x4000 = 16,384 is one more than 14 bits can hold. The error names the token that stopped
  // the conversion, and ExternalBook is set just for the reference into another file.
  struct Refused {
    const char* what;
    Bytes in;
    std::uint8_t token;
    bool external;
  } refused[] = {
      {"row 16,384", {0x24, 0x00, 0x40, 0, 0}, 0x24, false},
      {"another book", {0x3A, 1, 0, 0, 0, 0, 0}, 0x3A, true},
      {"shared formula cell", {0x01, 0, 0, 0, 0}, 0x01, false},
  };
  for (const Refused& r : refused) {
    Bytes out;
    const std::optional<TFormulaErrorValue> error = To5(r.in, out, &refs);
    ASSERT_TRUE(error) << r.what;
    EXPECT_EQ(error->TokenId, r.token) << r.what;
    EXPECT_EQ(error->ExternalBook, r.external) << r.what;
  }
}

TEST(Biff5FormulaConverter, SheetsAFileLeavesOutRenumberTheOthers) {
  // Three sheets, the second of which the written file leaves out.
  TReferences refs;
  refs.AddSheet(3, 2, 2);
  refs.AddSheet(3, 1, 1);
  refs.AddSheet(3, 0, 2);
  // The index is the sheet in the workbook and the value its number in the written file, with -1
  // for a sheet left out. Sheet 2 therefore becomes 1.
  const std::vector<std::int32_t> map{0, -1, 1};
  TBiff5FormulaConverter c;
  ASSERT_FALSE(c.LoadBiff8(Bytes{0x3A, 0, 0, 4, 0, 1, 0}, 0, &refs, -1, &map));
  EXPECT_EQ(c.Bytes(), (Bytes{0x3A, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 4, 0, 1}));
  // Entry 2 spans sheets 0 to 2. Its ends map to 0 and 1, so the range closes over the missing
  // middle sheet.
  ASSERT_FALSE(c.LoadBiff8(Bytes{0x3B, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0}, 0, &refs, -1, &map));
  // The converter is used again, and Bytes holds the second formula alone.
  EXPECT_EQ(c.Bytes(), (Bytes{0x3B, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  // Entry 1 is just the sheet left out, so there is no number to write and the reference is
  // refused. It is still a sheet of this workbook, hence ExternalBook is false.
  const std::optional<TFormulaErrorValue> error =
      c.LoadBiff8(Bytes{0x3A, 1, 0, 4, 0, 1, 0}, 0, &refs, -1, &map);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->TokenId, 0x3A);
  EXPECT_FALSE(error->ExternalBook);
}

TEST(Biff5FormulaConverter, ArraysSurviveTheWayThereAndBack) {
  TExternSheetList list;
  const Bytes extra = {0x02, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x02, 0x02, 'a', 'b'};
  const Bytes tokens = {0x60, 0, 0, 0, 0, 0, 0, 0};
  const Bytes current = From5(tokens, list, extra);
  Bytes back;
  // The array token takes 8 bytes in both forms, so the tokens end at 8 here too. It refers to no
  // sheet, which is why no references are passed.
  ASSERT_FALSE(To5(current, back, nullptr, 8));
  Bytes original = tokens;
  original.insert(original.end(), extra.begin(), extra.end());
  EXPECT_EQ(back, original);
}

}  // namespace
}  // namespace tabulon
