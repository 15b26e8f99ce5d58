// Worksheet files of Excel 2.x, 3.0 and 4.0 opened through the workbook object: hand-made streams
// and the shared files as the independent readers see them, their formulas recalculated, their
// print settings, and their saves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "engine/core/warning_listener.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/name_record.h"
#include "engine/model/name_record_list.h"
#include "engine/model/page_breaks.h"
#include "engine/model/page_setup.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/sheet_list.h"
#include "engine/records/page_setup_records.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"
#include "tests/engine/support/dropped_content_reports.h"
#include "tests/engine/xls/expected_workbooks.h"
#include "tests/engine/xls/xls_test_support.h"

namespace apitest {
namespace {

using namespace tabulon;
namespace fs = std::filesystem;
using xlstest::Bytes;
using xlstest::TStreamBuilder;

// The shared files cover Excel 3.0 and 4.0. Excel 2.x is covered by the hand-made sheet alone.
const char* const kOldFiles[] = {"testEXCEL_3.xls", "testEXCEL_4.xls"};

// Low byte first, as the records store their words: 0x0209 becomes 09 02.
Bytes OldWord(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

// Joins the parts in order with nothing between them, so a record body reads as the list of its
// fields.
Bytes OldJoin(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies the bytes as they lie in memory, which is the file's order on a little-endian machine.
Bytes OldDouble(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

// -1 when the open succeeds, else the adapter error code (-2 for another error).
int OpenError(TXlsFile& xls, const Bytes& bytes, const TEncoding* encoding = nullptr) {
  rtl::TMemoryStream in;
  // An empty vector may have a null data pointer, so nothing is written for it and the stream
  // stays empty.
  if (!bytes.empty()) in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Writing leaves the position at the end; without this Open would start there and find no data.
  in.SetPosition(0);
  return xlstest::XlsErrorOf([&] {
    xls.Open(in, TFileFormats::Automatic, u'\t', 1, 1, {}, {}, const_cast<TEncoding*>(encoding), true);
  });
}

TEST(XlsFileBiff2_4, StreamsThatAreNoWorksheetOfTheOldFormatsAreRefused) {
  // A BOF record with a version word, the sheet type and zeros up to the given length. The length
  // must be at least 4, since the subtraction is unsigned and would wrap round below that.
  const auto bof = [](std::uint16_t id, std::uint16_t type, std::size_t length = 4) {
    return TStreamBuilder().Add(id, OldJoin({OldWord(2), OldWord(type), xlstest::Zeros(length - 4)})).Get();
  };
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"7 bytes", xlstest::Zeros(7)},
      {"BOF of 8 bytes", bof(0x0209, 0x10, 8)},
      {"id 0x0109", bof(0x0109, 0x10)},
      {"BIFF3 workbook", bof(0x0209, 0x0100)},
  };
  // Too few bytes, a body that is too long, an id of no known version and a type other than
  // worksheet all end in the same code, 63.
  for (const Case& c : cases) {
    TXlsFile xls;
    EXPECT_EQ(OpenError(xls, c.data), 63) << c.what;
  }
  // The BOF is a valid Excel 4.0 one, so the reader gets as far as the record 0x002F that marks an
  // encrypted file. That has its own code, 54.
  TXlsFile encrypted;
  EXPECT_EQ(
      OpenError(encrypted, OldJoin({bof(0x0409, 0x10), TStreamBuilder().Add(0x002F, OldWord(0)).Get()})), 54);
}

// A BOF and one number record, with no end record after them. The number body is row 0, column 0,
// three attribute bytes and the double, and it must arrive in A1.
TEST(XlsFileBiff2_4, AStreamCutShortStillLoadsItsSheet) {
  const Bytes bytes = TStreamBuilder()
                          .Add(0x0009, OldJoin({OldWord(2), OldWord(0x10)}))
                          .Add(0x0003, OldJoin({OldWord(0), OldWord(0), {0, 0, 0}, OldDouble(1.5)}))
                          .Get();
  TXlsFile xls;
  ASSERT_EQ(OpenError(xls, bytes), -1);
  EXPECT_EQ(xls.Get_SheetCount(), 1);
  // A memory stream has no file to name the sheet after.
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetSheetName(1)), "Sheet");
  std::int32_t xf = 0;
  EXPECT_EQ(xls.GetCellValue(1, 1, 1, xf).AsNumber(), 1.5);
  EXPECT_EQ(xls.Get_FileFormatWhenOpened(), TFileFormats::Xls);
}

// The text as displayed, with the cell's number format applied, from the first sheet. It depends
// on the current culture, so callers set one first.
std::string Shown(TXlsFile& xls, std::int32_t row, std::int32_t col) {
  return rtl::Utf16ToUtf8(xls.GetStringFromCell(1, row, col).Value());
}

// ---- hand-made sheets of each version

// Records of one version from one description: fonts, formats and cell formats; every cell kind;
// formulas with references and functions, their string result, an array formula, a one-input and
// a two-input table; names, a note, widths, heights, the window and (Excel 4.0) the page setup.
class TOldSheetBuilder {
 public:
  // The version is 2, 3 or 4. Code below tests for 2 and 3 and takes what remains as 4.
  explicit TOldSheetBuilder(int version) : v_(version) {}

