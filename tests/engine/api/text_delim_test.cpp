// Delimited writing of a sheet: cells as their formats show them, quoting, hidden rows and
// columns, ranges, and the encoded text a save puts into its stream.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/text_delim.h"
#include "engine/core/cell_range.h"
#include "engine/core/tbn_encoding.h"
#include "engine/core/uri_base64_guid.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/support/fake_excel_file.h"

namespace textdelim {

using namespace tabulon;

// A one-sheet grid: cells with their XF, formats by XF, hidden rows and columns.
class TGridBook : public tabulon::testing::TFakeExcelFile {
 public:
  std::map<std::pair<int, int>, std::pair<TCellValue, int>> cells;
  std::vector<std::u16string> formats{u""};
  std::set<int> hiddenRows, hiddenCols;
  int rows = 0, cols = 0;

  void Put(int row, int col, TCellValue v, int XF = -1) {
    cells[{row, col}] = {std::move(v), XF};
    rows = std::max(rows, row);
    cols = std::max(cols, col);
  }
  int Format(const std::u16string& f) {
    formats.push_back(f);
    return static_cast<int>(formats.size()) - 1;
  }

  std::int32_t Get_ActiveSheet() override { return 1; }
  std::int32_t Get_RowCount() override { return rows; }
  std::int32_t Get_ColCount() override { return cols; }
  bool Get_OptionsDates1904() override { return false; }
  bool Get_HideZeroValues() override { return false; }
  TCellValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& XF) override {
    EXPECT_EQ(sheet, 1);
    auto it = cells.find({row, col});
    XF = it == cells.end() ? -1 : it->second.second;
    return it == cells.end() ? TCellValue() : it->second.first;
  }
  TTbnFormat GetFormat(std::int32_t XF) override {
    TTbnFormat f = TTbnFormat::Create();
    f.Format = formats.at(static_cast<std::size_t>(XF));
    return f;
  }
  bool GetRowHidden(std::int32_t, std::int32_t row) override { return hiddenRows.count(row) > 0; }
  std::int32_t GetColWidth(std::int32_t, std::int32_t col, bool hiddenIsZero) override {
    return hiddenIsZero && hiddenCols.count(col) > 0 ? 0 : 2048;
  }
};

std::string Utf8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

class TextDelimTest : public ::testing::Test {
 protected:
  rtl::FormatSettingsScope culture_{rtl::TFormatSettings::Invariant()};
};

TEST_F(TextDelimTest, CellsAreWrittenAsTheirFormatsShowThemAndQuotedOnlyWhenNeeded) {
  TGridBook book;
  const int amount = book.Format(u"0.00;-0.00");
  const int date = book.Format(u"yyyy\"-\"mm\"-\"dd");
  book.Put(1, 1, TCellValue(std::u16string(u"Name")));
  book.Put(1, 2, TCellValue(std::u16string(u"Amount")));
  book.Put(1, 4, TCellValue(std::u16string(u"Date")));
  book.Put(2, 1, TCellValue(std::u16string(u"Smith, John")));
  book.Put(2, 2, TCellValue(-12.5), amount);
  book.Put(2, 4, TCellValue(45322.0), date);
  book.Put(3, 1, TCellValue(std::u16string(u"say \"hi\"")));
  book.Put(3, 2, TCellValue(1234.5), amount);
  book.Put(4, 1, TCellValue(std::u16string(u"two\nlines")));
  book.Put(4, 3, TCellValue(true));
  book.Put(5, 1, TCellValue(std::u16string(u"a\rb")));
  TStringWriter w;
  TextDelim::Write(w, book, u',');
  // Column 3 has no cell above row 4 and stays an empty field; every row has three delimiters.
  EXPECT_EQ(Utf8(w.ToString()),
            "Name,Amount,,Date\n"
            "\"Smith, John\",-12.50,,2024-01-31\n"
            "\"say \"\"hi\"\"\",1234.50,,\n"
            "\"two\nlines\",,TRUE,\n"
            "\"a\rb\",,,\n");
}

TEST_F(TextDelimTest, TabDelimitedTextQuotesTabsButNotCommas) {
  TGridBook book;
  book.Put(1, 1, TCellValue(std::u16string(u"a,b")));
  book.Put(1, 2, TCellValue(std::u16string(u"c\td")));
  TStringWriter w;
  TextDelim::Write(w, book, u'\t');
  EXPECT_EQ(Utf8(w.ToString()), "a,b\t\"c\td\"\n");
}

