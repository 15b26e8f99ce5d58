#include "engine/formula/token_manipulator.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/address.h"
#include "engine/core/excel_file.h"
#include "engine/core/model_bases.h"
#include "engine/core/table_definition.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_errors.h"
#include "engine/formula/formula_lookups.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/name_record.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/reference_walkers.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/model/deleted_ranges.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/data_stream.h"
#include "engine/tables/table_list.h"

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

// Formulas of one workbook made into formulas of another. The source's defined names they reach,
// directly or through other names, come along: each is the destination's name of that text on the
// destination sheet, or one made there as a copy.
class TOtherBookCopy {
 public:
  TOtherBookCopy(const TSheetInfo& info, TWorkbookGlobals& source, TWorkbookGlobals& dest)
      : info_(info), source_(source), dest_(dest) {}

  // Raises, while nothing in the destination has changed, for a name the tokens, or the names they
  // reach, point to but the source lacks.
  void Check(const TParsedTokenList& tokens) {
    std::vector<const TParsedTokenList*> pending{&tokens};
    // A list, not recursion: chains of names may be long.
    while (!pending.empty()) {
      const TParsedTokenList* list = pending.back();
      pending.pop_back();
      for (std::int32_t i = 0; i < list->Get_Count(); ++i)
        if (const TNameToken* name = LocalName(list->GetToken(i)))
          if (const TParsedTokenList* nameTokens = Reach(name->NameIndex - 1)) pending.push_back(nameTokens);
    }
  }

  // The names the tokens use: found here, or added and filled with copies of the source's, whose
  // own names follow in turn. A name found here brings nothing more.
  void MapNames(const TParsedTokenList& tokens) {
    TNameRecordList& sourceNames = source_.Get_Names();
    TNameRecordList& destNames = dest_.Get_Names();
    std::vector<std::int32_t> added;
    std::vector<const TParsedTokenList*> pending{&tokens};
    while (!pending.empty()) {
      const TParsedTokenList* list = pending.back();
      pending.pop_back();
      for (std::int32_t i = 0; i < list->Get_Count(); ++i) {
        const TNameToken* token = LocalName(list->GetToken(i));
        if (token == nullptr) continue;
        const std::int32_t index = token->NameIndex - 1;
        if (names_.contains(index)) continue;
        const TNameRecord& name = *sourceNames.Get_Item(index);
        std::int32_t position = destNames.GetNamePos(info_.DestFormulaSheet, name.Get_Name());
        if (position < 0) {
          // Function names and names without a formula stay workbook-wide; others go with the sheet.
          const bool bookWide = name.Sheet < 0 && (name.IsAddin() || !name.HasFormulaData());
          const std::int32_t scope = bookWide ? -1 : info_.DestFormulaSheet;
          if (destNames.AddNameIfNotExists(TNameRecord::CreateTempName(name.Get_Name(), scope), position)) {
            added.push_back(index);
            pending.push_back(&name.Tokens());
          }
        }
        names_[index] = position;
      }
    }
    // Filled once every name has its place: names may refer to each other in a circle.
    for (const std::int32_t index : added) {
      const TNameRecord& name = *sourceNames.Get_Item(index);
      TNameRecord& copy = *destNames.Get_Item(names_.at(index));
      copy.OptionFlags = name.OptionFlags;
      copy.Comment = name.Comment;
      copy.Shortcut = name.Shortcut;
      copy.CustomMenu = name.CustomMenu;
      copy.Description = name.Description;
      copy.HelpTopic = name.HelpTopic;
      copy.StatusText = name.StatusText;
      copy.SetTokens(Copy(name.Tokens()));
    }
  }

