#pragma once
// Investment securities known by identifier or by name, and the process-wide security registry.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TSecurity {
 public:
  std::u16string ID;
  std::u16string TypeID;
  std::u16string Name;
  std::u16string Ticker;
};

// Keys with owned securities in the order added; keys compare without regard to case. An index by
// upper-cased key finds the first matching entry, as a front-to-back search would.
class TSecurityList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  int IndexOf(std::u16string_view key) const;
  TSecurity* Find(std::u16string_view key) const;
  const std::u16string& Key(int i) const { return FItems[static_cast<std::size_t>(i)].first; }
  TSecurity* Security(int i) const { return FItems[static_cast<std::size_t>(i)].second.get(); }
  // Appends an entry; returns the security.
  TSecurity* Add(std::u16string_view key, std::unique_ptr<TSecurity> security);

 private:
  std::vector<std::pair<std::u16string, std::unique_ptr<TSecurity>>> FItems;
  std::unordered_map<std::u16string, int> FIndex;
};

// The registry, created on first call.
TSecurityList& Securities();
// Whether Securities() has been called since start (or since FreeSecurities).
bool SecuritiesExist();
// Program shutdown: frees the registry and its securities.
void FreeSecurities();

// Security-list form: key = upper-cased TypeID ("INTERNAL" when empty) + ":" + ID; a new entry keeps
// ID and TypeID; sets Name and Ticker (empty values included).
void RegisterSecurityLookup(std::u16string_view ID, std::u16string_view TypeID, std::u16string_view Name,
                            std::u16string_view Ticker);
// Name form: key = the name upper-cased and trimmed; a new entry gets its 1-based position as ID.
void RegisterSecurityLookup(std::u16string_view Name, std::u16string_view Ticker,
                            std::u16string_view SecurityType);
