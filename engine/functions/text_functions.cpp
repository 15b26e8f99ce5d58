/*
 * Evaluates the worksheet functions that measure, cut, search, join, convert and format text. The
 * token list yields arguments last first, so a function that fails on one must flush those still
 * waiting before it returns, or the surrounding formula would read the wrong tokens. Functions of
 * one text hand it to Calc, element by element for an array; the row functions declare kinds and
 * defaults in Arguments and work in DoOneArg; the others walk the list themselves, mostly through
 * the Pop helpers. Joined and repeated texts are measured against kMaxTextResult before they are
 * built.
 */
#include "engine/functions/text_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/cell_value.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/value_conversions.h"
#include "engine/core/wildcard_match.h"
#include "engine/format/number_format.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/functions/function_helpers.h"
#include "engine/functions/indirect_reference.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/format_settings.h"

namespace tabulon {

namespace {

using TErr = TTbnFormulaErrorValue;

// The shared answer for arguments out of range and for results over the length limit.
const TFormulaValue kTextValue{TErr::ErrValue};

std::int32_t TextRows(const TFormulaValueArray& a) { return GetArrayLength(a, 0); }
std::int32_t TextCols(const TFormulaValueArray& a) { return GetArrayLength(a, 1); }

// Counts UTF-16 units, so a character outside the basic plane counts as two. Positions and counts
// in these functions use the same unit.
std::int32_t Length(const std::u16string& s) { return static_cast<std::int32_t>(s.size()); }

// A result of exactly kMaxTextResult units is still allowed. Callers work out the length before
// they build the text, so a refused result costs no memory.
bool TooLong(std::size_t length) { return length > kMaxTextResult; }

// The argument as one value: an array gives its first element.
TFormulaValue FirstOf(const TFormulaValue& v) { return TBaseParsedToken::UnPackToFirstElement(v); }

// Pops one argument as text (an array gives its first element); false with the error set.
bool PopText(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state, TCalcStack stack,
             std::u16string& text, TFormulaValue& error) {
  // The argument is used up whether or not this succeeds, so a caller that gets false flushes just
  // the arguments to the left of it.
  TFormulaValueArray array;
  error = TBaseParsedToken::GetStringArgument(list, context, state, stack, text, array);
  if (error.HasValue()) return false;
  if (array) {
    // Only the top-left element counts: an error there ends the function, one elsewhere in the
    // array goes unnoticed.
    const TSingleFormulaValue first = TBaseParsedToken::GetItem(array, 0, 0).ToSingleValue();
    if (first.IsError()) {
      error = TFormulaValue(first);
      return false;
    }
    text = TBaseParsedToken::ToText(first);
  }
  return true;
}

// Pops a non-negative whole number (truncated); false with the error set.
bool PopUInt(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state, TCalcStack stack,
             std::int32_t& value, TFormulaValue& error) {
  TFormulaValueArray array;
  error = TBaseParsedToken::GetUIntArgument(list, context, state, stack, value, array);
  if (error.HasValue()) return false;
  if (array) {
    TErr e = TErr::ErrValue;
    const TSingleFormulaValue first = TBaseParsedToken::GetItem(array, 0, 0).ToSingleValue();
    // An error element keeps its own code, so #N/A stays #N/A; GetUInt is tried only on other
    // values, and its failure is reported with the code in e.
    if (first.IsError() || !TBaseParsedToken::GetUInt(first, value, e)) {
      error = first.IsError() ? TFormulaValue(first) : TFormulaValue(e);
      return false;
    }
  }
  return true;
}

bool PopNumber(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state, TCalcStack stack,
               double& value, TFormulaValue& error) {
  TFormulaValueArray array;
  error = TBaseParsedToken::GetDoubleArgument(list, context, state, stack, value, array);
  if (error.HasValue()) return false;
  if (array) {
    const TSingleFormulaValue first = TBaseParsedToken::GetItem(array, 0, 0).ToSingleValue();
    if (first.IsError()) {
      error = TFormulaValue(first);
      return false;
    }
    // The date system goes along because a date's serial number depends on it: the same day is
    // 1462 lower in the 1904 system than in the 1900 one.
    if (!TBaseParsedToken::ExtToDouble(first, context.Dates1904, value)) {
      error = kTextValue;
      return false;
    }
  }
  return true;
}

// The count is the number of arguments not yet popped: FIND with a bad start position still has
// two waiting.
void TextSkip(TParsedTokenList& list, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) list.Flush();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One text

TFormulaValue TOneStringArgToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                           TCalcState& state, TCalcStack stack) {
  // A single value goes straight to Calc. An array keeps its shape: each element is calculated on
  // its own into a result with the same rows and columns.
  std::u16string text;
  TFormulaValueArray array;
  const TFormulaValue error = GetStringArgument(list, context, state, stack, text, array);
  if (error.HasValue()) return error;
  if (!array) return Calc(text, context);
  TFormulaValueArray result = FormulaValueArrayCreate(TextRows(array), TextCols(array));
  for (std::int32_t r = 0; r < TextRows(array); ++r) {
    for (std::int32_t c = 0; c < TextCols(array); ++c) {
      std::u16string e;
      if (!GetStringItem(result, array, r, c, e)) continue;
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          UnPackToFirstElement(GuardElement([&] { return Calc(e, context); })).ToSingleValue();
    }
  }
  return UnPack(TFormulaValue(result));
}

TFormulaValue TLengthToken::Calc(const std::u16string& text, const TWorkbookInfo&) const {
  return Length(text);
}

TFormulaValue TLowerToken::Calc(const std::u16string& text, const TWorkbookInfo&) const {
  return String_ToLower(text, true);
}

TFormulaValue TUpperToken::Calc(const std::u16string& text, const TWorkbookInfo&) const {
  return String_ToUpper(text, true);
}

// A letter is raised when the character before it is no letter, so digits and apostrophes start a
// new word too: "o'neil 2nd" becomes "O'Neil 2Nd".
TFormulaValue TProperToken::Calc(const std::u16string& text, const TWorkbookInfo&) const {
  std::u16string result = text;
  bool afterLetter = false;
  for (char16_t& c : result) {
    c = afterLetter ? Char_ToLower(c) : Char_ToUpper(c);
    afterLetter = Char_IsLetter(c);
  }
  return result;
}

// The ends lose everything up to and including the space code, control characters too, while
// inside the text only real spaces are merged and a tab stays. "  a   b " is cut to positions 2 to
// 6 and gives "a b".
TFormulaValue TTrimToken::Calc(const std::u16string& text, const TWorkbookInfo&) const {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  // Inner runs of spaces become one space.
  std::u16string result;
  result.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] == u' ' && !result.empty() && result.back() == u' ') continue;
    result.push_back(text[i]);
  }
  return result;
}

