/*
 * Connects holders of formulas to the token walkers through one process-wide slot. Install fills
 * the slot and Installed lends out what it holds. TFormulaAdjuster keeps no state: its methods
 * forward to TTokenManipulator, and those that edit references by sheet context first turn a null
 * context into the empty one.
 */
#include "engine/model/formula_adjuster.h"

#include <utility>

#include "engine/core/model_bases.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/token_manipulator.h"

namespace tabulon {

namespace {

// A static inside the function is made on first use, so the slot works even when called during the
// start-up of other static objects.
std::unique_ptr<IFormulaAdjuster>& AdjusterSlot() {
  static std::unique_ptr<IFormulaAdjuster> slot;
  return slot;
}

// The walkers that go through this take a reference, so null has to be replaced before the call.
const TSheetInfo& InfoOrEmpty(const TSheetInfo* sheetInfo) {
  return sheetInfo != nullptr ? *sheetInfo : TSheetInfo::EmptySheetInfo();
}

}  // namespace

// The new adjuster is in the slot before the old one is returned. A caller that keeps the result
// can install it again later; dropping it destroys the old adjuster, and pointers got earlier from
// Installed then dangle.
std::unique_ptr<IFormulaAdjuster> IFormulaAdjuster::Install(std::unique_ptr<IFormulaAdjuster> adjuster) {
  return std::exchange(AdjusterSlot(), std::move(adjuster));
}

// The slot keeps ownership, so the pointer is good only until the adjuster installed now is
// replaced and destroyed.
IFormulaAdjuster* IFormulaAdjuster::Installed() { return AdjusterSlot().get(); }

void TFormulaAdjuster::ArrangeInsertAndCopyRange(TParsedTokenList& tokens, const TXlsCellRange& cellRange,
                                                 std::int32_t fmlaRow, std::int32_t fmlaCol,
                                                 std::int32_t rowCount, std::int32_t colCount,
                                                 std::int32_t copyRowOffset, std::int32_t copyColOffset,
                                                 const TSheetInfo* sheetInfo, bool protectAbsolute,
                                                 TFormulaBounds* bounds) {
  TTokenManipulator::ArrangeInsertAndCopyRange(tokens, cellRange, fmlaRow, fmlaCol, rowCount, colCount,
                                               copyRowOffset, copyColOffset, InfoOrEmpty(sheetInfo),
                                               protectAbsolute, bounds);
}

void TFormulaAdjuster::ArrangeMoveRange(TParsedTokenList& tokens, const TXlsCellRange& cellRange,
                                        std::int32_t fmlaRow, std::int32_t fmlaCol, std::int32_t newRow,
                                        std::int32_t newCol, const TSheetInfo* sheetInfo,
                                        TFormulaBounds* bounds) {
  TTokenManipulator::ArrangeMoveRange(tokens, cellRange, fmlaRow, fmlaCol, newRow, newCol,
                                      InfoOrEmpty(sheetInfo), bounds);
}

void TFormulaAdjuster::ArrangeInsertSheets(TParsedTokenList& tokens, const TSheetInfo* sheetInfo) {
  TTokenManipulator::ArrangeInsertSheets(tokens, InfoOrEmpty(sheetInfo));
}

std::unique_ptr<TParsedTokenList> TFormulaAdjuster::CopyTokens(const TParsedTokenList& tokens,
                                                               const TSheetInfo* sheetInfo) {
  // Null is passed on as it is, unlike in the methods above, because here it has a meaning of its
  // own: a copy within the workbook.
  return TTokenManipulator::CloneForCopy(tokens, sheetInfo);
}

// No sheet context is needed; what the pass does with the tokens depends on the state that deleted
// carries between calls.
void TFormulaAdjuster::UpdateDeletedRanges(TParsedTokenList& tokens, TDeletedRanges& deleted) {
  TTokenManipulator::UpdateDeletedRanges(tokens, deleted);
}

}  // namespace tabulon
