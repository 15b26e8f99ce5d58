/*
 * Turns formula text into a list of parsed tokens in two layers. The base class moves a cursor,
 * ParsePos, through the text and hands each thing it recognises to an AddParsed hook; the derived
 * class implements those hooks and gives up the finished list through GetTokens. A caller
 * constructs the converter, applies the setters that describe the context, runs Parse and then
 * takes the list. Grammar context travels down the calls in TParseState, while the cursor, the
 * pending whitespace and the nesting depth are members shared by the whole reading, so one object
 * reads one text.
 */
#pragma once
// Formula text in: the recursive-descent reader of formula text (operators, constants, calls,
// names, references, structured references) and its implementation that builds the token list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/formula_value.h"
#include "engine/formula/formula_text_stacks.h"
#include "engine/formula/function_catalogue.h"
#include "engine/formula/parsed_tokens.h"

namespace tabulon {

class TExcelFile;
class INameRecordList;
class TParsedTokenListBuilder;
class TFunctionCache;
class TStructRefToken;

// Passed down by const reference and changed only by making a copy, so a callee's change never
// leaks back and nothing has to be restored on return. From {false, 0, false}, WithOneMoreLevel
// gives {false, 1, false} while the caller's Level stays 0.
struct TParseState {
  bool ForceArray = false;
  std::int32_t Level = 0;
  bool DirectlyInFunction = false;

  // The braces fill the fields in declaration order. Two of them are bool, so exchanging
  // ForceArray and DirectlyInFunction in the struct would still compile and silently swap their
  // values.
  static TParseState Create(bool forceArray, std::int32_t level, bool directlyInFunction) {
    return TParseState{forceArray, level, directlyInFunction};
  }
  TParseState WithDirectlyInFunction(bool value) const { return Create(ForceArray, Level, value); }
  TParseState WithOneMoreLevel() const { return Create(ForceArray, Level + 1, DirectlyInFunction); }
};

// One part of an R1C1 reference as written: absent, an absolute number or a relative offset.
struct TR1C1Part {
  // When this is false the other two fields carry no meaning.
  bool Present = false;
  bool Absolute = false;
  // Absolute decides how to read this number: "R[-1]C3" gives a row part of -1 with Absolute false
  // and a column part of 3 with Absolute true.
  std::int32_t Value = 0;
};

// The grammar is private and non-virtual, while the output hooks are protected and virtual. A
// derived class therefore chooses what is built from the text, not how the text is read, apart
// from DoExtraToken.
class TBaseFormulaParser : public TTabulonObject {
 public:
  // Hostile text could nest "(" or calls deep enough to exhaust the stack; deeper text is refused
  // with core error 14 at the position reached.
  static constexpr std::int32_t kMaxNesting = 256;

  TBaseFormulaParser(TExcelFile* xls, std::u16string formulaText, TFmReturnType returnType, bool readingXlsx,
                     std::int32_t activeSheet);
  ~TBaseFormulaParser() override;

  // Returns nothing, because results leave through the hooks. Reading cannot start in the
  // constructor: the hooks are pure virtual there, and the derived overrides take effect only once
  // the base part is complete.
  void Go();
  std::u16string Get_RemainingFormula() const;

  // Reads "R[-1]C3"-style text at pos without wrapping; false when neither part is there.
  static bool ReadR1C1Parts(std::u16string_view text, std::size_t& pos, TR1C1Part& row, TR1C1Part& col);

  // AtEnd and PeekChar go by this value and not by FormulaText.size(), so it must not exceed the
  // length of the string. A smaller value simply ends the reading earlier.
  std::int32_t FormulaLength;
  std::int32_t MaxFormulaLength;
  // Zero-based index of the next unread UTF-16 code unit; a character outside the basic plane
  // takes two positions.
  std::int32_t ParsePos = 0;
  std::u16string FormulaText;
  TFmReturnType ReturnType;
  INameRecordList* NameList = nullptr;
  TExcelFile* Xls;
  bool ForceAbsolute = false;
  bool ReadingXlsx;
  // Lets unknown names through even where unknown functions are refused; see UnknownNamesAllowed.
  bool EnteringMacros = false;
  bool ReadingCFsOrDVs = false;
  bool InMacroSheet = false;
  std::int32_t ActiveSheet;
  bool R1C1 = false;
  // Base cell for relative references. It stays at 0, 0 unless SetStartForRelativeRefs is called
  // before parsing.
  std::int32_t StartRow = 0;
  std::int32_t StartCol = 0;
  bool IsArrayFormula = false;

