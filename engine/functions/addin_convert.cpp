// CONVERT: a number from one unit to another of the same category, with metric prefixes.
#include "engine/functions/addin_convert_units.h"
#include "engine/functions/addin_functions.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

const TConvertUnit* FindUnit(std::u16string_view key) {
  for (std::size_t i = 0; i < kConvertUnitCount; ++i)
    if (kConvertUnits[i].Key == key) return &kConvertUnits[i];
  return nullptr;
}

double GetPrefix(char16_t letter) {
  switch (letter) {
    case u'E':
      return 1e18;
    case u'P':
      return 1e15;
    case u'T':
      return 1e12;
    case u'G':
      return 1e9;
    case u'M':
      return 1e6;
    case u'k':
      return 1e3;
    case u'h':
      return 1e2;
    case u'e':
      return 1e1;
    case u'd':
      return 1e-1;
    case u'c':
      return 1e-2;
    case u'm':
      return 1e-3;
    case u'u':
      return 1e-6;
    case u'n':
      return 1e-9;
    case u'p':
      return 1e-12;
    case u'f':
      return 1e-15;
    case u'a':
      return 1e-18;
    default:
      return 0;
  }
}

bool CanHavePrefix(std::u16string_view key) {
  const TConvertUnit* unit = FindUnit(key);
  return unit != nullptr && unit->CanHavePrefix;
}

// A prefixed unit loses its prefix, which scales the number instead. The prefix is tried before the
// whole key is looked up.
void GetRealUnit(std::u16string& unit, long double& number, bool fromUnit) {
  if (unit.size() < 2 || !CanHavePrefix(std::u16string_view(unit).substr(1))) return;
  const double factor = GetPrefix(unit[0]);
  if (factor == 0) return;
  if (fromUnit)
    number *= factor;
  else
    number /= factor;
  unit.erase(0, 1);
}

TFormulaValue DoConversion(double value, std::u16string from, std::u16string to) {
  long double number = value;
  GetRealUnit(from, number, true);
  GetRealUnit(to, number, false);
  const TConvertUnit* source = FindUnit(from);
  const TConvertUnit* target = FindUnit(to);
  // Keys are unique across categories: the from-unit's category is the one tried.
  if (source == nullptr || target == nullptr || target->Category != source->Category)
    return TFormulaValue(TErr::ErrNA);
  const long double result = ((number + source->Offset) * source->Factor) / target->Factor - target->Offset;
  return NumberResult(static_cast<double>(result));
}

}  // namespace

TFormulaValue TConvertImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  if (!CheckParameters(params, 3, error)) return TFormulaValue(error);
  TExcelFile* xls = arguments.Xls;
  double number = 0;
  std::u16string from, to;
  if (!TryGetDouble(xls, params[0], number, error) || !TryGetString(xls, params[1], from, error) ||
      !TryGetString(xls, params[2], to, error))
    return TFormulaValue(error);
  return DoConversion(number, std::move(from), std::move(to));
}

}  // namespace tabulon
