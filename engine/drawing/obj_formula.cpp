/*
 * Reads, edits, copies and writes the formulas held in the subrecords of a drawing object's OBJ
 * record. The bytes of a formula are parsed into a token list plus leftover extra bytes; edits act
 * on the tokens, and a save or a size request turns them back into bytes. A formula subrecord
 * wraps one such formula between a type word with leading bytes and a tail, and the picture
 * variant adds two optional formulas after the tail. List data and picture subrecords rebuild
 * their leading length word just before writing it. TotalSize and SaveToStream of a class have to
 * change together, since the first must predict what the second writes.
 */
#include "engine/drawing/obj_formula.h"

#include <algorithm>

#include "engine/core/core_errors.h"
#include "engine/core/excel_file.h"
#include "engine/core/model_bases.h"
#include "engine/core/parts_and_relationships.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_bytes.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/table_tokens.h"
#include "engine/formula/token_manipulator.h"
#include "engine/formula/tokens_to_biff8.h"
#include "engine/model/formula_adjuster.h"
#include "engine/records/base_record.h"
#include "engine/records/data_stream.h"
#include "engine/records/excel_string.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

[[noreturn]] void RaiseObjInvalid() { XlsMessages::ThrowException(XlsErr{4}); }

// Reads an unsigned little-endian word: bytes 34 12 give 0x1234. The negative test comes first
// because the cast to size_t would turn a negative pos into a huge number.
std::int32_t ObjWord(std::span<const std::uint8_t> data, std::int32_t pos) {
  if (pos < 0 || static_cast<std::size_t>(pos) + 2 > data.size()) RaiseObjInvalid();
  const auto p = static_cast<std::size_t>(pos);
  return data[p] | (data[p + 1] << 8);
}

// Looks the adjuster up on every call and throws when none is installed. The edit methods test for
// an empty token list before calling this, so an object without a formula can be edited with no
// adjuster at all.
IFormulaAdjuster& ObjAdjuster() {
  IFormulaAdjuster* adjuster = IFormulaAdjuster::Installed();
  if (adjuster == nullptr)
    throw ETabulonException(u"Adjusting the references of drawing object formulas is not supported yet.");
  return *adjuster;
}

std::unique_ptr<TParsedTokenList> EmptyTokens() { return std::make_unique<TParsedTokenList>(); }

// Tokens count rows and columns from 0 and cell addresses from 1, so row 0, column 0 becomes row
// 1, column 1.
TCellAddress ObjCell(std::u16string sheet, std::int32_t row, std::int32_t col, bool rowAbs, bool colAbs) {
  return TCellAddress::Create(std::move(sheet), row + 1, col + 1, rowAbs, colAbs);
}

// The sheet name of a 3-D token when it names one sheet of this workbook, else nothing.
bool ObjSheetOf(TExcelFile* workbook, const TBaseParsedToken& token, std::u16string& name) {
  if (workbook == nullptr) return false;
  std::u16string book;
  std::int32_t sheet1 = 0, sheet2 = 0;
  if (token.ParseExternSheet(*workbook, book, sheet1, sheet2) != kNoError) return false;
  // Sheet numbers are 1-based here. A token that carries a workbook name is turned down, as its
  // sheet number would not refer to this workbook.
  if (!book.empty() || sheet1 < 1 || sheet1 > workbook->Get_SheetCount()) return false;
  name = workbook->GetSheetName(sheet1);
  return true;
}

