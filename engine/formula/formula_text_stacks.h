#pragma once
// Small stacks of the formula text converters: the parser's pending whitespace, and the texts the
// tokens-to-text writer builds a formula from.
#include <cstdint>
#include <string>

#include "engine/core/lists.h"
#include "engine/core/root_object.h"

namespace tabulon {

// Blanks and line breaks met before a token, with the whitespace-attribute kinds they will get
// (0/1 before an operand or operator, 2/3 before "(", 4/5 before ")").
struct TWhiteSpace {
  uint8_t EnterCount = 0;
  int32_t EnterKind = 0;
  uint8_t SpaceCount = 0;
  int32_t SpaceKind = 0;

  static TWhiteSpace Create(uint8_t enterCount, int32_t enterKind, uint8_t spaceCount, int32_t spaceKind) {
    return TWhiteSpace{enterCount, enterKind, spaceCount, spaceKind};
  }
  static TWhiteSpace Empty() { return Create(0, 1, 0, 0); }

  bool operator==(const TWhiteSpace&) const = default;
};

// Pop and NormalizeLastWhiteSpace on an empty stack raise "Index out of bounds".
class TWhiteSpaceStack : public TTabulonObject {
 public:
  virtual void Push(const TWhiteSpace& value) { stack_.Push(value); }
  TWhiteSpace Pop() { return stack_.Pop(); }
  // Whitespace on top becomes the kinds before an operand; an entry without any is left alone.
  void NormalizeLastWhiteSpace();
  int32_t Count() const { return stack_.Count(); }

 private:
  TuStack<TWhiteSpace> stack_;
};

class TStringStack : public TTabulonObject {
 public:
  virtual void Push(const std::u16string& text) { stack_.Push(text); }
  std::u16string Pop() { return stack_.Pop(); }
  int32_t Count() const { return stack_.Count(); }

 private:
  TuStack<std::u16string> stack_;
};

// The writer's stack: whitespace it has read but not yet placed waits in the pending texts, and any
// push places it (empties them).
class TFormulaStack : public TStringStack {
 public:
  void Push(const std::u16string& text) override;

  std::u16string PendingSpaces;
  std::u16string PendingSpacesBeforeOpen;
  std::u16string PendingSpacesBeforeClose;
};

}  // namespace tabulon
