#pragma once
// Named containers declared once: a list of doubles that statistics functions hand back as an
// array value, 32-bit integer lists, and string- and integer-keyed tables; and the test of which
// bytes are cell error codes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/core/lists.h"
#include "engine/core/root_object.h"

namespace tabulon {

class TFormulaValue;

class TDoubleList : public TTabulonObject {
 public:
  TDoubleList() = default;
  void Add(double value) { list_.Add(value); }
  std::int32_t Get_Count() const { return list_.Count(); }
  std::int32_t Count() const { return list_.Count(); }
  double operator[](std::int32_t i) const { return list_[i]; }
  std::vector<double> ToArray() { return list_.ToArray(); }
  // Ascending; equal doubles cannot be told apart, so stability does not matter.
  void Sort();
  // One column with a row per value.
  void ToFormulaValue(TFormulaValue& value) const;

 private:
  TFList<double> list_;
};

class UInt32List : public TFList<std::uint32_t> {
 public:
  // The item array's length; callers never set it below the count.
  void SetCapacity(std::int32_t n) { Reallocate(n); }
};

class Int32List : public TFList<std::int32_t> {};

class StringIntHashtable : public TFDictionary<std::u16string, std::int32_t> {
 public:
  StringIntHashtable();
};

class StringStringHashtable : public TFDictionary<std::u16string, std::u16string> {
 public:
  StringStringHashtable();
};

class IntStringHashtable : public TFDictionary<std::int32_t, std::u16string> {
 public:
  IntStringHashtable();
};

// Keys that differ only in the case of a-z are one key.
class TCaseInsensitiveHashtableStrInt : public TFDictionary<std::u16string, std::int32_t> {
 public:
  TCaseInsensitiveHashtableStrInt();
};

// True exactly for the eight cell error codes (0, 7, 15, 23, 29, 36, 42, 43): the binary cell
// reader asks it whether a stored error byte is a known error.
bool TTbnFormulaErrorValueRTTI(std::int32_t code);

}  // namespace tabulon
