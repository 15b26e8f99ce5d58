/*
 * Declares one class per operator, with no fields that an evaluation changes, so one instance can
 * serve nested evaluations. The arithmetic and comparison bases read the operands from the list,
 * deal with errors and arrays, and call the operator's Op for each pair of values. Both kinds of
 * Op look from the right operand: arithmetic gets it as the first argument, and comparisons get
 * the sign of right against left. TParenToken does not derive from TStaticToken and repeats the
 * sharing rules itself.
 */
#pragma once
// Operators of formulas: arithmetic, concatenation, comparisons, unary plus and parentheses.
// Each exists once per process and is shared by every formula.
#include <cstdint>

#include "engine/formula/parsed_tokens.h"

namespace tabulon {

// A new operator needs just an Op on two numbers; errors, conversion and arrays are dealt with
// before it is called. With an operand count of 1, Op gets the same number as x and y.
class TBaseArithOpToken : public TStaticToken {
 public:
  using TStaticToken::TStaticToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  // x is the right operand, y the left one.
  virtual TFormulaValue Op(double x, double y) const = 0;

 private:
  TFormulaValue ProcessArray(const TFormulaValue& x, const TFormulaValue& y, bool dates1904) const;
  TSingleFormulaValue OpElement(const TSingleFormulaValue& x, const TSingleFormulaValue& y,
                                bool dates1904) const;
};

// The instance is a function-local static, built on first use, and the private constructor keeps
// outside code from making another. The expansion ends in a private section, so each class has to
// open public again for its own methods.
#define TABULON_STATIC_TOKEN(Name, Base, IdValue, Operands) \
 public:                                                    \
  static Name* Instance() {                                 \
    static Name instance;                                   \
    return &instance;                                       \
  }                                                         \
  std::int32_t GetId() const override { return IdValue; }   \
                                                            \
 private:                                                   \
  Name() : Base(Operands) {}

class TAddToken : public TBaseArithOpToken {
  TABULON_STATIC_TOKEN(TAddToken, TBaseArithOpToken, 0x03, 2)
 public:
  TFormulaValue Op(double x, double y) const override;
};
// Operand order matters: 7-2 calls Op(2, 7).
class TSubToken : public TBaseArithOpToken {
  TABULON_STATIC_TOKEN(TSubToken, TBaseArithOpToken, 0x04, 2)
 public:
  TFormulaValue Op(double x, double y) const override;
};
class TMulToken : public TBaseArithOpToken {
  TABULON_STATIC_TOKEN(TMulToken, TBaseArithOpToken, 0x05, 2)
 public:
  TFormulaValue Op(double x, double y) const override;
};
class TDivToken : public TBaseArithOpToken {
  TABULON_STATIC_TOKEN(TDivToken, TBaseArithOpToken, 0x06, 2)
 public:
  TFormulaValue Op(double x, double y) const override;
};
class TPowerToken : public TBaseArithOpToken {
  TABULON_STATIC_TOKEN(TPowerToken, TBaseArithOpToken, 0x07, 2)
 public:
  TFormulaValue Op(double x, double y) const override;
};
// Has an id apart from that of TSubToken, and its count of 1 makes Evaluate read a single operand.
class TNegToken : public TBaseArithOpToken {
  TABULON_STATIC_TOKEN(TNegToken, TBaseArithOpToken, 0x13, 1)
 public:
  TFormulaValue Op(double x, double y) const override;
};
// Op divides by 100, so 25% evaluates to 0.25.
class TPercentToken : public TBaseArithOpToken {
  TABULON_STATIC_TOKEN(TPercentToken, TBaseArithOpToken, 0x14, 1)
 public:
  TFormulaValue Op(double x, double y) const override;
};

// The operand unchanged (a text stays a text).
class TUPlusToken : public TStaticToken {
  TABULON_STATIC_TOKEN(TUPlusToken, TStaticToken, 0x12, 1)
 public:
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;
};

class TConcatToken : public TStaticToken {
  TABULON_STATIC_TOKEN(TConcatToken, TStaticToken, 0x08, 2)
 public:
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue DoOneArg(TWorkbookInfo& context, TArgValues& args) override;
};

class TEqualityToken : public TStaticToken {
 public:
  using TStaticToken::TStaticToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  // c orders the right operand against the left one (negative: right is smaller).
  virtual bool Op(std::int32_t c) const = 0;
};

class TLTToken : public TEqualityToken {
  TABULON_STATIC_TOKEN(TLTToken, TEqualityToken, 0x09, 2)
 public:
  // For 2<5 the right 5 is larger, so c is 1 and the answer is true.
  bool Op(std::int32_t c) const override { return c > 0; }
};
class TLEToken : public TEqualityToken {
  TABULON_STATIC_TOKEN(TLEToken, TEqualityToken, 0x0A, 2)
 public:
  // 5<=5 gives c = 0, which TLTToken refuses.
  bool Op(std::int32_t c) const override { return c >= 0; }
};
class TEQToken : public TEqualityToken {
  TABULON_STATIC_TOKEN(TEQToken, TEqualityToken, 0x0B, 2)
 public:
  bool Op(std::int32_t c) const override { return c == 0; }
};
class TGEToken : public TEqualityToken {
  TABULON_STATIC_TOKEN(TGEToken, TEqualityToken, 0x0C, 2)
 public:
  // The test is turned round because c looks from the right: 7>=3 gives c = -1.
  bool Op(std::int32_t c) const override { return c <= 0; }
};
class TGTToken : public TEqualityToken {
  TABULON_STATIC_TOKEN(TGTToken, TEqualityToken, 0x0D, 2)
 public:
  bool Op(std::int32_t c) const override { return c < 0; }
};
class TNEToken : public TEqualityToken {
  TABULON_STATIC_TOKEN(TNEToken, TEqualityToken, 0x0E, 2)
 public:
  bool Op(std::int32_t c) const override { return c != 0; }
};

// A token that stands for its operand, the token just before it.
class TIgnoreInCalcToken : public TBaseParsedToken {
 public:
  using TBaseParsedToken::TBaseParsedToken;
  TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                         TCalcState& state, TCalcStack stack) override;
  TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack) override;
  void Flush(TParsedTokenList& list) override;
};

// Built with an operand count of 0 although one operand stands before it in the list; the
// inherited Evaluate and Flush read that operand themselves.
class TParenToken : public TIgnoreInCalcToken {
  TABULON_STATIC_TOKEN(TParenToken, TIgnoreInCalcToken, 0x15, 0)
 public:
  // FreeToken asks this before deleting; without it, releasing a pointer to the shared instance
  // would delete a static object.
  bool IsStatic() const override { return true; }
  // Gives an owning pointer to the instance itself, not a copy; the const_cast is needed because
  // TTokenPtr holds a non-const token.
  TTokenPtr MemberwiseClone() const override { return TTokenPtr(const_cast<TParenToken*>(this)); }
  TTokenPtr Clone() override { return TTokenPtr(this); }
  TTokenPtr FullClone(TFunctionCache*) override { return TTokenPtr(this); }
};

#undef TABULON_STATIC_TOKEN

}  // namespace tabulon
