// Public expression tokens: their checked fields, the owning list, and the conversion to and from
// parsed formulas with the choices made where the two forms differ.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/public_token_convert.h"
#include "engine/formula/public_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/formula/parser_workbook.h"

namespace tabulon::testing {
namespace {

std::string Narrow(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

// Gives the code of an exception of type E, or -1 when nothing is thrown, which matches none of
// the codes expected here. An exception of another type passes through and fails the test.
template <class E>
int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.ErrorCode();
  }
  return -1;
}

// An empty result means that nothing was thrown, so comparing with a message text also proves that
// there was an exception.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(PublicTokens, CheckedFields) {
  // The count is checked when the token is built: 300 is refused, while 255, the upper end, is
  // accepted below.
  EXPECT_EQ(ErrorOf<ETabulonCoreException>([] { TTokenFunction(u"SUM", 300); }), 5);
  EXPECT_EQ(MessageOf([] { TTokenFunction(u"SUM", 300); }),
            "Invalid value for parameter \"ArgumentCount\": 300 is not on the range 0 - 255");
  EXPECT_EQ(TTokenFunction(u"SUM", 255).ArgumentCount(), 255);
  // The name is looked up at construction, too. The formula part of the message is empty because
  // the token is made outside any formula.
  EXPECT_EQ(MessageOf([] { TTokenFunction(u"NOSUCH", 1); }),
            "Function not found: \"NOSUCH\" on formula \"\"");
  // Empty names, empty values, null arrays and empty addresses are all expected to give the same
  // code, 167.
  EXPECT_EQ(ErrorOf<ETabulonCoreException>([] { TTokenFunction(u"", 1); }), 167);
  EXPECT_EQ(MessageOf([] { TTokenWhitespace(0, TTokenWhitespaceCharacter::Space, {}); }),
            "Invalid value for parameter \"WhitespaceCount\": 0 is not on the range 1 - 2147483647");
  EXPECT_EQ(MessageOf([] { TTokenName(u"", u"", u""); }), "The parameter \"Name\" cannot be null.");
  // A name that reads as a cell address could not be told from the cell in formula text, and has
  // its own error code.
  EXPECT_EQ(ErrorOf<ETabulonCoreException>([] { TTokenName(u"A1", u"", u""); }), 170);
  EXPECT_EQ(ErrorOf<ETabulonCoreException>([] { TTokenData{TFormulaValue()}; }), 167);
  EXPECT_EQ(ErrorOf<ETabulonCoreException>([] { TTokenDataArray{nullptr}; }), 167);
  EXPECT_EQ(ErrorOf<ETabulonCoreException>([] { TTokenCellAddress(u"", TCellAddress()); }), 167);
  // A refused value leaves the field as it was.
  TTokenFunction f(u"PI", 0);
  EXPECT_THROW(f.SetArgumentCount(-1), ETabulonCoreException);
  EXPECT_EQ(f.ArgumentCount(), 0);
}

// Follows the list step by step: the parenthesis alone, then the missing argument before it, then
// the unsupported token at the end. Removing position 1 takes out the parenthesis, which leaves
// the two types checked last.
TEST(PublicTokens, TheListOwnsItsTokens) {
  std::shared_ptr<ITokenList> list;
  TTokenList_Create(4, list);
  list->Clear();
  list->Add(std::make_unique<TTokenParenthesis>());
  list->Insert(0, std::make_unique<TTokenMissingArgument>());
  // Position 2 equals the count at this point, so inserting there appends.
  list->Insert(2, std::make_unique<TTokenUnsupported>());
  // The list holds three tokens now: 3 would still append, 4 would leave a gap.
  EXPECT_THROW(list->Insert(4, std::make_unique<TTokenUnsupported>()), rtl::Exception);
  list->RemoveAt(1);
  // Two tokens are left, so 2 is one past the last. Inserting accepts that position, removing does
  // not.
  EXPECT_THROW(list->RemoveAt(2), rtl::Exception);
  std::vector<TTokenType> types;
  auto e = list->GetEnumerator();
  while (e->MoveNext()) types.push_back(e->Current()->TokenType());
  EXPECT_EQ(types, (std::vector<TTokenType>{TTokenType::MissingArgument, TTokenType::Unsupported}));
}

