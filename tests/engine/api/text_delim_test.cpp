// Delimited reading and writing of a sheet: fields, quotes and line breaks in; cells as their
// formats show them, quoting, hidden rows and columns, ranges, and the encoded text a save puts
// into its stream out.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/text_delim.h"
#include "engine/api/text_fixed_width.h"
#include "engine/core/cell_range.h"
#include "engine/core/tbn_encoding.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/core/virtual_cell_events.h"
#include "engine/package/xml_stream_reader.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/grid_book.h"

namespace textdelim {

using namespace tabulon;

using tabulon::testing::TGridBook;

// Results are compared as UTF-8 so that expected texts can be plain narrow literals and a failure
// prints readably.
std::string Utf8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

class TextDelimTest : public ::testing::Test {
 protected:
  // As a fixture member this scope spans the whole test body. Reading 1.5 as a number and writing
  // -12.50 with a point both depend on the culture, so the machine's own settings must not come
  // in.
  rtl::FormatSettingsScope culture_{rtl::TFormatSettings::Invariant()};
};

// Every stored cell as "row,col=value", texts in brackets, numbers bare.
std::string Dump(const TGridBook& book) {
  // The expected strings list cells row by row and by column within a row, so they rely on the
  // iteration order of book.cells.
  std::string out;
  for (const auto& [key, cell] : book.cells) {
    if (!out.empty()) out += ' ';
    out += std::to_string(key.first) + "," + std::to_string(key.second) + "=";
    // The brackets tell a text from a number with the same digits: the text 1 shows as [1] and the
    // number 1 as 1, which is how the tests see whether a field was converted.
    out += cell.Value.IsString() ? "[" + Utf8(cell.Value.AsPlainString()) + "]"
                                 : Utf8(cell.Value.ToSimpleString());
  }
  return out;
}

// Encodes the text as UTF-8 and runs it through a stream reader with comma and double quote. The
// defaults place the first field in cell 1,1 and give no column kinds, so fields are converted by
// their content.
void ReadText(TGridBook& book, const std::u16string& text, std::int32_t firstRow = 1,
              std::int32_t firstCol = 1, std::span<const TColumnImportType> kinds = {}) {
  rtl::TMemoryStream stream;
  const std::string bytes = Utf8(text);
  stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Writing leaves the position at the end of the stream; without this step the reader would start
  // there and find no text.
  stream.SetPosition(0);
  TEncoding utf8(rtl::kCpUtf8);
  TTabulonStreamReader reader(stream, utf8, false);
  TextDelim::Read(reader, book, u',', u'"', firstRow, firstCol, kinds, {});
}

TEST_F(TextDelimTest, FieldsQuotesAndLineBreaksAreReadIntoTheirCells) {
  struct Case {
    const char16_t* text;
    const char* cells;
  };
  // A doubled quote inside quotes gives one quote, and a line break inside quotes belongs to the
  // field. An empty field, quoted or not, stores no cell but still takes its column, so w after a
  // leading comma lands in 2,2. CRLF, CR and LF each end one row, and an unclosed quote runs to
  // the end of the text.
  const Case cases[] = {
      {u"a,\"b,\"\"c\",d", "1,1=[a] 1,2=[b,\"c] 1,3=[d]"},
      {u"a,,c", "1,1=[a] 1,3=[c]"},
      {u"a\r\nb\rc\nd\n", "1,1=[a] 2,1=[b] 3,1=[c] 4,1=[d]"},
      {u"\"x\r\ny\",z\r\n,w", "1,1=[x\r\ny] 1,2=[z] 2,2=[w]"},
      // Text after the closing quote continues the field, as other delimited readers take it.
      {u"\"abc\"def,g", "1,1=[abcdef] 1,2=[g]"},
      {u"\"\"\"\",\"\"", "1,1=[\"]"},
      {u"1.5,x y", "1,1=1.5 1,2=[x y]"},
      {u"\"unclosed,\nstill", "1,1=[unclosed,\nstill]"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    // A new book for each case, as cells left from the one before would show up in the dump.
    TGridBook book;
    ReadText(book, c.text);
    EXPECT_EQ(Dump(book), c.cells);
  }
}

TEST_F(TextDelimTest, ColumnKindsAndTheStartCellPlaceTheFields) {
  TGridBook book;
  // Kinds count from the first column read, not from column 1. With the start at 3,2 the Text kind
  // applies to column 2, so 1 and 5 stay texts, and Skip applies to column 3. The fields 3 and 4
  // have no kind and become numbers in columns 4 and 5.
  const TColumnImportType kinds[] = {TColumnImportType::Text, TColumnImportType::Skip};
  ReadText(book, u"1,2,3,4\n5", 3, 2, kinds);
  // The skipped column stays empty; columns past the kinds convert.
  EXPECT_EQ(Dump(book), "3,2=[1] 3,4=3 3,5=4 4,2=[5]");
}

TEST_F(TextDelimTest, VirtualReadingReportsCellsAndStopsWhenTheHandlerClearsTheSheet) {
  TGridBook book;
  // In virtual mode cells go to the handler in reading order and are not stored, hence the empty
  // book below.
  book.VirtualMode = true;
  std::vector<std::string> seen;
  book.VirtualCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& e) {
    seen.push_back(std::to_string(e.Cell.Row) + "," + std::to_string(e.Cell.Col) + "=" +
                   Utf8(e.Cell.Value.ToSimpleString()));
    // Clearing the name stops the reading at once, not at the end of the row: 2,1 is the last cell
    // reported, and neither the 2 beside it nor row 3 follows.
    if (e.Cell.Row == 2) e.NextSheet.clear();
  };
  ReadText(book, u"a,1\nb,2\nc,3");
  EXPECT_TRUE(book.cells.empty());
  EXPECT_EQ(seen, (std::vector<std::string>{"1,1=a", "1,2=1", "2,1=b"}));

  seen.clear();
  // The start handler sees the sheet names and picks the one to read. Naming a sheet other than
  // Sheet1 means no cell is reported; the cell handler set above is still in place, so an empty
  // list proves it.
  book.VirtualCellStartReading = [](TExcelFile&, TVirtualCellStartReadingEventArgs& e) {
    EXPECT_EQ(e.SheetNames, std::vector<std::u16string>{u"Sheet1"});
    e.NextSheet = u"Other";
  };
  ReadText(book, u"a,1");
  EXPECT_TRUE(seen.empty());
}

TEST_F(TextDelimTest, FixedWidthFieldsAreCutAtTheWidthsAndASkippedOneTakesNoColumn) {
  TGridBook book;
  rtl::TMemoryStream stream;
  const std::string bytes = "abcdefghij\r\nxy\n";
  stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  TEncoding utf8(rtl::kCpUtf8);
  TTabulonStreamReader reader(stream, utf8, false);
  // The first line is cut into ab, cde and fg. The skipped cde gives up its column, so fg lands in
  // column 2, unlike in delimited reading where a skipped column stays empty. The second line ends
  // within the first width and yields just xy.
  const std::int32_t widths[] = {2, 3, 2};
  const TColumnImportType kinds[] = {TColumnImportType::General, TColumnImportType::Skip,
                                     TColumnImportType::Text};
  TextFixedWidth::Read(reader, book, widths, 1, 1, kinds, {});
  // "hij" lies past the last width.
  EXPECT_EQ(Dump(book), "1,1=[ab] 1,2=[fg] 2,1=[xy]");
}

TEST_F(TextDelimTest, FixedWidthCellsArePaddedCutAndAlignedAsShown) {
  TGridBook book;
  const std::int32_t right = book.Format(u"");
  book.alignments[right] = THTbnAlignment::Right;
  book.Put(1, 1, TCellValue(123456.0));
  book.Put(1, 2, TCellValue(u"x"));
  book.Put(1, 3, TCellValue(true));
  book.Put(2, 1, TCellValue(u"abcdefgh"));
  book.Put(2, 3, TCellValue(u"z"), right);
  const std::int32_t widths[] = {4, 3, 5};
  TStringWriter formatted, plain;
  // The two calls differ in the last argument alone. With it set, alignment and overflow follow
  // the display: abcdefgh runs over 4 + 3 characters and loses its h, and z goes to the right of
  // its 5. Without it each cell is cut or padded on the right within its own width, so 123456
  // becomes 1234.
  TextFixedWidth::Write(formatted, book, TXlsCellRange::Null(), 0, widths, false, true);
  TextFixedWidth::Write(plain, book, TXlsCellRange::Null(), 0, widths, false, false);
  // The right-aligned number too wide is all "#"; the long text runs on into the empty cell.
  EXPECT_EQ(Utf8(formatted.ToString()), "####x  TRUE \nabcdefg    z\n");
  EXPECT_EQ(Utf8(plain.ToString()), "1234x  TRUE \nabcd   z    \n");
}

TEST_F(TextDelimTest, AMergedBlockIsWrittenOnceOverTheWidthsOfItsColumns) {
  TGridBook book;
  const std::int32_t centred = book.Format(u"");
  book.alignments[centred] = THTbnAlignment::Center;
  // The block spans columns 1 and 2, so its text gets 5 + 5 = 10 characters and the eleventh, the
  // exclamation mark, is cut.
  book.merged.push_back(TXlsCellRange::Create(1, 1, 2, 2));
  book.Put(1, 1, TCellValue(u"HelloWorld!"));
  book.Put(1, 3, TCellValue(u"z"));
  book.Put(3, 1, TCellValue(u"ab"), centred);
  book.merged.push_back(TXlsCellRange::Create(3, 1, 3, 2));
  book.Put(3, 3, TCellValue(u"z"));
  const std::int32_t widths[] = {5, 5, 3};
  const std::int32_t fewer[] = {5};
  TStringWriter plain, formatted, cut, own;
  TextFixedWidth::Write(plain, book, TXlsCellRange::Null(), 0, widths, false, false);
  // Centring uses the joined width too: ab in 10 leaves 8 spaces, four on each side. The plain
  // output ignores the alignment and pads on the right.
  TextFixedWidth::Write(formatted, book, TXlsCellRange::Null(), 0, widths, false, true);
  TextFixedWidth::Write(cut, book, TXlsCellRange::Null(), 0, fewer, false, false);
  // With no widths and a factor of 0 each text takes its own length. Nothing is cut or padded, and
  // the second row, which has no text, becomes an empty line.
  TextFixedWidth::Write(own, book, TXlsCellRange::Null(), 0, {}, false, false);
  // The block's second row starts no block: its columns are written one by one.
  EXPECT_EQ(Utf8(plain.ToString()), "HelloWorldz  \n             \nab        z  \n");
  EXPECT_EQ(Utf8(formatted.ToString()), "HelloWorldz  \n             \n    ab    z  \n");
  // Widths that end inside a block end the row there.
  EXPECT_EQ(Utf8(cut.ToString()), "Hello\n     \nab   \n");
  EXPECT_EQ(Utf8(own.ToString()), "HelloWorld!z\n\nabz\n");
}

TEST_F(TextDelimTest, FixedWidthColumnsFollowTheSheetWidthsOrTheTexts) {
  TGridBook book;
  book.colWidths[2] = 4096;
  book.Put(1, 1, TCellValue(u"a"));
  book.Put(1, 2, TCellValue(u"bb"));
  TStringWriter scaled, own;
  // With no widths given, a factor above 0 derives them from the sheet's columns. At 3, column 1
  // comes out 3 characters wide and column 2, set to 4096, comes out 6.
  TextFixedWidth::Write(scaled, book, TXlsCellRange::Null(), 3, {}, false, false);
  TextFixedWidth::Write(own, book, TXlsCellRange::Null(), 0, {}, false, false);
  EXPECT_EQ(Utf8(scaled.ToString()), "a  bb    \n");
  EXPECT_EQ(Utf8(own.ToString()), "abb\n");
}

TEST_F(TextDelimTest, AlignmentOfEachKindAndFormat) {
  // With 0 as the second argument the kind of value decides the side. The values 6, 3 and 5
  // further down override it, so a number can be centred or left and a text can go right.
  EXPECT_EQ(TextFixedWidth::GetDataAlign(TCellValueKind::Number, 0), TFixedAlign::Right);
  EXPECT_EQ(TextFixedWidth::GetDataAlign(TCellValueKind::Error, 0), TFixedAlign::Center);
  EXPECT_EQ(TextFixedWidth::GetDataAlign(TCellValueKind::StringValue, 0), TFixedAlign::Left);
  EXPECT_EQ(TextFixedWidth::GetDataAlign(TCellValueKind::Number, 6), TFixedAlign::Center);
  EXPECT_EQ(TextFixedWidth::GetDataAlign(TCellValueKind::StringValue, 3), TFixedAlign::Right);
  EXPECT_EQ(TextFixedWidth::GetDataAlign(TCellValueKind::Number, 5), TFixedAlign::Left);
  // Three spare characters cannot be split evenly; the odd one goes to the right.
  EXPECT_EQ(Utf8(TextFixedWidth::TextAlign(u"ab", TFixedAlign::Center, 5, false, nullptr)), " ab  ");
  // A text too long for a right-aligned field loses its start, not its end.
  EXPECT_EQ(Utf8(TextFixedWidth::TextAlign(u"abcdef", TFixedAlign::Right, 3, false, nullptr)), "def");
}

TEST_F(TextDelimTest, CellsAreWrittenAsTheirFormatsShowThemAndQuotedOnlyWhenNeeded) {
  TGridBook book;
  const int amount = book.Format(u"0.00;-0.00");
  // The dashes are quoted in the format so that they are literal text; the serial number 45322
  // then shows as 2024-01-31.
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
  // A lone carriage return needs quotes as well, because the reader takes it as the end of a row
  // and would split the text in two.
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

// Quoting depends on the delimiter in use: the comma is ordinary text here, while the tab would
// break the field.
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
  // Each value is its row times ten plus its column, so a number in the output tells which cell it
  // came from.
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) book.Put(r, c, TCellValue(static_cast<double>(r * 10 + c)));
  book.hiddenRows = {2};
  book.hiddenCols = {2};
  TStringWriter hidden, all;
  // The null range stands for the whole used area, and the last argument decides whether hidden
  // rows and columns are written. A hidden column goes together with its delimiter, so 11;13 has
  // one and not two.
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
  // The range covers columns 2 to 4, so both rows have two delimiters although column 4 holds
  // nothing. The 1 in cell 1,1 lies outside and is left out.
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
  // The delimiter in use, a double quote, CR and LF are what make a field need quotes. QuotedStr
  // does not ask: it wraps even plain and empty text, so the caller has to check first.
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
  // The character that is doubled is the one passed in, not a fixed double quote.
  EXPECT_EQ(Utf8(TextDelim::QuotedStr(u"it's", u'\'')), "'it''s'");
}

