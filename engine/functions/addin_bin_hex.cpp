// Whole numbers between binary, octal, decimal and hexadecimal text of at most ten digits;
// negative numbers are ten-digit two's complements.
#include <cmath>

#include "engine/functions/addin_functions.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

// Ten digits also fix the width of the two's complement: 10 bits in binary, 30 in octal and 40 in
// hexadecimal, so every intermediate value fits an int64.
constexpr std::int32_t kMaxDigits = 10;

// The value of a digit in a base of 1, 3 or 4 bits per digit; -1 when it is none.
std::int32_t DigitValue(char16_t c, std::int32_t shift) {
  std::int32_t v = -1;
  if (c >= u'0' && c <= u'9')
    v = c - u'0';
  else if (c >= u'A' && c <= u'F')
    v = c - u'A' + 10;
  else if (c >= u'a' && c <= u'f')
    v = c - u'a' + 10;
  // The upper bound is what turns down a digit of a larger base: '2' is refused at shift 1 and '8'
  // at shift 3, while both pass at shift 4.
  return v >= 0 && v < (1 << shift) ? v : -1;
}

}  // namespace

// Any base other than 8 and 16 counts as binary, so a 10 passed here would silently give 1. Calc
// sends decimal input or output to ConvertToDec or ConvertFromDec, which pass only the other base.
std::int32_t TBaseBinHexImpl::GetShift(std::int32_t base) {
  if (base == 8) return 3;
  if (base == 16) return 4;
  return 1;
}

// Yields the plain unsigned bit pattern; giving the top bit its negative meaning is left to the
// callers. Empty text succeeds with 0. After a failure on a bad digit, value may hold a partial
// sum and must not be used.
bool TBaseBinHexImpl::TryFromString(const std::u16string& text, std::int32_t base, std::int64_t& value) {
  value = 0;
  if (text.size() > kMaxDigits) return false;
  const std::int32_t shift = GetShift(base);
  std::int32_t position = 0;
  // Going from the last digit makes position the digit's weight: "1F" in base 16 adds 15 << 0 and
  // 1 << 4, which is 31.
  for (std::size_t i = text.size(); i-- > 0; ++position) {
    const std::int32_t digit = DigitValue(text[i], shift);
    if (digit < 0) return false;
    value += static_cast<std::int64_t>(digit) << (shift * position);
  }
  return true;
}

std::u16string TBaseBinHexImpl::IntToBase(std::int64_t value, std::int32_t base) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  // The loop below would leave zero as empty text, and Pad treats empty text as an error.
  if (value == 0) return u"0";
  std::u16string text;
  while (value > 0) {
    // Remainders come out lowest digit first, so each goes to the front.
    text.insert(text.begin(), kDigits[value % base]);
    value /= base;
  }
  return text;
}

TFormulaValue TBaseBinHexImpl::Pad(const std::u16string& text, std::int32_t places) {
  // Empty text is how ConvertBase reports a failure; here it becomes ErrNum.
  if (text.empty() || text.size() > kMaxDigits) return TFormulaValue(TErr::ErrNum);
  // Negative places mean that no width was asked for. Otherwise the width must hold all digits:
  // "101" in 5 places gives "00101", in 2 places ErrNum.
  if (places < 0) return TFormulaValue(text);
  if (static_cast<std::size_t>(places) < text.size()) return TFormulaValue(TErr::ErrNum);
  return TFormulaValue(std::u16string(static_cast<std::size_t>(places) - text.size(), u'0') + text);
}

TFormulaValue TBaseBinHexImpl::ConvertToDec(const std::u16string& text, std::int32_t fromBase) {
  std::int64_t value = 0;
  if (!TryFromString(text, fromBase, value)) return TFormulaValue(TErr::ErrNum);
  const std::int32_t bits = kMaxDigits * GetShift(fromBase);
  // A set top bit means a negative number: binary "1111111111" is 1023, at least 512, so 1024
  // comes off and -1 remains.
  if (value >= (std::int64_t{1} << (bits - 1))) value -= std::int64_t{1} << bits;
  return TFormulaValue(static_cast<double>(value));
}

