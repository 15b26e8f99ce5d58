#pragma once
// String dispatch by hash: a switch turns a text into the key number of its family (0 when it is
// not one of the switch's keys) and the caller branches on the number. Matching is exact and
// case-sensitive. Files choose the texts, so a text whose hash merely equals a key's hash is not
// taken for that key: after the hash matches, the text is compared too.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace tabulon {

class THashedSwitch {
 public:
  struct Key {
    uint32_t hash;
    std::u16string_view text;  // static storage
    int32_t number;
  };
  THashedSwitch(std::initializer_list<std::pair<std::u16string_view, int32_t>> keys);
  // The key number of the text, or 0. Allocates nothing and never raises.
  int32_t Find(std::u16string_view text) const noexcept;
  const std::vector<Key>& Keys() const { return keys_; }

 private:
  std::vector<Key> keys_;  // ascending by hash
};

// The switches of the core, formula and rich-text code. Key numbers are shared by all switches of
// the family; callers that need more keys append them with the next free numbers.
struct CoreSwitch {
  enum KeyNumber : int32_t {
    NoKey = 0,
    // Open XML spellings of the built-in defined names.
    Xlnm_Consolidate_Area = 1,
    Xlnm_Auto_Open,
    Xlnm_Auto_Close,
    Xlnm_Extract,
    Xlnm_Database,
    Xlnm_Criteria,
    Xlnm_Print_Area,
    Xlnm_Print_Titles,
    Xlnm_Recorder,
    Xlnm_Data_Form,
    Xlnm_Auto_Activate,
    Xlnm_Auto_Deactivate,
    Xlnm_Sheet_Title,
    Xlnm_FilterDatabase,
    // Spellings of an XML Boolean value.
    Bool_true,
    Bool_1,
    Bool_on,
    Bool_false,
    Bool_0,
    Bool_off,
  };

  static int32_t HashGetInternal(std::u16string_view key) noexcept;
  static int32_t HashToXlsxBoolean(std::u16string_view key) noexcept;

  // Every switch of the family, for checks that span the family.
  static std::vector<const THashedSwitch*> AllSwitches();
};

}  // namespace tabulon
