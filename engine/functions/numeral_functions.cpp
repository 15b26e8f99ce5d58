/*
 * Converts between numbers and their written forms: Roman numerals, digits in another base and
 * Unicode characters. Input is checked before the conversion, and what can't be taken comes back
 * as an error value instead of an exception. TRomanToken and TDecimalToken go through the token
 * list themselves, while the Calc methods of the others receive values already evaluated. The
 * conversions proper sit in small static helpers or in a single loop over the text.
 */
#include "engine/functions/numeral_functions.h"

#include <cmath>
#include <limits>

#include "engine/formula/parsed_tokens.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

struct TRomanSymbol {
  std::int32_t Value;
  const char16_t* Symbol;
  std::int32_t Form;  // the first form that has it
};

// Ascending by value; a form uses every entry of its own form or below.
constexpr TRomanSymbol kRomanSymbols[] = {
    {1, u"I", 0},    {4, u"IV", 0},   {5, u"V", 0},    {9, u"IX", 0},   {10, u"X", 0},
    {40, u"XL", 0},  {45, u"VL", 1},  {49, u"IL", 2},  {50, u"L", 0},   {90, u"XC", 0},
    {95, u"VC", 1},  {99, u"IC", 2},  {100, u"C", 0},  {400, u"CD", 0}, {450, u"LD", 1},
    {490, u"XD", 2}, {495, u"VD", 3}, {499, u"ID", 4}, {500, u"D", 0},  {900, u"CM", 0},
    {950, u"LM", 1}, {990, u"XM", 2}, {995, u"VM", 3}, {999, u"IM", 4}, {1000, u"M", 0},
};

// On failure the result is left as it was and the error is the one GetLong gave, except that text
// and negative numbers are turned into #VALUE!.
bool ToNonNegative(const TFormulaValue& v, std::int32_t& result, TErr& error) {
  std::int64_t n = 0;
  if (!TBaseParsedToken::GetLong(v.ToSingleValue(), true, 0, std::numeric_limits<std::int32_t>::max(), n,
                                 error)) {
    if (v.IsString() || (v.IsNumber() && v.AsNumber() < 0)) error = TErr::ErrValue;
    return false;
  }
  result = static_cast<std::int32_t>(n);
  return true;
}

}  // namespace

// Greedy: the largest symbol that still fits is written and taken off until nothing is left. 499
// gives CD, XC, IX in form 0, LD, VL, IV in form 1 and ID in form 4. Zero gives an empty text.
std::u16string TRomanToken::ToRoman(std::int32_t number, std::int32_t form) {
  std::vector<TRomanSymbol> table;
  // Filtering keeps the ascending order, which the search from the end below depends on.
  for (const TRomanSymbol& s : kRomanSymbols) {
    if (s.Form <= form) table.push_back(s);
  }
  std::u16string text;
  // The symbol for 1 has form 0, so with a form of 0 or more the search finds an entry and the
  // number shrinks on each pass.
  while (number > 0) {
    // The largest value not above the number.
    std::size_t k = table.size();
    while (k > 0 && table[k - 1].Value > number) --k;
    text += table[k - 1].Symbol;
    number -= table[k - 1].Value;
  }
  return text;
}

TFormulaValue TRomanToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  std::int32_t form = 0;
  // Arguments come off the list last to first, so the form, when given, has to be read before the
  // number.
  if (ArgCount > 1) {
    const TFormulaValue v = UnPackToFirstElement(list.EvaluateToken(context, state, stack));
    TFormulaValue error;
    TErr e = TErr::ErrValue;
    if (v.IsError()) {
      error = v;
    } else if (v.IsBoolean()) {
      // A logical is not read as 1 or 0 here: TRUE picks the classic form and FALSE the most
      // condensed one.
      form = v.AsBoolean() ? 0 : 4;
    } else if (!v.IsMissingArg() && !ToNonNegative(v, form, e)) {
      error = e;
    } else if (form > 4) {
      error = TErr::ErrValue;
    }
    if (error.HasValue()) {
      // The number argument is still in the list and is dropped unevaluated, so that the next
      // reader starts at the right token.
      list.Flush();
      return error;
    }
  }
  const TFormulaValue v = UnPackToFirstElement(list.EvaluateToken(context, state, stack));
  if (v.IsError()) return v;
  std::int32_t number = 0;
  TErr e = TErr::ErrValue;
  if (!ToNonNegative(v, number, e)) return e;
  if (number > 3999) return TErr::ErrValue;
  return ToRoman(number, form);
}