  std::unique_ptr<TParsedTokenList> Copy(const TParsedTokenList& tokens) {
    std::unique_ptr<TParsedTokenList> copy = tokens.Clone(true, &dest_.Get_FunctionCache());
    TReferences& refs = dest_.Get_References();
    for (std::int32_t i = 0; i < copy->Get_Count(); ++i) {
      TBaseParsedToken* token = copy->GetToken(i);
      if (auto* nameX = dynamic_cast<TNameXToken*>(token); nameX != nullptr && LocalName(nameX) == nullptr) {
        std::int32_t nameIndex = nameX->NameIndex;
        nameX->ExternSheet = refs.CopyExternName(nameX->ExternSheet, nameIndex, info_);
        nameX->NameIndex = nameIndex;
      } else if (auto* name = dynamic_cast<TNameToken*>(token)) {
        // A name of the workbook itself given through its external-name table stays one, through
        // the destination's own entry.
        name->NameIndex = names_.at(name->NameIndex - 1) + 1;
        if (nameX != nullptr) nameX->ExternSheet = MapSheet(nameX->ExternSheet);
      } else if (Is3d(token)) {
        token->Set_ExternSheet(MapSheet(token->Get_ExternSheet()));
      } else if (auto* structRef = dynamic_cast<TStructRefToken*>(token)) {
        if (structRef->ExternSheet < 0) ColumnsByName(structRef->TableName, structRef->Args);
        // The table copied to the destination sheet with the formula, when one was.
        if (ITableNameMap* tables = TTokenManipulator::DestTables(info_))
          structRef->TableName = tables->FindCopiedTo(structRef->TableName);
        if (structRef->ExternSheet < 0) ColumnIdsHere(*structRef);
        if (structRef->ExternSheet >= 0) {
          const std::int32_t mapped = refs.CopySheet(structRef->ExternSheet, info_);
          structRef->ExternSheet = mapped >= 0 ? mapped : -1;
        }
      } else if (const auto* function = dynamic_cast<const TBaseFunctionToken*>(token)) {
        // The binary writer stores a newer function through its add-in name, which must be here too.
        const std::u16string future =
            function->GetFunctionData() != nullptr ? function->GetFunctionData()->FutureName() : u"";
        if (!future.empty()) dest_.Get_Names().AddAddin(future, true);
      }
    }
    return copy;
  }

 private:
  // A defined name of the source: a name token, or an external-name token through the source's
  // own book; null for anything else.
  const TNameToken* LocalName(const TBaseParsedToken* token) const {
    const auto* name = dynamic_cast<const TNameToken*>(token);
    if (name == nullptr) return nullptr;
    const auto* nameX = dynamic_cast<const TNameXToken*>(token);
    if (nameX == nullptr) return name;
    const TReferences& refs = source_.Get_References();
    return nameX->ExternSheet >= 0 && nameX->ExternSheet < refs.Get_ExternRefsCount() &&
                   refs.IsLocalSheet(nameX->ExternSheet)
               ? name
               : nullptr;
  }

  // Column ids are the source table's: the destination's table of that name finds its columns by
  // the names they have now.
  void ColumnsByName(const std::u16string& tableName, TStructRefArgs& args) const {
    TExcelFile* xls = source_.Get_Workbook();
    auto* tables = dynamic_cast<IFormulaTables*>(xls);
    const TTableDefinition* table = tables != nullptr ? tables->GetTable(tableName) : nullptr;
    if (table != nullptr) {
      const std::int32_t sheet = tables->GetTableSheet(tableName);
      const auto rename = [&](std::int32_t id, std::u16string& name) {
        if (id < 0 || name.empty()) return;
        std::u16string now = table->ColumnFromId(id, xls, sheet).Name;
        if (!now.empty()) name = std::move(now);
      };
      rename(args.FirstColumnId, args.FirstColumnName);
      rename(args.LastColumnId, args.LastColumnName);
    }
    args.FirstColumnId = -1;
    args.LastColumnId = -1;
  }

  // A table of the destination that the reference names now gives it its column ids, as a
  // reference written there has them: a column renamed before the formula is calculated is still
  // the one it reads.
  void ColumnIdsHere(TStructRefToken& ref) const {
    TExcelFile* xls = dest_.Get_Workbook();
    auto* tables = dynamic_cast<IFormulaTables*>(xls);
    const TTableDefinition* table = tables != nullptr ? tables->GetTable(ref.TableName) : nullptr;
    if (table != nullptr)
      static_cast<void>(ref.TakeColumnIds(*table, xls, tables->GetTableSheet(ref.TableName)));
  }

  // Sheets this workbook lacks: an entry that can only give #REF!.
  std::int32_t MapSheet(std::int32_t externSheet) {
    TReferences& refs = dest_.Get_References();
    const std::int32_t mapped = refs.CopySheet(externSheet, info_);
    return mapped >= 0 ? mapped : refs.AddSheet(dest_.Get_SheetCount(), kDeletedSheet);
  }

  // The name's formula when the name is met for the first time.
  const TParsedTokenList* Reach(std::int32_t index) {
    TNameRecordList& names = source_.Get_Names();
    if (index < 0 || index >= names.Get_Count())
      XlsMessages::ThrowException(XlsErr{31}, {index, u"NameIndex", 0, names.Get_Count() - 1});
    if (!checked_.insert(index).second) return nullptr;
    return &names.Get_Item(index)->Tokens();
  }

