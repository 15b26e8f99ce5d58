/*
 * Compares tokens by their own fields and keeps the token indexes they store in step with the
 * list. Each Same asks its base class first and casts only after that succeeded. FixJumps lowers
 * stored indexes by one when they lie beyond a threshold, so it has to be applied once for each
 * such shift. Whitespace and volatile tokens are shared, so cloning them hands out an existing
 * object.
 */
#include "engine/formula/attribute_tokens.h"

#include "engine/formula/function_cache.h"
#include "platform/rtl/checked.h"

namespace tabulon {

bool TAttrGotoToken::Same(const TBaseParsedToken* other) const {
  return TBaseParsedToken::Same(other) && Target == static_cast<const TAttrGotoToken*>(other)->Target;
}

// An index equal to the threshold stays: with threshold 5, a target of 7 becomes 6 and 5 remains
// 5.
void TAttrGotoToken::FixJumps(std::int32_t threshold) {
  if (Target > threshold) --Target;
}

bool TAttrOptChooseToken::Same(const TBaseParsedToken* other) const {
  return TBaseParsedToken::Same(other) && Targets == static_cast<const TAttrOptChooseToken*>(other)->Targets;
}

void TAttrOptChooseToken::FixJumps(std::int32_t threshold) {
  for (std::int32_t& target : Targets) {
    if (target > threshold) --target;
  }
}

// Without a cache the token itself is returned; with one, that cache supplies the token, which
// keeps whitespace shared. Kind and count are narrowed to a byte for the lookup.
TTokenPtr TAttrSpaceToken::FullClone(TFunctionCache* cache) {
  if (cache == nullptr) return TTokenPtr(this);
  return TTokenPtr(cache->GetAttrSpaceToken(rtl::CheckedNarrow<std::uint8_t>(SpaceKind),
                                            rtl::CheckedNarrow<std::uint8_t>(SpaceCount), Volatile));
}

bool TAttrSpaceToken::Same(const TBaseParsedToken* other) const {
  if (!TBaseParsedToken::Same(other)) return false;
  const auto* o = static_cast<const TAttrSpaceToken*>(other);
  return Volatile == o->Volatile && SpaceKind == o->SpaceKind && SpaceCount == o->SpaceCount;
}

TAttrVolatileToken* TAttrVolatileToken::Instance() {
  static TAttrVolatileToken instance;
  return &instance;
}

bool TExp_Token::Same(const TBaseParsedToken* other) const {
  if (!TBaseParsedToken::Same(other)) return false;
  const auto* o = static_cast<const TExp_Token*>(other);
  return Row == o->Row && Col == o->Col;
}

// Changes this token in place and returns it; the cache is not needed because these tokens are not
// interned.
TBaseParsedToken* TSimpleMemToken::SetId(std::int32_t id, TFunctionCache*) {
  Id = id;
  return this;
}

bool TSimpleMemToken::Same(const TBaseParsedToken* other) const {
  if (!TBaseParsedToken::Same(other)) return false;
  const auto* o = static_cast<const TSimpleMemToken*>(other);
  return Id == o->Id && EndPosition == o->EndPosition;
}

void TSimpleMemToken::FixJumps(std::int32_t threshold) {
  if (EndPosition > threshold) --EndPosition;
}

bool TMemAreaToken::Same(const TBaseParsedToken* other) const {
  return TSimpleMemToken::Same(other) &&
         Areas.size() == static_cast<const TMemAreaToken*>(other)->Areas.size();
}

bool TMemErrToken::Same(const TBaseParsedToken* other) const {
  return TSimpleMemToken::Same(other) && ErrorCode == static_cast<const TMemErrToken*>(other)->ErrorCode;
}

}  // namespace tabulon