// Drops the control codes 0 to 31 and keeps the rest, so line breaks and tabs vanish without a
// space in their place.
TFormulaValue TCleanToken::Calc(const std::u16string& text, const TWorkbookInfo&) const {
  std::u16string result;
  for (char16_t c : text) {
    if (c >= 32) result.push_back(c);
  }
  return result;
}

TFormulaValue TAscToken::Calc(const std::u16string& text, const TWorkbookInfo&) const { return text; }

TFormulaValue TCodeToken::Calc(const std::u16string& text, const TWorkbookInfo&) const {
  if (text.empty()) return kTextValue;
  // Only the first unit is encoded, as the rest of the text has no bearing on the result.
  const std::string bytes = rtl::EncodeTextLenient(std::u16string_view(text).substr(0, 1), rtl::kCpAnsi);
  if (bytes.empty()) return kTextValue;
  // The cast through an unsigned byte keeps codes above 127 positive where char is signed.
  return static_cast<double>(static_cast<std::uint8_t>(bytes[0]));
}

TFormulaValue TCharToken::Calc(bool, double x) const {
  // Written as a negated range so that NaN is refused as well. The test comes before truncation:
  // 255.9 passes and gives 255, while 0.5 is refused.
  if (!(x >= 1 && x < 256)) return kTextValue;
  return std::u16string(1, CharUtils::GetUniFromWin1252(static_cast<std::uint8_t>(std::trunc(x))));
}

// ---------------------------------------------------------------------------------------------
// Rows of arguments

