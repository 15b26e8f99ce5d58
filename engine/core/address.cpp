/*
 * Checks and joins address lists that hold areas as corner pairs.
 */
#include "engine/core/address.h"

namespace tabulon {

// A lone last corner is skipped, and an empty list gives false.
bool TAddressList::Has3dRef(const TAddressArray& list) {
  for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
    if (list[i].Xls != list[i + 1].Xls || list[i].BookName != list[i + 1].BookName ||
        list[i].Sheet != list[i + 1].Sheet)
      return true;
  }
  return false;
}

// An odd count in a would shift how b's corners pair up.
TAddressArray TAddressList::AddAddressRange(const TAddressArray& a, const TAddressArray& b) {
  TAddressArray result;
  result.reserve(a.size() + b.size());
  result.insert(result.end(), a.begin(), a.end());
  result.insert(result.end(), b.begin(), b.end());
  return result;
}

}  // namespace tabulon
