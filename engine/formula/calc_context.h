#pragma once
// Where a formula is evaluated (workbook, sheet, cell, offsets, array mode) and under which rules
// cells are read for one top-level calculation.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/address.h"
#include "engine/core/calc_state.h"
#include "engine/core/cell_value.h"
#include "engine/core/root_object.h"

namespace tabulon {

// An array value of rows x cols would pass the most elements a value may hold (a whole sheet as
// an array, a whole column against a whole row): the evaluation gives #NUM! instead of making it.
inline constexpr std::int64_t kMaxArrayElements = 16777216;
inline bool ArrayValueTooLarge(std::int32_t rows, std::int32_t cols) {
  return static_cast<std::int64_t>(rows) * cols > kMaxArrayElements;
}

class TExcelFile;

class TWorkbookInfo : public TTabulonObject {
 public:
  TWorkbookInfo() = default;
  TWorkbookInfo(TExcelFile* xls, std::int32_t sheetIndex, std::int32_t row, std::int32_t col,
                std::int32_t rowOffset, std::int32_t colOffset, bool isArrayFormula);

  // Not owned; may be null.
  TExcelFile* Xls = nullptr;
  // 1-based.
  std::int32_t SheetIndex = 0;
  // 0-based cell of the formula.
  std::int32_t Row = 0;
  std::int32_t Col = 0;
  std::int32_t RowOffset = 0;
  std::int32_t ColOffset = 0;
  // Above 0 while operands must be read as arrays.
  std::int32_t ArrayDepth = 0;
  bool IsArrayFormula = false;
  bool Dates1904 = false;
  // The cells a multi-cell array formula fills, from Row and Col; 0 for any other formula.
  std::int32_t ArrayRowCount = 0;
  std::int32_t ArrayColCount = 0;

  virtual std::unique_ptr<TWorkbookInfo> MemberwiseClone() const;
  std::unique_ptr<TWorkbookInfo> ShallowClone() const { return MemberwiseClone(); }
  void SetXls(TExcelFile* xls);
  // Reports a construct the engine cannot calculate; nothing without a workbook.
  void AddUnsupported(std::int32_t kind, const std::u16string& name) const;

  // The 1-based cell the formula stands at, for implicit intersection.
  std::int32_t CellRow() const { return Row + 1 + RowOffset; }
  std::int32_t CellCol() const { return Col + 1 + ColOffset; }

 protected:
  void CopyFieldsFrom(const TWorkbookInfo& other);
};

// Unsupported-construct kinds handed to AddUnsupported.
struct TUnsupportedKind {
  static constexpr std::int32_t Token = 0;
  static constexpr std::int32_t Function = 1;
  static constexpr std::int32_t Aggregate = 2;
  static constexpr std::int32_t Circular = 3;
  static constexpr std::int32_t Name = 4;
};

class TCalcState : public TTabulonObject {
 public:
  bool IgnoreHiddenRows = false;
  // Rows a filter hid (a table's or the sheet's autofilter) are skipped; rows hidden by hand count.
  bool IgnoreFilteredRows = false;
  bool IgnoreErrors = false;
  bool IgnoreSubtotals = false;
  bool EvaluatingFunctionName = false;
  // 1-based data-table cell being evaluated; 0 when none.
  std::int32_t WhatIfRow = 0;
  std::int32_t WhatIfCol = 0;
  std::int32_t WhatIfSheet = 0;
  TOneCellRef FirstInputCell;
  TOneCellRef SecondInputCell;
  TCellValue FirstInputValue;
  TCellValue SecondInputValue;
  bool CircularFound = false;
  bool InsideRangeFunction = false;
  bool ReferenceArrayReturned = false;

  static std::unique_ptr<TCalcState> Create() { return std::make_unique<TCalcState>(); }
  // Every field but the three per-evaluation flags, which start false.
  std::unique_ptr<TCalcState> Clone() const;
  // Every field back to what a new state holds, for callers that reuse one state per evaluation.
  void Reset();
};

}  // namespace tabulon