TFormulaValue TTextRowToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                      TCalcState& state, TCalcStack stack) {
  // Arguments must supply at least one kind and one default, because the last of each is repeated
  // for any surplus. CONCATENATE with three arguments turns its one String kind into three.
  TArgKinds kinds;
  TArgValues args;
  Arguments(kinds, args);
  if (ArgCount > static_cast<std::int32_t>(kinds.size())) {
    // More arguments than the function takes (CONCATENATE takes any number).
    kinds.resize(static_cast<std::size_t>(ArgCount), kinds.back());
    args.resize(static_cast<std::size_t>(ArgCount), args.back());
  }
  return DoArguments(list, context, state, stack, ArgCount, args, kinds, false);
}

// The count defaults to 1, so LEFT("abc") gives "a". DoOneArg reads both entries without checking
// the size, which is why both need a default here.
void TLeftRightToken::Arguments(TArgKinds& kinds, TArgValues& defaults) const {
  kinds = {TArgumentKind::String, TArgumentKind::UInt};
  defaults = {TSingleFormulaValue(std::u16string()), TSingleFormulaValue(1)};
}

TFormulaValue TLeftRightToken::DoOneArg(TWorkbookInfo&, TArgValues& args) {
  return Calc(args[0].AsString(), static_cast<std::int32_t>(args[1].AsNumber()));
}

// The count is read as UInt, so it is not negative; one beyond the text gives the whole text.
std::u16string TLeftToken::Calc(const std::u16string& text, std::int32_t count) const {
  return count >= Length(text) ? text : text.substr(0, static_cast<std::size_t>(count));
}

std::u16string TRightToken::Calc(const std::u16string& text, std::int32_t count) const {
  // The comparison also keeps the subtraction from wrapping below zero. RIGHT("hello",2) takes the
  // text from index 3, "lo".
  return count >= Length(text) ? text : text.substr(text.size() - static_cast<std::size_t>(count));
}

void TMidToken::Arguments(TArgKinds& kinds, TArgValues& defaults) const {
  kinds = {TArgumentKind::String, TArgumentKind::UInt, TArgumentKind::UInt};
  defaults = {TSingleFormulaValue(std::u16string()), TSingleFormulaValue(1), TSingleFormulaValue(0)};
}

// Start counts from 1. Both tests must precede substr, which throws when the index lies past the
// end; a count that runs past the end is cut by substr itself, so MID("hello",4,10) gives "lo".
TFormulaValue TMidToken::DoOneArg(TWorkbookInfo&, TArgValues& args) {
  const std::u16string& text = args[0].AsString();
  const auto start = static_cast<std::int32_t>(args[1].AsNumber());
  const auto count = static_cast<std::int32_t>(args[2].AsNumber());
  if (start < 1) return kTextValue;
  if (start > Length(text)) return std::u16string();
  return text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count));
}

void TReplaceToken::Arguments(TArgKinds& kinds, TArgValues& defaults) const {
  kinds = {TArgumentKind::String, TArgumentKind::UInt, TArgumentKind::UInt, TArgumentKind::String};
  defaults = {TSingleFormulaValue(std::u16string()), TSingleFormulaValue(1), TSingleFormulaValue(0),
              TSingleFormulaValue(std::u16string())};
}

TFormulaValue TReplaceToken::DoOneArg(TWorkbookInfo&, TArgValues& args) {
  const std::u16string& old = args[0].AsString();
  // Held in 64 bits because start - 1 + count can pass the 32-bit range when both are large.
  const auto start = static_cast<std::int64_t>(args[1].AsNumber());
  const auto count = static_cast<std::int64_t>(args[2].AsNumber());
  const std::u16string& inserted = args[3].AsString();
  if (start < 1) return kTextValue;
  const auto size = static_cast<std::int64_t>(old.size());
  // Both cuts are held to the text's size. REPLACE("abcdef",3,2,"*") has head 2 and tailFrom 4 and
  // gives "ab*ef"; a start past the end makes both equal to the size, so the new text is appended.
  const std::int64_t head = std::min(start - 1, size);
  const std::int64_t tailFrom = std::min(start - 1 + count, size);
  if (TooLong(
          static_cast<std::size_t>(head + static_cast<std::int64_t>(inserted.size()) + size - tailFrom))) {
    return kTextValue;
  }
  return old.substr(0, static_cast<std::size_t>(head)) + inserted +
         old.substr(static_cast<std::size_t>(tailFrom));
}

