#pragma once
// Formulas as postfix lists of tokens, the protocol every token follows when it is evaluated,
// skipped, copied and compared, and the operand readers with the engine's coercion rules.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/formula_value.h"
#include "engine/core/root_object.h"
#include "engine/formula/calc_context.h"

namespace tabulon {

class TBaseParsedToken;
class TParsedTokenList;
class TBaseAggregate;
class TFunctionCache;
class TExcelFile;

// Frees a token unless it is shared (static or interned in a token cache).
struct TTokenRelease {
  void operator()(TBaseParsedToken* token) const noexcept;
};
// A token slot: owns the token unless the token is shared.
using TTokenPtr = std::unique_ptr<TBaseParsedToken, TTokenRelease>;

enum class TArgumentKind : std::int32_t { Int = 0, UInt = 1, Double = 2, String = 3, Bool = 4, Object = 5 };

using TArgValues = std::vector<TSingleFormulaValue>;
using TArgGrids = std::vector<TFormulaValueArray>;
using TArgKinds = std::vector<TArgumentKind>;

// Error codes of the routines that answer one; kNoError is success.
inline constexpr std::int32_t kNoError = 0xFF;

class TBaseParsedToken {
 public:
  explicit TBaseParsedToken(std::int32_t argCount) : ArgCount(argCount) {}
  virtual ~TBaseParsedToken() = default;

  // Operands the token takes from the list.
  std::int32_t ArgCount;

  // The per-element operation of tokens that use DoArguments.
  virtual TFormulaValue DoOneArg(TWorkbookInfo& context, TArgValues& args);
  // A copy of the token's own class with its fields.
  virtual TTokenPtr MemberwiseClone() const = 0;
  virtual std::int32_t GetId() const = 0;
  virtual std::int32_t GetBaseId() const { return CalcBaseToken(GetId()); }
  virtual std::int32_t Get_ExternSheet() const { return -1; }
  virtual void Set_ExternSheet(std::int32_t) {}
  // Skips the token's operands; the token itself was popped already.
  virtual void Flush(TParsedTokenList& list);
  virtual TFormulaValue Evaluate(TParsedTokenList& list, TWorkbookInfo& context, TBaseAggregate* policy,
                                 TCalcState& state, TCalcStack stack) = 0;
  virtual TFormulaValue EvaluateRef(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                    TCalcStack stack);
  // Shared tokens answer themselves.
  virtual TTokenPtr Clone() { return MemberwiseClone(); }
  virtual TTokenPtr FullClone(TFunctionCache* cache);
  virtual bool IsCached() const { return false; }
  virtual bool IsStatic() const { return false; }
  // The token itself, or a token carrying the new id for tokens that store one.
  virtual TBaseParsedToken* SetId(std::int32_t id, TFunctionCache* cache);
  virtual bool Same(const TBaseParsedToken* other) const;
  // Lowers every stored token index above threshold by one after a token was removed.
  virtual void FixJumps(std::int32_t threshold) { (void)threshold; }

  static void FreeToken(TBaseParsedToken* token);

  // The 1-based sheet span and the external book name (empty for this workbook) of the token's own
  // external-sheet index; kNoError, or #N/A (reported as unsupported) for a workbook not loaded.
  std::int32_t ParseExternSheet(TExcelFile& xls, std::u16string& bookName, std::int32_t& sheet1,
                                std::int32_t& sheet2) const {
    return ParseExternSheet(xls, Get_ExternSheet(), bookName, sheet1, sheet2);
  }
  static std::int32_t ParseExternSheet(TExcelFile& xls, std::int32_t externSheet, std::u16string& bookName,
                                       std::int32_t& sheet1, std::int32_t& sheet2);
  // The id with the operand class folded onto the reference class.
  static constexpr std::int32_t CalcBaseToken(std::int32_t id) {
    return (id & 0x40) != 0 ? ((id | 0x20) & 0x3F) : (id & 0x3F);
  }

  // ---- Scalar conversions ----
  static bool GetDouble(const TSingleFormulaValue& v, bool dates1904, double& result);
  static bool GetDouble(const TFormulaValue& v, bool dates1904, double& result);
  static bool GetDoubleSlow(const std::u16string& text, bool dates1904, double& result);
  static bool ExtToDouble(const TSingleFormulaValue& v, bool dates1904, double& result) {
    return GetDouble(v, dates1904, result);
  }
  static bool ExtToDouble(const TFormulaValue& v, bool dates1904, double& result) {
    return GetDouble(v, dates1904, result);
  }
  static bool ExtToBool(const TSingleFormulaValue& v, bool& result);
  static bool ExtToBool(const TFormulaValue& v, bool& result);
  static bool GetInt(const TSingleFormulaValue& v, std::int32_t& result, TTbnFormulaErrorValue& error);
  static bool GetUInt(const TSingleFormulaValue& v, std::int32_t& result, TTbnFormulaErrorValue& error);
  static bool GetLong(const TSingleFormulaValue& v, bool allowFraction, std::int64_t minimum,
                      std::int64_t maximum, std::int64_t& result, TTbnFormulaErrorValue& error);
  // The cell-value text of a single value.
  static std::u16string ToText(const TSingleFormulaValue& v);

