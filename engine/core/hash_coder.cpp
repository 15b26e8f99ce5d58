/*
 * Computes 32-bit hash codes by running TabulonHash over values laid out as bytes or over text.
 * Integers are written least significant byte first, so their bytes are the same on any machine. A
 * list is folded by using each result as the seed for the next element, which makes the order
 * count. GetHashObj first reduces mixed values to one code each with GetHashCode, then folds those
 * codes through GetHash.
 */
#include "engine/core/hash_coder.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/hash_comparers.h"
#include "engine/core/root_object.h"
#include "engine/core/tabulon_hash.h"

namespace tabulon {

namespace {

void PutLe32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutLe64(uint8_t* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int32_t HashCoder::GetHashIncremental(int32_t h, int32_t v) {
  uint8_t bytes[4];
  PutLe32(bytes, static_cast<uint32_t>(v));
  return static_cast<int32_t>(TabulonHash(bytes, 4, static_cast<uint32_t>(h)));
}

int32_t HashCoder::GetHash(std::span<const int32_t> values) {
  int32_t h = 17;
  for (int32_t v : values) h = GetHashIncremental(h, v);
  return h;
}

int32_t HashCoder::Hash(std::u16string_view text) {
  return text.empty() ? 0 : static_cast<int32_t>(TabulonHash(text));
}

int32_t HashCoder::HashCaseInsensitive(std::u16string_view text) {
  // Lower-casing follows the current culture's locale, so the code can differ between cultures.
  return text.empty() ? 0 : static_cast<int32_t>(TabulonHash(LocaleLowerCaseFull(text)));
}

int32_t HashCoder::Hash(int64_t v) {
  uint8_t bytes[8];
  PutLe64(bytes, static_cast<uint64_t>(v));
  return static_cast<int32_t>(TabulonHash(bytes, 8, 0));
}

int32_t HashCoder::Hash(std::span<const uint8_t> bytes) {
  return bytes.empty() ? 0 : static_cast<int32_t>(TabulonHash(bytes.data(), bytes.size(), 0));
}

int32_t HashCoder::Hash(std::span<const std::u16string> texts) {
  int32_t h = 7;
  // An empty text still folds in a 0, so its position counts.
  for (const auto& t : texts) h = GetHashIncremental(h, Hash(t));
  return h;
}

// The mantissa and the exponent are hashed in turn. 6.0 is 0.75 times 2 to the power 3, so the
// bits of 0.75 are hashed with seed 0 and that result seeds the hash of 3. Infinities and NaN go
// in whole, with exponent 0.
int32_t HashCoder::Hash(double v) {
  int exponent = 0;
  double mantissa = 0;
  if (std::isfinite(v)) {
    mantissa = std::frexp(v, &exponent);
  } else {
    mantissa = v;  // frexp leaves the exponent unspecified for these
  }
  if (mantissa == 0) mantissa = 0.0;  // drops the sign of -0
  uint64_t bits;
  std::memcpy(&bits, &mantissa, sizeof bits);
  uint8_t m[8];
  PutLe64(m, bits);
  const uint32_t h = TabulonHash(m, 8, 0);
  uint8_t e[4];
  PutLe32(e, static_cast<uint32_t>(exponent));
  return static_cast<int32_t>(TabulonHash(e, 4, h));
}

int32_t HashCoder::GetHashCode(const THashValue& v) {
  switch (v.kind) {
    case THashValue::Kind::Integer:
      return static_cast<int32_t>(v.i64);
    case THashValue::Kind::Boolean:
      // The comparison yields a bool and so picks the overload that gives 0 or 1; passing i64
      // itself would hash eight bytes.
      return Hash(v.i64 != 0);
    case THashValue::Kind::Char: {
      const char16_t c = static_cast<char16_t>(v.i64);
      return Hash(std::u16string_view(&c, 1));
    }
    case THashValue::Kind::WideChar:
      return 0;
    case THashValue::Kind::Float:
      return Hash(v.f);
    case THashValue::Kind::Object:
      return v.obj == nullptr ? 0 : v.obj->GetHashCode();
    case THashValue::Kind::Int64:
      return Hash(v.i64);
    case THashValue::Kind::Text:
      return Hash(v.text);
  }
  return 0;
}

int32_t HashCoder::GetHashObj(std::initializer_list<THashValue> values) {
  std::vector<int32_t> codes;
  codes.reserve(values.size());
  for (const auto& v : values) codes.push_back(GetHashCode(v));
  return GetHash(codes);
}

}  // namespace tabulon