  // Fonts, formats and cell formats come first because later records refer to them by their
  // position. Call it once per builder: the records collect in b_, and a second call would append
  // a second sheet to the first.
  Bytes Build() {
    Add(0x0009, 0x0209, 0x0409,
        v_ == 2 ? OldJoin({OldWord(2), OldWord(0x10)}) : OldJoin({OldWord(0), OldWord(0x10), OldWord(0)}));
    // Both fonts are 10 points high, given as 200 twentieths. Excel 3.0 and 4.0 have a colour word
    // before the name that 2.x lacks.
    for (const char* name : {"Arial", "Courier New"}) {
      if (v_ == 2) {
        Add(0x0031, 0, 0, OldJoin({OldWord(200), OldWord(0), Text(name)}));
      } else {
        Add(0, 0x0231, 0x0231, OldJoin({OldWord(200), OldWord(0), OldWord(0x7FFF), Text(name)}));
      }
    }
    // A format's index is its place in this list, so the order fixes 0 for General, 1 for 0.00 and
    // 2 for 0%. The Excel 4.0 record has an extra word in front of the text.
    for (const char* format : {"General", "0.00", "0%"}) {
      if (v_ == 4) {
        Add(0, 0, 0x041E, OldJoin({OldWord(0), Text(format)}));
      } else {
        Add(0x001E, 0x001E, 0, Text(format));
      }
    }
    // XF 0 is the normal style (a cell format in Excel 2.x); 1-3 are cells in formats 0-2.
    for (std::uint8_t xf = 0; xf < 4; ++xf) {
      // The formats for XF 0 to 3 are 0, 0, 1 and 2. Font 1 belongs to XF 3 alone, so a reader
      // that mixes up font and format indexes is noticed where that XF is used.
      const std::uint8_t format = xf == 0 ? 0 : static_cast<std::uint8_t>(xf - 1);
      const std::uint8_t font = xf == 3 ? 1 : 0;
      if (v_ == 2) {
        Add(0x0043, 0, 0, {font, 0, format, 0});
      } else if (v_ == 3) {
        // XF 0 carries the style flag and the parent 0xFFF, which means no parent. The others are
        // cell formats whose parent is XF 0. In the Excel 4.0 branch below, flags and parent share
        // one word, 0xFFF5.
        Add(0, 0x0243, 0,
            OldJoin({{font, format, static_cast<std::uint8_t>(xf == 0 ? 5 : 1), 0},
                     OldWord(xf == 0 ? 0xFFF0 : 0),
                     OldWord(0),
                     xlstest::Zeros(4)}));
      } else {
        Add(0, 0, 0x0443,
            OldJoin({{font, format}, OldWord(xf == 0 ? 0xFFF5 : 1), {0, 0}, OldWord(0), xlstest::Zeros(4)}));
      }
    }
    // Columns A and B are made 12 characters wide, in units of 1/256 character. Excel 2.x gives
    // the column range as two bytes; the later record uses words and also names a default XF, here
    // 1.
    if (v_ == 2) {
      Add(0x0024, 0, 0, OldJoin({{0, 1}, OldWord(12 * 256)}));
    } else {
      Add(0, 0x007D, 0x007D,
          OldJoin({OldWord(0), OldWord(1), OldWord(12 * 256), OldWord(1), OldWord(0), OldWord(0)}));
    }
    Add(0x0025, 0x0225, 0x0225, v_ == 2 ? OldWord(255) : OldJoin({OldWord(0), OldWord(255)}));
    // Excel 2.x: columns I to K (8-10) default to XF 0, 1 and 2.
    Add(0x0020, 0, 0, OldJoin({OldWord(8), OldWord(11), {0, 0, 0, 1, 0, 0, 2, 0, 0}}));
    // Row 1 (0-based) 20 points high.
    Add(0x0008, 0x0208, 0x0208,
        OldJoin({OldWord(1), OldWord(0), OldWord(8), OldWord(400), xlstest::Zeros(8)}));
    // Names: a workbook name and the print area (a built-in name, by text in Excel 2.x).
    const Bytes rate = {0x24, 0, 0, 0};
    // An area token: rows 0 to 2 as words, then columns 0 and 1 as bytes. The relative flags in
    // the row words are clear, so it reads as $A$1:$B$3. The token above is the single cell $A$1.
    const Bytes area = {0x25, 0, 0, 2, 0, 0, 1};
    // The length of the formula is one byte in Excel 2.x and a word later. The name's own length
    // is a byte in both: 4 for Rate, 10 for Print_Area.
    if (v_ == 2) {
      Add(0x0018, 0, 0, OldJoin({{0, 0, 0, 4, static_cast<std::uint8_t>(rate.size())}, Chars("Rate"), rate}));
      Add(0x0018, 0, 0,
          OldJoin({{0, 0, 0, 10, static_cast<std::uint8_t>(area.size())}, Chars("Print_Area"), area}));
    } else {
      Add(0, 0x0218, 0x0218,
          OldJoin({{0, 0, 0, 4}, OldWord(static_cast<std::uint16_t>(rate.size())), Chars("Rate"), rate}));
      // Flag 0x20 marks a built-in name, whose text is the single code 6. PrintAreaText searches
      // for that code, so the spelled-out name of Excel 2.x has to be turned into it on loading.
      Add(0, 0x0218, 0x0218,
          OldJoin({{0x20, 0, 0, 1}, OldWord(static_cast<std::uint16_t>(area.size())), {6}, area}));
    }
    // A1 1.5 in 0.00, A2 2, A3 "abc", A4 TRUE, A5 #DIV/0!, A6 blank in 0%.
    Number(0, 0, 2, 1.5);
    // Excel 2.x has an integer record. The later versions use RK, where the integer is shifted
    // left by two bits and bit 1 marks it as an integer: 2 * 4 + 2 = 0x0A.
    if (v_ == 2) {
      Add(0x0002, 0, 0, OldJoin({Attr(1, 0, 1), OldWord(2)}));
    } else {
      Add(0, 0x027E, 0x027E, OldJoin({Pos(1, 0, 1), {0x0A, 0, 0, 0}}));  // the integer 2 as RK
    }
    Label(2, 0, 1, "abc");
    // The last argument tells the two kinds apart: 0 makes the value a Boolean, 1 makes it an
    // error code. So 1 is TRUE here and 7 is #DIV/0! on the next line.
    BoolErr(3, 0, 1, 1, 0);
    BoolErr(4, 0, 1, 7, 1);
    Add(0x0001, 0x0201, 0x0201, v_ == 2 ? Attr(5, 0, 3) : Pos(5, 0, 3));
    // B1 =A1*2, B2 =SUM(A1:A2) in 0.00, B3 ="x"&A3.
    Formula(0, 1, 1, 3, {0x44, 0, 0, 0, 0x1E, 2, 0, 0x05});
    // An area token for A1:A2, then a call with one argument to function 4, SUM. Excel 4.0 stores
    // the function index as a word, so it needs one more zero byte; leaving it out would shift the
    // rest of the token reading.
    Formula(1, 1, 2, 3.5, OldJoin({{0x25, 0, 0, 1, 0, 0, 0, 0x42, 1, 4}, v_ == 4 ? Bytes{0} : Bytes{}}));
    // The tokens are the string "x" with its length byte, a reference to A3 and the joining
    // operator 0x08.
    FormulaText(2, 1, {0x17, 1, 'x', 0x44, 2, 0, 0, 0x08}, "xabc");
    // C1:C2 {=A1:A2*10}.
    Formula(0, 2, 1, 15, Exp(0, 2));
    // An area token of the array class, the integer 10 and the multiplication operator.
    const Bytes arrayTokens = {0x65, 0, 0, 1, 0, 0, 0, 0x1E, 10, 0, 0x05};
    // The array record follows the formula of its first cell, C1. It names rows 0 to 1 and column
    // 2, then the shared tokens. Excel 2.x has one option byte and one length byte where later
    // versions have words.
    if (v_ == 2) {
      Add(0x0021, 0, 0,
          OldJoin({OldWord(0),
                   OldWord(1),
                   {2, 2, 0, static_cast<std::uint8_t>(arrayTokens.size())},
                   arrayTokens}));
    } else {
      Add(0, 0x0221, 0x0221,
          OldJoin({OldWord(0),
                   OldWord(1),
                   {2, 2},
                   OldWord(0),
                   OldWord(static_cast<std::uint16_t>(arrayTokens.size())),
                   arrayTokens}));
    }
    // C2 holds no formula of its own: it points to C1, where the array starts. Its stored result
    // is 2 * 10.
    Formula(1, 2, 1, 20, Exp(0, 2));
    // E2:E3 1, 2 and F1 =A1*2 over the one-input table F2:F3 (column input A1).
    Number(1, 4, 1, 1);
    Number(2, 4, 1, 2);
    Formula(0, 5, 1, 3, {0x44, 0, 0, 0, 0x1E, 2, 0, 0x05});
    // The stored result is F1's formula with A1 replaced by E2, so 1 * 2. F3 below uses E3 and
    // gives 4. Both cells point to F2, the first cell of the table.
    Formula(1, 5, 1, 2, Tbl(1, 5));
    // The table covers rows 1 to 2 of column 5. A cleared option says that the inputs run down a
    // column, and the two words after it name the input cell, row 0 and column 0.
    if (v_ == 2) {
      Add(0x0036, 0, 0, OldJoin({OldWord(1), OldWord(2), {5, 5, 0, 0}, OldWord(0), OldWord(0)}));
    } else {
      Add(0, 0x0236, 0x0236,
          OldJoin({OldWord(1), OldWord(2), {5, 5}, OldWord(0), OldWord(0), OldWord(0), xlstest::Zeros(4)}));
    }
    Formula(2, 5, 1, 4, Tbl(1, 5));
    // G5 =A1*A2, H5 5, G6 4 and the two-input table H6 (row input A1, column input A2).
    Formula(4, 6, 1, 3, {0x44, 0, 0, 0, 0x44, 1, 0, 0, 0x05});
    Number(4, 7, 1, 5);
    Number(5, 6, 1, 4);
    // H5 takes the place of A1 and G6 that of A2, so the formula in G5 gives 5 * 4 = 20.
    Formula(5, 7, 1, 20, Tbl(5, 7));
    // Excel 2.x has a record of its own for two inputs. Later versions reuse the one-input record
    // with option 8 and fill in the second cell reference, here row 1 and column 0.
    if (v_ == 2) {
      Add(0x0037, 0, 0,
          OldJoin({OldWord(5), OldWord(5), {7, 7, 0, 0}, OldWord(0), OldWord(0), OldWord(1), OldWord(0)}));
    } else {
      Add(0, 0x0236, 0x0236,
          OldJoin(
              {OldWord(5), OldWord(5), {7, 7}, OldWord(8), OldWord(0), OldWord(0), OldWord(1), OldWord(0)}));
    }
    // A note on A1: row, column, text length and the text. The layout is the same in the three
    // versions, hence the repeated id.
    Add(0x001C, 0x001C, 0x001C, OldJoin({OldWord(0), OldWord(0), OldWord(4), Chars("note")}));
    Add(0x003D, 0x003D, 0x003D, OldJoin({OldWord(0), OldWord(0), OldWord(10000), OldWord(8000), {0}}));
    // Excel 2.x stores the window options as one byte each; later versions pack them as bits into
    // one word.
    if (v_ == 2) {
      Add(0x003E, 0, 0, OldJoin({{0, 1, 1, 0, 1}, OldWord(0), OldWord(0), {1}, xlstest::Zeros(4)}));
    } else {
      Add(0, 0x023E, 0x023E, OldJoin({OldWord(0x00B6), OldWord(0), OldWord(0), xlstest::Zeros(4)}));
    }
    // The page setup is written for Excel 4.0 only. Six words and 22 zero bytes make its 34 bytes.
    if (v_ == 4)
      Add(0, 0, 0x00A1,
          OldJoin({OldWord(9), OldWord(100), OldWord(1), OldWord(1), OldWord(1), OldWord(2),
                   xlstest::Zeros(22)}));
    // The end record, without a body.
    Add(0x000A, 0x000A, 0x000A, {});
    return b_.Get();
  }