// Decides by the last token alone and returns the null range for an empty list or a token that is
// neither a reference nor a followed name. A single cell gives a range whose two corners are the
// same address.
TCellAddressRange RangeOfTokens(TParsedTokenList& tokens, TExcelFile* workbook, bool followNames) {
  if (tokens.Get_Count() == 0) return TCellAddressRange::Null();
  TBaseParsedToken* last = tokens.GetToken(tokens.Get_Count() - 1);
  if (auto* r3 = dynamic_cast<TRef3dToken*>(last)) {
    std::u16string sheet;
    if (!ObjSheetOf(workbook, *r3, sheet)) return TCellAddressRange::Null();
    const TCellAddress a = ObjCell(sheet, r3->Row, r3->Col, r3->RowAbs, r3->ColAbs);
    return TCellAddressRange::Create(a, a);
  }
  if (auto* a3 = dynamic_cast<TArea3dToken*>(last)) {
    std::u16string sheet;
    if (!ObjSheetOf(workbook, *a3, sheet)) return TCellAddressRange::Null();
    return TCellAddressRange::Create(ObjCell(sheet, a3->Row1, a3->Col1, a3->Row1Abs, a3->Col1Abs),
                                     ObjCell(sheet, a3->Row2, a3->Col2, a3->Row2Abs, a3->Col2Abs));
  }
  if (auto* r = dynamic_cast<TRefToken*>(last)) {
    // This token has no sheet of its own, so the address goes out with an empty sheet name and the
    // caller has to know which sheet is meant.
    const TCellAddress a = ObjCell(u"", r->Row, r->Col, r->RowAbs, r->ColAbs);
    return TCellAddressRange::Create(a, a);
  }
  if (auto* a = dynamic_cast<TAreaToken*>(last)) {
    return TCellAddressRange::Create(ObjCell(u"", a->Row1, a->Col1, a->Row1Abs, a->Col1Abs),
                                     ObjCell(u"", a->Row2, a->Col2, a->Row2Abs, a->Col2Abs));
  }
  // The recursive call passes followNames as false, which also ends the search when two names are
  // defined by each other.
  if (auto* n = dynamic_cast<TNameToken*>(last); n != nullptr && followNames && workbook != nullptr) {
    bool outOfRange = false, isAddin = false;
    std::u16string addin;
    TParsedTokenList* data = workbook->GetNamedRangeData(n->NameIndex, outOfRange, isAddin, addin);
    // One level only: a name defined by another name has no cell range of its own here.
    if (data != nullptr && !outOfRange && !isAddin) return RangeOfTokens(*data, workbook, false);
  }
  return TCellAddressRange::Null();
}

