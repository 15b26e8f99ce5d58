#include "engine/formula/token_manipulator.h"

#include <vector>

#include "engine/core/address.h"
#include "engine/core/model_bases.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/formula_errors.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/data_stream.h"

namespace tabulon {

namespace {

[[noreturn]] void RaiseTooLong(TParsedTokenList& tokens) {
  const std::u16string text = TFormulaConvertInternalToText::AsString(tokens, 0, 0, nullptr);
  TTbnMessages::ThrowException(TbnErr{10}, {text});
}

void CheckTextLength(TParsedTokenList& tokens) {
  if (tokens.TextLength > TTbnConsts::Max_FormulaLen97_2003()) RaiseTooLong(tokens);
}

// The format counts token bytes, and the whole formula must fit one record body.
void CheckByteLength(TParsedTokenList& tokens, const std::vector<std::uint8_t>& data, std::int32_t len) {
  if (len > TFormulaConvertInternalToBiff8::kMaxTokenBytes ||
      static_cast<std::int64_t>(data.size()) > TTokenManipulator::kMaxRecordBytes)
    RaiseTooLong(tokens);
}

bool Is3d(const TBaseParsedToken* token) {
  return dynamic_cast<const TRef3dToken*>(token) != nullptr ||
         dynamic_cast<const TArea3dToken*>(token) != nullptr;
}

// What a token of another workbook waits for before it can be copied here; empty when it can be.
std::u16string NotCopyableToOtherWorkbook(const TBaseParsedToken* token,
                                          const TReferences& sourceReferences) {
  if (const auto* nameX = dynamic_cast<const TNameXToken*>(token)) {
    // An external name of the workbook itself is one of its defined names.
    return sourceReferences.IsLocalSheet(nameX->ExternSheet) ? u"defined names" : u"";
  }
  if (dynamic_cast<const TNameToken*>(token) != nullptr) return u"defined names";
  if (dynamic_cast<const TStructRefToken*>(token) != nullptr) return u"table references";
  return {};
}

// Sheet entries and external names of the copy, which still point into the source's tables,
// become this workbook's.
void MapReferencesIntoDestination(TParsedTokenList& tokens, const TSheetInfo& sheetInfo, TReferences& dest,
                                  std::int32_t destSheetCount) {
  for (std::int32_t i = 0; i < tokens.Get_Count(); ++i) {
    TBaseParsedToken* token = tokens.GetToken(i);
    if (auto* nameX = dynamic_cast<TNameXToken*>(token)) {
      std::int32_t nameIndex = nameX->NameIndex;
      nameX->ExternSheet = dest.CopyExternName(nameX->ExternSheet, nameIndex, sheetInfo);
      nameX->NameIndex = nameIndex;
    } else if (Is3d(token)) {
      const std::int32_t mapped = dest.CopySheet(token->Get_ExternSheet(), sheetInfo);
      // Sheets this workbook lacks: an entry that can only give #REF!.
      token->Set_ExternSheet(mapped >= 0 ? mapped : dest.AddSheet(destSheetCount, kDeletedSheet));
    }
  }
}

}  // namespace

std::unique_ptr<TParsedTokenList> TTokenManipulator::CloneForCopy(const TParsedTokenList& tokens,
                                                                  const TSheetInfo* sheetInfo) {
  if (sheetInfo == nullptr || !sheetInfo->DiffWorkbook()) return tokens.Clone(false, nullptr);
  auto* source = dynamic_cast<TWorkbookGlobals*>(sheetInfo->SourceGlobals);
  auto* dest = dynamic_cast<TWorkbookGlobals*>(sheetInfo->DestGlobals);
  if (source == nullptr || dest == nullptr)
    RaiseFormulaNotSupported(u"copying formulas between workbooks without their globals");
  for (std::int32_t i = 0; i < tokens.Get_Count(); ++i) {
    const std::u16string what = NotCopyableToOtherWorkbook(tokens.GetToken(i), source->Get_References());
    if (!what.empty())
      RaiseFormulaNotSupported(u"copying formulas with " + what +
                               u" to another workbook (their mapping into that workbook is not built yet)");
  }
  TNameRecordList& names = dest->Get_Names();
  std::unique_ptr<TParsedTokenList> copy = tokens.Clone(true, &dest->Get_FunctionCache());
  MapReferencesIntoDestination(*copy, *sheetInfo, dest->Get_References(), dest->Get_SheetCount());
  // The binary writer stores a newer function through its add-in name, which must exist here too.
  for (std::int32_t i = 0; i < copy->Get_Count(); ++i) {
    const auto* function = dynamic_cast<const TBaseFunctionToken*>(copy->GetToken(i));
    if (function == nullptr || function->GetFunctionData() == nullptr) continue;
    const std::u16string futureName = function->GetFunctionData()->FutureName();
    if (!futureName.empty()) names.AddAddin(futureName, true);
  }
  return copy;
}

std::unique_ptr<TParsedTokenList> TTokenManipulator::CreateFromBiff8(
    TExcelFile* xls, std::int32_t row, std::int32_t col, std::span<const std::uint8_t> data,
    std::int32_t start, std::int32_t len, bool relativeMode, bool& hasSubtotal, bool& hasAggregate,
    TFunctionCache* cache) {
  auto reader = TFormulaConvertBiff8ToInternal::Create();
  return reader.ParseRPN(xls, row, col, data, start, len, relativeMode, hasSubtotal, hasAggregate, false,
                         cache);
}

std::unique_ptr<TParsedTokenList> TTokenManipulator::CreateObjFmlaFromBiff8(
    TExcelFile* xls, std::int32_t row, std::int32_t col, std::span<const std::uint8_t> data,
    std::int32_t start, std::int32_t len, bool relativeMode, TFunctionCache* cache) {
  auto reader = TFormulaConvertBiff8ToInternal::Create();
  bool hasSubtotal = false;
  bool hasAggregate = false;
  return reader.ParseRPN(xls, row, col, data, start, len, relativeMode, hasSubtotal, hasAggregate, true,
                         cache);
}

std::int32_t TTokenManipulator::TotalSizeWithArray(TParsedTokenList& tokens, TFormulaType formulaType) {
  CheckTextLength(tokens);
  std::vector<std::uint8_t> data;
  std::int32_t len = 0;
  TFormulaConvertInternalToBiff8::GetTokenData(nullptr, tokens, formulaType, data, len);
  CheckByteLength(tokens, data, len);
  return static_cast<std::int32_t>(data.size());
}

void TTokenManipulator::SaveToStream(INameRecordList* names, IDataStream& stream, TFormulaType formulaType,
                                     TParsedTokenList& tokens, bool writeLen) {
  CheckTextLength(tokens);
  std::vector<std::uint8_t> data;
  std::int32_t len = 0;
  TFormulaConvertInternalToBiff8::GetTokenData(names, tokens, formulaType, data, len);
  CheckByteLength(tokens, data, len);
  if (writeLen) stream.Write16(static_cast<std::uint16_t>(len));
  stream.Write(data, static_cast<std::int32_t>(data.size()));
}

void TTokenManipulator::ArrangeSharedFormulas(TParsedTokenList& tokens, std::int32_t row, std::int32_t col,
                                              TGridSize gridSize) {
  tokens.ResetPositionToLast();
  while (!tokens.Bof()) {
    const std::int32_t base = tokens.LightPop()->GetBaseId();
    if (base == 0x2C || base == 0x2D) tokens.UnShare(row, col, gridSize);
  }
}

namespace {

bool IsExternBase(std::int32_t base) { return base == 0x39 || base == 0x3A || base == 0x3B; }

}  // namespace

bool TTokenManipulator::HasExternRefs(TParsedTokenList& tokens, bool countNames) {
  tokens.ResetPositionToLast();
  while (!tokens.Bof()) {
    const std::int32_t base = tokens.LightPop()->GetBaseId();
    if (IsExternBase(base) || (countNames && base == 0x23)) return true;
  }
  return false;
}

bool TTokenManipulator::HasExternLinks(TParsedTokenList& tokens, ILocalSheets* references) {
  if (references == nullptr) return false;
  tokens.ResetPositionToLast();
  while (!tokens.Bof()) {
    const TBaseParsedToken* token = tokens.LightPop();
    if (IsExternBase(token->GetBaseId()) && !references->IsLocalSheet(token->Get_ExternSheet())) return true;
  }
  return false;
}

}  // namespace tabulon