 private:
  // Chooses the id for the builder's version. An id of 0 leaves the record out, which lets a
  // caller describe a record that one version lacks or lays out differently.
  void Add(std::uint16_t id2, std::uint16_t id3, std::uint16_t id4, const Bytes& body) {
    const std::uint16_t id = v_ == 2 ? id2 : (v_ == 3 ? id3 : id4);
    if (id != 0) b_.Add(id, body);
  }
  // The length is one byte, so the text must not be longer than 255 characters.
  static Bytes Text(const std::string& s) {
    return OldJoin({{static_cast<std::uint8_t>(s.size())}, Chars(s)});
  }
  static Bytes Chars(const std::string& s) { return Bytes(s.begin(), s.end()); }
  // The cell header of Excel 2.x: row, column and three attribute bytes, the first of which holds
  // the XF index.
  static Bytes Attr(std::uint16_t row, std::uint16_t col, std::uint8_t xf) {
    return OldJoin({OldWord(row), OldWord(col), {xf, 0, 0}});
  }
  static Bytes Pos(std::uint16_t row, std::uint16_t col, std::uint16_t xf) {
    return OldJoin({OldWord(row), OldWord(col), OldWord(xf)});
  }
  // The header differs in size, 7 bytes in Excel 2.x and 6 later, so cell records must go through
  // here and not assume an offset for what follows.
  Bytes Cell(std::uint16_t row, std::uint16_t col, std::uint8_t xf) const {
    return v_ == 2 ? Attr(row, col, xf) : Pos(row, col, xf);
  }
  // The token that sends a cell to the first cell of its array. The column is a byte in Excel 2.x
  // and a word later.
  Bytes Exp(std::uint16_t row, std::uint16_t col) const {
    return v_ == 2 ? OldJoin({{0x01}, OldWord(row), {static_cast<std::uint8_t>(col)}})
                   : OldJoin({{0x01}, OldWord(row), OldWord(col)});
  }
  // A table reference has the same layout as an array reference, so just the token code in the
  // first byte is exchanged.
  Bytes Tbl(std::uint16_t row, std::uint16_t col) const {
    Bytes t = Exp(row, col);
    t[0] = 0x02;
    return t;
  }
  void Number(std::uint16_t row, std::uint16_t col, std::uint8_t xf, double value) {
    Add(0x0003, 0x0203, 0x0203, OldJoin({Cell(row, col, xf), OldDouble(value)}));
  }
  // The text length is a byte in Excel 2.x and a word in the later versions.
  void Label(std::uint16_t row, std::uint16_t col, std::uint8_t xf, const std::string& text) {
    Add(0x0004, 0x0204, 0x0204,
        v_ == 2
            ? OldJoin({Cell(row, col, xf), Text(text)})
            : OldJoin({Cell(row, col, xf), OldWord(static_cast<std::uint16_t>(text.size())), Chars(text)}));
  }
  void BoolErr(std::uint16_t row, std::uint16_t col, std::uint8_t xf, std::uint8_t value,
               std::uint8_t error) {
    Add(0x0005, 0x0205, 0x0205, OldJoin({Cell(row, col, xf), {value, error}}));
  }
  // The result is always eight bytes, passed in ready-made so that it can be a number or the mark
  // for a text. Options and token length follow, one byte each in Excel 2.x and one word each
  // later.
  void RawFormula(std::uint16_t row, std::uint16_t col, std::uint8_t xf, const Bytes& result,
                  const Bytes& tokens) {
    const auto n = static_cast<std::uint16_t>(tokens.size());
    if (v_ == 2) {
      Add(0x0006, 0, 0, OldJoin({Cell(row, col, xf), result, {0, static_cast<std::uint8_t>(n)}, tokens}));
    } else {
      Add(0, 0x0206, 0x0406, OldJoin({Cell(row, col, xf), result, OldWord(0), OldWord(n), tokens}));
    }
  }
  void Formula(std::uint16_t row, std::uint16_t col, std::uint8_t xf, double result, const Bytes& tokens) {
    RawFormula(row, col, xf, OldDouble(result), tokens);
  }
  // FF FF in the last two bytes says that the result is no number, and the 0 in the first byte
  // that it is a text. The text itself is in a string record, which has to come directly after the
  // formula.
  void FormulaText(std::uint16_t row, std::uint16_t col, const Bytes& tokens, const std::string& text) {
    RawFormula(row, col, 1, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, tokens);
    Add(0x0007, 0x0207, 0x0207,
        v_ == 2 ? Text(text) : OldJoin({OldWord(static_cast<std::uint16_t>(text.size())), Chars(text)}));
  }