TFormulaValue TBaseBinHexImpl::ConvertFromDec(double number, std::int32_t toBase, std::int32_t places) {
  const std::int32_t bits = kMaxDigits * GetShift(toBase);
  const auto half = static_cast<double>(std::int64_t{1} << (bits - 1));
  // The negated test also refuses NaN before the cast below. Binary takes -512 up to but not
  // including 512, checked before truncation, so 511.9 passes and becomes 511.
  if (!(number < half && number >= -half)) return TFormulaValue(TErr::ErrNum);
  auto whole = static_cast<std::int64_t>(std::trunc(number));
  if (whole < 0) {
    // Adding the full range gives the two's complement: -1 in binary becomes 1023, "1111111111".
    // Such a result has ten digits already, so the caller's places are overridden.
    whole += std::int64_t{1} << bits;
    places = kMaxDigits;
  }
  return Pad(IntToBase(whole, toBase), places);
}

std::u16string TBaseBinHexImpl::ConvertBase(const std::u16string& text, std::int32_t fromBase,
                                            std::int32_t toBase, std::int32_t& places) {
  // Blank text counts as zero and must not return empty text, which means failure to Pad.
  if (text.empty()) return u"0";
  std::int64_t value = 0;
  if (!TryFromString(text, fromBase, value)) return std::u16string();
  const std::int32_t sourceBits = kMaxDigits * GetShift(fromBase);
  const std::int32_t targetBits = kMaxDigits * GetShift(toBase);
  const std::int64_t sourceSign = std::int64_t{1} << (sourceBits - 1);
  const std::int64_t targetSign = std::int64_t{1} << (targetBits - 1);
  if ((value & sourceSign) != 0) {
    // rest - sourceSign is the signed value, and adding 2^targetBits encodes it anew. Binary
    // "1111111111" has rest 511, so octal gets 2^30 - 1, "7777777777".
    const std::int64_t rest = value & ~sourceSign;
    const std::int64_t target = (std::int64_t{1} << targetBits) - (sourceSign - rest);
    // Below targetSign the number is too negative for the target. For binary, hexadecimal
    // "FFFFFFFE00" (-512) gives 512 and passes; "FFFFFFFDFF" (-513) gives 511 and fails.
    if (target < targetSign) return std::u16string();
    places = kMaxDigits;
    return IntToBase(target, toBase);
  }
  // A larger positive number would set the target's top bit and read back as negative: octal
  // "1000" is 512 and has no binary form.
  if (value >= targetSign) return std::u16string();
  return IntToBase(value, toBase);
}

TFormulaValue TBaseBinHexImpl::Calc(const std::u16string& text, double number, std::int32_t places) {
  if (ToBase == 10) return ConvertToDec(text, FromBase);
  if (FromBase == 10) return ConvertFromDec(number, ToBase, places);
  // ConvertBase may change places to ten for a negative number, so it has to finish before Pad
  // reads places.
  const std::u16string digits = ConvertBase(text, FromBase, ToBase, places);
  return Pad(digits, places);
}

TFormulaValue TBaseBinHexImpl::Evaluate(const TUdfEventArgs& arguments, TAddinParams params) {
  TErr error;
  if (!CheckParameters(params, -1, error)) return TFormulaValue(error);
  if (params.empty() || params.size() > 2 || (params.size() == 2 && !HasPlaces))
    return TFormulaValue(TErr::ErrValue);
  TExcelFile* xls = arguments.Xls;
  std::u16string text;
  double number = 0;
  // TextInput decides which of text and number is filled; the other keeps its initial value.
  if (TextInput ? !TryGetString(xls, params[0], text, error) : !TryGetDouble(xls, params[0], number, error))
    return TFormulaValue(error);
  std::int32_t places = -1;
  if (params.size() == 2) {
    double value = 0;
    if (!TryGetDouble(xls, params[1], value, error)) return TFormulaValue(error);
    // The range is checked before the cast; 10.9 floors to 10 and is accepted.
    if (value <= 0 || std::floor(value) > kMaxDigits) return TFormulaValue(TErr::ErrNum);
    places = static_cast<std::int32_t>(value);
  }
  return Calc(text, number, places);
}

}  // namespace tabulon
