#pragma once
// The matching objects behind criteria arguments: one criteria value (a number, a boolean, a text
// such as ">=10", "<>" or "a*c", or the empty value) decided once, then asked about many cells.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/calc_state.h"
#include "engine/core/formula_value.h"

namespace tabulon {

class TCellValue;
class TExcelFile;
class TParsedTokenList;
class TWorkbookInfo;

enum class TCriteriaOperator : std::int32_t {
  Equal = 0,
  NotEqual = 1,
  Greater = 2,
  GreaterOrEqual = 3,
  Less = 4,
  LessOrEqual = 5,
};

// What the database functions ask of one criteria cell: does the record in that row of that sheet
// (1-based) meet it.
class ICriteria {
 public:
  virtual ~ICriteria() = default;
  virtual bool Evaluate(TExcelFile& xls, TCalcState& state, std::int32_t row, std::int32_t sheet,
                        TCalcStack stack) = 0;
};

class TCriteria : public ICriteria {
 public:
  TCriteria(const TCriteria&) = delete;
  TCriteria& operator=(const TCriteria&) = delete;

 protected:
  TCriteria() = default;
};

class TValueCriteria : public TCriteria {
 public:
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
  // The same for a stored cell as read; its text is matched in place, without a formula value.
  bool MeetsStoredCell(const TCellValue& cell) const;
  // Reads the record's cell in Column() and matches it.
  bool Evaluate(TExcelFile& xls, TCalcState& state, std::int32_t row, std::int32_t sheet,
                TCalcStack stack) override;

  TCriteriaOperator Operator() const { return operator_; }
  std::int32_t Column() const { return column_; }

 protected:
  TValueCriteria(TCriteriaOperator op, std::int32_t column) : operator_(op), column_(column) {}
  // Compare, CompareEqual and CompareNotEqual for a text value.
  virtual bool CompareText(const std::u16string& text, std::int32_t& order) const;
  virtual bool CompareEqualText(const std::u16string& text) const = 0;
  virtual bool CompareNotEqualText(const std::u16string& text) const;

 private:
  TCriteriaOperator operator_;
  std::int32_t column_;
};

// A database criteria cell that blocks its criteria row.
class TFalseCriteria final : public TCriteria {
 public:
  TFalseCriteria() = default;
  static std::unique_ptr<TFalseCriteria> Create() { return std::make_unique<TFalseCriteria>(); }
  bool Evaluate(TExcelFile&, TCalcState&, std::int32_t, std::int32_t, TCalcStack) override { return false; }
};

// A computed database criterion: a formula written for the first record, evaluated for each record
// with its relative references moved down to that record's row.
class TFormulaCriteria final : public TCriteria {
 public:
  // The formula stands in the 1-based cell (row, col) of the sheet; headerRow is the database's
  // first (1-based) row.
  TFormulaCriteria(std::unique_ptr<TParsedTokenList> tokens, TExcelFile* xls, std::int32_t sheet,
                   std::int32_t row, std::int32_t col, std::int32_t headerRow);
  static std::unique_ptr<TFormulaCriteria> Create(std::unique_ptr<TParsedTokenList> tokens, TExcelFile* xls,
                                                  std::int32_t sheet, std::int32_t row, std::int32_t col,
                                                  std::int32_t headerRow);
  ~TFormulaCriteria() override;
  bool Evaluate(TExcelFile& xls, TCalcState& state, std::int32_t row, std::int32_t sheet,
                TCalcStack stack) override;

 private:
  std::unique_ptr<TParsedTokenList> tokens_;
  std::unique_ptr<TWorkbookInfo> context_;
  std::int32_t firstRecordRow_ = 0;
};

// A stored cell as criteria see it: dates as serial numbers, formulas as their results.
TFormulaValue CriteriaCellValue(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
                                TCalcState& state, TCalcStack stack);

// Splits the operator prefix off a criteria text: the rest of the text stays in text.
TCriteriaOperator CalcCriteria(std::u16string& text);

}  // namespace tabulon