  // ---- Argument readers: Empty on success, else the error to return ----
  static TFormulaValue GetIntArgument(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                      TCalcStack stack, std::int32_t& value, TFormulaValueArray& array);
  static TFormulaValue GetUIntArgument(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                       TCalcStack stack, std::int32_t& value, TFormulaValueArray& array);
  static TFormulaValue GetLongArgument(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                       TCalcStack stack, bool allowFraction, std::int64_t minimum,
                                       std::int64_t maximum, std::int64_t& value, TFormulaValueArray& array);
  static TFormulaValue GetDoubleArgument(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                         TCalcStack stack, double& value, TFormulaValueArray& array);
  static TFormulaValue GetBoolArgument(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                       TCalcStack stack, bool& value, TFormulaValueArray& array);
  static TFormulaValue GetStringArgument(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                         TCalcStack stack, std::u16string& value, TFormulaValueArray& array);
  static TFormulaValue GetObjectArgument(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                         TCalcStack stack, TFormulaValue& value, TFormulaValueArray& array);

  // ---- Element readers: false when the element failed; its error is then in result ----
  static TFormulaValue GetItem(const TFormulaValueArray& grid, std::int32_t row, std::int32_t col);
  static TFormulaValue GetItem(const TFormulaValue& value, std::int32_t row, std::int32_t col);
  static bool GetDoubleItem(TFormulaValueArray& result, const TFormulaValueArray& grid, std::int32_t row,
                            std::int32_t col, double& value, bool dates1904);
  static bool GetUIntItem(TFormulaValueArray& result, const TFormulaValueArray& grid, std::int32_t row,
                          std::int32_t col, std::int32_t& value);
  static bool GetLongItem(bool allowFraction, TFormulaValueArray& result, const TFormulaValueArray& grid,
                          std::int64_t minimum, std::int64_t maximum, std::int32_t row, std::int32_t col,
                          std::int64_t& value);
  static bool GetBoolItem(TFormulaValueArray& result, const TFormulaValueArray& grid, std::int32_t row,
                          std::int32_t col, bool& value);
  static bool GetStringItem(TFormulaValueArray& result, const TFormulaValueArray& grid, std::int32_t row,
                            std::int32_t col, std::u16string& value);
  static bool GetObjectItem(TFormulaValueArray& result, const TFormulaValueArray& grid, std::int32_t row,
                            std::int32_t col, const TSingleFormulaValue& defaultValue,
                            TSingleFormulaValue& value, TArgumentKind kind, bool dates1904);

  // ---- The element-wise driver ----
  // Pops argCount arguments, last first; args hold the defaults on entry. A stop at an error
  // skips the arguments not read, so the list stands at the first token of the first argument.
  static TFormulaValue GetArgList(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                  TCalcStack stack, std::int32_t argCount, TArgValues& args, TArgGrids& grids,
                                  const TArgKinds& kinds, bool storeErrorsPerArgument);
  TFormulaValue DoArguments(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                            TCalcStack stack, std::int32_t argCount, TArgValues& args, const TArgKinds& kinds,
                            bool storeErrorsPerArgument);
  static TFormulaValueArray FillArray(const TFormulaValue& value);
  static void GetMaxArrayDim(const TFormulaValue& value, std::int32_t& rows, std::int32_t& cols);
  static void SetupArray(TFormulaValueArray& grid1, TFormulaValueArray& grid2, const TFormulaValue& value1,
                         const TFormulaValue& value2, std::int32_t& rows, std::int32_t& cols);
  static void SetupArray(TFormulaValueArray& grid1, TFormulaValueArray& grid2, TFormulaValueArray& grid3,
                         const TFormulaValue& value1, const TFormulaValue& value2,
                         const TFormulaValue& value3, TFormulaValueArray& result);