  int v_;
  // Collects the records in the order in which Add is called.
  TStreamBuilder b_;
};

// ---- the shared files

// What xlrd (with formatting_info) sees: "row,col|type|value|format|font|bold|alignment" for each
// non-empty cell of the first sheet (0-based), numbers as %.12g; and of the saves, xlrd and openpyxl.
constexpr char kOldReader[] = R"py(import os
def shown(v):
    return "%.12g" % v if isinstance(v, (int, float)) else str(v)
def xlrd_dump(path, target):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    with open(target, "w", encoding="utf-8") as out:
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype in (0, 6):
                    continue
                xf = book.xf_list[cell.xf_index]
                font = book.font_list[xf.font_index]
                print("%d,%d|%d|%s|%s|%s|%d|%d" % (r, c, cell.ctype, shown(cell.value),
                      book.format_map[xf.format_key].format_str, font.name, font.bold,
                      xf.alignment.hor_align), file=out)
        print("breaks %s" % [b[0] for b in sheet.horizontal_page_breaks], file=out)
        for n in book.name_obj_list:
            if n.name == "Print_Area" and n.result:
                print("print area %s" % [r.coords for r in n.result.value], file=out)
        if hasattr(sheet, "header_margin"):
            print("margins %s %s copies %s" % (sheet.header_margin, sheet.footer_margin,
                  getattr(sheet, "copies_num", None)), file=out)
def openpyxl_dump(path, target):
    import openpyxl
    book = openpyxl.load_workbook(path, data_only=True)
    sheet = book.worksheets[0]
    with open(target, "w", encoding="utf-8") as out:
        for row in sheet.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                print("%d,%d|%s|%s|%s|%d|%s" % (c.row - 1, c.column - 1, shown(c.value), c.number_format,
                      c.font.name, 1 if c.font.b else 0, c.alignment.horizontal or "general"), file=out)
        print("breaks %s" % [b.id for b in sheet.row_breaks.brk], file=out)
        print("print area %s" % sheet.print_area, file=out)
        print("margins %s %s copies %s" % (sheet.page_margins.header, sheet.page_margins.footer,
              sheet.page_setup.copies), file=out)
# The hand-made sheets as LibreOffice shows them.
for version in (2, 3, 4):
    name = "hand%d.xls" % version
    if os.path.exists(name) and not convert(name, name + ".csv", "Text - txt - csv (StarCalc)",
                                            "44,34,76,1,,1033,false,true,true"):
        break
# Each dump is written here, named after its file.
for line in open("files.txt", encoding="utf-8").read().splitlines():
    target = os.path.basename(line) + ".txt"
    try:
        if line.endswith(".xlsx"):
            openpyxl_dump(line, target)
        else:
            xlrd_dump(line, target)
    except ImportError:
        pass
    except Exception as e:
        open(target, "w").write("error %s\n" % e)
)py";