void AppendBytes(IDataStream& stream, const std::vector<std::uint8_t>& bytes) {
  if (!bytes.empty()) stream.Write(bytes, static_cast<std::int32_t>(bytes.size()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TObjFormula

TObjFormula::TObjFormula(std::span<const std::uint8_t> data, std::int32_t& pos,
                         const TObjFormulaContext& context) {
  // The size word counts the bytes after itself. Zero means that nothing follows, not even the
  // token size, so pos moves by just 2.
  const std::int32_t cbFmla = ObjWord(data, pos);
  pos += 2;
  if (cbFmla == 0) {
    tokens_ = EmptyTokens();
    return;
  }
  // The top bit of the word is not part of the token size: 0x8005 gives 5.
  const std::int32_t cce = ObjWord(data, pos) & 0x7FFF;
  // pos now stands on the token size word, where the counted bytes begin. The 6 covers that word
  // and the 4 unused bytes, so a size of 12 with 5 token bytes passes (11 <= 12) and leaves 1
  // extra byte. This test also keeps extra from going negative below.
  if (cce + 6 > cbFmla || static_cast<std::size_t>(pos) + static_cast<std::size_t>(cbFmla) > data.size())
    RaiseObjInvalid();
  pos += 6;
  // Without a workbook, tokens are interned in one process-wide cache.
  static TFunctionCache shared;
  // The context's own cache comes first, then the workbook's, and the shared one is used when both
  // are missing.
  TFunctionCache* cache = context.Cache;
  if (cache == nullptr && context.Xls != nullptr) cache = context.Xls->Get_FunctionCache();
  tokens_ = cce == 0 ? EmptyTokens()
                     : TTokenManipulator::CreateObjFmlaFromBiff8(context.Xls, 0, 0, data, pos, cce, false,
                                                                 cache != nullptr ? cache : &shared);
  pos += cce;
  // Whatever the size covers beyond the tokens is kept, a padding byte included. With size 12 and
  // 5 token bytes, 1 byte lands in extra_, and a save then reaches 12 again without adding another
  // pad.
  const std::int32_t extra = cbFmla - cce - 6;
  if (extra > 0) {
    extra_.assign(data.begin() + pos, data.begin() + pos + extra);
    pos += extra;
  }
}

// A null list is replaced by an empty one. The other methods dereference tokens_ without a test,
// so each constructor and setter has to keep it non-null.
TObjFormula::TObjFormula(std::unique_ptr<TParsedTokenList> tokens)
    : tokens_(tokens != nullptr ? std::move(tokens) : EmptyTokens()) {}

TObjFormula::TObjFormula(std::unique_ptr<TParsedTokenList> tokens, std::vector<std::uint8_t> extra)
    : tokens_(tokens != nullptr ? std::move(tokens) : EmptyTokens()), extra_(std::move(extra)) {}

TObjFormula::~TObjFormula() = default;

// With 5 token bytes and no extra bytes the result is 12 when rounding and 11 when not.
// SaveToStream asks for the unrounded figure because it shows whether a pad byte is due.
std::int32_t TObjFormula::TotalSize(std::int32_t tokenBytes, std::int32_t extraBytes, bool round) {
  if (tokenBytes == 0 && extraBytes == 0) return 0;
  std::int32_t n = 6 + tokenBytes + extraBytes;
  if (round && (n & 1) != 0) ++n;
  return n;
}

// Converts the tokens afresh on each call, so edits show up at once and nothing is cached. Without
// save data the conversion gets no name list. TotalSize measures that way, so the byte count must
// not depend on the names.
std::vector<std::uint8_t> TObjFormula::TokenBytes(TSaveData* saveData) const {
  std::vector<std::uint8_t> data;
  if (tokens_->Get_Count() == 0) return data;
  std::int32_t len = 0;
  INameRecordList* names = saveData != nullptr && saveData->ExcelFile != nullptr
                               ? saveData->ExcelFile->GetNameRecordList()
                               : nullptr;
  TFormulaConvertInternalToBiff8::GetTokenData(names, *tokens_, TFormulaType::Normal, data, len);
  // Only the token string goes in: what follows the tokens inside the size is kept as extra bytes.
  data.resize(static_cast<std::size_t>(len));
  return data;
}

// An empty formula without extra bytes is written as one zero word. Otherwise 5 token bytes give a
// size word of 12, a token size of 5, 4 zero bytes, the tokens and a pad: 14 bytes in all, the
// same as TotalSize().
void TObjFormula::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  const std::vector<std::uint8_t> tokens = TokenBytes(&saveData);
  const std::int32_t n =
      TotalSize(static_cast<std::int32_t>(tokens.size()), static_cast<std::int32_t>(extra_.size()), false);
  // The size word includes the pad byte written at the end, so 11 is stored as 12 while 12 stays
  // 12.
  stream.Write16(static_cast<std::uint16_t>((n + 1) & ~1));
  if (n > 0) {
    stream.Write16(static_cast<std::uint16_t>(tokens.size()));
    stream.Write32(std::uint32_t{0});
    AppendBytes(stream, tokens);
    AppendBytes(stream, extra_);
  }
  if ((n & 1) != 0) {
    const std::vector<std::uint8_t> pad{0};
    AppendBytes(stream, pad);
  }
}

// Serializes the tokens just to count them, so repeated calls are not free. The added 2 is the
// size word, which makes 2 the smallest result.
std::int32_t TObjFormula::TotalSize() const {
  const std::int32_t n = TotalSize(static_cast<std::int32_t>(TokenBytes(nullptr).size()),
                                   static_cast<std::int32_t>(extra_.size()), true);
  return n + 2;
}

// Only the tokens are adapted to the target sheet; the extra bytes are copied as they are.
std::unique_ptr<TObjFormula> TObjFormula::Clone(const TSheetInfo* sheetInfo) const {
  return std::make_unique<TObjFormula>(TTokenManipulator::CloneForCopy(*tokens_, sheetInfo), extra_);
}

void TObjFormula::SetTokens(std::unique_ptr<TParsedTokenList> tokens) {
  tokens_ = tokens != nullptr ? std::move(tokens) : EmptyTokens();
}

// Moving out of tokens_ leaves it null, so it is refilled before returning to keep the non-null
// rule.
std::unique_ptr<TParsedTokenList> TObjFormula::ReleaseTokens() {
  std::unique_ptr<TParsedTokenList> old = std::move(tokens_);
  tokens_ = EmptyTokens();
  return old;
}

bool TObjFormula::IsTable() const {
  return tokens_->Get_Count() == 1 && dynamic_cast<TTableObjToken*>(tokens_->GetToken(0)) != nullptr;
}

TCellAddressRange TObjFormula::Range(TExcelFile* workbook) const {
  return RangeOfTokens(*tokens_, workbook, true);
}

// Takes the top left cell of Range, so a formula that refers to an area yields its first corner
// and one without a cell range yields the empty address.
TCellAddress TObjFormula::Address(TExcelFile* workbook) const {
  const TCellAddressRange range = Range(workbook);
  return range.IsNull() ? TCellAddress::Empty() : range.TopLeft();
}

// Uses the token manipulator directly, so unlike the other range edits this one needs no installed
// adjuster.
void TObjFormula::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset) {
  if (tokens_->Get_Count() > 0) TTokenManipulator::ArrangeCopyOffsets(*tokens_, rowOffset, colOffset);
}

void TObjFormula::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                     const TSheetInfo* sheetInfo) {
  if (tokens_->Get_Count() == 0) return;
  ObjAdjuster().ArrangeInsertAndCopyRange(*tokens_, range, -1, -1, rowCount, colCount, 0, 0, sheetInfo, true,
                                          nullptr);
}