// Gives each test a new workbook with a global name, a name on sheet 2 and a table. Conversions
// may add names to the workbook, so within one test later checks can see what earlier ones left
// behind.
class PublicConvertTest : public ::testing::Test {
 protected:
  PublicConvertTest() {
    xls.AddNameText(u"Rate");
    xls.AddNameText(u"Local", 2);
    xls.AddTable(u"Table1", 1, 10, 1, 20, 3, {u"Col1", u"Col2"});
  }
  // The tokens stay owned by their list, which the fixture keeps.
  std::vector<TToken*> Public(TParsedTokenList& list) {
    std::shared_ptr<ITokenList> tokens;
    TFormulaConverterInternalToToken::Convert(&xls, list, tokens);
    std::vector<TToken*> out;
    auto e = tokens->GetEnumerator();
    while (e->MoveNext()) out.push_back(e->Current());
    lists_.push_back(tokens);
    return out;
  }
  // Takes over the tokens and drops the public list on return, so a test that needs a token
  // afterwards has to make a new one.
  std::unique_ptr<TParsedTokenList> Back(std::vector<std::unique_ptr<TToken>> tokens) {
    std::shared_ptr<ITokenList> list;
    TTokenList_Create(0, list);
    for (auto& t : tokens) list->Add(std::move(t));
    return TFormulaConverterTokenToInternal::Convert(&xls, *list);
  }
  std::string Text(TParsedTokenList& list) {
    return Narrow(TFormulaConvertInternalToText::AsString(list, 0, 0, &xls));
  }
  // Goes from text to parsed tokens, to public ones, back to parsed ones and to text again. A loss
  // in either conversion shows up as a different text.
  std::string RoundTrip(const std::u16string& text) {
    auto parsed = ParseFormulaText(&xls, 1, text, false);
    std::shared_ptr<ITokenList> tokens;
    TFormulaConverterInternalToToken::Convert(&xls, *parsed, tokens);
    auto back = TFormulaConverterTokenToInternal::Convert(&xls, *tokens);
    return Text(*back);
  }
  // Writes the ids as two hex digits with spaces between them, such as "24 24 03". The mask keeps
  // an id to two digits, so a piece needs at most four bytes with its space and terminator.
  static std::string Ids(TParsedTokenList& list) {
    std::string r;
    char buf[8];
    for (int i = 0; i < list.Get_Count(); ++i) {
      std::snprintf(buf, sizeof buf, "%s%02X", i == 0 ? "" : " ", list.GetToken(i)->GetId() & 0xFF);
      r += buf;
    }
    return r;
  }
  TParserWorkbook xls;
  // Keeps the lists behind the pointers that Public returns; without it they would dangle as soon
  // as Public ends.
  std::vector<std::shared_ptr<ITokenList>> lists_;
};

TEST_F(PublicConvertTest, FormulasKeepTheirTextThroughPublicTokens) {
  const char16_t* cases[] = {
      u"=A1+B$2",
      u"=SUM(1,2)*PI()",
      u"=Sheet2!$A$1:B3+Sheet2:Sheet3!C4:D5+Sheet3!C4",
      u"=Rate*2",
      u"=(A1:B2 A1,C3)",
      u"={1,\"a\";TRUE,#N/A}",
      u"=-1%+7.5-70000",
      u"=IFERROR(1/0,\"\")",
      u"=SUM(  1  )",
      u"=Table1[Col1]",
      u"=IF(,1)",
  };
  for (const char16_t* text : cases) {
    SCOPED_TRACE(Narrow(text));
    std::string result;
    // An exception becomes the result of its case, so the failure shows its message next to the
    // formula and the remaining cases still run.
    try {
      result = RoundTrip(text);
    } catch (const std::exception& e) {
      result = e.what();
    }
    EXPECT_EQ(result, Narrow(text));
  }
}

