#pragma once
// The catalogue of built-in functions, macro-sheet commands and made-up descriptors for function
// identifiers the engine does not know. Descriptors are immutable and live until the process ends,
// so any part of the engine may keep a pointer to one.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/root_object.h"

namespace tabulon {

// Operand classes of the binary token format.
enum class TFmReturnType : int32_t { Value = 0, Reference = 1, Array = 2 };

class TCellFunctionData : public TTabulonObject {
 public:
  // Columns in table order; notVolatile is stored negated. The three forms differ in what follows
  // the parameter classes: nothing, the keep-array-operands flag, or the two future flags.
  TCellFunctionData(int32_t index, std::u16string name, int32_t minArgCount, int32_t maxArgCount,
                    bool notVolatile, TFmReturnType returnType, std::u16string paramTypes);
  TCellFunctionData(int32_t index, std::u16string name, int32_t minArgCount, int32_t maxArgCount,
                    bool notVolatile, TFmReturnType returnType, std::u16string paramTypes,
                    bool keepArrayOperands);
  TCellFunctionData(int32_t index, std::u16string name, int32_t minArgCount, int32_t maxArgCount,
                    bool notVolatile, TFmReturnType returnType, std::u16string paramTypes,
                    bool futureFunction, bool futureInXlsx);

  static constexpr std::u16string_view kFuturePrefix = u"_xlfn.";

  int32_t Index() const { return index_; }
  const std::u16string& Name() const { return name_; }
  int32_t MinArgCount() const { return minArgCount_; }
  // Capped to 30 in the 97-2003 grid; the minimum never is.
  int32_t MaxArgCount() const;
  bool Volatile() const { return volatile_; }
  TFmReturnType ReturnType() const { return returnType_; }
  const std::u16string& ParamTypes() const { return paramTypes_; }
  bool KeepArrayOperands() const { return keepArrayOperands_; }
  bool FutureFunction() const { return futureFunction_; }
  bool FutureInXlsx() const { return futureInXlsx_; }

  // "_xlfn." + Name for a future function; empty otherwise.
  std::u16string FutureName() const;
  // Class of the parameter at a 0-based position. Positions past the end repeat the last letter, or
  // cycle through the parenthesised group when there is one.
  TFmReturnType ParamType(int32_t position) const;

 private:
  int32_t index_;
  std::u16string name_;
  int32_t minArgCount_;
  int32_t maxArgCount_;
  bool volatile_;
  TFmReturnType returnType_;
  std::u16string paramTypes_;
  bool keepArrayOperands_ = false;
  bool futureFunction_ = false;
  bool futureInXlsx_ = false;
};

// Look-ups into the catalogue. The tables are built on first use and only read afterwards, except
// the registry of made-up descriptors, which has a lock of its own.
class TXlsFunction {
 public:
  TXlsFunction() = delete;

  static constexpr int32_t kIndexSlots = 624;
  static constexpr int32_t kMacroSlots = 809;
  static constexpr int32_t kMacroFlag = 0x8000;

  // Exact, case-sensitive match on Name among the built-in functions; callers upper-case first.
  // Macro commands and made-up descriptors are never found by name.
  static const TCellFunctionData* GetData(std::u16string_view name);
  // Identifiers with bit 15 set are macro commands (the slot is the identifier without the bit).
  static const TCellFunctionData* GetData(int32_t index, bool& found);
  // As above, but raises core error 5 when nothing is found.
  static const TCellFunctionData* GetData(int32_t index);
  static const TCellFunctionData* GetDataMacro(int32_t slot, bool& found);
  // The same descriptor object for the same identifier for the life of the process; never entered in
  // the identifier or name tables.
  static const TCellFunctionData* GetUnknownFunction(int32_t index);
};

}  // namespace tabulon
