/*
 * Holds the results of formulas: a single value tagged with its kind, and a wider value that is
 * either such a single value or a grid of them. TFormulaValue keeps simple kinds directly in Tag
 * and Num, and puts the others in a one-by-one grid in Items, marked kTagSingle; real arrays carry
 * kTagArray. Readers therefore test the tag first and go to the grid only when it is not direct.
 * Typed accessors raise when the kind differs, whereas the printing of error codes tolerates bad
 * payloads. Grids are shared by pointer, so a change through one holder shows in the others until
 * FormulaValueArrayClone makes a copy.
 */
#include "engine/core/formula_value.h"

#include <array>
#include <cmath>
#include <limits>

#include "engine/core/cell_address.h"
#include "engine/core/core_errors.h"
#include "engine/core/excel_file.h"
#include "engine/core/string_format.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tabulon_format_settings.h"
#include "engine/core/tbn_strings.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/float_format.h"

namespace tabulon {
namespace {

// FormulaValueKindName indexes this by the kind's ordinal, so the order of the names must follow
// the enumeration.
constexpr std::array<std::u16string_view, 11> kKindNames = {
    u"Empty",      u"Number",      u"DateTime",  u"StringValue", u"Boolean", u"Error",
    u"MissingArg", u"CellAddress", u"CellRange", u"Range3D",     u"Average"};

[[noreturn]] void RaiseErrFmlaWrongType(TFormulaValueKind has, TFormulaValueKind asked) {
  throw ETabulonCoreException(StringFormat(u"Formula value is of type {0} and should be of type {1}",
                                           {FormulaValueKindName(has), FormulaValueKindName(asked)}));
}
[[noreturn]] void RaiseNotSingle() {
  throw rtl::Exception(u"Formula value is an array. Expecting simple type.");
}
[[noreturn]] void RaiseWrongFormulaType() { throw rtl::Exception(u"Wrong formula type."); }
[[noreturn]] void RaiseBadDimension() { throw rtl::Exception(u"Dimension must be 0 or 1"); }

// Guards the typed accessors: kinds are never converted, so asking a Boolean for its number raises
// and names both kinds.
void CheckKind(const TSingleFormulaValue& v, TFormulaValueKind asked) {
  if (v.Kind != asked) RaiseErrFmlaWrongType(v.Kind, asked);
}

// Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
std::int32_t TruncToInt32(double x) {
  const double t = std::trunc(x);
  // Written as a negated range test so that NaN, for which every comparison is false, is refused
  // as well. Casting such a value to an integer would be undefined.
  if (!(t >= std::numeric_limits<std::int32_t>::min() && t <= std::numeric_limits<std::int32_t>::max()))
    RaiseRangeError();
  return static_cast<std::int32_t>(t);
}

// Error codes are carried in a double, so they are rounded to the nearest integer, not truncated:
// 6.9999 is still code 7.
std::int32_t RoundCode(double x) {
  const double r = std::nearbyint(x);
  if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max()))
    RaiseRangeError();
  return static_cast<std::int32_t>(r);
}

// For printing: never raises, a payload that is no 32-bit integer is no error code.
std::int32_t PrintableCode(double x) {
  // Same rounding as RoundCode, but a payload out of range becomes -1, which matches no error
  // literal and so prints as empty text.
  const double r = std::nearbyint(x);
  if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max()))
    return -1;
  return static_cast<std::int32_t>(r);
}

const TAddressArray& AddressesOf(const TSingleFormulaValue& v) {
  // Stands in for a missing list, so callers get a valid reference and need no null test.
  static const TAddressArray kNone;
  return v.Addresses ? *v.Addresses : kNone;
}

std::u16string CellText(const TAddress& a) {
  std::u16string sheet;
  // An address without a workbook has no sheet name to print.
  if (a.Xls != nullptr) sheet = a.Xls->GetSheetName(a.Sheet);
  return TCellAddress::Create(std::move(sheet), a.Row, a.Col, false, false).Get_CellRef();
}

// In a range the addresses go in pairs: an odd index follows a colon, an even one a comma. Four
// cells printed as A1, B2, C3 and D4 give "A1:B2, C3:D4"; when isRange is false they give "A1, B2,
// C3, D4".
std::u16string GetAddress(const TAddressArray& list, bool isRange) {
  std::u16string result;
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (k > 0) result += isRange && k % 2 == 1 ? u":" : u", ";
    result += CellText(list[k]);
  }
  return result;
}