  // ---- Range and array arguments (error codes, kNoError on success) ----
  static std::int32_t GetRangeOrArray(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                      TCalcStack stack, TAddressArray& addresses, TFormulaValueArray& array,
                                      TTbnFormulaErrorValue defaultError, bool allowArrays, bool allowScalars,
                                      bool allowNumbers, bool& wasScalar, bool dates1904);
  static std::int32_t GetRangeOrArray(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                      TCalcStack stack, TAddressArray& addresses, TFormulaValueArray& array,
                                      TTbnFormulaErrorValue defaultError, bool allowArrays, bool allowScalars,
                                      bool allowNumbers);
  static std::int32_t GetRangeOrArray(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                      TCalcStack stack, TAddressArray& addresses, TFormulaValueArray& array,
                                      bool allowArrays);
  static std::int32_t GetRangeOrArray(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                      TCalcStack stack, TAddress& first, TAddress& last,
                                      TFormulaValueArray& array, TTbnFormulaErrorValue defaultError,
                                      bool allowArrays, bool allowScalars, bool allowNumbers);
  static std::int32_t GetRangeOrArray(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                      TCalcStack stack, TAddress& first, TAddress& last,
                                      TFormulaValueArray& array, TTbnFormulaErrorValue defaultError,
                                      bool allowArrays);
  static std::int32_t GetRangeOrArray(TParsedTokenList& list, TWorkbookInfo& context, TCalcState& state,
                                      TCalcStack stack, TAddress& first, TAddress& last,
                                      TFormulaValueArray& array, bool allowArrays);
  static std::int32_t GetRange(const TFormulaValue& value, TAddressArray& addresses,
                               TTbnFormulaErrorValue defaultError);
  static std::int32_t GetRange(const TFormulaValue& value, TAddress& first, TAddress& last,
                               TTbnFormulaErrorValue defaultError);
  static bool IsFullOfErrors(const TFormulaValue& value);
  static bool IsFullOfAddresses(const TFormulaValue& value);
  static void TrimRows(TAddress& first, TAddress& last);
  static void OrderRange(std::int32_t& sheet1, std::int32_t& sheet2, std::int32_t& row1, std::int32_t& col1,
                         std::int32_t& row2, std::int32_t& col2);

  // ---- Comparison ----
  // A number whose sign orders a before b, or an error.
  static TFormulaValue CompareValues(const TSingleFormulaValue& a, const TSingleFormulaValue& b);
  static TFormulaValue CompareValues(const TFormulaValue& a, const TFormulaValue& b);
  // With wildcards and two texts: 0 when a matches the pattern b, else -1.
  static TFormulaValue CompareWithWildcards(const TFormulaValue& a, const TFormulaValue& b, bool useWildcards,
                                            bool flag);
  static bool SameType(const TFormulaValue& a, const TFormulaValue& b);

  // ---- Shapes ----
  static TFormulaValue UnPack(const TFormulaValue& value);
  static TFormulaValue UnPackToFirstElement(const TFormulaValue& value);
  static bool IsArrayArgument(const TFormulaValue& value, TFormulaValueArray& grid);
  static bool IsArrayArgument(const TFormulaValue& value, TFormulaValueArray& result,
                              TFormulaValueArray& grid);
  static bool SameDimensions(const TFormulaValue& a, const TFormulaValue& b);
  static bool ArrayTooLarge(std::int32_t rows, std::int32_t cols) { return ArrayValueTooLarge(rows, cols); }
  static bool IsUniDim(const TFormulaValue& a);
  static bool CompatibleDimensions(const TFormulaValue& a, const TFormulaValue& b);
  static void GetArrayObj(const TFormulaValue& a, const TFormulaValue& b, TFormulaValueArray& grid);
  static TFormulaValue ConvertToAllowedObject(const TFormulaValue& value, bool dates1904);
  static TFormulaValue ConvertToAllowedParam(const TFormulaValue& value, bool dates1904);
  static TFormulaValue ConvertToAllowedObjectWithArrays(const TFormulaValue& value, bool dates1904);

  // ---- Positions and rounding ----
  // positions[k]: where the k-th argument counted from the last can be evaluated from later.
  void CalcArgumentsPositions(TParsedTokenList& list, std::vector<std::int32_t>& positions) const;
  static double CalcFactor(double digits);
  static double UpRound(double x, double digits);
  // x rounded to the 15 significant digits a cell shows and compares by.
  static double To15Digits(double x);
  // Two numbers that agree to 15 significant digits.
  static bool EqualTo15Digits(double a, double b);

