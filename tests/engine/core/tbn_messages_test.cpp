/*
 * Checks how a numbered error becomes an exception: the code picks a text, arguments fill its
 * placeholders, and the result is raised as the type belonging to that family of codes. GetString
 * yields the same text without raising. Most tests catch the expected type and compare the whole
 * message, so a change of wording or spacing shows up here.
 */
#include "engine/core/tbn_messages.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "platform/rtl/ustring.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

TEST(TbnMessages, CoreCodeRaisesWithCodeAndFormattedText) {
  try {
    TTbnMessages::ThrowException(TbnErr{1}, {u"abc"});
    // Reached only when nothing was raised; FAIL also leaves the test at once.
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 1);
    EXPECT_EQ(U8(e.Message()), "Invalid cell value: \"abc\"");
    // what() must carry the same text in narrow form for handlers that know only std::exception.
    EXPECT_STREQ(e.what(), "Invalid cell value: \"abc\"");
  }
}

TEST(TbnMessages, AdapterCodeWithoutArgumentsKeepsTheRawText) {
  try {
    XlsMessages::ThrowException(XlsErr{36});
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 36);
    EXPECT_EQ(U8(e.Message()),
              "Too many manual Page breaks for this sheet. If you want to ignore this error, please set the "
              "ErrorAction property to the right value.");
  }
  // Unformatted means the placeholders stay as they are.
  EXPECT_EQ(U8(XlsMessages::GetString(XlsErr{35})), "Sheet name already exists: \"{0}\"");
}

TEST(TbnMessages, AdapterCodeShowsTokenInHex) {
  try {
    // The third argument is the number 31, which the text shows as 0x1F; the two before it print
    // in decimal.
    XlsMessages::ThrowException(XlsErr{8}, {3, 4, 0x1F});
    FAIL();
  } catch (const ETabulonException& e) {
    EXPECT_EQ(U8(e.Message()), "Formula at Row 3, column 4  is not supported. Token Id: 0x1F");
  }
}

TEST(TbnMessages, DoubledBracesInATextAreDroppedWhenFormatted) {
  // No escape for a literal brace: both braces of "{{=" start placeholders that cannot expand.
  EXPECT_EQ(U8(TTbnMessages::GetString(TbnErr{21}, {u"x"})),
            "Formula must start with \"=\" or \"=\": \"x\"'");
  // Without arguments no formatting runs, so the doubled braces and {0} both survive.
  EXPECT_EQ(U8(TTbnMessages::GetString(TbnErr{21})), "Formula must start with \"=\" or \"{{=\": \"{0}\"'");
}

TEST(TbnMessages, TrailingSpacesReachTheRaisedMessage) {
  try {
    XlsMessages::ThrowException(XlsErr{56}, {u"path"});
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(U8(e.Message()), "Can't find the ObjectPath \"path\". ");
  }
}

TEST(TbnMessages, ConditionalFormatErrorHasNoCode) {
  try {
    TTbnMessages::ThrowException(CondFmtError{2});
    // The core handler stands first, so an exception of that type ends in the FAIL and cannot be
    // taken by the broader handler below.
    FAIL();
  } catch (const ETabulonCoreException&) {
    FAIL() << "a validation error carries no core code";
  } catch (const ETabulonException& e) {
    EXPECT_EQ(U8(e.Message()), "There are no rules.");
  }
}

TEST(TbnMessages, FamilyIsCaughtByItsRoots) {
  EXPECT_THROW(TTbnMessages::ThrowException(TbnErr{2}), rtl::Exception);
  EXPECT_THROW(TTbnMessages::ThrowException(TbnErr{2}), std::exception);
  // The arguments are text, error code and token id, in that order.
  ETokenException token(u"bad token", 10, 0x3A);
  EXPECT_EQ(token.TokenId(), 0x3A);
  EXPECT_EQ(token.ErrorCode(), 10);
  EXPECT_STREQ(token.ClassName(), "ETokenException");
  // An exception built from text alone has code 0.
  EXPECT_EQ(ETabulonCoreException(u"x").ErrorCode(), 0);
}

}  // namespace
}  // namespace tabulon
