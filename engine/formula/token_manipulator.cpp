#include "engine/formula/token_manipulator.h"

#include <vector>

#include "engine/core/address.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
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

}  // namespace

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
