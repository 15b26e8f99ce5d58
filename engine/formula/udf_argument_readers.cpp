// The argument readers of user-defined functions: they read ranges through the workbook with its
// current calculation state and convert values by the operand rules of the formula tokens.
#include <cmath>
#include <memory>

#include "engine/core/excel_file.h"
#include "engine/core/tbn_date_time.h"
#include "engine/formula/parsed_tokens.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

// The cell under the workbook's current calculation state, or a state of its own when none is.
TCellValue ReadCell(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) {
  // A fallback state stays owned by own until the function returns, since current only holds a raw
  // pointer to it. Cells read without a current state each get a fresh one.
  TCalcStateAndStack current = xls.CurrentCalcState();
  std::unique_ptr<TCalcState> own;
  if (current.CalcState == nullptr) {
    own = TCalcState::Create();
    current.CalcState = own.get();
  }
  std::int32_t xf = -1;
  return xls.GetCellValueAndRecalc(sheet, row, col, xf, current.CalcState, current.CalcStack);
}

// A stored number that is infinite or not a number (a binary file may hold one) is #NUM!, so the
// functions only ever see finite numbers.
bool Finite(double value, TErr& error) {
  if (std::isfinite(value)) return true;
  error = TErr::ErrNum;
  return false;
}

// For a value passed directly rather than met inside a range or array: what is neither an error
// nor a date goes through the tokens' GetDouble, where ElementToDouble takes just numbers, dates
// and empties. An error value also sets value to 0.
bool SingleToDouble(const TSingleFormulaValue& v, bool dates1904, double& value, TErr& error) {
  if (v.IsError()) {
    value = 0;
    error = v.AsError();
    return false;
  }
  // Dates are settled before GetDouble, so one the workbook's date system cannot express ends as
  // #VALUE! here.
  if (v.IsDateTime()) {
    if (TTbnDateTime::TryToOADate(dates1904, v.AsDateTime(), value)) return true;
    error = TErr::ErrValue;
    return false;
  }
  if (TBaseParsedToken::GetDouble(v, dates1904, value)) return Finite(value, error);
  error = TErr::ErrValue;
  return false;
}

// An element of a range or an array: a number, or 0 for an empty one; errors stop with their code,
// texts and booleans with #VALUE!.
bool ElementToDouble(const TSingleFormulaValue& v, bool dates1904, double& value, TErr& error) {
  // An empty element still reaches the aggregator, as 0. A GCD over 6 and a blank cell therefore
  // works out gcd(6, 0) = 6.
  if (v.IsEmpty()) {
    value = 0;
    return true;
  }
  if (v.IsError()) {
    error = v.AsError();
    return false;
  }
  if (v.IsNumber()) {
    value = v.AsNumber();
    return Finite(value, error);
  }
  // A date that fails to convert falls through to #VALUE! below.
  if (v.IsDateTime() && TTbnDateTime::TryToOADate(dates1904, v.AsDateTime(), value)) return true;
  error = TErr::ErrValue;
  return false;
}

// Feeds the cells sheet by sheet, then row by row from left to right. The order matters to
// aggregators that count positions, and it decides which failure is reported when several cells
// are bad. The first failure ends the walk, leaving the aggregator with the values it already
// took.
bool ProcessRange(TExcelFile& xls, const TXls3DRange& range, TErr& error,
                  IUserDefinedFunctionAggregator& aggregator) {
  const bool dates1904 = xls.Get_OptionsDates1904();
  for (std::int32_t sheet = range.FirstSheet; sheet <= range.LastSheet; ++sheet) {
    // The row count is taken per sheet, so a reference to a whole column stops at that sheet's
    // last row. Rows below it are not fed as zeros, and a range lying entirely below it feeds
    // nothing.
    const std::int32_t lastRow = std::min(range.Bottom, xls.GetRowCount(sheet));
    for (std::int32_t row = range.Top; row <= lastRow; ++row) {
      for (std::int32_t col = range.Left; col <= range.Right; ++col) {
        const TSingleFormulaValue v = ReadCell(xls, sheet, row, col).ToSingleFormulaValue();
        double value = 0;
        if (!ElementToDouble(v, dates1904, value, error)) return false;
        if (!aggregator.Process(value, error)) return false;
      }
    }
  }
  return true;
}

}  // namespace