// Culture drives the number and date texts. The invariant flag matters only to averages, which
// choose between two printing methods instead of taking the settings.
std::u16string SingleText(const TSingleFormulaValue& v, const TTabulonFormatSettings& culture,
                          bool invariant) {
  switch (v.Kind) {
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::MissingArg:
      return {};
    case TFormulaValueKind::Number:
      return rtl::FloatToStr(v.Num, culture.Settings());
    case TFormulaValueKind::DateTime:
      return rtl::FormatDateTime(u"c", v.Num, culture.Settings());
    case TFormulaValueKind::StringValue:
      return v.Text;
    case TFormulaValueKind::Boolean:
      return TbnboolToStr(v.Num != 0);
    case TFormulaValueKind::Error:
      return std::u16string(TFormulaMessages::ErrString(PrintableCode(v.Num)));
    case TFormulaValueKind::CellAddress:
      return v.AsCellAddressString();
    case TFormulaValueKind::CellRange:
      return v.AsCellRangeString();
    case TFormulaValueKind::Range3D:
      return v.AsRange3DString();
    case TFormulaValueKind::Average:
      return invariant ? v.AsAverage().ToStringInvariant() : v.AsAverage().ToString();
  }
  // Reached only by a kind outside the enumeration, as the switch returns for each listed one.
  return u"ERROR";
}

const TSingleFormulaValue& GridAt(const TFormulaValueArray& grid, std::int32_t row, std::int32_t col) {
  // Row is checked for being negative before the cast, which would turn -1 into a huge index.
  if (!grid || row < 0 || static_cast<std::size_t>(row) >= grid->size()) RaiseRangeError();
  const TFormulaValueRow& r = (*grid)[static_cast<std::size_t>(row)];
  // Tested against this very row, since each row is a vector with a length of its own.
  if (col < 0 || static_cast<std::size_t>(col) >= r.size()) RaiseRangeError();
  return r[static_cast<std::size_t>(col)];
}

bool HasRows(const TFormulaValueArray& grid) { return grid && !grid->empty(); }

// Element [0][0] is Empty; a grid without it counts as empty.
bool FirstIsEmpty(const TFormulaValueArray& grid) {
  if (!HasRows(grid) || (*grid)[0].empty()) return true;
  return (*grid)[0][0].IsEmpty();
}

bool IsOneByOne(const TFormulaValueArray& grid) {
  return grid && grid->size() == 1 && (*grid)[0].size() == 1;
}

}  // namespace

std::u16string_view FormulaValueKindName(TFormulaValueKind kind) {
  const auto i = static_cast<std::int32_t>(kind);
  // An unknown kind gets a placeholder name, so building an error message about it cannot run off
  // the table.
  if (i < 0 || i >= static_cast<std::int32_t>(kKindNames.size())) return u"ERROR";
  return kKindNames[static_cast<std::size_t>(i)];
}

// --- TSingleFormulaValue ---

TSingleFormulaValue::TSingleFormulaValue(const TAddress& a)
    : Kind(TFormulaValueKind::CellAddress),
      Addresses(std::make_shared<const TAddressArray>(TAddressArray{a})) {}

TSingleFormulaValue TSingleFormulaValue::CreateDateTime(double dateTime) {
  TSingleFormulaValue v;
  v.Kind = TFormulaValueKind::DateTime;
  v.Num = dateTime;
  return v;
}

TSingleFormulaValue TSingleFormulaValue::Create(const TAddress& a1, const TAddress& a2, bool isRange) {
  return Create(std::make_shared<const TAddressArray>(TAddressArray{a1, a2}), isRange);
}

// The list is taken over by shared pointer, not copied; isRange only chooses the kind, and with it
// how the addresses are paired in print.
TSingleFormulaValue TSingleFormulaValue::Create(TSharedAddressArray addresses, bool isRange) {
  TSingleFormulaValue v;
  v.Kind = isRange ? TFormulaValueKind::CellRange : TFormulaValueKind::CellAddress;
  v.Addresses = std::move(addresses);
  return v;
}