// The adjuster wants the destination's top left corner, not the distance: a range with Top 5 and a
// row offset of 3 goes to row 8.
void TObjFormula::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                                   const TSheetInfo* sheetInfo) {
  if (tokens_->Get_Count() == 0) return;
  ObjAdjuster().ArrangeMoveRange(*tokens_, range, -1, -1, range.Top + rowOffset, range.Left + colOffset,
                                 sheetInfo, nullptr);
}

void TObjFormula::ArrangeCopySheet(const TSheetInfo* sheetInfo) {
  if (tokens_->Get_Count() > 0) ObjAdjuster().ArrangeInsertSheets(*tokens_, sheetInfo);
}

void TObjFormula::UpdateDeletedRanges(TDeletedRanges& deleted) {
  if (tokens_->Get_Count() > 0) ObjAdjuster().UpdateDeletedRanges(*tokens_, deleted);
}

bool TObjFormula::HasExternRefs() const {
  return tokens_->Get_Count() > 0 && TTokenManipulator::HasExternRefs(*tokens_, false);
}

// ---------------------------------------------------------------------------------------------
// TxObjSubrecord

std::int32_t TxObjSubrecord::Get_SubrecordType() const {
  // The type is the first word of the stored header. Data too short to hold it reports 0, the same
  // value as ft::End.
  return Data.size() < 2 ? 0 : escher::GetU16(Data, 0);
}

// The correction is made in Data itself, so saving can change the values later read through
// GetWord. It never changes the length, so a TotalSize taken earlier still holds.
void TxObjSubrecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t) {
  if (Get_SubrecordType() == ft::Sbs) FixValues(saveData.IsListBox, saveData.ListBoxHeight);
  AppendBytes(stream, Data);
}

std::unique_ptr<TObjSubrecord> TxObjSubrecord::Clone(const TSheetInfo*) const {
  return std::make_unique<TxObjSubrecord>(CloneArray(Data));
}

std::int32_t TxObjSubrecord::GetWord(std::int32_t offset) const {
  rtl::CheckSpan(Data.size(), offset, 2);
  return escher::GetU16(Data, static_cast<std::size_t>(offset));
}

// Keeps the low 16 bits of value, so 65537 is stored as 1.
void TxObjSubrecord::SetWord(std::int32_t offset, std::int32_t value) {
  rtl::CheckSpan(Data.size(), offset, 2);
  escher::SetU16(Data, static_cast<std::size_t>(offset), static_cast<std::uint16_t>(value));
}

// Sets or clears just the mask bits and leaves the others: a word of 5 with mask 4 and false
// becomes 1.
void TxObjSubrecord::SetBoolWord(std::int32_t offset, std::int32_t mask, bool value) {
  const std::int32_t w = GetWord(offset);
  SetWord(offset, value ? (w | mask) : (w & ~mask));
}

// Afterwards 0 <= minimum <= value <= maximum <= 32767 holds. The order matters: the minimum is
// settled first, the maximum is raised to it and capped, and only then is the value clamped. Value
// 50, minimum 10, maximum 5 ends as 10, 10, 10. Offsets count from the start of the stored header.
void TxObjSubrecord::FixValues(bool isListBox, double height) {
  // The last word touched lies at offset 16, so 18 bytes are needed; shorter data is left as it
  // is.
  if (Data.size() < 18) return;
  // The words are read unsigned, so a negative 16-bit number shows up as more than 32767. A
  // minimum like that becomes 0, a maximum 32767.
  std::int32_t value = GetWord(8), minimum = GetWord(10), maximum = GetWord(12);
  if (minimum > 32767) minimum = 0;
  if (minimum > maximum) maximum = minimum;
  if (maximum > 32767) maximum = 32767;
  if (minimum > value) value = minimum;
  if (value > maximum) value = maximum;
  SetWord(8, value);
  SetWord(10, minimum);
  SetWord(12, maximum);
  // The fraction is cut off: a height of 2000 gives 10. With a height of 0 or less, or for another
  // kind of control, the stored word stays.
  if (isListBox && height > 0) SetWord(16, static_cast<std::int32_t>(height / 193));
}

// ---------------------------------------------------------------------------------------------
// TFmlaObjSubrecord