  const TSheetInfo& info_;
  TWorkbookGlobals& source_;
  TWorkbookGlobals& dest_;
  std::unordered_set<std::int32_t> checked_;
  // Source name position to destination name position.
  std::unordered_map<std::int32_t, std::int32_t> names_;
};

}  // namespace

namespace {

thread_local std::int64_t walkCount = 0;

}  // namespace

std::int64_t TTokenManipulator::Get_WalkCount() { return walkCount; }

void TTokenManipulator::CountWalk() { ++walkCount; }

void TTokenManipulator::ArrangeInsertAndCopyRange(TParsedTokenList& tokens, const TXlsCellRange& cellRange,
                                                  std::int32_t fmlaRow, std::int32_t fmlaCol,
                                                  std::int32_t rowCount, std::int32_t colCount,
                                                  std::int32_t copyRowOffset, std::int32_t copyColOffset,
                                                  const TSheetInfo& sheetInfo, bool protectAbsolute,
                                                  TFormulaBounds* bounds) {
  TInsertTokens walker(cellRange, fmlaRow, fmlaCol, rowCount, colCount, copyRowOffset, copyColOffset,
                       sheetInfo, false, protectAbsolute, bounds);
  // No tables to follow: a copy into another workbook named them as CloneForCopy made its tokens,
  // and a second look would take a copy's name for a source's. A range copied within its workbook
  // has the copy name the tables copied with it once they stand (TXlsFile::NameCopiedTables): where
  // the copy reads its block, those may not stand yet, or not where the block's did.
  ++walkCount;
  walker.Go(tokens, sheetInfo.SourceFormulaSheet == sheetInfo.InsSheet);
}

void TTokenManipulator::ArrangeMoveRange(TParsedTokenList& tokens, const TXlsCellRange& cellRange,
                                         std::int32_t fmlaRow, std::int32_t fmlaCol, std::int32_t newRow,
                                         std::int32_t newCol, const TSheetInfo& sheetInfo,
                                         TFormulaBounds* bounds) {
  TMoveTokens walker(cellRange, fmlaRow, fmlaCol, newRow, newCol, sheetInfo, bounds);
  ++walkCount;
  walker.Go(tokens, sheetInfo.SourceFormulaSheet == sheetInfo.InsSheet);
}

void TTokenManipulator::ArrangeInsertSheets(TParsedTokenList& tokens, const TSheetInfo& sheetInfo,
                                            ITableNameMap* tables) {
  TInsertTokens walker(TXlsCellRange::Null(), -1, -1, 0, 0, 0, 0, sheetInfo, true, true, nullptr);
  // The copied sheet's tables, which its formulas name from now on.
  walker.Tables = tables != nullptr ? tables : DestTables(sheetInfo);
  walker.Go(tokens, sheetInfo.SourceFormulaSheet == sheetInfo.InsSheet);
}