// Puts the input for the script above into the batch folder. Each path goes on a line of
// files.txt, and the script writes its dump under the file's name plus ".txt", which is where the
// tests look for it.
void ProduceOldFiles(const fs::path& dir) {
  std::ofstream files(dir / "files.txt");
  for (int version : {2, 3, 4}) {
    const fs::path path = dir / ("hand" + std::to_string(version) + ".xls");
    const Bytes bytes = TOldSheetBuilder(version).Build();
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before anything reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    files << path.string() << "\n";
  }
  // Without the shared workbooks only the hand-made sheets are listed. The tests that need the
  // shared ones check for the same file and skip.
  if (!fs::exists(xlstest::kFolder / "EXPECTED.jsonl")) return;
  for (const char* file : kOldFiles) {
    files << (xlstest::kFolder / file).string() << "\n";
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16((xlstest::kFolder / file).string()));
    // Both saves come from the one opened object, the binary one first. The path is all that Save
    // is given, so its extension stands for the format.
    for (const char* extension : {".xls", ".xlsx"}) {
      const fs::path path = dir / (std::string(file) + ".saved" + extension);
      xls.Save(rtl::Utf8ToUtf16(path.string()));
      files << path.string() << "\n";
    }
  }
}

// Registers the script and the producer at program start. The tests fetch the result with the same
// key, "biff2_4".
const TReaderBatchProducer kOldProducer("biff2_4", kOldReader, ProduceOldFiles);

