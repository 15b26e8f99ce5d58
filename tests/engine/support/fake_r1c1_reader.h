#pragma once
// An R1C1 reference reader for tests and fuzzing, standing in for the formula text parser's.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/core/cell_address.h"

namespace tabulon::testing {

// Reads "R", "R5", "R[-2]" and the same with "C", as the formula text parser does; numbers that do
// not fit 32 bits are refused.
class TFakeR1C1Reader : public IR1C1ReferenceReader {
 public:
  bool ReadR1C1Reference(std::u16string_view text, std::size_t& pos, TR1C1RefPart& row,
                         TR1C1RefPart& col) override {
    return ReadPart(text, pos, u'R', row) && ReadPart(text, pos, u'C', col) && (row.Present || col.Present);
  }

 private:
  static bool ReadNumber(std::u16string_view text, std::size_t& pos, std::int64_t& value) {
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
      value = value * 10 + (text[pos] - u'0');
      if (value > std::numeric_limits<std::int32_t>::max()) return false;
      ++pos;
    }
    return pos > start;
  }
  static bool ReadPart(std::u16string_view text, std::size_t& pos, char16_t letter, TR1C1RefPart& part) {
    part = TR1C1RefPart{};
    if (pos >= text.size() || (text[pos] != letter && text[pos] != letter + 32)) return true;
    ++pos;
    part.Present = true;
    std::int64_t value = 0;
    if (pos < text.size() && text[pos] == u'[') {
      ++pos;
      const bool negative = pos < text.size() && text[pos] == u'-';
      if (negative) ++pos;
      if (!ReadNumber(text, pos, value) || pos >= text.size() || text[pos] != u']') return false;
      ++pos;
      part.Value = static_cast<std::int32_t>(negative ? -value : value);
      return true;
    }
    if (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
      if (!ReadNumber(text, pos, value)) return false;
      part.Absolute = true;
      part.Value = static_cast<std::int32_t>(value);
    }
    return true;
  }
};

}  // namespace tabulon::testing
