#pragma once
// The matching objects behind criteria arguments: one criteria value (a number, a boolean, a text
// such as ">=10", "<>" or "a*c", or the empty value) decided once, then asked about many cells.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/formula_value.h"

namespace tabulon {

enum class TCriteriaOperator : std::int32_t {
  Equal = 0,
  NotEqual = 1,
  Greater = 2,
  GreaterOrEqual = 3,
  Less = 4,
  LessOrEqual = 5,
};

class TValueCriteria {
 public:
  virtual ~TValueCriteria() = default;
  TValueCriteria(const TValueCriteria&) = delete;
  TValueCriteria& operator=(const TValueCriteria&) = delete;

  // The criteria for a criteria value; text values lose their operator prefix first. column is the
  // database field the criteria reads (-1 for the conditional aggregates).
  static std::unique_ptr<TValueCriteria> Create(const TFormulaValue& value, std::int32_t column,
                                                bool wildcards);

  // Whether the value is comparable with the criterion at all; order is -1, 0 or 1 for the
  // criterion less than, equal to or greater than the value.
  virtual bool Compare(const TFormulaValue& value, std::int32_t& order) const = 0;
  virtual bool CompareEqual(const TFormulaValue& value) const = 0;
  virtual bool CompareNotEqual(const TFormulaValue& value) const;
  // Does a cell value (empty, number, boolean, text or error) meet the criterion.
  bool MeetsCriteria(const TFormulaValue& value) const;

  TCriteriaOperator Operator() const { return operator_; }
  std::int32_t Column() const { return column_; }

 protected:
  TValueCriteria(TCriteriaOperator op, std::int32_t column) : operator_(op), column_(column) {}

 private:
  TCriteriaOperator operator_;
  std::int32_t column_;
};

// Splits the operator prefix off a criteria text: the rest of the text stays in text.
TCriteriaOperator CalcCriteria(std::u16string& text);

}  // namespace tabulon
