#pragma once
// The engine's four message tables. Codes are numbered from 0 without gaps; callers name a code
// by its number (TbnErr{148}) and the texts live in messages.cpp.
#include <cstdint>
#include <string_view>

namespace tabulon {

// Core errors, raised as ETabulonCoreException.
enum class TbnErr : std::int32_t {};
inline constexpr std::int32_t kTbnErrCount = 202;

// Texts that are not errors: 0 "Custom", 1 "Series", 2 "AM", 3 "PM".
enum class TbnMessage : std::int32_t { Custom = 0, Series = 1, AM = 2, PM = 3 };
inline constexpr std::int32_t kTbnMessageCount = 4;

// Results of validating a conditional format; 0 means no error.
enum class CondFmtError : std::int32_t { None = 0 };
inline constexpr std::int32_t kCondFmtErrorCount = 14;

// File-adapter errors, raised as ETabulonXlsAdapterException.
enum class XlsErr : std::int32_t {};
inline constexpr std::int32_t kXlsErrCount = 103;

// The unformatted text of a code. Codes are always members of their table; an index outside it
// is a programming error and raises rtl::ERangeError rather than reading past the table.
std::u16string_view MessageText(TbnErr code);
std::u16string_view MessageText(TbnMessage code);
std::u16string_view MessageText(CondFmtError code);
std::u16string_view MessageText(XlsErr code);

}  // namespace tabulon
