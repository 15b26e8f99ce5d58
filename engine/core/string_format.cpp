/*
 * Builds texts from a format with numbered placeholders such as {0} or {1:X4}.
 * InternalStringFormat copies plain characters and hands each opening brace to ReplaceParameter,
 * which appends the argument and moves the position to the closing brace, where the loop steps on.
 * When a placeholder cannot be read or its argument does not exist, the position stays, so the
 * opening brace is dropped and the characters after it are copied as text. The invariant flag is
 * passed down to choose the settings that numbers are written with.
 */
#include "engine/core/string_format.h"

#include "engine/core/formula_messages.h"
#include "engine/core/tabulon_format_settings.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

// Only the hexadecimal formats have an effect; any other gives plain decimal. The case of the
// letter sets the case of the digits: 255 with x4 gives 00ff, and -1 with X gives FFFFFFFF.
std::u16string FormatInt(std::u16string_view format, std::int32_t value) {
  if (!format.empty() && (format[0] == u'X' || format[0] == u'x')) {
    int width = 1;
    // A width that is missing, unreadable or below 1 counts as 1.
    if (format.size() > 1 && (!rtl::TryStrToInt(format.substr(1), width) || width < 1)) width = 1;
    // Negative values print their 32-bit two's complement, as the hexadecimal form of a code does.
    std::u16string hex = rtl::IntToHex(static_cast<std::uint32_t>(value), width);
    if (format[0] == u'x') {
      for (char16_t& c : hex)
        if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return hex;
  }
  return rtl::IntToStr(value);
}

std::u16string FormatFloatCulture(std::u16string_view format, bool invariant, double value) {
  const rtl::TFormatSettings& fs = invariant ? TTabulonFormatSettings::Invariant().Settings()
                                             : TTabulonFormatSettings::Current().Settings();
  // An empty picture means the general number text.
  if (format.empty()) return rtl::FloatToStr(value, fs);
  return rtl::FormatFloat(format, value, fs);
}

namespace {

const rtl::TFormatSettings& Culture(bool invariant) {
  return invariant ? TTabulonFormatSettings::Invariant().Settings()
                   : TTabulonFormatSettings::Current().Settings();
}

}  // namespace

// The amount is in ten-thousandths: -12500 splits into 1 and 2500, loses its trailing zeros and
// gives -1.25 where the separator is a point.
std::u16string FormatCurrency(std::int64_t tenThousandths, bool invariant) {
  // Exact in integers: a double would lose the last digits of large amounts.
  const bool negative = tenThousandths < 0;
  // Negating as unsigned also works for the lowest 64-bit value, whose positive counterpart does
  // not fit the signed type.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(tenThousandths) : static_cast<std::uint64_t>(tenThousandths);
  std::u16string text = rtl::IntToStr(static_cast<std::int64_t>(magnitude / 10000));
  std::uint64_t fraction = magnitude % 10000;
  // A whole amount gets no separator. Otherwise some digit is not 0, so the trimming stops before
  // digits is empty.
  if (fraction != 0) {
    // Four places are filled from the right to keep leading zeros: 10050 leaves 50, written as
    // 0050 and trimmed to 005, giving 1.005.
    std::u16string digits(4, u'0');
    for (int i = 3; i >= 0; --i, fraction /= 10)
      digits[static_cast<std::size_t>(i)] = static_cast<char16_t>(u'0' + fraction % 10);
    while (digits.back() == u'0') digits.pop_back();
    text += Culture(invariant).DecimalSeparator;
    text += digits;
  }
  return negative ? u"-" + text : text;
}

std::u16string TbnboolToStr(bool value) {
  return std::u16string(TFormulaMessages::TokenString(value ? 1 : 2));
}

// Every early return leaves pos and result unchanged, which is how the caller's loop goes on after
// a placeholder it cannot use. For {1:X4} with 255 as the second argument, n is 1, format is X4,
// 00FF is appended and pos ends on the closing brace.
void ReplaceParameter(std::u16string_view fmt, std::size_t& pos, TFormatArgs args, std::u16string& result,
                      bool invariant) {
  const std::size_t len = fmt.size();
  std::size_t i = pos + 1;
  std::int64_t n = 0;
  // The last character can never be a digit of a placeholder: a closing brace must follow.
  while (i + 1 < len && rtl::IsAsciiDigit(fmt[i])) {
    // Stops long digit runs before n can overflow: the largest value reached is 1009.
    if (n > 100) return;
    n = 10 * n + (fmt[i] - u'0');
    ++i;
  }
  // Without digits n is still 0, so {} takes the first argument.
  if (n < 0 || n >= static_cast<std::int64_t>(args.size())) return;
  std::u16string_view format;
  // The picture runs to the first closing brace and so cannot contain one.
  if (i < len && fmt[i] == u':') {
    ++i;
    const std::size_t start = i;
    while (i + 1 < len && fmt[i] != u'}') ++i;
    format = fmt.substr(start, i - start);
  }
  if (i >= len || fmt[i] != u'}') return;

  const TFormatArg& arg = args[static_cast<std::size_t>(n)];
  switch (arg.GetKind()) {
    case TFormatArg::Kind::Integer:
      // Decimal keeps an unsigned value's sign; hexadecimal shows its 32 bits.
      if (!format.empty() && (format[0] == u'X' || format[0] == u'x'))
        result += FormatInt(format, static_cast<std::int32_t>(static_cast<std::uint32_t>(arg.AsInteger())));
      else
        result += rtl::IntToStr(arg.AsInteger());
      break;
    case TFormatArg::Kind::Boolean:
      result += arg.AsInteger() != 0 ? u"TRUE" : u"FALSE";
      break;
    case TFormatArg::Kind::Char:
    case TFormatArg::Kind::AnsiChar:
      result += static_cast<char16_t>(arg.AsInteger());
      break;
    case TFormatArg::Kind::Float:
      result += FormatFloatCulture(format, invariant, arg.AsFloat());
      break;
    case TFormatArg::Kind::Text:
      result += arg.AsText();
      break;
    // A picture has no effect here: {0:X} still prints a 64-bit value in decimal.
    case TFormatArg::Kind::Int64:
      result += rtl::IntToStr(arg.AsInteger());
      break;
    case TFormatArg::Kind::Currency:
      result += FormatCurrency(arg.AsInteger(), invariant);
      break;
    case TFormatArg::Kind::Variant:
      switch (arg.GetVarType()) {
        case TFormatArg::VarType::Empty:
          break;
        // Written True or False, unlike the capitals of a plain Boolean argument.
        case TFormatArg::VarType::Boolean:
          result += arg.AsInteger() != 0 ? u"True" : u"False";
          break;
        case TFormatArg::VarType::Integer:
          result += rtl::IntToStr(arg.AsInteger());
          break;
        case TFormatArg::VarType::Float:
          result += rtl::FloatToStr(arg.AsFloat(), Culture(invariant));
          break;
        case TFormatArg::VarType::Text:
          result += arg.AsText();
          break;
      }
      break;
    case TFormatArg::Kind::Nothing:
      break;
  }
  // Set only after the argument is written, and to the brace itself, because the caller's loop
  // adds 1.
  pos = i;
}

std::u16string InternalStringFormat(bool invariant, std::u16string_view fmt, TFormatArgs args) {
  std::u16string result;
  result.reserve(fmt.size());
  for (std::size_t pos = 0; pos < fmt.size(); ++pos) {
    if (fmt[pos] != u'{') {
      result += fmt[pos];
      continue;
    }
    ReplaceParameter(fmt, pos, args, result, invariant);
  }
  return result;
}

std::u16string StringFormat(std::u16string_view fmt, TFormatArgs args) {
  return InternalStringFormat(false, fmt, args);
}
std::u16string StringFormat(std::u16string_view fmt, std::initializer_list<TFormatArg> args) {
  // The span refers to the list's own array, which outlives this call; the result is a separate
  // string.
  return InternalStringFormat(false, fmt, TFormatArgs(args.begin(), args.size()));
}
std::u16string StringFormatInvariant(std::u16string_view fmt, TFormatArgs args) {
  return InternalStringFormat(true, fmt, args);
}
std::u16string StringFormatInvariant(std::u16string_view fmt, std::initializer_list<TFormatArg> args) {
  return InternalStringFormat(true, fmt, TFormatArgs(args.begin(), args.size()));
}

}  // namespace tabulon
