/*
 * Keeps the securities met while reading statements in one process-wide registry, created on first
 * use. Both registration forms build a key, look it up and either update the entry found or add a
 * new one, so registering a security again changes it in place. Pointers to securities stay valid
 * while entries are added, because each is a separate heap object, but not after FreeSecurities.
 */
#include "app/statement/security.h"

#include "app/statement/text_case.h"
#include "platform/rtl/ustring.h"

namespace {
std::unique_ptr<TSecurityList>& SecurityRegistry() {
  static std::unique_ptr<TSecurityList> list;
  return list;
}
}  // namespace

int TSecurityList::IndexOf(std::u16string_view key) const {
  const auto it = FIndex.find(stmt::UpperCaseText(key));
  return it == FIndex.end() ? -1 : it->second;
}

// The pointer is borrowed, as the list keeps ownership; an unknown key gives null.
TSecurity* TSecurityList::Find(std::u16string_view key) const {
  const int i = IndexOf(key);
  return i < 0 ? nullptr : Security(i);
}

TSecurity* TSecurityList::Add(std::u16string_view key, std::unique_ptr<TSecurity> security) {
  FItems.emplace_back(std::u16string(key), std::move(security));
  // The first entry of a key wins look-ups, so a later duplicate does not replace it in the index.
  FIndex.emplace(stmt::UpperCaseText(key), static_cast<int>(FItems.size() - 1));
  return FItems.back().second.get();
}

TSecurityList& Securities() {
  auto& r = SecurityRegistry();
  if (!r) r = std::make_unique<TSecurityList>();
  return *r;
}

bool SecuritiesExist() { return SecurityRegistry() != nullptr; }

// The next call of Securities starts again with an empty registry.
void FreeSecurities() { SecurityRegistry().reset(); }

void RegisterSecurityLookup(std::u16string_view ID, std::u16string_view TypeID, std::u16string_view Name,
                            std::u16string_view Ticker) {
  const std::u16string type = TypeID.empty() ? std::u16string(u"INTERNAL") : std::u16string(TypeID);
  // Type "cusip" with ID "12ab" gives the key "CUSIP:12ab". Look-ups upper-case the whole key, so
  // the ID matches without regard to case too.
  const std::u16string key = stmt::UpperCaseText(type) + u":" + std::u16string(ID);
  TSecurityList& list = Securities();
  TSecurity* s = list.Find(key);
  if (!s) {
    auto fresh = std::make_unique<TSecurity>();
    // Keeping the identifier lets a written security list be matched again when it is read back.
    fresh->ID = ID;
    // Stored in the case it was given; only the key is upper-cased.
    fresh->TypeID = type;
    s = list.Add(key, std::move(fresh));
  }
  s->Name = Name;
  s->Ticker = Ticker;
}

void RegisterSecurityLookup(std::u16string_view Name, std::u16string_view Ticker,
                            std::u16string_view SecurityType) {
  const std::u16string key = rtl::Trim(stmt::UpperCaseText(Name));
  TSecurityList& list = Securities();
  TSecurity* s = list.Find(key);
  if (!s) {
    auto fresh = std::make_unique<TSecurity>();
    // Taken before the entry is added: with four entries present the new one gets "5".
    fresh->ID = rtl::IntToStr(list.Count() + 1);
    fresh->TypeID = u"INTERNAL";
    s = list.Add(key, std::move(fresh));
  }
  s->Name = Name;
  // An empty ticker leaves a known one in place here, whereas the identifier form overwrites it.
  if (!Ticker.empty()) s->Ticker = Ticker;
  s->TypeID = SecurityType;
}
