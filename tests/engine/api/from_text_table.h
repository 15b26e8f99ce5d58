#pragma once
// Typed texts and what the workbook object makes of them under English (United States): the value
// and the number format, as a built-in format id or as the format text itself (-1).
#include <cstdint>
#include <span>

namespace apitest {

enum class TFromTextKind { Text, Formula, Number, Boolean };

struct TFromTextCase {
  const char16_t* Text;
  TFromTextKind Kind;
  double Number;
  std::int32_t FormatId;  // 0: the format stays General
  const char16_t* FormatText;
};

inline std::span<const TFromTextCase> FromTextCases() {
  using K = TFromTextKind;
  static const TFromTextCase cases[] = {
      {u"=", K::Text, 0, 0, nullptr},
      {u"=SUM(A1:A2)", K::Formula, 0, 0, nullptr},
      {u"=SUM(", K::Text, 0, 0, nullptr},
      {u"1.5E3", K::Number, 1500, 11, nullptr},
      {u"12%", K::Number, 0.12, 9, nullptr},
      {u"12.5%", K::Number, 0.125, 10, nullptr},
      {u"$1,234.50", K::Number, 1234.5, -1, u"$###,###.00_);[Red]\\($###,###.00\\)"},
      {u"true", K::Boolean, 1, 0, nullptr},
      {u"False", K::Boolean, 0, 0, nullptr},
      {u"yes", K::Text, 0, 0, nullptr},
      {u"2/3/2024", K::Number, 45325, 14, nullptr},
      {u"2/2024", K::Number, 45323, 17, nullptr},
      {u"2/3/2024 10:30", K::Number, 45325.4375, 22, nullptr},
      {u"10:30", K::Number, 0.4375, 20, nullptr},
      {u"10:30 PM", K::Number, 0.9375, 18, nullptr},
      {u"10:30:15", K::Number, 0.43767361111111, 21, nullptr},
      {u"10:30:15 AM", K::Number, 0.43767361111111, 19, nullptr},
  };
  return cases;
}

}  // namespace apitest