// Packs the range into two addresses without a workbook: the first holds the first sheet with the
// top left corner, the second the last sheet with the bottom right one. AsRange3D unpacks them in
// the same order.
TSingleFormulaValue TSingleFormulaValue::Create(const TXls3DRange& range) {
  TSingleFormulaValue v;
  v.Kind = TFormulaValueKind::Range3D;
  v.Addresses = std::make_shared<const TAddressArray>(
      TAddressArray{TAddress::Create(nullptr, range.FirstSheet, range.Top, range.Left),
                    TAddress::Create(nullptr, range.LastSheet, range.Bottom, range.Right)});
  return v;
}

TSingleFormulaValue TSingleFormulaValue::MissingArg() {
  TSingleFormulaValue v;
  v.Kind = TFormulaValueKind::MissingArg;
  return v;
}

double TSingleFormulaValue::AsNumber() const {
  CheckKind(*this, TFormulaValueKind::Number);
  return Num;
}
double TSingleFormulaValue::AsDateTime() const {
  CheckKind(*this, TFormulaValueKind::DateTime);
  return Num;
}
const std::u16string& TSingleFormulaValue::AsString() const {
  CheckKind(*this, TFormulaValueKind::StringValue);
  return Text;
}
bool TSingleFormulaValue::AsBoolean() const {
  CheckKind(*this, TFormulaValueKind::Boolean);
  return Num != 0;
}
TTbnFormulaErrorValue TSingleFormulaValue::AsError() const {
  CheckKind(*this, TFormulaValueKind::Error);
  // The kind alone does not vouch for the payload: a number that fits no 32-bit integer raises
  // here.
  return static_cast<TTbnFormulaErrorValue>(RoundCode(Num));
}
const TAddressArray& TSingleFormulaValue::AsCellAddress() const {
  CheckKind(*this, TFormulaValueKind::CellAddress);
  return AddressesOf(*this);
}
const TAddressArray& TSingleFormulaValue::AsCellRange() const {
  CheckKind(*this, TFormulaValueKind::CellRange);
  return AddressesOf(*this);
}
TXls3DRange TSingleFormulaValue::AsRange3D() const {
  CheckKind(*this, TFormulaValueKind::Range3D);
  const TAddressArray& a = AddressesOf(*this);
  // Both corners are read below, so a list with fewer than two addresses has to stop here.
  if (a.size() < 2) RaiseRangeError();
  return TXls3DRange::Create(a[0].Sheet, a[1].Sheet, a[0].Row, a[0].Col, a[1].Row, a[1].Col);
}
TAverageValue TSingleFormulaValue::AsAverage() const {
  CheckKind(*this, TFormulaValueKind::Average);
  return TAverageValue::Create(Num, Count);
}
std::int32_t TSingleFormulaValue::AsInt32() const { return TruncToInt32(AsNumber()); }

// Values of different kinds are never equal, so the number 0 differs from Empty and from FALSE.
// Within a kind only the fields it uses are compared.
bool operator==(const TSingleFormulaValue& a, const TSingleFormulaValue& b) {
  if (a.Kind != b.Kind) return false;
  switch (a.Kind) {
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::MissingArg:
      return true;
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime:
      return a.Num == b.Num;
    case TFormulaValueKind::StringValue:
      return a.Text == b.Text;
    case TFormulaValueKind::Boolean:
      // Any non-zero payload means true, so 1 and 2 compare equal as Booleans.
      return (a.Num != 0) == (b.Num != 0);
    case TFormulaValueKind::Error:
      // Uses the rounding that never raises, so comparing is possible with any payload; all codes
      // out of range count as the same one.
      return PrintableCode(a.Num) == PrintableCode(b.Num);
    case TFormulaValueKind::CellAddress:
    case TFormulaValueKind::CellRange:
      return AddressesOf(a) == AddressesOf(b);
    case TFormulaValueKind::Range3D:
      return a.AsRange3D() == b.AsRange3D();
    case TFormulaValueKind::Average:
      return a.AsAverage() == b.AsAverage();
  }
  return false;
}

std::u16string TSingleFormulaValue::ToString() const {
  return SingleText(*this, TTabulonFormatSettings::Current(), false);
}
std::u16string TSingleFormulaValue::ToStringInvariant() const {
  return SingleText(*this, TTabulonFormatSettings::Invariant(), true);
}
std::u16string TSingleFormulaValue::AsCellAddressString() const {
  return GetAddress(AddressesOf(*this), false);
}
std::u16string TSingleFormulaValue::AsCellRangeString() const { return GetAddress(AddressesOf(*this), true); }

