#include "app/statement/match_helper.h"

#include <array>
#include <deque>

#include "app/statement/text_case.h"

namespace {

// The text as keywords are compared with it: without the punctuation below and blanks, upper-cased;
// "Payment s" (a payment's) stays one word as "PAYMENT_S". One pass over the text.
void CleanText(std::u16string_view s, std::u16string& out) {
  static constexpr std::u16string_view kRemoved = u"():/$\u20AC\u00A3\u00A5\u00C2\u2122\u00AE*&\\|.=#";
  static constexpr std::u16string_view kPaymentS = u"PAYMENT S";
  static const auto kRemovedAscii = [] {
    std::array<bool, 128> t{};
    for (char16_t c : kRemoved)
      if (c < 128) t[c] = true;
    return t;
  }();
  // Kept between calls: matching runs several times for every transaction read.
  thread_local std::u16string kept;
  kept.clear();
  for (char16_t c : s) {
    const bool removed = c < 128 ? kRemovedAscii[c] : kRemoved.find(c) != std::u16string_view::npos;
    if (!removed) kept.push_back(c);
  }
  out.clear();
  for (std::size_t i = 0; i < kept.size();) {
    if (kept.size() - i >= kPaymentS.size()) {
      std::size_t k = 0;
      while (k < kPaymentS.size() && stmt::UpperChar(kept[i + k]) == kPaymentS[k]) ++k;
      if (k == kPaymentS.size()) {
        out += u"PAYMENT_S";
        i += k;
        continue;
      }
    }
    if (kept[i] != u' ') out.push_back(stmt::UpperChar(kept[i]));
    ++i;
  }
}

// Keyword lists are a handful of fixed texts asked for per transaction; preparing each once keeps
// reading linear in the statement rather than in statement x keywords.
const std::vector<std::u16string>& PreparedKeys(std::u16string_view MatchesAsString) {
  struct Entry {
    std::u16string list;
    std::vector<std::u16string> keys;
  };
  static std::deque<Entry> cache;  // entries stay where they are while the cache grows
  for (const Entry& e : cache)
    if (e.list == MatchesAsString) return e.keys;
  if (cache.size() >= 64) cache.clear();  // only fixed lists are expected; never grow without bound
  std::u16string keys;
  for (char16_t c : stmt::UpperCaseText(MatchesAsString))
    if (c != u' ' && c != u'.') keys.push_back(c);
  cache.push_back({std::u16string(MatchesAsString), TMatchHelper::SplitCommaList(keys)});
  return cache.back().keys;
}

bool ContainsIgnoreCase(const std::vector<std::u16string>& list, std::u16string_view v) {
  for (const auto& item : list)
    if (stmt::SameTextUnicode(item, v)) return true;
  return false;
}

}  // namespace

std::vector<std::u16string> TMatchHelper::SplitCommaList(std::u16string_view s) {
  std::vector<std::u16string> items;
  if (s.empty()) return items;
  std::size_t i = 0;
  while (true) {
    std::u16string item;
    if (i < s.size() && s[i] == u'"') {
      ++i;
      while (i < s.size()) {
        if (s[i] == u'"') {
          if (i + 1 < s.size() && s[i + 1] == u'"') {
            item.push_back(u'"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item.push_back(s[i++]);
      }
      // Text between a closing quote and the next comma belongs to the item.
      while (i < s.size() && s[i] != u',') item.push_back(s[i++]);
    } else {
      while (i < s.size() && s[i] != u',') item.push_back(s[i++]);
    }
    items.push_back(std::move(item));
    if (i >= s.size()) break;
    ++i;  // the comma
    if (i >= s.size()) break;
  }
  return items;
}

bool TMatchHelper::Match(std::u16string_view s, std::u16string_view MatchesAsString, bool HasToBeExact,
                         bool HastoStartWith, std::u16string_view ExtraValue) {
  thread_local std::u16string text;
  CleanText(s, text);

  const std::vector<std::u16string>& list = PreparedKeys(MatchesAsString);
  const auto matches = [&](const std::u16string& key) {
    if (HasToBeExact) return key == text;
    if (key.empty()) return false;
    if (HastoStartWith) return text.compare(0, key.size(), key) == 0;
    return text.find(key) != std::u16string::npos;
  };
  for (const auto& key : list)
    if (matches(key)) return true;
  if (ExtraValue.empty()) return false;
  const std::u16string extra = stmt::UpperCaseText(ExtraValue);
  return !ContainsIgnoreCase(list, extra) && matches(extra);
}

int TMatchHelper::MatchList(const std::vector<std::u16string>& list, std::u16string_view MatchesAsString,
                            bool HasToBeExact, bool HastoStartWith, std::u16string_view ExtraValue,
                            std::vector<std::u16string>* ExcludeList, std::u16string_view NegativeMatch,
                            bool NegativeMatchStart, bool dry) {
  int result = -1;
  std::u16string best;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::u16string item = stmt::UpperCaseText(list[i]);
    if (ExcludeList && ContainsIgnoreCase(*ExcludeList, item)) continue;
    if (!NegativeMatch.empty() && Match(item, NegativeMatch, false, NegativeMatchStart, u"")) continue;
    if ((result < 0 || item.size() > best.size()) &&
        Match(item, MatchesAsString, HasToBeExact, HastoStartWith, ExtraValue)) {
      result = static_cast<int>(i);
      best = item;
    }
  }
  if (result >= 0 && ExcludeList && !best.empty() && !dry) ExcludeList->push_back(best);
  return result;
}
