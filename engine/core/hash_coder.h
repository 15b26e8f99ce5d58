#pragma once
// Hash combiners that value records use for their hash codes; they start from 17.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tabulon {

class TTabulonObject;

// One value of a list of mixed values handed to GetHashObj.
struct THashValue {
  enum class Kind { Integer, Boolean, Char, WideChar, Float, Object, Int64, Text };
  THashValue(int32_t v) : kind(Kind::Integer), i64(v) {}
  THashValue(bool v) : kind(Kind::Boolean), i64(v ? 1 : 0) {}
  THashValue(char v) : kind(Kind::Char), i64(static_cast<unsigned char>(v)) {}
  // A wide character is a kind the mixed-value hash does not fold in: it counts as 0.
  THashValue(char16_t v) : kind(Kind::WideChar), i64(v) {}
  THashValue(double v) : kind(Kind::Float), f(v) {}
  THashValue(const TTabulonObject* v) : kind(Kind::Object), obj(v) {}
  THashValue(int64_t v) : kind(Kind::Int64), i64(v) {}
  THashValue(std::u16string_view v) : kind(Kind::Text), text(v) {}
  THashValue(const char16_t* v) : kind(Kind::Text), text(v) {}
  THashValue(const std::u16string& v) : kind(Kind::Text), text(v) {}

  Kind kind;
  int64_t i64 = 0;
  double f = 0;
  const TTabulonObject* obj = nullptr;
  std::u16string_view text;
};

struct HashCoder {
  // h = 17, then each integer in turn hashed into h.
  static int32_t GetHash(std::span<const int32_t> values);
  static int32_t GetHash(std::initializer_list<int32_t> values) {
    return GetHash(std::span<const int32_t>(values.begin(), values.size()));
  }
  // TabulonHash of v's four little-endian bytes seeded with h.
  static int32_t GetHashIncremental(int32_t h, int32_t v);
  static int32_t IncrementalHash(int32_t h, int32_t v) { return GetHashIncremental(h, v); }

  // 0 for the empty text.
  static int32_t Hash(std::u16string_view text);
  static int32_t Hash(const char16_t* text) { return Hash(std::u16string_view(text)); }
  static int32_t Hash(const std::u16string& text) { return Hash(std::u16string_view(text)); }
  static int32_t HashCaseInsensitive(std::u16string_view text);
  static int32_t Hash(bool v) { return v ? 1 : 0; }
  static int32_t Hash(int64_t v);
  // 0 for an empty array.
  static int32_t Hash(std::span<const uint8_t> bytes);
  // h = 7, then each text's hash folded in.
  static int32_t Hash(std::span<const std::u16string> texts);
  // 0 and -0 hash alike.
  static int32_t Hash(double v);

  static int32_t GetHashCode(const THashValue& v);
  static int32_t GetHashObj(std::initializer_list<THashValue> values);
};

}  // namespace tabulon
