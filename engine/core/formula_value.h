#pragma once
// The values formula evaluation passes between tokens: one value of one kind, or a rectangular
// grid of them. Plain values: copies share the text, the address list and the grid, none of which
// is changed in place after construction except through SetItems.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/address.h"
#include "engine/core/average_value.h"
#include "engine/core/formula_messages.h"
#include "engine/core/xls_3d_range.h"

namespace tabulon {

enum class TFormulaValueKind : std::int32_t {
  Empty = 0,
  Number = 1,
  DateTime = 2,
  StringValue = 3,
  Boolean = 4,
  Error = 5,
  MissingArg = 6,
  CellAddress = 7,
  CellRange = 8,
  Range3D = 9,
  Average = 10
};

// "Number", "StringValue", ...; "ERROR" outside the enumeration.
std::u16string_view FormulaValueKindName(TFormulaValueKind kind);

using TSharedAddressArray = std::shared_ptr<const TAddressArray>;

class TSingleFormulaValue {
 public:
  TFormulaValueKind Kind = TFormulaValueKind::Empty;
  double Num = 0;
  std::u16string Text;
  TSharedAddressArray Addresses;
  std::int64_t Count = 0;

  TSingleFormulaValue() = default;
  TSingleFormulaValue(double v) : Kind(TFormulaValueKind::Number), Num(v) {}
  TSingleFormulaValue(std::int32_t v) : Kind(TFormulaValueKind::Number), Num(v) {}
  TSingleFormulaValue(std::int64_t v) : Kind(TFormulaValueKind::Number), Num(static_cast<double>(v)) {}
  TSingleFormulaValue(bool v) : Kind(TFormulaValueKind::Boolean), Num(v ? 1.0 : 0.0) {}
  TSingleFormulaValue(TTbnFormulaErrorValue v)
      : Kind(TFormulaValueKind::Error), Num(static_cast<double>(v)) {}
  TSingleFormulaValue(std::u16string v) : Kind(TFormulaValueKind::StringValue), Text(std::move(v)) {}
  TSingleFormulaValue(const char16_t* v) : TSingleFormulaValue(std::u16string(v)) {}
  TSingleFormulaValue(const TAddress& a);
  TSingleFormulaValue(const TAverageValue& v)
      : Kind(TFormulaValueKind::Average), Num(v.Sum), Count(v.Count) {}

  static TSingleFormulaValue CreateDateTime(double dateTime);
  static TSingleFormulaValue Create(const TAddress& a1, const TAddress& a2, bool isRange);
  static TSingleFormulaValue Create(TSharedAddressArray addresses, bool isRange);
  static TSingleFormulaValue Create(const TXls3DRange& range);
  static TSingleFormulaValue Empty() { return {}; }
  static TSingleFormulaValue MissingArg();
  void ClearValue() { *this = TSingleFormulaValue(); }

  // Each reader raises the core wrong-type error when the kind differs; kinds never convert.
  double AsNumber() const;
  double AsDateTime() const;
  const std::u16string& AsString() const;
  bool AsBoolean() const;
  TTbnFormulaErrorValue AsError() const;
  const TAddressArray& AsCellAddress() const;
  const TAddressArray& AsCellRange() const;
  TXls3DRange AsRange3D() const;
  TAverageValue AsAverage() const;
  // The number truncated toward zero; outside 32 bits the run-time range error.
  std::int32_t AsInt32() const;

  bool IsEmpty() const { return Kind == TFormulaValueKind::Empty; }
  bool IsNumber() const { return Kind == TFormulaValueKind::Number; }
  bool IsDateTime() const { return Kind == TFormulaValueKind::DateTime; }
  bool IsString() const { return Kind == TFormulaValueKind::StringValue; }
  bool IsBoolean() const { return Kind == TFormulaValueKind::Boolean; }
  bool IsError() const { return Kind == TFormulaValueKind::Error; }
  bool IsMissingArg() const { return Kind == TFormulaValueKind::MissingArg; }
  bool IsCellAddress() const { return Kind == TFormulaValueKind::CellAddress; }
  bool IsCellRange() const { return Kind == TFormulaValueKind::CellRange; }
  bool IsRange3D() const { return Kind == TFormulaValueKind::Range3D; }
  bool IsAverage() const { return Kind == TFormulaValueKind::Average; }
  bool HasValue() const { return Kind != TFormulaValueKind::Empty; }

  friend bool operator==(const TSingleFormulaValue& a, const TSingleFormulaValue& b);

  std::u16string ToString() const;
  std::u16string ToStringInvariant() const;
  // "Sheet1!A1, Sheet1!C3".
  std::u16string AsCellAddressString() const;
  // "Sheet1!A1:Sheet1!B2, Sheet1!D4:Sheet1!E5".
  std::u16string AsCellRangeString() const;
  // "[1:3!A1:B2" (no closing bracket).
  std::u16string AsRange3DString() const;
};

using TFormulaValueRow = std::vector<TSingleFormulaValue>;
using TFormulaValueGrid = std::vector<TFormulaValueRow>;
// Rows of single values, shared by the values that hold it; null is the absent array (no rows).
using TFormulaValueArray = std::shared_ptr<TFormulaValueGrid>;

class TFormulaValue {
 public:
  // 0, 1, 2, 4, 5, 6: a direct kind held in Num. 7: one value of another kind as the only
  // element of a 1x1 grid. 8: an array.
  static constexpr std::int32_t kTagSingle = 7;
  static constexpr std::int32_t kTagArray = 8;

  std::int32_t Tag = 0;
  double Num = 0;
  TFormulaValueArray Items;