void TTokenManipulator::ArrangeCopyOffsets(TParsedTokenList& tokens, std::int32_t rowOffset,
                                           std::int32_t colOffset) {
  ArrangeInsertAndCopyRange(tokens, TXlsCellRange::Null(), -1, -1, 0, 0, rowOffset, colOffset,
                            TSheetInfo::EmptySheetInfo(), true, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The clean-up of unused defined names

namespace {

constexpr std::int32_t kNameBase = 0x23;
constexpr std::int32_t kNameXBase = 0x39;

// The 0-based position of the defined name the token stands for; -1 for anything else, an
// external name of another workbook included.
std::int32_t LocalNamePosition(const TBaseParsedToken& token, const TDeletedRanges& deleted) {
  const std::int32_t base = token.GetBaseId();
  if (base != kNameBase && base != kNameXBase) return -1;
  const auto* name = dynamic_cast<const TNameToken*>(&token);
  if (name == nullptr) return -1;
  if (base == kNameXBase &&
      (deleted.References == nullptr || !deleted.References->IsLocalSheet(token.Get_ExternSheet())))
    return -1;
  const std::int32_t position = name->NameIndex - 1;
  return position >= 0 && position < deleted.Get_NamesCount() ? position : -1;
}

// A newer function is written with its hidden add-in name, which must therefore stay.
std::int32_t FutureNamePosition(const TBaseParsedToken& token, const TDeletedRanges& deleted) {
  if (deleted.Names == nullptr) return -1;
  const auto* function = dynamic_cast<const TBaseFunctionToken*>(&token);
  if (function == nullptr || function->GetFunctionData() == nullptr) return -1;
  const std::u16string futureName = function->GetFunctionData()->FutureName();
  if (futureName.empty()) return -1;
  const std::int32_t position = deleted.Names->GetNamePos(-1, futureName);
  return position < deleted.Get_NamesCount() ? position : -1;
}

// A structured reference of this workbook to a table it no longer has.
bool LostTable(const TBaseParsedToken& token, const TDeletedRanges& deleted) {
  const auto* structRef = dynamic_cast<const TStructRefToken*>(&token);
  if (structRef == nullptr || deleted.Tables == nullptr || structRef->TableName.empty()) return false;
  const std::int32_t sheet = structRef->ExternSheet;
  if (sheet >= 0 && (deleted.References == nullptr || sheet >= deleted.References->Get_ExternRefsCount() ||
                     !deleted.References->IsLocalSheet(sheet)))
    return false;
  return deleted.Tables->GetId(structRef->TableName) < 0;
}

void MarkNames(TParsedTokenList& tokens, TDeletedRanges& deleted) {
  // Names reached through names are walked from a list rather than by recursion: a long chain of
  // names must not exhaust the stack.
  std::vector<TParsedTokenList*> pending{&tokens};
  while (!pending.empty()) {
    TParsedTokenList* list = pending.back();
    pending.pop_back();
    for (std::int32_t i = list->Get_Count() - 1; i >= 0; --i) {
      const TBaseParsedToken& token = *list->GetToken(i);
      if (LostTable(token, deleted)) {
        list->MoveTo(i);
        if (deleted.Release != nullptr)
          list->ReplaceToken(deleted.Release->Replacement(static_cast<const TStructRefToken&>(token), {}));
        else
          list->ConvertTokenToErrRef();
        continue;
      }
      std::int32_t position = LocalNamePosition(token, deleted);
      if (position < 0) position = FutureNamePosition(token, deleted);
      if (position < 0 || deleted.Referenced(position)) continue;
      deleted.Reference(position);
      if (deleted.Names == nullptr) continue;
      const TNameRecord* record = deleted.Names->Get_Item(position);
      if (record != nullptr && record->EvaluableTokens() != nullptr)
        pending.push_back(record->EvaluableTokens());
    }
  }
}

void RenumberNames(TParsedTokenList& tokens, TDeletedRanges& deleted) {
  for (std::int32_t i = tokens.Get_Count() - 1; i >= 0; --i) {
    TBaseParsedToken* token = tokens.GetToken(i);
    const std::int32_t position = LocalNamePosition(*token, deleted);
    if (position < 0) continue;
    if (deleted.Deleted(position)) {
      // The error constant, not a #REF! cell: it stands anywhere, names and validations included.
      tokens.MoveTo(i);
      tokens.ReplaceToken(MakeToken<TErrDataToken>(TTbnFormulaErrorValue::ErrRef));
    } else {
      static_cast<TNameToken*>(token)->NameIndex -= deleted.Offset(position);
    }
  }
}

}  // namespace

void TTokenManipulator::UpdateDeletedRanges(TParsedTokenList& tokens, TDeletedRanges& deleted) {
  if (deleted.Updated)
    RenumberNames(tokens, deleted);
  else
    MarkNames(tokens, deleted);
}

ITableNameMap* TTokenManipulator::DestTables(const TSheetInfo& sheetInfo) {
  return sheetInfo.DestSheet != nullptr ? sheetInfo.DestSheet->Tables.get() : nullptr;
}

std::unique_ptr<TParsedTokenList> TTokenManipulator::CloneForCopy(const TParsedTokenList& tokens,
                                                                  const TSheetInfo* sheetInfo) {
  if (sheetInfo == nullptr || !sheetInfo->DiffWorkbook()) return tokens.Clone(false, nullptr);
  auto* source = dynamic_cast<TWorkbookGlobals*>(sheetInfo->SourceGlobals);
  auto* dest = dynamic_cast<TWorkbookGlobals*>(sheetInfo->DestGlobals);
  if (source == nullptr || dest == nullptr)
    RaiseFormulaNotSupported(u"copying formulas between workbooks without their globals");
  TOtherBookCopy copy(*sheetInfo, *source, *dest);
  copy.Check(tokens);
  copy.MapNames(tokens);
  return copy.Copy(tokens);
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
