#pragma once
// Equality comparers for the dictionaries and hash sets, and the engine's shared string comparers.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/core/root_object.h"
#include "engine/core/tabulon_hash.h"

namespace tabulon {

// A comparer compares keys, never itself as an object: its Equals and GetHashCode of keys hide the
// root object's own on purpose, which clang would report as a mistake.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
template <typename K>
class IEqualityComparer : public TRefCountObject {
 public:
  virtual bool Equals(const K& a, const K& b) const = 0;
  virtual int32_t GetHashCode(const K& key) const = 0;
};
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// Equality and ordering of texts.
class IStringComparer : public IEqualityComparer<std::u16string> {
 public:
  virtual int Compare(std::u16string_view a, std::u16string_view b) const = 0;
};

// The comparer a dictionary uses when it is given none.
template <typename K, typename Enable = void>
struct TDefaultEqualityComparer {
  // Value records bring their own equality and hash code.
  static bool Equals(const K& a, const K& b) { return a == b; }
  static int32_t GetHashCode(const K& key) { return key.GetHashCode(); }
};

template <>
struct TDefaultEqualityComparer<std::u16string> {
  static bool Equals(const std::u16string& a, const std::u16string& b) { return a == b; }
  static int32_t GetHashCode(const std::u16string& key) { return static_cast<int32_t>(TabulonHash(key)); }
};

template <typename K>
struct TDefaultEqualityComparer<K, std::enable_if_t<std::is_integral_v<K> || std::is_enum_v<K>>> {
  static bool Equals(K a, K b) { return a == b; }
  static int32_t GetHashCode(K key) {
    const auto v = static_cast<uint64_t>(key);
    return static_cast<int32_t>(static_cast<uint32_t>(v ^ (v >> 32)));
  }
};

template <typename K>
struct TDefaultEqualityComparer<K, std::enable_if_t<std::is_pointer_v<K>>> {
  static bool Equals(K a, K b) { return a == b; }
  static int32_t GetHashCode(K key) {
    const auto v = reinterpret_cast<std::uintptr_t>(key);
    return static_cast<int32_t>(static_cast<uint32_t>(v ^ (v >> 32) ^ (v >> 4)));
  }
};

template <typename K>
struct TDefaultEqualityComparer<K, std::enable_if_t<std::is_floating_point_v<K>>> {
  static bool Equals(K a, K b) { return a == b; }
  static int32_t GetHashCode(K key) {
    const double d = key == 0 ? 0.0 : static_cast<double>(key);  // 0 and -0 are equal
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    return static_cast<int32_t>(static_cast<uint32_t>(v ^ (v >> 32)));
  }
};

// Orders texts by their UTF-16LE bytes, low byte first; the case-insensitive one first lower-cases
// both texts with the locale's full lower-casing.
class TTbnOrdinalStringComparer : public IStringComparer {
 public:
  explicit TTbnOrdinalStringComparer(bool caseSensitive) : case_sensitive_(caseSensitive) {}
  int Compare(std::u16string_view a, std::u16string_view b) const override;
  bool Equals(const std::u16string& a, const std::u16string& b) const override;
  int32_t GetHashCode(const std::u16string& s) const override;
  bool CaseSensitive() const { return case_sensitive_; }

 private:
  bool case_sensitive_;
};

struct TTbnStringComparer {
  // Shared case-sensitive instance, alive for the whole run.
  static const std::shared_ptr<const TTbnOrdinalStringComparer>& Ordinal();
};

struct TTbnIStringComparer {
  // Shared case-insensitive instance, alive for the whole run.
  static const std::shared_ptr<const TTbnOrdinalStringComparer>& Ordinal();
};

// Ignores the case of a-z only.
class TCaseInsensitiveStringComparer : public IStringComparer {
 public:
  int Compare(std::u16string_view a, std::u16string_view b) const override;
  bool Equals(const std::u16string& a, const std::u16string& b) const override;
  int32_t GetHashCode(const std::u16string& s) const override;
  // Shared instance, alive for the whole run.
  static const std::shared_ptr<const TCaseInsensitiveStringComparer>& Instance();
};

// Lower-cases with the current culture's full lower-casing (the length may change): under a
// Turkish culture "I" becomes the dotless "\u0131", not "i".
std::u16string LocaleLowerCaseFull(std::u16string_view s);
// The same mapping under the given ICU locale id ("tr_TR"; "" for the root locale), upper-casing
// when upper is set.
std::u16string CaseMapFull(std::u16string_view s, const char* localeId, bool upper);
// The current culture's locale id as case mapping takes it.
const char* CurrentCaseLocale();

}  // namespace tabulon
