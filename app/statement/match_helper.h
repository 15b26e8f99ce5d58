#pragma once
// Keyword matching for payees, memos and date words: ignores case, blanks and common punctuation.
#include <string>
#include <string_view>
#include <vector>

class TMatchHelper {
 public:
  // MatchesAsString is a comma list whose items may stand in double quotes.
  static bool Match(std::u16string_view s, std::u16string_view MatchesAsString, bool HasToBeExact,
                    bool HastoStartWith, std::u16string_view ExtraValue);

  // Index of the longest item of list that matches (the first among equally long ones), or -1.
  // ExcludeList may be null; unless dry, the chosen item is appended to it.
  static int MatchList(const std::vector<std::u16string>& list, std::u16string_view MatchesAsString,
                       bool HasToBeExact, bool HastoStartWith, std::u16string_view ExtraValue,
                       std::vector<std::u16string>* ExcludeList, std::u16string_view NegativeMatch,
                       bool NegativeMatchStart, bool dry);

  // The comma-list reading used for keyword lists: "," separates, double quotes enclose an item
  // (a doubled quote inside stands for one); an empty text gives no items.
  static std::vector<std::u16string> SplitCommaList(std::u16string_view s);
};