// A symbol is added once its successor is known, or subtracted when the successor is larger: XIV
// gives 10 - 1 and then 5 after the loop, 14. The order of symbols is not checked, so IIX gives 1
// - 1 + 10 = 10.
TFormulaValue TArabicToken::Calc(const std::u16string& input, const TWorkbookInfo&) const {
  std::size_t from = input.find_first_not_of(u' ');
  if (from == std::u16string::npos) return 0.0;
  const std::size_t to = input.find_last_not_of(u' ');
  std::u16string text = input.substr(from, to - from + 1);
  bool negative = false;
  if (text[0] == u'-') {
    negative = true;
    text.erase(0, 1);
    if (text.empty()) return TErr::ErrNum;
  }
  double sum = 0;
  // A negative value means no symbol has been read yet.
  double previous = -1;
  for (char16_t c : text) {
    double v = 0;
    switch (c) {
      case u'I':
      case u'i':
        v = 1;
        break;
      case u'V':
      case u'v':
        v = 5;
        break;
      case u'X':
      case u'x':
        v = 10;
        break;
      case u'L':
      case u'l':
        v = 50;
        break;
      case u'C':
      case u'c':
        v = 100;
        break;
      case u'D':
      case u'd':
        v = 500;
        break;
      case u'M':
      case u'm':
        v = 1000;
        break;
      default:
        return TErr::ErrValue;
    }
    if (previous >= 0) sum += previous < v ? -previous : previous;
    previous = v;
  }
  if (previous >= 0) sum += previous;
  return negative ? -sum : sum;
}

TFormulaValue TUnicodeToken::Calc(const std::u16string& text, const TWorkbookInfo&) const {
  if (text.empty()) return TErr::ErrValue;
  const char16_t c = text[0];
  // A high surrogate followed by a low one is a single character above U+FFFF: D83D DE00 gives
  // 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate gives its own code.
  if (c >= 0xD800 && c <= 0xDBFF && text.size() > 1 && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
    return static_cast<double>(0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00));
  return static_cast<double>(c);
}

char16_t TBaseToken::GetDigit(std::int32_t digit) {
  return static_cast<char16_t>(digit < 10 ? u'0' + digit : u'A' + digit - 10);
}

std::u16string TBaseToken::ConvertToBase(std::int64_t number, std::int32_t radix) {
  // The loop below writes no digit for 0.
  if (number == 0) return u"0";
  std::u16string text;
  // Digits come out lowest first, hence the insertion at the front: 10 in base 2 yields 0, 1, 0, 1
  // and reads 1010.
  while (number > 0) {
    text.insert(text.begin(), GetDigit(static_cast<std::int32_t>(number % radix)));
    number /= radix;
  }
  return text;
}

// Arguments are checked from last to first, so with several bad ones the last decides the error.
TFormulaValue TBaseToken::Calc(const std::vector<double>& values, bool) const {
  std::int64_t minLength = 0;
  std::int64_t radix = 0;
  std::int64_t number = 0;
  TErr e = TErr::ErrValue;
  if (ArgCount > 2 && !GetLong(TSingleFormulaValue(values[2]), true, 0,
                               std::numeric_limits<std::int32_t>::max(), minLength, e)) {
    return e;
  }
  // A bounded length keeps a typing slip from building a text of millions of zeros.
  if (minLength > kBaseMaxLength) return TErr::ErrNum;
  if (!GetLong(TSingleFormulaValue(values[1]), true, 0, std::numeric_limits<std::int32_t>::max(), radix, e))
    return e;
  if (radix < 2 || radix > 36) return TErr::ErrNum;
  // The limit is 2^53, up to which a double holds every whole number exactly.
  if (!GetLong(TSingleFormulaValue(values[0]), true, 0, 9007199254740992LL, number, e)) return e;
  std::u16string text = ConvertToBase(number, static_cast<std::int32_t>(radix));
  // The length only pads: 5 in base 2 with length 8 gives 00000101, and a longer text is not cut.
  if (static_cast<std::int64_t>(text.size()) < minLength)
    text.insert(0, static_cast<std::size_t>(minLength) - text.size(), u'0');
  return text;
}

