/*
 * Walks a formula's token list backwards, from the last token to the operands before it, with each
 * token reading its own operands through the list. During a walk the shared position_ stands one
 * past the next token to read; for the editing methods it is the index of the token itself, as it
 * is after a pop. EvaluateToken turns exceptions into error values and puts the position back in
 * step, while a depth count stops runaway nesting. Walk saves and restores the position, so a list
 * can be evaluated again inside its own evaluation.
 */
#include "engine/formula/parsed_tokens.h"

#include <typeinfo>
#include <utility>

#include "engine/core/core_errors.h"
#include "engine/core/excel_file.h"
#include "engine/core/messages.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/formula_errors.h"
#include "engine/formula/reference_tokens.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

const TFormulaValue kNA{TTbnFormulaErrorValue::ErrNA};
const TFormulaValue kNum{TTbnFormulaErrorValue::ErrNum};

[[noreturn]] void RaiseInternalError() { TTbnMessages::ThrowException(TbnErr(0)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tokens

void TTokenRelease::operator()(TBaseParsedToken* token) const noexcept { TBaseParsedToken::FreeToken(token); }

void TBaseParsedToken::FreeToken(TBaseParsedToken* token) {
  // Shared instances survive here, which lets a TTokenPtr point at them as at any owned token.
  if (token != nullptr && !token->IsStatic()) std::default_delete<TBaseParsedToken>()(token);
}

TFormulaValue TBaseParsedToken::DoOneArg(TWorkbookInfo&, TArgValues&) { return kNA; }

void TBaseParsedToken::Flush(TParsedTokenList& list) {
  // Each Flush of the list skips a whole operand with everything below it: for A B C * + the plus
  // skips B C * first and then A.
  for (std::int32_t i = 0; i < ArgCount; ++i) list.Flush();
}

TFormulaValue TBaseParsedToken::EvaluateRef(TParsedTokenList&, TWorkbookInfo&, TCalcState&, TCalcStack) {
  return kNA;
}

TTokenPtr TBaseParsedToken::FullClone(TFunctionCache*) { return MemberwiseClone(); }

TBaseParsedToken* TBaseParsedToken::SetId(std::int32_t, TFunctionCache*) { return this; }

bool TBaseParsedToken::Same(const TBaseParsedToken* other) const {
  // Compares the type alone, so a token whose fields matter has to override this, as TNameToken
  // does.
  return other != nullptr && typeid(*other) == typeid(*this);
}

std::int32_t TBaseParsedToken::ParseExternSheet(TExcelFile& xls, std::int32_t externSheet,
                                                std::u16string& bookName, std::int32_t& sheet1,
                                                std::int32_t& sheet2) {
  bookName.clear();
  bool external = false;
  std::u16string book, sheetName1, sheetName2;
  xls.GetSheetsFromExternSheet(externSheet, sheet1, sheet2, external, book, sheetName1, sheetName2);
  sheet1 = rtl::CheckedAdd(sheet1, 1);
  sheet2 = rtl::CheckedAdd(sheet2, 1);
  if (!external) return kNoError;
  // A book that cannot be found is reported and answered with the #N/A code, and bookName stays
  // empty. It is also empty on success for a sheet of this workbook, so the return value must be
  // checked to tell the two apart.
  if (xls.GetSupportingFile(book) == nullptr) {
    xls.AddUnsupported(static_cast<TUnsupportedFormulaErrorType>(TUnsupportedKind::Name), book);
    return static_cast<std::int32_t>(TTbnFormulaErrorValue::ErrNA);
  }
  bookName = std::move(book);
  return kNoError;
}

// Hands out the same instance as if it were owned; FreeToken leaves it alone as long as IsStatic
// is true.
TTokenPtr TStaticToken::MemberwiseClone() const { return TTokenPtr(const_cast<TStaticToken*>(this)); }

// ---------------------------------------------------------------------------------------------
// The list

// Counts the nesting of evaluations and skips in one list; past the limit the walk is cut short.
class TParsedTokenList::TDepthGuard {
 public:
  explicit TDepthGuard(TParsedTokenList& list) : list_(list) { ++list_.depth_; }
  ~TDepthGuard() { --list_.depth_; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;
  bool Exceeded() const { return list_.depth_ > kMaxDepth; }

 private:
  TParsedTokenList& list_;
};

TParsedTokenList::TParsedTokenList(std::vector<TTokenPtr> tokens)
    : tokens_(std::move(tokens)), hasArray_(true) {}

void TParsedTokenList::ClearAndNotDestroy() {
  // Gives up the pointers without freeing them, so the tokens must already have another owner.
  for (TTokenPtr& token : tokens_) static_cast<void>(token.release());
  tokens_.clear();
  hasArray_ = false;
}

std::unique_ptr<TParsedTokenList> TParsedTokenList::Clone(bool full, TFunctionCache* cache) const {
  auto copy = std::make_unique<TParsedTokenList>();
  if (!hasArray_) return copy;
  std::vector<TTokenPtr> tokens;
  tokens.reserve(tokens_.size());
  for (const TTokenPtr& token : tokens_) {
    tokens.push_back(full && token->IsCached() ? token->FullClone(cache) : token->Clone());
  }
  copy->tokens_ = std::move(tokens);
  copy->hasArray_ = true;
  copy->TextLength = TextLength;
  return copy;
}

TBaseParsedToken* TParsedTokenList::GetToken(std::int32_t index) const {
  rtl::CheckIndex(index, tokens_.size());
  return tokens_[static_cast<std::size_t>(index)].get();
}

bool TParsedTokenList::IsArrayFormula() const {
  // Id 0x01 belongs to the pointer to a shared or array formula's defining cell only.
  return tokens_.size() == 1 && tokens_[0]->GetId() == 0x01;
}

bool TParsedTokenList::SameTokens(const TParsedTokenList* other) const {
  if (other == nullptr || other->Get_Count() != Get_Count()) return false;
  for (std::int32_t i = Get_Count() - 1; i >= 0; --i) {
    const TBaseParsedToken* a = tokens_[static_cast<std::size_t>(i)].get();
    const TBaseParsedToken* b = other->tokens_[static_cast<std::size_t>(i)].get();
    if (a != b && !a->Same(b)) return false;
  }
  return true;
}

TBaseParsedToken* TParsedTokenList::LightPop() {
  // Stepping first makes position_ the index of the returned token, so an edit can follow at once:
  // from position 3 this returns token 2.
  --position_;
  return GetToken(position_);
}

TBaseParsedToken* TParsedTokenList::ForwardPop() {
  ++position_;
  return GetToken(position_);
}

void TParsedTokenList::Flush() {
  TDepthGuard guard(*this);
  if (guard.Exceeded()) {
    TooDeep();
    return;
  }
  LightPop()->Flush(*this);
}

TFormulaValue TParsedTokenList::TooDeep() {
  // Nothing more is read from this list in this walk: every enclosing token sees a missing operand.
  tooDeep_ = true;
  position_ = 0;
  return kNA;
}

// Runs one whole walk from the last token. The position is kept for the caller, so that a walk
// that re-enters this list (a name used again by a cell the walk calculates) leaves the outer walk
// where it was.
template <class F>
TFormulaValue TParsedTokenList::Walk(F&& evaluate) {
  const std::int32_t savedPosition = position_;
  const bool savedTooDeep = tooDeep_;
  struct Restore {
    TParsedTokenList& list;
    std::int32_t position;
    bool tooDeep;
    // Runs on an exception as well, so a failed inner walk cannot disturb the outer one.
    ~Restore() {
      list.position_ = position;
      list.tooDeep_ = tooDeep;
    }
  } restore{*this, savedPosition, savedTooDeep};
  tooDeep_ = false;
  ResetPositionToLast();
  TFormulaValue result = evaluate();
  // A walk cut short gives #N/A whatever evaluate made of the missing operands, since a token
  // could have turned them into a plausible value.
  if (tooDeep_) return kNA;
  return result;
}

TFormulaValue TParsedTokenList::EvaluateAll(TWorkbookInfo& context, TCalcState& state, TCalcStack stack) {
  return Walk([&] { return EvaluateToken(context, state, stack); });
}

TFormulaValue TParsedTokenList::EvaluateAll(TWorkbookInfo& context, TBaseAggregate* policy, TCalcState& state,
                                            TCalcStack stack) {
  return Walk([&] { return EvaluateToken(context, policy, state, stack); });
}

// Gives this walk the full nesting allowance instead of what the outer walks have left. The old
// depth must come back afterwards, because the guards of those walks still count down from it.
TFormulaValue TParsedTokenList::EvaluateAllAfresh(TWorkbookInfo& context, TBaseAggregate* policy,
                                                  TCalcState& state, TCalcStack stack) {
  struct TRestoreDepth {
    TParsedTokenList& list;
    std::int32_t depth;
    ~TRestoreDepth() { list.depth_ = depth; }
  } restore{*this, depth_};
  depth_ = 0;
  return EvaluateAll(context, policy, state, stack);
}

TFormulaValue TParsedTokenList::EvaluateAllRef(TWorkbookInfo& context, TCalcState& state, TCalcStack stack) {
  return Walk([&] { return EvaluateTokenRef(context, state, stack); });
}

TFormulaValue TParsedTokenList::EvaluateToken(TWorkbookInfo& context, TCalcState& state, TCalcStack stack) {
  TBaseAggregate* policy = TErr2Aggregate::Instance();
  if (context.IsArrayFormula || context.ArrayDepth > 0) policy = TArrayAggregate::Instance();
  return EvaluateToken(context, policy, state, stack);
}

void TParsedTokenList::SkipFrom(std::int32_t position) {
  // A token that failed part way leaves the list where its whole sub-expression starts, so the
  // enclosing token reads its own next operand.
  position_ = position;
  try {
    Flush();
  } catch (...) {
    // If even the skip fails, position 0 makes later reads in this walk answer #N/A instead of
    // starting from an unknown place.
    position_ = 0;
  }
}

TFormulaValue TParsedTokenList::EvaluateToken(TWorkbookInfo& context, TBaseAggregate* policy,
                                              TCalcState& state, TCalcStack stack) {
  if (policy == nullptr) return EvaluateToken(context, state, stack);
  // A formula short of operands gets #N/A here before LightPop can step below the first token.
  if (tooDeep_ || position_ <= 0) return kNA;
  TDepthGuard guard(*this);
  if (guard.Exceeded()) return TooDeep();
  // Taken before the pop, so that SkipFrom passes the token along with its operands: in A B C * +
  // a failing * has start 4, and the skip ends at 1, where the plus finds A.
  const std::int32_t start = position_;
  try {
    return LightPop()->Evaluate(*this, context, policy, state, stack);
  } catch (const ETabulonException&) {
    SkipFrom(start);
    return kNA;
  } catch (const EFloatMathError&) {
    // Numeric faults give #NUM!; their handlers stand before std::exception, which could otherwise
    // catch them and answer #N/A.
    SkipFrom(start);
    return kNum;
  } catch (const rtl::EConvertError&) {
    SkipFrom(start);
    return kNum;
  } catch (const std::exception&) {
    SkipFrom(start);
    return kNA;
  }
}

TFormulaValue TParsedTokenList::EvaluateTokenRef(TWorkbookInfo& context, TCalcState& state,
                                                 TCalcStack stack) {
  if (tooDeep_ || position_ <= 0) return kNA;
  TDepthGuard guard(*this);
  if (guard.Exceeded()) return TooDeep();
  // Has no handler: an exception goes on to the nearest enclosing EvaluateToken, which skips its
  // own sub-expression, or out of EvaluateAllRef.
  return LightPop()->EvaluateRef(*this, context, state, stack);
}

void TParsedTokenList::RemoveToken() {
  // The position is the index to remove and is left unchanged, so afterwards it names the token
  // that followed, if there was one.
  const std::int32_t p = position_;
  const std::int32_t count = Get_Count();
  if (p < 0 || p >= count) RaiseInternalError();
  std::vector<TTokenPtr> tokens(static_cast<std::size_t>(count - 1));
  // With 5 tokens and p = 2, tokens 4 and 3 move to 3 and 2 and are told -1, while 1 and 0 keep
  // their places and are told the removed index, so FixJumps can tell the two cases apart.
  for (std::int32_t i = count - 1; i > p; --i) {
    TTokenPtr& token = tokens_[static_cast<std::size_t>(i)];
    token->FixJumps(-1);
    tokens[static_cast<std::size_t>(i - 1)] = std::move(token);
  }
  for (std::int32_t i = p - 1; i >= 0; --i) {
    TTokenPtr& token = tokens_[static_cast<std::size_t>(i)];
    token->FixJumps(p);
    tokens[static_cast<std::size_t>(i)] = std::move(token);
  }
  // The removed token is released with the old array.
  tokens_ = std::move(tokens);
}

void TParsedTokenList::ConvertTokenToErrRef() {
  TTokenPtr& slot = tokens_.at(static_cast<std::size_t>(CheckedPosition()));
  slot = MakeToken<TRefToken>(0x2A, 0, 0, false, false);
}

void TParsedTokenList::ReplaceToken(TTokenPtr token) {
  TTokenPtr& slot = tokens_.at(static_cast<std::size_t>(CheckedPosition()));
  // An equal operand count keeps the rest of the list in step; with another count the enclosing
  // operators would read shifted operands.
  if (token == nullptr || token->ArgCount != slot->ArgCount) rtl::RaiseRangeError();
  slot = std::move(token);
}

void TParsedTokenList::UnShare(std::int32_t row, std::int32_t col, TGridSize gridSize) {
  TTokenPtr& slot = tokens_.at(static_cast<std::size_t>(CheckedPosition()));
  // Made from the old token, so it must be complete before slot lets go of that one. The cast
  // throws std::bad_cast for a token that is no reference, which leaves the list unchanged.
  TTokenPtr plain = dynamic_cast<const TBaseRefToken&>(*slot).UnShare(row, col, gridSize);
  slot = std::move(plain);
}

void TParsedTokenList::ArrangeRelativeRefs(std::int32_t rowDelta, std::int32_t colDelta, TGridSize gridSize) {
  TTokenPtr& slot = tokens_.at(static_cast<std::size_t>(CheckedPosition()));
  // Changes the token in place, where UnShare puts a new one in the slot.
  dynamic_cast<TBaseRefToken&>(*slot).ArrangeRelativeRef(rowDelta, colDelta, gridSize);
}

std::int32_t TParsedTokenList::CheckedPosition() const {
  rtl::CheckIndex(position_, tokens_.size());
  return position_;
}

}  // namespace tabulon
