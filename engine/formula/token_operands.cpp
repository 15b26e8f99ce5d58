// Operand readers and the coercion rules of formula evaluation.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine/core/cell_value.h"
#include "engine/core/date_time_parser.h"
#include "engine/core/excel_file.h"
#include "engine/core/numeric_helpers.h"
#include "engine/core/string_format.h"
#include "engine/core/tabulon_format_settings.h"
#include "engine/core/tbn_date_time.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/value_conversions.h"
#include "engine/core/wildcard_match.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/parsed_tokens.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

// Shared #N/A result, returned by GetItem for a position outside its grid and by CompareValues for
// two kinds that have no order.
const TFormulaValue kOperandNA{TErr::ErrNA};

// A null grid counts as having no rows, so callers may measure a grid before they know that there
// is one.
std::int32_t Rows(const TFormulaValueArray& a) { return a ? static_cast<std::int32_t>(a->size()) : 0; }
// The width is taken from the first row, so the helpers here rely on rectangular grids. The check
// for rows has to come first, because a grid without rows has no first row to measure.
std::int32_t Cols(const TFormulaValueArray& a) {
  return Rows(a) == 0 ? 0 : static_cast<std::int32_t>((*a)[0].size());
}

// There is no bounds check, so the caller must have tested the position against Rows and Cols or
// have created the grid in the right size. The reference is writable even though the pointer is
// const: a write is seen by every value that shares the grid.
TSingleFormulaValue& At(const TFormulaValueArray& a, std::int32_t r, std::int32_t c) {
  return (*a)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
}

// Wraps a scalar so that code written for grids can take it. GetItem repeats such a grid at every
// position, which is how a scalar is combined with a larger array.
TFormulaValueArray OneByOne(const TSingleFormulaValue& v) {
  return std::make_shared<TFormulaValueGrid>(1, TFormulaValueRow{v});
}

// The value as one element: a 1x1 array gives its element; false for a larger array.
bool SingleOf(const TFormulaValue& v, TSingleFormulaValue& single) {
  // An array without elements is refused as well, since both lengths must be exactly 1. On a false
  // return single keeps what it held.
  if (v.IsArray()) {
    if (Rows(v.Items) != 1 || Cols(v.Items) != 1) return false;
    single = At(v.Items, 0, 0);
    return true;
  }
  single = v.ToSingleValue();
  return true;
}

// Text that reads as a number in the current culture.
bool TextToNumber(const std::u16string& text, double& result) { return ConvertToNumber(text, true, result); }

// Defaults of the driver's parameters; an empty default reads as 0, the empty text or FALSE.
double DefaultNumber(const TSingleFormulaValue& v) { return v.IsEmpty() ? 0 : v.AsNumber(); }
std::u16string DefaultText(const TSingleFormulaValue& v) {
  return v.IsEmpty() ? std::u16string() : v.AsString();
}
// Here an empty default has to be tested first, so that AsBoolean is asked only when there is a
// value.
bool DefaultBool(const TSingleFormulaValue& v) { return !v.IsEmpty() && v.AsBoolean(); }

std::int32_t Sign(double x) { return x < 0 ? -1 : (x > 0 ? 1 : 0); }

// The numeric value an integer conversion starts from; err stays #VALUE! on failure.
bool IntegerSource(const TSingleFormulaValue& v, double& x) {
  // Text must read as a plain number. Unlike GetDoubleSlow there is no second attempt as a date,
  // and empty text fails where an empty value gives 0. Errors and the remaining kinds fail too,
  // and x is then left alone by this switch.
  switch (v.Kind) {
    case TFormulaValueKind::Number:
      x = v.Num;
      return true;
    case TFormulaValueKind::Boolean:
      x = v.Num != 0 ? 1 : 0;
      return true;
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::MissingArg:
      x = 0;
      return true;
    case TFormulaValueKind::StringValue:
      return !v.Text.empty() && TextToNumber(v.Text, x);
    default:
      return false;
  }
}