void TSearchToken::Arguments(TArgKinds& kinds, TArgValues& defaults) const {
  kinds = {TArgumentKind::String, TArgumentKind::String, TArgumentKind::UInt};
  defaults = {TSingleFormulaValue(std::u16string()), TSingleFormulaValue(std::u16string()),
              TSingleFormulaValue(1)};
}

// Unlike FIND, this ignores case and takes wildcards. Positions are 1-based outside and 0-based in
// the search, hence the minus one going in and the plus one coming out.
TFormulaValue TSearchToken::DoOneArg(TWorkbookInfo&, TArgValues& args) {
  const std::u16string& find = args[0].AsString();
  const std::u16string& within = args[1].AsString();
  const auto start = static_cast<std::int32_t>(args[2].AsNumber());
  // A start one past the end is still accepted: an empty search text is found there, any other
  // text is not.
  if (start < 1 || start - 1 > Length(within)) return kTextValue;
  if (find.empty()) return start;
  const std::int32_t at = TWildcardMatch::IndexOf(find, within, start - 1, InvariantCultureIgnoreCase);
  if (at < 0) return kTextValue;
  return at + 1;
}

void TConcatenateToken::Arguments(TArgKinds& kinds, TArgValues& defaults) const {
  kinds = {TArgumentKind::String};
  defaults = {TSingleFormulaValue(std::u16string())};
}

TFormulaValue TConcatenateToken::DoOneArg(TWorkbookInfo&, TArgValues& args) {
  // The lengths are added up first, so the limit is applied before the joined text is allocated,
  // and the text then needs one allocation.
  std::size_t length = 0;
  for (const TSingleFormulaValue& a : args) length += a.AsString().size();
  if (TooLong(length)) return kTextValue;
  std::u16string result;
  result.reserve(length);
  for (const TSingleFormulaValue& a : args) result += a.AsString();
  return result;
}

// ---------------------------------------------------------------------------------------------
// Own classes

TFormulaValue TFindToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                   TCalcState& state, TCalcStack stack) {
  // Popped in the order start, within, find, the reverse of the written one. Each failure flushes
  // what is left: two arguments, then one, then none.
  std::int32_t start = 1;
  TFormulaValue error;
  if (ArgCount >= 3 && !PopUInt(list, context, state, stack, start, error)) {
    TextSkip(list, 2);
    return error;
  }
  std::u16string within;
  std::u16string find;
  if (!PopText(list, context, state, stack, within, error)) {
    TextSkip(list, 1);
    return error;
  }
  if (!PopText(list, context, state, stack, find, error)) return error;
  if (start < 1 || start - 1 > Length(within)) return kTextValue;
  if (find.empty()) return start;
  // An exact search, with case respected and wildcards taken literally. FIND("l","hello",4) starts
  // at index 3, finds the second l there and returns 4.
  const std::size_t at = within.find(find, static_cast<std::size_t>(start) - 1);
  if (at == std::u16string::npos) return kTextValue;
  return static_cast<double>(at + 1);
}