std::string Bytes(const rtl::TMemoryStream& s) { return {s.Bytes().begin(), s.Bytes().end()}; }

TEST_F(TextDelimTest, ASaveEncodesInTheGivenCodePageAndDefaultsToUtf8WithItsMark) {
  TGridBook book;
  book.Put(1, 1, TCellValue(std::u16string(u"Caf\u00e9")));
  book.Put(1, 2, TCellValue(std::u16string(u"\u20ac5")));
  book.Put(2, 1, TCellValue(std::u16string(u"\U0001F600")));
  rtl::TMemoryStream utf8;
  // A null encoding means UTF-8 with the mark EF BB BF in front. Row 2 has one cell but still gets
  // its tab, as the sheet is two columns wide.
  SaveTextFormat(book, utf8, u'\t', nullptr);
  EXPECT_EQ(Bytes(utf8), "\xEF\xBB\xBF" + Utf8(u"Caf\u00e9\t\u20ac5\n\U0001F600\t\n"));

  // Row 2 stays, with an empty text the code page can hold.
  book.Put(2, 1, TCellValue(u""));
  rtl::TMemoryStream ansi;
  TEncoding cp1252(1252);
  // A code page given by the caller puts no mark in front, and each character takes one byte: E9
  // for the accented e and 80 for the euro sign.
  SaveTextFormat(book, ansi, u'\t', &cp1252);
  // The literal is split after x80 because a hex escape takes all hex digits that follow, and the
  // 5 would become part of it.
  EXPECT_EQ(Bytes(ansi), std::string("Caf\xE9\t\x80"
                                     "5\n\t\n"));
}

