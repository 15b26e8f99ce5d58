/*
 * Pins the numbered message texts of four tables, reached by giving MessageText a typed code. The
 * sweeps run from 0 up to each table's count and ask that a text exists and that its quotes pair,
 * while a chosen sample is compared word for word. Texts come back as raw templates, so
 * placeholders such as {0} still stand in them. The last test goes on to XlsMessages, which fills
 * in the arguments and rewords a file message when the file name is empty, both when it returns
 * the text and when it throws.
 */
#include "engine/core/messages.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// Codes have to run without a gap from 0 to the count less one, so a new code needs its text at
// the same number.
TEST(MessageTables, EveryCodeHasAText) {
  for (std::int32_t i = 0; i < kTbnErrCount; ++i) EXPECT_FALSE(MessageText(TbnErr{i}).empty()) << i;
  for (std::int32_t i = 0; i < kXlsErrCount; ++i) EXPECT_FALSE(MessageText(XlsErr{i}).empty()) << i;
  for (std::int32_t i = 0; i < kCondFmtErrorCount; ++i)
    EXPECT_FALSE(MessageText(CondFmtError{i}).empty()) << i;
  for (std::int32_t i = 0; i < kTbnMessageCount; ++i) EXPECT_FALSE(MessageText(TbnMessage{i}).empty()) << i;
}

TEST(MessageTables, TextsAreExact) {
  struct Case {
    std::u16string_view actual;
    const char* expected;
  };
  // The code's type picks the table: number 0 ends with a full stop in TbnErr and without one in
  // XlsErr. Doubled braces such as {{= stay doubled, because nothing has been formatted yet.
  const Case cases[] = {
      {MessageText(TbnErr{0}), "Tabulon: Internal Error."},
      {MessageText(XlsErr{0}), "Tabulon: Internal Error"},
      {MessageText(TbnErr{1}), "Invalid cell value: \"{0}\""},
      {MessageText(TbnErr{52}),
       "Invalid range type on include: \"{1}\". It must be \"__\", \"_\", \"II_\" or \"I_\"."},
      {MessageText(TbnErr{53}), "Tabulon: Unspecified error."},
      {MessageText(TbnErr{54}),
       "User defined function \"{0}\" is null. Verify that on the code \"SetUserFunction({0}, "
       "functionImp)\", "
       "functionImp is not null."},
      {MessageText(TbnErr{201}),
       "Strict xlsx files don't support macros. You must save the file as xlsx (not xlsm), or set "
       "ExcelFile.StrictXml = false."},
      {MessageText(XlsErr{8}), "Formula at Row {0}, column {1}  is not supported. Token Id: 0x{2:X2}"},
      {MessageText(XlsErr{56}), "Can't find the ObjectPath \"{0}\". "},
      {MessageText(XlsErr{60}),
       "The string \"{0}\" is longer than the maximum allowed by Excel ({1} characters)"},
      {MessageText(XlsErr{63}),
       "The file is not on any on the formats supported by Tabulon (Excel 2 or newer, pxl, text or xlsx)."},
      {MessageText(XlsErr{68}), "Cannot change part of a table."},
      {MessageText(TbnErr{16}), "Table \"{0}\" doesn't exist."},
      {MessageText(TbnErr{164}), "String constant \"{0}\" in formula \"{1}\" is too long. (max 255 chars)"},
      {MessageText(XlsErr{97}),
       "The number of columns for table \"{0}\" is different from the number of columns in the table range."},
      {MessageText(TbnErr{14}), "Unexpected character \"{0}\" at pos {1} on formula: \"{2}\""},
      {MessageText(TbnErr{21}), "Formula must start with \"=\" or \"{{=\": \"{0}\"'"},
      {MessageText(XlsErr{3}), "Record with ID 0x{0:X} is invalid"},
      {MessageText(XlsErr{31}), "The index \"{0}\" of the property \"{1}\" is not in the range {2}-{3}"},
      {MessageText(CondFmtError{0}), "No error was found."},
      {MessageText(CondFmtError{13}),
       "The number of colors in the color scale must be the same as the number of values."},
      {MessageText(TbnMessage::Custom), "Custom"},
      {MessageText(TbnMessage::PM), "PM"},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(c.actual), c.expected);
}

