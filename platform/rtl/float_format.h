#pragma once
// Number text: pattern formatting, the general float text and parsing, all by TFormatSettings.
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace rtl {

// Pattern formatting: up to three sections "positive;negative;zero"; "0" digit, "#" optional
// digit, "." decimal point, "," anywhere before the point turns on thousands separators,
// "E+"/"E-" exponent, text in '...' or "..." literal. A negative value formatted by the negative
// section prints its absolute value; the section supplies its own minus sign.
std::u16string FormatFloat(std::u16string_view pattern, double value,
                           const TFormatSettings& fs = FormatSettings());

// General text: at most 15 significant digits, no trailing zeros, scientific notation when
// the decimal exponent is below -4 or at least 15 ("0.0001", "1E-5", "1E15", "1.5E-7");
// "NAN", "INF", "-INF".
std::u16string FloatToStr(double value, const TFormatSettings& fs = FormatSettings());

// Parses decimal text with the settings' decimal separator, optional sign and exponent,
// surrounding blanks allowed; no thousands separators. False for anything else.
bool TryStrToFloat(std::u16string_view s, double& out, const TFormatSettings& fs = FormatSettings());
double StrToFloat(std::u16string_view s, const TFormatSettings& fs = FormatSettings());  // EConvertError
double StrToFloatDef(std::u16string_view s, double def, const TFormatSettings& fs = FormatSettings());

}  // namespace rtl