TFormulaValue TSubstituteToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                         TCalcState& state, TCalcStack stack) {
  // Zero stands for "replace all" from here on, which is why an explicit fourth argument of 0 is
  // refused below.
  std::int32_t instance = 0;
  TFormulaValue error;
  if (ArgCount >= 4) {
    if (!PopUInt(list, context, state, stack, instance, error)) {
      TextSkip(list, 3);
      return error;
    }
    if (instance == 0) {
      TextSkip(list, 3);
      return kTextValue;
    }
  }
  std::u16string replacement;
  std::u16string old;
  std::u16string text;
  if (!PopText(list, context, state, stack, replacement, error)) {
    TextSkip(list, 2);
    return error;
  }
  if (!PopText(list, context, state, stack, old, error)) {
    TextSkip(list, 1);
    return error;
  }
  if (!PopText(list, context, state, stack, text, error)) return error;
  // Nothing to look for: nothing is replaced (and the search never ends otherwise).
  if (old.empty()) return text;
  // Replaces one occurrence only. In SUBSTITUTE("a-b-c","-","+",2) the hits are at 1 and 3, so the
  // result is "a-b+c"; with fewer occurrences than asked, the text comes back unchanged.
  if (instance > 0) {
    std::size_t at = text.find(old);
    for (std::int32_t n = 1; n < instance && at != std::u16string::npos; ++n) at = text.find(old, at + 1);
    if (at == std::u16string::npos) return text;
    // The subtraction cannot wrap, since old was just found inside text.
    if (TooLong(text.size() - old.size() + replacement.size())) return kTextValue;
    return text.substr(0, at) + replacement + text.substr(at + old.size());
  }
  // A first pass counts the occurrences so that the final length is known before anything is
  // built. Both passes step over the whole of each hit, so they meet the same ones: for "a-b-c"
  // with "-" turned into "--" the count is 2 and the length 5 - 2 + 4 = 7.
  std::size_t count = 0;
  for (std::size_t at = text.find(old); at != std::u16string::npos; at = text.find(old, at + old.size()))
    ++count;
  if (TooLong(text.size() - count * old.size() + count * replacement.size())) return kTextValue;
  std::u16string result;
  std::size_t from = 0;
  for (std::size_t at = text.find(old); at != std::u16string::npos; at = text.find(old, from)) {
    result.append(text, from, at - from);
    result += replacement;
    // The next search starts in the original text after the hit, so inserted text is not searched
    // again and a replacement that contains old cannot loop.
    from = at + old.size();
  }
  result.append(text, from, std::u16string::npos);
  return result;
}

TFormulaValue TExactToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  std::u16string b;
  std::u16string a;
  TFormulaValue error;
  if (!PopText(list, context, state, stack, b, error)) {
    TextSkip(list, ArgCount - 1);
    return error;
  }
  if (!PopText(list, context, state, stack, a, error)) return error;
  // Compares unit by unit, so case and accents count: "Word" and "word" differ.
  return a == b;
}

TFormulaValue TReptToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                   TCalcState& state, TCalcStack stack) {
  // The count lies last and is popped first. Zero is a valid count and gives an empty text.
  std::int32_t count = 0;
  TFormulaValue error;
  if (!PopUInt(list, context, state, stack, count, error)) {
    TextSkip(list, 1);
    return error;
  }
  std::u16string text;
  if (!PopText(list, context, state, stack, text, error)) return error;
  // Checked before anything is allocated: REPT("x", 2E9) is refused at once.
  if (!text.empty() && static_cast<std::uint64_t>(count) * text.size() > kMaxTextResult) return kTextValue;
  std::u16string result;
  result.reserve(text.size() * static_cast<std::size_t>(count));
  // An empty text skips the length test above, so the loop must skip it too, or a huge count would
  // spin for nothing.
  for (std::int32_t i = 0; i < count && !text.empty(); ++i) result += text;
  return result;
}

TFormulaValue TTextToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                   TCalcState& state, TCalcStack stack) {
  std::u16string format;
  TFormulaValue error;
  if (!PopText(list, context, state, stack, format, error)) {
    TextSkip(list, 1);
    return error;
  }
  // Evaluated without conversion to text, because the kind of the value decides below how it is
  // formatted.
  const TFormulaValue value = FirstOf(list.EvaluateToken(context, state, stack));
  if (value.IsError()) return value;
  TSingleFormulaValue single = value.ToSingleValue();
  double number = 0;
  // Text that reads as a number is formatted as that number: TEXT("1234.5","0.00") gives 1234.50.
  // Booleans and text that is no number stay as they are and go to FormatValue in their own kind.
  if ((single.IsNumber() || single.IsString() || single.IsEmpty() || single.IsDateTime()) &&
      ExtToDouble(single, context.Dates1904, number)) {
    // Only values that became numbers stop here; other text with an empty format still goes on to
    // FormatValue.
    if (format.empty()) return std::u16string();
    single = TSingleFormulaValue(number);
  }
  return TTbnNumberFormat::FormatValue(TCellValue::FromFormulaValue(single), format, context.Xls);
}