// Evaluates the next argument and reports in one of three ways. An error value is returned as it
// is; an array goes to array, with the caller's value untouched; a scalar goes through convert,
// which stores it or returns an error. An empty result means success. A missing argument also
// returns empty without calling convert, so the default that the caller put into its variable
// survives.
template <class Convert>
TFormulaValue ReadArgument(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                           TCalcStack stack, TFormulaValueArray& array, Convert&& convert) {
  // Cleared before the evaluation because callers tell an array from a scalar by whether this
  // pointer is set; a grid left from an earlier read would be taken for this argument's.
  array.reset();
  const TFormulaValue v = list.EvaluateToken(context, state, stack);
  if (v.IsError()) return TFormulaValue(v.AsError());
  if (v.IsArray()) {
    array = v.Items;
    return {};
  }
  if (v.IsMissingArg()) return {};
  return convert(v.ToSingleValue());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Scalar conversions

bool TBaseParsedToken::GetDouble(const TSingleFormulaValue& v, bool dates1904, double& result) {
  // Booleans become 1 or 0, and empty values and missing arguments 0. Only text takes the slower
  // path, which may also read a date. Errors and other kinds return false, and the caller chooses
  // the error to show.
  switch (v.Kind) {
    case TFormulaValueKind::Number:
      result = v.Num;
      return true;
    case TFormulaValueKind::Boolean:
      result = v.Num != 0 ? 1 : 0;
      return true;
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::MissingArg:
      result = 0;
      return true;
    case TFormulaValueKind::StringValue:
      return GetDoubleSlow(v.Text, dates1904, result);
    default:
      return false;
  }
}

// Accepts a scalar or a 1x1 array; a larger array returns false. A value with Tag 1 has its number
// in Num and is answered at once, without building a single value.
bool TBaseParsedToken::GetDouble(const TFormulaValue& v, bool dates1904, double& result) {
  if (v.Tag == 1) {
    result = v.Num;
    return true;
  }
  TSingleFormulaValue single;
  if (!SingleOf(v, single)) return false;
  return GetDouble(single, dates1904, result);
}

// Text is tried as a number first and as a date or time only after that, so text that could be
// read both ways counts as a number. A date becomes a serial number of the 1900 or 1904 system, as
// dates1904 says. Exceptions from the parsers mean that the text is not convertible, so they end
// as false. The result is meaningful only when true is returned.
bool TBaseParsedToken::GetDoubleSlow(const std::u16string& text, bool dates1904, double& result) {
  if (text.empty()) return false;
  try {
    if (TextToNumber(text, result)) return true;
    double dateTime = 0;
    if (!ConvertDateToNumber(text, nullptr, dateTime)) return false;
    return TTbnDateTime::TryToOADate(dates1904, dateTime, result);
  } catch (...) {
    return false;
  }
}

// Unlike GetDouble, an empty value is refused here, while a missing argument reads as FALSE. Text
// counts only when it equals the word for TRUE or FALSE that TbnboolToStr gives, ignoring case, so
// the text "1" fails although the number 1 is TRUE.
bool TBaseParsedToken::ExtToBool(const TSingleFormulaValue& v, bool& result) {
  switch (v.Kind) {
    case TFormulaValueKind::Boolean:
      result = v.Num != 0;
      return true;
    case TFormulaValueKind::MissingArg:
      result = false;
      return true;
    case TFormulaValueKind::Number:
      result = v.Num != 0;
      return true;
    case TFormulaValueKind::StringValue:
      if (String_Equals(v.Text, TbnboolToStr(true), CurrentCultureIgnoreCase)) {
        result = true;
        return true;
      }
      if (String_Equals(v.Text, TbnboolToStr(false), CurrentCultureIgnoreCase)) {
        result = false;
        return true;
      }
      return false;
    default:
      return false;
  }
}

// A 1x1 array is read through its element; a larger array returns false, which the short circuit
// ensures before single is used.
bool TBaseParsedToken::ExtToBool(const TFormulaValue& v, bool& result) {
  TSingleFormulaValue single;
  return SingleOf(v, single) && ExtToBool(single, result);
}

// Truncates towards zero, so 2.7 gives 2 and -2.7 gives -2. The result is written only on success,
// and error has a meaning only on failure: #NUM! for a number out of range, #VALUE! for anything
// that is not a number.
bool TBaseParsedToken::GetInt(const TSingleFormulaValue& v, std::int32_t& result, TErr& error) {
  error = TErr::ErrValue;
  try {
    double x = 0;
    if (!IntegerSource(v, x)) return false;
    // The range is tested before truncation, so 2147483647.5 is #NUM! although its whole part
    // would fit. The negated form also catches NaN, for which both comparisons are false;
    // converting NaN or an out-of-range double to an integer is undefined.
    if (!(x >= -2147483648.0 && x <= 2147483647.0)) {
      error = TErr::ErrNum;
      return false;
    }
    result = static_cast<std::int32_t>(std::trunc(x));
    return true;
  } catch (...) {
    return false;
  }
}

// The two ends of the range fail differently: a number above 2147483647 gives #NUM!, a negative
// one keeps #VALUE!. The sign is tested before truncation, so -0.5 is refused and does not become
// 0. NaN passes the first test and is caught by the negated second one.
bool TBaseParsedToken::GetUInt(const TSingleFormulaValue& v, std::int32_t& result, TErr& error) {
  error = TErr::ErrValue;
  try {
    double x = 0;
    if (!IntegerSource(v, x)) return false;
    if (x > 2147483647.0) {
      error = TErr::ErrNum;
      return false;
    }
    if (!(x >= 0)) return false;
    result = static_cast<std::int32_t>(std::trunc(x));
    return true;
  } catch (...) {
    return false;
  }
}

// As GetInt, but with the caller's bounds, which are compared before truncation: with a maximum of
// 10, the value 10.5 is #NUM! even when fractions are allowed. With allowFraction false, 2.5 is
// #NUM!; with it true, 2.5 gives 2. The result is written only on success.
bool TBaseParsedToken::GetLong(const TSingleFormulaValue& v, bool allowFraction, std::int64_t minimum,
                               std::int64_t maximum, std::int64_t& result, TErr& error) {
  error = TErr::ErrValue;
  try {
    double x = 0;
    if (!IntegerSource(v, x)) return false;
    // 2^63 and beyond do not fit the 64-bit result whatever the maximum says.
    if (!(x <= static_cast<double>(maximum) && x >= static_cast<double>(minimum)) ||
        x >= 9223372036854775808.0 || x < -9223372036854775808.0) {
      error = TErr::ErrNum;
      return false;
    }
    const double t = std::trunc(x);
    if (!allowFraction && t != x) {
      error = TErr::ErrNum;
      return false;
    }
    result = static_cast<std::int64_t>(t);
    return true;
  } catch (...) {
    return false;
  }
}

// Starts from the general text conversion and rewrites only numbers whose text has a negative
// exponent of at most 9. For 1.5E-05 the exponent is 5 and the digits are 15; "0", the decimal
// separator, four zeros and "15" make 0.000015. Other values keep their first text.
std::u16string TBaseParsedToken::ToText(const TSingleFormulaValue& v) {
  std::u16string text = TbnConvert::ToString(TCellValue::FromFormulaValue(v));
  if (!v.IsNumber()) return text;
  // General's text: small numbers down to 1E-9 keep the fixed form ("0.00001", not "1E-5").
  const std::size_t e = text.find(u'E');
  if (e == std::u16string::npos || e + 1 >= text.size() || text[e + 1] != u'-') return text;
  std::int32_t exponent = 0;
  for (std::size_t i = e + 2; i < text.size(); ++i) exponent = exponent * 10 + (text[i] - u'0');
  if (exponent > 9) return text;
  // The sign is taken off and put back in front of the zero: -2E-07 becomes -0.0000002. Collecting
  // only the digits drops the separator of the mantissa, whichever character it is.
  const bool negative = text[0] == u'-';
  std::u16string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (text[i] >= u'0' && text[i] <= u'9') digits.push_back(text[i]);
  }
  std::u16string fixed = negative ? u"-0" : u"0";
  fixed.push_back(TTabulonFormatSettings::Current().Settings().DecimalSeparator);
  // The first digit of the mantissa stands at decimal place number exponent, so one zero fewer
  // than the exponent goes before it.
  fixed.append(static_cast<std::size_t>(exponent - 1), u'0');
  return fixed + digits;
}

// ---------------------------------------------------------------------------------------------
// Argument readers

