/*
 * Builds, cuts, searches and joins texts whose formatting is a list of runs, each naming the font
 * that holds from its first character until the next run. The run list is constant and shared
 * between strings, so an operation that changes runs builds a new list. In the byte form a run
 * takes four bytes and names its font by a workbook index, which is why both conversions need the
 * workbook.
 */
#include "engine/core/rich_string.h"

#include <algorithm>

#include "engine/core/core_errors.h"
#include "engine/core/excel_file.h"
#include "engine/core/lists.h"
#include "engine/core/tbn_strings.h"

namespace tabulon {
namespace {

// A text without runs holds null rather than an empty list.
TSharedRTFRuns Share(TRTFRunArray runs) {
  if (runs.empty()) return nullptr;
  return std::make_shared<const TRTFRunArray>(std::move(runs));
}

// Takes the source runs from index r on while they start at or before e; those at or after a
// move by shift. A run landing on the same first character as the last one kept replaces it;
// one landing before it is dropped.
std::size_t CopyRTFRunsUpToPos(std::span<const TRTFRun> source, std::size_t r, std::int32_t a, std::int32_t e,
                               std::int32_t shift, TRTFRunArray& out) {
  while (r < source.size() && source[r].FirstChar <= e) {
    const TRTFRun& run = source[r];
    ++r;
    if (run.FirstChar < a) continue;
    TRTFRun moved{run.FirstChar + shift, run.Font};
    if (!out.empty() && out.back().FirstChar == moved.FirstChar) {
      out.back() = std::move(moved);
    } else if (out.empty() || out.back().FirstChar < moved.FirstChar) {
      out.push_back(std::move(moved));
    }
  }
  return r;
}

// Low byte first, and only the low 16 bits: 300 becomes 2C 01 in hexadecimal. A value must lie in
// 0 to 65535 to be read back unchanged.
void PutWord(std::vector<std::uint8_t>& bytes, std::int32_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> TRTFRun::ToRawByteArray(TExcelFile& workbook, std::span<const TRTFRun> runs) {
  TRTFRunArray sorted(runs.begin(), runs.end());
  // The sort must be stable: the step below keeps the last of equal runs, which is the caller's
  // last one only if their order survives.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TRTFRun& x, const TRTFRun& y) { return x.FirstChar < y.FirstChar; });
  // One run per first character: the last of equal ones stays.
  for (std::size_t i = sorted.size(); i-- > 1;) {
    // Walking from the end keeps the indices still to be visited valid after an erase.
    if (sorted[i - 1].FirstChar == sorted[i].FirstChar)
      sorted.erase(sorted.begin() + static_cast<std::ptrdiff_t>(i - 1));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(sorted.size() * 4);
  for (const TRTFRun& run : sorted) {
    PutWord(bytes, run.FirstChar);
    PutWord(bytes, workbook.AddFont(run.Font));
  }
  return bytes;
}

TRTFRunArray TRTFRun_ToRTFRunArray(TExcelFile& workbook, std::span<const std::uint8_t> bytes) {
  TRTFRunArray runs;
  // One to three bytes left over at the end are ignored, so 10 bytes give two runs.
  const std::size_t count = bytes.size() / 4;
  runs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = bytes.data() + 4 * i;
    const std::int32_t firstChar = p[0] | (p[1] << 8);
    const std::int32_t font = p[2] | (p[3] << 8);
    runs.push_back({firstChar, workbook.GetFont(font)});
  }
  return runs;
}

TRichString::TRichString(std::u16string text, std::span<const TRTFRun> runs)
    : value_(std::move(text)), runs_(Share(TRTFRunArray(runs.begin(), runs.end()))) {}

TRichString::TRichString(std::u16string text, const TFList<TRTFRun>* runs) : value_(std::move(text)) {
  if (runs != nullptr) runs_ = Share(TRTFRunArray(runs->begin(), runs->end()));
}

// Treats text as the piece of source that begins at start. With source runs at 2 and 6, start 4
// and a text of 5 characters, the run at 6 moves to 2 and the one at 2, still in force at 4, is
// restated at 0.
TRichString::TRichString(std::u16string text, const TRichString& source, std::int32_t start)
    : value_(std::move(text)) {
  const auto length = static_cast<std::int32_t>(value_.size());
  const std::span<const TRTFRun> src = source.Runs();
  const TRTFRun* inForce = nullptr;
  std::int32_t inForceChar = -1;
  std::size_t inside = 0;
  for (const TRTFRun& run : src) {
    if (run.FirstChar >= start && run.FirstChar - start < length) ++inside;
    // Looks for the greatest first character at or before start, so the source runs need not be
    // sorted for this.
    if (run.FirstChar <= start && run.FirstChar > inForceChar) {
      inForce = &run;
      inForceChar = run.FirstChar;
    }
  }
  TRTFRunArray runs;
  runs.reserve(inside + 1);
  // A run exactly at start is left to the loop below; adding it here too would give two runs at 0.
  if (inForce != nullptr && inForce->FirstChar < start) runs.push_back({0, inForce->Font});
  for (const TRTFRun& run : src) {
    if (run.FirstChar >= start && run.FirstChar - start < length)
      runs.push_back({run.FirstChar - start, run.Font});
  }
  runs_ = Share(std::move(runs));
}

TRichString::TRichString(std::u16string text, std::span<const std::uint8_t> runBytes, TExcelFile& workbook)
    : value_(std::move(text)), runs_(Share(TRTFRun_ToRTFRunArray(workbook, runBytes))) {}

TRichString TRichString::CreateWithoutCopy(std::u16string text, TSharedRTFRuns runs) {
  TRichString r(std::move(text));
  r.runs_ = std::move(runs);
  return r;
}

TRTFRun TRichString::RTFRun(std::int32_t index) const {
  // The check comes before the dereference because runs_ is null for a text without runs.
  if (index < 0 || index >= Get_RTFRunCount()) RaiseRangeError();
  return (*runs_)[static_cast<std::size_t>(index)];
}

// Works from left to right and goes on after each match, so inserted text is not searched again. A
// run at the start of a match stays and formats the new text, while runs further inside the match
// are dropped.
TRichString TRichString::Replace(std::u16string_view oldText, std::u16string_view newText,
                                 bool ignoreCase) const {
  if (value_.empty()) return {};
  // An empty search text would never advance.
  if (oldText.empty()) return *this;
  // Only the search uses the upper-case copy; the result is cut from value_ at the same positions,
  // which needs upper-casing to keep the length.
  const std::u16string haystack = ignoreCase ? String_ToUpper(value_, true) : value_;
  const std::u16string needle = ignoreCase ? String_ToUpper(oldText, true) : std::u16string(oldText);
  const std::span<const TRTFRun> src = Runs();
  const auto d = static_cast<std::int32_t>(newText.size()) - static_cast<std::int32_t>(oldText.size());
  const auto oldLength = static_cast<std::int32_t>(needle.size());
  std::u16string result;
  TRTFRunArray runs;
  std::int32_t p = 0;
  std::size_t r = 0;
  std::int32_t shift = 0;
  for (std::int32_t m = IndexOf0(haystack, needle, p, Ordinal); m >= 0;
       m = IndexOf0(haystack, needle, p, Ordinal)) {
    result.append(value_, static_cast<std::size_t>(p), static_cast<std::size_t>(m - p));
    result.append(newText);
    // Runs up to the match move by the shift of the earlier matches only, so this comes before
    // shift is updated. Removing "bc" from "abcd" with runs at 1 and 3 keeps the first at 1, then
    // moves the second to 3 - 2 = 1, where it replaces the first.
    r = CopyRTFRunsUpToPos(src, r, p, m, shift, runs);
    shift += d;
    p = m + oldLength;
  }
  const auto length = static_cast<std::int32_t>(value_.size());
  if (p < length) {
    result.append(value_, static_cast<std::size_t>(p));
    CopyRTFRunsUpToPos(src, r, p, length, shift, runs);
  }
  return TRichString(std::move(result), runs);
}

bool operator==(const TRichString& a, const TRichString& b) {
  if (a.value_ != b.value_) return false;
  const std::span<const TRTFRun> x = a.Runs();
  const std::span<const TRTFRun> y = b.Runs();
  return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

// The runs of b move by the length of a: after "Hello" a run at 2 lands on 7. If b has no run at
// 0, its opening characters take on the last font of a. An empty side is dropped together with its
// runs.
TRichString operator+(const TRichString& a, const TRichString& b) {
  if (a.value_.empty()) return b;
  if (b.value_.empty()) return a;
  TRTFRunArray runs(a.Runs().begin(), a.Runs().end());
  const std::int32_t offset = a.Get_Length();
  for (const TRTFRun& run : b.Runs()) runs.push_back({run.FirstChar + offset, run.Font});
  return TRichString::CreateWithoutCopy(a.value_ + b.value_, Share(std::move(runs)));
}

}  // namespace tabulon