TFormulaValue TValueToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  const TFormulaValue value = list.EvaluateToken(context, state, stack);
  // Converts one value, for a single argument and for each array element alike. An error comes
  // back as itself, so within an array it stays in its own element.
  const auto calc = [&](const TSingleFormulaValue& v) -> TFormulaValue {
    if (v.IsError()) return TFormulaValue(v);
    // Refused before the numeric conversion below, so that TRUE is not taken for a number.
    if (v.IsBoolean()) return kTextValue;
    double x = 0;
    if (v.IsString()) {
      // Empty text is #VALUE! here, not zero.
      if (v.AsString().empty() || !GetDoubleSlow(v.AsString(), context.Dates1904, x)) return kTextValue;
      return x;
    }
    if (!ExtToDouble(v, context.Dates1904, x)) return kTextValue;
    return x;
  };
  TFormulaValueArray array;
  if (!IsArrayArgument(value, array)) return calc(value.ToSingleValue());
  TFormulaValueArray result = FormulaValueArrayCreate(TextRows(array), TextCols(array));
  for (std::int32_t r = 0; r < TextRows(array); ++r) {
    for (std::int32_t c = 0; c < TextCols(array); ++c) {
      (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          calc((*array)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]).ToSingleValue();
    }
  }
  return UnPack(TFormulaValue(result));
}

namespace {

// T and N take a reference: a range gives its top-left cell, never the cell the formula's row or
// column meets. An array formula reads the range whole and keeps its first element, as it did.
TBaseAggregate* ReferenceArgumentPolicy(const TWorkbookInfo& context) {
  if (context.IsArrayFormula || context.ArrayDepth > 0) return TArrayAggregate::Instance();
  return TTopLeftAggregate::Instance();
}

}  // namespace

TFormulaValue TTToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                TCalcState& state, TCalcStack stack) {
  const TFormulaValue value =
      FirstOf(list.EvaluateToken(context, ReferenceArgumentPolicy(context), state, stack));
  // An error passes through; any other value that is not text gives an empty text, so T(5) is "".
  if (value.IsError()) return value;
  if (value.IsString()) return value.AsString();
  return std::u16string();
}

namespace {

// TRUE gives 1 and FALSE 0, a number itself, and whatever is left, text included, 0. Errors are
// passed on.
TFormulaValue CalcOneN(const TFormulaValue& value, bool dates1904) {
  const TFormulaValue v = TBaseParsedToken::ConvertToAllowedObject(FirstOf(value), dates1904);
  if (v.IsError()) return v;
  if (v.IsBoolean()) return v.AsBoolean() ? 1.0 : 0.0;
  if (v.IsNumber()) return v.AsNumber();
  return 0.0;
}

}  // namespace

TFormulaValue TNToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                TCalcState& state, TCalcStack stack) {
  // Cleared before the argument is evaluated, so that the test below sees only what this
  // evaluation set and not a leftover of an earlier one.
  state.ReferenceArrayReturned = false;
  const TFormulaValue value = list.EvaluateToken(context, ReferenceArgumentPolicy(context), state, stack);
  if (value.IsError()) return value;
  // The argument may give an array of addresses instead of values. Each address is then resolved
  // and converted on its own, and the result keeps the array's shape; any other array falls
  // through to CalcOneN, which takes its first element.
  if (value.IsArray() && state.ReferenceArrayReturned && IsFullOfAddresses(value)) {
    TFormulaValueArray result = FormulaValueArrayCreate(value.GetLength(0), value.GetLength(1));
    for (std::int32_t r = 0; r < value.GetLength(0); ++r) {
      for (std::int32_t c = 0; c < value.GetLength(1); ++c) {
        const TSingleFormulaValue element = value.GetItems(r, c);
        (*result)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
            element.IsError() ? element
                              : CalcOneN(CalcOneIndirect(TFormulaValue(element), context,
                                                         TErr2Aggregate::Instance(), state, stack),
                                         context.Dates1904)
                                    .ToSingleValue();
      }
    }
    return UnPack(TFormulaValue(result));
  }
  return CalcOneN(value, context.Dates1904);
}