TFormulaValue TBaseParsedToken::GetIntArgument(TParsedTokenList& list, TWorkbookInfo& context,
                                               TCalcState& state, TCalcStack stack, std::int32_t& value,
                                               TFormulaValueArray& array) {
  // On failure GetInt has already chosen between #NUM! and #VALUE!, and that error becomes the
  // result. The value is not changed then, so the caller still holds its default.
  return ReadArgument(list, context, state, stack, array, [&](const TSingleFormulaValue& v) {
    TErr error;
    return GetInt(v, value, error) ? TFormulaValue() : TFormulaValue(error);
  });
}

TFormulaValue TBaseParsedToken::GetUIntArgument(TParsedTokenList& list, TWorkbookInfo& context,
                                                TCalcState& state, TCalcStack stack, std::int32_t& value,
                                                TFormulaValueArray& array) {
  return ReadArgument(list, context, state, stack, array, [&](const TSingleFormulaValue& v) {
    TErr error;
    return GetUInt(v, value, error) ? TFormulaValue() : TFormulaValue(error);
  });
}

TFormulaValue TBaseParsedToken::GetLongArgument(TParsedTokenList& list, TWorkbookInfo& context,
                                                TCalcState& state, TCalcStack stack, bool allowFraction,
                                                std::int64_t minimum, std::int64_t maximum,
                                                std::int64_t& value, TFormulaValueArray& array) {
  return ReadArgument(list, context, state, stack, array, [&](const TSingleFormulaValue& v) {
    TErr error;
    return GetLong(v, allowFraction, minimum, maximum, value, error) ? TFormulaValue() : TFormulaValue(error);
  });
}

TFormulaValue TBaseParsedToken::GetDoubleArgument(TParsedTokenList& list, TWorkbookInfo& context,
                                                  TCalcState& state, TCalcStack stack, double& value,
                                                  TFormulaValueArray& array) {
  // Text that holds a date is accepted here, and the workbook's date system decides which serial
  // number it gives. A failure has no finer distinction and is #VALUE!.
  return ReadArgument(list, context, state, stack, array, [&](const TSingleFormulaValue& v) {
    return GetDouble(v, context.Dates1904, value) ? TFormulaValue() : TFormulaValue(TErr::ErrValue);
  });
}

TFormulaValue TBaseParsedToken::GetBoolArgument(TParsedTokenList& list, TWorkbookInfo& context,
                                                TCalcState& state, TCalcStack stack, bool& value,
                                                TFormulaValueArray& array) {
  return ReadArgument(list, context, state, stack, array, [&](const TSingleFormulaValue& v) {
    return ExtToBool(v, value) ? TFormulaValue() : TFormulaValue(TErr::ErrValue);
  });
}

TFormulaValue TBaseParsedToken::GetStringArgument(TParsedTokenList& list, TWorkbookInfo& context,
                                                  TCalcState& state, TCalcStack stack, std::u16string& value,
                                                  TFormulaValueArray& array) {
  // Converting to text has no error of its own, so the errors that come out of here are those of
  // the evaluated argument itself.
  return ReadArgument(list, context, state, stack, array, [&](const TSingleFormulaValue& v) {
    value = ToText(v);
    return TFormulaValue();
  });
}

TFormulaValue TBaseParsedToken::GetObjectArgument(TParsedTokenList& list, TWorkbookInfo& context,
                                                  TCalcState& state, TCalcStack stack, TFormulaValue& value,
                                                  TFormulaValueArray& array) {
  // No conversion takes place: the scalar is handed on with its own kind, for functions that treat
  // numbers, text and booleans differently.
  return ReadArgument(list, context, state, stack, array, [&](const TSingleFormulaValue& v) {
    value = TFormulaValue(v);
    return TFormulaValue();
  });
}

// ---------------------------------------------------------------------------------------------
// Element readers

TFormulaValue TBaseParsedToken::GetItem(const TFormulaValueArray& grid, std::int32_t row, std::int32_t col) {
  // A grid with one row repeats it for each row asked for, and a grid with one column repeats that
  // column. A 1x3 grid read at (4, 2) gives its element (0, 2); read at (4, 3) it gives #N/A,
  // because the column lies outside. A grid without elements reads as empty, not as an error.
  const std::int32_t rows = Rows(grid);
  const std::int32_t cols = Cols(grid);
  if (rows == 0 || cols == 0) return {};
  if (rows == 1) row = 0;
  if (cols == 1) col = 0;
  if (row < 0 || col < 0 || row >= rows || col >= cols) return kOperandNA;
  return TFormulaValue(At(grid, row, col));
}

// A scalar, errors included, is returned for whatever position is asked, so callers can loop over
// a result area without asking first whether the operand is an array.
TFormulaValue TBaseParsedToken::GetItem(const TFormulaValue& value, std::int32_t row, std::int32_t col) {
  if (value.IsEmpty()) return {};
  if (!value.IsArray()) return value;
  return GetItem(value.Items, row, col);
}

namespace {

// The element, or false with its error written into the result grid.
bool ElementOf(TFormulaValueArray& result, const TFormulaValueArray& grid, std::int32_t row, std::int32_t col,
               TSingleFormulaValue& element) {
  // The result grid must already exist and cover (row, col), since the error is written there
  // without a check. The source grid may be smaller, because GetItem repeats it or answers #N/A.
  const TFormulaValue item = TBaseParsedToken::GetItem(grid, row, col);
  element = item.ToSingleValue();
  if (element.IsError()) {
    At(result, row, col) = element;
    return false;
  }
  return true;
}

// Returns false so that a reader can end with "converted || Fail(...)": the error is stored and
// the failure reported in one expression.
bool Fail(TFormulaValueArray& result, std::int32_t row, std::int32_t col, TErr error) {
  At(result, row, col) = TSingleFormulaValue(error);
  return false;
}

}  // namespace

// The element readers share one contract. True means that value holds the element; false means
// that the error already stands in the result at (row, col), so the caller has only to go on to
// the next position.
bool TBaseParsedToken::GetDoubleItem(TFormulaValueArray& result, const TFormulaValueArray& grid,
                                     std::int32_t row, std::int32_t col, double& value, bool dates1904) {
  TSingleFormulaValue e;
  if (!ElementOf(result, grid, row, col, e)) return false;
  return ExtToDouble(e, dates1904, value) || Fail(result, row, col, TErr::ErrValue);
}

// GetUInt picks the error, so within one array a negative element shows #VALUE! and a too large
// one #NUM!.
bool TBaseParsedToken::GetUIntItem(TFormulaValueArray& result, const TFormulaValueArray& grid,
                                   std::int32_t row, std::int32_t col, std::int32_t& value) {
  TSingleFormulaValue e;
  if (!ElementOf(result, grid, row, col, e)) return false;
  TErr error;
  return GetUInt(e, value, error) || Fail(result, row, col, error);
}

