#pragma once
// Scans over text that take eight UTF-16 units or sixteen bytes a step where the processor has
// vector registers (SSE2, which every x86-64 has), and one at a time elsewhere: the large parts of
// a package are long runs of plain text.
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tabulon {

// The index of the first unit of text[0, n) that is a, b, c or d; n when there is none.
inline std::size_t FindFirstOf4(const char16_t* text, std::size_t n, char16_t a, char16_t b, char16_t c,
                                char16_t d) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi16(static_cast<short>(a));
  const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
  const __m128i vc = _mm_set1_epi16(static_cast<short>(c));
  const __m128i vd = _mm_set1_epi16(static_cast<short>(d));
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)),
                                     _mm_or_si128(_mm_cmpeq_epi16(v, vc), _mm_cmpeq_epi16(v, vd)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask)) / 2;
  }
#endif
  for (; i < n; ++i)
    if (text[i] == a || text[i] == b || text[i] == c || text[i] == d) return i;
  return n;
}

// Whether a unit of text[0, n) is above 255.
inline bool AnyAbove255(const char16_t* text, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)) != 0xFFFF) return true;
  }
#endif
  for (; i < n; ++i)
    if (text[i] > 255) return true;
  return false;
}

// The ASCII bytes at the start of s[0, n) widened into out; returns how many there are.
inline std::size_t WidenAscii(const std::uint8_t* s, std::size_t n, char16_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (_mm_movemask_epi8(v) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; i < n && s[i] < 0x80; ++i) out[i] = static_cast<char16_t>(s[i]);
  return i;
}

}  // namespace tabulon