// A file that cannot be opened gives an empty list and no error, so callers check beforehand that
// it exists.
std::vector<std::string> Lines(const fs::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Twelve significant digits, the same form as the script's shown(), so that numbers can be
// compared as text. The longest result, with sign and exponent, fits well within the 32
// characters.
std::string Number12(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", v);
  return text;
}

// This object's view in xlrd's form.
std::vector<std::string> OurCells(TXlsFile& xls) {
  std::vector<std::string> out;
  // Row by row and then by column, as the script walks the sheet, so the two lists can be compared
  // without sorting. Indexes count from 1 here and are lowered by one for the output.
  for (std::int32_t r = 1; r <= xls.GetRowCount(1); ++r) {
    for (std::int32_t c = 1; c <= xls.GetColCount(1, false); ++c) {
      std::int32_t xf = 0;
      TCellValue v = xls.GetCellValue(1, r, c, xf);
      // The independent reader gives a formula's stored result and not its text, so the result
      // takes the place of the formula before the type is examined.
      if (v.IsFormula()) v = TCellValue::FromFormulaValue(v.FormulaResult);
      if (v.IsEmpty()) continue;
      // The type numbers are xlrd's: 1 text, 2 number, 4 Boolean, 5 error. Anything that none of
      // the branches below claims is a number.
      int type = 2;
      std::string value;
      if (v.IsString()) {
        type = 1;
        value = rtl::Utf16ToUtf8(v.Text.Value());
      } else if (v.IsBoolean()) {
        type = 4;
        value = v.AsBoolean() ? "1" : "0";
      } else if (v.IsError()) {
        type = 5;
        // The error codes of the binary formats, which xlrd gives.
        static const std::map<std::string, std::string> codes = {
            {"#NULL!", "0"},  {"#DIV/0!", "7"}, {"#VALUE!", "15"}, {"#REF!", "23"},
            {"#NAME?", "29"}, {"#NUM!", "36"},  {"#N/A", "42"}};
        const auto code = codes.find(rtl::Utf16ToUtf8(xls.GetStringFromCell(1, r, c).Value()));
        // An error text outside the table becomes "?", which no dump contains as a code, so the
        // comparison fails there visibly.
        value = code != codes.end() ? code->second : "?";
      } else {
        value = Number12(v.AsNumber());
      }
      // A formula can have an empty text as its result. XlrdCells drops those too, so both sides
      // agree.
      if (type == 1 && value.empty()) continue;
      // An empty format string means General, which the reader spells out. The alignment is
      // printed as its number, so the enum values have to agree with the file format's codes.
      const TTbnFormat format = xls.GetFormat(xls.GetCellFormat(1, r, c));
      const std::string numberFormat = format.Format.empty() ? "General" : rtl::Utf16ToUtf8(format.Format);
      out.push_back(std::to_string(r - 1) + "," + std::to_string(c - 1) + "|" + std::to_string(type) + "|" +
                    value + "|" + numberFormat + "|" + rtl::Utf16ToUtf8(format.Font.Name) + "|" +
                    std::to_string((format.Font.Style & TTbnFontStyles::Bold) != 0 ? 1 : 0) + "|" +
                    std::to_string(static_cast<int>(format.HAlignment)));
    }
  }
  return out;
}

// xlrd's cells, dates taken as the numbers they are and empty texts left out as this object has none.
std::vector<std::string> XlrdCells(const fs::path& path) {
  std::vector<std::string> out;
  for (std::string line : Lines(path)) {
    // Lines without a bar are the ones on breaks, print area and margins, or the script's error
    // message. After an error no cell line is left, and the comparison fails.
    if (line.find('|') == std::string::npos) continue;
    // The type is the single character after the first bar. "0,1|3|39448|..." becomes
    // "0,1|2|39448|...", and "1||" is a text cell with nothing between its bars.
    const std::size_t type = line.find('|') + 1;
    if (line[type] == '3') line[type] = '2';
    if (line.compare(type, 3, "1||") == 0) continue;
    out.push_back(line);
  }
  return out;
}

TEST(XlsFileBiff2_4, SharedFilesMatchTheIndependentReader) {
  const TReaderBatchResult& batch = ReaderBatch("biff2_4");
  ASSERT_EQ(batch.ProduceError, "");
  if (!fs::exists(xlstest::kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  // Error and number texts depend on the culture, so it is fixed for the length of the test.
  rtl::FormatSettingsScope culture(EnUs());
  for (const char* file : kOldFiles) {
    SCOPED_TRACE(file);
    const fs::path seen = batch.Dir / (std::string(file) + ".txt");
    if (!fs::exists(seen)) GTEST_SKIP() << "python3-xlrd is needed";
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16((xlstest::kFolder / file).string()));
    ASSERT_EQ(xls.Get_SheetCount(), 1);
    EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetSheetName(1)), fs::path(file).stem().string());
    const std::vector<std::string> want = XlrdCells(seen);
    // Guards against a dump with few or no cells, which the comparison alone might accept.
    EXPECT_GT(want.size(), 150u);
    EXPECT_EQ(OurCells(xls), want);
  }
}

std::string PrintAreaText(TXlsFile& xls) {
  TNameRecordList& names = xls.Workbook().Globals().Get_Names();
  for (std::int32_t i = 0; i < names.Get_Count(); ++i) {
    const TNameRecord* name = names.Get_Item(i);
    // The print area is stored under the one-character name 6, tied to a sheet; 0 is the first
    // sheet. The result has a leading equals sign and the sheet name, as in "=hand2!$A$1:$B$3".
    if (name->Get_Name() == u"\x06" && name->Sheet == 0)
      return rtl::Utf16ToUtf8(TFormulaConvertInternalToText::AsString(*name->EvaluableTokens(), 0, 0, &xls));
  }
  return "(none)";
}

