#pragma once
// The value of one cell as the engine's parts hand it to each other, and the sort order of cell
// values. A plain value: copies copy the text and the cached formula result.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/formula_holders.h"
#include "engine/core/formula_messages.h"
#include "engine/core/formula_value.h"
#include "engine/core/rich_string.h"

namespace tabulon {

enum class TCellValueKind : std::int32_t {
  Empty = 0,
  Number = 1,
  DateTime = 2,
  StringValue = 3,
  Boolean = 4,
  Error = 5,
  Formula = 6
};

// "Empty", "Number", ...; "ERROR" outside the enumeration.
std::u16string_view CellValueKindName(TCellValueKind kind);

class TCellValue {
 public:
  TCellValueKind Kind = TCellValueKind::Empty;
  // Number, date-time (days since 1899-12-30, not a workbook serial), Boolean 1/0 or error code.
  double NumberValue = 0;
  // The text with its runs; for a formula, the formula text.
  TRichString Text;
  TSingleFormulaValue FormulaResult;
  TFormulaSpan FormulaSpan;

  TCellValue() = default;
  TCellValue(double v) : Kind(TCellValueKind::Number), NumberValue(v) {}
  TCellValue(long double v) : TCellValue(static_cast<double>(v)) {}
  TCellValue(std::int32_t v) : Kind(TCellValueKind::Number), NumberValue(v) {}
  TCellValue(std::int64_t v) : Kind(TCellValueKind::Number), NumberValue(static_cast<double>(v)) {}
  TCellValue(bool v) : Kind(TCellValueKind::Boolean), NumberValue(v ? 1.0 : 0.0) {}
  TCellValue(TTbnFormulaErrorValue v) : Kind(TCellValueKind::Error), NumberValue(static_cast<double>(v)) {}
  TCellValue(std::u16string v) : Kind(TCellValueKind::StringValue), Text(std::move(v)) {}
  TCellValue(const char16_t* v) : TCellValue(std::u16string(v)) {}
  TCellValue(TRichString v) : Kind(TCellValueKind::StringValue), Text(std::move(v)) {}
  TCellValue(const TFormula& f)
      : Kind(TCellValueKind::Formula), Text(f.Text), FormulaResult(f.Result), FormulaSpan(f.Span) {}

  static TCellValue CreateDateTime(double dateTime);
  static TCellValue Empty() { return {}; }
  void ClearValue() { *this = TCellValue(); }

  // By the formula value's kind; a missing argument, a range, a 3-D range and an average give
  // Empty, a cell address its text.
  static TCellValue FromFormulaValue(const TSingleFormulaValue& v);
  static TCellValue FromFormulaValue(const TFormulaValue& v) { return FromFormulaValue(v.ToSingleValue()); }
  // Texts lose their runs; a formula gives its cached result.
  TSingleFormulaValue ToSingleFormulaValue() const;
  TFormulaValue ToFormulaValue() const { return TFormulaValue(ToSingleFormulaValue()); }

  bool IsEmpty() const { return Kind == TCellValueKind::Empty; }
  bool HasValue() const { return Kind != TCellValueKind::Empty; }
  bool IsNumber() const { return Kind == TCellValueKind::Number; }
  bool IsDateTime() const { return Kind == TCellValueKind::DateTime; }
  bool IsString() const { return Kind == TCellValueKind::StringValue; }
  bool IsBoolean() const { return Kind == TCellValueKind::Boolean; }
  bool IsError() const { return Kind == TCellValueKind::Error; }
  bool IsFormula() const { return Kind == TCellValueKind::Formula; }

  // Each raises the core value-type error when the kind differs; the value is left unchanged.
  double AsNumber() const;
  double AsDateTime() const;
  TRichString AsString() const;
  bool AsBoolean() const;
  TTbnFormulaErrorValue AsError() const;
  TFormula AsFormula() const;
  // The plain text of AsString.
  std::u16string AsPlainString() const { return AsString().Value(); }

  // A formula shows its cached result, never its text.
  TRichString ToString() const;
  TRichString ToStringInvariant() const;
  std::u16string ToSimpleString() const;

  friend bool operator==(const TCellValue& a, const TCellValue& b);
  std::int32_t GetHashCode() const;
};

enum class TSortOrder : std::int32_t { Ascending = 0, Descending = 1 };

// The sort order of cell values: numbers, texts, Booleans, errors, empties. Not symmetric for
// date-times, which compare as 0 against anything that is neither empty nor an error.
std::int32_t CompareCellValues(const TCellValue& a, const TCellValue& b);

using TCellValueArray2D = std::vector<std::vector<TCellValue>>;
// Dimension 0: rows; 1: the first row's length (0 without rows); any other: 0.
std::int32_t GetArrayLength(const TCellValueArray2D& array, std::int32_t dimension);

}  // namespace tabulon
