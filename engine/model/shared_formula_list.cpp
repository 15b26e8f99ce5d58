/*
 * Parses the tokens of a shared formula while constructing it and files the result under its key.
 * A lookup first tries a small cache of recent finds in the header; Find here is the second step
 * and refills the cache.
 */
#include "engine/model/shared_formula_list.h"

#include "engine/core/bit_ops.h"
#include "engine/formula/parsed_tokens.h"

namespace tabulon {

TSharedFormula::TSharedFormula(ISharedFormulaParser& parser, std::uint64_t key,
                               std::span<const std::uint8_t> body, std::int32_t start, std::int32_t length)
    : Key(key), Tokens(parser.ParseRPN(body, start, length)) {}

std::unique_ptr<TSharedFormula> TSharedFormula::FromShrFmla(ISharedFormulaParser& parser, std::uint64_t key,
                                                            std::span<const std::uint8_t> body) {
  return std::make_unique<TSharedFormula>(parser, key, body, 10, BitOps::GetWord(body, 8));
}

TSharedFormula::~TSharedFormula() = default;

TShrFmlaRecordList::TShrFmlaRecordList() = default;

TShrFmlaRecordList::~TShrFmlaRecordList() = default;

std::unique_ptr<TSharedFormula> TShrFmlaRecordList::Add(std::unique_ptr<TSharedFormula> sharedFormula) {
  // The first formula stays because recent_ keeps plain pointers to stored ones.
  if (list_.ContainsKey(sharedFormula->Key)) return sharedFormula;
  const std::uint64_t key = sharedFormula->Key;
  list_.Add(key, std::move(sharedFormula));
  return nullptr;
}

bool TShrFmlaRecordList::Find(std::uint64_t key, TSharedFormula*& sharedFormula) const {
  if (!list_.TryGetValue(key, sharedFormula)) return false;
  // Keys of columns 3 and 19 share slot 3; the later find takes it.
  recent_[key % kRecent] = TRecent{key, sharedFormula};
  return true;
}

}  // namespace tabulon
