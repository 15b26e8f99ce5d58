#pragma once
// Tokens that only stand beside an operand and are transparent in evaluation: the jump marks of
// optimised IF and CHOOSE, the volatile mark, whitespace, the pointer of a cell to its array or
// shared formula, and the memory tokens in front of reference sub-expressions. They keep a formula
// read from a file writable with the same bytes and text.
#include <cstdint>
#include <vector>

#include "engine/formula/operator_tokens.h"

namespace tabulon {

class TAttrToken : public TIgnoreInCalcToken {
 public:
  TAttrToken() : TIgnoreInCalcToken(0) {}
  std::int32_t GetId() const override { return 0x19; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TAttrToken>(*this); }
};

class TAttrGotoToken : public TAttrToken {
 public:
  explicit TAttrGotoToken(std::int32_t target) : Target(target) {}
  // The index, in the list, of the token the jump leads to.
  std::int32_t Target;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TAttrGotoToken>(*this); }
  bool Same(const TBaseParsedToken* other) const override;
  void FixJumps(std::int32_t threshold) override;
};

class TAttrOptIfToken : public TAttrGotoToken {
 public:
  using TAttrGotoToken::TAttrGotoToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TAttrOptIfToken>(*this); }
};

class TAttrOptChooseToken : public TAttrToken {
 public:
  explicit TAttrOptChooseToken(std::vector<std::int32_t> targets) : Targets(std::move(targets)) {}
  // One token index per entry of the jump table.
  std::vector<std::int32_t> Targets;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TAttrOptChooseToken>(*this); }
  bool Same(const TBaseParsedToken* other) const override;
  void FixJumps(std::int32_t threshold) override;
};

// Whitespace: interned in the workbook's token cache, which owns it.
class TAttrSpaceToken : public TAttrToken {
 public:
  TAttrSpaceToken(std::int32_t kind, std::int32_t count, bool isVolatile)
      : Volatile(isVolatile), SpaceKind(kind), SpaceCount(count) {}
  const bool Volatile;
  // 0/1 spaces/line breaks before an operand, 2/3 before "(", 4/5 before ")".
  const std::int32_t SpaceKind;
  const std::int32_t SpaceCount;

  TTokenPtr MemberwiseClone() const override { return TTokenPtr(const_cast<TAttrSpaceToken*>(this)); }
  TTokenPtr Clone() override { return TTokenPtr(this); }
  // The other cache's token of the same kind, count and mark.
  TTokenPtr FullClone(TFunctionCache* cache) override;
  bool IsCached() const override { return true; }
  bool IsStatic() const override { return true; }
  bool Same(const TBaseParsedToken* other) const override;
};

// The volatile mark, shared by every formula.
class TAttrVolatileToken : public TAttrToken {
 public:
  static TAttrVolatileToken* Instance();
  TTokenPtr MemberwiseClone() const override { return TTokenPtr(const_cast<TAttrVolatileToken*>(this)); }
  TTokenPtr Clone() override { return TTokenPtr(this); }
  TTokenPtr FullClone(TFunctionCache*) override { return TTokenPtr(this); }
  bool IsStatic() const override { return true; }

 private:
  TAttrVolatileToken() = default;
};

// A cell of an array formula or shared formula, pointing at the formula's anchor cell.
class TExp_Token : public TIgnoreInCalcToken {
 public:
  TExp_Token(std::int32_t row, std::int32_t col) : TIgnoreInCalcToken(0), Row(row), Col(col) {}
  std::int32_t Row;
  std::int32_t Col;
  std::int32_t GetId() const override { return 0x01; }
  TTokenPtr MemberwiseClone() const override { return MakeToken<TExp_Token>(*this); }
  bool Same(const TBaseParsedToken* other) const override;
};

// ---------------------------------------------------------------------------------------------
// Memory tokens: the size (and for a memory area the last computed areas) of the reference
// sub-expression that follows; the sub-expression itself is always evaluated.

struct TRefRange {
  std::int32_t FirstRow = 0;
  std::int32_t LastRow = 0;
  std::int32_t FirstCol = 0;
  std::int32_t LastCol = 0;
  friend bool operator==(const TRefRange&, const TRefRange&) = default;
};

class TSimpleMemToken : public TIgnoreInCalcToken {
 public:
  TSimpleMemToken(std::int32_t id, std::int32_t endPosition)
      : TIgnoreInCalcToken(0), Id(id), EndPosition(endPosition) {}
  std::int32_t Id;
  // The index of the first token after the covered sub-expression.
  std::int32_t EndPosition;

  std::int32_t GetId() const override { return Id; }
  TBaseParsedToken* SetId(std::int32_t id, TFunctionCache* cache) override;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TSimpleMemToken>(*this); }
  bool Same(const TBaseParsedToken* other) const override;
  void FixJumps(std::int32_t threshold) override;
};

class TMemAreaToken : public TSimpleMemToken {
 public:
  TMemAreaToken(std::int32_t id, std::vector<TRefRange> areas, std::int32_t endPosition)
      : TSimpleMemToken(id, endPosition), Areas(std::move(areas)) {}
  std::vector<TRefRange> Areas;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TMemAreaToken>(*this); }
  // Only the number of areas is compared.
  bool Same(const TBaseParsedToken* other) const override;
};

class TMemErrToken : public TSimpleMemToken {
 public:
  TMemErrToken(std::int32_t id, std::int32_t errorCode, std::int32_t endPosition)
      : TSimpleMemToken(id, endPosition), ErrorCode(errorCode) {}
  std::int32_t ErrorCode;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TMemErrToken>(*this); }
  bool Same(const TBaseParsedToken* other) const override;
};

class TMemNoMemToken : public TSimpleMemToken {
 public:
  using TSimpleMemToken::TSimpleMemToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TMemNoMemToken>(*this); }
};

class TMemFuncToken : public TSimpleMemToken {
 public:
  using TSimpleMemToken::TSimpleMemToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TMemFuncToken>(*this); }
};

class TMemAreaNToken : public TSimpleMemToken {
 public:
  using TSimpleMemToken::TSimpleMemToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TMemAreaNToken>(*this); }
};

class TMemNoMemNToken : public TSimpleMemToken {
 public:
  using TSimpleMemToken::TSimpleMemToken;
  TTokenPtr MemberwiseClone() const override { return MakeToken<TMemNoMemNToken>(*this); }
};

}  // namespace tabulon