 protected:
  // Set while a reference written after a "#REF!" sheet prefix is handed out: its sheet was deleted.
  bool InDeletedSheetRef = false;

  // Has a name of its own because an integer passed to AddParsed converts equally well to double
  // and to bool, which makes the call ambiguous. Pass whole numbers here or as an explicit double.
  virtual void AddParsedUInt16(std::uint16_t value) = 0;
  virtual void AddParsed(double value) = 0;
  virtual void AddParsed(const std::u16string& value) = 0;
  // A bare u"..." literal would land here, since pointer to bool is a standard conversion and
  // beats the user-defined one to std::u16string. Build the string explicitly to reach the text
  // overload.
  virtual void AddParsed(bool value) = 0;
  virtual void AddParsed(TTbnFormulaErrorValue value) = 0;
  virtual void AddParsedName(std::int32_t nameIndex) = 0;
  virtual void AddParsedExternName(std::int32_t externSheet, std::int32_t nameIndex) = 0;
  virtual void AddParsedExternName(const std::u16string& sheetText, const std::u16string& name) = 0;
  virtual void AddParsedRef(std::int32_t row, std::int32_t col, bool rowAbs, bool colAbs) = 0;
  virtual void AddParsedRefErr() = 0;
  // Both rows come first and then both columns, not corner by corner: for B2:D5 the order is row
  // 2, row 5, column B, column D. All four are plain integers, so a mix-up still compiles.
  virtual void AddParsedArea(std::int32_t row1, std::int32_t row2, std::int32_t col1, std::int32_t col2,
                             bool row1Abs, bool row2Abs, bool col1Abs, bool col2Abs) = 0;
  virtual void AddParsed3dRef(const std::u16string& sheetText, std::int32_t row, std::int32_t col,
                              bool rowAbs, bool colAbs) = 0;
  virtual void AddParsed3dRefErr(const std::u16string& sheetText) = 0;
  virtual void AddParsed3dArea(const std::u16string& sheetText, std::int32_t row1, std::int32_t row2,
                               std::int32_t col1, std::int32_t col2, bool row1Abs, bool row2Abs, bool col1Abs,
                               bool col2Abs) = 0;
  virtual void AddParsedStructRef(std::int32_t externSheet, const std::u16string& tableName,
                                  const std::u16string& specifier) = 0;
  virtual void AddParsedSpace(std::uint8_t count, std::int32_t kind) = 0;
  virtual void AddParsedParen() = 0;
  virtual void AddParsedSep(std::uint8_t code) = 0;
  virtual void AddParsedOp(std::uint8_t code) = 0;
  virtual void AddParsedFunction(const TCellFunctionData* function, std::int32_t argCount) = 0;
  // An empty place, as in IF(A1,,2), still counts as an argument and so needs a token of its own.
  virtual void AddParsedMissingArg() = 0;
  virtual void AddParsedArray(const TFormulaValueArray& values) = 0;
  // Acts on an operand that has already been handed out, because the text after a reference may be
  // what shows whether its value or the reference itself is wanted.
  virtual void ConvertLastRefValueType(TFmReturnType wanted, const TParseState& state, bool keepArrays) = 0;
  virtual bool LastIsReference() = 0;
  virtual const TCellFunctionData* FuncNameArray(const std::u16string& name) = 0;
  // The only hook with a default body: unless overridden, no additional token is accepted.
  virtual bool DoExtraToken(char16_t) { return false; }

  // Takes the top whitespace entry off and hands out its parts.
  void PopWhiteSpace();
  // Formula-text errors of the core table.
  [[noreturn]] void RaiseUnexpectedChar(char16_t c, std::int32_t pos) const;

 private:
  // TOneRef appears below only by reference, which an incomplete type allows, so its layout can
  // change without touching this header.
  struct TOneRef;
  class TDepth;

  bool AtEnd() const { return ParsePos >= FormulaLength; }
  // Gives 0 at the end instead of reading past it: with FormulaLength 3, position 2 yields the
  // last character and position 3 yields 0. A U+0000 inside the text looks the same, so use
  // HasPeek to tell them apart.
  char16_t PeekChar() const {
    return AtEnd() ? char16_t(0) : FormulaText[static_cast<std::size_t>(ParsePos)];
  }
  bool HasPeek() const { return !AtEnd(); }
  bool PeekCharWs(char16_t& c) const;
  void NextChar();
  void NextCharPc();
  void SkipWhiteSpace();
  // The caller has to note ParsePos before skipping and pass it back here.
  void UndoSkipWhiteSpace(std::int32_t position);
  void DiscardNormalWhiteSpace();
  void MakeLastWhitespaceNormal();