TEST_F(TextDelimTest, ACharacterTheCodePageCannotHoldFailsTheSave) {
  TGridBook book;
  book.Put(1, 1, TCellValue(std::u16string(u"\u6771\u4eac")));
  rtl::TMemoryStream ansi;
  TEncoding cp1252(1252);
  // Code page 1252 has no such characters. The save must raise rather than write substitutes,
  // which would lose the text without notice.
  EXPECT_THROW(SaveTextFormat(book, ansi, u',', &cp1252), rtl::Exception);
}

// A stream that takes nothing: a full disk.
class TFullStream : public rtl::TMemoryStream {
 public:
  // Returns the number of bytes taken, so 0 reports that nothing was stored without raising
  // anything itself.
  std::int32_t Write(const void*, std::int32_t) override { return 0; }
};

TEST_F(TextDelimTest, AStreamThatTakesNothingRaises) {
  TGridBook book;
  book.Put(1, 1, TCellValue(1.0));
  TFullStream full;
  TEncoding cp1252(1252);
  // The number 1 can be encoded in the code page, so the write is what fails here. The save has to
  // notice the short count and raise, or a full disk would pass for a finished file.
  EXPECT_THROW(SaveTextFormat(book, full, u',', &cp1252), rtl::EWriteError);
}

}  // namespace textdelim