TEST_F(PublicConvertTest, EdgeCasesAndChoices) {
  // =A1+B$2: two cell addresses and the operator code; back, 0x24 twice and the shared addition.
  auto parsed = ParseFormulaText(&xls, 1, u"=A1+B$2", false);
  std::shared_ptr<ITokenList> tokens;
  TFormulaConverterInternalToToken::Convert(&xls, *parsed, tokens);
  auto e = tokens->GetEnumerator();
  // ASSERT stops the test here, because Current is read right after and needs a token to stand on.
  ASSERT_TRUE(e->MoveNext());
  const auto& a1 = static_cast<const TTokenCellAddress&>(*e->Current()).Address();
  // Public addresses count rows and columns from 1, so A1 is 1, 1.
  EXPECT_EQ(std::make_tuple(a1.Row, a1.Col, a1.RowAbsolute, a1.ColAbsolute),
            std::make_tuple(1, 1, false, false));
  ASSERT_TRUE(e->MoveNext());
  const auto& b2 = static_cast<const TTokenCellAddress&>(*e->Current()).Address();
  // In B$2 the mark stands before the row, so only RowAbsolute is set.
  EXPECT_EQ(std::make_tuple(b2.Row, b2.Col, b2.RowAbsolute, b2.ColAbsolute),
            std::make_tuple(2, 2, true, false));
  ASSERT_TRUE(e->MoveNext());
  EXPECT_EQ(static_cast<const TTokenOperator&>(*e->Current()).Operator, 0x03);
  auto back = TFormulaConverterTokenToInternal::Convert(&xls, *tokens);
  EXPECT_EQ(Ids(*back), "24 24 03");
  // Compares pointers: an equal addition token made anew would fail.
  EXPECT_EQ(back->GetToken(2), TAddToken::Instance());

  // Public tokens into parsed ones, one table.
  struct TCase {
    // A function and not a token, because a token is owned by a unique_ptr, which cannot be copied
    // out of an initializer list, and Back takes the token over.
    std::function<std::unique_ptr<TToken>()> Make;
    const char* Ids;
  };
  // Of the numbers, only 7 gets the integer form 1E, which holds whole numbers from 0 to 65535;
  // 7.5, -1 and 70000 need the floating-point form 1F. PI has a fixed argument count and gets 41,
  // SUM and IFERROR store theirs and get 42. An unsupported token yields nothing at all.
  const TCase cases[] = {
      {[] { return std::make_unique<TTokenData>(TFormulaValue(7.0)); }, "1E"},
      {[] { return std::make_unique<TTokenData>(TFormulaValue(7.5)); }, "1F"},
      {[] { return std::make_unique<TTokenData>(TFormulaValue(-1.0)); }, "1F"},
      {[] { return std::make_unique<TTokenData>(TFormulaValue(70000.0)); }, "1F"},
      // An empty text is an empty text constant.
      {[] { return std::make_unique<TTokenData>(TFormulaValue(u"")); }, "17"},
      {[] { return std::make_unique<TTokenFunction>(u"SUM", 2); }, "42"},
      {[] { return std::make_unique<TTokenFunction>(u"PI", 0); }, "41"},
      {[] { return std::make_unique<TTokenFunction>(u"IFERROR", 2); }, "42"},
      // A 3-D #REF! has no sheet to keep: the plain error forms, which the binary writer takes.
      {[] { return std::make_unique<TTokenReferenceError>(false, true, false); }, "2A"},
      {[] { return std::make_unique<TTokenReferenceError>(true, true, false); }, "2B"},
      {[] { return std::make_unique<TTokenUnsupported>(); }, ""},
      {[] {
         return std::make_unique<TTokenWhitespace>(3, TTokenWhitespaceCharacter::Space,
                                                   TTokenWhitespacePosition::BeforeClosingParenthesis);
       },
       "19"},
  };
  // The tokens are converted one at a time and need not form a complete formula, as the result is
  // neither evaluated nor written as text.
  for (const TCase& c : cases) {
    std::vector<std::unique_ptr<TToken>> one;
    one.push_back(c.Make());
    auto list = Back(std::move(one));
    EXPECT_EQ(Ids(*list), c.Ids);
  }
  // The whitespace is the cache's shared token of kind 4, count 3.
  std::vector<std::unique_ptr<TToken>> space;
  space.push_back(std::make_unique<TTokenWhitespace>(3, TTokenWhitespaceCharacter::Space,
                                                     TTokenWhitespacePosition::BeforeClosingParenthesis));
  EXPECT_EQ(Back(std::move(space))->GetToken(0), xls.Cache.GetAttrSpaceToken(4, 3, false));
  // A newer function makes its add-in name.
  EXPECT_GE(xls.GetNamedRangeIndex(u"_xlfn.IFERROR", 0, true), 0);

  // Relative public tokens carry the stored offsets both ways.
  std::vector<TTokenPtr> shared;
  // The values are distances from the formula's cell: one row up and two columns to the right.
  shared.push_back(MakeToken<TRefNToken>(0x2C, -1, 2, false, false, TGridSize::Current));
  TParsedTokenList sharedList(std::move(shared));
  auto offsets = Public(sharedList);
  const auto& rel = static_cast<const TTokenRelativeCellAddress&>(*offsets[0]);
  EXPECT_EQ(std::make_pair(rel.Row, rel.Column), std::make_pair(-1, 2));
  std::vector<std::unique_ptr<TToken>> relBack;
  relBack.push_back(std::make_unique<TTokenRelativeCellAddress>(u"", u"", -1, 2));
  auto relList = Back(std::move(relBack));
  // The cast gives null for a token of another type, so a wrong conversion fails in the check
  // below instead of being read as the wrong class.
  auto* n = dynamic_cast<TRefNToken*>(relList->GetToken(0));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(std::make_pair(n->Row, n->Col), std::make_pair(-1, 2));
}

