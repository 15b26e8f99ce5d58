#pragma once
// The composite formatter: "{n}" and "{n:format}" placeholders filled from an argument list.
// It is the engine's general string-format operation, not only the one for messages.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace tabulon {

// One message argument. Text arguments refer to the caller's text, which outlives the call.
// An object or class argument is passed as its class name, a text: C++ objects carry no name.
class TFormatArg {
 public:
  enum class Kind : std::uint8_t {
    Integer,
    Boolean,
    Char,
    AnsiChar,
    Float,
    Text,
    Int64,
    Nothing,
    Currency,
    Variant
  };
  // What a variant argument holds; it prints as the variant's own text.
  enum class VarType : std::uint8_t { Empty, Boolean, Integer, Float, Text };

  TFormatArg(bool v) : kind_(Kind::Boolean), int_(v ? 1 : 0) {}
  TFormatArg(char16_t v) : kind_(Kind::Char), int_(v) {}
  TFormatArg(char v) : kind_(Kind::AnsiChar), int_(static_cast<unsigned char>(v)) {}
  // Integers of up to 32 bits, signed or not, are Integer (they take "X"/"x" formats, an unsigned
  // value printing its own bits); wider ones are Int64 (always decimal).
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                             !std::is_same_v<T, char> && !std::is_same_v<T, char16_t>,
                                         int> = 0>
  TFormatArg(T v) : kind_(sizeof(T) <= 4 ? Kind::Integer : Kind::Int64), int_(static_cast<std::int64_t>(v)) {}
  TFormatArg(double v) : kind_(Kind::Float), float_(v) {}
  TFormatArg(float v) : kind_(Kind::Float), float_(v) {}
  TFormatArg(std::u16string_view v) : kind_(Kind::Text), text_(v) {}
  TFormatArg(const std::u16string& v) : kind_(Kind::Text), text_(v) {}
  TFormatArg(const char16_t* v) : kind_(Kind::Text), text_(v) {}
  // Pointers and other kinds that print nothing.
  TFormatArg(const void*) : kind_(Kind::Nothing) {}

  // A currency amount in ten-thousandths (12.5 is 125000); prints with up to four decimals.
  static TFormatArg Currency(std::int64_t tenThousandths) {
    TFormatArg a(static_cast<const void*>(nullptr));
    a.kind_ = Kind::Currency;
    a.int_ = tenThousandths;
    return a;
  }
  // Variants: empty (prints nothing), Boolean ("True"/"False"), integer, floating-point (the
  // general number text) or text.
  static TFormatArg Variant() { return MakeVariant(VarType::Empty); }
  template <typename T>
  static TFormatArg Variant(T v) {
    if constexpr (std::is_same_v<T, bool>) {
      TFormatArg a = MakeVariant(VarType::Boolean);
      a.int_ = v ? 1 : 0;
      return a;
    } else if constexpr (std::is_integral_v<T>) {
      TFormatArg a = MakeVariant(VarType::Integer);
      a.int_ = static_cast<std::int64_t>(v);
      return a;
    } else if constexpr (std::is_floating_point_v<T>) {
      TFormatArg a = MakeVariant(VarType::Float);
      a.float_ = v;
      return a;
    } else {
      TFormatArg a = MakeVariant(VarType::Text);
      a.text_ = std::u16string_view(v);
      return a;
    }
  }

  Kind GetKind() const { return kind_; }
  VarType GetVarType() const { return varType_; }
  std::int64_t AsInteger() const { return int_; }
  double AsFloat() const { return float_; }
  std::u16string_view AsText() const { return text_; }

 private:
  static TFormatArg MakeVariant(VarType t) {
    TFormatArg a(static_cast<const void*>(nullptr));
    a.kind_ = Kind::Variant;
    a.varType_ = t;
    return a;
  }

  Kind kind_;
  VarType varType_ = VarType::Empty;
  std::int64_t int_ = 0;
  double float_ = 0;
  std::u16string_view text_;
};

using TFormatArgs = std::span<const TFormatArg>;

// The current culture's separators apply to floating-point arguments.
std::u16string StringFormat(std::u16string_view fmt, TFormatArgs args);
std::u16string StringFormat(std::u16string_view fmt, std::initializer_list<TFormatArg> args);
// The same with the invariant culture.
std::u16string StringFormatInvariant(std::u16string_view fmt, TFormatArgs args);
std::u16string StringFormatInvariant(std::u16string_view fmt, std::initializer_list<TFormatArg> args);

std::u16string InternalStringFormat(bool invariant, std::u16string_view fmt, TFormatArgs args);
// Expands the placeholder whose "{" is at pos; leaves pos at its "}" or, when the placeholder
// cannot be expanded, at the "{" (which is then dropped).
void ReplaceParameter(std::u16string_view fmt, std::size_t& pos, TFormatArgs args, std::u16string& result,
                      bool invariant);
// "X<w>"/"x<w>": hexadecimal with at least w digits; anything else: decimal.
std::u16string FormatInt(std::u16string_view format, std::int32_t value);
std::u16string FormatFloatCulture(std::u16string_view format, bool invariant, double value);
// A currency amount given in ten-thousandths: plain decimal text without trailing zeros.
std::u16string FormatCurrency(std::int64_t tenThousandths, bool invariant);
// "TRUE" / "FALSE" as the formula language spells them.
std::u16string TbnboolToStr(bool value);

}  // namespace tabulon