// Sheets 1 to 3 with corners printed as A1 and B2 give "[1:3!A1:B2]". The sheets appear as numbers
// because the range carries no workbook to ask for names.
std::u16string TSingleFormulaValue::AsRange3DString() const {
  const TXls3DRange r = AsRange3D();
  // Built piece by piece: g++ 12 warns falsely on a literal joined to a temporary here.
  std::u16string text(1, u'[');
  text += IntToString(r.FirstSheet);
  text += u':';
  text += IntToString(r.LastSheet);
  text += u'!';
  text += TCellAddress::Create(r.Top, r.Left).Get_CellRef();
  text += u':';
  text += TCellAddress::Create(r.Bottom, r.Right).Get_CellRef();
  return text;
}

// --- TFormulaValue ---

TFormulaValue::TFormulaValue(const TSingleFormulaValue& v) {
  // The kind's ordinal doubles as the tag of a direct value, which then needs no grid.
  const auto kind = static_cast<std::int32_t>(v.Kind);
  if (IsDirectTag(kind)) {
    Tag = kind;
    switch (v.Kind) {
      case TFormulaValueKind::Number:
      case TFormulaValueKind::DateTime:
        Num = v.Num;
        break;
      case TFormulaValueKind::Boolean:
        // Reduced to 1 or 0, because equality of direct values compares Num itself and would tell
        // 2 from 1.
        Num = v.Num != 0 ? 1.0 : 0.0;
        break;
      case TFormulaValueKind::Error:
        // Raises for a payload that fits no 32-bit integer, so a direct error holds a whole
        // number.
        Num = RoundCode(v.Num);
        break;
      default:
        // Kinds without a payload drop whatever the source had in Num, so it cannot upset a later
        // comparison.
        Num = 0;
        break;
    }
    return;
  }
  Tag = kTagSingle;
  Items = std::make_shared<TFormulaValueGrid>(1, TFormulaValueRow{v});
}

TFormulaValue TFormulaValue::Create(std::int32_t rows, std::int32_t cols) {
  return TFormulaValue(FormulaValueArrayCreate(rows, cols));
}

// A direct value is rebuilt from Tag and Num, and a grid without rows gives a default value.
// Otherwise the grid must be one by one: a 2 by 3 array raises.
TSingleFormulaValue TFormulaValue::ToSingleValue() const {
  if (IsDirectTag(Tag)) {
    TSingleFormulaValue v;
    v.Kind = static_cast<TFormulaValueKind>(Tag);
    v.Num = Num;
    return v;
  }
  if (!HasRows(Items)) return {};
  return CheckSingleValue();
}

// Returns a reference into the grid, so it is good only while that grid lives and the element
// stays unchanged. A null or empty grid raises just as a larger one does.
const TSingleFormulaValue& TFormulaValue::CheckSingleValue() const {
  if (!IsOneByOne(Items)) RaiseNotSingle();
  return (*Items)[0][0];
}

// For an array the element is returned whatever its kind, and the accessor the caller applies to
// the result checks it. Other values must carry the asked kind as their tag, so a text held under
// kTagSingle raises here when a number is wanted.
TSingleFormulaValue TFormulaValue::CheckDirectValue(TFormulaValueKind kind) const {
  if (Tag == kTagArray) return CheckSingleValue();
  if (Tag != static_cast<std::int32_t>(kind)) RaiseWrongFormulaType();
  return ToSingleValue();
}

double TFormulaValue::AsNumber() const { return CheckDirectValue(TFormulaValueKind::Number).AsNumber(); }
double TFormulaValue::AsDateTime() const {
  return CheckDirectValue(TFormulaValueKind::DateTime).AsDateTime();
}
bool TFormulaValue::AsBoolean() const { return CheckDirectValue(TFormulaValueKind::Boolean).AsBoolean(); }
TTbnFormulaErrorValue TFormulaValue::AsError() const {
  return CheckDirectValue(TFormulaValueKind::Error).AsError();
}
// From here to AsAverage the tag is not consulted: the value comes from the grid, and its own
// accessor checks the kind.
std::u16string TFormulaValue::AsString() const { return CheckSingleValue().AsString(); }
TAddressArray TFormulaValue::AsCellAddress() const { return CheckSingleValue().AsCellAddress(); }
TAddressArray TFormulaValue::AsCellRange() const { return CheckSingleValue().AsCellRange(); }
TXls3DRange TFormulaValue::AsRange3D() const { return CheckSingleValue().AsRange3D(); }
TAverageValue TFormulaValue::AsAverage() const { return CheckSingleValue().AsAverage(); }
std::int32_t TFormulaValue::AsInt32() const { return TruncToInt32(AsNumber()); }