bool TBaseParsedToken::GetLongItem(bool allowFraction, TFormulaValueArray& result,
                                   const TFormulaValueArray& grid, std::int64_t minimum, std::int64_t maximum,
                                   std::int32_t row, std::int32_t col, std::int64_t& value) {
  TSingleFormulaValue e;
  if (!ElementOf(result, grid, row, col, e)) return false;
  TErr error;
  return GetLong(e, allowFraction, minimum, maximum, value, error) || Fail(result, row, col, error);
}

bool TBaseParsedToken::GetBoolItem(TFormulaValueArray& result, const TFormulaValueArray& grid,
                                   std::int32_t row, std::int32_t col, bool& value) {
  TSingleFormulaValue e;
  if (!ElementOf(result, grid, row, col, e)) return false;
  return ExtToBool(e, value) || Fail(result, row, col, TErr::ErrValue);
}

bool TBaseParsedToken::GetStringItem(TFormulaValueArray& result, const TFormulaValueArray& grid,
                                     std::int32_t row, std::int32_t col, std::u16string& value) {
  TSingleFormulaValue e;
  if (!ElementOf(result, grid, row, col, e)) return false;
  value = ToText(e);
  return true;
}

bool TBaseParsedToken::GetObjectItem(TFormulaValueArray& result, const TFormulaValueArray& grid,
                                     std::int32_t row, std::int32_t col,
                                     const TSingleFormulaValue& defaultValue, TSingleFormulaValue& value,
                                     TArgumentKind kind, bool dates1904) {
  // Set before anything can fail, so that after a false return value holds #N/A and not the
  // element of an earlier position.
  value = TSingleFormulaValue(TErr::ErrNA);
  TSingleFormulaValue e;
  if (!ElementOf(result, grid, row, col, e)) return false;
  // A missing element takes the default as it stands, without conversion to kind. It has to be
  // caught before the switch, where GetInt would read it as 0 and ExtToBool as FALSE, and the
  // default would be lost.
  if (e.IsMissingArg()) {
    value = defaultValue;
    return true;
  }
  TErr error;
  switch (kind) {
    case TArgumentKind::Int:
    case TArgumentKind::UInt: {
      std::int32_t i = 0;
      const bool ok = kind == TArgumentKind::Int ? GetInt(e, i, error) : GetUInt(e, i, error);
      if (!ok) return Fail(result, row, col, error);
      value = TSingleFormulaValue(i);
      return true;
    }
    case TArgumentKind::Double: {
      double d = 0;
      if (!ExtToDouble(e, dates1904, d)) return Fail(result, row, col, TErr::ErrValue);
      value = TSingleFormulaValue(d);
      return true;
    }
    case TArgumentKind::String:
      value = TSingleFormulaValue(ToText(e));
      return true;
    case TArgumentKind::Bool: {
      bool b = false;
      if (!ExtToBool(e, b)) return Fail(result, row, col, TErr::ErrValue);
      value = TSingleFormulaValue(b);
      return true;
    }
    case TArgumentKind::Object:
      value = e;
      return true;
  }
  // Reached only by a kind outside the cases above, since each of them returns by itself.
  return Fail(result, row, col, TErr::ErrNA);
}

// ---------------------------------------------------------------------------------------------
// The element-wise driver

TFormulaValue TBaseParsedToken::GetArgList(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                           TCalcStack stack, std::int32_t argCount, TArgValues& args,
                                           TArgGrids& grids, const TArgKinds& kinds,
                                           bool storeErrorsPerArgument) {
  // The list yields the last argument first, so the loop has to run downwards to match values with
  // their positions. On entry args holds the defaults; on return it holds the values read, still
  // the default where the argument was missing or is an array. An array is in grids at the same
  // index. If argument 2 of 4 fails, arguments 3 and 2 are consumed and the remaining two are
  // flushed.
  for (std::int32_t i = argCount - 1; i >= 0; --i) {
    TSingleFormulaValue& arg = args[static_cast<std::size_t>(i)];
    TFormulaValueArray& grid = grids[static_cast<std::size_t>(i)];
    grid.reset();
    TFormulaValue error;
    switch (kinds[static_cast<std::size_t>(i)]) {
      case TArgumentKind::Int:
      case TArgumentKind::UInt: {
        auto value = static_cast<std::int32_t>(std::trunc(DefaultNumber(arg)));
        error = kinds[static_cast<std::size_t>(i)] == TArgumentKind::Int
                    ? GetIntArgument(list, context, state, stack, value, grid)
                    : GetUIntArgument(list, context, state, stack, value, grid);
        arg = TSingleFormulaValue(value);
        break;
      }
      case TArgumentKind::Double: {
        double value = DefaultNumber(arg);
        error = GetDoubleArgument(list, context, state, stack, value, grid);
        arg = TSingleFormulaValue(value);
        break;
      }
      case TArgumentKind::String: {
        std::u16string value = DefaultText(arg);
        error = GetStringArgument(list, context, state, stack, value, grid);
        arg = TSingleFormulaValue(std::move(value));
        break;
      }
      case TArgumentKind::Bool: {
        bool value = DefaultBool(arg);
        error = GetBoolArgument(list, context, state, stack, value, grid);
        arg = TSingleFormulaValue(value);
        break;
      }
      case TArgumentKind::Object: {
        TFormulaValue value(arg);
        error = GetObjectArgument(list, context, state, stack, value, grid);
        arg = value.ToSingleValue();
        break;
      }
    }
    if (error.HasValue()) {
      // The error takes the argument's place and reading goes on, so the list needs no skipping:
      // the loop itself consumes the arguments that are left.
      if (storeErrorsPerArgument) {
        arg = error.ToSingleValue();
        continue;
      }
      // The arguments before this one are skipped, so the list stands where the caller's whole
      // sub-expression starts.
      for (std::int32_t k = 0; k < i; ++k) list.Flush();
      return error;
    }
  }
  return {};
}

