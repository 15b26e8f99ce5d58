#pragma once
// Formatted text: a plain text and runs, each giving the font from one character on. Characters
// before the first run take the font of whatever holds the text. Runs are carried as given
// (unsorted, duplicated or past the end of the text); only the binary run array tidies them.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/tbn_font.h"

namespace tabulon {

class TExcelFile;
template <typename T>
class TFList;

struct TRTFRun {
  // 0-based, in UTF-16 code units of the text.
  std::int32_t FirstChar = 0;
  TTbnFont Font;

  static TRTFRun Create() { return {}; }
  static TRTFRun Create(std::int32_t firstChar, const TTbnFont& font) { return {firstChar, font}; }
  friend bool operator==(const TRTFRun&, const TRTFRun&) = default;

  // The binary format's run array: per run the first character and the font index the
  // workbook's AddFont gives, both 16-bit little-endian. Sorted by first character, one run per
  // first character.
  static std::vector<std::uint8_t> ToRawByteArray(TExcelFile& workbook, std::span<const TRTFRun> runs);
};

using TRTFRunArray = std::vector<TRTFRun>;
// Run arrays are shared between rich strings and never changed once held.
using TSharedRTFRuns = std::shared_ptr<const TRTFRunArray>;

// Runs from the binary run array, as stored; a trailing part of a run is ignored.
TRTFRunArray TRTFRun_ToRTFRunArray(TExcelFile& workbook, std::span<const std::uint8_t> bytes);

class TRichString {
 public:
  TRichString() = default;
  TRichString(std::u16string text) : value_(std::move(text)) {}
  TRichString(const char16_t* text) : value_(text) {}
  // An independent copy of the runs.
  TRichString(std::u16string text, std::span<const TRTFRun> runs);
  TRichString(std::u16string text, const TFList<TRTFRun>* runs);
  // The part of source that text was cut from, beginning at start: the runs move with it.
  TRichString(std::u16string text, const TRichString& source, std::int32_t start);
  // Runs read from the binary run array.
  TRichString(std::u16string text, std::span<const std::uint8_t> runBytes, TExcelFile& workbook);

  // Holds the array itself.
  static TRichString CreateWithoutCopy(std::u16string text, TSharedRTFRuns runs);

  const std::u16string& Value() const { return value_; }
  const std::u16string& ToString() const { return value_; }
  std::int32_t Get_Length() const { return static_cast<std::int32_t>(value_.size()); }
  std::int32_t Get_RTFRunCount() const { return runs_ ? static_cast<std::int32_t>(runs_->size()) : 0; }
  // Range-checked (rtl::ERangeError).
  TRTFRun RTFRun(std::int32_t index) const;
  // Shared; may be null when there are no runs.
  const TSharedRTFRuns& GetRuns() const { return runs_; }
  std::span<const TRTFRun> Runs() const {
    return runs_ ? std::span<const TRTFRun>(*runs_) : std::span<const TRTFRun>();
  }
  // Empty text with runs is not empty.
  bool IsEmpty() const { return value_.empty() && Get_RTFRunCount() == 0; }
  TRichString Clone() const { return TRichString(value_, Runs()); }

  void Clear() {
    value_.clear();
    runs_.reset();
  }
  TRichString Replace(std::u16string_view oldText, std::u16string_view newText,
                      bool ignoreCase = false) const;

  // Same text, same runs in the same order.
  friend bool operator==(const TRichString& a, const TRichString& b);
  friend TRichString operator+(const TRichString& a, const TRichString& b);

 private:
  std::u16string value_;
  TSharedRTFRuns runs_;
};

}  // namespace tabulon