TEST(XlsFileBiff2_4, Excel4SheetRecalculatesAndKeepsItsPrintSettings) {
  if (!fs::exists(xlstest::kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  rtl::FormatSettingsScope culture(EnUs());
  // Must exist before the file is opened, as the reports arrive during loading.
  tabulon::testing::TDroppedContentReports reports;
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16((xlstest::kFolder / "testEXCEL_4.xls").string()));
  // Its three text boxes are left out, reported once.
  EXPECT_EQ(reports.Seen, (std::vector<std::string>{"testEXCEL_4/text boxes"}));
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetStringFromCell(1, 11, 3).Value()), "(2)");
  std::map<std::pair<std::int32_t, std::int32_t>, double> cached;
  for (std::int32_t r = 1; r <= xls.GetRowCount(1); ++r) {
    for (std::int32_t c = 1; c <= xls.GetColCount(1, false); ++c) {
      std::int32_t xf = 0;
      const TCellValue v = xls.GetCellValue(1, r, c, xf);
      // The results stored in the file are remembered by row and column before Recalc replaces
      // them.
      if (v.IsFormula()) cached[{r, c}] = TCellValue::FromFormulaValue(v.FormulaResult).AsNumber();
    }
  }
  EXPECT_EQ(cached.size(), 157u);
  xls.Recalc(true);
  for (const auto& [at, before] : cached) {
    std::int32_t xf = 0;
    const double after =
        TCellValue::FromFormulaValue(xls.GetCellValue(1, at.first, at.second, xf).FormulaResult).AsNumber();
    // The tolerance is relative for large values and fixed at 1e-9 for values below 1: for 5000000
    // it allows 0.005.
    EXPECT_NEAR(after, before, 1e-9 * std::max(1.0, std::fabs(before))) << at.first << "," << at.second;
  }
  // The break before row 71 and the print area of the sheet; the setup's margins and copies, which
  // the first save keeps.
  for (TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    // The source is checked again together with each copy, so a save that changed the workbook it
    // was saving would be noticed.
    std::unique_ptr<TXlsFile> copy = SavedAndReopened(xls, format);
    for (TXlsFile* book : {&xls, copy.get()}) {
      EXPECT_TRUE(book->Workbook().Sheets().Get_Item(0)->SheetGlobals->HPageBreaks.HasPageBreak(70));
      EXPECT_EQ(PrintAreaText(*book), "=testEXCEL_4!$A$1:$L$163");
      const TSetupRecord& setup = *book->Workbook().Sheets().Get_Item(0)->PageSetup->Setup;
      EXPECT_EQ(setup.Get_HeaderMargin(), 0.5);
      EXPECT_EQ(setup.Get_FooterMargin(), 0.5);
      EXPECT_EQ(setup.Get_Copies(), 1);
    }
  }
}