TFmlaObjSubrecord::TFmlaObjSubrecord(std::int32_t type, std::unique_ptr<TObjFormula> formula,
                                     std::vector<std::uint8_t> before, std::vector<std::uint8_t> after)
    : type_(type),
      formula_(formula != nullptr ? std::move(formula) : std::make_unique<TObjFormula>(nullptr)),
      before_(std::move(before)),
      after_(std::move(after)) {}

TFmlaObjSubrecord::~TFmlaObjSubrecord() = default;

// The layout is type word, leading bytes, formula, tail. CalcBefOffs has to run before before_ is
// written, because it may resize it and fill in the length word.
void TFmlaObjSubrecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t offset) {
  stream.Write16(static_cast<std::uint16_t>(type_));
  CalcBefOffs(offset);
  AppendBytes(stream, before_);
  formula_->SaveToStream(stream, saveData);
  AppendBytes(stream, after_);
}

// The first 2 bytes are the type word. CalcBefOffs is not run here, so before_ must already have
// the length it will be saved with, which is 2 for list data.
std::int32_t TFmlaObjSubrecord::TotalSize() const {
  return 2 + static_cast<std::int32_t>(before_.size()) + formula_->TotalSize() +
         static_cast<std::int32_t>(after_.size());
}

// Builds the base type, so a derived class with members of its own has to override this or its
// copies lose them.
std::unique_ptr<TObjSubrecord> TFmlaObjSubrecord::Clone(const TSheetInfo* sheetInfo) const {
  return std::make_unique<TFmlaObjSubrecord>(type_, formula_->Clone(sheetInfo), before_, after_);
}

bool TFmlaObjSubrecord::HasExternRefs() const { return formula_->HasExternRefs(); }

void TFmlaObjSubrecord::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo*) {
  formula_->ArrangeCopyRange(rowOffset, colOffset);
}

void TFmlaObjSubrecord::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                           std::int32_t colCount, const TSheetInfo* sheetInfo) {
  formula_->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
}

void TFmlaObjSubrecord::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset,
                                         std::int32_t colOffset, const TSheetInfo* sheetInfo) {
  formula_->ArrangeMoveRange(range, rowOffset, colOffset, sheetInfo);
}

void TFmlaObjSubrecord::ArrangeCopySheet(const TSheetInfo* sheetInfo) {
  formula_->ArrangeCopySheet(sheetInfo);
}

void TFmlaObjSubrecord::UpdateDeletedRanges(TDeletedRanges& deleted) {
  formula_->UpdateDeletedRanges(deleted);
}

// For list data the word depends only on where the subrecord starts in the record body, not on how
// long the list is: offset 0x2E gives 0x1FEE. Other types keep their leading bytes. The offset
// passed to SaveToStream must therefore be exact.
void TFmlaObjSubrecord::CalcBefOffs(std::int32_t offset) {
  if (type_ != ft::LbsData) return;
  before_.resize(2);
  escher::SetU16(before_, 0, static_cast<std::uint16_t>(0x201C - offset));
}

TCellAddress TFmlaObjSubrecord::Address(TExcelFile* workbook) const {
  return formula_->Tokens().Get_Count() == 0 ? TCellAddress::Empty() : formula_->Address(workbook);
}

TCellAddressRange TFmlaObjSubrecord::Range(TExcelFile* workbook) const {
  return formula_->Tokens().Get_Count() == 0 ? TCellAddressRange::Null() : formula_->Range(workbook);
}

// Needs bit 0 of tail byte 4 and the value 3 in tail byte 5. Tail bytes 01 03 there satisfy this
// test and IsSpecialDropdown, while 01 02 satisfy only the latter.
bool TFmlaObjSubrecord::IsAutoFilter() const {
  return type_ == ft::LbsData && after_.size() > 5 && (after_[4] & 1) != 0 && after_[5] == 3;
}

bool TFmlaObjSubrecord::IsSpecialDropdown() const {
  return type_ == ft::LbsData && after_.size() > 5 && (after_[4] & 1) != 0 && after_[5] != 0;
}

// Offsets count from the first byte after the formula, not from the start of the subrecord. Tails
// may be short, so HasAfter can be asked first to avoid the range error.
std::int32_t TFmlaObjSubrecord::GetAfterWord(std::int32_t offset) const {
  rtl::CheckSpan(after_.size(), offset, 2);
  return escher::GetU16(after_, static_cast<std::size_t>(offset));
}