 protected:
  TBaseParsedToken(const TBaseParsedToken&) = default;
  TBaseParsedToken& operator=(const TBaseParsedToken&) = delete;
};

template <class T, class... Args>
TTokenPtr MakeToken(Args&&... args) {
  return TTokenPtr(std::make_unique<T>(std::forward<Args>(args)...).release());
}

// Shared, stateless tokens: one instance per process, never freed by a list.
class TStaticToken : public TBaseParsedToken {
 public:
  using TBaseParsedToken::TBaseParsedToken;
  TTokenPtr MemberwiseClone() const override;
  TTokenPtr Clone() override { return TTokenPtr(this); }
  TTokenPtr FullClone(TFunctionCache*) override { return TTokenPtr(this); }
  bool IsStatic() const override { return true; }
};

// A formula: tokens in postfix order with one read position.
class TParsedTokenList : public TTabulonObject {
 public:
  // Nesting deeper than this evaluates (and skips) to #N/A instead of exhausting the stack.
  static constexpr std::int32_t kMaxDepth = 4096;

  // A list without an array.
  TParsedTokenList() = default;
  explicit TParsedTokenList(std::vector<TTokenPtr> tokens);

  // Drops every token without freeing it, for tokens handed to another list.
  void ClearAndNotDestroy();
  std::unique_ptr<TParsedTokenList> Clone(bool full, TFunctionCache* cache) const;

  std::int32_t Get_Count() const { return static_cast<std::int32_t>(tokens_.size()); }
  bool Get_IsEmpty() const { return tokens_.empty(); }
  bool HasArray() const { return hasArray_; }
  TBaseParsedToken* GetToken(std::int32_t index) const;
  bool IsArrayFormula() const;
  bool SameTokens(const TParsedTokenList* other) const;

  void ResetPositionToLast() { position_ = Get_Count(); }
  void ResetPositionToStart() { position_ = -1; }
  std::int32_t SavePosition() const { return position_; }
  void RestorePosition(std::int32_t position) { position_ = position; }
  void MoveTo(std::int32_t position) { position_ = position; }
  bool Bof() const { return !hasArray_ || position_ <= 0; }
  bool Eof() const { return !hasArray_ || position_ >= Get_Count() - 1; }
  TBaseParsedToken* LightPop();
  TBaseParsedToken* ForwardPop();
  void MoveBack() { --position_; }
  // Skips the whole sub-expression that ends just before the position.
  void Flush();

  TFormulaValue EvaluateAll(TWorkbookInfo& context, TCalcState& state, TCalcStack stack);
  TFormulaValue EvaluateAll(TWorkbookInfo& context, TBaseAggregate* policy, TCalcState& state,
                            TCalcStack stack);
  TFormulaValue EvaluateAllRef(TWorkbookInfo& context, TCalcState& state, TCalcStack stack);
  // A walk with a nesting count of its own: a list that many cells share is walked again for each
  // of them that a walk reads, and each must get the depth its own copy would have.
  TFormulaValue EvaluateAllAfresh(TWorkbookInfo& context, TBaseAggregate* policy, TCalcState& state,
                                  TCalcStack stack);
  TFormulaValue EvaluateToken(TWorkbookInfo& context, TCalcState& state, TCalcStack stack);
  TFormulaValue EvaluateToken(TWorkbookInfo& context, TBaseAggregate* policy, TCalcState& state,
                              TCalcStack stack);
  TFormulaValue EvaluateTokenRef(TWorkbookInfo& context, TCalcState& state, TCalcStack stack);

  // Removes the token at the position, keeping stored token indexes of the others consistent.
  void RemoveToken();
  // The token at the position becomes a #REF! cell reference.
  void ConvertTokenToErrRef();
  // The token at the position gives way to token, which must take as many operands.
  void ReplaceToken(TTokenPtr token);
  // The reference at the position (any other token raises std::bad_cast) becomes its plain form
  // resolved against the base cell.
  void UnShare(std::int32_t row, std::int32_t col, TGridSize gridSize);
  void ArrangeRelativeRefs(std::int32_t rowDelta, std::int32_t colDelta, TGridSize gridSize);

 private:
  class TDepthGuard;
  template <class F>
  TFormulaValue Walk(F&& evaluate);
  TFormulaValue TooDeep();
  void SkipFrom(std::int32_t position);
  // The position, checked to stand on a token.
  std::int32_t CheckedPosition() const;

  std::vector<TTokenPtr> tokens_;
  bool hasArray_ = false;
  std::int32_t position_ = 0;
  // Nesting of the evaluation or skip in progress, and whether it went past kMaxDepth.
  std::int32_t depth_ = 0;
  bool tooDeep_ = false;

 public:
  // Length of the formula text the list was read from; 0 for binary formulas.
  std::int32_t TextLength = 0;
};

}  // namespace tabulon
