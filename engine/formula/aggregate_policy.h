#pragma once
// How range and array operands are reduced for the token that reads them: implicit intersection
// in ordinary formulas, whole arrays in array formulas, the top-left cell for a few functions.
#include <cstdint>

#include "engine/core/average_value.h"
#include "engine/core/formula_value.h"
#include "engine/core/root_object.h"
#include "engine/formula/calc_context.h"

namespace tabulon {

class TExcelFile;

// Whether a range walk under the state passes over the 1-based row of the sheet: a hidden row when
// hidden rows are skipped; one a filter hid when only those are (a table at the column, or the
// sheet's autofilter below its header row).
bool SkipsRow(TExcelFile& xls, const TCalcState& state, std::int32_t sheet, std::int32_t row,
              std::int32_t col);

class TBaseAggregate : public TTabulonObject {
 public:
  virtual bool Get_PropagateOnEquality() const { return false; }
  // Corners are 1-based, as the reference gives them (not yet ordered).
  virtual TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2,
                            std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                            TCalcState& state, TCalcStack stack) = 0;
  // value1 is the right operand of a union, value2 the left one.
  virtual TFormulaValue AggValues(const TFormulaValue& value1, const TFormulaValue& value2,
                                  bool dates1904) = 0;
  virtual TFormulaValue AggArray(TFormulaValueArray values) = 0;
  virtual void AggAverages(TAverageValue& accumulator, double value) {
    (void)accumulator;
    (void)value;
  }

  static void OrderRange(std::int32_t& sheet1, std::int32_t& sheet2, std::int32_t& row1, std::int32_t& col1,
                         std::int32_t& row2, std::int32_t& col2);
  // A value that can stand in one array element: an array gives its first element, a date-time
  // its serial number, a missing argument 0.
  static TFormulaValue ConvertToAllowedObject(const TFormulaValue& value, bool dates1904);

 protected:
  // The cell's value after recalculation under the state.
  static TFormulaValue ReadCell(TWorkbookInfo& context, std::int32_t sheet, std::int32_t row,
                                std::int32_t col, TCalcState& state, TCalcStack stack);
};

class TArrayAggregate : public TBaseAggregate {
 public:
  explicit TArrayAggregate(bool includeHidden) : IncludeHidden(includeHidden) {}
  const bool IncludeHidden;

  // The shared policies: every cell, and visible cells only.
  static TArrayAggregate* Instance();
  static TArrayAggregate* VisibleInstance();

  bool Get_PropagateOnEquality() const override { return true; }
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool dates1904) override;
  TFormulaValue AggArray(TFormulaValueArray values) override { return TFormulaValue(std::move(values)); }

  // The top-left part of values, rowDelta rows and colDelta columns larger (negative: smaller).
  static TFormulaValue TrimArray(const TFormulaValueArray& values, std::int32_t rowDelta,
                                 std::int32_t colDelta);
};

// Implicit intersection.
class TBaseErrAggregate : public TBaseAggregate {
 public:
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggValues(const TFormulaValue& value1, const TFormulaValue& value2, bool dates1904) override;
};

class TErr2Aggregate : public TBaseErrAggregate {
 public:
  static TErr2Aggregate* Instance();
  TFormulaValue AggArray(TFormulaValueArray values) override { return TFormulaValue(std::move(values)); }
};

// A reference that a function takes as a reference and reads as one value (T, N): the top-left cell
// of its first sheet, wherever the formula stands. A union stays #VALUE!.
class TTopLeftAggregate : public TBaseErrAggregate {
 public:
  static TTopLeftAggregate* Instance();
  TFormulaValue Agg(TWorkbookInfo& context, std::int32_t sheet1, std::int32_t sheet2, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, TCalcState& state,
                    TCalcStack stack) override;
  TFormulaValue AggArray(TFormulaValueArray values) override { return TFormulaValue(std::move(values)); }
};

}  // namespace tabulon
