#pragma once
// The root of the engine's classes. Objects live until their owner frees them (owners hold them in
// std::unique_ptr or an owning container); reference-counted objects derive from TRefCountObject
// and are held through std::shared_ptr, so the last holder frees them.
#include <cstdint>
#include <memory>

namespace tabulon {

class TTabulonObject {
 public:
  TTabulonObject() = default;
  virtual ~TTabulonObject() = default;
  TTabulonObject(const TTabulonObject&) = delete;
  TTabulonObject& operator=(const TTabulonObject&) = delete;

  // The object's equality with another; identity unless a class says otherwise.
  virtual bool Equals(const TTabulonObject* other) const { return other == this; }
  // The object's hash code; consistent with Equals.
  virtual int32_t GetHashCode() const;

  // True when both are null; false when only a is; otherwise a's Equals applied to b.
  static bool EqualsObj(const TTabulonObject* a, const TTabulonObject* b) {
    if (a == nullptr) return b == nullptr;
    return a->Equals(b);
  }
};

// Base of the classes whose lifetime the holders of their references decide (comparers, shared lists).
class TRefCountObject : public TTabulonObject {};

// Frees the object of the variable; the variable is null before the object goes.
template <typename T>
void FreeObj(std::unique_ptr<T>& obj) {
  std::unique_ptr<T> gone(obj.release());
}

// Frees dest's object, then moves source's object into dest and leaves source null.
template <typename T>
void SwapNil(std::unique_ptr<T>& dest, std::unique_ptr<T>& source) {
  FreeObj(dest);
  dest = std::move(source);
}

// Three-way comparison by CompareTo for classes that have one; null items sort after all others.
template <typename T>
struct TComparableComparer {
  int operator()(const T* a, const T* b) const { return Compare(a, b); }
  static int Compare(const T* a, const T* b) {
    if (a == nullptr) return b == nullptr ? 0 : 1;
    if (b == nullptr) return -1;
    return a->CompareTo(b);
  }
};

}  // namespace tabulon