// Runs a function written for single values over its arguments. Without arrays DoOneArg is called
// once with args. With at least one array, scalars become 1x1 grids, the result takes the greatest
// height and width among the arguments, and DoOneArg is called for each position. A 3x1 and a 1x4
// argument give a 3x4 result with up to 12 calls.
TFormulaValue TBaseParsedToken::DoArguments(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                            TCalcStack stack, std::int32_t argCount, TArgValues& args,
                                            const TArgKinds& kinds, bool storeErrorsPerArgument) {
  TArgGrids grids(static_cast<std::size_t>(argCount));
  const TFormulaValue error =
      GetArgList(list, context, state, stack, argCount, args, grids, kinds, storeErrorsPerArgument);
  if (error.HasValue()) return error;
  if (std::none_of(grids.begin(), grids.end(), [](const TFormulaValueArray& g) { return g != nullptr; })) {
    return DoOneArg(context, args);
  }
  std::int32_t rows = 1;
  std::int32_t cols = 1;
  // SetupArray works on pairs and the loop below has none for a single argument, so the one grid
  // is passed on both sides to get its size into rows and cols.
  if (argCount == 1) {
    SetupArray(grids[0], grids[0], TFormulaValue(args[0]), TFormulaValue(args[0]), rows, cols);
  }
  // Neighbouring pairs overlap, so each argument is visited, and rows and cols only grow from pair
  // to pair. Afterwards no grid is null, which the element loop relies on.
  for (std::int32_t i = 0; i + 1 < argCount; ++i) {
    SetupArray(grids[static_cast<std::size_t>(i)], grids[static_cast<std::size_t>(i) + 1],
               TFormulaValue(args[static_cast<std::size_t>(i)]),
               TFormulaValue(args[static_cast<std::size_t>(i) + 1]), rows, cols);
  }
  // Tested before the result is created, as two modest arguments can span a large area: a column
  // of 10,000 and a row of 10,000 make 100 million elements.
  if (ArrayTooLarge(rows, cols)) return TFormulaValue(TErr::ErrNum);
  // The loop overwrites args with the elements of each position. Without this copy a missing
  // element would take the value of the position before it in place of the default.
  const TArgValues defaults = args;
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      bool ok = true;
      // The first argument that fails decides the error of this position: GetObjectItem has stored
      // it in the result, the later arguments are not read and DoOneArg is not called.
      for (std::int32_t i = 0; i < argCount && ok; ++i) {
        const auto k = static_cast<std::size_t>(i);
        ok = GetObjectItem(result, grids[k], r, c, defaults[k], args[k], kinds[k], context.Dates1904);
      }
      // A position holds one value, so an array returned by the function is reduced to its first
      // element.
      if (ok) At(result, r, c) = UnPackToFirstElement(DoOneArg(context, args)).ToSingleValue();
    }
  }
  // A 1x1 result goes back as a scalar, so a function given a 1x1 array answers like one given a
  // plain value.
  if (rows == 1 && cols == 1) return TFormulaValue(At(result, 0, 0));
  return TFormulaValue(result);
}

TFormulaValueArray TBaseParsedToken::FillArray(const TFormulaValue& value) {
  return OneByOne(value.ToSingleValue());
}

// Only enlarges rows and cols, so calls can be chained over several operands, and brings both up
// to at least 1. Starting from 3x1, a 1x4 array gives 3x4.
void TBaseParsedToken::GetMaxArrayDim(const TFormulaValue& value, std::int32_t& rows, std::int32_t& cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  if (value.IsArray()) {
    rows = std::max(rows, value.GetLength(0));
    cols = std::max(cols, value.GetLength(1));
  }
}

// Gives both operands a grid, made from the value where there was none, and widens rows and cols
// to cover them. A value is looked at only when its grid is null.
void TBaseParsedToken::SetupArray(TFormulaValueArray& grid1, TFormulaValueArray& grid2,
                                  const TFormulaValue& value1, const TFormulaValue& value2,
                                  std::int32_t& rows, std::int32_t& cols) {
  if (!grid1) grid1 = FillArray(value1);
  if (!grid2) grid2 = FillArray(value2);
  GetMaxArrayDim(TFormulaValue(grid1), rows, cols);
  GetMaxArrayDim(TFormulaValue(grid2), rows, cols);
}

void TBaseParsedToken::SetupArray(TFormulaValueArray& grid1, TFormulaValueArray& grid2,
                                  TFormulaValueArray& grid3, const TFormulaValue& value1,
                                  const TFormulaValue& value2, const TFormulaValue& value3,
                                  TFormulaValueArray& result) {
  std::int32_t rows = 1;
  std::int32_t cols = 1;
  SetupArray(grid1, grid2, value1, value2, rows, cols);
  // The sizes carry over from the first call, so the result covers all three operands. By now
  // grid2 is set, so value2 is no longer looked at.
  SetupArray(grid2, grid3, value2, value3, rows, cols);
  result = FormulaValueArrayCreate(rows, cols);
}

// ---------------------------------------------------------------------------------------------
// Ranges and arrays

std::int32_t TBaseParsedToken::GetRangeOrArray(TParsedTokenList& list, TWorkbookInfo& context,
                                               TCalcState& state, TCalcStack stack, TAddressArray& addresses,
                                               TFormulaValueArray& array, TErr defaultError, bool allowArrays,
                                               bool allowScalars, bool allowNumbers, bool& wasScalar,
                                               bool dates1904) {
  // Reads an argument first as a reference and, if that gives only errors and arrays are allowed,
  // again as values. On kNoError either array is set or addresses holds the range's corners;
  // otherwise the return is the number of the error to show. The outputs are cleared first because
  // callers look at array to see which of the two they got.
  array.reset();
  addresses.clear();
  wasScalar = false;
  // Saved because the argument may be evaluated twice, and the first evaluation moves the list
  // past it.
  const std::int32_t position = list.SavePosition();
  // Cleared just before the evaluation, so that a flag left by an earlier argument is not taken
  // for this one's.
  state.ReferenceArrayReturned = false;
  TFormulaValue value = list.EvaluateTokenRef(context, state, stack);
  // The flag is needed besides the test of the elements: IsFullOfAddresses lets errors pass, so an
  // array of nothing but errors would also look like an array of references.
  if (allowArrays && IsFullOfAddresses(value) && state.ReferenceArrayReturned) {
    array = value.Items;
    return kNoError;
  }
  if (allowArrays && IsFullOfErrors(value)) {
    list.RestorePosition(position);
    // The second evaluation runs in array mode, so that an expression over ranges can give its
    // whole array. The context is shared with the rest of the calculation, so the mode is put back
    // on the normal path and on an exception alike.
    const bool wasArrayFormula = context.IsArrayFormula;
    context.IsArrayFormula = true;
    try {
      value = list.EvaluateToken(context, TArrayAggregate::Instance(), state, stack);
    } catch (...) {
      context.IsArrayFormula = wasArrayFormula;
      throw;
    }
    context.IsArrayFormula = wasArrayFormula;
    if (value.IsError()) return static_cast<std::int32_t>(value.AsError());
    if (value.IsArray()) {
      array = value.Items;
      return kNoError;
    }
    double number = 0;
    // With numbers allowed but scalars not, a number is answered with #N/A. When scalars are
    // allowed it is stored converted, and wasScalar lets the caller tell it from a real 1x1 array.
    // With neither allowed the value falls through to GetRange, where a plain scalar gives
    // defaultError.
    if (allowNumbers && ExtToDouble(value, dates1904, number)) {
      if (!allowScalars) return static_cast<std::int32_t>(TErr::ErrNA);
      array = OneByOne(TSingleFormulaValue(number));
      wasScalar = true;
      return kNoError;
    }
    if (allowScalars) {
      array = OneByOne(value.ToSingleValue());
      wasScalar = true;
      return kNoError;
    }
  }
  if (value.IsError()) return static_cast<std::int32_t>(value.AsError());
  return GetRange(value, addresses, defaultError);
}

