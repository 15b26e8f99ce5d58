#pragma once
// The criteria of one filtered column as an AUTOFILTER record holds them: two conditions joined by
// AND or OR, or a top/bottom N rule. Other formats' filters translate through it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tabulon {

enum class TAutoFilterValueKind : std::uint8_t {
  None = 0x00,
  Number = 0x04,
  Text = 0x06,
  BoolOrError = 0x08,
  Blanks = 0x0C,
  NonBlanks = 0x0E,
};

// The comparison codes of the record: 1 <, 2 =, 3 <=, 4 >, 5 <>, 6 >=.
enum class TAutoFilterOp : std::uint8_t {
  None = 0,
  Less = 1,
  Equal = 2,
  LessOrEqual = 3,
  Greater = 4,
  NotEqual = 5,
  GreaterOrEqual = 6,
};

struct TAutoFilterCondition {
  TAutoFilterValueKind Kind = TAutoFilterValueKind::None;
  TAutoFilterOp Op = TAutoFilterOp::None;
  double Number = 0;
  // At most 255 characters.
  std::u16string Text;
  // BoolOrError: the value, and whether it is an error code.
  std::uint8_t BoolOrError = 0;
  bool IsError = false;
  // Picked from the column's list of values rather than typed.
  bool Simple = false;

  bool operator==(const TAutoFilterCondition&) const = default;
};

struct TAutoFilterCriteria {
  // The column's place in the filter range, from 0.
  std::int32_t Column = 0;
  bool Or = false;
  std::array<TAutoFilterCondition, 2> Conditions;
  // A top or bottom N rule; the first condition then holds the threshold.
  bool TopN = false;
  bool Top = true;
  bool Percent = false;
  // 1 to 500.
  std::int32_t TopCount = 10;

  bool operator==(const TAutoFilterCriteria&) const = default;

  static constexpr std::size_t kMaxText = 255;
  static constexpr std::int32_t kMaxTopCount = 500;

  // The record body; false when a text is empty or too long for it.
  bool Encode(std::vector<std::uint8_t>& body) const;
  // Nothing for a body too short or whose texts run past its end.
  static std::optional<TAutoFilterCriteria> Decode(const std::vector<std::uint8_t>& body);
};

}  // namespace tabulon
