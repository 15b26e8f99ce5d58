/*
 * Turns a text into a key number through tables sorted by hash, so that callers can branch on the
 * number. Each table is a function-local static filled on first use, and the two lookups and the
 * family list reach it through the same accessor. A text that is not a key gives 0.
 */
#include "engine/core/hashed_switches.h"

#include <algorithm>

#include "engine/core/tabulon_hash.h"

namespace tabulon {

// Keeps views, not copies, so the texts must outlive the switch; the tables below pass string
// literals.
THashedSwitch::THashedSwitch(std::initializer_list<std::pair<std::u16string_view, int32_t>> keys) {
  keys_.reserve(keys.size());
  for (const auto& [text, number] : keys) keys_.push_back(Key{SwitchHash(text), text, number});
  // Find's binary search relies on this order. Keys with equal hashes end up side by side, in no
  // set order.
  std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.hash < b.hash; });
}

int32_t THashedSwitch::Find(std::u16string_view text) const noexcept {
  const uint32_t hash = SwitchHash(text);
  // Lands on the first key whose hash is not below the wanted one. With hashes 5, 9, 9, 12 and 9
  // wanted, the loop tests indices 1 and 2 and stops at 12.
  auto it =
      std::lower_bound(keys_.begin(), keys_.end(), hash, [](const Key& k, uint32_t h) { return k.hash < h; });
  for (; it != keys_.end() && it->hash == hash; ++it) {
    if (it->text == text) return it->number;
  }
  return 0;
}

namespace {

const THashedSwitch& GetInternalSwitch() {
  static const THashedSwitch s{
      {u"_xlnm.Consolidate_Area", CoreSwitch::Xlnm_Consolidate_Area},
      {u"_xlnm.Auto_Open", CoreSwitch::Xlnm_Auto_Open},
      {u"_xlnm.Auto_Close", CoreSwitch::Xlnm_Auto_Close},
      {u"_xlnm.Extract", CoreSwitch::Xlnm_Extract},
      {u"_xlnm.Database", CoreSwitch::Xlnm_Database},
      {u"_xlnm.Criteria", CoreSwitch::Xlnm_Criteria},
      {u"_xlnm.Print_Area", CoreSwitch::Xlnm_Print_Area},
      {u"_xlnm.Print_Titles", CoreSwitch::Xlnm_Print_Titles},
      {u"_xlnm.Recorder", CoreSwitch::Xlnm_Recorder},
      {u"_xlnm.Data_Form", CoreSwitch::Xlnm_Data_Form},
      {u"_xlnm.Auto_Activate", CoreSwitch::Xlnm_Auto_Activate},
      {u"_xlnm.Auto_Deactivate", CoreSwitch::Xlnm_Auto_Deactivate},
      {u"_xlnm.Sheet_Title", CoreSwitch::Xlnm_Sheet_Title},
      {u"_xlnm._FilterDatabase", CoreSwitch::Xlnm_FilterDatabase},
  };
  return s;
}

const THashedSwitch& ToXlsxBooleanSwitch() {
  // Each spelling has its own number, so the caller groups them into true and false; "TRUE" gives
  // 0.
  static const THashedSwitch s{
      {u"true", CoreSwitch::Bool_true},   {u"1", CoreSwitch::Bool_1}, {u"on", CoreSwitch::Bool_on},
      {u"false", CoreSwitch::Bool_false}, {u"0", CoreSwitch::Bool_0}, {u"off", CoreSwitch::Bool_off},
  };
  return s;
}

}  // namespace

int32_t CoreSwitch::HashGetInternal(std::u16string_view key) noexcept {
  return GetInternalSwitch().Find(key);
}

int32_t CoreSwitch::HashToXlsxBoolean(std::u16string_view key) noexcept {
  return ToXlsxBooleanSwitch().Find(key);
}

std::vector<const THashedSwitch*> CoreSwitch::AllSwitches() {
  // The pointers stay valid after return because both tables are statics.
  return {&GetInternalSwitch(), &ToXlsxBooleanSwitch()};
}

}  // namespace tabulon