void TFmlaObjSubrecord::SetAfterWord(std::int32_t offset, std::int32_t value) {
  rtl::CheckSpan(after_.size(), offset, 2);
  escher::SetU16(after_, static_cast<std::size_t>(offset), static_cast<std::uint16_t>(value));
}

void TFmlaObjSubrecord::SetAfterBoolWord(std::int32_t offset, std::int32_t mask, bool value) {
  const std::int32_t w = GetAfterWord(offset);
  SetAfterWord(offset, value ? (w | mask) : (w & ~mask));
}

// Replaces the tokens but keeps the formula's extra bytes. A null list clears the formula.
void TFmlaObjSubrecord::SetFormula(std::unique_ptr<TParsedTokenList> tokens) {
  formula_->SetTokens(std::move(tokens));
}

std::unique_ptr<TParsedTokenList> TFmlaObjSubrecord::ReleaseFormula() { return formula_->ReleaseTokens(); }

// The holder and its extra bytes remain. With 4 extra bytes and no tokens a save still writes a
// body of 10 bytes instead of a lone zero word.
void TFmlaObjSubrecord::RemoveTokens() { SetFormula(EmptyTokens()); }

// ---------------------------------------------------------------------------------------------
// TLbsDataSubrecord

TLbsDataSubrecord::TLbsDataSubrecord(std::unique_ptr<TObjFormula> formula, std::vector<std::uint8_t> before,
                                     std::vector<std::uint8_t> after, std::vector<bool> multiSelection)
    : TFmlaObjSubrecord(ft::LbsData, std::move(formula), std::move(before), std::move(after)),
      MultiSelection(std::move(multiSelection)) {}

// Overridden so that the copy stays a list data subrecord and takes MultiSelection along.
std::unique_ptr<TObjSubrecord> TLbsDataSubrecord::Clone(const TSheetInfo* sheetInfo) const {
  return std::make_unique<TLbsDataSubrecord>(formula_->Clone(sheetInfo), before_, after_,
                                             CloneArray(MultiSelection));
}

// ---------------------------------------------------------------------------------------------
// TPicFmlaObjSubrecord

TPicFmlaObjSubrecord::TPicFmlaObjSubrecord(std::int32_t type, std::unique_ptr<TObjFormula> formula,
                                           std::unique_ptr<TObjFormula> link,
                                           std::unique_ptr<TObjFormula> listRange,
                                           std::vector<std::uint8_t> before, std::vector<std::uint8_t> after,
                                           TPartsAndRelationships* relatedParts)
    : TFmlaObjSubrecord(type, std::move(formula), std::move(before), std::move(after)),
      link_(std::move(link)),
      listRange_(std::move(listRange)),
      relatedParts_(relatedParts != nullptr ? relatedParts->Own() : nullptr) {}

TPicFmlaObjSubrecord::~TPicFmlaObjSubrecord() = default;

// The link and the list range follow the tail in this fixed order. A null holder writes nothing,
// whereas an empty formula writes a zero size word, so replacing one with the other changes the
// file layout.
void TPicFmlaObjSubrecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t offset) {
  stream.Write16(static_cast<std::uint16_t>(type_));
  CalcBefOffs(offset);
  AppendBytes(stream, before_);
  formula_->SaveToStream(stream, saveData);
  AppendBytes(stream, after_);
  if (link_ != nullptr) link_->SaveToStream(stream, saveData);
  if (listRange_ != nullptr) listRange_->SaveToStream(stream, saveData);
}

// Has to count the same parts as SaveToStream, with before_ taken at its present length;
// CalcBefOffs makes that 2.
std::int32_t TPicFmlaObjSubrecord::TotalSize() const {
  return 2 + static_cast<std::int32_t>(before_.size()) + formula_->TotalSize() +
         static_cast<std::int32_t>(after_.size()) + (link_ != nullptr ? link_->TotalSize() : 0) +
         (listRange_ != nullptr ? listRange_->TotalSize() : 0);
}

std::unique_ptr<TObjSubrecord> TPicFmlaObjSubrecord::Clone(const TSheetInfo* sheetInfo) const {
  // The constructor takes over the content of the parts it is given, so it gets a clone and this
  // object keeps its own. The local pointer must live until the constructor is done.
  std::unique_ptr<TPartsAndRelationships> parts = relatedParts_ != nullptr ? relatedParts_->Clone() : nullptr;
  auto copy = std::make_unique<TPicFmlaObjSubrecord>(
      type_, formula_->Clone(sheetInfo), link_ != nullptr ? link_->Clone(sheetInfo) : nullptr,
      listRange_ != nullptr ? listRange_->Clone(sheetInfo) : nullptr, before_, after_, parts.get());
  // The constructor has no argument for this flag and would leave it false in the copy.
  copy->partsOfFileData_ = partsOfFileData_;
  return copy;
}

