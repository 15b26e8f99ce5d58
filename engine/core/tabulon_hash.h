#pragma once
// The engine's one hash: MurmurHash3 x86 32-bit. Texts are hashed as their UTF-16LE bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tabulon {

// Of the text's UTF-16LE bytes, seed 0; the empty text hashes to 0.
uint32_t TabulonHash(std::u16string_view text);
// Of length bytes from data with the given seed.
uint32_t TabulonHash(const void* data, std::size_t length, uint32_t seed);

// The text hash under the name the hashed switches use.
inline uint32_t SwitchHash(std::u16string_view text) { return TabulonHash(text); }

}  // namespace tabulon