TEST_F(PublicConvertTest, WhatHasNoOtherFormIsRefused) {
  // Converts a single token and drops the result, since only the exception matters here.
  auto back = [&](std::unique_ptr<TToken> token) {
    std::vector<std::unique_ptr<TToken>> one;
    one.push_back(std::move(token));
    Back(std::move(one));
  };
  // A name has to exist already: the conversion looks it up and does not add it, unlike the add-in
  // name of a newer function.
  EXPECT_EQ(MessageOf([&] { back(std::make_unique<TTokenName>(u"Missing", u"", u"")); }),
            "Can't find named range \"Missing\"");
  // Rate exists, so the unknown sheet alone causes the error. A cell address on an unknown sheet
  // gives the same code below.
  EXPECT_EQ(
      ErrorOf<ETabulonCoreException>([&] { back(std::make_unique<TTokenName>(u"Rate", u"", u"Nowhere")); }),
      9);
  EXPECT_EQ(
      ErrorOf<ETabulonCoreException>([&] {
        back(std::make_unique<TTokenCellAddress>(u"", TCellAddress::Create(u"Nowhere", 1, 1, false, false)));
      }),
      9);
  // The token itself accepts 255 arguments, as CheckedFields shows; the lower limit is applied
  // only in the conversion.
  EXPECT_EQ(ErrorOf<ETabulonCoreException>([&] { back(std::make_unique<TTokenFunction>(u"SUM", 255)); }), 32);
  // The token takes any count from 1 up, but 256 is one more than a byte can hold and is refused
  // on conversion.
  EXPECT_THROW(back(std::make_unique<TTokenWhitespace>(256, TTokenWhitespaceCharacter::Space,
                                                       TTokenWhitespacePosition::BeforeNextToken)),
               rtl::ERangeError);
  // One character over the 255 that Excel allows for a text constant in a formula.
  EXPECT_EQ(ErrorOf<ETabulonCoreException>(
                [&] { back(std::make_unique<TTokenData>(TFormulaValue(std::u16string(256, u'x')))); }),
            164);
  // Silent drops of the other direction are errors here.
  const std::function<std::unique_ptr<TToken>()> refused[] = {
      [] { return std::make_unique<TTokenName>(u"Rate", u"Other.xls", u""); },
      [] { return std::make_unique<TTokenCellAddress>(u"Other.xls", TCellAddress::Create(2, 3)); },
      [] {
        return std::make_unique<TTokenCellRange>(u"Other.xls", u"", u"", 1, 1, 2, 2, false, false, false,
                                                 false);
      },
      [] { return std::make_unique<TTokenRelativeCellAddress>(u"Other.xls", u"", 0, 0); },
      [] { return std::make_unique<TTokenRelativeCellRange>(u"Other.xls", u"", u"", 0, 0, 1, 1); },
      [] { return std::make_unique<TTokenRangeOp>(static_cast<TRangeOp>(7)); },
      [] {
        // An address is a reference and not a constant, so a data token cannot carry it into a
        // formula. The braces matter: with TAddress() the statement would declare a function.
        TFormulaValue address(TAddress{});
        return std::make_unique<TTokenData>(address);
      },
  };
  for (const auto& make : refused) {
    const std::string message = MessageOf([&] { back(make()); });
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix. If nothing was thrown the message is empty and the check fails as well.
    EXPECT_EQ(message.rfind("Not supported: ", 0), 0u) << message;
  }
}

