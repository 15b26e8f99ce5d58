/*
 * Hashes an object by its address, folding the upper half into the lower.
 */
#include "engine/core/root_object.h"

#include <cstdint>

namespace tabulon {

int32_t TTabulonObject::GetHashCode() const {
  auto p = reinterpret_cast<std::uintptr_t>(this);
  return static_cast<int32_t>(static_cast<uint32_t>(p ^ (p >> 32)));
}

}  // namespace tabulon