  // The term methods from here to Factor are declared from the loosest binding to the tightest, so
  // a new operator belongs at the step that matches its precedence.
  void Expression(const TParseState& state);
  void ComTerm(const TParseState& state);
  void AndTerm(const TParseState& state);
  void AddTerm(const TParseState& state);
  void MulTerm(const TParseState& state);
  void ExpTerm(const TParseState& state);
  void PerTerm(const TParseState& state);
  // Sits below ExpTerm, so the sign binds tighter than the power: -2^2 is read as (-2)^2 and gives
  // 4, not -4.
  void NegTerm(const TParseState& state);
  void RefTerm(const TParseState& state);
  void ISectTerm(const TParseState& state);
  void Factor(const TParseState& state);
  void ToValue(const TParseState& state) { ConvertLastRefValueType(TFmReturnType::Value, state, false); }
  void ToRef(const TParseState& state) { ConvertLastRefValueType(TFmReturnType::Reference, state, false); }
  // A space is itself the intersection operator, as in "A1:B2 B1:C3", but mere layout in "A1 + 1";
  // only what follows the space tells the two apart.
  bool IntersectionFollows();

  void GetString();
  void GetError();
  bool GetDeletedSheetRef();
  void GetArray();
  void GetAlpha(const TParseState& state);
  // The sheet is a pointer so that null can stand for a name written without a sheet prefix,
  // distinct from an empty text.
  void GetFunction(const std::u16string* sheetText, std::u16string name, const TParseState& state);
  std::int32_t GetFunctionArgs(const TCellFunctionData* function, const TParseState& state);
  void GetName(const std::u16string& name, const std::u16string& upper);
  std::int32_t GetNamedRangeIndex(const std::u16string& name, std::int32_t sheet, bool searchGlobal) const;
  bool UnknownFunctionsAllowed() const;
  // Wider than the function rule: whatever admits unknown functions also admits unknown names, and
  // EnteringMacros here widens names alone.
  bool UnknownNamesAllowed() const { return UnknownFunctionsAllowed() || EnteringMacros; }

  bool GetOneReference(TOneRef& ref);
  // A reference read off the text that cannot name a cell: off the grid, neither row nor column, or
  // running on into more name characters.
  bool IsImpossibleRef(const TOneRef& ref) const;
  void ReadA1Ref(TOneRef& ref);
  bool ReadR1C1Ref(bool forceAbsolute, TOneRef& ref);
  bool IsValidEndPos(std::int32_t endPos) const;
  bool ReadReference(std::int32_t endPos);
  bool GetReferenceAt(std::int32_t start, std::int32_t endPos);
  void GetReference();
  bool GetSecondAreaPart(const std::u16string* sheetText, const TOneRef& first, std::int32_t endPos);
  void GetRef3d(const std::u16string& sheetText, const TParseState& state);
  void GetGeneric3dRef(const std::u16string& sheetText, const TParseState& state);
  void GetQuotedRef3d(const TParseState& state);
  std::u16string GetQuotedWord();
  void GetExternRef3d(const TParseState& state);
  void GetTable2007Ref(const std::u16string* sheetText, const std::u16string& tableName);
  bool ReadStructRef(const std::u16string& bracketed);
  void AddWholeRowOrCol(const std::u16string* sheetText, const TOneRef& ref);

  std::unique_ptr<TWhiteSpaceStack> WhiteSpaces;
  // Unlike TParseState::Level, this is not copied per call, so code that raises it must lower it
  // again on every way out, exceptions included.
  std::int32_t depth_ = 0;
};

class TFormulaConvertTextToInternal : public TBaseFormulaParser {
 public:
  // The reading context is not passed here but through the setters below, which must run before
  // Parse to affect it. The three bool arguments are easy to swap unnoticed.
  TFormulaConvertTextToInternal(TExcelFile* xls, std::int32_t activeSheet, std::u16string text,
                                bool raiseOnError, bool relativeN = false, bool forceSheet = false,
                                std::u16string forcedSheetName = std::u16string(),
                                TFmReturnType returnType = TFmReturnType::Value, bool forceAbsolute = false);
  // Defined out of line because TParsedTokenListBuilder is incomplete here and unique_ptr needs
  // the full type to delete it.
  ~TFormulaConvertTextToInternal() override;