TEST(MessageTables, AdapterTextsKeepTheirTrailingSpaces) {
  // The space is part of the text, as the expected value of XlsErr 56 above shows, so trimming the
  // table would fail here.
  for (std::int32_t i : {56, 57, 58, 59, 72}) EXPECT_EQ(MessageText(XlsErr{i}).back(), u' ') << i;
}

// A quote opens a name or value and closes it again; one that pairs with nothing misleads the reader
// about where the quoted text ends.
TEST(MessageTables, QuotesPair) {
  // An even count stands for pairing, and a text without quotes passes with 0. TbnErr 52, for
  // example, has five quoted pieces and so 10 quotes. Quotes that an argument might bring are not
  // seen, since the template is what gets counted.
  const auto check = [](std::u16string_view text, const char* table, std::int32_t code) {
    EXPECT_EQ(std::count(text.begin(), text.end(), u'"') % 2, 0) << table << " " << code << ": " << U8(text);
  };
  for (std::int32_t i = 0; i < kTbnErrCount; ++i) check(MessageText(TbnErr{i}), "core", i);
  for (std::int32_t i = 0; i < kXlsErrCount; ++i) check(MessageText(XlsErr{i}), "adapter", i);
  for (std::int32_t i = 0; i < kCondFmtErrorCount; ++i) check(MessageText(CondFmtError{i}), "cond", i);
  for (std::int32_t i = 0; i < kTbnMessageCount; ++i) check(MessageText(TbnMessage{i}), "text", i);
}

TEST(MessageTables, CodeOutsideTheTableIsARangeError) {
  // The count itself is the first number past the end, and -1 is the nearest one below the start.
  EXPECT_THROW(MessageText(TbnErr{kTbnErrCount}), rtl::ERangeError);
  EXPECT_THROW(MessageText(XlsErr{-1}), rtl::ERangeError);
}

// A message that names the file names it; a stream has no name, and the message says it is one.
TEST(MessageTables, AMessageNamingAFileSaysWhenItIsAStream) {
  struct Case {
    std::int32_t code;
    std::u16string file;
    const char* expected;
  };
  // With an empty name the whole opening phrase changes, not just the quoted part: both 'The file
  // "..."' and 'File "..."' turn into 'The stream'.
  const Case cases[] = {
      {86, u"C:\\Books\\a.xlsx", "The file \"C:\\Books\\a.xlsx\" doesn't contain the part \"/xl/a.xml\"."},
      {86, u"", "The stream doesn't contain the part \"/xl/a.xml\"."},
      {5, u"a.pxl", "File \"a.pxl\" is password protected"},
      {5, u"", "The stream is password protected"},
  };
  for (const Case& c : cases) {
    // Code 5 has no place for the part name, so its cases also show that a surplus argument is
    // ignored.
    EXPECT_EQ(rtl::Utf16ToUtf8(XlsMessages::GetString(XlsErr{c.code}, {c.file, u"/xl/a.xml"})), c.expected);
    try {
      XlsMessages::ThrowException(XlsErr{c.code}, {c.file, u"/xl/a.xml"});
      // Reached when ThrowException returns normally; the expected text tells which case it was.
      ADD_FAILURE() << c.expected;
    } catch (const ETabulonXlsAdapterException& e) {
      // The exception has to carry the same reworded text that GetString gives.
      EXPECT_EQ(rtl::Utf16ToUtf8(e.Message()), c.expected);
    }
  }
  // Another message whose first argument is empty keeps its text.
  EXPECT_EQ(rtl::Utf16ToUtf8(XlsMessages::GetString(XlsErr{88}, {u""})),
            "Sheet \"\" has already been processed and can't be read again.");
}

}  // namespace
}  // namespace tabulon
