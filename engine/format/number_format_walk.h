#pragma once
// Shared by the renderer's parts (sections walk, digit placeholders, dates and times); not part of
// the engine's interface.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace tabulon::format_detail {

// The culture settings in force: the caller's until a regional tag changes them (copied only then).
class TSettingsInForce {
 public:
  explicit TSettingsInForce(const rtl::TFormatSettings& base) : p_(&base) {}
  // Shares the other's settings; must not outlive it.
  TSettingsInForce(const TSettingsInForce& other) : p_(other.p_) {}
  TSettingsInForce& operator=(const TSettingsInForce&) = delete;
  const rtl::TFormatSettings& Get() const { return *p_; }
  rtl::TFormatSettings& Edit() {
    if (!own_) {
      own_ = std::make_unique<rtl::TFormatSettings>(*p_);
      p_ = own_.get();
    }
    return *own_;
  }

 private:
  const rtl::TFormatSettings* p_;
  std::unique_ptr<rtl::TFormatSettings> own_;
};

// The walk over one number section.
struct TSectionWalk {
  std::u16string_view S;
  // S upper-cased (ASCII letters only) for the letter tests.
  std::u16string Up;
  double Value = 0;
  bool Dates1904 = false;
  std::int32_t p = 0;
  TSettingsInForce Settings{rtl::FormatSettings()};
  std::u16string Result;
  bool NoSignificantDigits = true;
  bool TextShown = false;
  bool HasDate = false;
  bool HasTime = false;
  // The value cannot be shown as digits (#NUM!) or as a date (19 "#"): Result is final.
  bool Final = false;
  // Where an elapsed-hours tag ended (the date step there starts after an hour).
  std::int32_t ElapsedHourEnd = -1;
  // The units shown elapsed so far ("H", "M", "S"): a later plain code of one shows the count again.
  std::u16string ElapsedUnits;
  // The section shows elapsed time ([h], [m], [s]): a negative value is a signed duration.
  bool Elapsed = false;
  // Digits of a fraction of a second that the section shows (0 to 3): times round to them.
  std::int32_t SecondDigits = 0;
};

inline bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Units taken by the character at i (2 for a surrogate pair); 0 at or past the end.
inline std::int32_t CharUnits(std::u16string_view s, std::int32_t i) {
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  if (i >= n) return 0;
  return IsHighSurrogate(s[i]) && i + 1 < n && IsLowSurrogate(s[i + 1]) ? 2 : 1;
}
inline char16_t UpAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
std::u16string UpperAscii(std::u16string_view s);
bool StartsWithNoCase(std::u16string_view s, std::size_t at, std::u16string_view what);

// "[$text-lcid]" at pos: its text goes to out and a
// known locale replaces the names and patterns of settings. FALSE when there is no such tag.
bool CheckRegionalSettings(std::u16string_view s, std::int32_t& pos, std::u16string& out,
                           TSettingsInForce& settings);
// The names, AM and PM texts and date and time patterns of a culture, the rest kept. FALSE when
// the culture is unknown.
// Each culture is read from ICU once per process (an unknown one too) and kept for later tags.
bool ApplyCultureNames(const std::u16string& name, rtl::TFormatSettings& settings);
// How often a culture was read from ICU since the process started.
std::int64_t CultureNamesReads();

// The number step: the rest of the section from pos as a digit pattern. Appends to result.
void CheckNumber(std::u16string_view section, double value, const TSettingsInForce& settings,
                 std::int32_t& pos, std::u16string& result, bool denominator, bool& noSignificantDigits,
                 bool& error, int depth = 0);

// Date and time steps of the walk.
void CheckEllapsedTime(TSectionWalk& w);
void CheckDate(TSectionWalk& w);
// The digits of a fraction of a second the section shows.
std::int32_t SecondFractionDigits(std::u16string_view section);
// Whether the (upper-cased) section holds an elapsed-time tag: [h], [mm], [sss]...
bool HasElapsedTag(std::u16string_view up);

// 19 "#": a value out of reach of its section.
inline constexpr std::u16string_view kNoRoom = u"###################";

}  // namespace tabulon::format_detail