  void SetStartForRelativeRefs(std::int32_t row, std::int32_t col) {
    StartRow = row;
    StartCol = col;
  }
  // Open XML text is always A1; structured references are completed later by the loader.
  void SetReadingXlsx() {
    ReadingXlsx = true;
    R1C1 = false;
  }
  void SetEnteringMacros() { EnteringMacros = true; }
  void SetReadingCFsOrDVs() { ReadingCFsOrDVs = true; }
  void SetInMacroSheet() { InMacroSheet = true; }
  // The last call wins: SetR1C1(true) after SetReadingXlsx would switch R1C1 back on, so call it
  // first or not at all for Open XML text.
  void SetR1C1(bool value) { R1C1 = value; }

  virtual void Parse();
  // The caller owns the list; a second call gives null.
  std::unique_ptr<TParsedTokenList> GetTokens() { return std::move(ParsedList); }
  bool Get_HasErrors() const { return HasErrors; }

  bool RaiseOnError;
  // -1 means there is no such operand yet, as 0 is a valid position.
  std::int32_t LastRefOpIndex = -1;
  bool ForceSheet;
  bool RelativeN;
  std::u16string ForcedSheetName;
  bool HasErrors = false;
  // Has no initialiser, so the constructor must set it before anything reads it.
  TFunctionCache* FunctionCache;

 protected:
  void AddParsedUInt16(std::uint16_t value) override;
  void AddParsed(double value) override;
  void AddParsed(const std::u16string& value) override;
  void AddParsed(bool value) override;
  void AddParsed(TTbnFormulaErrorValue value) override;
  void AddParsedName(std::int32_t nameIndex) override;
  void AddParsedExternName(std::int32_t externSheet, std::int32_t nameIndex) override;
  void AddParsedExternName(const std::u16string& sheetText, const std::u16string& name) override;
  void AddParsedRef(std::int32_t row, std::int32_t col, bool rowAbs, bool colAbs) override;
  void AddParsedRefErr() override;
  void AddParsedArea(std::int32_t row1, std::int32_t row2, std::int32_t col1, std::int32_t col2, bool row1Abs,
                     bool row2Abs, bool col1Abs, bool col2Abs) override;
  void AddParsed3dRef(const std::u16string& sheetText, std::int32_t row, std::int32_t col, bool rowAbs,
                      bool colAbs) override;
  void AddParsed3dRefErr(const std::u16string& sheetText) override;
  void AddParsed3dArea(const std::u16string& sheetText, std::int32_t row1, std::int32_t row2,
                       std::int32_t col1, std::int32_t col2, bool row1Abs, bool row2Abs, bool col1Abs,
                       bool col2Abs) override;
  void AddParsedStructRef(std::int32_t externSheet, const std::u16string& tableName,
                          const std::u16string& specifier) override;
  void AddParsedSpace(std::uint8_t count, std::int32_t kind) override;
  void AddParsedParen() override;
  void AddParsedSep(std::uint8_t code) override;
  void AddParsedOp(std::uint8_t code) override;
  void AddParsedFunction(const TCellFunctionData* function, std::int32_t argCount) override;
  void AddParsedMissingArg() override;
  void AddParsedArray(const TFormulaValueArray& values) override;
  void ConvertLastRefValueType(TFmReturnType wanted, const TParseState& state, bool keepArrays) override;
  bool LastIsReference() override;
  const TCellFunctionData* FuncNameArray(const std::u16string& name) override;

 private:
  void Push(TTokenPtr token);
  void AddParsedNoPop(TTokenPtr token);
  void DoError(std::int32_t code, std::int32_t argCount);
  std::int32_t ExternSheetOf(const std::u16string& sheetText);
  std::int32_t PtgMode(std::int32_t id) const;
  void SetLastRefOp(std::int32_t id, TFmReturnType wanted);
  TFunctionCache* Cache() const;

  std::unique_ptr<TParsedTokenListBuilder> Builder;
  // Becomes null once GetTokens has moved the list out.
  std::unique_ptr<TParsedTokenList> ParsedList;
};

// The reader of lone R1C1 addresses that core's TCellAddress asks for; installed into the core's
// slot by InstallFormulaTextReaders, which start-up calls (InstallTabulon).
void InstallFormulaTextReaders();

// Convenience: the token list of a formula text ("=..." or "{=...}"); raises on bad text.
std::unique_ptr<TParsedTokenList> ParseFormulaText(TExcelFile* xls, std::int32_t activeSheet,
                                                   const std::u16string& text, bool readingXlsx,
                                                   std::int32_t row = 0, std::int32_t col = 0,
                                                   bool r1c1 = false);

}  // namespace tabulon
