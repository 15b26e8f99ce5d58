// Criteria values against cell values: operator prefixes, the class each value chooses, numeric
// tolerance, wildcards and the empty value.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/cell_value.h"
#include "engine/functions/criteria.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

// Checks how a criteria value is matched against a cell value and how an operator prefix is split
// from criteria text. The match table turns each criteria into a TValueCriteria and puts the same
// object to a formula value and to the stored cell made from it, so both paths must give the same
// answer. The other tests cover CalcCriteria, which cuts the prefix from its text, and the format
// settings in force while criteria text is read as a number.
struct TMatchCase {
  TFormulaValue Criteria;
  TFormulaValue Cell;
  bool Passes;
};

// Texts are quoted and the empty value is named, so a failure message tells the number 5 from the
// text "5" and a missing value from an empty text.
std::string Describe(const TFormulaValue& v) {
  if (v.IsEmpty()) return "(empty)";
  if (v.IsString()) return "\"" + rtl::Utf16ToUtf8(v.AsString()) + "\"";
  return rtl::Utf16ToUtf8(v.ToString());
}

TEST(Criteria, MatchTable) {
  const rtl::FormatSettingsScope culture(rtl::TFormatSettings::Invariant());
  const TFormulaValue empty;
  // Equality crosses from number to text, ordering does not: "=5" takes the text "5", while ">=5"
  // turns it away and "<3" turns away the text "1". In the same way ">b" takes "c" but not the
  // number 3.
  const TMatchCase cases[] = {
      {u">=5", 5.0, true},
      {u">=5", 5.0000000000001, true},
      {u">=5", u"5", false},
      {u"=5", 5.0000000000001, false},
      {u"=5", u"5", true},
      {u"5", 5.0, true},
      {u" 5 ", 5.0, true},
      {5.0, u"5", true},
      {u"<>", empty, false},
      {u"<>", u"", false},
      {u"<>", 0.0, true},
      {u"", empty, true},
      {u"=", empty, true},
      {u"", 0.0, false},
      {u"=", 0.0, false},
      {empty, 0.0, true},
      {empty, empty, false},
      {u"TRUE", true, true},
      {u"true", true, true},
      {u"TRUE", u"TRUE", false},
      {u"TRUE", 1.0, false},
      {true, true, true},
      {u"a*", u"ABC", true},
      {u"a?c", u"abbc", false},
      {u"a?c", u"abc", true},
      {u"~*", u"*", true},
      {u"~*", u"x", false},
      {u"a~b", u"a~b", true},
      // A real pattern matches texts only.
      {u"T*", true, false},
      {u"T*", u"TRUE", true},
      {u"*", empty, false},
      {u"*", u"", true},
      {u"*", 0.0, false},
      {u"1*2", 12342.0, false},
      {u"1*2", u"12342", true},
      {u"<>*", 5.0, true},
      {u"<>*", u"x", false},
      {u"~*", 5.0, false},
      {u"5~*", u"5*", true},
      // "=" alone is blank cells only; the empty criterion takes an empty text too.
      {u"=", u"", false},
      {u"", u"", true},
      {u">b", u"c", true},
      {u">b", 3.0, false},
      {u"<b", u"a", true},
      {u"<>5", u"x", true},
      {u"<>5", empty, true},
      {u"<>5", 5.0, false},
      {u"<>a*", u"abc", false},
      {u"<>a*", u"xyz", true},
      {u">>5", u">6", true},
      {u">>5", u">4", false},
      {u">>5", 6.0, false},
      {u"#N/A", TTbnFormulaErrorValue::ErrNA, true},
      {TTbnFormulaErrorValue::ErrNA, TTbnFormulaErrorValue::ErrNA, true},
      {u"<3", u"1", false},
      {u"<3", 1.0, true},
      {u"<=3", 3.0, true},
      {u">3", 3.0, false},
  };
  for (const TMatchCase& c : cases) {
    const auto criteria = TValueCriteria::Create(c.Criteria, -1, true);
    // EXPECT lets the loop go on after a mismatch, so one run reports each failing row with its
    // criteria and cell.
    EXPECT_EQ(criteria->MeetsCriteria(c.Cell), c.Passes)
        << "criteria " << Describe(c.Criteria) << " cell " << Describe(c.Cell);
    // A stored cell matched in place answers the same.
    EXPECT_EQ(criteria->MeetsStoredCell(TCellValue::FromFormulaValue(c.Cell)), c.Passes)
        << "criteria " << Describe(c.Criteria) << " stored cell " << Describe(c.Cell);
  }
  // A stored date is its serial number.
  EXPECT_TRUE(TValueCriteria::Create(u">=5", -1, true)
                  ->MeetsStoredCell(TCellValue::FromFormulaValue(TFormulaValue::CreateDateTime(5))));
}

TEST(Criteria, OnlyOnePrefixIsRead) {
  const struct {
    const char16_t* Text;
    TCriteriaOperator Operator;
    const char16_t* Rest;
  } cases[] = {
      {u"", TCriteriaOperator::Equal, u""},           {u"=", TCriteriaOperator::Equal, u""},
      {u"<>", TCriteriaOperator::NotEqual, u""},      {u"<", TCriteriaOperator::Less, u""},
      {u"<=1", TCriteriaOperator::LessOrEqual, u"1"}, {u">=1", TCriteriaOperator::GreaterOrEqual, u"1"},
      {u">>5", TCriteriaOperator::Greater, u">5"},    {u"a=", TCriteriaOperator::Equal, u"a="},
  };
  for (const auto& c : cases) {
    // CalcCriteria shortens the string it is given, so each row works on a copy, and text holds
    // the rest only after the call: ">>5" gives Greater and leaves ">5".
    std::u16string text = c.Text;
    EXPECT_EQ(CalcCriteria(text), c.Operator) << rtl::Utf16ToUtf8(c.Text);
    EXPECT_EQ(text, c.Rest) << rtl::Utf16ToUtf8(c.Text);
  }
}

// Numbers in criteria text read under the pinned culture.
TEST(Criteria, NumbersReadUnderTheCulture) {
  rtl::TFormatSettings comma = rtl::TFormatSettings::Invariant();
  // Both separators change together, or the comma would stand for decimals and for thousands at
  // once.
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  const rtl::FormatSettingsScope culture(comma);
  // The text must read as 1.5 for 2 to pass; read as 15 or as plain text it would turn 2 away.
  EXPECT_TRUE(TValueCriteria::Create(u">1,5", -1, true)->MeetsCriteria(2.0));
  EXPECT_FALSE(TValueCriteria::Create(u">1,5", -1, true)->MeetsCriteria(1.0));
}

}  // namespace
}  // namespace tabulon