// A negative expectedCount accepts any number of parameters. The count is tested before the
// values, and the first error value in parameter order wins. Errors held in the cells of a range
// are not looked for here; they surface when the range is read.
bool TUserDefinedFunction::CheckParameters(std::span<const TFormulaValue> parameters,
                                           std::int32_t expectedCount, TTbnFormulaErrorValue& error) {
  if (expectedCount >= 0 && static_cast<std::size_t>(expectedCount) != parameters.size()) {
    error = TErr::ErrValue;
    return false;
  }
  for (const TFormulaValue& p : parameters) {
    if (p.IsError()) {
      error = p.AsError();
      return false;
    }
  }
  // Success also writes error, so callers must go by the returned bool and not by the code.
  error = TErr::ErrNA;
  return true;
}

// Passes anything but a 3-D range through unchanged, errors included. A one-cell range is replaced
// by its cell's value, and a larger one such as B2:B3 becomes #VALUE!, which the callers then meet
// as an ordinary error value.
TFormulaValue TUserDefinedFunction::GetSingleParameter(TExcelFile* xls, const TFormulaValue& parameter) {
  if (!parameter.IsRange3D()) return parameter;
  const TXls3DRange range = parameter.AsRange3D();
  if (!range.IsOneCell()) return TFormulaValue(TErr::ErrValue);
  return ReadCell(*xls, range.FirstSheet, range.Top, range.Left).ToFormulaValue();
}

// The workbook must not be null even for a plain number, because its date system is read in every
// case. On success error is left as it was.
bool TUserDefinedFunction::TryGetDouble(TExcelFile* xls, const TFormulaValue& parameter, double& value,
                                        TTbnFormulaErrorValue& error) {
  const TFormulaValue single = GetSingleParameter(xls, parameter);
  return SingleToDouble(single.ToSingleValue(), xls->Get_OptionsDates1904(), value, error);
}

// With wholeDays the time of day is dropped before conversion: 45000.75 becomes 45000.
bool TUserDefinedFunction::TryGetDate(TExcelFile* xls, const TFormulaValue& parameter, bool wholeDays,
                                      double& date, TTbnFormulaErrorValue& error) {
  error = TErr::ErrNA;
  double serial = 0;
  if (!TryGetDouble(xls, parameter, serial, error)) return false;
  if (wholeDays) serial = std::floor(serial);
  // The sign is tested first, so a negative serial is refused without being converted, and date
  // keeps its earlier value.
  if (serial < 0 || !TTbnDateTime::TryFromOADate(xls->Get_OptionsDates1904(), serial, date)) {
    error = TErr::ErrValue;
    return false;
  }
  return true;
}

bool TUserDefinedFunction::TryGetString(TExcelFile* xls, const TFormulaValue& parameter,
                                        std::u16string& value, TTbnFormulaErrorValue& error) {
  const TSingleFormulaValue single = GetSingleParameter(xls, parameter).ToSingleValue();
  if (single.IsError()) {
    value.clear();
    error = single.AsError();
    return false;
  }
  // An omitted argument reads as an empty text and counts as success.
  value = single.IsMissingArg() ? std::u16string() : TBaseParsedToken::ToText(single);
  error = TErr::ErrNA;
  return true;
}

// Walks the parameters from first up to but not including end. A negative or too large end means
// up to the last one, and a negative first means 0: GCD passes 0 and -1 for all its arguments,
// SERIESSUM passes 3 and 4 for the fourth alone.
bool TUserDefinedFunction::TryGetDoubleList(TExcelFile* xls, std::span<const TFormulaValue> parameters,
                                            std::int32_t first, std::int32_t end,
                                            TTbnFormulaErrorValue& error,
                                            IUserDefinedFunctionAggregator& aggregator) {
  const auto count = static_cast<std::int32_t>(parameters.size());
  const std::int32_t last = end < 0 || end > count ? count : end;
  const bool dates1904 = xls->Get_OptionsDates1904();
  for (std::int32_t i = std::max(first, 0); i < last; ++i) {
    const TFormulaValue& p = parameters[static_cast<std::size_t>(i)];
    if (p.IsRange3D()) {
      if (!ProcessRange(*xls, p.AsRange3D(), error, aggregator)) return false;
    } else if (p.IsArray()) {
      const TFormulaValueArray grid = p.AsArray();
      // A null array adds no values and is not an error.
      if (grid == nullptr) continue;
      for (const TFormulaValueRow& row : *grid) {
        for (const TSingleFormulaValue& e : row) {
          double value = 0;
          if (!ElementToDouble(e, dates1904, value, error)) return false;
          if (!aggregator.Process(value, error)) return false;
        }
      }
    } else {
      // A single value converts by the looser rules of TryGetDouble, not by those for elements.
      double value = 0;
      if (!TryGetDouble(xls, p, value, error)) return false;
      if (!aggregator.Process(value, error)) return false;
    }
  }
  error = TErr::ErrNA;
  return true;
}

}  // namespace tabulon
