// Defined names read, added and replaced through the workbook object.
#include <memory>
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/name_formula_tokens.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/name_record_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"

namespace tabulon {

namespace {

// Turns name records into TXlsNamedRange values and builds records from such values to add or
// replace. Sheets, rows and columns count from 1 outside and from 0 in the records, so a scope
// sheet of 0 becomes -1, which belongs to no sheet. The lookups find a position and share
// GetNamedRangeDef. The setters finish building a record before they change the list.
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

std::int32_t NameScope(const TXlsNamedRange& namedRange) { return namedRange.NameSheetIndex - 1; }

}  // namespace

// Takes a position counted from 0 and checks nothing itself; callers must have checked the
// workbook and the position first.
TXlsNamedRange TXlsFile::GetNamedRangeDef(std::int32_t position) {
  TNameRecord& record = *workbook_->Globals().Get_Names().Get_Item(position);
  TXlsNamedRange result;
  result.Name = record.Get_Name();
  result.NameSheetIndex = record.Sheet + 1;
  result.OptionFlags = record.OptionFlags;
  result.Comment = record.Comment;
  // The area counts from 0, so rows 0 to 9 come out as Top 1 and Bottom 10.
  const TNameRecord::TArea area = record.CalcRC(*this);
  result.RangeSheet = area.Sheet + 1;
  result.Top = area.Row1 + 1;
  result.Left = area.Col1 + 1;
  result.Bottom = area.Row2 + 1;
  result.Right = area.Col2 + 1;
  TParsedTokenList* tokens = record.EvaluableTokens();
  // The formula text is skipped when the name has no tokens, or when IgnoreFormulaText is set and
  // the name is one plain reference, which the range fields above already describe. A name with
  // any other formula gets its text even with that setting on.
  if (tokens != nullptr && tokens->Get_Count() > 0 && !(IgnoreFormulaText && NameIsPlainRange(record))) {
    TFormulaTextOptions options;
    options.OmitEqualSign = true;
    options.R1C1 = FormulaReferenceStyle == TReferenceStyle::R1C1;
    const TFormulaTextSheetScope textSheet(record.Sheet + 1);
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
  // For a sheet scope, a name that refers to a different sheet counts as not found: scope sheet 2
  // and a name referring to sheet 5 compare 1 with 4 and give Null. A negative sheet from
  // RefersToSheet is let through.
  if (scopeSheet > 0) {
    const std::int32_t sheet = names.Get_Item(position)->RefersToSheet(*this);
    if (sheet >= 0 && sheet != scopeSheet - 1) return TXlsNamedRange::Null();
  }
  return GetNamedRangeDef(position);
}

TXlsNamedRange TXlsFile::GetNamedRange(const std::u16string& name, TRefersToSheet refersTo) {
  CheckWorkbook();
  TNameRecordList& names = workbook_->Globals().Get_Names();
  for (std::int32_t i = 0; i < names.Get_Count(); ++i) {
    const TNameRecord* record = names.Get_Item(i);
    if (record == nullptr || TNameCache::CompareText(record->Get_Name(), name) != 0) continue;
    // The first record in list order with this name and target sheet wins, whatever its own scope.
    if (record->RefersToSheet(*this) == refersTo.Sheet - 1) return GetNamedRangeDef(i);
  }
  return TXlsNamedRange::Null();
}

void TXlsFile::SetNamedRange(const TXlsNamedRange& namedRange) {
  CheckWorkbook();
  TNameRecordList& names = workbook_->Globals().Get_Names();
  bool isInternal = false;
  const bool valid = TXlsNamedRange::IsValidRangeName(namedRange.Name, isInternal);
  const std::int32_t flags = namedRange.OptionFlags | (isInternal ? TNameRecord::kBuiltIn : 0);
  const std::int32_t scope = NameScope(namedRange);
  const std::int32_t existing = names.GetNamePos(scope, namedRange.Name);
  // An invalid name is refused only if it would be new and Proc() is false; a name already in the
  // list can still be replaced.
  if (existing < 0 && !valid && !namedRange.Proc())
    XlsMessages::ThrowException(XlsErr{55}, {namedRange.Name});
  std::unique_ptr<TNameRecord> record;
  // Parsing the formula can throw, so it runs before either list change and a refused formula
  // leaves the existing name in place.
  WithFormulaEntriesTakenBackIfRefused([&] {
    record = TNameRecord::Create(kNameRecordId, TNameFormulaTokens::GetFormulaData(namedRange, this, 1),
                                 flags, namedRange.Name, {}, scope, {}, {}, {}, {}, namedRange.Comment);
  });
  Set_NeedsRecalc(true);
  if (existing >= 0) {
    names.SetThis(existing, std::move(record));
  } else {
    names.Add(std::move(record));
    TNameRecordList::CheckInternalNames(flags, workbook_->Globals());
  }
}

void TXlsFile::SetNamedRange(std::int32_t index, const TXlsNamedRange& namedRange) {
  CheckWorkbook();
  TNameRecordList& names = workbook_->Globals().Get_Names();
  bool isInternal = false;
  if (!TXlsNamedRange::IsValidRangeName(namedRange.Name, isInternal))
    XlsMessages::ThrowException(XlsErr{55}, {namedRange.Name});
  // The error reports the index counted from 0: index 4 with three names is reported as 3 against
  // the range 0 to 2.
  if (index < 1 || index > names.Get_Count())
    XlsMessages::ThrowException(XlsErr{31}, {index - 1, u"Index", 0, names.Get_Count() - 1});
  const std::int32_t flags = namedRange.OptionFlags | (isInternal ? TNameRecord::kBuiltIn : 0);
  std::unique_ptr<TNameRecord> record;
  WithFormulaEntriesTakenBackIfRefused([&] {
    record =
        TNameRecord::Create(kNameRecordId, TNameFormulaTokens::GetFormulaData(namedRange, this, 1), flags,
                            namedRange.Name, {}, NameScope(namedRange), {}, {}, {}, {}, namedRange.Comment);
  });
  Set_NeedsRecalc(true);
  names.SetThis(index - 1, std::move(record));
  // Replacing by index can change the name itself, and so turn an ordinary name into a built-in
  // one, which is why the check also runs for a replacement here.
  TNameRecordList::CheckInternalNames(flags, workbook_->Globals());
}

}  // namespace tabulon