TEST_F(PublicConvertTest, TokensWithoutPublicForm) {
  // An IF read from a file keeps no jumps in public form; converted back, the list skips them.
  const std::vector<std::uint8_t> bytes = {0x24, 0x00, 0x00, 0x00, 0xC0, 0x19, 0x02, 0x07, 0x00,
                                           0x1E, 0x01, 0x00, 0x19, 0x08, 0x0A, 0x00, 0x1E, 0x02,
                                           0x00, 0x19, 0x08, 0x03, 0x00, 0x42, 0x03, 0x01, 0x00};
  auto reader = TFormulaConvertBiff8ToInternal::Create();
  auto list =
      reader.ParseRPN(&xls, 0, 0, bytes, 0, static_cast<std::int32_t>(bytes.size()), false, &xls.Cache);
  auto tokens = Public(*list);
  // The positions below are read without a bounds check, so a wrong count has to end the test
  // here.
  ASSERT_EQ(tokens.size(), 7u);
  EXPECT_EQ(tokens[1]->TokenType(), TTokenType::Unsupported);
  EXPECT_EQ(tokens[3]->TokenType(), TTokenType::Unsupported);
  // Public returns bare pointers, while the way back needs the list itself, so the conversion is
  // run once more.
  std::shared_ptr<ITokenList> publicList;
  TFormulaConverterInternalToToken::Convert(&xls, *list, publicList);
  auto back = TFormulaConverterTokenToInternal::Convert(&xls, *publicList);
  EXPECT_EQ(Text(*back), "=IF(A1,1,2)");
  // Of the seven tokens, the three without a public form are left out; the cell, the two numbers
  // and the function remain.
  EXPECT_EQ(back->Get_Count(), 4);

  // An external name keeps its place as an unsupported token; a user-defined call is refused by name.
  xls.Entries.push_back(TParserWorkbook::TEntry{u"Other.xls", false, -1, -1, u"S", u"S", {u"Ext"}});
  std::vector<TTokenPtr> ext;
  ext.push_back(MakeToken<TNameXToken>(0x39, 1, 0));
  ext.push_back(MakeToken<TIntDataToken>(1));
  TParsedTokenList extList(std::move(ext));
  auto extTokens = Public(extList);
  // Both positions are kept, so the number after the external name does not move up into its
  // place.
  ASSERT_EQ(extTokens.size(), 2u);
  EXPECT_EQ(extTokens[0]->TokenType(), TTokenType::Unsupported);
  // The workbook has no function called myFunc, so unknown functions are allowed before the text
  // is parsed.
  xls.AllowUnknown = true;
  auto udf = ParseFormulaText(&xls, 1, u"=myFunc(1)", false);
  const std::string message = MessageOf([&] { Public(*udf); });
  // The message carries the name in upper case although the formula has it in mixed case, and the
  // search includes the quotes around it.
  EXPECT_NE(message.find("\"MYFUNC\""), std::string::npos) << message;
}

}  // namespace
}  // namespace tabulon::testing