std::int32_t TDecimalToken::GetDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return -1;
}

// Works back from the last character: FF in base 16 gives 15 + 15 * 16 = 255. An empty text gives
// 0.
TFormulaValue TDecimalToken::Calc(const std::u16string& text, std::int64_t radix) {
  double sum = 0;
  double multiplier = 1;
  for (std::size_t i = text.size(); i > 0; --i) {
    const std::int32_t digit = GetDigit(text[i - 1]);
    if (digit < 0 || digit >= radix) return TErr::ErrNum;
    sum += digit * multiplier;
    multiplier *= static_cast<double>(radix);
  }
  // A long text can drive the sum to infinity, or to NaN when a 0 digit meets an infinite
  // multiplier; both end here.
  if (!std::isfinite(sum)) return TErr::ErrNum;
  return sum;
}

TFormulaValue TDecimalToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  TArgValues args{TSingleFormulaValue(std::u16string()), TSingleFormulaValue(0.0)};
  const TArgKinds kinds{TArgumentKind::String, TArgumentKind::Double};
  // At least two entries are kept because DoOneArg reads both.
  args.resize(static_cast<std::size_t>(std::max<std::int32_t>(ArgCount, 2)));
  return DoArguments(list, context, state, stack, ArgCount, args, kinds, false);
}

TFormulaValue TDecimalToken::DoOneArg(TWorkbookInfo&, TArgValues& args) {
  const double radix = std::trunc(args[1].AsNumber());
  // Written as a negated range so that NaN fails it too, which keeps the cast below well defined.
  if (!(radix >= 0 && radix <= 2147483647.0)) return TErr::ErrNum;
  return Calc(args[0].AsString(), static_cast<std::int64_t>(radix));
}

// The private use ranges of Unicode: U+E000 to U+F8FF, U+F0000 to U+FFFFD and U+100000 to
// U+10FFFD.
bool TUnicharToken::IsPrivate(double code) {
  return (code >= 57344 && code <= 63743) || (code >= 983040 && code <= 1048573) ||
         (code >= 1048576 && code <= 1114109);
}

// U+FDD0 to U+FDEF, and the last two code points of each plane, found by their low 16 bits.
bool TUnicharToken::IsNonCharacter(std::int64_t code) {
  return (code >= 64976 && code <= 65007) || (code & 0xFFFF) == 0xFFFE || (code & 0xFFFF) == 0xFFFF;
}

TFormulaValue TUnicharToken::Calc(bool, double x) const {
  if (x == 0) return TErr::ErrValue;
  if (x >= 55296 && x <= 57343) return TErr::ErrNA;
  if (IsPrivate(x)) return TErr::ErrNA;
  const double t = std::trunc(x);
  if (!(t >= 1 && t <= 0x10FFFF)) return TErr::ErrValue;
  const auto code = static_cast<std::int64_t>(t);
  if (IsNonCharacter(code)) return TErr::ErrNA;
  if (code < 0x10000) return std::u16string(1, static_cast<char16_t>(code));
  // Above U+FFFF a surrogate pair is needed: 0x1F600 leaves 0xF600, whose upper bits 0x3D and
  // lower ten bits 0x200 give D83D DE00, the pair TUnicodeToken reads back.
  const std::int64_t v = code - 0x10000;
  return std::u16string{static_cast<char16_t>(0xD800 + (v >> 10)),
                        static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

}  // namespace tabulon
