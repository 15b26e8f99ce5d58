#pragma once
// Formula text out: a postfix token list back to the text a user or an Open XML file reads.
#include <cstdint>
#include <string>

namespace tabulon {

class TExcelFile;
class TParsedTokenList;

struct TFormulaTextOptions {
  // 0 or less: no limit on text constants (else core error 164 above it).
  std::int32_t MaxStringLength = -1;
  bool ForXlsx = false;
  bool OmitEqualSign = false;
  // R1C1 references (never for Open XML text).
  bool R1C1 = false;
};

// The sheet whose formulas are written as text on this thread for the scope's lifetime (1-based; 0
// for the formulas of workbook-level names): a name local to another sheet is then written with
// that sheet, as a reader of the text could not tell it from a name of the formula's own sheet.
// Without a scope names are written bare.
class TFormulaTextSheetScope {
 public:
  explicit TFormulaTextSheetScope(std::int32_t sheet);
  ~TFormulaTextSheetScope();
  TFormulaTextSheetScope(const TFormulaTextSheetScope&) = delete;
  TFormulaTextSheetScope& operator=(const TFormulaTextSheetScope&) = delete;
  // -1 when no scope is open.
  static std::int32_t Current();

 private:
  std::int32_t outer_;
};

// Whether formulas written as text on this thread during the scope's lifetime had parts written as
// error values: a name or sheet entry the workbook's links do not hold, or for a package an add-in
// call whose function is an error value (one a binary file held). An inner scope passes what it saw
// to the outer one.
class TFormulaTextErrorsScope {
 public:
  TFormulaTextErrorsScope();
  ~TFormulaTextErrorsScope();
  TFormulaTextErrorsScope(const TFormulaTextErrorsScope&) = delete;
  TFormulaTextErrorsScope& operator=(const TFormulaTextErrorsScope&) = delete;
  bool Any() const { return any_; }
  // Told by the writer; nothing without a scope.
  static void Note();

 private:
  TFormulaTextErrorsScope* outer_;
  bool any_ = false;
};

class TFormulaConvertInternalToText {
 public:
  TFormulaConvertInternalToText() = delete;
  // cellRow and cellCol (0-based) are the formula's cell. Without a workbook, 3-D references and
  // names print placeholders.
  static std::u16string AsString(TParsedTokenList& tokens, std::int32_t cellRow, std::int32_t cellCol,
                                 TExcelFile* xls, const TFormulaTextOptions& options = TFormulaTextOptions());
};

}  // namespace tabulon
