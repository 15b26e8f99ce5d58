/*
 * Changes the whitespace on top of one stack to operand kinds, and empties another's three pending
 * texts once a push has gone through.
 */
#include "engine/formula/formula_text_stacks.h"

namespace tabulon {

void TWhiteSpaceStack::NormalizeLastWhiteSpace() {
  const TWhiteSpace top = stack_.Pop();
  if (top.EnterCount > 0 || top.SpaceCount > 0) {
    // Kinds 3 and 2, for instance, become 1 and 0.
    stack_.Push(TWhiteSpace::Create(top.EnterCount, 1, top.SpaceCount, 0));
  } else {
    stack_.Push(top);
  }
}

void TFormulaStack::Push(const std::u16string& text) {
  TStringStack::Push(text);
  PendingSpaces.clear();
  PendingSpacesBeforeOpen.clear();
  PendingSpacesBeforeClose.clear();
}

}  // namespace tabulon
