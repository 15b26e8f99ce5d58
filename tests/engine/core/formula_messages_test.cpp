/*
 * Checks the fixed texts of formulas: tokens, error codes and numbers. The conversions differ in
 * how they treat bad input, and the tests pin that: a token outside the table raises, an error
 * code that is unknown prints as empty text or turns into #N/A, and parsing an error text raises
 * only if asked to. Number texts must come out the same under any format settings.
 */
#include "engine/core/formula_messages.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// TokenChar gives the first character of the text, so tokens of several characters can share one:
// "<=" and "<>" both give "<".
TEST(FormulaMessages, TokenTextsAndCharacters) {
  struct Case {
    TFormulaToken token;
    const char* text;
    char16_t first;
  };
  const Case cases[] = {
      {TFormulaToken::tokErrorStart, "#", u'#'},  {TFormulaToken::tokTrue, "TRUE", u'T'},
      {TFormulaToken::tokFalse, "FALSE", u'F'},   {TFormulaToken::tokIntersect, " ", u' '},
      {TFormulaToken::tokArrayRowSep, ";", u';'}, {TFormulaToken::tokTable, "TABLE", u'T'},
      {TFormulaToken::tokLessEqual, "<=", u'<'},  {TFormulaToken::tokNotEqual, "<>", u'<'},
      {TFormulaToken::tokRowMark, "R", u'R'},     {TFormulaToken::tokRelClose, "]", u']'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U8(TFormulaMessages::TokenString(c.token)), c.text);
    EXPECT_EQ(TFormulaMessages::TokenChar(c.token), c.first);
  }
  // The integer overload walks the whole table, so a token added without its text shows up here
  // with its index.
  for (std::int32_t i = 0; i < TFormulaMessages::kTokenTextCount; ++i)
    EXPECT_FALSE(TFormulaMessages::TokenString(i).empty()) << i;
}

TEST(FormulaMessages, TokenOutsideTheTableRaises) {
  EXPECT_THROW(TFormulaMessages::TokenString(39), rtl::ERangeError);
  EXPECT_THROW(TFormulaMessages::TokenString(-1), rtl::ERangeError);
  EXPECT_THROW(TFormulaMessages::TokenChar(static_cast<TFormulaToken>(39)), rtl::ERangeError);
}

TEST(FormulaMessages, ErrStringIsTotal) {
  EXPECT_EQ(U8(TFormulaMessages::ErrString(7)), "#DIV/0!");
  // Code 0 is a real error, #NULL!, and cannot serve as a mark for no error.
  EXPECT_EQ(U8(TFormulaMessages::ErrString(0)), "#NULL!");
  EXPECT_EQ(U8(TFormulaMessages::ErrString(43)), "#GETTING_DATA");
  // Codes that are no error, including ones past the table a file may carry, print nothing and never raise.
  for (std::int32_t code : {1, 6, 41, 44, 255, -1}) {
    EXPECT_TRUE(TFormulaMessages::ErrString(code).empty()) << code;
    EXPECT_FALSE(TFormulaMessages::IsErrorCode(code)) << code;
  }
}

TEST(FormulaMessages, FileCodesThatAreNoErrorBecomeNA) {
  EXPECT_EQ(TFormulaMessages::ErrorFromFileCode(36), TTbnFormulaErrorValue::ErrNum);
  EXPECT_EQ(TFormulaMessages::ErrorFromFileCode(0), TTbnFormulaErrorValue::ErrNull);
  EXPECT_EQ(TFormulaMessages::ErrorFromFileCode(1), TTbnFormulaErrorValue::ErrNA);
  EXPECT_EQ(TFormulaMessages::ErrorFromFileCode(200), TTbnFormulaErrorValue::ErrNA);
}

// The second argument decides what happens when no text matches: false gives ErrNA, true raises.
// With false, an unknown text therefore cannot be told from a real #N/A.
TEST(FormulaMessages, StringToErrCode) {
  EXPECT_EQ(TFormulaMessages::StringToErrCode(u"#GETTING_DATA", false),
            TTbnFormulaErrorValue::ErrGettingData);
  EXPECT_EQ(TFormulaMessages::StringToErrCode(u"#VALUE!", true), TTbnFormulaErrorValue::ErrValue);
  // Case-sensitive: nothing matches, so #N/A without the flag.
  EXPECT_EQ(TFormulaMessages::StringToErrCode(u"#n/a", false), TTbnFormulaErrorValue::ErrNA);
  try {
    TFormulaMessages::StringToErrCode(u"#n/a", true);
    FAIL() << "no exception";
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 103);
    EXPECT_EQ(U8(e.Message()), "Invalid error code: \"#n/a\".");
  }
}

// The plain form needs a magnitude above 0.001 and below 1e14, both ends excluded: 0.001 gives
// 1E-03 but 0.0011 stays plain, and 99999999999999 is the last whole number before 1E+14. The sign
// plays no part, and zero is plain although it is below the lower end.
TEST(FormulaMessages, FloatToStringUsesTheScientificPatternOutsideTheGeneralRange) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.001, "1E-03"},    {1e14, "1E+14"},
      {0.0011, "0.0011"},  {0, "0"},
      {0.5, "0.5"},        {123.25, "123.25"},
      {-7, "-7"},          {-0.001, "-1E-03"},
      {1.5e20, "1.5E+20"}, {99999999999999, "99999999999999"},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(TFormulaMessages::FloatToString(c.value)), c.text) << c.value;
}

// Comma and point are swapped for this test. Formula text needs the point in both directions,
// whatever separators are current.
TEST(FormulaMessages, FloatTextIgnoresTheCulture) {
  rtl::TFormatSettings fs;
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  rtl::FormatSettingsScope scope(fs);
  EXPECT_EQ(U8(TFormulaMessages::FloatToString(1234.5)), "1234.5");
  EXPECT_EQ(TFormulaMessages::StringToFloat(u"1234.5"), 1234.5);
  EXPECT_THROW(TFormulaMessages::StringToFloat(u"12,5x"), rtl::EConvertError);
}

}  // namespace
}  // namespace tabulon