std::int32_t TBaseParsedToken::GetRangeOrArray(TParsedTokenList& list, TWorkbookInfo& context,
                                               TCalcState& state, TCalcStack stack, TAddressArray& addresses,
                                               TFormulaValueArray& array, TErr defaultError, bool allowArrays,
                                               bool allowScalars, bool allowNumbers) {
  bool wasScalar = false;
  return GetRangeOrArray(list, context, state, stack, addresses, array, defaultError, allowArrays,
                         allowScalars, allowNumbers, wasScalar, context.Dates1904);
}

std::int32_t TBaseParsedToken::GetRangeOrArray(TParsedTokenList& list, TWorkbookInfo& context,
                                               TCalcState& state, TCalcStack stack, TAddressArray& addresses,
                                               TFormulaValueArray& array, bool allowArrays) {
  return GetRangeOrArray(list, context, state, stack, addresses, array, TErr::ErrRef, allowArrays, true,
                         true);
}

// For callers that can use just one range. An array leaves first and last null; a reference of
// several areas gives defaultError.
std::int32_t TBaseParsedToken::GetRangeOrArray(TParsedTokenList& list, TWorkbookInfo& context,
                                               TCalcState& state, TCalcStack stack, TAddress& first,
                                               TAddress& last, TFormulaValueArray& array, TErr defaultError,
                                               bool allowArrays, bool allowScalars, bool allowNumbers) {
  first = TAddress::Null();
  last = TAddress::Null();
  TAddressArray addresses;
  const std::int32_t code = GetRangeOrArray(list, context, state, stack, addresses, array, defaultError,
                                            allowArrays, allowScalars, allowNumbers);
  if (code != kNoError) return code;
  if (array) return kNoError;
  // Tested before the count, so that an empty reference gives #N/A and only one with several areas
  // gives defaultError.
  if (addresses.empty()) return static_cast<std::int32_t>(TErr::ErrNA);
  if (TAddressList::Count(addresses) != 1) return static_cast<std::int32_t>(defaultError);
  first = addresses[0];
  last = addresses[1];
  return kNoError;
}

std::int32_t TBaseParsedToken::GetRangeOrArray(TParsedTokenList& list, TWorkbookInfo& context,
                                               TCalcState& state, TCalcStack stack, TAddress& first,
                                               TAddress& last, TFormulaValueArray& array, TErr defaultError,
                                               bool allowArrays) {
  return GetRangeOrArray(list, context, state, stack, first, last, array, defaultError, allowArrays, true,
                         true);
}

std::int32_t TBaseParsedToken::GetRangeOrArray(TParsedTokenList& list, TWorkbookInfo& context,
                                               TCalcState& state, TCalcStack stack, TAddress& first,
                                               TAddress& last, TFormulaValueArray& array, bool allowArrays) {
  return GetRangeOrArray(list, context, state, stack, first, last, array, TErr::ErrRef, allowArrays);
}

std::int32_t TBaseParsedToken::GetRange(const TFormulaValue& value, TAddressArray& addresses,
                                        TErr defaultError) {
  // A range list is taken over whole and may hold several areas. Anything that is neither a
  // reference nor an error gives defaultError.
  addresses.clear();
  if (value.IsCellRange()) {
    addresses = value.AsCellRange();
    return kNoError;
  }
  if (value.IsCellAddress()) {
    const TAddressArray cells = value.AsCellAddress();
    if (cells.empty()) return static_cast<std::int32_t>(defaultError);
    addresses.push_back(cells[0]);
    // A single cell is stored as both corners, so later code can rely on pairs: B2 becomes the
    // range B2:B2.
    addresses.push_back(cells.size() >= 2 ? cells[1] : cells[0]);
    return kNoError;
  }
  if (value.IsError()) return static_cast<std::int32_t>(value.AsError());
  return static_cast<std::int32_t>(defaultError);
}

std::int32_t TBaseParsedToken::GetRange(const TFormulaValue& value, TAddress& first, TAddress& last,
                                        TErr defaultError) {
  first = TAddress::Null();
  last = TAddress::Null();
  TAddressArray addresses;
  const std::int32_t code = GetRange(value, addresses, defaultError);
  if (code != kNoError) return code;
  if (TAddressList::Count(addresses) != 1) return static_cast<std::int32_t>(defaultError);
  first = addresses[0];
  last = addresses[1];
  return kNoError;
}

// An array without elements counts as full of errors, so GetRangeOrArray evaluates such an
// argument again as values.
bool TBaseParsedToken::IsFullOfErrors(const TFormulaValue& value) {
  if (value.IsError()) return true;
  if (!value.IsArray()) return false;
  for (const TFormulaValueRow& row : *value.Items) {
    for (const TSingleFormulaValue& e : row) {
      if (!e.IsError()) return false;
    }
  }
  return true;
}