TEST_F(TextDelimTest, HiddenRowsAndColumnsAreLeftOutUnlessExported) {
  TGridBook book;
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) book.Put(r, c, TCellValue(static_cast<double>(r * 10 + c)));
  book.hiddenRows = {2};
  book.hiddenCols = {2};
  TStringWriter hidden, all;
  TextDelim::Write(hidden, book, u';', TXlsCellRange::Null(), false);
  TextDelim::Write(all, book, u';', TXlsCellRange::Null(), true);
  EXPECT_EQ(Utf8(hidden.ToString()), "11;13\n31;33\n");
  EXPECT_EQ(Utf8(all.ToString()), "11;12;13\n21;22;23\n31;32;33\n");
}

TEST_F(TextDelimTest, ARangeWritesOnlyItsCellsAndItsEmptyColumns) {
  TGridBook book;
  book.Put(1, 1, TCellValue(1.0));
  book.Put(2, 2, TCellValue(2.0));
  book.Put(3, 3, TCellValue(3.0));
  TStringWriter w;
  TextDelim::Write(w, book, u',', TXlsCellRange::Create(2, 2, 3, 4), false);
  EXPECT_EQ(Utf8(w.ToString()), "2,,\n,3,\n");
}

TEST_F(TextDelimTest, FieldOperations) {
  struct Case {
    const char16_t* text;
    char16_t delimiter;
    bool contains;
    const char16_t* quoted;
  };
  const Case cases[] = {
      {u"", u',', false, u"\"\""},         {u"plain", u',', false, u"\"plain\""},
      {u"a,b", u',', true, u"\"a,b\""},    {u"a,b", u'\t', false, u"\"a,b\""},
      {u"a\tb", u'\t', true, u"\"a\tb\""}, {u"\"", u',', true, u"\"\"\"\""},
      {u"x\r", u',', true, u"\"x\r\""},    {u"\ny", u',', true, u"\"\ny\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    EXPECT_EQ(TextDelim::ContainsDelims(c.text, c.delimiter), c.contains);
    EXPECT_EQ(Utf8(TextDelim::QuotedStr(c.text, u'"')), Utf8(c.quoted));
  }
  EXPECT_EQ(Utf8(TextDelim::QuotedStr(u"it's", u'\'')), "'it''s'");
}

std::string Bytes(const rtl::TMemoryStream& s) { return {s.Bytes().begin(), s.Bytes().end()}; }

TEST_F(TextDelimTest, ASaveEncodesInTheGivenCodePageAndDefaultsToUtf8WithItsMark) {
  TGridBook book;
  book.Put(1, 1, TCellValue(std::u16string(u"Caf\u00e9")));
  book.Put(1, 2, TCellValue(std::u16string(u"\u20ac5")));
  book.Put(2, 1, TCellValue(std::u16string(u"\U0001F600")));
  rtl::TMemoryStream utf8;
  SaveTextFormat(book, utf8, u'\t', nullptr);
  EXPECT_EQ(Bytes(utf8), "\xEF\xBB\xBF" + Utf8(u"Caf\u00e9\t\u20ac5\n\U0001F600\t\n"));

  book.cells.erase({2, 1});
  rtl::TMemoryStream ansi;
  TEncoding cp1252(1252);
  SaveTextFormat(book, ansi, u'\t', &cp1252);
  EXPECT_EQ(Bytes(ansi), std::string("Caf\xE9\t\x80"
                                     "5\n\t\n"));
}

TEST_F(TextDelimTest, ACharacterTheCodePageCannotHoldFailsTheSave) {
  TGridBook book;
  book.Put(1, 1, TCellValue(std::u16string(u"\u6771\u4eac")));
  rtl::TMemoryStream ansi;
  TEncoding cp1252(1252);
  EXPECT_THROW(SaveTextFormat(book, ansi, u',', &cp1252), rtl::Exception);
}

// A stream that takes nothing: a full disk.
class TFullStream : public rtl::TMemoryStream {
 public:
  std::int32_t Write(const void*, std::int32_t) override { return 0; }
};

TEST_F(TextDelimTest, AStreamThatTakesNothingRaises) {
  TGridBook book;
  book.Put(1, 1, TCellValue(1.0));
  TFullStream full;
  TEncoding cp1252(1252);
  EXPECT_THROW(SaveTextFormat(book, full, u',', &cp1252), rtl::EWriteError);
}

}  // namespace textdelim