// Empty gives null. A direct value gets a fresh one-by-one grid, so writing to it leaves this
// value alone; otherwise the caller receives the grid itself and its writes show here.
TFormulaValueArray TFormulaValue::AsArray() const {
  if (Tag == 0) return nullptr;
  if (IsDirectTag(Tag)) return std::make_shared<TFormulaValueGrid>(1, TFormulaValueRow{ToSingleValue()});
  return Items;
}

TSingleFormulaValue TFormulaValue::GetItems(std::int32_t row, std::int32_t col) const {
  // A direct value answers for every position, even one such as row 5, column 7, so a scalar can
  // be read like an array of any size.
  if (IsDirectTag(Tag)) return ToSingleValue();
  return GridAt(Items, row, col);
}

void TFormulaValue::SetItems(std::int32_t row, std::int32_t col, const TSingleFormulaValue& value) {
  // Outside arrays the only element is the value itself, so it is replaced whole: tag and storage
  // change with the new kind, as when a number gives way to a text.
  if (Tag != kTagArray && row == 0 && col == 0) {
    *this = TFormulaValue(value);
    return;
  }
  if (!Items || row < 0 || static_cast<std::size_t>(row) >= Items->size()) RaiseRangeError();
  TFormulaValueRow& r = (*Items)[static_cast<std::size_t>(row)];
  if (col < 0 || static_cast<std::size_t>(col) >= r.size()) RaiseRangeError();
  // Writes into the shared grid, so whoever got it from AsArray sees the new element.
  r[static_cast<std::size_t>(col)] = value;
}

// Never less than 1, even for a missing grid, and the width is taken from the first row. A direct
// value gives 1 before the dimension is looked at.
std::int32_t TFormulaValue::GetLength(std::int32_t dimension) const {
  if (IsDirectTag(Tag)) return 1;
  const std::int32_t rows = Items ? static_cast<std::int32_t>(Items->size()) : 0;
  if (dimension == 0) return rows < 1 ? 1 : rows;
  if (dimension == 1) {
    if (rows == 0) return 1;
    const auto cols = static_cast<std::int32_t>((*Items)[0].size());
    return cols < 1 ? 1 : cols;
  }
  RaiseBadDimension();
}

TFormulaValueKind TFormulaValue::GetValueType() const {
  if (IsDirectTag(Tag)) return static_cast<TFormulaValueKind>(Tag);
  // An array has a kind only when it is one by one; any other grid, an empty one included, raises.
  return CheckSingleValue().Kind;
}

bool TFormulaValue::HasValue() const {
  if (IsDirectTag(Tag)) return Tag != 0;
  return CheckSingleValue().HasValue();
}

// A grid without rows counts as single, although CheckSingleValue refuses it; ToSingleValue
// handles that case first.
bool TFormulaValue::IsSingleValue() const { return !HasRows(Items) || IsOneByOne(Items); }

// Looks inside a one-by-one array but not inside a kTagSingle value, whose tag is compared as it
// stands. IsGridKind covers both grid forms.
bool TFormulaValue::IsDirectKind(TFormulaValueKind kind) const {
  if (Tag == kTagArray) return IsOneByOne(Items) && (*Items)[0][0].Kind == kind;
  return Tag == static_cast<std::int32_t>(kind);
}

bool TFormulaValue::IsGridKind(TFormulaValueKind kind) const {
  return (Tag == kTagSingle || Tag == kTagArray) && IsOneByOne(Items) && (*Items)[0][0].Kind == kind;
}

bool TFormulaValue::IsEmpty() const {
  if (Tag == kTagArray) {
    if (!HasRows(Items)) return true;
    // Only a lone element is examined: a 2 by 2 array of Empty values is not empty.
    return IsOneByOne(Items) && (*Items)[0][0].IsEmpty();
  }
  return Tag == 0;
}