namespace {

// Decimals as DOLLAR and FIXED read them: default 2, truncated, above 127 #VALUE!.
bool PopDecimals(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state, TCalcStack stack,
                 std::int32_t& decimals, TFormulaValue& error) {
  TFormulaValueArray array;
  error = TBaseParsedToken::GetIntArgument(list, context, state, stack, decimals, array);
  if (error.HasValue()) return false;
  if (array) {
    TErr e = TErr::ErrValue;
    const TSingleFormulaValue first = TBaseParsedToken::GetItem(array, 0, 0).ToSingleValue();
    if (first.IsError() || !TBaseParsedToken::GetInt(first, decimals, e)) {
      error = first.IsError() ? TFormulaValue(first) : TFormulaValue(e);
      return false;
    }
  }
  // Only the upper end is limited. Negative decimals are allowed and reach UpRound and
  // FormatDigits as they are.
  if (decimals > 127) {
    error = kTextValue;
    return false;
  }
  return true;
}

// The digits of a non-negative number with decimals places (at most 15 shown, the rest zeros),
// grouped by thousands when asked; 15 significant digits, as the number is stored.
std::u16string FormatDigits(double x, std::int32_t decimals, bool grouping, const rtl::TFormatSettings& fs) {
  // Negative decimals show no decimal places: 1200 with -2 prints as 1,200. The digits are picked,
  // not rounded, so callers round first; 2.678 with two decimals would otherwise print as 2.67.
  const std::int32_t shown = std::clamp(decimals, 0, 15);
  char buffer[40];
  // One digit before the point and 14 after it make the 15 significant ones: 1234.5 becomes
  // 1.23450000000000e+03, with exponent 3.
  std::snprintf(buffer, sizeof buffer, "%.14e", x);
  // buffer: d.dddddddddddddde[+-]xx
  std::string significant;
  const char* p = buffer;
  for (; *p != 'e' && *p != 0; ++p) {
    // Keeping digits alone drops the decimal point, whatever character the C locale uses for it.
    if (*p >= '0' && *p <= '9') significant.push_back(*p);
  }
  const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  const auto digitAt = [&](int position) {  // position 0 is the units digit, -1 the first decimal
    // The first significant digit stands at the place given by the exponent. For 1234.5 the units
    // digit is k = 3, the "4", and the first decimal k = 4, the "5"; places outside the stored
    // digits read as zero.
    const int k = exponent - position;
    return k >= 0 && k < static_cast<int>(significant.size()) ? static_cast<char16_t>(significant[k]) : u'0';
  };
  std::u16string integer;
  // Starts no lower than the units place, so 0.05 gets its leading zero.
  for (int position = std::max(exponent, 0); position >= 0; --position) {
    integer.push_back(digitAt(position));
    // A separator follows each place divisible by three except the units: 1234 has one after the
    // digit at place 3, giving 1,234.
    if (grouping && position > 0 && position % 3 == 0) integer.push_back(fs.ThousandSeparator);
  }
  std::u16string text = integer;
  if (shown > 0) {
    text.push_back(fs.DecimalSeparator);
    for (int position = -1; position >= -shown; --position) text.push_back(digitAt(position));
  }
  // With 20 decimals, 15 places come from the number and five zeros are added.
  if (decimals > 15) text.append(static_cast<std::size_t>(decimals - 15), u'0');
  return text;
}

// The culture's currency forms, positive and negative.
std::u16string CurrencyText(const std::u16string& digits, bool negative, const rtl::TFormatSettings& fs) {
  // The digits come without a sign; the pattern adds sign, brackets and spaces. The numbers are
  // those of the platform's currency settings, and 0 or an unlisted number takes the default form.
  const std::u16string& s = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1:
        return digits + s;
      case 2:
        return s + u" " + digits;
      case 3:
        return digits + u" " + s;
      default:
        return s + digits;
    }
  }
  // Form 1 gives "-$1.00", form 12 "$ -1.00", and 0 or an unlisted number "($1.00)".
  switch (fs.NegCurrFormat) {
    case 1:
      return u"-" + s + digits;
    case 2:
      return s + u"-" + digits;
    case 3:
      return s + digits + u"-";
    case 4:
      return u"(" + digits + s + u")";
    case 5:
      return u"-" + digits + s;
    case 6:
      return digits + u"-" + s;
    case 7:
      return digits + s + u"-";
    case 8:
      return u"-" + digits + u" " + s;
    case 9:
      return u"-" + s + u" " + digits;
    case 10:
      return digits + u" " + s + u"-";
    case 11:
      return s + u" " + digits + u"-";
    case 12:
      return s + u" -" + digits;
    case 13:
      return digits + u"- " + s;
    case 14:
      return u"(" + s + u" " + digits + u")";
    case 15:
      return u"(" + digits + u" " + s + u")";
    default:
      return u"(" + s + digits + u")";
  }
}

}  // namespace

