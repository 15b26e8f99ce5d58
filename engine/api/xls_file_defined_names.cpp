// Defined names read, added and replaced through the workbook object.
#include <memory>
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/address.h"
#include "engine/core/calc_state.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/name_formula_tokens.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/name_record_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"

namespace tabulon {

namespace {

constexpr std::int32_t kRefBaseId = 0x24;
constexpr std::int32_t kAreaBaseId = 0x25;
constexpr std::int32_t kRef3dBaseId = 0x3A;
constexpr std::int32_t kArea3dBaseId = 0x3B;

// A name made of one reference or area and nothing else.
bool NameIsPlainRange(const TNameRecord& name) {
  const TParsedTokenList* tokens = name.EvaluableTokens();
  if (tokens == nullptr || tokens->Get_Count() != 1) return false;
  const std::int32_t id = tokens->GetToken(0)->GetBaseId();
  return id == kRefBaseId || id == kAreaBaseId || id == kRef3dBaseId || id == kArea3dBaseId;
}

// The rectangle the name's formula evaluates to as a reference: 0-based sheet and bounds, each -1
// when it is no single rectangle (or two corners on different sheets, the sheet only).
struct TNameArea {
  std::int32_t Sheet = -1, Row1 = -1, Col1 = -1, Row2 = -1, Col2 = -1;
};

TNameArea CalcNameArea(TExcelFile& xls, const TNameRecord& name) {
  TNameArea area;
  TParsedTokenList* tokens = name.EvaluableTokens();
  if (tokens == nullptr || tokens->Get_Count() == 0) return area;
  TWorkbookInfo context(&xls, 0, 0, 0, 0, 0, false);
  std::unique_ptr<TCalcState> state = TCalcState::Create();
  const TFormulaValue value = tokens->EvaluateAllRef(context, *state, TCalcStack::Create());
  if (!value.IsCellAddress()) return area;
  const TAddressArray addresses = value.AsCellAddress();
  if (addresses.empty() || addresses.size() > 2) return area;
  const TAddress& first = addresses.front();
  const TAddress& last = addresses.back();
  area.Sheet = first.Sheet == last.Sheet ? first.Sheet - 1 : -1;
  area.Row1 = first.Row - 1;
  area.Col1 = first.Col - 1;
  area.Row2 = last.Row - 1;
  area.Col2 = last.Col - 1;
  return area;
}

std::int32_t NameScope(const TXlsNamedRange& namedRange) { return namedRange.NameSheetIndex - 1; }

}  // namespace

TXlsNamedRange TXlsFile::GetNamedRangeDef(std::int32_t position) {
  TNameRecord& record = *workbook_->Globals().Get_Names().Get_Item(position);
  TXlsNamedRange result;
  result.Name = record.Get_Name();
  result.NameSheetIndex = record.Sheet + 1;
  result.OptionFlags = record.OptionFlags;
  result.Comment = record.Comment;
  const TNameArea area = CalcNameArea(*this, record);
  result.RangeSheet = area.Sheet + 1;
  result.Top = area.Row1 + 1;
  result.Left = area.Col1 + 1;
  result.Bottom = area.Row2 + 1;
  result.Right = area.Col2 + 1;
  TParsedTokenList* tokens = record.EvaluableTokens();
  if (tokens != nullptr && tokens->Get_Count() > 0 && !(IgnoreFormulaText && NameIsPlainRange(record))) {
    TFormulaTextOptions options;
    options.OmitEqualSign = true;
    options.R1C1 = FormulaReferenceStyle == TReferenceStyle::R1C1;
    result.RangeFormula = TFormulaConvertInternalToText::AsString(*tokens, 0, 0, this, options);
  }
  return result;
}

TXlsNamedRange TXlsFile::GetNamedRange(std::int32_t index) {
  CheckWorkbook();
  CheckRange(index, 1, Get_NamedRangeCount(), TbnParam::NamedRangeIndex);
  return GetNamedRangeDef(index - 1);
}

TXlsNamedRange TXlsFile::GetNamedRange(const std::u16string& name, std::int32_t scopeSheet) {
  CheckWorkbook();
  TNameRecordList& names = workbook_->Globals().Get_Names();
  const std::int32_t position = names.GetNamePos(scopeSheet - 1, name);
  if (position < 0) return TXlsNamedRange::Null();
  if (scopeSheet > 0) {
    const TNameArea area = CalcNameArea(*this, *names.Get_Item(position));
    if (area.Sheet >= 0 && area.Sheet != scopeSheet - 1) return TXlsNamedRange::Null();
  }
  return GetNamedRangeDef(position);
}

void TXlsFile::SetNamedRange(const TXlsNamedRange& namedRange) {
  CheckWorkbook();
  TNameRecordList& names = workbook_->Globals().Get_Names();
  bool isInternal = false;
  const bool valid = TXlsNamedRange::IsValidRangeName(namedRange.Name, isInternal);
  const std::int32_t flags = namedRange.OptionFlags | (isInternal ? TNameRecord::kBuiltIn : 0);
  const std::int32_t scope = NameScope(namedRange);
  const std::int32_t existing = names.GetNamePos(scope, namedRange.Name);
  if (existing < 0 && !valid && !namedRange.Proc())
    XlsMessages::ThrowException(XlsErr{55}, {namedRange.Name});
  Set_NeedsRecalc(true);
  auto record = TNameRecord::Create(kNameRecordId, TNameFormulaTokens::GetFormulaData(namedRange, this, 1),
                                    flags, namedRange.Name, {}, scope, {}, {}, {}, {}, namedRange.Comment);
  if (existing >= 0)
    names.SetThis(existing, std::move(record));
  else
    names.Add(std::move(record));
}

void TXlsFile::SetNamedRange(std::int32_t index, const TXlsNamedRange& namedRange) {
  CheckWorkbook();
  TNameRecordList& names = workbook_->Globals().Get_Names();
  bool isInternal = false;
  if (!TXlsNamedRange::IsValidRangeName(namedRange.Name, isInternal))
    XlsMessages::ThrowException(XlsErr{55}, {namedRange.Name});
  if (index < 1 || index > names.Get_Count())
    XlsMessages::ThrowException(XlsErr{31}, {index - 1, u"Index", 0, names.Get_Count() - 1});
  const std::int32_t flags = namedRange.OptionFlags | (isInternal ? TNameRecord::kBuiltIn : 0);
  Set_NeedsRecalc(true);
  names.SetThis(
      index - 1,
      TNameRecord::Create(kNameRecordId, TNameFormulaTokens::GetFormulaData(namedRange, this, 1), flags,
                          namedRange.Name, {}, NameScope(namedRange), {}, {}, {}, {}, namedRange.Comment));
}

}  // namespace tabulon