// Errors may stand among the addresses, since single references in an array can fail. One plain
// value is enough to refuse the array.
bool TBaseParsedToken::IsFullOfAddresses(const TFormulaValue& value) {
  if (value.IsError() || !value.IsArray()) return false;
  for (const TFormulaValueRow& row : *value.Items) {
    for (const TSingleFormulaValue& e : row) {
      if (!e.IsCellAddress() && !e.IsCellRange() && !e.IsError()) return false;
    }
  }
  return true;
}

// Cuts a range down to the rows the sheet has, so that a whole-column reference is not walked to
// the end of the grid. With 100 rows, rows 1 to 1048576 become 1 to 100. A range that starts
// below, say at row 200, collapses to row 100 and does not become empty. For corners on different
// sheets the larger of the two counts is used.
void TBaseParsedToken::TrimRows(TAddress& first, TAddress& last) {
  if (first.IsNull() || last.IsNull() || first.Xls == nullptr) return;
  std::int32_t count = first.Xls->GetRowCount(first.Sheet);
  if ((first.Xls != last.Xls || first.BookName != last.BookName || first.Sheet != last.Sheet) &&
      last.Xls != nullptr) {
    count = std::max(count, last.Xls->GetRowCount(last.Sheet));
  }
  first.Row = std::min(first.Row, count);
  last.Row = std::min(last.Row, count);
}

void TBaseParsedToken::OrderRange(std::int32_t& sheet1, std::int32_t& sheet2, std::int32_t& row1,
                                  std::int32_t& col1, std::int32_t& row2, std::int32_t& col2) {
  TBaseAggregate::OrderRange(sheet1, sheet2, row1, col1, row2, col2);
}

// ---------------------------------------------------------------------------------------------
// Comparison

TFormulaValue TBaseParsedToken::CompareValues(const TSingleFormulaValue& a0, const TSingleFormulaValue& b0) {
  // Returns a number whose sign gives the order, or an error; the left operand's error wins when
  // both have one. Across kinds, numbers come before text and text before booleans, whatever their
  // values: 1000 is less than "a", and "a" less than FALSE.
  if (a0.IsError()) return TFormulaValue(a0.AsError());
  if (b0.IsError()) return TFormulaValue(b0.AsError());
  TSingleFormulaValue a = a0;
  TSingleFormulaValue b = b0;
  // An empty value takes the other side's kind: 0, the empty text or FALSE.
  const auto fillEmpty = [](TSingleFormulaValue& empty, const TSingleFormulaValue& other) {
    if (other.IsNumber()) {
      empty = TSingleFormulaValue(0.0);
    } else if (other.IsString()) {
      empty = TSingleFormulaValue(std::u16string());
    } else if (other.IsBoolean()) {
      empty = TSingleFormulaValue(false);
    }
  };
  // Both sides empty must be settled here, since filling one from the other would find no kind to
  // take. Afterwards at most b can still be empty, and it is filled from a.
  if (a.IsEmpty()) {
    if (b.IsEmpty()) return TFormulaValue(0.0);
    fillEmpty(a, b);
  }
  if (b.IsEmpty()) fillEmpty(b, a);

  if (a.IsNumber()) {
    if (b.IsNumber()) {
      // Equal when they agree to 15 significant digits; otherwise as the doubles they are.
      if (EqualTo15Digits(a.Num, b.Num)) return TFormulaValue(0.0);
      return TFormulaValue(a.Num < b.Num ? -1.0 : 1.0);
    }
    if (b.IsString() || b.IsBoolean()) return TFormulaValue(-1.0);
  } else if (a.IsString()) {
    if (b.IsString()) {
      // A single control character on the left is compared with a single character by code,
      // without the culture. The difference is returned unreduced: a tab (9) against "A" (65)
      // gives -56, so callers must test the sign and not compare with -1 or 1.
      if (a.Text.size() == 1 && b.Text.size() == 1 && a.Text[0] < 0x20) {
        return TFormulaValue(static_cast<double>(static_cast<std::int32_t>(a.Text[0]) - b.Text[0]));
      }
      return TFormulaValue(
          static_cast<double>(Sign(String_Compare(a.Text, b.Text, CurrentCultureIgnoreCase))));
    }
    if (b.IsNumber()) return TFormulaValue(1.0);
    if (b.IsBoolean()) return TFormulaValue(-1.0);
  } else if (a.IsBoolean()) {
    if (b.IsBoolean()) return TFormulaValue(static_cast<double>((a.Num != 0) - (b.Num != 0)));
    if (b.IsNumber() || b.IsString()) return TFormulaValue(1.0);
  }
  // Reached by kinds without an order here, such as a reference or a missing argument.
  return kOperandNA;
}

TFormulaValue TBaseParsedToken::CompareValues(const TFormulaValue& a, const TFormulaValue& b) {
  return CompareValues(a.ToSingleValue(), b.ToSingleValue());
}

TFormulaValue TBaseParsedToken::CompareWithWildcards(const TFormulaValue& a, const TFormulaValue& b,
                                                     bool useWildcards, bool flag) {
  // Wildcards need text on both sides; other pairs are compared in the usual way. With wildcards a
  // mismatch is -1 whichever text would sort first, so that result answers equality only and gives
  // no order.
  if (!useWildcards || !a.IsString() || !b.IsString()) return CompareValues(a, b);
  return TFormulaValue(TWildcardMatch::Matches(b.AsString(), a.AsString(), 3, flag) ? 0.0 : -1.0);
}

// Not symmetric: an empty b counts as a number, while an empty a matches nothing. So 5 against
// empty is true, but empty against 5 is false.
bool TBaseParsedToken::SameType(const TFormulaValue& a, const TFormulaValue& b) {
  if (a.IsEmpty()) return false;
  const TFormulaValueKind kb = b.IsEmpty() ? TFormulaValueKind::Number : b.GetValueType();
  return a.GetValueType() == kb;
}

// ---------------------------------------------------------------------------------------------
// Shapes

TFormulaValue TBaseParsedToken::UnPack(const TFormulaValue& value) {
  // Only a 1x1 array is opened; a larger one is returned whole, unlike in UnPackToFirstElement.
  if (value.IsArray() && Rows(value.Items) == 1 && Cols(value.Items) == 1)
    return TFormulaValue(At(value.Items, 0, 0));
  return value;
}

TFormulaValue TBaseParsedToken::UnPackToFirstElement(const TFormulaValue& value) {
  // An array without elements has no first one and is returned unchanged, so the caller may still
  // receive an array.
  if (value.IsArray() && Rows(value.Items) >= 1 && Cols(value.Items) >= 1)
    return TFormulaValue(At(value.Items, 0, 0));
  return value;
}

