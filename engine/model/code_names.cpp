/*
 * Gives sheets without a code name one built from their sheet name, and gathers the names already
 * taken, uppercased, before filling the first gap so that no sheet gets a name a later one holds.
 */
#include "engine/model/code_names.h"

#include <set>

#include "engine/core/tbn_strings.h"

namespace tabulon {

namespace {

// Adds one to a run of decimal digits without leading zeros.
void Increment(std::u16string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != u'9') {
      ++digits[i];
      return;
    }
    digits[i] = u'0';
  }
  // Only a run of nines gets here: "99" has turned into "00" and becomes "100".
  digits.insert(digits.begin(), u'1');
}

}  // namespace

void FixCodeNames(const std::u16string& workbookCodeName, const std::vector<std::u16string>& sheetNames,
                  std::vector<std::u16string>& codeNames) {
  std::set<std::u16string> used;
  if (!workbookCodeName.empty()) used.insert(String_ToUpperInvariant(workbookCodeName));
  for (const std::u16string& c : codeNames)
    if (!c.empty()) used.insert(String_ToUpperInvariant(c));
  for (std::size_t i = 0; i < sheetNames.size() && i < codeNames.size(); ++i) {
    if (!codeNames[i].empty()) continue;
    const std::u16string& name = sheetNames[i];
    std::size_t split = name.size();
    while (split > 0 && name[split - 1] >= u'0' && name[split - 1] <= u'9') --split;
    const std::u16string base = name.substr(0, split);
    const std::u16string upperBase = String_ToUpperInvariant(base);
    std::u16string digits = name.substr(split);
    // n as decimal text: the value of the digits, 0 when there are none.
    std::u16string n = digits;
    // Only the count loses its leading zeros: a free "Sheet007" is kept as it is, a taken one goes
    // on to "Sheet8", and a taken "Data" to "Data1".
    n.erase(0, std::min(n.find_first_not_of(u'0'), n.size()));
    if (n.empty()) n.push_back(u'0');
    while (used.count(upperBase + digits) != 0) {
      Increment(n);
      digits = n;
    }
    codeNames[i] = base + digits;
    used.insert(upperBase + digits);
  }
}

}  // namespace tabulon
