#pragma once
// Money text from statement files (currency marks, either thousands separator, decimal comma,
// debit/credit marks, trailing minus, parentheses) reduced to a number. Never raises.
#include <cstdint>
#include <string>
#include <string_view>

// True and the number when s is an amount; false and 0 otherwise. Without Strict, stray leading and
// trailing characters are dropped.
bool TryConvertAmount(std::u16string_view s, double& Value, bool Strict);
// The number, or 0 when s is not an amount.
double ConvertAmount(std::u16string_view s);
// "0.00;-0.00" for 2 decimals (at most 13).
std::u16string PrepareAmountFormat(std::uint8_t Decimals);