  TFormulaValue() = default;
  TFormulaValue(double v) : Tag(1), Num(v) {}
  TFormulaValue(std::int32_t v) : Tag(1), Num(v) {}
  TFormulaValue(std::int64_t v) : Tag(1), Num(static_cast<double>(v)) {}
  TFormulaValue(long double v) : Tag(1), Num(static_cast<double>(v)) {}
  TFormulaValue(bool v) : Tag(4), Num(v ? 1.0 : 0.0) {}
  TFormulaValue(TTbnFormulaErrorValue v) : Tag(5), Num(static_cast<double>(v)) {}
  TFormulaValue(std::u16string v) : TFormulaValue(TSingleFormulaValue(std::move(v))) {}
  TFormulaValue(const char16_t* v) : TFormulaValue(TSingleFormulaValue(v)) {}
  TFormulaValue(const TAddress& a) : TFormulaValue(TSingleFormulaValue(a)) {}
  TFormulaValue(const TAverageValue& v) : TFormulaValue(TSingleFormulaValue(v)) {}
  TFormulaValue(const TSingleFormulaValue& v);
  // Tag 8 over the grid given (shared).
  TFormulaValue(TFormulaValueArray items) : Tag(kTagArray), Items(std::move(items)) {}

  static TFormulaValue CreateDateTime(double dateTime) {
    return Direct(TFormulaValueKind::DateTime, dateTime);
  }
  static TFormulaValue Create(const TAddress& a1, const TAddress& a2, bool isRange) {
    return TSingleFormulaValue::Create(a1, a2, isRange);
  }
  static TFormulaValue Create(TSharedAddressArray addresses, bool isRange) {
    return TSingleFormulaValue::Create(std::move(addresses), isRange);
  }
  // Tag 8 over a new grid of Empty elements.
  static TFormulaValue Create(std::int32_t rows, std::int32_t cols);
  static TFormulaValue Empty() { return {}; }
  static TFormulaValue MissingArg() { return Direct(TFormulaValueKind::MissingArg, 0); }

  // The direct value, Empty without items, else the element of a 1x1 grid.
  TSingleFormulaValue ToSingleValue() const;

  double AsNumber() const;
  double AsDateTime() const;
  bool AsBoolean() const;
  TTbnFormulaErrorValue AsError() const;
  std::u16string AsString() const;
  TAddressArray AsCellAddress() const;
  TAddressArray AsCellRange() const;
  TXls3DRange AsRange3D() const;
  TAverageValue AsAverage() const;
  std::int32_t AsInt32() const;
  TFormulaValueArray AsArray() const;
  TFormulaValueArray TryAsArray() const { return IsArray() ? AsArray() : nullptr; }

  TSingleFormulaValue GetItems(std::int32_t row, std::int32_t col) const;
  void SetItems(std::int32_t row, std::int32_t col, const TSingleFormulaValue& value);
  std::int32_t GetLength(std::int32_t dimension) const;
  TFormulaValueKind GetValueType() const;

  bool HasValue() const;
  bool IsSingleValue() const;
  bool IsArray() const { return Tag == kTagArray && Items != nullptr; }
  bool IsNumber() const { return IsDirectKind(TFormulaValueKind::Number); }
  bool IsDateTime() const { return IsDirectKind(TFormulaValueKind::DateTime); }
  bool IsBoolean() const { return IsDirectKind(TFormulaValueKind::Boolean); }
  bool IsError() const { return IsDirectKind(TFormulaValueKind::Error); }
  bool IsMissingArg() const { return IsDirectKind(TFormulaValueKind::MissingArg); }
  bool IsString() const { return IsGridKind(TFormulaValueKind::StringValue); }
  bool IsCellAddress() const { return IsGridKind(TFormulaValueKind::CellAddress); }
  bool IsCellRange() const { return IsGridKind(TFormulaValueKind::CellRange); }
  bool IsRange3D() const { return IsGridKind(TFormulaValueKind::Range3D); }
  bool IsAverage() const { return IsGridKind(TFormulaValueKind::Average); }
  bool IsEmpty() const;

  // The value as a number where one is defined (an empty or missing value is 0, a text is
  // parsed in the current culture); false otherwise. A grid larger than 1x1 raises unless arrays
  // are refused first.
  bool TryToDouble(double& value, bool allowArrays) const;

  // Decided from the left operand: a direct left value equals only the same direct value.
  friend bool operator==(const TFormulaValue& a, const TFormulaValue& b);

  // "{(1, 2), (3, 4)}" for a 2x2 array.
  std::u16string ToString() const;

  static bool IsDirectTag(std::int32_t tag) { return tag >= 0 && tag <= 6 && tag != 3; }

 private:
  static TFormulaValue Direct(TFormulaValueKind kind, double num) {
    TFormulaValue v;
    v.Tag = static_cast<std::int32_t>(kind);
    v.Num = num;
    return v;
  }
  bool IsDirectKind(TFormulaValueKind kind) const;
  bool IsGridKind(TFormulaValueKind kind) const;
  // The element of a 1x1 grid; raises the plain "array" error for no grid or a larger one.
  const TSingleFormulaValue& CheckSingleValue() const;
  TSingleFormulaValue CheckDirectValue(TFormulaValueKind kind) const;
};

// A new rows x cols grid of Empty elements.
TFormulaValueArray FormulaValueArrayCreate(std::int32_t rows, std::int32_t cols);
// Dimension 0: rows, at least 1; dimension 1: columns of row 0, 0 without rows.
std::int32_t GetArrayLength(const TFormulaValueArray& array, std::int32_t dimension);
// A separate grid with every element copied; an absent array gives one row without columns.
TFormulaValueArray FormulaValueArrayClone(const TFormulaValueArray& array);

}  // namespace tabulon