TEST(XlsFileBiff2_4, SavedCopiesReadAsTheSourcesInTheIndependentReaders) {
  const TReaderBatchResult& batch = ReaderBatch("biff2_4");
  ASSERT_EQ(batch.ProduceError, "");
  if (!fs::exists(xlstest::kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  // The binary files number the alignments and openpyxl names them. A number missing here makes
  // at() throw, so an unexpected alignment ends the test as a failure.
  const std::map<std::string, std::string> alignments = {
      {"0", "general"}, {"1", "left"},    {"2", "center"},          {"3", "right"},
      {"4", "fill"},    {"5", "justify"}, {"6", "centerContinuous"}};
  for (const char* file : kOldFiles) {
    SCOPED_TRACE(file);
    const fs::path source = batch.Dir / (std::string(file) + ".txt");
    if (!fs::exists(source) || !fs::exists(batch.Dir / (std::string(file) + ".saved.xlsx.txt")))
      GTEST_SKIP() << "python3-xlrd and openpyxl are needed";
    const std::vector<std::string> want = Lines(source);
    // xlrd reads the binary save as it reads the source: cells, formats, fonts, breaks, print area.
    std::vector<std::string> saved = Lines(batch.Dir / (std::string(file) + ".saved.xls.txt"));
    std::string printArea;
    // The predicate also keeps the print area line before it is removed. Print area and margins
    // are taken out because the source's dump has neither; the line on breaks stays and is
    // compared.
    std::erase_if(saved, [&](const std::string& line) {
      if (line.rfind("print area", 0) == 0) printArea = line;
      return line.rfind("margins", 0) == 0 || line.rfind("print area", 0) == 0;
    });
    EXPECT_EQ(saved, want);
    // It does not read names of the older formats: the source has none to compare with.
    EXPECT_EQ(printArea, std::string(file) == "testEXCEL_4.xls" ? "print area [(0, 1, 0, 163, 0, 12)]" : "");
    // openpyxl the Open XML one, without types and with the alignment by name.
    std::vector<std::string> wantX;
    for (const std::string& line : XlrdCells(source)) {
      std::vector<std::string> parts;
      // Splits at each bar. For the last piece bar is npos, so the length passed to substr reaches
      // past the end and takes all that is left.
      for (std::size_t at = 0;;) {
        const std::size_t bar = line.find('|', at);
        parts.push_back(line.substr(at, bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
      }
      // The pieces are position, type, value, format, font, bold and alignment. The type, piece 1,
      // is left out because the openpyxl dump has none.
      wantX.push_back(parts[0] + "|" + parts[2] + "|" + parts[3] + "|" + parts[4] + "|" + parts[5] + "|" +
                      alignments.at(parts[6]));
    }
    std::vector<std::string> gotX;
    std::string breaks;
    for (const std::string& line : Lines(batch.Dir / (std::string(file) + ".saved.xlsx.txt"))) {
      // Cell lines contain bars and the summary lines do not. The break is kept for the check
      // below; print area and margins are passed over here.
      if (line.find('|') != std::string::npos) {
        gotX.push_back(line);
      } else if (line.rfind("breaks", 0) == 0) {
        breaks = line;
      }
    }
    EXPECT_EQ(gotX, wantX);
    EXPECT_EQ(breaks, std::string(file) == "testEXCEL_4.xls" ? "breaks [70]" : "breaks []");
  }
}

// The cells of a CSV file: "row,col text" for each non-empty one (0-based).
std::vector<std::string> CsvCells(const fs::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  for (int row = 0; std::getline(in, line); ++row) {
    int col = 0;
    std::string field;
    // Reset for each line, so a quoted field has to end on the line where it began.
    bool quoted = false;
    // Runs one step past the end, where a comma is supplied, so that the last field is stored by
    // the same branch as the others.
    for (std::size_t i = 0; i <= line.size(); ++i) {
      const char ch = i < line.size() ? line[i] : ',';
      if (quoted) {
        // Inside quotes a doubled quote stands for one, and the second is skipped: "a""b" gives
        // a"b.
        if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          ++i;
        } else if (ch == '"') {
          quoted = false;
        } else {
          field += ch;
        }
      } else if (ch == '"') {
        quoted = true;
      } else if (ch == ',') {
        // An empty field is not listed but still moves the column on, so a,,b in the first row
        // gives "0,0 a" and "0,2 b".
        if (!field.empty()) out.push_back(std::to_string(row) + "," + std::to_string(col) + " " + field);
        field.clear();
        ++col;
      } else {
        field += ch;
      }
    }
  }
  return out;
}

TEST(XlsFileBiff2_4, HandMadeSheetsOfEachVersionReadAsTheIndependentReadersReadThem) {
  const TReaderBatchResult& batch = ReaderBatch("biff2_4");
  ASSERT_EQ(batch.ProduceError, "");
  rtl::FormatSettingsScope culture(EnUs());
  for (int version : {2, 3, 4}) {
    const std::string name = "hand" + std::to_string(version);
    SCOPED_TRACE(name);
    tabulon::testing::TDroppedContentReports reports;
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16((batch.Dir / (name + ".xls")).string()));
    EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetSheetName(1)), name);
    // The note is carried, with a box of its own; widths and heights as stored.
    EXPECT_EQ(reports.Seen, std::vector<std::string>{});
    EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetComment(1, 1).Value()), "note");
    // The width record covers the first two columns and the row record the second row. 400
    // twentieths are 20 points.
    EXPECT_EQ(xls.GetColWidth(1, 2, false), 12 * 256);
    EXPECT_EQ(xls.GetRowHeight(1, 2, false), 400);
    if (version == 2) {
      // Column defaults: none for XF 0, the formats of XF 1 and 2 for the others.
      EXPECT_EQ(xls.GetFormat(xls.GetColFormat(1, 11)).Format, u"0.00");
      EXPECT_EQ(xls.GetFormat(xls.GetColFormat(1, 10)).Format, u"General");
      EXPECT_EQ(xls.GetColFormat(1, 9), xls.GetColFormat(1, 20));
    }
    // What this object holds, whatever the outside readers see.
    std::int32_t xf = 0;
    EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetCellValue(1, 2, 2, xf).Text.Value()), "=SUM($A$1:$A$2)");
    EXPECT_EQ(Shown(xls, 2, 2), "3.50");
    EXPECT_EQ(Shown(xls, 3, 2), "xabc");
    // C2 only points to C1 in the file, yet it has to show the formula of the whole array.
    EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetCellValue(1, 2, 3, xf).Text.Value()), "{=$A$1:$A$2*10}");
    EXPECT_EQ(PrintAreaText(xls), "=" + name + "!$A$1:$B$3");
    xls.Recalc(true);
    // After recalculation B1 is 1.5 * 2, C2 is 2 * 10, F3 is 2 * 2 with the input from E3, and H6
    // is 5 * 4 with the inputs from its row and column.
    for (auto [row, col, value] : {std::tuple{1, 2, 3.0}, {2, 3, 20.0}, {3, 6, 4.0}, {6, 8, 20.0}})
      EXPECT_EQ(TCellValue::FromFormulaValue(xls.GetCellValue(1, row, col, xf).FormulaResult).AsNumber(),
                value)
          << row << "," << col;
    const fs::path seen = batch.Dir / (name + ".xls.txt");
    if (!fs::exists(seen)) GTEST_SKIP() << "python3-xlrd is needed";
    // This comes after Recalc, so the recalculated results must equal those stored in the file,
    // which are what the reader reports.
    EXPECT_EQ(OurCells(xls), XlrdCells(seen));
    const fs::path csv = batch.Dir / (name + ".xls.csv");
    // Without the CSV only this last comparison is left out, and the loop goes on to the next
    // version.
    if (!fs::exists(csv)) continue;
    // LibreOffice shows Booleans of binary files as numbers and leaves the cells of tables of
    // these files empty; of Excel 2.x formulas it drops the cell format (B2 is "3.5" there).
    const std::set<std::string> tableCells = {"1,5", "2,5", "5,7"};
    std::vector<std::string> shown;
    for (std::int32_t r = 1; r <= xls.GetRowCount(1); ++r) {
      for (std::int32_t c = 1; c <= xls.GetColCount(1, false); ++c) {
        const std::string at = std::to_string(r - 1) + "," + std::to_string(c - 1);
        std::string text = Shown(xls, r, c);
        // Empty texts are dropped because CsvCells does not list empty fields either. The table
        // cells, F2, F3 and H6, are excluded by their positions counted from 0.
        if (text.empty() || tableCells.contains(at)) continue;
        if (text == "TRUE") text = "1";
        if (version == 2 && at == "1,1") text = "3.5";
        shown.push_back(at + " " + text);
      }
    }
    EXPECT_EQ(shown, CsvCells(csv));
  }
}

}  // namespace
}  // namespace apitest