// The flag is set only together with parts, so passing null drops the old parts and clears it.
void TPicFmlaObjSubrecord::SetPartsOfFileData(std::unique_ptr<TPartsAndRelationships> parts) {
  relatedParts_ = std::move(parts);
  partsOfFileData_ = relatedParts_ != nullptr;
}

bool TPicFmlaObjSubrecord::HasExternRefs() const {
  return formula_->HasExternRefs() || (link_ != nullptr && link_->HasExternRefs()) ||
         (listRange_ != nullptr && listRange_->HasExternRefs());
}

// As in the other range edits below, the base class handles the main formula and the loop the two
// optional ones. A formula holder added to this class must join all of these loops, or its
// references would stay behind.
void TPicFmlaObjSubrecord::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                            const TSheetInfo* sheetInfo) {
  TFmlaObjSubrecord::ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
  for (TObjFormula* f : {link_.get(), listRange_.get()})
    if (f != nullptr) f->ArrangeCopyRange(rowOffset, colOffset);
}

void TPicFmlaObjSubrecord::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                              std::int32_t colCount, const TSheetInfo* sheetInfo) {
  TFmlaObjSubrecord::ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
  for (TObjFormula* f : {link_.get(), listRange_.get()})
    if (f != nullptr) f->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
}

void TPicFmlaObjSubrecord::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset,
                                            std::int32_t colOffset, const TSheetInfo* sheetInfo) {
  TFmlaObjSubrecord::ArrangeMoveRange(range, rowOffset, colOffset, sheetInfo);
  for (TObjFormula* f : {link_.get(), listRange_.get()})
    if (f != nullptr) f->ArrangeMoveRange(range, rowOffset, colOffset, sheetInfo);
}

void TPicFmlaObjSubrecord::ArrangeCopySheet(const TSheetInfo* sheetInfo) {
  TFmlaObjSubrecord::ArrangeCopySheet(sheetInfo);
  for (TObjFormula* f : {link_.get(), listRange_.get()})
    if (f != nullptr) f->ArrangeCopySheet(sheetInfo);
}

void TPicFmlaObjSubrecord::UpdateDeletedRanges(TDeletedRanges& deleted) {
  TFmlaObjSubrecord::UpdateDeletedRanges(deleted);
  for (TObjFormula* f : {link_.get(), listRange_.get()})
    if (f != nullptr) f->UpdateDeletedRanges(deleted);
}

// The word counts everything after itself: main formula, tail, link and list range. The offset
// plays no part. For a lone formula with 7 token bytes and no tail it is 16: the 13-byte body
// rounded to 14, plus the size word. It goes stale after an edit until the next save.
void TPicFmlaObjSubrecord::CalcBefOffs(std::int32_t) {
  const std::int32_t size = formula_->TotalSize() + static_cast<std::int32_t>(after_.size()) +
                            (link_ != nullptr ? link_->TotalSize() : 0) +
                            (listRange_ != nullptr ? listRange_->TotalSize() : 0);
  before_.resize(2);
  escher::SetU16(before_, 0, static_cast<std::uint16_t>(size));
}

// The address comes from the link formula, not from the main formula as in the base class.
TCellAddress TPicFmlaObjSubrecord::Address(TExcelFile* workbook) const {
  if (link_ == nullptr || link_->Tokens().Get_Count() == 0) return TCellAddress::Empty();
  return link_->Address(workbook);
}

// A camera shows the cells its main formula refers to; for other pictures the range is that of the
// list range formula.
TCellAddressRange TPicFmlaObjSubrecord::Range(TExcelFile* workbook) const {
  if (Get_IsCamera()) return formula_->Range(workbook);
  if (listRange_ == nullptr || listRange_->Tokens().Get_Count() == 0) return TCellAddressRange::Null();
  return listRange_->Range(workbook);
}

// The main formula must be exactly one token, a reference or a name. A longer formula does not
// count, even if it ends in a reference.
bool TPicFmlaObjSubrecord::Get_IsCamera() const {
  TParsedTokenList& tokens = formula_->Tokens();
  if (tokens.Get_Count() != 1) return false;
  TBaseParsedToken* t = tokens.GetToken(0);
  return dynamic_cast<TBaseRefToken*>(t) != nullptr || dynamic_cast<TNameToken*>(t) != nullptr;
}