// Empty and a missing argument count as 0, a Boolean as 1 or 0, and a text is parsed with the
// current culture's settings. Dates, errors and references give false.
bool TFormulaValue::TryToDouble(double& value, bool allowArrays) const {
  value = 0;
  // Must come before GetValueType, which raises for an array that is not one by one; with
  // allowArrays set, such an array does raise.
  if (!allowArrays && IsArray()) return false;
  switch (GetValueType()) {
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::MissingArg:
      return true;
    case TFormulaValueKind::Number:
      value = AsNumber();
      return true;
    case TFormulaValueKind::StringValue:
      return TryStrToFloatEx(AsString(), value, TTabulonFormatSettings::Current().Settings());
    case TFormulaValueKind::Boolean:
      value = AsBoolean() ? 1 : 0;
      return true;
    default:
      return false;
  }
}

bool operator==(const TFormulaValue& a, const TFormulaValue& b) {
  if (TFormulaValue::IsDirectTag(a.Tag)) return a.Tag == b.Tag && a.Num == b.Num;
  if (!HasRows(a.Items)) return !HasRows(b.Items) || FirstIsEmpty(b.Items);
  if (!HasRows(b.Items)) return FirstIsEmpty(a.Items);
  // From here the tags play no part, so a text held as a single value equals a one-by-one array
  // with the same text.
  const TFormulaValueGrid& ga = *a.Items;
  const TFormulaValueGrid& gb = *b.Items;
  if (ga.size() != gb.size() || ga[0].size() != gb[0].size()) return false;
  const std::size_t cols = ga[0].size();
  for (std::size_t r = 0; r < ga.size(); ++r) {
    // Rows are rectangular; a short row is a different grid.
    if (ga[r].size() < cols || gb[r].size() < cols) return false;
    for (std::size_t c = 0; c < cols; ++c) {
      if (!(ga[r][c] == gb[r][c])) return false;
    }
  }
  return true;
}

// A lone element prints without brackets. A 2 by 2 grid of 1 to 4 prints as "{(1, 2), (3, 4)}",
// and a missing grid as "{}".
std::u16string TFormulaValue::ToString() const {
  if (IsDirectTag(Tag)) return ToSingleValue().ToString();
  if (IsOneByOne(Items)) return (*Items)[0][0].ToString();
  std::u16string result = u"{";
  if (Items) {
    for (std::size_t r = 0; r < Items->size(); ++r) {
      if (r > 0) result += u", ";
      result += u"(";
      const TFormulaValueRow& row = (*Items)[r];
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (c > 0) result += u", ";
        result += row[c].ToString();
      }
      result += u")";
    }
  }
  result += u"}";
  return result;
}

// --- free routines ---

TFormulaValueArray FormulaValueArrayCreate(std::int32_t rows, std::int32_t cols) {
  // Negative sizes are caught before the casts below, which would turn them into enormous lengths.
  if (rows < 0 || cols < 0) RaiseRangeError();
  return std::make_shared<TFormulaValueGrid>(static_cast<std::size_t>(rows),
                                             TFormulaValueRow(static_cast<std::size_t>(cols)));
}

// Without rows the first dimension is still 1 but the second is 0, unlike GetLength, which gives 1
// for both.
std::int32_t GetArrayLength(const TFormulaValueArray& array, std::int32_t dimension) {
  const std::int32_t rows = array ? static_cast<std::int32_t>(array->size()) : 0;
  if (dimension == 0) return rows < 1 ? 1 : rows;
  if (dimension == 1) return rows == 0 ? 0 : static_cast<std::int32_t>((*array)[0].size());
  RaiseBadDimension();
}

// The copy has its own rows, so changing its elements leaves the source alone. A null or empty
// source gives one row without columns, following GetArrayLength.
TFormulaValueArray FormulaValueArrayClone(const TFormulaValueArray& array) {
  const std::int32_t rows = GetArrayLength(array, 0);
  const std::int32_t cols = GetArrayLength(array, 1);
  TFormulaValueArray result = FormulaValueArrayCreate(rows, cols);
  if (!HasRows(array)) return result;
  for (std::int32_t r = 0; r < rows; ++r) {
    // The width comes from the first row, and GridAt raises if a later row is shorter.
    for (std::int32_t c = 0; c < cols; ++c) (*result)[r][c] = GridAt(array, r, c);
  }
  return result;
}

}  // namespace tabulon
