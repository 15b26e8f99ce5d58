#include "engine/core/wildcard_match.h"

#include <string>
#include <vector>

#include "engine/core/tbn_strings.h"

namespace tabulon {

namespace {

// A pattern between unescaped stars: literal text where each '?' is one character of any kind.
struct Segment {
  std::u16string chars;
  std::vector<bool> anyOne;  // per character: a '?' rather than a literal
};

std::vector<Segment> SplitAtStars(std::u16string_view pattern, bool escapes) {
  std::vector<Segment> segments(1);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char16_t c = pattern[i];
    bool literal = false;
    if (c == u'~') {
      const bool hasNext = i + 1 < pattern.size();
      if (escapes) {
        if (!hasNext) break;  // a final escape mark stands for nothing
        c = pattern[++i];
        literal = true;
      } else if (hasNext && (pattern[i + 1] == u'*' || pattern[i + 1] == u'?')) {
        c = pattern[++i];
        literal = true;
      }
    }
    if (c == u'*' && !literal) {
      segments.emplace_back();
      continue;
    }
    segments.back().chars += c;
    segments.back().anyOne.push_back(c == u'?' && !literal);
  }
  return segments;
}

// The segment matches the text at position at: literal runs compared under the kind.
bool SegmentAt(const Segment& seg, std::u16string_view text, std::size_t at, std::int32_t kind) {
  if (at > text.size() || text.size() - at < seg.chars.size()) return false;
  std::size_t i = 0;
  while (i < seg.chars.size()) {
    if (seg.anyOne[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < seg.chars.size() && !seg.anyOne[j]) ++j;
    if (!String_Equals(text.substr(at + i, j - i), std::u16string_view(seg.chars).substr(i, j - i), kind))
      return false;
    i = j;
  }
  return true;
}

// Walks the segments from start. anchored: the first segment must match at start; whole: the
// match must reach the end of the text. found gets where the match begins.
bool Run(std::u16string_view pattern, std::u16string_view text, std::size_t start, bool anchored, bool whole,
         std::int32_t kind, bool escapes, std::int64_t& found) {
  const std::vector<Segment> segments = SplitAtStars(pattern, escapes);
  std::size_t p = start;
  bool starPassed = false;
  found = -1;
  auto matchSegment = [&](const Segment& seg, bool toEnd) {
    const std::size_t n = seg.chars.size();
    std::int64_t at = -1;
    if (anchored) {
      if ((!toEnd || text.size() - p == n) && SegmentAt(seg, text, p, kind))
        at = static_cast<std::int64_t>(p);
    } else if (toEnd) {
      if (text.size() >= n && text.size() - n >= p && SegmentAt(seg, text, text.size() - n, kind))
        at = static_cast<std::int64_t>(text.size() - n);
    } else {
      for (std::size_t q = p; q + n <= text.size(); ++q)
        if (SegmentAt(seg, text, q, kind)) {
          at = static_cast<std::int64_t>(q);
          break;
        }
    }
    if (at < 0) return false;
    if (found < 0) found = starPassed ? 0 : at;
    p = static_cast<std::size_t>(at) + n;
    return true;
  };
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if (!segments[i].chars.empty() && !matchSegment(segments[i], false)) return false;
    anchored = false;
    starPassed = true;
  }
  const Segment& last = segments.back();
  if (!last.chars.empty()) return matchSegment(last, whole);
  if (found < 0 && (starPassed || pattern.empty())) found = 0;
  return !(whole && anchored && p < text.size());
}

}  // namespace

bool TWildcardMatch::Matches(std::u16string_view pattern, std::u16string_view text, std::int32_t comparison,
                             bool escapes) {
  // Criteria are mostly plain texts, matched against every cell of a range: skip splitting them.
  if (pattern.find_first_of(u"*?~") == std::u16string_view::npos)
    return text.size() == pattern.size() && String_Equals(text, pattern, comparison);
  std::int64_t found;
  return Run(pattern, text, 0, true, true, comparison, escapes, found);
}

std::int32_t TWildcardMatch::IndexOf(std::u16string_view pattern, std::u16string_view text,
                                     std::int32_t start, std::int32_t comparison) {
  if (start < 0 || static_cast<std::size_t>(start) > text.size()) return -1;
  std::int64_t found;
  if (!Run(pattern, text, static_cast<std::size_t>(start), false, false, comparison, true, found)) return -1;
  return static_cast<std::int32_t>(found);
}

}  // namespace tabulon