// Null means there is no link holder at all; a holder without a formula gives an empty list
// instead.
TParsedTokenList* TPicFmlaObjSubrecord::AddressTokens() const {
  return link_ != nullptr ? &link_->Tokens() : nullptr;
}

TParsedTokenList* TPicFmlaObjSubrecord::RangeTokens() const {
  return listRange_ != nullptr ? &listRange_->Tokens() : nullptr;
}

// Works only when the holder exists. Otherwise the tokens passed in are destroyed on return and
// nothing changes.
void TPicFmlaObjSubrecord::SetAddressFormula(std::unique_ptr<TParsedTokenList> tokens) {
  if (link_ != nullptr) link_->SetTokens(std::move(tokens));
}

void TPicFmlaObjSubrecord::SetRangeFormula(std::unique_ptr<TParsedTokenList> tokens) {
  if (listRange_ != nullptr) listRange_->SetTokens(std::move(tokens));
}

// Empties the formula but keeps its holder, so the file layout stays the same and a later
// SetAddressFormula or SetRangeFormula still works.
void TPicFmlaObjSubrecord::RemoveLinks(bool range) {
  TObjFormula* f = range ? listRange_.get() : link_.get();
  if (f != nullptr) f->SetTokens(EmptyTokens());
}

std::unique_ptr<TPicFmlaObjSubrecord> TPicFmlaObjSubrecord::CreateBlank(
    const std::u16string& className, TPartsAndRelationships* relatedParts,
    std::unique_ptr<TParsedTokenList> link, std::unique_ptr<TParsedTokenList> listRange) {
  std::vector<std::uint8_t> extra;
  if (!className.empty()) {
    const TExcelString name = TExcelString::Create(nullptr, 1, className, {}, false);
    const std::int32_t stored = name.TotalSize();
    // The limit also keeps the character count small enough for the single byte it is stored in
    // below.
    if (stored > 255) XlsMessages::ThrowException(XlsErr{0});
    std::vector<std::uint8_t> body(static_cast<std::size_t>(stored));
    name.CopyToPtr(body, 0, true);
    // Makes room for a 3-byte prefix plus the string, rounded up to even: a stored size of 14
    // gives 18 bytes. The zero fill supplies the third prefix byte and the padding.
    extra.assign(static_cast<std::size_t>((stored + 3 + 1) & ~1), 0);
    extra[0] = 3;
    // The files hold the character count here, not the stored size.
    extra[1] = static_cast<std::uint8_t>(className.size());
    // Skips the string's own length byte, since the count is already in the prefix.
    std::copy(body.begin() + 1, body.end(), extra.begin() + 3);
  }
  std::vector<TTokenPtr> tokens;
  tokens.push_back(MakeToken<TTableObjToken>(0, 0));
  auto main =
      std::make_unique<TObjFormula>(std::make_unique<TParsedTokenList>(std::move(tokens)), std::move(extra));
  const std::int32_t mainSize = main->TotalSize() - 2;
  std::vector<std::uint8_t> before(2);
  // The word covers the formula with its size word and the 12 tail bytes: a 30-byte body gives 44.
  // CalcBefOffs replaces it at save time and adds the link and list range, so two empty ones make
  // it 48. Having the 2 bytes in place now keeps TotalSize right before the first save.
  escher::SetU16(before, 0, static_cast<std::uint16_t>(mainSize + 2 + 12));
  // Both holders are created even for null tokens, so the link and list range can be set later.
  return std::make_unique<TPicFmlaObjSubrecord>(
      ft::PictFmla, std::move(main), std::make_unique<TObjFormula>(std::move(link)),
      std::make_unique<TObjFormula>(std::move(listRange)), std::move(before),
      std::vector<std::uint8_t>(12, 0), relatedParts);
}

// With no link, list range or tail, the length word is just the size of the main formula. Address
// is then empty, and SetAddressFormula and SetRangeFormula have no effect.
std::unique_ptr<TPicFmlaObjSubrecord> TPicFmlaObjSubrecord::CreateCamera(
    std::unique_ptr<TParsedTokenList> formula) {
  auto main = std::make_unique<TObjFormula>(std::move(formula));
  std::vector<std::uint8_t> before(2);
  escher::SetU16(before, 0, static_cast<std::uint16_t>(main->TotalSize()));
  return std::make_unique<TPicFmlaObjSubrecord>(ft::PictFmla, std::move(main), nullptr, nullptr,
                                                std::move(before), std::vector<std::uint8_t>(), nullptr);
}

}  // namespace tabulon
