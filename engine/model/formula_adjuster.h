#pragma once
// The one door through which holders of formulas outside the formula layer (validations,
// conditional formats, charts, drawing objects, tables) have their references follow edits of the
// workbook. The formula layer's walkers implement it; TXlsFile installs that implementation at
// start-up, and tests of other holders install fakes. A null sheet info is the context of a
// formula converted without any sheet.
#include <cstdint>
#include <memory>

namespace tabulon {

class TDeletedRanges;
class TFormulaBounds;
class TParsedTokenList;
class TSheetInfo;
class TXlsCellRange;

class IFormulaAdjuster {
 public:
  virtual ~IFormulaAdjuster() = default;

  // cellRange inserted rowCount (colCount) times its height (width), deleted for negative counts,
  // and/or a copy placed copyRowOffset rows and copyColOffset columns away. fmlaRow and fmlaCol
  // are the formula's own cell, -1 for a formula without one. protectAbsolute keeps absolute
  // references out of a copy's offsets (off only for chart references). bounds, when given, is
  // filled with where the references lie after the edit.
  virtual void ArrangeInsertAndCopyRange(TParsedTokenList& tokens, const TXlsCellRange& cellRange,
                                         std::int32_t fmlaRow, std::int32_t fmlaCol, std::int32_t rowCount,
                                         std::int32_t colCount, std::int32_t copyRowOffset,
                                         std::int32_t copyColOffset, const TSheetInfo* sheetInfo,
                                         bool protectAbsolute, TFormulaBounds* bounds) = 0;
  // cellRange moved so that its top-left cell lands on (newRow, newCol).
  virtual void ArrangeMoveRange(TParsedTokenList& tokens, const TXlsCellRange& cellRange,
                                std::int32_t fmlaRow, std::int32_t fmlaCol, std::int32_t newRow,
                                std::int32_t newCol, const TSheetInfo* sheetInfo, TFormulaBounds* bounds) = 0;
  // The formula of a sheet copied or inserted: references to its own sheet and names of its scope
  // go to the new sheet.
  virtual void ArrangeInsertSheets(TParsedTokenList& tokens, const TSheetInfo* sheetInfo) = 0;
  // The tokens of a copy placed by the sheet context (null: within the workbook); into another
  // workbook they become that workbook's.
  virtual std::unique_ptr<TParsedTokenList> CopyTokens(const TParsedTokenList& tokens,
                                                       const TSheetInfo* sheetInfo) = 0;
  // The clean-up of unused defined names: marks the names the tokens use, or once names were
  // deleted, renumbers the references to the rest.
  virtual void UpdateDeletedRanges(TParsedTokenList& tokens, TDeletedRanges& deleted) = 0;

  // The slot owns the adjuster; null empties it. Gives back the one it held.
  static std::unique_ptr<IFormulaAdjuster> Install(std::unique_ptr<IFormulaAdjuster> adjuster);
  // Null while none is installed.
  static IFormulaAdjuster* Installed();
};

// The adjuster over the formula layer's walkers, the one TXlsFile installs.
class TFormulaAdjuster final : public IFormulaAdjuster {
 public:
  void ArrangeInsertAndCopyRange(TParsedTokenList& tokens, const TXlsCellRange& cellRange,
                                 std::int32_t fmlaRow, std::int32_t fmlaCol, std::int32_t rowCount,
                                 std::int32_t colCount, std::int32_t copyRowOffset,
                                 std::int32_t copyColOffset, const TSheetInfo* sheetInfo,
                                 bool protectAbsolute, TFormulaBounds* bounds) override;
  void ArrangeMoveRange(TParsedTokenList& tokens, const TXlsCellRange& cellRange, std::int32_t fmlaRow,
                        std::int32_t fmlaCol, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo* sheetInfo, TFormulaBounds* bounds) override;
  void ArrangeInsertSheets(TParsedTokenList& tokens, const TSheetInfo* sheetInfo) override;
  std::unique_ptr<TParsedTokenList> CopyTokens(const TParsedTokenList& tokens,
                                               const TSheetInfo* sheetInfo) override;
  void UpdateDeletedRanges(TParsedTokenList& tokens, TDeletedRanges& deleted) override;
};

}  // namespace tabulon