TFormulaValue TDollarToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                     TCalcState& state, TCalcStack stack) {
  std::int32_t decimals = 2;
  TFormulaValue error;
  if (ArgCount >= 2 && !PopDecimals(list, context, state, stack, decimals, error)) {
    TextSkip(list, 1);
    return error;
  }
  double number = 0;
  if (!PopNumber(list, context, state, stack, number, error)) return error;
  const double rounded = UpRound(number, decimals);
  // A copy, because the negative form may be changed below and the shared settings must not be.
  rtl::TFormatSettings fs = rtl::FormatSettings();
  // The 97-2003 grid shows negative amounts as "$ -1".
  if (TTbnConsts::GridVersion() == TExcelVersion::Grid97_2003) fs.NegCurrFormat = 12;
  // The sign is taken from the rounded amount, so a small negative that rounds to zero is shown
  // without a minus.
  return CurrencyText(FormatDigits(std::fabs(rounded), decimals, true, fs), rounded < 0, fs);
}

TFormulaValue TFixedToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                    TCalcState& state, TCalcStack stack) {
  // The third argument is popped first, then the decimals, then the number; a failure flushes two
  // arguments or one accordingly.
  bool noCommas = false;
  TFormulaValue error;
  if (ArgCount >= 3) {
    TFormulaValueArray array;
    error = GetBoolArgument(list, context, state, stack, noCommas, array);
    if (!error.HasValue() && array) {
      const TSingleFormulaValue first = GetItem(array, 0, 0).ToSingleValue();
      // An error element is reported as itself, anything else that is no boolean as #VALUE!.
      if (!ExtToBool(first, noCommas)) error = first.IsError() ? TFormulaValue(first) : kTextValue;
    }
    if (error.HasValue()) {
      TextSkip(list, 2);
      return error;
    }
  }
  std::int32_t decimals = 2;
  if (ArgCount >= 2 && !PopDecimals(list, context, state, stack, decimals, error)) {
    TextSkip(list, 1);
    return error;
  }
  double number = 0;
  if (!PopNumber(list, context, state, stack, number, error)) return error;
  const double rounded = UpRound(number, decimals);
  const rtl::TFormatSettings& fs = rtl::FormatSettings();
  // The flag says "no commas", so it is inverted for the grouping. The minus is put in front
  // afterwards, since FormatDigits expects a number that is not negative.
  const std::u16string digits = FormatDigits(std::fabs(rounded), decimals, !noCommas, fs);
  return rounded < 0 ? u"-" + digits : digits;
}

TFormulaValue THyperlinkToken::Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate*,
                                        TCalcState& state, TCalcStack stack) {
  TFormulaValue friendly;
  // Both arguments are evaluated before either is tested for an error, so the list ends past both
  // without a flush.
  if (ArgCount >= 2) friendly = FirstOf(list.EvaluateToken(context, state, stack));
  const TFormulaValue link = FirstOf(list.EvaluateToken(context, state, stack));
  // An error in the display text wins over one in the link.
  if (friendly.IsError()) return friendly;
  if (link.IsError()) return link;
  // A second argument that is present but left blank, as in HYPERLINK("a",), falls back to the
  // link.
  if (ArgCount >= 2 && !friendly.IsMissingArg()) return friendly;
  return link;
}

}  // namespace tabulon