bool TBaseParsedToken::IsArrayArgument(const TFormulaValue& value, TFormulaValueArray& grid) {
  if (!value.IsArray()) return false;
  grid = value.Items;
  return true;
}

// Also creates a separate result grid of the same size, so that the caller writes its answers
// there and leaves the operand, which other values may share, unchanged. On false neither output
// is touched.
bool TBaseParsedToken::IsArrayArgument(const TFormulaValue& value, TFormulaValueArray& result,
                                       TFormulaValueArray& grid) {
  if (!IsArrayArgument(value, grid)) return false;
  result = FormulaValueArrayCreate(Rows(grid), Cols(grid));
  return true;
}

bool TBaseParsedToken::SameDimensions(const TFormulaValue& a, const TFormulaValue& b) {
  return a.GetLength(0) == b.GetLength(0) && a.GetLength(1) == b.GetLength(1);
}

bool TBaseParsedToken::IsUniDim(const TFormulaValue& a) { return a.GetLength(0) == 1 && a.GetLength(1) == 1; }

// Stricter than the repetition in GetItem: a 3x1 and a 1x4 array are not compatible here, because
// they differ and neither is 1x1.
bool TBaseParsedToken::CompatibleDimensions(const TFormulaValue& a, const TFormulaValue& b) {
  return SameDimensions(a, b) || IsUniDim(a) || IsUniDim(b);
}

void TBaseParsedToken::GetArrayObj(const TFormulaValue& a, const TFormulaValue& b, TFormulaValueArray& grid) {
  // The first operand's shape wins unless it is 1x1: 1x1 with 2x3 gives 2x3. The shapes are not
  // merged, so 3x1 with 1x4 gives 3x1; this fits operands that CompatibleDimensions accepts.
  if (a.GetLength(0) > 1 || a.GetLength(1) > 1) {
    grid = FormulaValueArrayCreate(a.GetLength(0), a.GetLength(1));
  } else if (b.IsEmpty()) {
    grid = FormulaValueArrayCreate(1, 1);
  } else {
    grid = FormulaValueArrayCreate(b.GetLength(0), b.GetLength(1));
  }
}

TFormulaValue TBaseParsedToken::ConvertToAllowedObject(const TFormulaValue& value, bool dates1904) {
  return TBaseAggregate::ConvertToAllowedObject(value, dates1904);
}

TFormulaValue TBaseParsedToken::ConvertToAllowedParam(const TFormulaValue& value, bool dates1904) {
  // A missing argument becomes an empty value, and a 3-D range passes unchanged. Both have to be
  // caught before the general conversion.
  if (value.IsMissingArg()) return {};
  if (value.IsRange3D()) return value;
  return ConvertToAllowedObjectWithArrays(value, dates1904);
}

TFormulaValue TBaseParsedToken::ConvertToAllowedObjectWithArrays(const TFormulaValue& value, bool dates1904) {
  if (!value.IsArray()) return ConvertToAllowedObject(value, dates1904);
  // Grids are shared between values: convert a copy.
  TFormulaValueArray grid = FormulaValueArrayClone(value.Items);
  for (TFormulaValueRow& row : *grid) {
    // Elements go through ConvertToAllowedParam, so a missing element inside an array becomes
    // empty just as a missing argument does.
    for (TSingleFormulaValue& e : row) e = ConvertToAllowedParam(TFormulaValue(e), dates1904).ToSingleValue();
  }
  return TFormulaValue(grid);
}

// ---------------------------------------------------------------------------------------------
// Positions and rounding

void TBaseParsedToken::CalcArgumentsPositions(TParsedTokenList& list,
                                              std::vector<std::int32_t>& positions) const {
  // Records where each argument starts, so that a function can return to one with RestorePosition
  // and evaluate only those it needs. The list yields the last argument first, so index 0 belongs
  // to the last argument. Flush skips without evaluating, and the list ends up past all the
  // arguments. A negative count is treated as none.
  positions.assign(static_cast<std::size_t>(std::max(ArgCount, 0)), 0);
  for (std::int32_t k = 0; k < ArgCount; ++k) {
    positions[static_cast<std::size_t>(k)] = list.SavePosition();
    list.Flush();
  }
}

// The power of ten for rounding to digits places, truncated and held within -15 to 15. 2 gives
// 100; -3 starts at 0.1 and is divided twice by 10, giving 0.001. For 0 places, and for fractions
// such as 0.9, it returns 0 to say that no scaling is needed, so callers must test for it before
// dividing.
double TBaseParsedToken::CalcFactor(double digits) {
  const double c = digits > 15 ? 15 : (digits < -15 ? -15 : std::trunc(digits));
  if (c == 0) return 0;
  double factor = 1;
  if (c > 0) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(c); ++i) factor *= 10;
    return factor;
  }
  factor = 0.1;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(-c) - 1; ++i) factor /= 10;
  return factor;
}

// One digit before the point and 14 after it make 15 significant digits. Writing and reading back
// go through the same C locale, so the decimal separator agrees. Zero, infinities and NaN are
// returned as they are.
double TBaseParsedToken::To15Digits(double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.14e", x);
  return std::strtod(buf, nullptr);
}

bool TBaseParsedToken::EqualTo15Digits(double a, double b) {
  if (a == b) return true;
  // Numbers further apart than the last of 15 digits can reach never agree; most pairs end here.
  const double scale = std::max(std::fabs(a), std::fabs(b));
  // Written negated so that NaN, for which the comparison is false, ends here as unequal.
  if (!(std::fabs(a - b) <= scale * 1e-14)) return false;
  if ((a < 0) != (b < 0)) return false;
  // 0.1 + 0.2 and 0.3 differ as doubles, but both round to 3.00000000000000e-01 and so count as
  // equal. Passing the distance test is not enough: two close numbers can still round to different
  // digits.
  return To15Digits(a) == To15Digits(b);
}

double TBaseParsedToken::UpRound(double x, double digits) {
  const double f = CalcFactor(digits);
  const double sign = Sign(x);
  if (f != 0) return sign * TbnMath::Floor(std::fabs(x) * f + 0.5) / f;
  return sign * TbnMath::Floor(std::fabs(x) + 0.5);
}

}  // namespace tabulon
